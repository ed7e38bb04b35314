// Rows that each command shows as they stream (a log's lines, a task's and
// a chat's events), holding the run's key inside a credential: each row
// comes out as the same row would on a path that shows it alone, the
// credential masked whole and the words around it whole, on a page, across
// the pages of --all and across a follow's polls, on a pipe and on a
// terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/commands/streamed_paths.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace streamed_rows_test {

using nlohmann::json;
using testkit::Reply;

const std::string kKey = "Kq7mZ2xP9wLr4Tn8Vb3cYh6Jd1Fs5Ga0";

struct Row {
  std::string sent, shown;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // base64 of "alice.smith@corp.example:" and the key
      {"Authorization: Basic YWxpY2Uuc21pdGhAY29ycC5leGFtcGxlOktxN21aMnhQOXdMcjRUbjhWYjNjWWg2SmQxRnM1R2Ew",
       "Authorization: Basic [REDACTED]"},
      {"token ghp_" + kKey, "token [REDACTED]"},
      // base64 of the key and ":x"
      {"Basic S3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYTA6eA==", "Basic [REDACTED]"},
      {"connect password=hunter2-secret failed", "connect password=hunter2-secret failed"},
      {"+conn = connect(password=get_pw(), host=h)", "+conn = connect(password=get_pw(), host=h)"},
      {"Bearer scheme required", "Bearer scheme required"},
      {"Enter your password:", "Enter your password:"},
  };
  return rows;
}

using StreamedRows = testfixture::DeploymentTest;

using streamed_paths::Event;
using streamed_paths::LogEntry;

TEST_F(StreamedRows, EachRowShowsAsItWouldAlone) {
  const auto& rows = Rows();
  std::vector<std::string> sent;
  for (const auto& row : rows) sent.push_back(row.sent);
  const auto served = streamed_paths::For(sent);
  for (const auto& p : served.paths) {
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (terminal ? ", on a terminal" : ""));
      streamed_paths::Serve(fake_, p, served.events);
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake_, kKey);
      o.env.push_back({"NO_COLOR", "1"});
      o.terminal = terminal;
      auto r = testkit::RunInProcess(p.args, o);
      EXPECT_EQ(r.exit_code, p.exit) << testkit::Describe(r);
      for (const auto& row : rows) EXPECT_NE(r.out.find(" " + row.shown + "\n"), std::string::npos) << row.shown;
      for (const std::string& part : {kKey.substr(0, 8), std::string("ghp_"), std::string("YWxp"), std::string("6eA="),
                                      std::string("[REDACTED]oken"), std::string("[REDACTED]6")})
        EXPECT_EQ(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
  }
}

// The characters beside a key's mask stay: a path on a drive holding the
// key keeps its "\" (no user and password read in it), and a provider's
// prefix before a key too short, or too marked, for the provider's own
// shape goes with the key into one mask, the words around kept. On each
// path that shows a row alone and each that streams rows, on a pipe and on
// a terminal.
TEST_F(StreamedRows, TheCharactersBesideAMaskAreKept) {
  const struct {
    std::string key, sent, shown;
  } cases[] = {
      {"Pw7q@m2xRabc", R"(path C:\Pw7q@m2xRabc\bin)", R"(path C:\[REDACTED]\bin)"},
      {"Pw7q@m2xRabc", R"(from D:\src\Pw7q@m2xRabc\out.exe ok)", R"(from D:\src\[REDACTED]\out.exe ok)"},
      {"Pw7q@m2xRabc", R"(path C:\build@2\out\deploy.exe)", R"(path C:\build@2\out\deploy.exe)"},
      {"Pw7q@m2xRabc", R"(home c:\Users\ann@corp\x)", R"(home c:\Users\ann@corp\x)"},
      {"Vq3-Lm8Zt2", "token ghp_Vq3-Lm8Zt2", "token [REDACTED]"},
      {"Vq3-Lm8Zt2", "using sk-Vq3-Lm8Zt2 now", "using [REDACTED] now"},
      {"Vq3-Lm8Zt2", "key sk-proj-Vq3-Lm8Zt2, then glpat-Vq3-Lm8Zt2.", "key [REDACTED], then [REDACTED]."},
      {"Vq3-Lm8Zt2", "slack xoxb-12-Vq3-Lm8Zt2 github_pat_Vq3-Lm8Zt2 ok", "slack [REDACTED] [REDACTED] ok"},
      // A word no prefix begins keeps its letters.
      {"Vq3-Lm8Zt2", "ran task-Vq3-Lm8Zt2 and xsk-Vq3-Lm8Zt2", "ran task-[REDACTED] and xsk-[REDACTED]"},
  };
  const std::string kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* before;  // what stands before the text on its line
  } paths[] = {
      {"logs", {"logs", "tamsel"}, " "},          {"logs --all", {"logs", "tamsel", "--all"}, " "},
      {"task logs", {"task", "logs", "t1"}, " "}, {"chat messages", {"chat", "messages", "c1"}, " "},
      {"project list", {"project", "list"}, ""},  {"task get", {"task", "get", "t1"}, "\n"},
  };
  for (const auto& c : cases) {
    fake_.ClearRoutes();
    // Each row after a row of its own; on --all, on a page of its own.
    const json entries = {LogEntry(1, "before"), LogEntry(2, c.sent)};
    const auto serve_log = [&](bool paged) {
      fake_.On("GET", "/movrindel-tamsel/api/logs", [=](const testkit::RecordedRequest& q) {
        if (!paged) return Reply::Json(200, {{"entries", entries}, {"count", 2}});
        const bool second = q.Query("cursor").value_or("") == "p1";
        json page = {{"entries", json::array({entries[second ? 1 : 0]})}, {"count", 1}};
        if (!second) page["nextCursor"] = "p1";
        return Reply::Json(200, page);
      });
    };
    const json events = {Event(0, "before"), Event(1, c.sent)};
    fake_.On("GET", "/movrindel-mirel-api/v1/tasks/t1/messages",
             Reply::Json(200, {{"docs", events}, {"hasMore", false}}));
    fake_.On("GET", "/movrindel-ravelin/api/v1/agents/runs/c1/messages", Reply::Json(200, {{"docs", events}}));
    fake_.On("GET", "/movrindel-tamsel/api/code/projects",
             Reply::Json(200, testkit::Page({{{"id", "p1"}, {"name", c.sent}, {"userId", "u1"}}})));
    fake_.On("GET", "/movrindel-mirel-api/v1/tasks/t1",
             Reply::Json(200, testkit::TaskRecord("t1", kProject, {{"description", c.sent}})));
    for (const auto& p : paths) {
      serve_log(std::string(p.name) == "logs --all");
      for (bool terminal : {false, true}) {
        SCOPED_TRACE(std::string(p.name) + ", " + c.sent + (terminal ? ", on a terminal" : ""));
        testkit::RunOptions o;
        o.env = testkit::DeploymentEnv(fake_, c.key);
        o.env.push_back({"NO_COLOR", "1"});
        o.env.push_back({"COLUMNS", "200"});
        o.terminal = terminal;
        auto r = testkit::RunInProcess(p.args, o);
        EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
        EXPECT_NE(r.out.find(p.before + c.shown), std::string::npos) << c.shown << "\n" << r.out;
        for (const std::string& part :
             {c.key, c.key.substr(0, 6), std::string("xxxxx"), std::string("ghp_"), std::string(" sk-"),
              std::string("_pat_"), std::string("glpat-"), std::string("xoxb-")})
          EXPECT_EQ((r.out + r.err).find(part), std::string::npos) << part << "\n" << r.out;
      }
    }
  }
}

}  // namespace streamed_rows_test
