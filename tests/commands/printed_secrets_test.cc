// Service text that holds a secret, in the ordinary text output of the
// commands that print a reply's text as it came (log lines, a task's
// description, event payloads, a service's description): the printer masks
// the run's own secrets and credentials known by their shape, whichever
// command prints it, and shows the rest as the service wrote it. A JSON
// document keeps the service's data but never shows a secret of the run
// itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace printed_secrets_test {

using nlohmann::json;
using testkit::FakeDeployment;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
constexpr const char* kKey = "own-key-0123456789abcdef";
const std::string kT = "/movrindel-tamsel/api";
const std::string kM = "/movrindel-mirel-api";
const std::string kRun = "/movrindel-ravelin/api/v1/agents/runs/c1";

json Event(const std::string& payload_text) {
  return {{"eventId", "e1"},
          {"type", "message.delta"},
          {"agentRunId", "c1"},
          {"payload", {{"text", payload_text}}},
          {"timestamp", "2025-03-01T09:30:00"}};
}

// A command that prints `text` as the service sent it.
struct Path {
  const char* name;
  std::vector<std::string> args;
  std::function<void(FakeDeployment&, const std::string& text)> serve;
  bool content = false;  // text made for the user to use (a task's description)
  int exit = 0;          // an error line: what is shown is on standard error
};

const std::vector<Path>& Paths() {
  static const std::vector<Path> paths = {
      {"logs",
       {"logs", "tamsel"},
       [](FakeDeployment& f, const std::string& text) {
         f.On("GET", kT + "/logs",
              Reply::Json(200,
                          {{"entries", {{{"timestamp", "2026-08-07T09:00:00Z"}, {"line", text}, {"level", "info"}}}},
                           {"count", 1}}));
       }},
      {"task get",
       {"task", "get", "t1"},
       [](FakeDeployment& f, const std::string& text) {
         f.On("GET", kM + "/v1/tasks/t1",
              Reply::Json(200, testkit::TaskRecord("t1", kProject, {{"description", text}})));
       },
       true},
      {"task logs",
       {"task", "logs", "t1"},
       [](FakeDeployment& f, const std::string& text) {
         f.On("GET", kM + "/v1/tasks/t1/messages", Reply::Json(200, {{"docs", {Event(text)}}, {"hasMore", false}}));
       }},
      {"chat messages",
       {"chat", "messages", "c1"},
       [](FakeDeployment& f, const std::string& text) {
         f.On("GET", kRun + "/messages", Reply::Json(200, {{"docs", {Event(text)}}}));
       }},
      {"an error line",
       {"logs", "tamsel"},
       [](FakeDeployment& f, const std::string& text) {
         f.On("GET", kT + "/logs", Reply::Json(500, {{"detail", text}}));
       },
       false,
       5},
      {"logs services",
       {"logs", "services"},
       [](FakeDeployment& f, const std::string& text) {
         f.On("GET", kT + "/logs/services",
              Reply::Json(200, {{"services", {{{"id", "tamsel"}, {"name", "Tamsel API"}, {"description", text}}}}}));
       }},
  };
  return paths;
}

