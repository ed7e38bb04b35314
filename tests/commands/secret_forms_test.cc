// Every form a secret takes in a reply, on the path the user meets it: the
// error line, the --debug request and reply dumps, a session's event line,
// the lines of project list, config set and login. Harmless rows show that
// what holds no secret is printed as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "clients/runtime/call.h"
#include "internal/cliio/buffers_test.h"
#include "internal/cliio/cliio.h"
#include "internal/core/masking/masking.h"
#include "internal/corvane/agent_events.h"
#include "internal/httpx/httpx.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace secret_forms_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProjects = "/movrindel-tamsel/api/code/projects";

// A body in each kind of dump: a request sending it, a reply carrying it,
// and (for JSON) an event whose payload it is.
TEST(SecretForms, DumpsMaskEveryFormOfBody) {
  struct Case {
    const char* name;
    std::string type;  // Content-Type
    std::string body;
    std::vector<std::string> hidden;  // never in a dump
    std::string shown;                // in every dump
  } cases[] = {
      {"XML elements",
       "application/xml",
       "<r><Password>xp1</Password><SecretAccessKey>xp2</SecretAccessKey><SessionToken>xp3</SessionToken>"
       "<client_secret>xp4</client_secret><Name>bob</Name></r>",
       {"xp1", "xp2", "xp3", "xp4"},
       "<Password>[REDACTED]</Password>"},
      {"XML attribute and nested credentials",
       "text/xml",
       R"(<r password="xa1" id="7"><Credentials><AccessKeyId>xa2</AccessKeyId></Credentials></r>)",
       {"xa1", "xa2"},
       R"(id="7")"},
      {"XML sent as text", "text/plain", "<r><s:Password>xt1</s:Password></r>", {"xt1"}, "<r><s:Password>"},
      {"JSON sent as text",
       "text/plain",
       R"({"token":["jt1","jt2"],"db":{"password":{"v":"jt3"}},"n":1})",
       {"jt1", "jt2", "jt3"},
       R"("token":"[REDACTED]")"},
      {"a secret-named key that holds a credential itself",
       "application/json",
       R"({"ou Authorization: Basic QVOINW3J/3AAptu":"{\"a\":\"kv1\"}","n":"plain"})",
       {"kv1"},
       R"("ou Authorization: Basic QVOINW3J/3AAptu":"[REDACTED]","n":"plain")"},
      {"JSON sent as HTML",
       "text/html",
       R"([{"private_key_pem":"jh1"}])",
       {"jh1"},
       R"("private_key_pem":"[REDACTED]")"},
      {"names containing a secret word",
       "application/json",
       R"({"password_confirmation":"n1x","passwordHash":"n2x","private_key_pem":"n3x","secret_key_base":"n4x",)"
       R"("password2":"n5x","token_value":"n6x","apiKeyValue":"n7x","DB_PASSWORD_PROD":"n8x"})",
       {"n1x", "n2x", "n3x", "n4x", "n5x", "n6x", "n7x", "n8x"},
       R"("apiKeyValue":"[REDACTED]")"},
      // A member's text is free text: no name rule inside it.
      {"escapes in a JSON text",
       "application/json",
       R"({"log":"DB_PASSWORD=esc1\/esc2 then password: p\u00e4ssesc3 and Bearer esc4\/esc5 ok"})",
       {"esc4", "esc5"},
       "Bearer [REDACTED] ok"},
      {"a git URL whose password holds an escape",
       "application/json",
       R"({"repo":"https:\/\/bot:p\u00e4esc6@h\/r"})",
       {"esc6"},
       "bot:xxxxx@h"},
      {"a text body is free text", "text/plain", "token: tv1 a; for user alice", {}, "token: tv1 a; for user alice"},
      {"two URLs joined",
       "text/plain",
       "broker down: amqp://svc:pw1j@h1,amqp://svc:pw2j@h2",
       {"pw1j", "pw2j"},
       "amqp://svc:xxxxx@h1,amqp://svc:xxxxx@h2"},
      {"a token as the user name",
       "text/plain",
       "clone https://ghp_abcdefghijklmnop1234@github.com/o/r.git",
       {"ghp_abcdefghijklmnop1234"},
       "https://xxxxx@github.com/o/r.git"},
      {"a DOCTYPE whose entity holds a bracket",
       "application/xml",
       R"(<!DOCTYPE r [<!ENTITY e "[">]><r><password>dt1x</password></r>)",
       {"dt1x"},
       "<password>[REDACTED]</password>"},
      // What a document type's subset holds ends nothing but the subset.
      {"a DOCTYPE whose comment holds a bracket",
       "application/xml",
       R"(<!DOCTYPE r [<!-- [ -->]><r><Code>Denied</Code><password>dc1x</password><token>dc2x</token></r>)",
       {"dc1x", "dc2x"},
       "<r><Code>Denied</Code><password>[REDACTED]</password><token>[REDACTED]</token></r>"},
      {"a DOCTYPE whose instruction holds a bracket",
       "application/xml",
       R"(<!DOCTYPE r [<?pi [ ?>]><r><Code>Denied</Code><password>dp1x</password><token>dp2x</token></r>)",
       {"dp1x", "dp2x"},
       "<r><Code>Denied</Code><password>[REDACTED]</password><token>[REDACTED]</token></r>"},
      {"a DOCTYPE whose comment holds a quote and an end",
       "text/xml",
       R"(<!DOCTYPE r [<!-- it's ]> --><!ENTITY e '"'>]><r><password>dq1x</password></r>)",
       {"dq1x"},
       "<r><password>[REDACTED]</password></r>"},
      {"a DOCTYPE with an ignored section",
       "application/xml",
       R"(<!DOCTYPE r [<![IGNORE[ <!ENTITY x "[>"> ]]><!ELEMENT r ANY>]><r><secret>di1x</secret></r>)",
       {"di1x"},
       "<r><secret>[REDACTED]</secret></r>"},
      {"XML inside a JSON string",
       "application/json",
       R"({"raw":"<r><password>xj1x</password><n>1</n></r>"})",
       {"xj1x"},
       "<password>[REDACTED]</password><n>1</n>"},
      {"a list under a secret name",
       "application/json",
       R"({"tokens":["tl1x"],"n":2})",
       {"tl1x"},
       R"("tokens":"[REDACTED]","n":2)"},
      {"JSON sent as text",
       "text/plain",
       R"({"id_token":"jt1x","max_tokens":5})",
       {"jt1x"},
       R"("id_token":"[REDACTED]","max_tokens":5)"},
      {"a name in a text body", "text/plain", "password: it's-qv1x\nnext", {}, "password: it's-qv1x\nnext"},
      // The XML reader stopped at a NUL byte and the rest went unchecked.
      {"XML, then a NUL and a tag holding a credential",
       "text/plain",
       std::string("<r><n>1</n></r>\0<r a https://ghp_QVOOOIAAAAAA@github.com/o/r.git=\"", 66) +
           "<p x Authorization: Basic nb1xQVOI</p><password>pn1x",
       {"QVOOOIAAAAAA", "nb1xQVOI", "pn1x"},
       "[body withheld: not readable as XML, 118 bytes]"},
      {"a credential in a one-line body",
       "text/plain",
       "Authorization: Basic dXNlcjpwdzE= " + std::string(2000, 'k'),
       {"dXNlcjpwdzE"},
       "Authorization: Basic [REDACTED] " + std::string(2000, 'k')},
      {"a secret-named form field",
       "application/x-www-form-urlencoded",
       "grant_type=password&client_secret=cs1x&pass%77ord=pw1x&max_tokens=5&note=token%3Dnt1x",
       {"cs1x", "pw1x"},
       "grant_type=password&client_secret=[REDACTED]&pass%77ord=[REDACTED]&max_tokens=5&note=token%3Dnt1x"},
      // Nothing to mask.
      {"harmless JSON",
       "application/json",
       R"({"max_tokens":5,"tokens_used":7,"author":"ann","gitUrl":"https://git@h/r"})",
       {},
       R"({"max_tokens":5,"tokens_used":7,"author":"ann","gitUrl":"https://git@h/r"})"},
      {"harmless XML",
       "application/xml",
       "<r><author>ann</author><max_tokens>5</max_tokens></r>",
       {},
       "<r><author>ann</author><max_tokens>5</max_tokens></r>"},
      {"harmless text",
       "text/plain",
       "the latest tests ran; see https://bob@h/r",
       {},
       "the latest tests ran; see https://bob@h/r"},
  };
  for (const auto& c : cases) {
    httpx::Headers headers;
    headers.Set("Content-Type", c.type);
    std::vector<std::pair<const char*, std::string>> dumps;
    httpx::Response resp;
    resp.status = 400;
    resp.headers = headers;
    resp.body = c.body;
    dumps.emplace_back("reply", clients::runtime::DumpResponse(resp));
    if (c.type == "application/json") {
      auto ev = corvane::DecodeAgentStreamEvent(json{{"type", "t"}, {"payload", json::parse(c.body)}}.dump());
      ASSERT_TRUE(ev) << c.name;
      dumps.emplace_back("event", corvane::EventDebugLine(*ev));
    }
    // The request last: it registers what it sends.
    httpx::Request req;
    req.method = "POST";
    req.url = "http://127.0.0.1:9/api/x";
    req.headers = headers;
    req.body = c.body;
    dumps.emplace_back("request", clients::runtime::DumpRequest(req));
    for (const auto& [kind, dump] : dumps) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind + ":\n" + dump);
      if (std::string(kind) != "event") {
        EXPECT_NE(dump.find(c.shown), std::string::npos);
      }
      for (const auto& h : c.hidden) EXPECT_EQ(dump.find(h), std::string::npos) << h;
      if (c.hidden.empty()) {
        EXPECT_EQ(dump.find("[REDACTED]"), std::string::npos);
        EXPECT_EQ(dump.find("xxxxx"), std::string::npos);
      }
    }
  }
}

