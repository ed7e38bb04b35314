// The discovery tree against a fake deployment: runs, experiments, versions,
// the baseline and the metric schema file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace discovery_test {

using nlohmann::json;
using testkit::Reply;

// This id goes on the command line as -p and into the project paths below, so a route registered
// from it answers what the command asks for.
constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
constexpr const char* kModel = "5f0c8c1e-2b7a-4c1d-9e8f-0a1b2c3d4e5f";
// The paths are built on one another, and a test passes the same string to the fake's route and to
// its request checks. A change to a prefix here moves both together.
const std::string kT = "/movrindel-tamsel/api";
const std::string kRuns = kT + "/code/discovery/runs";
const std::string kRun = kRuns + "/run1";

// Gives a run record that decodes, with `extra` laid over it. The merge is shallow: a key in
// `extra` replaces the whole default value. The base has no agentRunId, runningContext or
// baselineObservationId, and tests such as the cancel without an agent run depend on that, so
// adding one here changes what they cover.
json run(json extra = json::object()) {
  json r = {{"id", "run1"},
            {"projectId", kProject},
            {"userId", "u"},
            {"status", "running"},
            {"taskDescription", "Speed up"},
            {"numVersions", 10},
            {"createdAt", "2025-01-01T00:00:00Z"},
            {"updatedAt", "2025-01-01T00:00:00Z"}};
  r.update(extra);
  return r;
}

// Works as run() does, with a shallow merge over a draft. It leaves out confidence and any version
// count, which is why the list test expects "confidence=- versions=0".
json experiment(json extra = json::object()) {
  json e = {{"id", "exp1"},      {"discoveryRunId", "run1"}, {"title", "Inline"},
            {"hypothesis", "H"}, {"status", "draft"},        {"createdBy", "user"}};
  e.update(extra);
  return e;
}

// The defaults live in the testkit; `extra` is taken by value and moved on, so a caller's
// temporary is not copied again here.
json version(json extra = json::object()) { return testkit::DiscoveryVersion(std::move(extra)); }

// Adds to the deployment fixture what the discovery tests share: reading back what a command sent,
// writing a schema file, and serving a project. The tests register routes on fake_, call Run, then
// check the output and the recorded requests.
class DiscoveryCmd : public testfixture::DeploymentTest {
 protected:
  // Parses the body of the latest matching request, so after several commands it speaks for the
  // last one. With no such request it gives JSON null rather than calling back() on an empty
  // vector; a comparison with an expected value then fails in the test instead of crashing it. A
  // body that is not JSON throws.
  json body(const std::string& method, const std::string& path) {
    auto reqs = fake_.RequestsTo(method, path);
    return reqs.empty() ? json(nullptr) : json::parse(reqs.back().body);
  }
  // Binary mode keeps the bytes exactly as given. The stream is a temporary, closed at the end of
  // its statement, so the text is on disk before the path is returned. A second call with the same
  // name overwrites the file, as the loop over bad schemas does.
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // `extra` carries the project defaults under test, such as compileCommand and runnerName;
  // without it the project offers none.
  void ServeProject(json extra) {
    json p = {{"id", kProject}, {"name", "shop"}, {"userId", "u"}};
    p.update(extra);
    fake_.On("GET", kT + "/code/projects/" + kProject, Reply::Json(200, p));
  }
};

// The compile command and runner come from the project record, but it has no benchmark command and
// execution is not skipped, so the create must be refused. The defaults found are still reported
// on standard error before the refusal.
TEST_F(DiscoveryCmd, CreateNeedsABenchmarkButReportsTheDefaultsFound) {
  ServeProject({{"compileCommand", "make"}, {"runnerName", "r1"}});
  auto r = Run({"discovery", "create", "-p", kProject, "-t", "Speed up", "--model", kModel});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("Using project compile command: make"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Using project default runner: r1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("execution runs need a benchmark command"), std::string::npos) << r.err;
  // The runner r1 is known by now, yet the runner list is not asked for: the missing benchmark
  // stops the command first, and nothing is created.
  EXPECT_TRUE(fake_.RequestsTo("GET", kT + "/utils/runners").empty());
  EXPECT_TRUE(fake_.RequestsTo("POST", kRuns).empty());
}

