// Every list command's JSON document of a page without records: the list is
// [] whether the service sent [] or null, and the page's figures are the
// ones the service sent, its size and first record's number among them
// where the service's pages give those.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace empty_lists_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";

using EmptyLists = testfixture::DeploymentTest;

// One reply for every request: an empty page in each of the services'
// shapes, with figures no default would give.
json emptyPage(const json& list) {
  return {{"docs", list},         {"entries", list},      {"messages", list}, {"items", list},   {"services", list},
          {"totalDocs", 0},       {"limit", 7},           {"page", 1},        {"totalPages", 0}, {"pagingCounter", 3},
          {"hasPrevPage", false}, {"hasNextPage", false}, {"hasMore", false}, {"count", 0}};
}

TEST_F(EmptyLists, EveryListCommandWritesAnEmptyPageAsAnEmptyList) {
  const struct {
    std::vector<std::string> args;
    const char* list;       // the document's member that holds the records; "": the document is the list
    bool counters = false;  // the service's page gives its size and first record's number
  } commands[] = {
      {{"project", "list"}, "docs", true},
      {{"project", "list", "--all"}, "docs", true},
      {{"changeset", "list", "-p", kProject}, "docs", true},
      {{"chat", "list", "-p", kProject}, "docs"},
      {{"chat", "messages", "c1"}, ""},
      {{"context", "list"}, "docs", true},
      {{"discovery", "list", "-p", kProject}, "docs", true},
      {{"discovery", "experiments", "list", "run1"}, "docs", true},
      {{"discovery", "metrics", "run1"}, "docs", true},
      {{"discovery", "versions", "list", "run1"}, "docs", true},
      {{"key", "list"}, ""},
      {{"logs", "tamsel"}, "entries"},
      {{"logs", "tamsel", "--all"}, "entries"},
      {{"logs", "services"}, ""},
      {{"maintain", "issues", "list", "-p", kProject}, "docs"},
      {{"maintain", "rules", "list", "-p", kProject}, "docs"},
      {{"maintain", "scans", "list", "-p", kProject}, "docs"},
      {{"maintain", "syncs", "list", "-p", kProject}, "docs"},
      {{"model", "registry"}, "docs"},
      {{"optimisation", "list"}, "docs", true},
      {{"optimisation", "solutions", "list", "o1"}, "docs", true},
      {{"plan", "list", "-p", kProject}, "docs"},
      {{"plan", "list", "-p", kProject, "--all"}, "docs"},
      {{"profile", "catalog", "pr1"}, ""},
      {{"profile", "list"}, "docs"},
      {{"runner", "list"}, ""},
      {{"target", "list", "-p", kProject}, "docs", true},
      {{"target", "list", "-p", kProject, "--all"}, "docs", true},
      {{"task", "list", "-p", kProject}, "docs"},
      {{"task", "logs", "t1"}, "messages"},
  };
  for (const json& sent : {json::array(), json(nullptr)}) {
    const json page = emptyPage(sent);
    fake_.SetDefault(Reply::Json(200, page));
    for (const auto& c : commands) {
      SCOPED_TRACE(testing::PrintToString(c.args) + ", the service's list " + sent.dump());
      auto r = Run(c.args, true);
      EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
      auto doc = testkit::ParseOneJSON(r.out);
      EXPECT_TRUE(doc) << r.out;
      if (!doc) continue;
      if (std::string(c.list).empty()) {
        EXPECT_EQ(*doc, json::array());
        continue;
      }
      EXPECT_TRUE(doc->is_object() && doc->contains(c.list)) << r.out;
      if (!doc->is_object()) continue;
      if (c.counters) {
        EXPECT_TRUE(doc->contains("limit") && doc->contains("pagingCounter")) << r.out;
      }
      for (const auto& [key, value] : doc->items()) {
        // A walk over every page reads as the one page it made of them.
        const bool walked = c.args.back() == "--all" && (key == "totalPages" || key == "page");
        if (key == c.list) {
          EXPECT_EQ(value, json::array()) << r.out;
        } else if (page.contains(key) && !walked) {
          EXPECT_EQ(value, page[key]) << key << " in " << r.out;
        }
      }
    }
  }
}

}  // namespace empty_lists_test
