// What a list shows of the service's pages: a walk over every page that
// meets a record twice, a total its pages fall short of, a start past the
// first page or a cursor that leads back; a JSON page as the service sent
// it; a record of a kind the client does not know among the others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/pr_fixture.h"
#include "tests/testkit/testkit.h"

namespace list_walks_test {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel";

using ListWalks = testfixture::DeploymentTest;

std::string fewer(int total, int held) {
  return "Note: the service says there are " + std::to_string(total) +
         " records, but its pages, which disagree, held " + std::to_string(held) +
         " different ones; only those are listed";
}

// How many times `needle` stands in `text`.
std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Walks of project list and context list over pages that twin a record,
// fall short of their total or begin past the first page: the records
// listed (each once), the notes on standard error, the footer and the exit
// status, in text and in JSON.
TEST_F(ListWalks, AWalkListsEachRecordOnceAndSaysWhatItRead) {
  struct List {
    const char* name;
    std::vector<std::string> args;
    std::string path, prefix;
    std::function<json(int)> doc;
    bool footer;  // project list prints one under --all
  };
  const List lists[] = {
      {"project list",
       {"project", "list", "--all"},
       kT + "/api/code/projects",
       "p",
       [](int n) { return json{{"id", "p" + std::to_string(n)}, {"name", "shop"}, {"userId", "u1"}}; },
       true},
      {"context list",
       {"context", "list", "--all"},
       kT + "/api/memories/user",
       "m",
       [](int n) {
         return json{{"id", "m" + std::to_string(n)},      {"name", "style"},  {"body", "b"},
                     {"availability", "always_on"},        {"source", "user"}, {"createdAt", "2026-03-01T10:00:00Z"},
                     {"updatedAt", "2026-03-01T10:00:00Z"}};
       },
       false},
  };
  struct Served {
    std::vector<int> docs;  // record numbers; {-1}: "docs" is null
    int names = 0;          // the page the reply names; 0: the one asked
    bool next = false;
  };
  const struct {
    const char* name;
    std::vector<std::string> extra;  // after the list's own arguments
    int total;
    std::map<int, Served> pages;
    std::vector<int> shown;
    std::vector<std::string> asked, notes;
    std::string footer;
  } cases[] = {
      {"a twin on page 1",
       {},
       4,
       {{1, {{1, 1, 2}, 0, true}}, {2, {{3}, 0, false}}},
       {1, 2, 3},
       {"1", "2"},
       {fewer(4, 3)},
       "All pages read (3 total projects)"},
      {"an empty last page that promised more",
       {},
       15,
       {{1, {{1, 2, 3, 4, 5}, 0, true}}, {2, {{6, 7, 8, 9, 10}, 0, true}}, {3, {{}, 0, false}}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {"1", "2", "3"},
       {fewer(15, 10)},
       "All pages read (10 total projects)"},
      {"a null last page that promised more",
       {},
       15,
       {{1, {{1, 2, 3, 4, 5}, 0, true}}, {2, {{6, 7, 8, 9, 10}, 0, true}}, {3, {{-1}, 0, false}}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {"1", "2", "3"},
       {fewer(15, 10)},
       "All pages read (10 total projects)"},
      {"a flag that stops early under a larger total",
       {},
       15,
       {{1, {{1, 2, 3, 4, 5}, 0, true}}, {2, {{6, 7, 8, 9, 10}, 0, false}}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {"1", "2"},
       {fewer(15, 10)},
       "All pages read (10 total projects)"},
      {"a last page before the page count, under no total",
       {},
       0,
       {{1, {{1, 2, 3, 4, 5}, 0, true}}, {2, {{6, 7, 8, 9, 10}, 0, false}}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {"1", "2"},
       {"Note: the service says there are 3 pages, but its pages, which disagree, ended at page 2; only those are "
        "listed"},
       "All pages read (10 total projects)"},
      {"--all --page 2",
       {"--page", "2"},
       15,
       {{2, {{6, 7, 8, 9, 10}, 0, true}}, {3, {{11, 12, 13, 14, 15}, 0, false}}},
       {6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       {"2", "3"},
       {},
       "Pages 2 to 3 read (10 total projects)"},
      {"--all --page 2 answered as page 1",
       {"--page", "2"},
       15,
       {{2, {{6, 7, 8, 9, 10}, 1, true}}, {3, {{11, 12, 13, 14, 15}, 0, false}}},
       {6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       {"2", "3"},
       {"Note: page 2 was answered as page 1; every page was asked for in turn all the same"},
       "Pages 2 to 3 read (10 total projects)"},
  };
  fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
  for (const auto& l : lists) {
    for (const auto& c : cases) {
      const auto doc = l.doc;
      const auto pages = c.pages;
      const int total = c.total;
      fake_.On("GET", l.path, [doc, pages, total](const testkit::RecordedRequest& q) {
        const int n = std::stoi(q.Query("page").value_or("1"));
        const auto it = pages.find(n);
        if (it == pages.end())
          return Reply::Json(500, {{"detail", "page " + std::to_string(n) + " was not to be asked"}});
        json docs = json::array();
        for (int d : it->second.docs) {
          if (d > 0) docs.push_back(doc(d));
        }
        json page = testkit::Page(docs, {.page = it->second.names ? it->second.names : n,
                                         .totalPages = 3,
                                         .totalDocs = total,
                                         .next = it->second.next});
        if (it->second.docs == std::vector<int>{-1}) page["docs"] = nullptr;
        return Reply::Json(200, page);
      });
      auto args = l.args;
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      for (bool json_mode : {false, true}) {
        SCOPED_TRACE(std::string(l.name) + " / " + c.name + (json_mode ? " / json" : " / text"));
        fake_.ClearRequests();
        auto r = Run(args, json_mode);
        ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
        std::vector<std::string> asked;
        for (const auto& q : fake_.RequestsTo("GET", l.path)) asked.push_back(q.Query("page").value_or("1"));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(count(r.err, "Note:"), c.notes.size()) << r.err;
        for (const auto& note : c.notes) EXPECT_THAT(r.err, HasSubstr(note));
        EXPECT_THAT(r.out, Not(HasSubstr("Note:")));
        std::vector<std::string> want;
        for (int n : c.shown) want.push_back(l.prefix + std::to_string(n));
        if (json_mode) {
          auto doc = testkit::ParseOneJSON(r.out);
          ASSERT_TRUE(doc) << r.out;
          std::vector<std::string> ids;
          for (const auto& d : (*doc)["docs"]) ids.push_back(d["id"]);
          EXPECT_EQ(ids, want);
          EXPECT_EQ((*doc)["page"], 1);
          EXPECT_EQ((*doc)["hasNextPage"], false);
          continue;
        }
        for (int n = 1; n <= 15; ++n) {
          const std::string id = l.prefix + std::to_string(n);
          const bool listed = std::find(want.begin(), want.end(), id) != want.end();
          EXPECT_EQ(count(r.out, " " + id + "\n"), listed ? 1u : 0u) << id << "\n" << r.out;
        }
        if (l.footer) {
          EXPECT_TRUE(r.out.ends_with("\n" + c.footer + "\n")) << r.out;
        } else {
          EXPECT_THAT(r.out, Not(HasSubstr("read (")));
        }
      }
    }
  }
}

// A log walk whose cursor leads back to the first page of what it read
// fails, and prints none of its lines twice: --all prints nothing, a
// follow's poll prints the pages before the loop once.
TEST_F(ListWalks, ALogWalkBackToItsFirstPagePrintsNoLineTwice) {
  const std::string path = kT + "/api/logs";
  const auto entry = [](const std::string& ts, const std::string& line) {
    return json{{"timestamp", ts}, {"line", line}, {"level", "info"}};
  };
  const auto page = [](json entries, const std::string& cursor) {
    json p = {{"entries", entries}, {"count", entries.size()}};
    if (!cursor.empty()) p["nextCursor"] = cursor;
    return p;
  };
  // The first page, its second, then a cursor that gives the first page
  // again, which hands on the second's cursor.
  const json first = json::array({entry("2026-08-07T10:00:01Z", "one"), entry("2026-08-07T10:00:02Z", "two")});
  const json second = json::array({entry("2026-08-07T10:00:03Z", "three")});
  const auto serve = [=](const testkit::RecordedRequest& q, const json& firstPage) {
    const std::string cursor = q.Query("cursor").value_or("");
    if (cursor == "c2") return Reply::Json(200, page(second, "back"));
    return Reply::Json(200, page(firstPage, "c2"));
  };
  const std::string incomplete = "the list is incomplete: page 3 handed back cursor \"c2\", met before";

  fake_.On("GET", path, [=](const testkit::RecordedRequest& q) { return serve(q, first); });
  for (bool json_mode : {false, true}) {
    SCOPED_TRACE(json_mode ? "--all / json" : "--all / text");
    auto r = Run({"logs", "tamsel", "--all"}, json_mode);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_THAT(r.err, HasSubstr(incomplete));
    EXPECT_EQ(r.out, "");
  }

  // Following: the first page printed before the follow is of another
  // window; each poll walks the same three pages.
  fake_.ClearRequests();
  fake_.On("GET", path, [=](const testkit::RecordedRequest& q) {
    if (q.Query("direction") != "forward")
      return Reply::Json(200, page(json::array({entry("2026-08-07T10:00:00Z", "zero")}), ""));
    return serve(q, first);
  });
  auto r = Run({"logs", "tamsel", "--follow"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_THAT(r.err, HasSubstr(incomplete));
  EXPECT_EQ(r.out,
            "2026-08-07T10:00:00Z  INFO     zero\n"
            "2026-08-07T10:00:01Z  INFO     one\n"
            "2026-08-07T10:00:02Z  INFO     two\n"
            "2026-08-07T10:00:03Z  INFO     three\n");
  std::vector<std::string> cursors;
  for (const auto& q : fake_.RequestsTo("GET", path)) cursors.push_back(q.Query("cursor").value_or(""));
  EXPECT_EQ(cursors, (std::vector<std::string>{"", "", "c2", "back"}));
}

// A project or changeset page in JSON is the service's: an empty page is an
// empty list, and the page size and counter are those it sent, whole or
// walked with --all.
TEST_F(ListWalks, AJSONPageCarriesWhatTheServiceSent) {
  testkit::PullRequestFixture pr{fake_, {.project = kProject}};
  pr.ServeProject();
  fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
  const auto changeset = pr.Changeset();
  const auto project = json{{"id", "p1"}, {"name", "shop"}, {"userId", "u1"}};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    json doc;
  } lists[] = {
      {"project list", {"project", "list"}, kT + "/api/code/projects", project},
      {"changeset list", {"changeset", "list", "-p", kProject}, pr.ChangesetsPath(), changeset},
  };
  const struct {
    const char* name;
    bool empty, all;
    int limit, counter;
  } shapes[] = {
      {"an empty page", true, false, 50, 1},
      {"a page of one", false, false, 50, 51},
      {"an empty page walked", true, true, 25, 1},
  };
  for (const auto& l : lists) {
    for (const auto& s : shapes) {
      SCOPED_TRACE(std::string(l.name) + " / " + s.name);
      json page = testkit::Page(s.empty ? json::array() : json::array({l.doc}), {.limit = s.limit});
      page["pagingCounter"] = s.counter;
      fake_.On("GET", l.path, Reply::Json(200, page));
      auto args = l.args;
      if (s.all) args.push_back("--all");
      auto r = Run(args, true);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_THAT(r.out, HasSubstr(s.empty ? "\"docs\": []" : "\"docs\": [\n")) << r.out;
      auto doc = testkit::ParseOneJSON(r.out);
      ASSERT_TRUE(doc) << r.out;
      EXPECT_TRUE((*doc)["docs"].is_array()) << r.out;
      EXPECT_EQ((*doc)["docs"].size(), s.empty ? 0u : 1u);
      EXPECT_EQ((*doc)["limit"], s.limit);
      EXPECT_EQ((*doc)["pagingCounter"], s.counter);
    }
  }
}

// One key of a type the client does not know is listed with the others, its
// type as sent, in text and in JSON.
TEST_F(ListWalks, AKeyOfAnUnknownTypeIsListedAsSent) {
  const auto key = [](const std::string& id, const std::string& type) {
    return json{{"id", id}, {"name", "key " + id}, {"userId", "u1"}, {"type", type}};
  };
  fake_.On(
      "GET", kT + "/api/utils/keys",
      Reply::Json(200, testkit::Page({key("k1", "github_pat"), key("k2", "bitbucket_pat"), key("k3", "gitlab_pat")})));
  auto text = Run({"key", "list"});
  ASSERT_EQ(text.exit_code, 0) << testkit::Describe(text);
  for (const char* want : {"k1", "k2", "k3", "github_pat", "bitbucket_pat", "gitlab_pat", "Total: 3 keys"}) {
    EXPECT_THAT(text.out, HasSubstr(want));
  }
  EXPECT_EQ(text.err, "");
  auto js = Run({"key", "list"}, true);
  ASSERT_EQ(js.exit_code, 0) << testkit::Describe(js);
  auto doc = testkit::ParseOneJSON(js.out);
  ASSERT_TRUE(doc) << js.out;
  ASSERT_EQ(doc->size(), 3u) << js.out;
  EXPECT_EQ((*doc)[1]["provider"], "bitbucket_pat");
  EXPECT_EQ((*doc)[2]["id"], "k3");
}

}  // namespace list_walks_test
