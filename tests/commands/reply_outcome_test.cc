// What the workflow commands say of work the service's reply shows: a start
// the reply already reports as failed, a list whose paging stops moving, a
// start that failed after a draft was made, a pull request still pending,
// and error lines that say nothing twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/pr_fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace reply_outcome_test {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::Reply;

// Runs the workflow commands against a fake deployment whose replies report failures, lack an id
// or stall in their paging, and checks exit status, stdout and stderr in text and in JSON mode.
// The fixture registers answers that carry a command as far as the request under test. A test then
// puts its own reply on that route, clears the recorded requests and runs the command, so that a
// request count belongs to one run. Ids in the replies and in the route constants have to agree,
// because a command's next request is built from the id it was just given.
constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
// The strings below are built from this one at start-up. Within one source file such constants are
// initialised in the order they are written, so this line has to stay above them.
const std::string kT = "/movrindel-tamsel";
const std::string kProjectPath = kT + "/api/code/projects/" + kProject;
const std::string kSearch = kProjectPath + "/constructs/search";
const std::string kFilter = kProjectPath + "/filter";
const std::string kExtract = kProjectPath + "/extract";
const std::string kOptimise = kProjectPath + "/optimise";
const std::string kOpts = kT + "/api/code/optimisations";
// The id here is the one the reply to the create request carries, which is how the start and
// status routes under it are reached.
const std::string kOpt = kOpts + "/opt1";
const std::string kRecommend = kT + "/api/code/versions/recommend/async";
const std::string kGA = kT + "/api/code/versions/ga";
// Ends in the processId of the validation replies, so this is the route a validation run with
// --wait polls.
const std::string kProcess = kT + "/api/utils/process/p7";

// One search hit with a single custom version, "v1", so that --target c1:v1 finds both its parts.
// For "c1" the original id becomes "c1-orig" and the file "src/c1.go".
json construct(const std::string& id) {
  return {{"id", id},
          {"originalSpecId", id + "-orig"},
          {"file", "src/" + id + ".go"},
          {"lineno", 1},
          {"endLineno", 5},
          {"language", "go"},
          {"enabled", true},
          {"customSpecs", {{{"id", "v1"}, {"name", "fast"}, {"content", ""}, {"concreteId", id}}}}};
}

// Without `extra` the record has neither status nor processId, which is what a draft looks like
// here. The start replies add both.
json optimisation(const std::string& id, json extra = json::object()) {
  json o = {{"id", id}, {"projectId", kProject}, {"userId", "u1"}, {"name", "Sprint"}};
  // Keys of `extra` replace those of the same name and new ones are added. It must be a JSON
  // object, as update throws on anything else, hence the empty object as the default.
  o.update(extra);
  return o;
}

// A subtask that is not given is sent as an explicit null, not left out.
json prompt(const std::string& id, const std::string& name, const std::string& task, json subtask = nullptr) {
  return {{"id", id},     {"name", name},       {"body", "Rate " + name},
          {"task", task}, {"subtask", subtask}, {"createdAt", "2026-01-01T00:00:00Z"}};
}

// A generation task the service answers a start with.
json task(const std::string& id, const std::string& status) {
  // The process id follows from the task id: task("r2", "failed") carries "proc-r2".
  return {{"id", id},         {"processId", "proc-" + id}, {"status", status},
          {"promptId", "g1"}, {"projectId", kProject},     {"chatId", "chat"}};
}

// Gives every test a deployment on which each step before the one under test succeeds. A test that
// registers a route again gets its own reply from then on.
class ReplyOutcome : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // set-up would go on with a fixture that is not ready.
    if (HasFatalFailure()) return;
    fake_.On("GET", kT + "/api/utils/runners", Reply::Json(200, testkit::OneRunnerOnline()));
    fake_.On("POST", kSearch, Reply::Json(200, testkit::Page({construct("c1")})));
    // One route serves two kinds of prompt, told apart by the task_type query: generation gets
    // "g1", while another value, or none, gets the two scoring prompts, one with the subtask
    // "comparison" and one with a null subtask.
    fake_.On("GET", kT + "/api/code/ai/globalprompts", testkit::Handler([](const testkit::RecordedRequest& q) {
               if (q.Query("task_type") == "code-generation") {
                 return Reply::Json(200, testkit::Page({prompt("g1", "Speed up", "code-generation")}));
               }
               return Reply::Json(200, testkit::Page({prompt("m1", "Performance", "scoring", "comparison"),
                                                      prompt("o1", "Overall", "scoring")}));
             }));
    // The create step answers with a draft only; starting it is a second request, to a route each
    // test registers for itself.
    fake_.On("POST", kOptimise, Reply::Json(200, optimisation("opt1")));
    // Success at the first poll, here and for the process below, lets a --wait run finish with its
    // completion line.
    fake_.On("GET", kOpt + "/status", Reply::Json(200, {{"status", "success"}}));
    fake_.On("GET", kProcess, Reply::Json(200, {{"id", "p7"}, {"type", "filter"}, {"status", "success"}}));
  }
};