// What a failed reply's detail says, as the error line shows it, and the
// git URLs project list shows; the API key is the run's known secret.
TEST(SecretForms, ErrorLinesAndListsMaskEveryForm) {
  const std::string key = "straddle-key-0123456789";
  const std::string cut_detail = std::string(990, 'a') + " " + key + " tail";
  struct Case {
    const char* name;
    std::string api_key;
    Reply reply;
    std::vector<std::string> hidden;  // never in the output
    std::string shown;                // in standard output or error
  } cases[] = {
      {"two URLs joined",
       key,
       Reply::Json(502, {{"detail", "broker down: amqp://svc:pw1e@h1,amqp://svc:pw2e@h2"}}),
       {"pw1e", "pw2e"},
       "amqp://svc:xxxxx@h1,amqp://svc:xxxxx@h2"},
      {"a quote in the password",
       key,
       Reply::Json(500, {{"detail", "clone https://bob:it's-secret1@host/r failed"}}),
       {"secret1"},
       "https://bob:xxxxx@host/r failed"},
      {"a token as the user name",
       key,
       Reply::Json(500, {{"detail", "clone https://ghp_abcdefghijklmnopqrst@github.com/o/r.git failed"}}),
       {"ghp_abcdefghijklmnopqrst"},
       "https://xxxxx@github.com/o/r.git failed"},
      {"the key astride the cut",
       key,
       Reply::Json(500, {{"detail", cut_detail}}),
       {"straddle-", "straddle"},
       "... (cut, "},
      {"the key percent-encoded",
       key,
       Reply::Json(500, {{"detail", "GET /x?k=straddle%2Dkey%2D0123456789&y=1 refused"}}),
       {"straddle%2Dkey"},
       "k=[REDACTED]&y=1 refused"},
      {"the key escaped",
       key,
       Reply::Json(500, {{"detail", R"(echo {"k":"\u0073traddle-key-0123456789"} refused)"}}),
       {"traddle-key"},
       R"("k":"[REDACTED]"} refused)"},
      {"the key with escaped slashes",
       "slash/key/0123456789",
       Reply::Json(500, {{"detail", R"(echo {"k":"slash\/key\/0123456789"} refused)"}}),
       {"key\\/0123456789"},
       R"("k":"[REDACTED]"} refused)"},
      {"git URLs of projects",
       key,
       Reply::Json(
           200,
           testkit::Page(
               {{{"id", "p1"},
                 {"name", "a"},
                 {"userId", "u1"},
                 {"gitUrl", "https://ghp_abcdefghijklmnopqrst@github.com/o/a.git"}},
                {{"id", "p2"}, {"name", "b"}, {"userId", "u1"}, {"gitUrl", "https://bob:it's-secret2@host/b.git"}}})),
       {"ghp_abcdefghijklmnopqrst", "secret2"},
       "https://xxxxx@github.com/o/a.git"},
      // A short key is masked only where it stands alone.
      {"a short key inside words",
       "test",
       Reply::Json(500, {{"detail", "the latest tests of test failed"}}),
       {},
       "the latest tests of [REDACTED] failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    fake.On("GET", kProjects, c.reply);
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake, c.api_key);
    auto r = testkit::RunInProcess({"project", "list"}, o);
    const std::string all = testkit::StripAnsi(r.out + r.err);
    EXPECT_NE(all.find(c.shown), std::string::npos) << all;
    for (const auto& h : c.hidden) EXPECT_EQ(all.find(h), std::string::npos) << h << "\n" << all;
  }
}