// With --skip-execution no benchmark is needed, so the same create as above succeeds. The last
// argument to Run asks for JSON output, which is why r.out can be parsed whole at the end.
TEST_F(DiscoveryCmd, CreateWithoutExecutionSendsWhatWasGiven) {
  fake_.On("POST", kRuns, Reply::Json(201, run()));
  auto r = Run({"discovery", "create", "-p", kProject, "-t", "Speed up", "--model", kModel, "--skip-execution",
                "--compile-cmd", "make", "--target-files", "a.c,b.c", "--target-files", "c.c"},
               true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto sent = body("POST", kRuns);
  // No flag gave a number of versions: the command itself fills in 10.
  EXPECT_EQ(sent["numVersions"], 10);
  EXPECT_EQ(sent["compileCommand"], "make");
  EXPECT_EQ(sent["skipExecution"], true);
  EXPECT_EQ(sent["modelId"], kModel);
  // Two uses of --target-files give two entries, not three: a repeated flag appends and a comma is
  // left inside its value.
  EXPECT_EQ(sent["targetFiles"], json({"a.c,b.c", "c.c"})) << "values are taken whole";
  // The project record is not read here, so none of its defaults can slip into the request.
  EXPECT_TRUE(fake_.RequestsTo("GET", kT + "/code/projects/" + kProject).empty());
  EXPECT_EQ(json::parse(r.out)["id"], "run1");
}

// Covers how --runner is resolved against the runner list before the run is posted: a name not
// found, one that is offline, one shared by two owners, and the caller's own. Later parts register
// the same routes again and rely on the newer reply being the one served.
TEST_F(DiscoveryCmd, RunnerCheck) {
  fake_.On("GET", kT + "/utils/runners",
           Reply::Json(200, {{"runners",
                              {{{"name", "Fast"}, {"status", "online"}, {"numRegistered", 2}, {"numOnline", 0}},
                               {{"name", "slow"}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}}}}}));
  fake_.On("POST", kRuns, Reply::Json(201, run()));
  // --skip-execution keeps the benchmark check out of the way, so what differs between the calls
  // is the runner alone.
  const std::vector<std::string> base = {"discovery", "create",  "-p",   kProject,          "-t",
                                         "x",         "--model", kModel, "--skip-execution"};
  auto args = [&](const char* runner) {
    auto a = base;
    a.insert(a.end(), {"--runner", runner});
    return a;
  };
  // Names match by exact case: "fast" does not find "Fast". The served runners carry no userId, so
  // the candidates show their owner as "-".
  auto unknown = Run(args("fast"));
  EXPECT_EQ(unknown.exit_code, 1);
  // The body carries the name alone: the hint names only the name.
  EXPECT_NE(unknown.err.find("runner \"fast\" not found - candidates: Fast (owner -), slow (owner -); give --runner "
                             "NAME\n"),
            std::string::npos)
      << unknown.err;
  EXPECT_TRUE(fake_.RequestsTo("POST", kRuns).empty());
  // The record's status says online while numOnline is 0 of 2. The warning goes by the counts, and
  // an offline runner is no error: the run is still created.
  auto offline = Run(args("Fast"));
  EXPECT_EQ(offline.exit_code, 0) << testkit::Describe(offline);
  EXPECT_NE(offline.err.find("Warning: runner \"Fast\" is registered but offline (0/2 online)"), std::string::npos)
      << offline.err;
  EXPECT_EQ(body("POST", kRuns)["runnerName"], "Fast");

  // Of two runners of one name, neither the caller's, the name alone is
  // refused; so is OWNER/NAME, since the run's body carries a runner's name
  // alone and could not say which is meant: no form is offered.
  fake_.OnRegex("GET", ".*/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
  auto shared = [](const std::string& user) {
    return json{{"name", "shared"}, {"userId", user}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}};
  };
  fake_.On("GET", kT + "/utils/runners", Reply::Json(200, {{"runners", {shared("u9"), shared("u7")}}}));
  // The "Fast" run above has already posted to kRuns. Without this clearing, the checks below that
  // no POST was sent would fail on that earlier request.
  fake_.ClearRequests();
  // The caller is u1 and the owners are u9 and u7, so no rule can prefer one of the two.
  auto ambiguous = Run(args("shared"));
  EXPECT_EQ(ambiguous.exit_code, 1);
  EXPECT_NE(
      ambiguous.err.find("runner name \"shared\" is ambiguous, candidates: shared (owner u9), shared (owner u7) - "
                         "only a runner's name is sent here, so no --runner can tell them apart\n"),
      std::string::npos)
      << ambiguous.err;
  EXPECT_TRUE(fake_.RequestsTo("POST", kRuns).empty());
  // Naming the owner finds the right runner, but the request could carry just "shared", which the
  // service might take for u9's; refusing is the one outcome that cannot pick the wrong machine.
  auto chosen = Run(args("u7/shared"));
  EXPECT_EQ(chosen.exit_code, 1) << testkit::Describe(chosen);
  EXPECT_NE(chosen.err.find("runner \"u7/shared\" cannot be chosen here: only a runner's name is sent, and "
                            "\"shared\" alone could mean any of shared (owner u9), shared (owner u7)"),
            std::string::npos)
      << chosen.err;
  EXPECT_TRUE(fake_.RequestsTo("POST", kRuns).empty());
  // The caller's own is what the name alone means: chosen by OWNER/NAME
  // too, and sent by its name.
  fake_.OnRegex("GET", ".*/api/users/me", Reply::Json(200, {{"_id", "u7"}}));
  auto own = Run(args("u7/shared"));
  EXPECT_EQ(own.exit_code, 0) << testkit::Describe(own);
  // This check also guards the next one: had no POST been recorded, body() would give null, which
  // contains no runnerUserId either.
  EXPECT_EQ(body("POST", kRuns)["runnerName"], "shared");
  EXPECT_FALSE(body("POST", kRuns).contains("runnerUserId"));
}