// A start command, the route its start goes to, the reply that route gives
// for a status, and what the command says when the start went well.
struct Start {
  const char* name;
  std::vector<std::string> args;
  std::string method, path;
  std::function<json(const std::string& status)> reply;
  std::string what;     // how the error names the work
  std::string started;  // the success line of a start that went well ("" for none)
  std::string after;    // a route the command must not reach once the start failed ("" for none)
  // An entry that leaves this out gets an empty string, and the expected error then ends with the
  // outcome's words.
  std::string detail;   // what the error adds from the reply
};

// The entries hold functions instead of finished replies, so that one entry can be tried with
// every status. Those functions use only their argument and constants of this file, so they stay
// valid after the table is returned.
std::vector<Start> starts() {
  // The process id has to be the one in kProcess, or the --wait entry would poll a route with no
  // answer prepared.
  auto validation = [](const std::string& s) {
    return json{{"id", "run1"}, {"projectId", kProject}, {"processId", "p7"}, {"types", {"unit"}}, {"status", s}};
  };
  // Shared by both "target add" entries: the reply is the same, and only the words expected around
  // it differ.
  auto extraction = [](const std::string& s) {
    return json{{"id", "ex1"}, {"projectId", kProject}, {"processId", "px1"}, {"status", s}};
  };
  // The two --wait entries send the same start as their plain neighbours but expect the completion
  // line, and name the polling route as the one to stay away from after a failure.
  return {
      {"validation run",
       {"validation", "run", "-p", kProject, "--runner", "box"},
       "POST",
       kFilter,
       validation,
       "validation",
       "Validation started!",
       ""},
      {"validation run --wait",
       {"validation", "run", "-p", kProject, "--runner", "box", "--wait"},
       "POST",
       kFilter,
       validation,
       "validation",
       "Validation completed.",
       kProcess},
      {"target validate",
       {"target", "validate", "-p", kProject, "--runner", "box", "--target", "c1"},
       "POST",
       kFilter,
       validation,
       "validation",
       "Validation started!",
       ""},
      {"optimisation create",
       {"optimisation", "create", "-p", kProject, "--target", "c1:v1"},
       "POST",
       kOpt + "/start",
       [](const std::string& s) { return optimisation("opt1", {{"processId", "p1"}, {"status", s}}); },
       "optimisation",
       "Optimisation created and started successfully!",
       ""},
      {"optimisation create --wait",
       {"optimisation", "create", "-p", kProject, "--target", "c1:v1", "--wait"},
       "POST",
       kOpt + "/start",
       [](const std::string& s) { return optimisation("opt1", {{"processId", "p1"}, {"status", s}}); },
       "optimisation",
       "Optimisation completed!",
       kOpt + "/status"},
      {"target generate llm",
       {"target", "generate", "-p", kProject, "--target", "c1", "--model", "m"},
       "POST",
       kRecommend,
       [](const std::string& s) {
         // Only the second task takes the status under test. With "failed" the reply holds one
         // good and one failed task, so the command must look past the first and name r2 in its
         // error.
         return json{{"message", "Queued 2 runs"}, {"docs", {task("r1", "created"), task("r2", s)}}};
       },
       "generation task r2",
       "Queued 2 runs",
       "",
       ""},
      {"target generate ga",
       {"target", "generate", "-p", kProject, "--target", "c1", "--model", "m", "--method", "ga", "--runner", "box"},
       "POST",
       kGA,
       [](const std::string& s) { return task("ga1", s); },
       "generation task ga1",
       "Corvane Intelligence is running in the background.",
       ""},
      {"target add --files",
       {"target", "add", "-p", kProject, "--files", "a.go"},
       "POST",
       kExtract,
       extraction,
       "extraction",
       "Extraction started!",
       ""},
      {"target add --prompt",
       {"target", "add", "-p", kProject, "--prompt", "hot loops"},
       "POST",
       kExtract,
       extraction,
       "target identification",
       "Target identification started!",
       ""},
  };
}

