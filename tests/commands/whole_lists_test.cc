// Lists that are not the whole of what the service holds say so: a walk
// over every page reads on while a page says there is more, whatever its
// page count; the one-request lists note what they did not read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace whole_lists_test {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel";
const std::string kM = "/movrindel-mirel-api";

using WholeLists = testfixture::DeploymentTest;

// How many times `needle` stands in `text`.
std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Lists that --all walks, each with record n of its service.
struct WalkedList {
  const char* name;
  std::vector<std::string> args;
  std::string path;
  std::function<json(int)> doc;
};
std::vector<WalkedList> walkedLists() {
  return {
      {"task list",
       {"task", "list", "-p", kProject, "--all"},
       kM + "/v1/tasks",
       [](int n) { return testkit::TaskRecord("t" + std::to_string(n), kProject); }},
      {"optimisation list",
       {"optimisation", "list", "--all"},
       kT + "/api/code/optimisations",
       [](int n) {
         return json{{"id", "o" + std::to_string(n)}, {"projectId", kProject}, {"userId", "u1"}, {"name", "Sprint"}};
       }},
      {"context list",
       {"context", "list", "--all"},
       kT + "/api/memories/user",
       [](int n) {
         return json{{"id", "m" + std::to_string(n)},      {"name", "style"},  {"body", "b"},
                     {"availability", "always_on"},        {"source", "user"}, {"createdAt", "2026-03-01T10:00:00Z"},
                     {"updatedAt", "2026-03-01T10:00:00Z"}};
       }},
      {"project list",
       {"project", "list", "--all"},
       kT + "/api/code/projects",
       [](int n) { return json{{"id", "p" + std::to_string(n)}, {"name", "shop"}, {"userId", "u1"}}; }},
  };
}

// Six records over three pages of two, each page's count saying less than
// the flag: every --all walk reads the three and shows the six.
TEST_F(WholeLists, AllReadsOnWhileAPageSaysThereIsMore) {
  const auto lists = walkedLists();

  const struct {
    const char* name;
    int totalPages;  // on every page; -1: none given
  } counts[] = {{"a page count of 1", 1}, {"a page count of 0", 0}, {"no page count", -1}};
  fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
  for (const auto& l : lists) {
    for (const auto& c : counts) {
      const auto doc = l.doc;
      const int total = c.totalPages;
      fake_.On("GET", l.path, [doc, total](const testkit::RecordedRequest& q) {
        const int n = std::stoi(q.Query("page").value_or("1"));
        json page = testkit::Page({doc(2 * n - 1), doc(2 * n)},
                                  {.page = n, .totalPages = std::max(total, 0), .totalDocs = 6, .next = n < 3});
        if (total < 0) page.erase("totalPages");
        return Reply::Json(200, page);
      });
      for (bool json_mode : {false, true}) {
        SCOPED_TRACE(std::string(l.name) + " / " + c.name + (json_mode ? " / json" : " / text"));
        fake_.ClearRequests();
        auto r = Run(l.args, json_mode);
        if (c.totalPages < 0 && r.exit_code != 0) {
          // A reply without its required page count does not decode: it
          // fails whole, never as part of the list.
          EXPECT_EQ(r.out, "");
          continue;
        }
        ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
        EXPECT_EQ(fake_.Count("GET", l.path), 3u);
        if (json_mode) {
          auto docs = (*testkit::ParseOneJSON(r.out))["docs"];
          ASSERT_EQ(docs.size(), 6u) << r.out;
        } else {
          for (int n = 1; n <= 6; ++n) {
            EXPECT_THAT(r.out, HasSubstr(doc(n)["id"].get<std::string>())) << r.out;
          }
        }
      }
    }
  }
}

