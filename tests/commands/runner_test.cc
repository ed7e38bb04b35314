// The runner group against a fake deployment.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "internal/core/text.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace runner_test {

using nlohmann::json;
using testkit::Reply;

// Checks how runners are listed and how a command picks one by --runner. The tests put a fleet on
// the runners route and read the result as a table, as JSON, on a pseudo-terminal, or as the
// request that the chosen runner ends up in. Listing must cope with incomplete records and with
// repeated names. Choosing depends on what the command's request can carry, so the same runner
// text may be accepted by one command and refused by another, and a refusal must come before any
// request that starts work.
constexpr const char* kRunners = "/movrindel-tamsel/api/utils/runners";

using RunnerCmd = testfixture::DeploymentTest;

// The two runners differ on purpose-relevant points: one has an owner, an instance list and one of
// two machines online, the other a null owner, no instance list and none online. Tests that need
// something else register their own reply and leave this one as it is.
const json kFleet = {
    {"runners",
     {{{"name", "gpu-pool"},
       {"userId", "u1"},
       {"status", "online"},
       {"numRegistered", 2},
       {"numOnline", 1},
       {"instances", json::array()}},
      {{"name", "old-box"}, {"userId", nullptr}, {"status", "offline"}, {"numRegistered", 1}, {"numOnline", 0}}}}};