// The run's own secrets in the spellings a service may still echo them in:
// marks written by their HTML names, a four-byte password in base64 (bare
// and as a "Basic" credential), most of a password cut short with an
// ellipsis. On every path a reply's text reaches: a project's name in the
// list (text, JSON, --debug), a failed reply's detail (text, JSON,
// --debug), a task's log (text, JSON). Each run's ordinary rows are shown
// as they came.
TEST(SecretForms, TheRunsSecretsInEveryLaterSpellingOnEveryPath) {
  struct Case {
    const char* name;
    std::string api_key, password;  // the deployment URL's, percent-encoded
    std::string planted;
    std::vector<std::string> hidden;  // in no output
  } cases[] = {
      {"the key's marks by their names", "Ab1*Cd2*Ef3", "", "x Ab1&ast;Cd2&midast;Ef3 y", {"Ab1&ast;", "Ef3"}},
      {"the key's marks by names in capitals",
       "Ab1&Cd2_Ef3|Gh4",
       "",
       "x Ab1&AMP;Cd2&UnderBar;Ef3&VerticalLine;Gh4 y",
       {"Ab1&", "Cd2&", "Ef3&"}},
      {"a four-byte password in base64", "glue-key-0123456789", "h%23De", "see Ym9iOmgjRGU= now", {"mgjRGU"}},
      {"a four-byte password as a Basic credential",
       "glue-key-0123456789",
       "h%23De",
       "Authorization: Basic Ym9iOmgjRGU=",
       {"mgjRGU"}},
      {"a password cut short with dots",
       "glue-key-0123456789",
       "Pw7qLm2xRt5Vb8Nc",
       "retry as deploy with Pw7qLm2xR... failed",
       {"Pw7qLm2xR"}},
      {"a password cut short with an ellipsis",
       "glue-key-0123456789",
       "Pw7qLm2xRt5Vb8Nc",
       "retry as deploy with Pw7qLm2xR\u2026 failed",
       {"Pw7qLm2xR"}},
  };
  const std::string ordinary = "release 2.1 &amp; notes: see &#x2F;api&#x2F;v1 ... ok";
  const std::string task_log = "/movrindel-mirel-api/v1/tasks/t1/messages";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake, c.api_key);
    if (!c.password.empty()) {
      const std::string host = fake.BaseURL().substr(std::string("http://").size());
      o.env = testkit::MergeEnv(o.env, {{"CORVANE_BASE_URL", "http://bob:" + c.password + "@" + host}});
    }
    const auto check = [&](const std::vector<std::string>& args, bool failed, bool json_mode, const char* path) {
      SCOPED_TRACE(path);
      std::vector<std::string> full = args;
      if (json_mode) full.insert(full.begin(), {"--output-format", "json"});
      auto r = testkit::RunInProcess(full, o);
      const std::string all = testkit::StripAnsi(r.out + r.err);
      EXPECT_EQ(r.exit_code != 0, failed) << all;
      for (const auto& h : c.hidden) EXPECT_EQ(all.find(h), std::string::npos) << h << "\n" << all;
      EXPECT_NE(all.find("[REDACTED]"), std::string::npos) << all;
      return all;
    };
    fake.On("GET", kProjects,
            Reply::Json(200, testkit::Page({{{"id", "p1"}, {"name", c.planted}, {"userId", "u1"}},
                                            {{"id", "p2"}, {"name", ordinary}, {"userId", "u1"}}})));
    for (bool json_mode : {false, true}) {
      const std::string all = check({"project", "list"}, false, json_mode, json_mode ? "list, JSON" : "list");
      if (!json_mode) {
        EXPECT_NE(all.find(ordinary), std::string::npos) << all;
      }
    }
    check({"--debug", "project", "list"}, false, false, "list, --debug");
    fake.On("GET", kProjects, Reply::Json(500, {{"detail", c.planted}}));
    check({"project", "list"}, true, false, "error line");
    check({"project", "list"}, true, true, "error line, JSON");
    check({"--debug", "project", "list"}, true, false, "error line, --debug");
    json docs = json::array();
    for (const auto& t : {c.planted, ordinary})
      docs.push_back({{"eventId", "e"}, {"type", "assistant.delta"}, {"agentRunId", "r"}, {"payload", {{"delta", t}}}});
    fake.On("GET", task_log, Reply::Json(200, {{"docs", docs}, {"hasMore", false}}));
    for (bool json_mode : {false, true}) {
      const std::string all =
          check({"task", "logs", "t1"}, false, json_mode, json_mode ? "task log, JSON" : "task log");
      if (!json_mode) {
        EXPECT_NE(all.find("assistant.delta  " + ordinary), std::string::npos) << all;
      }
    }
  }
}