// Each start on each kind of reply: a failed outcome fails the command, a
// start still under way (an unknown state included) reads as today.
TEST_F(ReplyOutcome, AStartTheReplyReportsAsFailedFails) {
  // Only "failed" and "cancelled" are failures. A word the client does not know counts as work
  // still going on, so a new state in the service does not break a start.
  const struct {
    std::string status, said;  // said: "" for a start that went well
  } outcomes[] = {{"failed", "as failed"}, {"cancelled", "as cancelled"},
                  {"created", ""},         {"pending", ""},
                  {"running", ""},         {"unknown", ""}};
  for (const auto& s : starts()) {
    for (const auto& o : outcomes) {
      // Nine starts, six outcomes and two modes make 108 runs; the trace below tells which one a
      // failure belongs to.
      for (bool json_mode : {false, true}) {
        SCOPED_TRACE(std::string(s.name) + " / " + o.status + (json_mode ? " / json" : " / text"));
        fake_.On(s.method, s.path, Reply::Json(200, s.reply(o.status)));
        fake_.ClearRequests();
        auto r = Run(s.args, json_mode);
        // Holds for good and failed outcomes alike: a start reported as failed is not sent a
        // second time.
        EXPECT_EQ(fake_.Count(s.method, s.path), 1u);
        // A failing command still writes its one JSON document, so a script can read the record as
        // well as the exit status.
        if (json_mode) {
          EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << "the document is written\n" << r.out;
        }
        // For a --wait entry the start's reply may say "pending", yet the completion line is
        // expected, because the polled route answers with success.
        if (o.said.empty()) {
          EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
          EXPECT_THAT(r.err, Not(HasSubstr("the service reports")));
          if (!json_mode) {
            EXPECT_THAT(r.out, HasSubstr(s.started));
          }
          continue;
        }
        EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
        // For "validation run" and the status "failed" this looks for "the service reports the
        // validation as failed"; for the generation entry with "cancelled", for "the service
        // reports the generation task r2 as cancelled".
        EXPECT_THAT(r.err, HasSubstr("the service reports the " + s.what + " " + o.said + s.detail));
        if (!s.after.empty()) {
          EXPECT_EQ(fake_.Count("GET", s.after), 0u) << "nothing to wait for";
        }
        // Text mode only: in JSON mode stdout is the document, and a generation's document repeats
        // the reply's message, which is also the success line looked for here.
        if (!json_mode) {
          EXPECT_THAT(r.out, Not(HasSubstr(s.started)));
          EXPECT_THAT(r.out, Not(HasSubstr("in the background")));
          EXPECT_THAT(r.out, HasSubstr(o.status)) << "the record's status is shown";
        }
      }
    }
  }
}