// Walks three served pages, one run on each, first without --all, then with it as text, then with
// it as JSON.
TEST_F(DiscoveryCmd, ListCutsTasksAndWalksEveryPage) {
  // The first text is exactly 60 bytes and must be shown whole. The second is 59 letters and a
  // two-byte one, 61 bytes in all, so it is over by one byte though it is 60 characters long.
  const std::string sixty(60, 'a'), sixtyOne = std::string(59, 'b') + "\xC3\xA9";  // 61 bytes, ends mid-letter
  // The reply depends on the page asked for; a request with no page parameter falls through to the
  // third page. The handler refers to the two local strings, so it may be called just while this
  // test runs.
  fake_.On("GET", kRuns, [&](const testkit::RecordedRequest& q) {
    const std::string p = q.Query("page").value_or("?");
    if (p == "1")
      return Reply::Json(
          200, testkit::Page({run({{"taskDescription", sixty}})}, {.totalPages = 3, .totalDocs = 5, .limit = 10}));
    if (p == "2")
      return Reply::Json(200, testkit::Page({run({{"id", "run2"}, {"taskDescription", sixtyOne}})},
                                            {.page = 2, .totalPages = 3, .totalDocs = 5, .limit = 10}));
    return Reply::Json(
        200, testkit::Page({run({{"id", "run3"}})}, {.page = 3, .totalPages = 3, .totalDocs = 5, .limit = 10}));
  });
  auto one = Run({"discovery", "list", "-p", kProject});
  ASSERT_EQ(one.exit_code, 0) << testkit::Describe(one);
  // The newline right after the 60 letters proves that nothing was cut. The record has no count of
  // versions used, shown as "-".
  EXPECT_NE(one.out.find("running | - versions of 10 | " + sixty + "\n"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("Page 1 of 3\nUse --page 2 to see more"), std::string::npos) << one.out;

  auto all = Run({"discovery", "list", "-p", kProject, "--all"});
  ASSERT_EQ(all.exit_code, 0) << testkit::Describe(all);
  EXPECT_NE(all.out.find(std::string(59, 'b') + "\u2026\n"), std::string::npos) << "cut on a character boundary";
  // Progress goes to standard error, so standard output holds the runs alone, without the footer
  // that a single page gets.
  EXPECT_NE(all.err.find("Fetching page 2...\nFetching page 3..."), std::string::npos) << all.err;
  EXPECT_EQ(all.out.find("Page "), std::string::npos) << all.out;

  auto doc = json::parse(Run({"discovery", "list", "-p", kProject, "--all"}, true).out);
  // The joined document counts the records fetched, 3, not the totalDocs of 5 the service claimed,
  // and presents itself as one complete page so that a reader does not try to fetch more.
  EXPECT_EQ(doc["docs"].size(), 3u);
  EXPECT_EQ(doc["page"], 1);
  EXPECT_EQ(doc["totalPages"], 1);
  EXPECT_EQ(doc["hasNextPage"], false);
  EXPECT_EQ(doc["hasPrevPage"], false);
}

// A cancel whose updated run still says running says that the cancel was
// asked for, not that the run is cancelled; the record is shown either way.
TEST_F(DiscoveryCmd, CancelSaysWhatTheUpdatedRunShows) {
  // The agentRunId sends the command down its two-step path: cancel the agent run, then set the
  // run's status.
  fake_.On("GET", kRun, Reply::Json(200, run({{"agentRunId", "a1"}})));
  fake_.On("POST", "/movrindel-ravelin/api/v1/agents/runs/a1/cancel", Reply::Json(200, json::object()));
  const struct {
    const char* status;
    std::string line;
    // Wording of the opposite outcome, which must not appear beside the expected line.
    std::string absent;
  } cases[] = {
      {"running", "Cancel of discovery run run1 requested; its state is still running.\n", "cancelled (history"},
      {"cancelled", "Discovery run run1 cancelled (history preserved).\n", "requested"},
      {"awaiting_approval", "Cancel of discovery run run1 requested; its state is still awaiting_approval.\n",
       "cancelled (history"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The status in this reply, not the one the command asked for, decides which sentence is
    // printed.
    fake_.On("PATCH", kRun, Reply::Json(200, run({{"status", c.status}})));
    RunInEachMode({"discovery", "cancel", "run1"}, [&](const testkit::RunResult& r, bool asJSON) {
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      // Exactly one request of each kind is expected for each status and output mode, so requests
      // recorded for an earlier mode or status must not be counted here.
      EXPECT_EQ(fake_.Count("POST", "/movrindel-ravelin/api/v1/agents/runs/a1/cancel"), 1u);
      EXPECT_EQ(fake_.Count("PATCH", kRun), 1u);
      if (asJSON) {
        // In JSON mode the updated record is the whole output, so the outcome is read from its
        // status and no sentence is looked for.
        EXPECT_EQ(json::parse(r.out)["status"], c.status) << r.out;
      } else {
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("run1"), std::string::npos) << r.out;
      }
    });
  }
}

// Follows one run through get, cancel, continue and delete, registering routes as it goes. The
// steps share the fake's request log, so the order matters for checks such as the one that no
// DELETE was sent.
TEST_F(DiscoveryCmd, RunDetailsCancelContinueAndDelete) {
  fake_.On("GET", kRun, Reply::Json(200, run({{"runningContext", std::string(201, 'n')}})));
  auto got = Run({"discovery", "get", "run1"});
  ASSERT_EQ(got.exit_code, 0) << testkit::Describe(got);
  EXPECT_NE(got.out.find("- used of 10"), std::string::npos) << got.out;
  // The context is 201 letters long. An ellipsis must follow directly after at least 199 of them,
  // so a text printed whole fails.
  EXPECT_NE(got.out.find(std::string(199, 'n') + "\u2026"), std::string::npos) << got.out;

  // No agent run: a warning, and the status is still set.
  fake_.On("PATCH", kRun, Reply::Json(200, run({{"status", "cancelled"}})));
  auto cancel = Run({"discovery", "cancel", "run1"});
  ASSERT_EQ(cancel.exit_code, 0) << testkit::Describe(cancel);
  EXPECT_NE(cancel.out.find("Run has no agent run to cancel; setting status only."), std::string::npos);
  // The request carries the status alone, with no other field of the run sent back.
  EXPECT_EQ(body("PATCH", kRun), json({{"status", "cancelled"}}));
  // In JSON mode the warning stays off standard output, which holds only the run.
  auto cancelJSON = Run({"discovery", "cancel", "run1"}, true);
  ASSERT_EQ(cancelJSON.exit_code, 0) << testkit::Describe(cancelJSON);
  EXPECT_EQ(json::parse(cancelJSON.out)["status"], "cancelled") << cancelJSON.out;
  EXPECT_NE(cancelJSON.err.find("Run has no agent run to cancel"), std::string::npos) << cancelJSON.err;
  // The service now refuses the status change. With no agent run involved, the error must not
  // claim that part of the cancel succeeded.
  fake_.On("PATCH", kRun, Reply::Json(500, {{"detail", "boom"}}));
  auto failed = Run({"discovery", "cancel", "run1"});
  EXPECT_NE(failed.exit_code, 0);
  EXPECT_NE(failed.err.find("failed to set run status"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.err.find("agent run cancelled"), std::string::npos) << "no agent run was cancelled";

  fake_.On("POST", kRun + "/continue", Reply::Json(200, run()));
  auto cont = Run({"discovery", "continue", "run1"});
  ASSERT_EQ(cont.exit_code, 0) << testkit::Describe(cont);
  // No count was given on the command line; 1 is what the command sends by default.
  EXPECT_EQ(body("POST", kRun + "/continue"), json({{"additionalVersions", 1}}));
  EXPECT_NE(cont.out.find("Discovery run extended by 1 version(s)."), std::string::npos);

  fake_.On("DELETE", kRun, Reply::Json(200, json::object()));
  // A bare "y", an upper-case "YES" and an empty line all count as a no: the question wants the
  // word "yes" as written. Declining is a normal end, with exit code 0.
  for (const char* answer : {"y\n", "YES\n", "\n"}) {
    auto r = Run({"discovery", "delete", "run1"}, false, answer);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Deletion cancelled."), std::string::npos) << r.out;
  }
  // Checked after all three answers and before the forced delete, which does send a DELETE.
  EXPECT_TRUE(fake_.RequestsTo("DELETE", kRun).empty());
  // JSON mode does not ask; without --force it stops and names the flag.
  EXPECT_NE(Run({"discovery", "rm", "run1"}, true).err.find("--force"), std::string::npos);
  auto del = Run({"discovery", "rm", "run1", "--force"}, true);
  ASSERT_EQ(del.exit_code, 0) << testkit::Describe(del);
  EXPECT_EQ(json::parse(del.out), json({{"run_id", "run1"}, {"status", "deleted"}}));
}

TEST_F(DiscoveryCmd, Experiments) {
  const std::string list = kRun + "/experiments";
  fake_.On("POST", list, Reply::Json(201, experiment()));
  auto created = Run({"discovery", "exp", "create", "run1", "--title", "Inline", "--hypothesis", "H", "--parent",
                      "p1,p2", "--parent", "p3"});
  ASSERT_EQ(created.exit_code, 0) << testkit::Describe(created);
  // status and createdBy were not given and are filled in by the command. The whole body is
  // compared, so an extra field would fail too. "p1,p2" stays one parent id.
  EXPECT_EQ(body("POST", list), json({{"title", "Inline"},
                                      {"hypothesis", "H"},
                                      {"status", "draft"},
                                      {"createdBy", "user"},
                                      {"parentExperimentIds", {"p1,p2", "p3"}}}));

  fake_.On("PATCH", kT + "/code/discovery/experiments/exp1", Reply::Json(200, experiment()));
  ASSERT_EQ(Run({"discovery", "experiments", "update", "exp1"}).exit_code, 0);
  // An update without flags is not refused: it sends an empty object rather than fields with empty
  // values.
  EXPECT_EQ(body("PATCH", kT + "/code/discovery/experiments/exp1"), json::object());

  fake_.On("GET", list, Reply::Json(200, testkit::Page({experiment()}, {.totalDocs = 1, .limit = 10})));
  auto l = Run({"discovery", "experiments", "list", "run1"});
  ASSERT_EQ(l.exit_code, 0) << testkit::Describe(l);
  EXPECT_NE(l.out.find("status=draft by=user confidence=- versions=0"), std::string::npos) << l.out;

  fake_.On("GET", kT + "/code/discovery/experiments/exp1",
           Reply::Json(200, experiment({{"confidence", 0.5},
                                        {"reviewNotes",
                                         {{{"model", "m1"}, {"confidence", 0.25}, {"critique", "weak"}},
                                          {{"model", "m2"}, {"confidence", nullptr}, {"critique", nullptr}}}}})));
  // The first reviewer has a confidence and a critique; the second has null for both, shown as "-"
  // with no dash or text after it.
  auto g = Run({"discovery", "experiments", "get", "exp1"});
  ASSERT_EQ(g.exit_code, 0) << testkit::Describe(g);
  EXPECT_NE(g.out.find("2 reviewer(s)"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("  m1: 0.25 \u2014 weak\n"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("  m2: -\n"), std::string::npos) << g.out;
}

// The version and experiment lists print a page record by record, but only
// once all of it has decoded: a bad last record leaves standard output empty.
TEST_F(DiscoveryCmd, ListsPrintNothingWhenTheLastRecordDoesNotDecode) {
  struct Case {
    std::string noun;
    json record;
  };
  const std::vector<Case> cases = {{"versions", version()}, {"experiments", experiment()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noun);
    json docs = json::array();
    // All 30 records are alike, so that the one spoiled below is the only difference between the
    // failing and the working page.
    for (int i = 0; i < 30; ++i) docs.push_back(c.record);
    json bad = docs;
    // A number where a string id belongs, in the last place: 29 good records come before it, which
    // a printer working as it decodes would already have written out.
    bad[29]["id"] = 5;
    fake_.On("GET", kRun + "/" + c.noun, Reply::Json(200, testkit::Page(bad, {.totalDocs = 30, .limit = 10})));
    for (bool json_mode : {false, true}) {
      auto r = Run({"discovery", c.noun, "list", "run1", "--per-page", "30"}, json_mode);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("failed to fetch " + c.noun + ": "), std::string::npos) << r.err;
      // The error gives the place inside the page, counted from 0, so the 30th record is docs[29].
      EXPECT_NE(r.err.find("docs[29].id"), std::string::npos) << r.err;
    }
    // The same page with the last record intact must print, which shows that the failures above
    // came from that id and not from the page's size.
    fake_.On("GET", kRun + "/" + c.noun, Reply::Json(200, testkit::Page(docs, {.totalDocs = 30, .limit = 10})));
    auto r = Run({"discovery", c.noun, "list", "run1", "--per-page", "30"}, true);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto doc = testkit::ParseOneJSON(r.out);
    ASSERT_TRUE(doc) << r.out;
    EXPECT_EQ((*doc)["docs"].size(), 30u);
  }
}

TEST_F(DiscoveryCmd, VersionUpdatesSendOnlyWhatWasGiven) {
  const std::string path = kT + "/code/discovery/versions/ver1";
  fake_.On("PATCH", path, Reply::Json(200, version({{"fitnessScore", 0.5}})));
  // Flags and the exact body they must produce. "--exit-code 0" is the telling row: a zero that
  // was typed is sent, whereas a flag left out leaves no field, so the code cannot treat 0 as "not
  // given".
  struct Case {
    std::vector<std::string> flags;
    json want;
  } cases[] = {
      {{}, json::object()},
      {{"--exit-code", "0"}, {{"executionExitCode", 0}}},
      {{"--fitness", "0.5", "--sha", "abc"}, {{"fitnessScore", 0.5}, {"versionSha", "abc"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"discovery", "v", "update", "ver1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(body("PATCH", path), c.want);
    EXPECT_NE(r.out.find("0.5000"), std::string::npos) << r.out;
  }
  EXPECT_NE(Run({"discovery", "versions", "execute", "run1"}).exit_code, 0);

  fake_.On("POST", kRun + "/versions", Reply::Json(201, version()));
  auto created = Run({"discovery", "versions", "create", "run1", "--experiment", "exp1", "--version-number", "7"});
  ASSERT_EQ(created.exit_code, 0) << testkit::Describe(created);
  // --version-number is accepted with a notice but has no effect: the 7 does not appear in the
  // body checked next.
  EXPECT_NE(created.err.find("the backend assigns version numbers"), std::string::npos) << created.err;
  EXPECT_EQ(body("POST", kRun + "/versions"), json({{"experimentId", "exp1"}}));
}

TEST_F(DiscoveryCmd, FailedVersionsPointAtTheirLogs) {
  const std::string path = kT + "/code/discovery/versions/ver1";
  // Two ways to fail: one version never got as far as running, so there is no log to point at; the
  // other ran and has a log id, so the reader is given the command that shows it.
  struct Case {
    json v;
    const char* want;
  } cases[] = {
      {version({{"lifecycle", "generation_failed"}, {"executionStatus", "pending"}}),
       "No execution log: this version never ran (see Lifecycle)."},
      {version({{"executionStatus", "failed"},
                {"executionLogId", "log9"},
                {"metricValues", {{"b", 2e-05}, {"a", 1.5}, {"c", 1000000}}}}),
       "Why did it fail? corvane discovery versions logs ver1"},
  };
  for (const auto& c : cases) {
    fake_.On("GET", path, Reply::Json(200, c.v));
    auto r = Run({"discovery", "versions", "get", "ver1"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
  }
  // The route still serves the last case, the version with metric values. They were given as b, a,
  // c and must print sorted by key, with 1000000 shortened to 1e+06.
  auto r = Run({"discovery", "versions", "get", "ver1"});
  EXPECT_NE(r.out.find("map[a:1.5 b:2e-05 c:1e+06]"), std::string::npos) << r.out;

  fake_.On(
      "GET", kT + "/utils/logs/log9",
      Reply::Json(
          200,
          {{"logs",
            {{{"timestamp", "2025-05-05T05:05:05Z"}, {"level", "WARNING"}, {"message", "slow"}, {"logGroupId", "log9"}},
             {{"timestamp", "2025-05-05T05:05:06Z"}, {"level", "INFO"}, {"message", "ok"}, {"logGroupId", "log9"}}}}}));
  auto logs = Run({"discovery", "versions", "logs", "ver1"});
  EXPECT_EQ(logs.exit_code, 0) << testkit::Describe(logs);
  // The level is padded to five characters and followed by two spaces: "INFO" gets three spaces in
  // all, while "WARNING" is longer than the column, is not cut, and gets two.
  EXPECT_EQ(logs.out, "2025-05-05T05:05:05Z  WARNING  slow\n2025-05-05T05:05:06Z  INFO   ok\n")
      << testkit::Describe(logs);

  // The route for log9 is still registered, so an empty array here comes from the version's own
  // record. No log is a normal answer: exit code 0 and valid JSON.
  fake_.On("GET", path, Reply::Json(200, version()));
  auto none = Run({"discovery", "versions", "logs", "ver1"}, true);
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(json::parse(none.out), json::array());
}

TEST_F(DiscoveryCmd, SchemaFiles) {
  fake_.On("POST", kRun + "/baseline", Reply::Json(200, run()));
  fake_.On("PATCH", kRun + "/metrics-schema", Reply::Json(200, run()));
  // An empty array and null count as an empty schema. An object instead of an array, a text where
  // importance needs a number, and a cut-off array are parse failures.
  struct Case {
    const char* text;
    const char* err;
  } bad[] = {
      {"[]", "metrics schema is empty"},
      {"null", "metrics schema is empty"},
      {R"({"metricId":"m"})", "failed to parse metrics schema JSON"},
      {R"([{"importance":"high"}])", "failed to parse metrics schema JSON"},
      {"[1,", "failed to parse metrics schema JSON"},
  };
  for (const auto& c : bad) {
    auto r = Run({"discovery", "baseline", "set", "run1", "--metrics-schema", WriteFile("bad.json", c.text)});
    EXPECT_EQ(r.exit_code, 1) << c.text;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_NE(Run({"discovery", "baseline", "set", "run1", "--metrics-schema", "/nonexistent.json"})
                .err.find("failed to read metrics schema file"),
            std::string::npos);
  // Covers the unreadable file as well: the schema is checked before anything is sent, so the log
  // holds no request of any kind.
  EXPECT_TRUE(fake_.Requests().empty());

  // Keys are matched whatever their case, so METRICID is sent as metricId and higherisbetter as
  // higherIsBetter. The second entry has a name but no metricId and is still accepted.
  const std::string good =
      WriteFile("good.json", R"([{"METRICID":"lat","Source":"worker","higherisbetter":true,"importance":0.7,"x":1},
                                  {"name":"mem","importance":1}])");
  auto r = Run({"discovery", "baseline", "set", "run1", "--metrics-schema", good});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto reqs = fake_.Requests();
  // Setting the baseline takes a single request, with no fetch of the run first.
  ASSERT_EQ(reqs.size(), 1u);
  auto sent = json::parse(reqs[0].body);
  EXPECT_EQ(sent.size(), 1u) << "only the schema: " << sent;
  EXPECT_EQ(sent["metricsSchema"][0]["metricId"], "lat");
  EXPECT_EQ(sent["metricsSchema"][0]["higherIsBetter"], true);
  EXPECT_EQ(sent["metricsSchema"][1]["metricId"], "") << "no metricId key: sent empty";

  // The same file goes through the other command, whose route is a PATCH on the run's
  // metrics-schema.
  auto s = Run({"discovery", "metrics-schema", "set", "run1", "-f", good});
  ASSERT_EQ(s.exit_code, 0) << testkit::Describe(s);
  EXPECT_NE(s.out.find("Metrics schema updated and fitness recomputed!"), std::string::npos);
}

}  // namespace discovery_test

namespace discovery_test {

// One recorded sample. The observation id is written twice, as a field and inside the nested
// observation, and the two must agree.
json metricValue(const std::string& id, const std::string& metric, const std::string& obs, double v) {
  return {{"id", id},
          {"metricId", metric},
          {"observationId", obs},
          {"observation", {{"id", obs}}},
          {"value", v},
          {"createdAt", "2026-01-02T03:04:05Z"},
          {"projectId", kProject},
          {"name", "n"},
          {"description", nullptr},
          {"updatedAt", "2026-01-02T03:04:05Z"}};
}

// Serves one run whose samples exercise the grouping: metric m1 has a name and m2 has none,
// observation o-base belongs to a version and o-x to none. The tests below depend on these exact
// values.
class DiscoveryMetrics : public DiscoveryCmd {
 protected:
  void SetUp() override {
    DiscoveryCmd::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before fake_ is used.
    if (HasFatalFailure()) return;
    fake_.On("GET", kRun, Reply::Json(200, run({{"baselineObservationId", "o-base"}})));
    fake_.On("GET", kT + "/code/projects/" + kProject + "/metrics",
             Reply::Json(200, testkit::Page({{{"id", "m1"},
                                              {"name", "latency"},
                                              {"projectId", kProject},
                                              {"description", nullptr},
                                              {"createdAt", "2026-01-02T03:04:05Z"},
                                              {"updatedAt", "2026-01-02T03:04:05Z"}}})));
    // The baseline's observation is also version 2's: the version label wins.
    fake_.On("GET", kRun + "/versions",
             Reply::Json(200, testkit::Page({version({{"observationId", "o-base"}, {"versionNumber", 2}})},
                                            {.totalDocs = 1, .limit = 10})));
    // By observation and metric: o-base has 1, 2 and 3 for m1 and 5 and 5 for m2; o-x has a single
    // 4 for m1. The samples of m1 and m2 alternate, so grouping cannot rely on neighbours.
    fake_.On("POST", kRun + "/metric/values/search",
             Reply::Json(200, testkit::Page({metricValue("a", "m1", "o-base", 1), metricValue("b", "m2", "o-base", 5),
                                             metricValue("c", "m1", "o-base", 2), metricValue("d", "m2", "o-base", 5),
                                             metricValue("e", "m1", "o-base", 3), metricValue("f", "m1", "o-x", 4)})));
  }
};

TEST_F(DiscoveryMetrics, SamplesGroupedByVersionWithNames) {
  auto r = Run({"discovery", "metrics", "run1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Metric Values (6 total)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("observation o-base"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("v2"), std::string::npos) << r.out;
  // o-base is both the run's baseline and version 2's observation; it is labelled v2 and must not
  // be called the baseline as well.
  EXPECT_EQ(r.out.find("baseline"), std::string::npos) << r.out;
  // m1 prints under its name from the project's metrics; m2 is not among them, so its id stands
  // in.
  EXPECT_NE(r.out.find("    latency                            1.0000\n    m2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unknown version"), std::string::npos) << r.out;
}

TEST_F(DiscoveryMetrics, StatsPerVersionAndMetric) {
  auto r = Run({"discovery", "metrics", "run1", "--stats", "--page", "3"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // Three groups of observation and metric: o-base with m1, o-base with m2, and o-x with m1.
  EXPECT_NE(r.out.find("Metric Stats (3 metrics across 2 observations)"), std::string::npos) << r.out;
  // For 1, 2, 3 the mean is 2. The deviation divides by n - 1: the squares sum to 2, over 2 gives
  // 1. The standard error is 1 / sqrt(3) = 0.5774. Two equal samples give 0 for both.
  EXPECT_NE(r.out.find("    latency                            mean 2.0000  std 1.0000  ste 0.5774  min 1.0000  "
                       "max 3.0000  n=3\n    m2                                 mean 5.0000  std 0.0000  ste 0.0000"),
            std::string::npos)
      << r.out;
  // With one sample, n - 1 is 0 and there is no deviation, so std and ste are left out rather than
  // printed as 0.
  EXPECT_NE(r.out.find("mean 4.0000  min 4.0000  max 4.0000  n=1"), std::string::npos) << r.out;
  // --page 3 was given, yet the statistics cover all six samples and no page footer appears.
  EXPECT_EQ(r.out.find("Page "), std::string::npos);

  auto j = Run({"discovery", "metrics", "run1", "--stats"}, true);
  ASSERT_EQ(j.exit_code, 0) << testkit::Describe(j);
  auto doc = json::parse(j.out);
  ASSERT_EQ(doc.size(), 3u);
  EXPECT_EQ(doc[0]["metricName"], "latency");
  // The last entry is o-x's single sample; in JSON too the field is absent.
  EXPECT_FALSE(doc[2].contains("std"));
}

TEST_F(DiscoveryMetrics, LookUpsAreBestEffort) {
  // These replace the replies from SetUp. The project's metrics route still works, but without the
  // run the command does not get to the names.
  fake_.On("GET", kRun, Reply::Json(500, {{"detail", "down"}}));
  fake_.On("GET", kRun + "/versions", Reply::Json(500, {{"detail", "down"}}));
  auto r = Run({"discovery", "metrics", "run1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out.find("latency"), std::string::npos) << r.out;
  // The samples are still listed, with the metric's id where its name would be; a failed look-up
  // costs labels, not the command.
  EXPECT_NE(r.out.find("    m1 "), std::string::npos) << r.out;
}

}  // namespace discovery_test