// Error lines and --debug dumps mask by the whole rule, and the deployment
// URL's password is one of the run's secrets in any spelling a reply
// echoes; what holds no secret is printed as it came.
TEST(SecretForms, ErrorLinesAndDumpsMaskByTheWholeRule) {
  const std::string key = "glue-key-0123456789";
  struct Case {
    const char* name;
    int status;
    std::string detail;
    std::vector<std::string> hidden;  // never in the output
    std::string shown;                // in the error line
  } cases[] = {
      {"a bearer value",
       500,
       "Authorization: Bearer bv-123 refused",
       {"bv-123"},
       "Authorization: Bearer [REDACTED] refused"},
      {"a basic credential",
       500,
       "Authorization: Basic dXNlcjpwdzE=",
       {"dXNlcjpwdzE"},
       "Authorization: Basic [REDACTED]"},
      // A service's words are shown as it wrote them: no name rule.
      {"password=", 500, "login failed: password=hunter2 wrong", {}, "login failed: password=hunter2 wrong"},
      {"token=", 500, "callback?token=tk-77&x=1", {}, "callback?token=tk-77&x=1"},
      {"Cookie:", 500, "sent Cookie: sid=ck-55; theme=dark", {}, "sent Cookie: sid=ck-55; theme=dark"},
      {"JSON in the detail", 500, R"(echo {"password":"jp-44"})", {}, R"(echo {"password":"jp-44"})"},
      {"several words",
       500,
       "DB_PASSWORD: correct horse battery staple",
       {},
       "DB_PASSWORD: correct horse battery staple"},
      {"the key glued to a word", 500, "key " + key + "_revoked", {"0123456789"}, "key [REDACTED]_revoked"},
      {"the URL's password", 401, "bad password Pw/deploy+Zq7Rk", {"Zq7Rk"}, "bad password [REDACTED]"},
      {"the URL's password percent-encoded",
       500,
       "bad password Pw%2Fdeploy%2BZq7Rk",
       {"Zq7Rk"},
       "bad password [REDACTED]"},
      // Nothing to mask.
      {"a quoted list of URLs",
       500,
       "['http://localhost:3000','ops@example.com'] refused",
       {},
       "['http://localhost:3000','ops@example.com'] refused"},
      {"numbers under secret-looking names",
       500,
       "max_tokens=5000, tokens_used: 7 over",
       {},
       "max_tokens=5000, tokens_used: 7 over"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    fake.On("GET", kProjects, Reply::Json(c.status, {{"detail", c.detail}}));
    const std::string host = fake.BaseURL().substr(std::string("http://").size());
    testkit::RunOptions o;
    o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake, key),
                              {{"CORVANE_BASE_URL", "http://bob:Pw%2Fdeploy%2BZq7Rk@" + host}});
    for (bool debug : {false, true}) {
      std::vector<std::string> args = {"project", "list"};
      if (debug) args.insert(args.begin(), "--debug");
      auto r = testkit::RunInProcess(args, o);
      const std::string all = testkit::StripAnsi(r.out + r.err);
      EXPECT_NE(r.exit_code, 0) << all;
      if (!debug) {
        EXPECT_NE(all.find(c.shown), std::string::npos) << all;
      }
      for (const auto& h : c.hidden)
        EXPECT_EQ(all.find(h), std::string::npos) << h << (debug ? " --debug\n" : "\n") << all;
    }
  }
}