TEST_F(ReplyOutcome, AGenerationThatStartedNothingSaysSo) {
  // No tasks can arrive as an empty list or as null, and both have to end in the same error.
  for (const json& docs : {json::array(), json(nullptr)}) {
    fake_.On("POST", kRecommend, Reply::Json(200, {{"message", "Queued 0 runs"}, {"docs", docs}}));
    for (bool json_mode : {false, true}) {
      SCOPED_TRACE(docs.dump() + (json_mode ? " json" : " text"));
      fake_.ClearRequests();
      auto r = Run({"target", "generate", "-p", kProject, "--target", "c1", "--model", "m"}, json_mode);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_THAT(r.err, HasSubstr("nothing was started"));
      EXPECT_EQ(fake_.Count("POST", kRecommend), 1u);
      if (json_mode) {
        // Both forms of the reply give the same document: an empty list is written as null too.
        EXPECT_EQ(*testkit::ParseOneJSON(r.out), json({{"message", "Queued 0 runs"}, {"docs", nullptr}}));
      } else {
        // The reply's message "Queued 0 runs" must not reach stdout, where it would read like a
        // success.
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

// Each list, walked with --all, on a service whose paging does not move on:
// none of the list is shown and the error names the page.
TEST_F(ReplyOutcome, AListWhosePagingStopsMovingIsIncomplete) {
  // Used here for its changeset record and the path of the changeset list.
  const testkit::PullRequestFixture pr{fake_, {.project = kProject}};
  const json changeset = pr.Changeset();
  const json memory = {{"id", "m1"},
                       {"name", "style"},
                       {"body", "b"},
                       {"availability", "always_on"},
                       {"source", "user"},
                       {"createdAt", "2026-03-01T10:00:00Z"},
                       {"updatedAt", "2026-03-01T10:00:00Z"}};
  const json solution = {{"id", "sol1"}, {"projectId", kProject}, {"optimisationId", "opt1"},
                         {"number", 1},  {"status", "success"},   {"specs", json::array()}};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string method, path;
    json doc;
    // The words expected directly before the paging error. Where this is empty only the paging
    // error itself is looked for, which does not rule out other words before it.
    std::string wrapper;
  } lists[] = {
      {"target list", {"target", "list", "-p", kProject, "--all"}, "POST", kSearch, construct("c1"), ""},
      {"optimisation list",
       {"optimisation", "list", "--all"},
       "GET",
       kOpts,
       optimisation("opt1"),
       "failed to list optimisations: "},
      {"solutions list",
       {"optimisation", "solutions", "list", "opt1", "--all"},
       "GET",
       kOpt + "/solutions",
       solution,
       ""},
      {"changeset list", {"changeset", "list", "-p", kProject, "--all"}, "GET", pr.ChangesetsPath(), changeset, ""},
      {"context list", {"context", "list", "--all"}, "GET", kT + "/api/memories/user", memory, ""},
      {"project list",
       {"project", "list", "--all"},
       "GET",
       kT + "/api/code/projects",
       {{"id", "p1"}, {"name", "shop"}, {"userId", "u1"}},
       "failed to list projects: "},
  };
  const struct {
    const char* name;
    // Builds the reply for the page number asked for, so one fault can be played on every list
    // with that list's own record.
    std::function<json(const json& doc, int asked)> page;
    std::string said;
  } faults[] = {
      {"the same page again", [](const json& doc, int) { return testkit::Page({doc}, {.totalPages = 9}); },
       "the list is incomplete: page 2 was answered with page 1 again"},
      {"an empty page that says there is more",
       [](const json& doc, int asked) {
         // Page 1 is sound and announces nine pages. Page 2 is empty yet has `next` set, so a
         // client that trusted the flag alone would keep asking.
         return asked == 1 ? testkit::Page({doc}, {.totalPages = 9})
                           : testkit::Page(json::array(), {.page = asked, .totalPages = 9, .next = true});
       },
       "the list is incomplete: page 2 brought no new records but says there are more"},
  };
  for (const auto& l : lists) {
    for (const auto& f : faults) {
      const json doc = l.doc;
      const auto& page = f.page;
      // The handler has its own copy of the record but refers to the page function inside
      // `faults`. That table lives to the end of the test, and the handler is called only during
      // the runs below.
      fake_.On(l.method, l.path, [doc, &page](const testkit::RecordedRequest& q) {
        // The target search asks for its page in the body.
        int asked = std::stoi(q.Query("page").value_or("1"));
        // GET lists carry the page in the query and the search in its body. Either way a request
        // without a page number counts as page 1.
        if (q.method == "POST") asked = json::parse(q.body).value("page", 1);
        return Reply::Json(200, page(doc, asked));
      });
      for (bool json_mode : {false, true}) {
        SCOPED_TRACE(std::string(l.name) + " / " + f.name + (json_mode ? " / json" : " / text"));
        fake_.ClearRequests();
        auto r = Run(l.args, json_mode);
        EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
        // Page 1 did bring a record, but it is held back: a partial list on stdout could be taken
        // for the whole one.
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr(l.wrapper + f.said));
        // One request for page 1 and one for page 2. The walk stops at the first page that brings
        // nothing new, not after the nine that were announced.
        EXPECT_EQ(fake_.Count(l.method, l.path), 2u);
      }
    }
  }
}

// Work that was done is named even where what follows it fails.
TEST_F(ReplyOutcome, WorkDoneIsNamedWhenWhatFollowsFails) {
  // The start was accepted, as it has an id, but there is no processId and so nothing that --wait
  // could poll.
  const json noProcess = {{"id", "run1"}, {"projectId", kProject}, {"types", {"unit"}}, {"status", "pending"}};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    Reply reply;
    // The refused start ends with 5 for the service's 500. The other two got a good reply that the
    // command cannot use and end with 1.
    int exit;
    std::string said;
  } cases[] = {
      {"optimisation create whose start is refused",
       {"optimisation", "create", "-p", kProject, "--target", "c1:v1"},
       kOpt + "/start",
       Reply::Json(500, {{"detail", "runner busy"}}),
       5,
       "failed to start optimisation: 500 Internal Server Error: runner busy (draft optimisation opt1 stays created)"},
      {"validation run --wait without a process",
       {"validation", "run", "-p", kProject, "--runner", "box", "--wait"},
       kFilter,
       Reply::Json(200, noProcess),
       1,
       "--wait is not possible: the API returned no process ID to poll (validation run1 was started)"},
      {"target validate --wait without a process",
       {"target", "validate", "-p", kProject, "--runner", "box", "--wait"},
       kFilter,
       Reply::Json(200, noProcess),
       1,
       "--wait is not possible: the API returned no process ID to poll (validation run1 was started)"},
  };
  for (const auto& c : cases) {
    fake_.On("POST", c.path, c.reply);
    for (bool json_mode : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json_mode ? " / json" : " / text"));
      fake_.ClearRequests();
      auto r = Run(c.args, json_mode);
      EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
      EXPECT_THAT(r.err, HasSubstr(c.said));
      // Nothing is printed in JSON mode either, so the id in the error line is the user's only
      // lead to the draft or run that now exists.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(fake_.Count("POST", c.path), 1u);
      // Without a process id no guess is made at what to poll.
      EXPECT_EQ(fake_.Count("GET", kProcess), 0u);
    }
  }
}

