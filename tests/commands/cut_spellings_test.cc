// The run's own secret spelled through escapes and cut across two rows,
// inside an escape as well as between two, and a base64 spelling whose
// next row starts with "=": on every path that streams rows (a log's page,
// the pages of --all, a follow's polls, a task's and a chat's events), the
// secret is masked whole and every word around it, the next row's too,
// shows as sent.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace cut_spellings_test {

using nlohmann::json;
using testkit::Reply;

// A password of the base URL, as it is written there.
const std::string kPassword = "Zu8%26Kp2%2BWd5%2FRn";

struct Case {
  const char* name;
  std::string key;  // the run's API key
  std::vector<std::string> rows, shown;
  // The first row as a follow shows it, where that differs: the poll ends
  // before the next row comes, and what the first holds of the secret alone
  // is too little to mask.
  std::string polled = {};
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // The password "Zu8&Kp2+Wd5/Rn" written in "%XX".
      {"a percent escape cut between its digits",
       "api-key-for-qa-1",
       {"QQ1 q=%5A%75%38%26%4B%70%3", "2%2B%57%64%35%2F%52%6E&x=1 QQ2"},
       {"QQ1 q=[REDACTED]", "[REDACTED]&x=1 QQ2"},
       "QQ1 q=%5A%75%38%26%4B%70%3"},
      {"a percent escape cut after its lead",
       "api-key-for-qa-1",
       {"QQ1 q=%5A%75%38%26%4B%70%", "32%2B%57%64%35%2F%52%6E&x=1 QQ2"},
       {"QQ1 q=[REDACTED]", "[REDACTED]&x=1 QQ2"},
       "QQ1 q=%5A%75%38%26%4B%70%"},
      {"a percent escape cut between two",
       "api-key-for-qa-1",
       {"QQ1 q=%5A%75%38%26%4B%70", "%32%2B%57%64%35%2F%52%6E&x=1 QQ2"},
       {"QQ1 q=[REDACTED]", "[REDACTED]&x=1 QQ2"},
       "QQ1 q=%5A%75%38%26%4B%70"},
      // The key in HTML's character references.
      {"a hex reference cut after its x",
       "Vq3-Lm8Zt2",
       {"QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&#x", "6D;&#x38;&#x5A;&#x74;&#x32; QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&#x"},
      {"a hex reference cut before its end",
       "Vq3-Lm8Zt2",
       {"QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&#x6", "D;&#x38;&#x5A;&#x74;&#x32; QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&#x6"},
      {"a decimal reference cut after its lead",
       "Vq3-Lm8Zt2",
       {"QQ3 &#86;&#113;&#51;&#45;&#76;&", "#109;&#56;&#90;&#116;&#50; QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 &#86;&#113;&#51;&#45;&#76;&"},
      {"a hex reference cut after its lead",
       "Vq3-Lm8Zt2",
       {"QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&", "#x6D;&#x38;&#x5A;&#x74;&#x32; QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&"},
      {"a named reference of a mark cut inside its name",
       "Pw7q@m2xRabc",
       {"QQ3 Pw7q&comm", "at;m2xRabc QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 Pw7q&comm"},
      // The key in JSON's "\u" escapes.
      {"a JSON escape cut inside its digits",
       "Vq3-Lm8Zt2",
       {"QQ5 \\u0056\\u0071\\u0033\\u002D\\u004C\\u00", "6D\\u0038\\u005A\\u0074\\u0032 QQ6"},
       {"QQ5 [REDACTED]", "[REDACTED] QQ6"},
       "QQ5 \\u0056\\u0071\\u0033\\u002D\\u004C\\u00"},
      {"a JSON escape cut after its backslash",
       "Vq3-Lm8Zt2",
       {"QQ5 \\u0056\\u0071\\u0033\\u002D\\u004C\\", "u006D\\u0038\\u005A\\u0074\\u0032 QQ6"},
       {"QQ5 [REDACTED]", "[REDACTED] QQ6"},
       "QQ5 \\u0056\\u0071\\u0033\\u002D\\u004C\\"},
      // base64 of the key, of "alice:" and the key, which need no padding:
      // the "=" that starts the next row is its own.
      {"a row of marks after a base64 spelling",
       "Pw7q@m2xRabc",
       {"payload UHc3cUBtMnhSYWJj", "=== next ==="},
       {"payload [REDACTED]", "=== next ==="}},
      {"a mark after a Basic credential",
       "Pw7q@m2xRabc",
       {"Authorization: Basic YWxpY2U6UHc3cUBtMnhSYWJj", "= sign"},
       {"Authorization: Basic [REDACTED]", "= sign"}},
      // base64 of a longer key, of "alice:" and another key, which need
      // two: the next row's first two are padding, a third is not.
      {"the padding a spelling needs on the next row",
       "Pw7q@m2xRabcd",
       {"payload UHc3cUBtMnhSYWJjZA", "=== next"},
       {"payload [REDACTED]", "[REDACTED]= next"}},
      {"the padding a Basic credential needs on the next row",
       "Vq3-Lm8Zt2",
       {"Authorization: Basic YWxpY2U6VnEzLUxtOFp0Mg", "== sign"},
       {"Authorization: Basic [REDACTED]", "[REDACTED] sign"}},
  };
  return cases;
}

using CutSpellings = testfixture::DeploymentTest;

json LogEntry(int i, const std::string& line) {
  return {{"timestamp", "2026-08-07T10:00:0" + std::to_string(i) + "Z"}, {"line", line}, {"level", "info"}};
}

json Event(int i, const std::string& text) {
  return {{"eventId", "e" + std::to_string(i)},
          {"type", "message.delta"},
          {"agentRunId", "c1"},
          {"payload", {{"text", text}}},
          {"timestamp", "2025-03-01T09:30:00"}};
}

TEST_F(CutSpellings, TheSecretIsMaskedAndTheRowsAroundItShowAsSent) {
  for (const auto& c : Cases()) {
    std::vector<json> one_page = {json::array()}, each_alone;
    json events = json::array();
    for (size_t i = 0; i < c.rows.size(); ++i) {
      one_page[0].push_back(LogEntry(static_cast<int>(i + 1), c.rows[i]));
      each_alone.push_back(json::array({LogEntry(static_cast<int>(i + 1), c.rows[i])}));
      events.push_back(Event(static_cast<int>(i), c.rows[i]));
    }
    const struct {
      const char* name;
      std::vector<std::string> args;
      std::vector<json> pages;  // a log's pages; a follow's polls
      int exit;
    } paths[] = {
        {"logs", {"logs", "tamsel"}, one_page, 0},
        {"logs --all", {"logs", "tamsel", "--all"}, each_alone, 0},
        // The follow ends when the service refuses the poll after the last.
        {"logs --follow", {"logs", "tamsel", "--follow"}, each_alone, 1},
        {"task logs", {"task", "logs", "t1"}, {}, 0},
        {"chat messages", {"chat", "messages", "c1"}, {}, 0},
    };
    for (const auto& p : paths) {
      SCOPED_TRACE(std::string(c.name) + ", " + p.name);
      fake_.ClearRoutes();
      const auto pages = p.pages;
      const bool follow = p.exit != 0;
      auto poll = std::make_shared<std::atomic<size_t>>(0);
      fake_.On("GET", "/movrindel-tamsel/api/logs", [=](const testkit::RecordedRequest& q) {
        if (follow) {
          const size_t n = poll->fetch_add(1);
          if (n >= pages.size()) return Reply::Json(400, {{"detail", "enough"}});
          return Reply::Json(200, {{"entries", pages[n]}, {"count", pages[n].size()}});
        }
        const auto cursor = q.Query("cursor").value_or("");
        const size_t k = cursor.empty() ? 0 : std::stoul(cursor.substr(1));
        json page = {{"entries", pages[k]}, {"count", pages[k].size()}};
        if (k + 1 < pages.size()) page["nextCursor"] = "p" + std::to_string(k + 1);
        return Reply::Json(200, page);
      });
      fake_.On("GET", "/movrindel-mirel-api/v1/tasks/t1/messages",
               Reply::Json(200, {{"docs", events}, {"hasMore", false}}));
      fake_.On("GET", "/movrindel-ravelin/api/v1/agents/runs/c1/messages", Reply::Json(200, {{"docs", events}}));
      testkit::RunOptions o;
      o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake_, c.key),
                                {{"CORVANE_BASE_URL", "http://qa:" + kPassword + "@" + fake_.BaseURL().substr(7)}});
      o.env.push_back({"NO_COLOR", "1"});
      auto r = testkit::RunInProcess(p.args, o);
      EXPECT_EQ(r.exit_code, p.exit) << testkit::Describe(r);
      std::vector<std::string> want = c.shown;
      if (follow && !c.polled.empty()) want[0] = c.polled;
      for (const auto& shown : want)
        EXPECT_NE(r.out.find(" " + shown + "\n"), std::string::npos) << shown << "\n" << r.out;
    }
  }
}

}  // namespace cut_spellings_test
