// --debug on the checks login and status make before any command runs: the
// facade records the exchanges and the command prints them to standard
// error, escaped, never with the key; without the flag nothing is printed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "clients/runtime/call.h"
#include "internal/corvane/agent_events.h"
#include "internal/httpx/httpx.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace debug_test {

using testkit::Reply;

constexpr const char* kKey = "good-key-123456";

TEST(DebugLog, ChecksHandTheirExchangesToTheCommand) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "" is the fake's base URL
    std::vector<std::string> has;   // in standard error; none: no debug output at all
  } cases[] = {
      {"status",
       {"status", "--debug"},
       {"[DEBUG] GET /movrindel-tamsel HTTP/1.1", "[DEBUG] HTTP/1.1 200 OK", "up\\x1b[2J\\u009b1m"}},
      {"login",
       {"login", "--url", "", "--api-key", kKey, "--debug"},
       {"[DEBUG] GET /movrindel-pindar/api/users/me HTTP/1.1", "user-7"}},
      {"status without the flag", {"status"}, {}},
      {"login without the flag", {"login", "--url", "", "--api-key", kKey}, {}},
  };
  for (auto& c : cases) {
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    // ESC and the one-byte C1 form of its "[" (U+009B) both steer a terminal.
    fake.SetDefault(Reply::Text(200, "up\x1b[2J\u009b1m", "text/plain"));
    fake.On("GET", "/movrindel-pindar/api/users/me", Reply::Text(200, R"({"_id":"user-7"})", "application/json"));
    testkit::Sandbox sb;
    testkit::RunOptions o;
    o.sandbox = &sb;
    o.env = testkit::DeploymentEnv(fake, kKey);
    for (auto& a : c.args) {
      if (a.empty()) a = fake.BaseURL();
    }
    auto r = testkit::RunInProcess(c.args, o);
    ASSERT_EQ(r.exit_code, 0) << c.name << " " << testkit::Describe(r);
    for (const auto& h : c.has) EXPECT_NE(r.err.find(h), std::string::npos) << c.name << ": " << h << "\n" << r.err;
    if (c.has.empty()) {
      EXPECT_EQ(r.err.find("[DEBUG]"), std::string::npos) << c.name << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find(kKey), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.name;
    EXPECT_EQ(r.err.find("\u009b"), std::string::npos) << c.name;
  }
}

// Secrets the program sent never show in a dump, wherever the service puts
// them: echoed in a 422 under a key the redactor does not know, in a text
// body, or in a reply too deep to read (then the body is withheld); nor do
// the service's own that look like secrets.
TEST(DebugLog, SecretsTheProgramSentAreMaskedEverywhere) {
  const std::string token = "ghp_tokenvalue12345";
  const std::vector<std::string> key_add = {"key", "add", "--name", "k", "--token", token, "--debug"};
  struct Case {
    const char* name;
    Reply reply;
    std::string has;                       // in standard error
    std::vector<std::string> args = {};    // none: key_add
    std::vector<std::string> hidden = {};  // secrets of the service's own
  } cases[] = {
      {"422 input",
       Reply::Text(422,
                   R"({"detail":[{"msg":"bad","loc":["body","name"],"input":{"echo":")" + token + R"(","key":")" +
                       std::string(kKey) + R"("}}]})",
                   "application/json"),
       R"("echo":"[REDACTED]")"},
      {"text body", Reply::Text(500, "token " + token + " and key " + kKey + " refused", "text/plain"),
       "token [REDACTED] and key [REDACTED] refused"},
      {"too deep",
       Reply::Text(500, std::string(100000, '[') + "\"" + token + "\"" + std::string(100000, ']'), "application/json"),
       "[body withheld: not readable as JSON"},
      // Provider credentials: their secret members are masked, the others kept.
      {"credentials echoed",
       Reply::Text(200, R"({"_id":"p1","note":"AKIA-access-1 )" + token + R"( in us-east-1"})", "application/json"),
       "[REDACTED] [REDACTED] in us-east-1",
       {"profile", "create", "--name", "x", "--provider", "bedrock", "--debug", "--credentials",
        R"({"type":"aws_iam","access_key":"AKIA-access-1","secret_key":")" + token + R"(","region":"us-east-1"})"}},
      // What the service sends of its own is masked by what it looks like.
      {"the service's own secrets",
       [] {
         Reply r = Reply::Text(422,
                               R"({"detail":"bad","repo":"https:\/\/bot:svc-pw-1@git.example.com\/r",)"
                               R"("git":[{"github_token":"ghs-svc-2"}],"hint":"send Bearer svc-bearer-3"})",
                               "application/json");
         r.headers.emplace_back("Set-Cookie", "sid=svc-cookie-4");
         return r;
       }(),
       R"("github_token":"[REDACTED]")",
       {},
       {"svc-pw-1", "ghs-svc-2", "svc-bearer-3", "svc-cookie-4"}},
  };
  for (const auto& c : cases) {
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    fake.SetDefault(c.reply);
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake, kKey);
    // The binary itself: the dumps go straight to its standard error.
    auto r = testkit::RunCorvane(c.args.empty() ? key_add : c.args, o);
    EXPECT_NE(r.err.find(c.has), std::string::npos) << c.name << "\n" << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find(token), std::string::npos) << c.name << "\n" << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("AKIA-access-1"), std::string::npos) << c.name << "\n" << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find(kKey), std::string::npos) << c.name << "\n" << r.err.substr(0, 2000);
    for (const auto& h : c.hidden) EXPECT_EQ(r.err.find(h), std::string::npos) << c.name << ": " << h << "\n" << r.err;
  }
}

