// The context group against a fake deployment: requests sent, text and JSON
// output, where a new body comes from, and the deletion question.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace context_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kContexts = "/movrindel-tamsel/api/memories/user";
constexpr const char* kOne = "/movrindel-tamsel/api/memories/user/c1";
constexpr const char* kSize = "/movrindel-tamsel/api/memories/user/system-prompt/size";

using ContextCmd = testfixture::DeploymentTest;

json memory(const std::string& id, const std::string& name, const std::string& availability,
            const std::string& source = "user") {
  return {{"id", id},
          {"name", name},
          {"body", "body of " + name},
          {"availability", availability},
          {"source", source},
          {"createdAt", "2026-03-01T10:00:00+02:00"},
          {"updatedAt", "2026-03-02T10:00:00Z"}};
}

// A label line as the printers write it: label and colon in 20 columns.
std::string lv(const std::string& label, const std::string& value) {
  std::string head = label + ":";
  head.resize(std::max<size_t>(head.size(), 20), ' ');
  return "  " + head + " " + value + "\n";
}

TEST_F(ContextCmd, ListSendsTheFilterAndShowsEachAvailability) {
  json docs = {memory("c1", "style", "always_on"), memory("c2", "guide", "on_demand", "agent"),
               memory("c3", "old", "disabled")};
  docs[1]["description"] = "how the API is laid out";
  fake_.On("GET", kContexts, Reply::Json(200, testkit::Page(docs, {.totalDocs = 3})));
  auto r = Run({"context", "list", "--availability", "disabled"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto reqs = fake_.RequestsTo("GET", kContexts);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].QueryAll("availability"), std::vector<std::string>{"disabled"});
  EXPECT_EQ(reqs[0].Query("page"), "1");
  EXPECT_EQ(reqs[0].Query("perPage"), "20");
  EXPECT_EQ(r.out,
            "Contexts\n\n"
            "  style  always-on\n" +
                lv("    ID", "c1") +
                "\n"
                "  guide  on-demand\n" +
                lv("    ID", "c2") + lv("    Description", "how the API is laid out") + lv("    Source", "agent") +
                "\n"
                "  old  disabled\n" +
                lv("    ID", "c3") +
                "\n"
                "Page 1 of 1 (3 total)\n");
  EXPECT_NE(r.err.find("Fetching contexts..."), std::string::npos);

  r = Run({"context", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["docs"][1], json::parse(R"({"id":"c2","name":"guide","description":"how the API is laid out",
      "body":"body of guide","availability":"on_demand","source":"agent",
      "createdAt":"2026-03-01T10:00:00+02:00","updatedAt":"2026-03-02T10:00:00Z"})"));
  EXPECT_EQ(fake_.RequestsTo("GET", kContexts)[1].QueryAll("availability").size(), 0u);
}

TEST_F(ContextCmd, ListWithoutContexts) {
  fake_.On("GET", kContexts, Reply::Json(200, testkit::Page(json::array(), {.totalPages = 0, .totalDocs = 0})));
  auto r = Run({"context", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out, "No contexts yet. Add one with: corvane context add --name <name> --body <text>\n");
  r = Run({"context", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(
      *testkit::ParseOneJSON(r.out),
      json::parse(R"({"docs":[],"page":1,"totalPages":0,"totalDocs":0,"limit":20,"pagingCounter":1,"hasNextPage":false,
                            "hasPrevPage":false})"));
}

TEST_F(ContextCmd, ListAllFollowsThePagesAndFailsOnARepeatedPage) {
  struct Case {
    const char* name;
    bool repeats;  // the service answers every later page with page 2
    size_t requests;
    std::vector<std::string> ids;  // none: the walk fails
  };
  const std::vector<Case> cases = {
      {"three pages", false, 3, {"c1", "c2", "c3"}},
      {"a service stuck on page 2", true, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearRequests();
    const bool repeats = c.repeats;
    fake_.On("GET", kContexts, [repeats](const testkit::RecordedRequest& q) {
      int n = std::stoi(q.Query("page").value_or("1"));
      if (repeats && n > 2) n = 2;
      json doc = memory("c" + std::to_string(n), "n" + std::to_string(n), "on_demand");
      return Reply::Json(
          200, testkit::Page(json::array({doc}),
                             {.page = n, .totalPages = repeats ? 9 : 3, .totalDocs = 3, .next = repeats || n < 3}));
    });
    auto r = Run({"context", "list", "--all", "--per-page", "1"}, true);
    if (c.ids.empty()) {
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("the list is incomplete: page 3 was answered with page 2 again"), std::string::npos)
          << r.err;
      EXPECT_EQ(fake_.RequestsTo("GET", kContexts).size(), c.requests);
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto doc = testkit::ParseOneJSON(r.out);
    ASSERT_TRUE(doc) << r.out;
    std::vector<std::string> ids;
    for (const auto& d : (*doc)["docs"]) ids.push_back(d["id"]);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ((*doc)["page"], 1);
    EXPECT_EQ((*doc)["totalPages"], 1);
    EXPECT_EQ((*doc)["hasNextPage"], false);
    EXPECT_EQ((*doc)["totalDocs"], 3);
    auto reqs = fake_.RequestsTo("GET", kContexts);
    ASSERT_EQ(reqs.size(), c.requests);
    for (size_t i = 0; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].Query("page"), std::to_string(i + 1));
      EXPECT_EQ(reqs[i].Query("perPage"), "1");
    }
  }
}

TEST_F(ContextCmd, GetShowsTheBodyUnchanged) {
  json m = memory("c1", "style", "always_on");
  m["body"] = "line one\n\tline two";
  m["description"] = "house style";
  fake_.On("GET", kOne, Reply::Json(200, m));
  auto r = Run({"context", "get", "c1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out, "style\n" + lv("ID", "c1") + lv("Availability", "always_on") + lv("Description", "house style") +
                       lv("Source", "user") + lv("Updated", "2026-03-02T10:00:00Z") + "\nline one\n\tline two\n");

  fake_.On("GET", kOne, Reply::Json(404, {{"detail", "memory not found"}}));
  r = Run({"context", "get", "c1"});
  EXPECT_EQ(r.exit_code, 4) << testkit::Describe(r);
  EXPECT_EQ(r.err, "Fetching context...\nfailed to get context: 404 Not Found: memory not found\n");
}

TEST_F(ContextCmd, AddTakesTheBodyFromFlagFileOrStandardInput) {
  testkit::Sandbox sb;
  sb.WriteFile("notes.md", "# Notes\n\nfrom a file\n");
  sb.WriteFile("empty.md", "");
  const std::string notes = sb.Path("notes.md"), empty = sb.Path("empty.md");
  struct Case {
    std::vector<std::string> flags;
    std::optional<std::string> input;
    json body;        // sent; null when nothing may be sent
    std::string err;  // start of the error line when the command fails
  };
  const std::vector<Case> cases = {
      {{"--body", "use tabs"},
       std::nullopt,
       {{"name", "n"}, {"body", "use tabs"}, {"availability", "on_demand"}, {"source", "user"}},
       ""},
      {{},
       "piped text\n",
       {{"name", "n"}, {"body", "piped text\n"}, {"availability", "on_demand"}, {"source", "user"}},
       ""},
      {{"--body-file", notes},
       "ignored",
       {{"name", "n"}, {"body", "# Notes\n\nfrom a file\n"}, {"availability", "on_demand"}, {"source", "user"}},
       ""},
      {{"--body-file", empty},
       std::nullopt,
       {{"name", "n"}, {"body", ""}, {"availability", "on_demand"}, {"source", "user"}},
       ""},
      {{"--body-file", "-"},
       "from stdin",
       {{"name", "n"}, {"body", "from stdin"}, {"availability", "on_demand"}, {"source", "user"}},
       ""},
      {{"--body", "b", "--always-on", "--description", "d", "--source", "agent", "--agent-run", "r1"},
       std::nullopt,
       {{"name", "n"},
        {"body", "b"},
        {"description", "d"},
        {"availability", "always_on"},
        {"source", "agent"},
        {"agentRunId", "r1"}},
       ""},
      // "--description=" is the empty description, not the next word.
      {{"--description=", "--body", "x"},
       std::nullopt,
       {{"name", "n"}, {"body", "x"}, {"availability", "on_demand"}, {"source", "user"}},
       ""},
      {{"--body", "b", "--disabled"},
       std::nullopt,
       {{"name", "n"}, {"body", "b"}, {"availability", "disabled"}, {"source", "user"}},
       ""},
      {{"--body-file", "-"}, " \n\t\n", nullptr, "a body is required: use --body, --body-file, or pipe it on stdin"},
      {{}, std::nullopt, nullptr, "a body is required: use --body, --body-file, or pipe it on stdin"},
      {{"--body", "b", "--body-file", notes}, std::nullopt, nullptr, "--body and --body-file are mutually exclusive"},
      {{"--body", "b", "--always-on", "--disabled"},
       std::nullopt,
       nullptr,
       "--always-on and --disabled are mutually exclusive"},
      {{"--body-file", sb.Path("missing.md")}, std::nullopt, nullptr, "failed to read body file: "},
  };
  fake_.On("POST", kContexts, [](const testkit::RecordedRequest& q) {
    json in = json::parse(q.body);
    return Reply::Json(200, memory("c9", in["name"], in["availability"], in["source"]));
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    fake_.ClearRequests();
    std::vector<std::string> args = {"context", "add", "--name", "n"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, false, c.input);
    auto reqs = fake_.RequestsTo("POST", kContexts);
    if (c.body.is_null()) {
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
      EXPECT_EQ(reqs.size(), 0u);
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(json::parse(reqs[0].body), c.body);
    const std::string availability = c.body["availability"];
    EXPECT_EQ(r.out, "Context stored\n" + lv("ID", "c9") + lv("Availability", availability) +
                         (availability == "always_on" ? "Check the upfront budget with: corvane context usage\n" : ""));
  }

  auto r = Run({"context", "add", "--body", "b"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("name"), std::string::npos) << r.err;
  r = Run({"context", "add", "--name", "n", "--body", "b"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ((*testkit::ParseOneJSON(r.out))["id"], "c9");
}

TEST_F(ContextCmd, UpdateSendsOnlyWhatChanges) {
  testkit::Sandbox sb;
  sb.WriteFile("new.md", "new body\n");
  sb.WriteFile("empty.md", "");
  struct Case {
    std::vector<std::string> flags;
    json body;  // null: refused before any request
  };
  const std::vector<Case> cases = {
      {{"--body", "b2"}, {{"body", "b2"}}},
      {{"--availability", "always_on", "--name", "n2"}, {{"name", "n2"}, {"availability", "always_on"}}},
      {{"--body", "flag", "--body-file", sb.Path("new.md")}, {{"body", "new body\n"}}},
      {{"--description", "d2"}, {{"description", "d2"}}},
      {{"--body-file", sb.Path("empty.md")}, nullptr},
      {{}, nullptr},
  };
  fake_.On("PATCH", kOne, Reply::Json(200, memory("c1", "n2", "always_on")));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    fake_.ClearRequests();
    std::vector<std::string> args = {"context", "update", "c1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    auto reqs = fake_.RequestsTo("PATCH", kOne);
    if (c.body.is_null()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err,
                "nothing to update: pass at least one of --name, --description, --body/--body-file, --availability\n");
      EXPECT_EQ(reqs.size(), 0u);
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(json::parse(reqs[0].body), c.body);
    EXPECT_EQ(r.out, "Context updated\n" + lv("ID", "c1") + lv("Availability", "always_on"));
  }
}

// A body file is sent only as the UTF-8 text it holds and within a bound
// that any real body fits in; neither command sends anything otherwise.
// A body piped on standard input has the same bound and the same check.
TEST_F(ContextCmd, ABodyOnStandardInputMustBeUTF8TextWithinTheBound) {
  const struct {
    std::string in;
    std::string err;
  } cases[] = {
      {"caf\xe9 au lait",
       "the body on standard input is not UTF-8 text: byte 0xe9 at offset 3 is not part of a character\n"},
      {std::string((32u << 20) + 1, 'x'),
       "the body on standard input is larger than 32 MiB (33554432 bytes), the most a context body may hold\n"},
  };
  for (const auto& c : cases) {
    for (bool dash : {false, true}) {
      SCOPED_TRACE(c.err + (dash ? " with -" : ""));
      fake_.ClearRequests();
      std::vector<std::string> args = {"context", "add", "--name", "n"};
      if (dash) args.insert(args.end(), {"--body-file", "-"});
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake_);
      o.stdin_text = c.in;
      auto r = testkit::RunInProcess(args, o);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.err, c.err);
      EXPECT_TRUE(fake_.Requests().empty());
    }
  }
}

TEST_F(ContextCmd, ABodyFileMustBeUTF8TextWithinTheBound) {
  testkit::Sandbox sb;
  sb.WriteFile("latin1.md", "caf\xe9 au lait");
  sb.WriteFile("cut.md", "ok\n\xe2\x82");  // a character begun and not ended
  sb.WriteFile("huge.md", std::string((32u << 20) + 1, 'x'));
  sb.WriteFile("full.md", std::string(32u << 20, 'x'));
  struct Case {
    std::string file;
    std::string err;  // none: sent
  } cases[] = {
      {"latin1.md", "body file \"latin1.md\" is not UTF-8 text: byte 0xe9 at offset 3 is not part of a character\n"},
      {"cut.md", "body file \"cut.md\" is not UTF-8 text: byte 0xe2 at offset 3 is not part of a character\n"},
      {"huge.md", "body file \"huge.md\" is larger than 32 MiB (33554432 bytes), the most a context body may hold\n"},
      {"full.md", ""},
  };
  fake_.On("POST", kContexts, Reply::Json(200, memory("c9", "n", "on_demand")));
  fake_.On("PATCH", kOne, Reply::Json(200, memory("c1", "n", "on_demand")));
  for (const auto& c : cases) {
    for (const auto& cmd :
         std::vector<std::vector<std::string>>{{"context", "add", "--name", "n"}, {"context", "update", "c1"}}) {
      SCOPED_TRACE(c.file + " " + cmd[1]);
      fake_.ClearRequests();
      auto args = cmd;
      args.insert(args.end(), {"--body-file", c.file});
      testkit::RunOptions o;
      o.sandbox = &sb;
      o.env = testkit::DeploymentEnv(fake_);
      // 32 MiB through loopback takes its time under an emulator on a busy
      // machine; the test's own time-out is what bounds it.
      if (c.err.empty()) o.timeout = std::chrono::seconds(120);
      auto r = testkit::RunInProcess(args, o);
      if (c.err.empty()) {
        ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
        ASSERT_EQ(fake_.Requests().size(), 1u);
        EXPECT_EQ(json::parse(fake_.Requests()[0].body)["body"].get<std::string>().size(), 32u << 20);
        continue;
      }
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_TRUE(fake_.Requests().empty());
    }
  }
}

TEST_F(ContextCmd, DeleteAsksWhereTheUserLooksUnlessForced) {
  struct Case {
    std::vector<std::string> flags;
    bool json;
    std::optional<std::string> answer;
    bool deleted;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {{}, false, "yes\n", true, 0},
      {{}, false, "Yes\n", true, 0},
      {{}, false, "   YES please\n", true, 0},
      {{}, false, "y\n", false, 0},
      {{}, false, "no yes\n", false, 0},
      {{}, false, std::nullopt, false, 0},
      {{"--force"}, false, std::nullopt, true, 0},
      {{"-f"}, true, std::nullopt, true, 0},
      {{}, true, "yes\n", false, 1},
  };
  fake_.On("GET", kOne, Reply::Json(200, memory("c1", "style", "always_on")));
  fake_.On("DELETE", kOne, Reply::Json(200, json::object()));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags) + " " + c.answer.value_or("<none>") + (c.json ? " json" : ""));
    fake_.ClearRequests();
    std::vector<std::string> args = {"context", "delete", "c1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, c.json, c.answer);
    EXPECT_EQ(r.exit_code, c.exit_code) << testkit::Describe(r);
    EXPECT_EQ(fake_.Count("DELETE", kOne), c.deleted ? 1u : 0u);
    const bool asked = c.flags.empty() && !c.json;
    EXPECT_EQ(fake_.Count("GET", kOne), asked ? 1u : 0u);
    // The question is asked as every other delete's: standard output is no
    // terminal here, so on standard error.
    const std::string question = "Delete context \"style\"? Type 'yes' to confirm:\n";
    EXPECT_EQ(r.out.find("Delete context"), std::string::npos) << r.out;
    if (asked) {
      EXPECT_NE(r.err.find(question), std::string::npos) << r.err;
    }
    if (c.json && c.deleted) {
      EXPECT_EQ(*testkit::ParseOneJSON(r.out), json::parse(R"({"context_id":"c1","status":"deleted"})"));
    } else if (c.json) {
      EXPECT_EQ(r.err, "--force is required in JSON mode to delete a context\n");
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.out, c.deleted ? "Context deleted\n" : "Aborted.\n");
    }
  }
}

TEST_F(ContextCmd, UsageShowsTheBudget) {
  fake_.On("GET", kSize,
           Reply::Json(200, {{"estimatedTokens", 123},
                             {"charCount", 492},
                             {"memoryCount", 2},
                             {"tokenLimit", 1000},
                             {"proportionUsed", 0.123}}));
  auto r = Run({"context", "usage"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out, "Upfront context\n" + lv("Estimated tokens", "~123 / 1000 (12.3%)") + lv("Contexts", "2") +
                       lv("Characters", "492"));
  r = Run({"context", "usage"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["contextCount"], 2);
  EXPECT_EQ((*doc)["estimatedTokens"], 123);
  EXPECT_EQ((*doc)["tokenLimit"], 1000);
  // The service's 32-bit number, widened without rounding.
  EXPECT_EQ((*doc)["proportionUsed"].get<double>(), static_cast<double>(0.123f));
}

}  // namespace context_test