struct Form {
  const char* name;
  std::string text;                 // what the service sends
  std::vector<std::string> hidden;  // never in the output
  std::string shown;                // in standard output, as it is
  bool as_sent = false;             // the whole text is shown as it came
};

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"the run's API key", std::string("echo ") + kKey + " ok", {kKey}, "echo [REDACTED] ok"},
      {"the API key glued to a word", std::string("key ") + kKey + "_revoked", {"0123456789abcdef"}, "key [REDACTED]"},
      {"the API key in base64",
       "auth Ym9iOm93bi1rZXktMDEyMzQ1Njc4OWFiY2RlZg== sent",
       {"1rZXktMDEyMzQ1"},
       "auth Ym9iO[REDACTED] sent"},
      {"the API key in URL-safe base64",
       "auth YW93bi1rZXktMDEyMzQ1Njc4OWFiY2RlZg sent",
       {"1rZXktMDEyMzQ1"},
       "auth Y[REDACTED] sent"},
      {"the API key as HTML", "key own&#45;key&#x2D;0123456789abcdef ok", {"0123456789abcdef"}, "key [REDACTED] ok"},
      // The deployment URL's password, shorter than 8 characters.
      {"a short secret between marks", "callback ?t=Qz9xW2&a=b", {"Qz9xW2"}, "callback ?t=[REDACTED]&a=b"},
      {"a short secret's letters in a path", "clone acme/Qz9xW2-2.git", {"[REDACTED]"}, "", true},
      {"a URL password",
       "clone https://bob:pw-secret-77@git.example/r.git done",
       {"pw-secret-77"},
       "clone https://bob:xxxxx@git.example/r.git done"},
      {"a CR in a URL password",
       "clone https://bob:SEKRET\rXYZ@git.example/r.git",
       {"SEKRET", "XYZ"},
       "https://bob:xxxxx@git.example/r.git"},
      {"a bearer header", "sent Authorization: Bearer tok-abcdef-0123 back", {"tok-abcdef-0123"}, "Authorization: "},
      // A name masks nothing: a line is shown as the service wrote it.
      {"a password field", "connect password=hunter2-secret failed", {"[REDACTED]"}, "", true},
      {"a session made", "session = requests.Session()", {"[REDACTED]"}, "", true},
      {"an auth object", "auth = HTTPBasicAuth(user, pw)", {"[REDACTED]"}, "", true},
      {"a flag's help", "--token <token> to register a key", {"[REDACTED]"}, "", true},
      {"a SQL parameter", "password_hash = $1", {"[REDACTED]"}, "", true},
      {"a count of tokens", "Used tokens: 1532", {"[REDACTED]"}, "", true},
      {"a placeholder", "password: (not set)", {"[REDACTED]"}, "", true},
      // A credential's shape takes a credential, not a word of prose.
      {"a scheme's name", "Bearer scheme required", {"[REDACTED]"}, "", true},
      {"a flag's name", "mysql --password option is deprecated", {"[REDACTED]"}, "", true},
      {"a bearer token in prose", "send Bearer 3f9aK2mQx7Lz again", {"3f9aK2mQx7Lz"}, "send Bearer [REDACTED] again"},
      {"a password given to a flag",
       "ran mysql --password hunter2 app",
       {"hunter2"},
       "ran mysql --password [REDACTED] app"},
      // What holds no secret is printed as it came.
      {"plain prose",
       "the latest tests of max_tokens: 12 passed",
       {"[REDACTED]", "xxxxx"},
       "the latest tests of max_tokens: 12 passed"},
      {"a plain user name", "clone https://git@git.example/r.git", {"xxxxx"}, "clone https://git@git.example/r.git"},
      // Credentials by their shape, wherever they stand.
      {"a GitHub token",
       "push refused for ghp_aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5 now",
       {"aB3dE5fG7hJ9"},
       "push refused for [REDACTED] now"},
      {"an OpenAI key", "quota: sk-proj-Ab12Cd34Ef56Gh78Ij90Kl12 over", {"Ab12Cd34Ef56"}, "quota: [REDACTED] over"},
      {"a bare JWT",
       "got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVPmB92K27uhbUJU1p1r back",
       {"dBjftJeZ4CVP"},
       "got [REDACTED] back"},
      {"an AWS key pair",
       "keys AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY set",
       {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI"},
       "keys [REDACTED] [REDACTED] set"},
      {"a mysql password", "ran mysql -u root -pHunter2Pw app", {"Hunter2Pw"}, "ran mysql -u root -p[REDACTED] app"},
      {"a URL password without a scheme",
       "redis bob:pw2Zq7@cache:6379 down",
       {"pw2Zq7"},
       "redis bob:xxxxx@cache:6379 down"},
      {"a value after =", "password=xq9Pw1 failed for user bob, retrying in 5s", {"[REDACTED]"}, "", true},
      {"attributes of secrets",
       "api_key_id: ak_0123 token_ttl=3600s",
       {"[REDACTED]"},
       "api_key_id: ak_0123 token_ttl=3600s"},
      {"a place in a file",
       "src/secret.cc:10:5: error: expected ';'",
       {"[REDACTED]"},
       "src/secret.cc:10:5: error: expected ';'"},
  };
  return forms;
}

TEST(PrintedSecrets, EveryCommandThatPrintsServiceTextMasksIt) {
  FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  for (const auto& p : Paths()) {
    for (const auto& f : Forms()) {
      for (bool terminal : {false, true}) {
        SCOPED_TRACE(std::string(p.name) + ", " + f.name + (terminal ? ", on a terminal" : ""));
        fake.ClearRoutes();
        p.serve(fake, f.text);
        testkit::RunOptions o;
        o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake, kKey),
                                  {{"CORVANE_BASE_URL", "http://bob:Qz9xW2@" + fake.BaseURL().substr(7)}});
        o.env.push_back({"NO_COLOR", "1"});
        o.terminal = terminal;
        auto r = testkit::RunInProcess(p.args, o);
        EXPECT_EQ(r.exit_code, p.exit) << testkit::Describe(r);
        const std::string& shown = p.exit == 0 ? r.out : r.err;
        EXPECT_NE(shown.find(f.as_sent ? f.text : f.shown), std::string::npos) << f.text << "\n" << shown;
        for (const auto& h : f.hidden)
          EXPECT_EQ((r.out + r.err).find(h), std::string::npos) << h << "\n" << testkit::Describe(r);
      }
    }
  }
}