// Service pages that disagree with the walk: a reply naming another page
// than the one asked, a page repeating the one before and saying there is
// no more, totals that shrink. The walk asks every page in turn, invents no
// record, and says on standard error what it met; JSON stays one document.
TEST_F(WholeLists, AWalkSaysWhereTheServicesPagesDisagree) {
  const auto lists = walkedLists();

  const std::string jumped = "Note: page 2 was answered as page 5; every page was asked for in turn all the same";
  const auto fewer = [](int held) {
    return "Note: the service says there are 7 records, but its pages, which disagree, held " + std::to_string(held) +
           " different ones; only those are listed";
  };
  const std::string ended =
      "Note: the service says there are 4 pages, but its pages, which disagree, ended at page 3; only those are listed";
  struct Shape {
    const char* name;
    // Page n asked: its records, the page it names, the total and whether
    // there is more.
    std::function<json(int n, const std::function<json(int)>& doc)> page;
    int shown, asked;
    std::vector<std::string> notes;
  };
  const Shape shapes[] = {
      {"a page number that jumps",
       [](int n, const auto& doc) {
         json docs = json::array({doc(2 * n - 1)});
         if (n < 4) docs.push_back(doc(2 * n));
         return testkit::Page(docs, {.page = n == 2 ? 5 : n, .totalPages = 4, .totalDocs = 7, .next = n < 4});
       },
       7,
       4,
       {jumped}},
      {"page 2 repeats page 1 and says there is no more",
       [](int n, const auto& doc) {
         return testkit::Page({doc(1), doc(2), doc(3)}, {.page = 1, .totalPages = 3, .totalDocs = 7, .next = n == 1});
       },
       3,
       2,
       {"Note: page 2 was answered as page 1; every page was asked for in turn all the same", fewer(3)}},
      // A page that names itself page 3 of 4 and says there is no more is
      // the pages disagreeing, whatever the total says.
      {"page 3 of 4 says it is the last, under no total",
       [](int n, const auto& doc) {
         return testkit::Page({doc(2 * n - 1), doc(2 * n)},
                              {.page = n, .totalPages = 4, .totalDocs = 0, .next = n < 3});
       },
       6,
       3,
       {ended}},
      {"page 3 of 4 says it is the last, under a total that agrees",
       [](int n, const auto& doc) {
         return testkit::Page({doc(2 * n - 1), doc(2 * n)},
                              {.page = n, .totalPages = 4, .totalDocs = 6, .next = n < 3});
       },
       6,
       3,
       {ended}},
      {"a total that shrinks",
       [](int n, const auto& doc) {
         return testkit::Page({doc(2 * n - 1), doc(2 * n)},
                              {.page = n, .totalPages = 2, .totalDocs = n == 1 ? 7 : 4, .next = n == 1});
       },
       4,
       2,
       {fewer(4)}},
  };
  fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
  for (const auto& l : lists) {
    for (const auto& shape : shapes) {
      const auto doc = l.doc;
      const auto make = shape.page;
      fake_.On("GET", l.path, [doc, make](const testkit::RecordedRequest& q) {
        return Reply::Json(200, make(std::stoi(q.Query("page").value_or("1")), doc));
      });
      for (bool json_mode : {false, true}) {
        SCOPED_TRACE(std::string(l.name) + " / " + shape.name + (json_mode ? " / json" : " / text"));
        fake_.ClearRequests();
        auto r = Run(l.args, json_mode);
        ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
        std::vector<std::string> asked;
        for (const auto& q : fake_.RequestsTo("GET", l.path)) asked.push_back(q.Query("page").value_or("1"));
        std::vector<std::string> want;
        for (int n = 1; n <= shape.asked; ++n) want.push_back(std::to_string(n));
        EXPECT_EQ(asked, want);
        EXPECT_EQ(count(r.err, "Note:"), shape.notes.size()) << r.err;
        for (const auto& note : shape.notes) {
          EXPECT_THAT(r.err, HasSubstr(note));
          EXPECT_THAT(r.out, Not(HasSubstr(note)));
        }
        if (json_mode) {
          auto parsed = testkit::ParseOneJSON(r.out);
          ASSERT_TRUE(parsed) << r.out;
          EXPECT_EQ((*parsed)["docs"].size(), static_cast<size_t>(shape.shown)) << r.out;
          continue;
        }
        for (int n = 1; n <= 8; ++n) {
          const auto id = doc(n)["id"].get<std::string>();
          if (n <= shape.shown) {
            EXPECT_THAT(r.out, HasSubstr(id + "\n")) << r.out;
          } else {
            EXPECT_THAT(r.out, Not(HasSubstr(id + "\n"))) << r.out;
          }
        }
      }
    }
  }
}