TEST_F(ReplyOutcome, APullRequestStillPendingIsNotCalledCreated) {
  testkit::PullRequestFixture pr{fake_, {.project = kProject, .git_url = "git@github.com:acme/shop.git"}};
  pr.ServeProject();
  pr.ServeChangeset(pr.Published({{"publishedToBranchName", "speed"}}));
  pr.ServeVersions();
  const struct {
    // The link decides, not the status: "success" with an empty link is still pending, and
    // "pending" with a link counts as created.
    std::string status, url, said, unsaid;
  } cases[] = {
      {"pending", "", "Pull request requested and still pending (status: pending)", "Pull request created"},
      {"running", "", "Pull request requested and still pending (status: running)", "Pull request created"},
      {"created", "", "Pull request requested and still pending (status: created)", "Pull request created"},
      {"ready", "", "Pull request requested and still pending (status: ready)", "Pull request created"},
      // Success, but no pull request to show yet.
      {"success", "", "Pull request requested and still pending (status: success)", "Pull request created"},
      {"pending", "https://gh/pr/3", "Pull request created", "pending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + " " + c.url);
    fake_.On("POST", pr.PullRequestPath(), Reply::Json(200, {{"status", c.status}, {"pullRequestUrl", c.url}}));
    fake_.ClearRequests();
    auto r = Run({"changeset", "pr", "cs123456789", "-p", kProject, "-t", "T", "-d", "D", "--branch", "b"});
    // A request that is still pending is no failure, so a script goes on.
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_THAT(r.out, HasSubstr(c.said));
    EXPECT_THAT(r.out, Not(HasSubstr(c.unsaid)));
    // Counted before the JSON run below, so that it covers the text run alone.
    EXPECT_EQ(fake_.Count("POST", pr.PullRequestPath()), 1u);
    auto j = Run({"changeset", "pr", "cs123456789", "-p", kProject, "-t", "T", "-d", "D", "--branch", "b"}, true);
    EXPECT_EQ(j.exit_code, 0) << testkit::Describe(j);
    auto doc = testkit::ParseOneJSON(j.out);
    ASSERT_TRUE(doc) << j.out;
    // The document's id is the changeset's, as given on the command line, whatever state the pull
    // request is in.
    EXPECT_EQ((*doc)["id"], "cs123456789");
  }
}

// The message passes through several layers that may each add words. The first case guards against
// repeating the service's detail, the second against repeating the "failed to list" prefix.
TEST_F(ReplyOutcome, AnErrorLineSaysNothingTwice) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string method, path;
    Reply reply;
    std::string said, twice;
  } cases[] = {
      {"a 422 whose detail is a text",
       {"optimisation", "create", "-p", kProject, "--target", "c1:v1"},
       "POST",
       kOptimise,
       Reply::Json(422, {{"detail", "boom"}}),
       "422 Unprocessable Entity: boom",
       "boom: boom"},
      {"a command wrapping in the facade's words",
       {"optimisation", "list"},
       "GET",
       kOpts,
       Reply::Json(500, {{"detail", "down"}}),
       "failed to list optimisations: 500 Internal Server Error: down",
       "failed to list optimisations: failed to list optimisations"},
  };
  for (const auto& c : cases) {
    fake_.On(c.method, c.path, c.reply);
    for (bool json_mode : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json_mode ? " / json" : " / text"));
      fake_.ClearRequests();
      auto r = Run(c.args, json_mode);
      // The exact status is left open, since the cases answer with different HTTP errors and the
      // subject here is the wording.
      EXPECT_NE(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_THAT(r.err, HasSubstr(c.said));
      EXPECT_THAT(r.err, Not(HasSubstr(c.twice)));
      // Even the 500 is asked for once: the command reports it and does not try again.
      EXPECT_EQ(fake_.Count(c.method, c.path), 1u);
    }
  }
}

}  // namespace reply_outcome_test