// The lines of config set and login echo a URL as it was typed, scheme or
// not, and never its password; an error quoting it replaces its user
// information whole.
TEST(SecretForms, ConfigAndLoginLinesMaskTypedURLs) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.SetDefault(Reply::Json(200, json::object()));
  fake.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "user-7"}}));
  const std::string host = fake.BaseURL().substr(std::string("http://").size());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string shown, hidden;
  } cases[] = {
      // No deployment URL: refused as login refuses it.
      {"config set of the deployment without a scheme",
       {"config", "set", "CORVANE_BASE_URL", "bob:pwtyped1@host"},
       "invalid base URL \"xxxxx@host\"",
       "pwtyped1"},
      {"config set of another key without a scheme",
       {"config", "set", "CORVANE_MODEL_TYPE", "bob:pwtyped5@host"},
       "Set CORVANE_MODEL_TYPE = bob:xxxxx@host",
       "pwtyped5"},
      {"config set with a quote",
       {"config", "set", "CORVANE_BASE_URL", "https://bob:it's-pwtyped2@host"},
       "Set CORVANE_BASE_URL = https://bob:xxxxx@host",
       "pwtyped2"},
      {"config set with a token user",
       {"config", "set", "CORVANE_BASE_URL", "https://glpat-abcdefgh123@host"},
       "Set CORVANE_BASE_URL = https://xxxxx@host",
       "glpat-abcdefgh123"},
      {"login without a scheme",
       {"login", "--url", "bob:pwtyped3@host", "--api-key", "good-key-123456"},
       "invalid base URL \"xxxxx@host\"",
       "pwtyped3"},
      {"login with a quote",
       {"login", "--url", "http://bob:it's-pwtyped4@" + host, "--api-key", "good-key-123456"},
       "Deployment:          http://bob:xxxxx@" + host,
       "pwtyped4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox sb;
    testkit::RunOptions o;
    o.sandbox = &sb;
    auto r = testkit::RunInProcess(c.args, o);
    const std::string all = testkit::StripAnsi(r.out + r.err);
    EXPECT_NE(all.find(c.shown), std::string::npos) << all;
    EXPECT_EQ(all.find(c.hidden), std::string::npos) << all;
  }
}