// One rule masks what every dump kind shows: a request dump, a reply dump
// and a session's event line. A form is a JSON text (a body; an event's
// payload), a header (a header; a member of the payload's "headers") or a
// free text (a text body; a text in the payload), where no name counts. "$" stands for a value
// new to each dump, so no dump is masked for having seen it in another.
TEST(DebugLog, EveryDumpKindMasksEverySecretForm) {
  enum class Form { kJSON, kHeader, kText };
  struct Case {
    const char* name;
    Form form;
    std::string text;         // JSON or free text; for a header, its value
    std::string shown;        // in every dump, "$" replaced
    std::string header = "";  // a header's name
    bool secret = true;       // false: "$" is shown and nothing is masked
  } cases[] = {
      // Passwords of URLs.
      {"escaped slashes", Form::kJSON, R"({"repo":"https:\/\/bot:$@git.example.com\/r.git"})",
       "bot:xxxxx@git.example.com"},
      {"encoded URL in a query", Form::kJSON,
       R"({"next":"https://h/cb?to=https%3A%2F%2Fbot%3A$%40git.example.com%2Fr"})",
       "https%3A%2F%2Fbot%3Axxxxx%40git.example.com%2Fr"},
      {"encoded colon", Form::kJSON, R"({"repo":"https://bot%3A$@git.example.com/r"})", "bot%3Axxxxx@git.example.com"},
      {"encoded at sign in the password", Form::kText, "clone https://bot:p%40$@git.example.com/r",
       "https://bot:xxxxx@git.example.com/r"},
      {"URL in a text", Form::kText, "clone https://bot:$@git.example.com/r", "https://bot:xxxxx@git.example.com/r"},
      // Secret names, at any depth and in lists.
      {"auth_token", Form::kJSON, R"({"auth_token":"$"})", R"("auth_token":"[REDACTED]")"},
      {"github_token in a list", Form::kJSON, R"({"repos":[{"github_token":"$"}]})", R"("github_token":"[REDACTED]")"},
      {"gitToken deep", Form::kJSON, R"({"a":{"b":[[{"gitToken":"$"}]]}})", R"("gitToken":"[REDACTED]")"},
      {"db_password", Form::kJSON, R"({"db":{"db_password":"$","host":"db.local"}})", R"("db_password":"[REDACTED]")"},
      {"sessionToken", Form::kJSON, R"({"sessionToken":"$"})", R"("sessionToken":"[REDACTED]")"},
      {"passwd", Form::kJSON, R"({"user":{"passwd":"$"}})", R"("passwd":"[REDACTED]")"},
      {"aws_secret_access_key", Form::kJSON, R"({"aws_secret_access_key":"$"})",
       R"("aws_secret_access_key":"[REDACTED]")"},
      {"x-api-key member", Form::kJSON, R"({"x-api-key":"$"})", R"("x-api-key":"[REDACTED]")"},
      {"JSON inside a text", Form::kJSON, R"({"output":"{\"sessionToken\":\"$\"}"})",
       R"({\"sessionToken\":\"[REDACTED]\"})"},
      {"bearer in a text", Form::kText, "Authorization: Bearer s$ sent", "Authorization: Bearer [REDACTED] sent"},
      {"bearer in a JSON text", Form::kJSON, R"({"msg":"send Bearer $ again"})", "send Bearer [REDACTED] again"},
      // Headers, of any scheme.
      {"basic authorization", Form::kHeader, "Basic $", "[REDACTED]", "Authorization"},
      {"proxy authorization", Form::kHeader, "Digest $", "[REDACTED]", "Proxy-Authorization"},
      {"cookie", Form::kHeader, "sid=$", "[REDACTED]", "Cookie"},
      {"set-cookie", Form::kHeader, "sid=$; Path=/", "[REDACTED]", "Set-Cookie"},
      {"x-api-key header", Form::kHeader, "s$", "[REDACTED]", "X-Api-Key"},
      // Names that hold no secret.
      {"author", Form::kJSON, R"({"author":"$"})", R"("author":"$")", "", false},
      {"a truth value", Form::kJSON, R"({"hasPassword":true,"n":$})", R"("hasPassword":true,"n":$)", "", false},
      {"counts", Form::kJSON, R"({"usage":{"max_tokens":$}})", R"("max_tokens":$)", "", false},
      {"tokens_used", Form::kJSON, R"({"tokens_used":$})", R"("tokens_used":$)", "", false},
      {"token_count", Form::kJSON, R"({"token_count":$})", R"("token_count":$)", "", false},
      {"price per token", Form::kJSON, R"({"inputCostPerToken":$})", R"("inputCostPerToken":$)", "", false},
      {"key", Form::kJSON, R"({"key":"$"})", R"("key":"$")", "", false},
      {"author header", Form::kHeader, "$", "$", "X-Author", false},
      {"author in a text", Form::kText, "author: $ wrote tokens=3", "author: $ wrote tokens=3", "", false},
      // A text is free text: a name in it masks nothing.
      {"assignment in a text", Form::kText, "connect with db_password=s$ now; next",
       "connect with db_password=s$ now; next", "", false},
      {"query parameter in a text", Form::kText, "GET /x?page=2&api_key=s$&q=1", "GET /x?page=2&api_key=s$&q=1", "",
       false},
      {"header line in a text", Form::kText, "Authorization: Basic $", "Authorization: Basic $", "", false},
      {"a member's text", Form::kJSON, R"({"log":"password: $ set"})", R"({"log":"password: $ set"})", "", false},
      // A URL is read wherever a dump shows one: its query's secret-named
      // fields are masked, unless plain.
      {"a URL header's query", Form::kHeader, "https://h.example/cb?token=s$&page=2",
       "https://h.example/cb?token=[REDACTED]&page=2", "Location"},
      {"a reference header's query", Form::kHeader, "/cb?session_id=7&sig=s$#top",
       "/cb?session_id=7&sig=[REDACTED]#top", "Content-Location"},
      {"a URL member's query", Form::kJSON, R"({"next":"https://h.example/cb?sig=s$&x=1&access_token=s$"})",
       R"("next":"https://h.example/cb?sig=[REDACTED]&x=1&access_token=[REDACTED]")"},
      {"an escaped URL member's query", Form::kJSON, R"({"next":"https:\/\/h\/cb?x=1\u0026api%5Fkey=s$"})",
       "api%5Fkey=[REDACTED]"},
      {"a reference member's query", Form::kJSON, R"({"links":{"next":"/api/x?page=2&auth_token=s$"}})",
       R"("next":"/api/x?page=2&auth_token=[REDACTED]")"},
      {"a URL in a URL's query", Form::kJSON,
       R"({"next":"https://h/login?to=https%3A%2F%2Fh2%2Fcb%3Fpage%3D2%26token%3Ds$%26x%3D1"})",
       "%3Fpage%3D2%26token%3D[REDACTED]%26x%3D1"},
      {"a URL in a member's text", Form::kJSON, R"({"detail":"moved to 'https://h/cb?password=s$' now"})",
       "moved to 'https://h/cb?password=[REDACTED]' now"},
      {"a URL in a text", Form::kText, "see https://h/cb?a=1&client_secret=s$ and retry",
       "see https://h/cb?a=1&client_secret=[REDACTED] and retry"},
      {"a URL's plain and harmless query fields", Form::kJSON,
       R"({"next":"https://h/cb?page=$&max_tokens=$&token_count=s$&key=s$&hasPassword=true"})",
       R"("next":"https://h/cb?page=$&max_tokens=$&token_count=s$&key=s$&hasPassword=true")", "", false},
      {"a URL header's harmless query", Form::kHeader, "https://h/cb?page=$&author=s$", "https://h/cb?page=$&author=s$",
       "Link", false},
  };
  enum Kind { kReply, kEvent, kRequest };  // the request last: it registers what it sends
  int serial = 0;
  for (const auto& c : cases) {
    for (Kind kind : {kReply, kEvent, kRequest}) {
      // Digits only, so the harmless rows can stand for numbers as well.
      const std::string value = std::to_string(7310000 + ++serial);
      auto fill = [&](std::string t) {
        for (size_t at; (at = t.find('$')) != std::string::npos;) t.replace(at, 1, value);
        return t;
      };
      const std::string text = fill(c.text);
      httpx::Headers headers;
      std::string body;
      if (c.form == Form::kJSON) {
        headers.Set("Content-Type", "application/json");
        body = text;
      } else if (c.form == Form::kText) {
        headers.Set("Content-Type", "text/plain");
        body = text;
      } else {
        headers.Set(c.header, text);
      }
      std::string dump;
      if (kind == kRequest) {
        httpx::Request req;
        req.method = "POST";
        req.url = "http://127.0.0.1:9/api/x";
        req.headers = headers;
        if (!body.empty()) req.body = body;
        dump = clients::runtime::DumpRequest(req);
      } else if (kind == kReply) {
        httpx::Response resp;
        resp.status = 200;
        resp.headers = headers;
        resp.body = body;
        dump = clients::runtime::DumpResponse(resp);
      } else {
        nlohmann::json payload;
        if (c.form == Form::kJSON) payload = nlohmann::json::parse(text);
        if (c.form == Form::kText) payload = {{"log", text}};
        if (c.form == Form::kHeader) payload = {{"headers", {{c.header, text}}}};
        auto ev = corvane::DecodeAgentStreamEvent(nlohmann::json{{"type", "t"}, {"payload", payload}}.dump());
        ASSERT_TRUE(ev) << c.name;
        dump = corvane::EventDebugLine(*ev);
      }
      const char* kinds[] = {"reply", "event", "request"};
      SCOPED_TRACE(std::string(c.name) + ", " + kinds[kind] + ":\n" + dump);
      EXPECT_NE(dump.find(fill(c.shown)), std::string::npos);
      if (c.secret) {
        EXPECT_EQ(dump.find(value), std::string::npos);
      } else {
        EXPECT_EQ(dump.find("[REDACTED]"), std::string::npos);
        EXPECT_EQ(dump.find("xxxxx"), std::string::npos);
      }
    }
  }
}

// The fields of a request's query and form body are read by their names:
// a secret-named one's value is masked, unless it is plain; the others, and
// the path, as free text.
TEST(DebugLog, ARequestsSecretNamedFieldsAreMasked) {
  struct Case {
    const char* name;
    std::string url, type, body;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {"query fields",
       "http://127.0.0.1:9/api/x?page=2&api_key=qf1x-secret&max_tokens=5&next=token%3Dqf2&access%5Ftoken=qf3x-secret",
       "",
       "",
       {"GET /api/x?page=2&api_key=[REDACTED]&max_tokens=5&next=token%3Dqf2&access%5Ftoken=[REDACTED] HTTP/1.1"},
       {"qf1x", "qf3x"}},
      {"a path of secret words",
       "http://127.0.0.1:9/api/token/password",
       "",
       "",
       {"GET /api/token/password HTTP/1.1"},
       {}},
      {"form fields",
       "http://127.0.0.1:9/oauth/token",
       "application/x-www-form-urlencoded; charset=utf-8",
       "grant_type=client_credentials&client_id=app&client_secret=ff1x-secret&refresh_token=ff2x-secret",
       {"grant_type=client_credentials&client_id=app&client_secret=[REDACTED]&refresh_token=[REDACTED]"},
       {"ff1x", "ff2x"}},
      {"a JSON member and a header",
       "http://127.0.0.1:9/api/x",
       "application/json",
       R"({"password":"jm1x-secret","note":"password: jm2x"})",
       {R"({"password":"[REDACTED]","note":"password: jm2x"})", "X-Api-Key: [REDACTED]"},
       {"jm1x", "hd1x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httpx::Request req;
    req.method = c.body.empty() ? "GET" : "POST";
    req.url = c.url;
    req.headers.Set("X-Api-Key", "hd1x-secret");
    if (!c.type.empty()) req.headers.Set("Content-Type", c.type);
    if (!c.body.empty()) req.body = c.body;
    const std::string dump = clients::runtime::DumpRequest(req);
    for (const auto& s : c.shown) EXPECT_NE(dump.find(s), std::string::npos) << s << "\n" << dump;
    for (const auto& h : c.hidden) EXPECT_EQ(dump.find(h), std::string::npos) << h << "\n" << dump;
  }
}

// A failed reply's URLs, in a header and in a member, as project list's
// dump shows them: the query fields under secret names are masked, the
// others shown; so are an XML reply's elements after a document type whose
// comment holds a bracket.
TEST(DebugLog, AReplysURLsAndDocumentTypeAreReadInTheDump) {
  struct Case {
    const char* name;
    Reply reply;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {"URLs",
       [] {
         Reply r = Reply::Json(
             500, {{"detail", "boom"}, {"next", "https://h.example/cb?sig=HvQrySig77&x=1&access_token=HvQryTok88"}});
         r.headers.emplace_back("Location", "https://h.example/cb?token=HvLocT9t7s&page=2");
         return r;
       }(),
       {"Location: https://h.example/cb?token=[REDACTED]&page=2",
        R"("next":"https://h.example/cb?sig=[REDACTED]&x=1&access_token=[REDACTED]")"},
       {"HvLocT9t7s", "HvQrySig77", "HvQryTok88"}},
      {"a document type",
       Reply::Text(500,
                   "<!DOCTYPE r [<!-- [ -->]><r><Code>Denied</Code><password>HvDtPw1x</password>"
                   "<token>HvDtTk2x</token></r>",
                   "application/xml"),
       {"<r><Code>Denied</Code><password>[REDACTED]</password><token>[REDACTED]</token></r>"},
       {"HvDtPw1x", "HvDtTk2x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    fake.On("GET", "/movrindel-tamsel/api/code/projects", c.reply);
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake, kKey);
    // The binary itself: the dumps go straight to its standard error.
    auto r = testkit::RunCorvane({"--debug", "project", "list"}, o);
    EXPECT_NE(r.exit_code, 0) << testkit::Describe(r);
    for (const auto& h : c.shown) EXPECT_NE(r.err.find(h), std::string::npos) << h << "\n" << r.err;
    for (const auto& h : c.hidden) EXPECT_EQ((r.out + r.err).find(h), std::string::npos) << h << "\n" << r.err;
  }
}

}  // namespace debug_test
