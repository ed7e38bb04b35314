// Walks over every page of a list against a service that never stops
// saying there is more: each walk reads up to its bound and then fails, with
// nothing on standard output, instead of showing what it read as the whole.
// The bounds are set small here; the list commands' walk over pages has its
// own tests beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace walk_bounds_test {

using nlohmann::json;
using testkit::Reply;

// Goes into the fake service's paths below and to -p on the command line, so a command's requests
// meet their handlers only while both use this one value.
constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
// Stands before the paths built from it, since namespace-scope strings in one file are initialised
// in the order they are defined.
const std::string kT = "/movrindel-tamsel/api";
const std::string kMe = "/movrindel-pindar/api/users/me";
const std::string kProjects = kT + "/code/projects";
const std::string kConstructs = kT + "/code/projects/" + std::string(kProject) + "/constructs/search";
const std::string kLogs = kT + "/logs";
const std::string kScans = "/movrindel-nimbrel-api/v1/projects/" + std::string(kProject) + "/issue-scans";

class WalkBounds : public testfixture::DeploymentTest {
 protected:
  testkit::RunResult RunBounded(std::vector<std::string> args, bool json, corvane::WalkBounds bounds) {
    // The flag goes ahead of the subcommand. args is a copy, so the case's own list stays as it
    // was for the next run.
    if (json) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake_);
    o.walk_bounds = bounds;
    o.timeout = std::chrono::minutes(5);
    return testkit::RunInProcess(args, o);
  }
};

// Page `n` of an endless list: a record of its own, and more to come.
json endlessPage(int n, json doc) {
  // The page total lies far above the small bounds and the flag promises more, so neither can end
  // a walk before its bound does.
  return testkit::Page({std::move(doc)}, {.page = n, .totalPages = 1000000, .next = true});
}

// A request that names no page counts as page 1.
int pageOf(const testkit::RecordedRequest& q) { return std::stoi(q.Query("page").value_or("1")); }

TEST_F(WalkBounds, ReachingABoundWhileMoreIsPromisedFails) {
  fake_.On("GET", kMe, Reply::Json(200, {{"_id", "u1"}}));
  fake_.On("GET", kProjects, [](const testkit::RecordedRequest& q) {
    const int n = pageOf(q);
    const std::string id = "p" + std::to_string(n);
    // The names are "shop p1", "shop p2" and so on: each holds the searched word but none equals
    // it, so no page settles the lookup of "shop".
    return Reply::Json(200, endlessPage(n, {{"id", id}, {"name", "shop " + id}, {"userId", "u1"}}));
  });
  fake_.On("POST", kConstructs, [](const testkit::RecordedRequest& q) {
    // This search carries its page number in the JSON body, not in the query.
    const int n = json::parse(q.body).value("page", 1);
    // Page 1 already holds the wanted target c1, yet three requests are expected: a match does not
    // end this walk.
    const std::string id = "c" + std::to_string(n);
    return Reply::Json(200, endlessPage(n, {{"id", id},
                                            {"originalSpecId", id + "-orig"},
                                            {"file", "src/a.go"},
                                            {"lineno", 1},
                                            {"endLineno", -1},
                                            {"language", "go"},
                                            {"enabled", true},
                                            {"customSpecs", json::array()}}));
  });
  // The handler's copy of the pointer shares this counter, so the reset before each run reaches
  // it.
  auto logCalls = std::make_shared<std::atomic<int>>(0);
  fake_.On("GET", kLogs, [logCalls](const testkit::RecordedRequest&) {
    // fetch_add gives the old value: the first reply holds l0 and cursor c1, the second l1 and c2,
    // so no cursor repeats within a run.
    const int n = logCalls->fetch_add(1);
    return Reply::Json(200, {{"entries", {{{"timestamp", "2026-08-07T10:00:00Z"}, {"line", "l" + std::to_string(n)}}}},
                             {"count", 1},
                             {"nextCursor", "c" + std::to_string(n + 1)}});
  });
  // The new scan is s-new, while the listing below only ever holds s1, s2 and so on, so the wait
  // never meets it.
  fake_.On("POST", kScans, Reply::Json(201, testkit::ScanRecord("s-new", kProject, "in_progress")));
  fake_.On("GET", kScans, [](const testkit::RecordedRequest& q) {
    return Reply::Json(200,
                       endlessPage(pageOf(q), testkit::ScanRecord("s" + std::to_string(pageOf(q)), kProject, "done")));
  });

  // The two bounds differ so that the request count, 3 or 2, shows which one stopped a walk.
  const corvane::WalkBounds small{.pages = 3, .namePages = 2};
  // The 3s here follow small.pages and must change with it.
  const std::string past3 = "the list is incomplete: page 3 says there are more, but a walk reads at most 3 pages";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    corvane::WalkBounds bounds;
    std::string method, path;
    // Counts requests to this method and path alone; the POST that starts a scan is not among
    // them.
    size_t requests;
    std::vector<std::string> err;  // each said on standard error
    bool jsonToo = true;
  };
  const std::vector<Case> cases = {
      {"every target of a project",
       {"validation", "results", "-p", kProject, "--target", "c1"},
       small,
       "POST",
       kConstructs,
       3,
       {past3}},
      {"every page of a log window", {"logs", "tamsel", "--all"}, small, "GET", kLogs, 3, {past3}},
      {"a project name",
       {"target", "list", "-p", "shop"},
       small,
       "GET",
       kProjects,
       2,
       {"project name \"shop\" could not be resolved within the 2 pages of 50 search results read at most, and the "
        "service says there are more - give the project's id instead"}},
      {"the scan a wait looks for",
       {"maintain", "scans", "run", "-p", kProject, "--rule", "r1", "--wait"},
       small,
       "GET",
       kScans,
       3,
       {past3},
       false},
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      if (json && !c.jsonToo) continue;
      SCOPED_TRACE(std::string(c.name) + (json ? " (JSON)" : ""));
      logCalls->store(0);
      // Without this the JSON run would also count the text run's requests, 6 instead of 3.
      fake_.ClearRequests();
      auto r = RunBounded(c.args, json, c.bounds);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "");
      for (const auto& said : c.err) EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
      EXPECT_EQ(fake_.RequestsTo(c.method, c.path).size(), c.requests);
    }
  }
}

}  // namespace walk_bounds_test