// A session's event lines, the tool line and the --debug line, as the
// printer writes them.
TEST(SecretForms, EventLinesMaskEveryForm) {
  core::RegisterSecret("event-known-0123456789");
  struct Case {
    const char* name;
    std::string hint;  // a tool's input hint, as a JSON text
    std::string hidden, shown;
  } cases[] = {
      {"two URLs joined", R"("amqp://svc:pwev1@h1,amqp://svc:pwev2@h2")", "pwev",
       "amqp://svc:xxxxx@h1,amqp://svc:xxxxx@h2"},
      {"a token user", R"("git clone https:\/\/ghp_abcdefghijklmnopqrst@github.com\/o\/r")", "ghp_abc",
       "https://xxxxx@github.com/o/r"},
      {"a known secret escaped", R"("echo \u0065vent-known-0123456789")", "vent-known", "echo [REDACTED]"},
      {"harmless", R"("read src/latest.cc")", "", "[read_file: read src/latest.cc]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ev = corvane::DecodeAgentStreamEvent(R"({"type":"tool.start","payload":{"input":)" + c.hint + "}}");
    ASSERT_TRUE(ev);
    const auto printed = [](const std::string& text) {
      cliio::testing::Buffers io;
      cliio::Printer(io, false).PrintMuted(text);
      return io.out;
    };
    const std::string tool = printed(corvane::ToolLabel("read_file", json::parse(c.hint).get<std::string>()));
    const std::string debug = printed(corvane::EventDebugLine(*ev));
    for (const auto& line : {tool, debug}) {
      if (c.hidden.empty()) {
        EXPECT_EQ(line.find("[REDACTED]"), std::string::npos) << line;
      } else {
        EXPECT_EQ(line.find(c.hidden), std::string::npos) << line;
      }
    }
    EXPECT_NE(tool.find(c.shown), std::string::npos) << tool;
  }
}

#ifndef _WIN32
// A dump written to a terminal has the service's controls escaped, as all
// other output does; the dump's own line ends stay.
TEST(SecretForms, DumpsOnATerminalEscapeControls) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  Reply r = Reply::Text(500, "down\x1b]0;pwned-title\x07 now", "text/plain");
  r.headers.emplace_back("X-Note", "n\x1b[2Jx");
  fake.On("GET", kProjects, r);
  testkit::PtyOptions po;
  po.env = testkit::DeploymentEnv(fake, "good-key-123456");
  auto pty = testkit::PtySession::Start({"--debug", "project", "list"}, po);
  ASSERT_TRUE(pty) << pty.error().Text();
  auto& s = **pty;
  ASSERT_TRUE(s.ExpectOutput("HTTP/1.1 500")) << s.Output();
  auto code = s.Wait();
  ASSERT_TRUE(code) << code.error().Text();
  EXPECT_NE(s.Output().find("down\\x1b]0;pwned-title\\x07 now"), std::string::npos) << s.Output();
  EXPECT_NE(s.Output().find("n\\x1b[2Jx"), std::string::npos) << s.Output();
  EXPECT_EQ(s.Output().find("\x1b]0;pwned"), std::string::npos) << s.Output();
  EXPECT_EQ(s.Output().find("\x1b[2J"), std::string::npos) << s.Output();
}
#endif

}  // namespace secret_forms_test