// Each odd record is listed after a sound one, and both have to appear: one strange runner must
// not cost the user the rest of the list.
TEST_F(RunnerCmd, OddRunnersDoNotSinkTheList) {
  // A status word that the client does not know is shown as it came, without the mark that
  // "online" and "offline" get.
  json busy = {{"name", "busy-box"}, {"status", "busy"}, {"numRegistered", 3}, {"numOnline", 2}};
  // Empty, null and absent status are three ways of saying nothing. All of them show as "-" in the
  // table and leave the key out of the JSON record.
  json empty = {{"name", "empty-box"}, {"status", ""}, {"numRegistered", 1}, {"numOnline", 0}};
  json none = {{"name", "none-box"}, {"status", nullptr}, {"numRegistered", 1}, {"numOnline", 0}};
  json missing = {{"name", "missing-box"}, {"numRegistered", 1}, {"numOnline", 0}};
  // The instance has no worker id. Its runner must still be listed with its counts.
  json noWorker = {{"name", "gpu-pool"},
                   {"status", "online"},
                   {"numRegistered", 1},
                   {"numOnline", 1},
                   {"instances", {{{"hostname", "h"}, {"status", "idle"}, {"createdAt", "2025-01-01T00:00:00Z"}}}}};
  // The instance holds nothing but an empty hardware object, so no field inside an instance can be
  // taken as given.
  json bare = {{"name", "bare-pool"},
               {"status", "online"},
               {"numRegistered", 1},
               {"numOnline", 1},
               {"instances", {{{"hardware", json::object()}}}}};
  const struct {
    const char* name;
    json runner;
    std::string row;  // the table's row for it, blanks run together
    json record;      // its JSON record
  } cases[] = {
      {"a word the client does not know",
       busy,
       "│ busy-box │ busy │ 2/3 │",
       {{"name", "busy-box"}, {"status", "busy"}, {"numOnline", 2}, {"numRegistered", 3}}},
      {"an empty status",
       empty,
       "│ empty-box │ - │ 0/1 │",
       {{"name", "empty-box"}, {"numOnline", 0}, {"numRegistered", 1}}},
      {"a null status", none, "│ none-box │ - │ 0/1 │", {{"name", "none-box"}, {"numOnline", 0}, {"numRegistered", 1}}},
      {"no status",
       missing,
       "│ missing-box │ - │ 0/1 │",
       {{"name", "missing-box"}, {"numOnline", 0}, {"numRegistered", 1}}},
      {"an instance without its worker id",
       noWorker,
       "│ gpu-pool │ ● online │ 1/1 │",
       {{"name", "gpu-pool"}, {"status", "online"}, {"numOnline", 1}, {"numRegistered", 1}}},
      {"an instance with none of its fields, its hardware with none of its own",
       bare,
       "│ bare-pool │ ● online │ 1/1 │",
       {{"name", "bare-pool"}, {"status", "online"}, {"numOnline", 1}, {"numRegistered", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sound runner goes first and the odd one second, an order that the check on the JSON list
    // relies on.
    fake_.On("GET", kRunners, Reply::Json(200, {{"runners", {kFleet["runners"][0], c.runner}}}));
    auto r = Run({"runner", "list"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // Column padding depends on the widest name in each case, so runs of blanks shrink to one and
    // the expected rows need not know the widths.
    const std::string rows = std::regex_replace(r.out, std::regex(" +"), " ");
    EXPECT_NE(rows.find(c.row), std::string::npos) << r.out;
    // The sound runner keeps its own row. One odd runner is called gpu-pool too, and only the
    // counts, 1/2 against 1/1, tell the two rows apart.
    EXPECT_NE(rows.find("│ gpu-pool │ ● online │ 1/2 │"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Total: 2 runners"), std::string::npos) << r.out;
    auto j = Run({"runner", "list"}, true);
    ASSERT_EQ(j.exit_code, 0) << testkit::Describe(j);
    auto doc = testkit::ParseOneJSON(j.out);
    ASSERT_TRUE(doc) << j.out;
    // Stops here on a wrong size, as the next line reads the second element.
    ASSERT_EQ(doc->size(), 2u) << j.out;
    // Compares the whole record, so a status written as null or an instance list passed through
    // would fail as well as a wrong value.
    EXPECT_EQ((*doc)[1], c.record);
  }
}

TEST_F(RunnerCmd, ListPrintsStatusAndOnlineCounts) {
  fake_.On("GET", kRunners, Reply::Json(200, kFleet));
  auto r = Run({"runner", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("NAME"), std::string::npos);
  EXPECT_NE(r.out.find("● online"), std::string::npos);
  EXPECT_NE(r.out.find("○ offline"), std::string::npos);
  // Online comes before registered: numOnline 1 and numRegistered 2 give "1/2".
  EXPECT_NE(r.out.find("1/2"), std::string::npos);
  EXPECT_NE(r.out.find("0/1"), std::string::npos);
  EXPECT_NE(r.out.find("Total: 2 runners"), std::string::npos);
  EXPECT_EQ(fake_.Count("GET", kRunners), 1u);
}

// Two runners of one name are told apart by their owners, shown only then.
TEST_F(RunnerCmd, RunnersOfOneNameShowTheirOwners) {
  fake_.On("GET", kRunners, Reply::Json(200, kFleet));
  auto r = Run({"runner", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // The names in this fleet differ, so the column would only take up room.
  EXPECT_EQ(r.out.find("OWNER"), std::string::npos) << r.out;

  fake_.On(
      "GET", kRunners,
      Reply::Json(
          200,
          {{"runners",
            {{{"name", "shared"}, {"userId", "u1"}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}},
             {{"name", "shared"}, {"userId", "u9"}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}}}}}));
  r = Run({"runner", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("OWNER"), std::string::npos) << r.out;
  // The blanks on both sides make this match a table cell and not a piece of some longer word.
  const auto u1 = r.out.find(" u1 "), u9 = r.out.find(" u9 ");
  EXPECT_NE(u1, std::string::npos) << r.out;
  EXPECT_NE(u9, std::string::npos) << r.out;
}

TEST_F(RunnerCmd, ListInJSONMode) {
  fake_.On("GET", kRunners, Reply::Json(200, kFleet));
  auto r = Run({"runner", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  // The null owner and the instance list of the reply are dropped from the output. Parsed values
  // are compared, so the order of keys does not matter.
  EXPECT_EQ(*doc, json::parse(R"([
    {"name":"gpu-pool","userId":"u1","status":"online","numOnline":1,"numRegistered":2},
    {"name":"old-box","status":"offline","numOnline":0,"numRegistered":1}])"));

  // A reply without "runners" is an empty fleet.
  fake_.On("GET", kRunners, Reply::Json(200, json::object()));
  r = Run({"runner", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // An empty list, not null, so that a script can loop over the output without a special case.
  EXPECT_EQ(r.out, "[]\n");
  r = Run({"runner", "list"});
  EXPECT_NE(r.out.find("No runners found."), std::string::npos);
}

TEST_F(RunnerCmd, GroupAliasesAndNoArguments) {
  fake_.On("GET", kRunners, Reply::Json(200, kFleet));
  for (const char* alias : {"runner", "runners", "worker", "workers"}) {
    auto r = Run({alias, "list"}, true);
    EXPECT_EQ(r.exit_code, 0) << alias << " " << testkit::Describe(r);
  }
  // The surplus argument is refused before anything is fetched.
  auto r = Run({"runner", "list", "extra"});
  EXPECT_EQ(r.exit_code, 1);
  // Four requests for the four aliases; a fifth would mean that the refused command had asked the
  // deployment after all.
  EXPECT_EQ(fake_.Count("GET", kRunners), 4u);
}

TEST_F(RunnerCmd, FailuresGiveTheirExitStatus) {
  // 401, 404 and 500 each have an exit status of their own, while 409 ends with the general 1.
  for (auto [status, code] : std::vector<std::pair<int, int>>{{401, 3}, {404, 4}, {500, 5}, {409, 1}}) {
    fake_.On("GET", kRunners, Reply::Json(status, {{"detail", "runner service says no"}}));
    auto r = Run({"runner", "list"});
    EXPECT_EQ(r.exit_code, code) << status;
    // Two layers add their words, the command first and the fetch second, and the service's own
    // text has to survive behind them.
    EXPECT_NE(r.err.find("failed to list runners: failed to fetch runners: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("runner service says no"), std::string::npos) << r.err;
  }
}

// The lines of a pseudo-terminal's output, without colour and line ends.
std::vector<std::string> ShownLines(const std::string& output) {
  std::vector<std::string> lines;
  const std::string shown = testkit::StripAnsi(output);
  // "a\r\n\r\nb\r\n" gives "a", "" and "b": an empty line in the middle is kept, while the final
  // line end adds none, because `start` has then reached the end of the text.
  for (std::size_t start = 0; start < shown.size();) {
    std::size_t end = shown.find('\n', start);
    // The last line may lack its line end. It then runs to the end of the text, and the step past
    // `end` below finishes the loop.
    if (end == std::string::npos) end = shown.size();
    std::string line = shown.substr(start, end - start);
    // A terminal turns each "\n" a program writes into "\r\n"; the "\r" has to go before widths
    // are measured or lines compared.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// On a terminal narrower than the list the table takes the terminal's
// width, as key list does, in colour and without; on one wide enough, and
// in a pipe, it is as wide as its content.
TEST_F(RunnerCmd, ListFitsTheTerminal) {
  TESTKIT_NEEDS_PTY();
  // At 80 characters the name alone would fill the 80-column terminal, leaving nothing for borders
  // and other columns. The two runners called old-box bring in the owner column as well, with one
  // owner of 36 characters.
  const std::string longName = "gpu-pool-with-a-long-descriptive-name-for-the-shared-cluster-in-eu-west-1-rack-7";
  fake_.On(
      "GET", kRunners,
      Reply::Json(
          200,
          {{"runners",
            {{{"name", longName}, {"userId", "u1"}, {"status", "online"}, {"numRegistered", 2}, {"numOnline", 1}},
             {{"name", "old-box"}, {"userId", "u1"}, {"status", "offline"}, {"numRegistered", 1}, {"numOnline", 0}},
             {{"name", "old-box"},
              {"userId", "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01"},
              {"status", "busy"},
              {"numRegistered", 3},
              {"numOnline", 2}}}}}));
  // The run without a terminal comes first, because its output is the measure for all the terminal
  // runs below.
  auto piped = Run({"runner", "list"});
  ASSERT_EQ(piped.exit_code, 0) << testkit::Describe(piped);
  // The table ends at the first empty line, so the total after it is not part of the comparison.
  const std::string table = piped.out.substr(0, piped.out.find("\n\n"));
  // The width is counted in screen columns, not bytes: the border characters take several bytes
  // each but one column.
  const int natural = core::DisplayWidth(table.substr(0, table.find('\n')));
  // Makes sure that 40 and 80 columns really are too narrow. With a smaller table those runs would
  // pass without any fitting being done.
  ASSERT_GT(natural, 100) << piped.out;
  for (int cols : {40, 80, 200}) {
    for (bool colour : {true, false}) {
      SCOPED_TRACE(std::to_string(cols) + (colour ? " columns in colour" : " columns, NO_COLOR"));
      testkit::PtyOptions po;
      po.env = testkit::DeploymentEnv(fake_);
      if (!colour) po.env.push_back({"NO_COLOR", "1"});
      po.cols = cols;
      auto pty = testkit::PtySession::Start({"runner", "list"}, po);
      ASSERT_TRUE(pty) << pty.error().Text();
      // The output is read only after the program has ended, so that no line is missing from it.
      auto code = (*pty)->Wait();
      ASSERT_TRUE(code);
      EXPECT_EQ(*code, 0) << (*pty)->Output();
      const auto lines = ShownLines((*pty)->Output());
      ASSERT_FALSE(lines.empty());
      // The top border gives the table's width: 40 on 40 columns, 80 on 80, and on 200 the natural
      // width if that is smaller.
      EXPECT_EQ(core::DisplayWidth(lines[0]), std::min(cols, natural)) << lines[0];
      std::string shown;
      for (const auto& line : lines) {
        // Holds for every line, the total included, since a single longer line would wrap and
        // break the layout.
        EXPECT_LE(core::DisplayWidth(line), cols) << line;
        shown += line + "\n";
      }
      EXPECT_NE(shown.find("Total: 3 runners"), std::string::npos) << shown;
      // With room to spare the terminal must show the same table as the pipe, character for
      // character. Colour does not disturb this, as ShownLines has removed it.
      if (cols > natural) {
        EXPECT_EQ(shown.substr(0, table.size()), table);
      }
    }
  }
}

}  // namespace runner_test

namespace runner_test {

// Every runner can be chosen where its request can name it: one without an
// owner by its name or -/NAME wherever the name is sent, and listed among
// the candidates; where the request sends the owner alone, that it cannot
// be used; where it sends the name alone, OWNER/NAME only where that name
// alone means the same runner. Nothing is started when the runner is refused.
TEST_F(RunnerCmd, EachCommandTakesTheRunnersItsRequestCanName) {
  constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
  const std::string kT = "/movrindel-tamsel";
  const std::string kProjectPath = kT + "/api/code/projects/" + kProject;
  auto runner = [](const char* name, json owner) {
    return json{{"name", name}, {"userId", owner}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}};
  };
  // Four situations in one fleet: a unique name with an owner, a unique name without one, and one
  // name held by two owners.
  fake_.On("GET", kRunners,
           Reply::Json(
               200, {{"runners",
                      {runner("r1", "u9"), runner("r2", nullptr), runner("shared", "u7"), runner("shared", "u9")}}}));
  // The user is u5, who owns none of these runners, so none of them could be preferred as the
  // user's own.
  fake_.OnRegex("GET", ".*/api/users/me", Reply::Json(200, {{"_id", "u5"}}));
  const json project = {{"id", kProject}, {"name", "shop"}, {"userId", "u5"}};
  fake_.On("GET", kProjectPath, Reply::Json(200, project));
  fake_.On("PATCH", kProjectPath, Reply::Json(200, project));
  fake_.On("POST", kProjectPath + "/filter",
           Reply::Json(200, {{"id", "run1"}, {"projectId", kProject}, {"processId", "p7"}, {"types", {"unit"}}}));
  fake_.On("POST", kProjectPath + "/optimise",
           Reply::Json(200, {{"id", "opt1"}, {"projectId", kProject}, {"userId", "u5"}, {"name", "n"}}));
  fake_.On("POST", kT + "/api/code/optimisations/opt1/start",
           Reply::Json(200, {{"id", "opt1"}, {"projectId", kProject}, {"userId", "u5"}, {"name", "n"}}));

  // These command lines end in --runner, so that the loop can append the runner's text as its
  // value.
  const std::vector<std::string> validate = {"validation", "run",     "-p",   kProject,  "--version",
                                             "v1",         "--types", "test", "--runner"};
  const std::vector<std::string> setDefault = {"project", "runner", "set", "-p", kProject, "--runner"};
  const std::vector<std::string> optimise = {"optimisation", "create", "-p", kProject, "--all-enabled", "--runner"};
  // Lists every runner, with "-" in place of a missing owner. The message for commands that send
  // the name alone is the same up to its last words, and its closing line end proves that no
  // OWNER/NAME is offered there.
  const std::string notFound =
      "runner \"x\" not found - candidates: r1 (owner u9), r2 (owner -), shared (owner u7), shared (owner u9); give "
      "--runner NAME, or OWNER/NAME";
  // Where the name alone is sent, OWNER/NAME of a repeated name is no way out.
  const std::string notFoundByName =
      "runner \"x\" not found - candidates: r1 (owner u9), r2 (owner -), shared (owner u7), shared (owner u9); give "
      "--runner NAME\n";
  // The text u7/shared does name exactly one runner, but the owner would be lost on the way and
  // the request would say just "shared", which fits two.
  const std::string dropped =
      "runner \"u7/shared\" cannot be chosen here: only a runner's name is sent, and \"shared\" alone could mean any "
      "of shared (owner u7), shared (owner u9)";
  struct Case {
    std::vector<std::string> line;  // the runner's text follows it
    std::string runner;
    std::string method, path;  // the request that starts the work
    // Parameters the request must carry with these values. For u7/shared the owner travels apart
    // from the name, as userId.
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::string> absent;  // query keys not sent
    // Null means that the body is not looked at, as for the commands that send the runner in the
    // query.
    json body;                        // the body's runnerName, when it carries one
    // Empty for a runner that is accepted; this decides which half of the loop applies.
    std::string error;                // when refused
  } cases[] = {
      {validate, "r2", "POST", kProjectPath + "/filter", {{"customWorkerName", "r2"}}, {"userId"}, nullptr, ""},
      {validate, "-/r2", "POST", kProjectPath + "/filter", {{"customWorkerName", "r2"}}, {"userId"}, nullptr, ""},
      {validate,
       "u7/shared",
       "POST",
       kProjectPath + "/filter",
       {{"customWorkerName", "shared"}, {"userId", "u7"}},
       {},
       nullptr,
       ""},
      {validate, "x", "POST", kProjectPath + "/filter", {}, {}, nullptr, notFound},
      {optimise, "-/r2", "POST", kProjectPath + "/optimise", {{"customWorkerName", "r2"}}, {"userId"}, nullptr, ""},
      {setDefault, "r2", "PATCH", kProjectPath, {}, {}, "r2", ""},
      {setDefault, "-/r2", "PATCH", kProjectPath, {}, {}, "r2", ""},
      {setDefault, "r1", "PATCH", kProjectPath, {}, {}, "r1", ""},
      {setDefault, "u9/r1", "PATCH", kProjectPath, {}, {}, "r1", ""},
      {setDefault, "u7/shared", "PATCH", kProjectPath, {}, {}, nullptr, dropped},
      {setDefault, "x", "PATCH", kProjectPath, {}, {}, nullptr, notFoundByName},
  };
  for (const auto& c : cases) {
    auto args = c.line;
    args.push_back(c.runner);
    SCOPED_TRACE(args[0] + " " + args[1] + " --runner " + c.runner);
    fake_.ClearRequests();
    auto r = Run(args);
    // Only requests on the route that starts or changes something are collected, so looking up the
    // runners and the project does not count.
    auto sent = fake_.RequestsTo(c.method, c.path);
    if (!c.error.empty()) {
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      // The refusal has to come first: work started on the wrong runner could not be taken back by
      // an error message.
      EXPECT_TRUE(sent.empty());
      continue;
    }
    // The checks below read the first request, so there must be one. An ASSERT would end the whole
    // test here, while this records the failure and goes on with the next case.
    if (r.exit_code != 0 || sent.size() != 1) {
      ADD_FAILURE() << sent.size() << " sent\n" << testkit::Describe(r);
      continue;
    }
    // A parameter that is missing altogether fails here too, since an absent value equals no text.
    for (const auto& [k, v] : c.query) EXPECT_EQ(sent[0].Query(k), v) << k;
    // For a runner without an owner, userId must be left out, not sent empty.
    for (const auto& k : c.absent) EXPECT_FALSE(sent[0].Query(k)) << k;
    if (!c.body.is_null()) {
      // The whole body is compared, so it holds the name and nothing else: u9/r1 is sent as "r1",
      // which is sound because only one runner has that name.
      EXPECT_EQ(json::parse(sent[0].body), json({{"runnerName", c.body}}));
      EXPECT_NE(r.out.find("Runner:"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.body.get<std::string>()), std::string::npos) << r.out;
    }
  }
}

// Two runners "shared", one without an owner and one of another user: the
// name alone is ambiguous everywhere. Where the request carries the owner,
// the hint's OWNER/NAME starts the work; where it carries the name alone,
// no form is offered, as none could tell the two apart.
TEST_F(RunnerCmd, AnAmbiguousNameIsShownOnlyTheWaysTheCommandTakes) {
  constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
  const std::string kProjectPath = std::string("/movrindel-tamsel/api/code/projects/") + kProject;
  // Both runners get the same name and differ in their owner alone.
  auto runner = [](json owner) {
    return json{{"name", "shared"}, {"userId", owner}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}};
  };
  fake_.On("GET", kRunners, Reply::Json(200, {{"runners", {runner(nullptr), runner("u9")}}}));
  fake_.OnRegex("GET", ".*/api/users/me", Reply::Json(200, {{"_id", "u5"}}));
  const json project = {{"id", kProject}, {"name", "shop"}, {"userId", "u5"}};
  fake_.On("GET", kProjectPath, Reply::Json(200, project));
  fake_.On("PATCH", kProjectPath, Reply::Json(200, project));
  fake_.On("POST", kProjectPath + "/filter",
           Reply::Json(200, {{"id", "run1"}, {"projectId", kProject}, {"processId", "p7"}, {"types", {"unit"}}}));
  // The start of the message is common to both commands; the advice after the dash depends on what
  // the request can carry.
  const std::string ambiguous =
      "runner name \"shared\" is ambiguous, candidates: shared (owner -), shared (owner u9) - ";
  struct Case {
    std::vector<std::string> line;  // the runner's text follows it
    std::string method, path;       // the request that starts the work
    std::string hint;               // the way to choose offered, none when empty
  } cases[] = {
      {{"validation", "run", "-p", kProject, "--version", "v1", "--types", "test", "--runner"},
       "POST",
       kProjectPath + "/filter",
       "-/shared"},
      {{"project", "runner", "set", "-p", kProject, "--runner"}, "PATCH", kProjectPath, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line[0] + " " + c.line[1]);
    fake_.ClearRequests();
    auto args = c.line;
    args.push_back("shared");
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_TRUE(fake_.RequestsTo(c.method, c.path).empty());
    if (c.hint.empty()) {
      // The leading line end and ends_with together pin the entire last line, so no further advice
      // can follow it.
      EXPECT_TRUE(
          r.err.ends_with("\n" + ambiguous + "only a runner's name is sent here, so no --runner can tell them apart\n"))
          << r.err;
      continue;
    }
    EXPECT_TRUE(r.err.ends_with("\n" + ambiguous + "choose one with --runner OWNER/NAME, for example --runner " +
                                c.hint + "\n"))
        << r.err;
    // Follows the advice as a user would: "shared" is replaced by "-/shared", where "-" stands for
    // no owner, and the command has to accept it.
    args.back() = c.hint;
    auto taken = Run(args);
    EXPECT_EQ(taken.exit_code, 0) << testkit::Describe(taken);
    // The requests were not cleared in between, so this also confirms that the first, refused run
    // sent nothing.
    EXPECT_EQ(fake_.RequestsTo(c.method, c.path).size(), 1u);
  }
}

}  // namespace runner_test