// A list walked with --all is the whole list, and its footer says so.
TEST_F(WholeLists, AWalkedListsFooterSaysItIsTheWholeList) {
  fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
  fake_.On("GET", kT + "/api/code/projects", [](const testkit::RecordedRequest& q) {
    const int n = std::stoi(q.Query("page").value_or("1"));
    return Reply::Json(200, testkit::Page({json{{"id", "p" + std::to_string(n)}, {"name", "shop"}, {"userId", "u1"}}},
                                          {.page = n, .totalPages = 3, .totalDocs = 3, .next = n < 3}));
  });
  fake_.On("GET", kM + "/v1/tasks", [](const testkit::RecordedRequest& q) {
    const int n = std::stoi(q.Query("page").value_or("1"));
    return Reply::Json(200, testkit::Page({testkit::TaskRecord("t" + std::to_string(n), kProject)},
                                          {.page = n, .totalPages = 3, .totalDocs = 3, .next = n < 3}));
  });
  const struct {
    std::vector<std::string> args;
    std::string footer;
  } cases[] = {
      {{"project", "list", "--all"}, "\nAll pages read (3 total projects)\n"},
      {{"project", "list"}, "\nPage 1 of 3 (3 total projects)\nUse --page 2 to see more\n"},
      {{"task", "list", "-p", kProject, "--all"}, "\nAll pages read (3 total tasks)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = Run(c.args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    ASSERT_GE(r.out.size(), c.footer.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.footer.size()), c.footer) << r.out;
  }
}

// chat messages reads the first 999 events; a reply that says there are
// more is noted, as task logs notes it, in text on standard output and in
// JSON mode on standard error, the document unchanged.
TEST_F(WholeLists, ChatMessagesSayWhenTheReplyHoldsMore) {
  const std::string path = "/movrindel-ravelin/api/v1/agents/runs/c1/messages";
  const json event = {{"eventId", "e1"},
                      {"type", "message.delta"},
                      {"agentRunId", "c1"},
                      {"payload", {{"delta", "hello"}}},
                      {"timestamp", "bad"}};
  const std::string note = "More messages available (truncated by the server).";
  const struct {
    const char* name;
    json extra;  // beside the docs
    bool more;
  } cases[] = {
      {"no more", json::object(), false},
      {"a flag saying no more", {{"hasMore", false}, {"totalDocs", 1}}, false},
      {"a flag saying more", {{"hasMore", true}}, true},
      {"a cursor to go on from", {{"nextCursor", "n2"}}, true},
      {"a total above what came", {{"totalDocs", 1500}}, true},
  };
  for (const auto& c : cases) {
    json body = c.extra;
    body["docs"] = json::array({event});
    fake_.On("GET", path, Reply::Json(200, body));
    SCOPED_TRACE(c.name);
    auto text = Run({"chat", "messages", "c1"});
    ASSERT_EQ(text.exit_code, 0) << testkit::Describe(text);
    EXPECT_EQ(text.out, "message.delta  hello\n" + (c.more ? "\n" + note + "\n" : std::string()));
    auto js = Run({"chat", "messages", "c1"}, true);
    ASSERT_EQ(js.exit_code, 0) << testkit::Describe(js);
    EXPECT_EQ(testkit::ParseOneJSON(js.out)->size(), 1u);
    EXPECT_EQ(js.err.find(note) != std::string::npos, c.more) << js.err;
  }
}

// key list asks for every key in one page; where the reply says there are
// more, the total is the service's and the list says it is not the whole.
TEST_F(WholeLists, KeyListTakesItsTotalFromTheReply) {
  const std::string path = kT + "/api/utils/keys";
  auto key = [](int n) {
    return json{{"id", "k" + std::to_string(n)},
                {"name", "key " + std::to_string(n)},
                {"userId", "u1"},
                {"type", "github_pat"}};
  };
  const struct {
    const char* name;
    testkit::PageShape shape;
    std::string total, note;
  } cases[] = {
      {"the whole list", {.totalDocs = 3, .next = false}, "Total: 3 keys", ""},
      {"no total given", {.totalDocs = 0, .next = false}, "Total: 3 keys", ""},
      {"a total above the page",
       {.totalPages = 3, .totalDocs = 250, .next = true},
       "Total: 250 keys",
       "The service says there are 250 keys; only the first 3 it sent are listed."},
      {"more pages without a total",
       {.totalPages = 0, .totalDocs = 0, .next = true},
       "Total: 3 keys",
       "The service says there are more keys; only the first 3 it sent are listed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("GET", path, Reply::Json(200, testkit::Page({key(1), key(2), key(3)}, c.shape)));
    auto text = Run({"key", "list"});
    ASSERT_EQ(text.exit_code, 0) << testkit::Describe(text);
    const std::string tail = "\n" + c.total + "\n" + (c.note.empty() ? "" : c.note + "\n");
    EXPECT_TRUE(text.out.ends_with(tail)) << text.out;
    auto js = Run({"key", "list"}, true);
    ASSERT_EQ(js.exit_code, 0) << testkit::Describe(js);
    EXPECT_EQ(testkit::ParseOneJSON(js.out)->size(), 3u);
    if (c.note.empty()) {
      EXPECT_THAT(js.err, Not(HasSubstr("keys;")));
    } else {
      EXPECT_THAT(js.err, HasSubstr(c.note));
    }
  }
}

// task list --status filters the page it read: the page line and the hint
// stay, and where the list goes on past the page the filter's reach is said.
TEST_F(WholeLists, TaskListStatusSaysTheFilterIsThePages) {
  fake_.On("GET", kM + "/v1/tasks",
           Reply::Json(200, testkit::Page({testkit::TaskRecord("a", kProject), testkit::TaskRecord("b", kProject)},
                                          {.page = 1, .totalPages = 3, .totalDocs = 6, .next = true})));
  const std::string filtered = "--status done applies to this page only; use --all to filter every page.";
  auto text = Run({"task", "list", "-p", kProject, "--status", "done"});
  ASSERT_EQ(text.exit_code, 0) << testkit::Describe(text);
  EXPECT_EQ(text.out, "No tasks found.\nPage 1 of 3 (6 total tasks)\nUse --page 2 to see more\n" + filtered + "\n");
  auto js = Run({"task", "list", "-p", kProject, "--status", "done"}, true);
  ASSERT_EQ(js.exit_code, 0) << testkit::Describe(js);
  const auto doc = *testkit::ParseOneJSON(js.out);
  EXPECT_EQ(doc["docs"], json::array()) << js.out;
  EXPECT_EQ(doc["hasNextPage"], true);
  EXPECT_THAT(js.err, HasSubstr(filtered));
  // Matching tasks: the list, the page line, the hint and the note.
  auto todo = Run({"task", "list", "-p", kProject, "--status", "todo"});
  ASSERT_EQ(todo.exit_code, 0) << testkit::Describe(todo);
  EXPECT_TRUE(
      todo.out.ends_with("Page 1 of 3 (6 total tasks)\nUse --page 2 to see more\n--status todo applies to "
                         "this page only; use --all to filter every page.\n"))
      << todo.out;
  // Without a filter, or on a single page, nothing is added.
  auto plain = Run({"task", "list", "-p", kProject});
  EXPECT_THAT(plain.out, Not(HasSubstr("applies to this page")));
  fake_.On("GET", kM + "/v1/tasks",
           Reply::Json(200, testkit::Page({testkit::TaskRecord("a", kProject)}, {.totalDocs = 1})));
  auto one = Run({"task", "list", "-p", kProject, "--status", "done"});
  EXPECT_EQ(one.out, "No tasks found.\nPage 1 of 1 (1 total tasks)\n");
  auto oneJSON = Run({"task", "list", "-p", kProject, "--status", "done"}, true);
  EXPECT_THAT(oneJSON.err, Not(HasSubstr("applies to this page")));
}

}  // namespace whole_lists_test
