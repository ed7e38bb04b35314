// The paths that stream rows (a log's page, the pages of --all, a follow's
// polls, a task's and a chat's events), and a fake that serves the same
// rows on each.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/testkit/testkit.h"

namespace streamed_paths {

// A log's line at second `i` of a minute.
inline nlohmann::json LogEntry(int i, const std::string& line) {
  return {{"timestamp", "2026-08-07T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z"},
          {"line", line},
          {"level", "info"}};
}

// A task's or a chat's event holding `text`.
inline nlohmann::json Event(int i, const std::string& text) {
  return {{"eventId", "e" + std::to_string(i)},
          {"type", "message.delta"},
          {"agentRunId", "c1"},
          {"payload", {{"text", text}}},
          {"timestamp", "2025-03-01T09:30:00"}};
}

struct Path {
  const char* name;
  std::vector<std::string> args;
  std::vector<nlohmann::json> pages;  // a log's pages; a follow's polls
  int exit;
};

// Each path, serving `rows` oldest first.
struct Paths {
  std::vector<Path> paths;
  nlohmann::json events;  // a task's and a chat's
};

inline Paths For(const std::vector<std::string>& rows) {
  std::vector<nlohmann::json> one_page = {nlohmann::json::array()}, each_alone;
  nlohmann::json events = nlohmann::json::array();
  for (size_t i = 0; i < rows.size(); ++i) {
    one_page[0].push_back(LogEntry(static_cast<int>(i + 1), rows[i]));
    each_alone.push_back(nlohmann::json::array({LogEntry(static_cast<int>(i + 1), rows[i])}));
    events.push_back(Event(static_cast<int>(i), rows[i]));
  }
  return {{
              {"logs", {"logs", "tamsel"}, one_page, 0},
              {"logs --all", {"logs", "tamsel", "--all"}, each_alone, 0},
              // The follow ends when the service refuses the poll after the last.
              {"logs --follow", {"logs", "tamsel", "--follow"}, each_alone, 1},
              {"task logs", {"task", "logs", "t1"}, {}, 0},
              {"chat messages", {"chat", "messages", "c1"}, {}, 0},
          },
          events};
}

// Whether the path follows the log.
inline bool Follows(const Path& p) { return p.exit != 0; }

// Serves `p`'s pages (by cursor, or one a poll on a follow) and `events`,
// the routes before cleared.
inline void Serve(testkit::FakeDeployment& fake, const Path& p, const nlohmann::json& events) {
  using testkit::Reply;
  fake.ClearRoutes();
  const auto pages = p.pages;
  const bool follow = Follows(p);
  auto poll = std::make_shared<std::atomic<size_t>>(0);
  fake.On("GET", "/movrindel-tamsel/api/logs", [=](const testkit::RecordedRequest& q) {
    if (follow) {
      const size_t n = poll->fetch_add(1);
      if (n >= pages.size()) return Reply::Json(400, {{"detail", "enough"}});
      return Reply::Json(200, {{"entries", pages[n]}, {"count", pages[n].size()}});
    }
    const auto cursor = q.Query("cursor").value_or("");
    const size_t k = cursor.empty() ? 0 : std::stoul(cursor.substr(1));
    nlohmann::json page = {{"entries", pages[k]}, {"count", pages[k].size()}};
    if (k + 1 < pages.size()) page["nextCursor"] = "p" + std::to_string(k + 1);
    return Reply::Json(200, page);
  });
  fake.On("GET", "/movrindel-mirel-api/v1/tasks/t1/messages", Reply::Json(200, {{"docs", events}, {"hasMore", false}}));
  fake.On("GET", "/movrindel-ravelin/api/v1/agents/runs/c1/messages", Reply::Json(200, {{"docs", events}}));
}

}  // namespace streamed_paths