// More than half of the run's key or of its URL's password between a
// query's marks, on a log's lines and in a project's name, and cut across
// two lines of a log: the part is masked and the words around it kept, on
// a pipe and on a terminal.
TEST(PrintedSecrets, MostOfASecretBetweenAQuerysMarksIsMaskedInLogsAndProjects) {
  const struct {
    std::string key;  // "" the deployment URL's password alone, which holds an "&"
    std::vector<std::string> sent, shown;
    std::vector<std::string> cut, cut_shown;  // two lines of a log
  } cases[] = {
      {"Pw7q@m2xRabc",
       {"QQ1 ?t=w7q@m2xRabc&a=b", "QQ2 q=Pw7q@m2xRab&x"},
       {"QQ1 ?t=[REDACTED]&a=b", "QQ2 q=[REDACTED]&x"},
       {"QQ7 a=1&w7q@m2", "xRabc&a=b"},
       {" QQ7 a=1&[REDACTED]\n", " [REDACTED]&a=b\n"}},
      {"Vq3-Lm8Zt2",
       {"q3-Lm8Zt2&x=1 QQ3", "QQ4 &#x71;&#x33;&#x2D;&#x4C;&#x6D;&#x38;&#x5A;&#x74;&#x32;&amp;x=1"},
       {"[REDACTED]&x=1 QQ3", "QQ4 [REDACTED]&amp;x=1"},
       {"QQ8 ?q3-Lm", "8Zt2&x"},
       {" QQ8 ?[REDACTED]\n", " [REDACTED]&x\n"}},
      {"",
       {"&Kp2+Wd5/Rn&x=1 QQ5", "QQ6 x=1&Kp2+Wd5/Rn?y"},
       {"[REDACTED]&x=1 QQ5", "QQ6 x=1&[REDACTED]?y"},
       {"QQ9 y=2&Kp2+W", "d5/Rn&z"},
       {" QQ9 y=2&[REDACTED]\n", " [REDACTED]&z\n"}},
  };
  FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  for (const auto& c : cases) {
    fake.ClearRoutes();
    json entries = json::array(), projects = json::array();
    std::vector<std::string> lines = c.sent;
    lines.insert(lines.end(), c.cut.begin(), c.cut.end());
    for (size_t i = 0; i < lines.size(); ++i)
      entries.push_back({{"timestamp", "2026-08-07T09:00:0" + std::to_string(i) + "Z"}, {"line", lines[i]}});
    for (size_t i = 0; i < c.sent.size(); ++i)
      projects.push_back({{"id", "p" + std::to_string(i)}, {"name", c.sent[i]}, {"userId", "u1"}});
    fake.On("GET", kT + "/logs", Reply::Json(200, {{"entries", entries}, {"count", entries.size()}}));
    fake.On("GET", kT + "/code/projects", Reply::Json(200, testkit::Page(projects)));
    for (const auto& args : std::vector<std::vector<std::string>>{{"logs", "tamsel"}, {"project", "list"}}) {
      for (bool terminal : {false, true}) {
        SCOPED_TRACE(args[0] + ", " + c.sent[0] + (terminal ? ", on a terminal" : ""));
        testkit::RunOptions o;
        o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake, c.key.empty() ? kKey : c.key),
                                  {{"CORVANE_BASE_URL", "http://qa:Zu8%26Kp2%2BWd5%2FRn@" + fake.BaseURL().substr(7)}});
        o.env.push_back({"NO_COLOR", "1"});
        o.env.push_back({"COLUMNS", "200"});
        o.terminal = terminal;
        auto r = testkit::RunInProcess(args, o);
        EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
        std::vector<std::string> wants = c.shown;
        if (args[0] == "logs") wants.insert(wants.end(), c.cut_shown.begin(), c.cut_shown.end());
        for (const auto& want : wants) EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
        for (const std::string part : {"w7q@m2xRab", "q3-Lm8Zt", "Kp2+Wd5/R", "&#x74;&#x32;"})
          EXPECT_EQ((r.out + r.err).find(part), std::string::npos) << part << "\n" << r.out;
      }
    }
  }
}

// JSON keeps what the service sent, a project's git URL with its password
// included; only the run's own secrets are masked there.
TEST(PrintedSecrets, JSONShowsTheServicesDataButNoSecretOfTheRun) {
  struct Case {
    const char* name;
    std::string field, value;  // a member of the project the service sends
    std::string want;          // that member in the document
  } cases[] = {
      {"the run's API key", "name", std::string("key ") + kKey + " works", "key [REDACTED] works"},
      {"the API key as a URL's password", "gitUrl", std::string("https://bot:") + kKey + "@host/r",
       "https://bot:[REDACTED]@host/r"},
      {"a git URL's password", "gitUrl", "https://bob:data-pw-1@host/r", "https://bob:data-pw-1@host/r"},
      {"plain text", "name", "password: at least 12 characters", "password: at least 12 characters"},
  };
  FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.ClearRoutes();
    json project = {{"id", "p1"}, {"name", "a"}, {"userId", "u1"}};
    project[c.field] = c.value;
    fake.On("GET", kT + "/code/projects", Reply::Json(200, testkit::Page({project})));
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake, kKey);
    auto r = testkit::RunInProcess({"--output-format", "json", "project", "list"}, o);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto doc = testkit::ParseOneJSON(r.out);
    ASSERT_TRUE(doc) << r.out;
    EXPECT_NE(doc->dump().find(json(c.want).dump()), std::string::npos) << c.want << "\n" << r.out;
    EXPECT_EQ((r.out + r.err).find(kKey), std::string::npos) << testkit::Describe(r);
  }
}

}  // namespace printed_secrets_test
