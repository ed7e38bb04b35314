// Secrets that "-" takes from standard input: on a terminal the question is
// asked and nothing typed shows; the secret still arrives where it belongs.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/testkit.h"

namespace secret_input_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kSecret = "s3cr3t-typed-value-42";

// The deployment probe, the key check and the key store that the secret
// commands reach.
void ServeLoginAndKeys(testkit::FakeDeployment& fake) {
  fake.On("GET", "/movrindel-tamsel", Reply::Json(200, json::object()));
  fake.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "user-1"}}));
  fake.On("POST", "/movrindel-tamsel/api/utils/keys",
          Reply::Json(200, {{"id", "k9"}, {"name", "n"}, {"userId", "u1"}, {"type", "github_pat"}}));
}

// The profile the service answers a create or an update with.
json Profile(const std::string& name) {
  return {{"id", "p1"},
          {"name", name},
          {"provider", "openai"},
          {"baseUrl", nullptr},
          {"sslVerify", true},
          {"sslCert", nullptr},
          {"cacheTtl", nullptr},
          {"modelCount", 0},
          {"createdAt", "2025-01-02T03:04:05Z"},
          {"updatedAt", "2025-01-02T03:04:05Z"}};
}

TEST(SecretInput, OnATerminalIsAskedForAndNotEchoed) {
  TESTKIT_NEEDS_PTY();
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  ServeLoginAndKeys(fake);
  json profile = Profile("main");
  fake.On("POST", "/movrindel-sorbel/v1/profiles", Reply::Json(201, profile));
  fake.On("PATCH", "/movrindel-sorbel/v1/profiles/p1", Reply::Json(200, profile));

  struct Case {
    std::vector<std::string> args;
    std::string question;
    std::string path;  // where the secret is sent; none: it lands in the configuration file
    std::string typed = kSecret;
  } cases[] = {
      {{"key", "add", "--name", "n", "--token", "-"}, "Token: ", "/movrindel-tamsel/api/utils/keys"},
      {{"login", "--url", fake.BaseURL(), "--api-key", "-"}, "API key: ", "/movrindel-pindar/api/users/me"},
      {{"profile", "create", "--name", "n", "--provider", "openai", "--api-key", "-"},
       "Provider API key: ",
       "/movrindel-sorbel/v1/profiles"},
      {{"profile", "update", "p1", "--api-key", "-"}, "Provider API key: ", "/movrindel-sorbel/v1/profiles/p1"},
      {{"config", "set", "CORVANE_API_KEY", "-"}, "CORVANE_API_KEY: ", ""},
      // Blanks typed or pasted around it are no part of it.
      {{"config", "set", "CORVANE_API_KEY", "-"}, "CORVANE_API_KEY: ", "", "  " + std::string(kSecret) + "\t "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    fake.ClearRequests();
    testkit::Sandbox sb;
    testkit::PtyOptions o;
    o.sandbox = &sb;
    o.env = testkit::DeploymentEnv(fake);
    o.env.push_back({"NO_COLOR", "1"});
    auto s = testkit::PtySession::Start(c.args, o);
    ASSERT_TRUE(s) << s.error().Text();
    ASSERT_TRUE((*s)->ExpectOutput(c.question));
    ASSERT_TRUE((*s)->Send(c.typed + "\r"));
    auto code = (*s)->Wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << (*s)->Output();
    EXPECT_EQ((*s)->Output().find(kSecret), std::string::npos) << (*s)->Output();
    if (c.path.empty()) {
      EXPECT_NE(sb.ReadFile(sb.ConfigFile()).value_or("").find(std::string("CORVANE_API_KEY=") + kSecret),
                std::string::npos);
      continue;
    }
    bool sent = false;
    for (const auto& r : fake.Requests()) {
      if (r.path != c.path) continue;
      sent = sent || r.body.find(kSecret) != std::string::npos ||
             r.Header("Authorization") == "Bearer " + std::string(kSecret);
    }
    EXPECT_TRUE(sent);
  }
}

// The keys that send sequences (arrows, Home, End, Delete, function keys)
// move nothing at a question and are no part of the answer, and a
// bracketed paste is the text pasted: the key stored and sent is what was
// typed, at the masked questions and at the deployment's line question.
TEST(SecretInput, KeySequencesAndPasteMarkersAreNoPartOfTheAnswer) {
  TESTKIT_NEEDS_PTY();
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  ServeLoginAndKeys(fake);
  const std::string key = "sk-cfg-0001";
  const struct {
    const char* name;
    std::vector<std::string> typed;  // sent one after the other, a pause between
  } answers[] = {
      {"Left", {"sk-cfg-000\x1b[D1\r"}},
      {"Right, Up, Down", {"sk-\x1b[Ccfg\x1b[A-00\x1b[B01\r"}},
      {"Home, End, Delete", {"\x1b[Hsk-cfg\x1b[F-00\x1b[3~01\r"}},
      {"the other Home and End", {"\x1b[1~sk-cfg-\x1b[4~\x1bOH0001\x1bOF\r"}},
      {"Ctrl-Left, F1, F5", {"sk-\x1b[1;5Dcfg-\x1bOP0001\x1b[15~\r"}},
      {"a bracketed paste", {"\x1b[200~sk-cfg-0001\x1b[201~\r"}},
      {"a paste with its line end", {"\x1b[200~sk-cfg-0001\n\x1b[201~\r"}},
      {"a paste after typing", {"sk-\x1b[200~cfg-0001\x1b[201~\r"}},
      // Escape on its own, the next keys typed after it.
      {"Escape, then typing", {"sk-cfg\x1b", "-0001\r"}},
  };
  auto run = [&](const std::vector<std::string>& args, const std::vector<std::string>& questions,
                 const std::vector<std::vector<std::string>>& typed, testkit::Sandbox& sb) {
    testkit::PtyOptions o;
    o.sandbox = &sb;
    o.env = {{"NO_COLOR", "1"}};
    auto s = testkit::PtySession::Start(args, o);
    ASSERT_TRUE(s) << s.error().Text();
    for (size_t q = 0; q < questions.size(); ++q) {
      ASSERT_TRUE((*s)->ExpectOutputRegex(questions[q])) << (*s)->Output();
      for (size_t i = 0; i < typed[q].size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE((*s)->Send(typed[q][i]));
      }
    }
    auto code = (*s)->Wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << (*s)->Output();
    EXPECT_EQ((*s)->Output().find(key), std::string::npos) << (*s)->Output();
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.name);
    {
      testkit::Sandbox sb;
      run({"config", "set", "CORVANE_API_KEY", "-"}, {"CORVANE_API_KEY: "}, {a.typed}, sb);
      auto stored = sb.ReadFile(sb.ConfigFile()).value_or("");
      EXPECT_NE(stored.find("\nCORVANE_API_KEY=" + key + "\n"), std::string::npos) << stored;
    }
    {
      // login asks for the deployment on a line, then for the key masked.
      fake.ClearRequests();
      testkit::Sandbox sb;
      // Typed once a question's "> " shows: before it the terminal itself
      // still echoes, as it does anything typed ahead.
      run({"login"}, {"(?s)Corvane deployment URL.*> ", "(?s)API key.*> "},
          {{fake.BaseURL() + "\x1b[D\x1b[C\x1b[3~\x1b[H\x1b[200~\x1b[201~\r"}, a.typed}, sb);
      EXPECT_EQ(sb.ReadFile(sb.ConfigFile()).value_or(""),
                "CORVANE_API_KEY=" + key + "\nCORVANE_BASE_URL=" + fake.BaseURL() + "\n");
      auto checks = fake.RequestsTo("GET", "/movrindel-pindar/api/users/me");
      ASSERT_EQ(checks.size(), 1u);
      EXPECT_EQ(checks[0].Header("Authorization"), "Bearer " + key);
    }
  }
}

// The first line of `drawn` as a terminal leaves it: backspaces and
// carriage returns move the cursor back, what follows writes over.
std::string LineAsDrawn(std::string_view drawn) {
  std::string line;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < drawn.size() && drawn.compare(i, 2, "\r\n") != 0; ++i) {
    if (drawn[i] == '\b') {
      if (cursor > 0) --cursor;
    } else if (drawn[i] == '\r') {
      cursor = 0;
    } else {
      if (cursor >= line.size()) line.resize(cursor + 1, ' ');
      line[cursor++] = drawn[i];
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The deployment's question is read key by key as the key's is: Left and End
// move nothing and leave no "^[[D" on the screen, which shows the answer as
// it is taken.
TEST(SecretInput, TheDeploymentQuestionShowsTheAnswerAndNoKeySequences) {
  TESTKIT_NEEDS_PTY();
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  ServeLoginAndKeys(fake);
  const std::string url = fake.BaseURL();
  testkit::Sandbox sb;
  testkit::PtyOptions o;
  o.sandbox = &sb;
  o.env = {{"NO_COLOR", "1"}};
  auto s = testkit::PtySession::Start({"login"}, o);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE((*s)->ExpectOutputRegex("(?s)Corvane deployment URL.*> .*\\)")) << (*s)->Output();
  const std::size_t asked = (*s)->Output().size();
  const std::size_t line_start = (*s)->Output().rfind('\n', asked - 1) + 1;
  ASSERT_TRUE((*s)->Send(url.substr(0, url.size() - 1) + "\x1b[D" + url.back() + "\x1b[4~\r"));
  ASSERT_TRUE((*s)->ExpectOutputRegex("(?s)API key.*> ")) << (*s)->Output();
  ASSERT_TRUE((*s)->Send("sk-cfg-0001\r"));
  auto code = (*s)->Wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << (*s)->Output();
  const std::string shown = (*s)->Output().substr(asked);
  EXPECT_EQ(shown.find("^["), std::string::npos) << testing::PrintToString(shown);
  // The question's line as the terminal leaves it: the grey example went
  // with the first key, and the answer stands after the prompt alone.
  const std::string drawn = (*s)->Output().substr(line_start);
  EXPECT_EQ(LineAsDrawn(drawn), "> " + url) << testing::PrintToString(drawn);
  EXPECT_NE(sb.ReadFile(sb.ConfigFile()).value_or("").find("CORVANE_BASE_URL=" + url + "\n"), std::string::npos);
}

// The grey example goes however the deployment's question ends: by a key,
// or by an interrupt or a termination that reaches the program while it
// waits for one (the terminal's own Ctrl-C is a byte there, so a signal
// comes from elsewhere).
TEST(SecretInput, TheDeploymentQuestionsExampleGoesHoweverTheQuestionEnds) {
  TESTKIT_NEEDS_PTY();
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    testkit::Sandbox sb;
    testkit::PtyOptions o;
    o.sandbox = &sb;
    o.env = {{"NO_COLOR", "1"}};
    auto s = testkit::PtySession::Start({"login"}, o);
    ASSERT_TRUE(s) << s.error().Text();
    ASSERT_TRUE((*s)->ExpectOutputRegex("(?s)Corvane deployment URL.*> .*\\)")) << (*s)->Output();
    const std::size_t asked = (*s)->Output().size();
    const std::size_t line_start = (*s)->Output().rfind('\n', asked - 1) + 1;
    ASSERT_TRUE((*s)->Signal(sig));
    auto code = (*s)->Wait();
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0) << (*s)->Output();
    // The question's line as the terminal leaves it.
    const std::string drawn = (*s)->Output().substr(line_start);
    EXPECT_EQ(LineAsDrawn(drawn), ">") << testing::PrintToString(drawn);
    EXPECT_FALSE(sb.ReadFile(sb.ConfigFile()).has_value());
  }
}

// A terminal that goes away in the middle of an answer, under a shell that
// ignores the hang-up (so none arrives): what was typed without Enter is no
// answer. Nothing is sent, nothing stored, and the file keeps its key.
TEST(SecretInput, AQuestionCutOffIsNoAnswer) {
  TESTKIT_NEEDS_PTY();
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  ServeLoginAndKeys(fake);
  const std::string stored = "CORVANE_BASE_URL=" + fake.BaseURL() + "\nCORVANE_API_KEY=sk-working-key-1234\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string question;
    std::string typed;
    std::string shown;  // what shows that the program took the typing in; none: a pause
  } cases[] = {
      {"config set, masked", {"config", "set", "CORVANE_API_KEY", "-"}, "CORVANE_API_KEY: ", "sk-wor", ""},
      {"login --api-key -, masked", {"login", "--url", fake.BaseURL(), "--api-key", "-"}, "API key: ", "sk-wor", ""},
      {"login's key question", {"login", "--url", fake.BaseURL()}, "> ", "sk-wor", "******"},
      // A line question: Ctrl-D hands over the line without its Enter.
      {"login's deployment question", {"login"}, "> ", fake.BaseURL() + "\x04", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.ClearRequests();
    testkit::Sandbox sb;
    sb.WriteFile(sb.ConfigFile(), stored);
    testkit::PtyOptions o;
    o.sandbox = &sb;
    o.env = testkit::DeploymentEnv(fake);
    o.env.push_back({"NO_COLOR", "1"});
    o.binary = "/bin/sh";
    // The shell stays, as the session's leader, and takes the hang-up.
    std::vector<std::string> args = {"-c", "trap '' HUP; \"$0\" \"$@\"; exit $?", testkit::DefaultBinary()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto s = testkit::PtySession::Start(args, o);
    ASSERT_TRUE(s) << s.error().Text();
    ASSERT_TRUE((*s)->ExpectOutput(c.question)) << (*s)->Output();
    const size_t probes = fake.Requests().size();
    ASSERT_TRUE((*s)->Send(c.typed));
    if (c.shown.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } else {
      ASSERT_TRUE((*s)->ExpectOutput(c.shown)) << (*s)->Output();
    }
    (*s)->CloseTerminal();
    auto code = (*s)->Wait();
    ASSERT_TRUE(code) << code.error().Text();
    EXPECT_NE(*code, 0);
    EXPECT_EQ(fake.Requests().size(), probes);
    EXPECT_EQ(sb.ReadFile(sb.ConfigFile()).value_or("?"), stored);
  }
}

// A secret piped from a file that a Windows tool wrote arrives without the
// byte-order mark and the line end, and without the blanks around it that
// cmd's echo leaves or a copy and paste brings.
TEST(SecretInput, FromAFileLosesTheByteOrderMark) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  ServeLoginAndKeys(fake);
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::vector<std::string> args;
    std::string path;  // where the secret is sent
    std::string sent;  // the text it is sent in
  } cases[] = {
      {{"login", "--url", fake.BaseURL(), "--api-key", "-"},
       "/movrindel-pindar/api/users/me",
       "Bearer " + std::string(kSecret)},
      {{"key", "add", "--name", "n", "--token", "-"},
       "/movrindel-tamsel/api/utils/keys",
       "\"token\":\"" + std::string(kSecret) + "\""},
  };
  const std::string inputs[] = {
      bom + kSecret + "\r\n",
      std::string(kSecret) + " \r\n",
      " \t" + std::string(kSecret) + "\t \n",
      bom + "  " + kSecret + "\t\r\n",
      // Line ends written twice over (a Windows tool's output made Windows text again).
      std::string(kSecret) + "\r\r\n",
      std::string(kSecret) + " \r\r\r\n",
      std::string(kSecret) + "\r",
  };
  for (const auto& c : cases) {
    for (const auto& input : inputs) {
      SCOPED_TRACE(c.args[0] + " <" + input + ">");
      fake.ClearRequests();
      testkit::Sandbox sb;
      testkit::RunOptions o;
      o.sandbox = &sb;
      o.env = testkit::DeploymentEnv(fake);
      o.stdin_text = input;
      auto r = testkit::RunInProcess(c.args, o);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      auto reqs = fake.RequestsTo("*", c.path);
      ASSERT_FALSE(reqs.empty());
      for (const auto& req : reqs) {
        std::string text = req.body + req.Header("Authorization").value_or("");
        EXPECT_NE(text.find(c.sent), std::string::npos) << text;
        EXPECT_EQ(text.find(bom), std::string::npos) << text;
      }
      auto stored = sb.ReadFile(sb.ConfigFile()).value_or("");
      EXPECT_EQ(stored.find(bom), std::string::npos) << stored;
      if (c.args[0] == "login") {
        EXPECT_NE(stored.find("CORVANE_API_KEY=" + std::string(kSecret) + "\n"), std::string::npos) << stored;
      }
    }
  }
}

// A token piped to "key add --token -" is one line: a secret of several
// lines (a private key) is refused rather than sent by its first line, and
// input without line ends is read only up to a bound. Blank lines after the
// token are no second line.
TEST(SecretInput, APipedTokenIsOneLineWithinABound) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  ServeLoginAndKeys(fake);
  constexpr const char* kKeys = "/movrindel-tamsel/api/utils/keys";
  const struct {
    std::string input;
    std::string err;  // none: the secret is sent
  } cases[] = {
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n",
       "cannot read the token from standard input: it holds more than one line, and the secret is one line\n"},
      {std::string(kSecret) + "\nsecond\n",
       "cannot read the token from standard input: it holds more than one line, and the secret is one line\n"},
      {std::string(kSecret) + "\n\n \t\r\n", ""},
      {std::string(70000, 'k'), "cannot read the token from standard input: a line longer than 65536 bytes\n"},
      {std::string(kSecret) + "\n" + std::string(70000, '\n'),
       "cannot read the token from standard input: a line longer than 65536 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    fake.ClearRequests();
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    o.stdin_text = c.input;
    auto r = testkit::RunInProcess({"key", "add", "--name", "n", "--token", "-"}, o);
    if (c.err.empty()) {
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      auto reqs = fake.RequestsTo("POST", kKeys);
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_NE(reqs[0].body.find("\"token\":\"" + std::string(kSecret) + "\""), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fake.Requests().empty());
  }
}

// Every secret piped to a "-" follows one rule: one line, blank lines after
// it allowed, and a second line that is not blank refused with the same
// error before anything is sent or stored ("yes |" logs in with no "y").
TEST(SecretInput, EveryPipedSecretIsOneLine) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  ServeLoginAndKeys(fake);
  fake.On("POST", "/movrindel-sorbel/v1/profiles", Reply::Json(201, Profile("n")));
  const std::string refused = "it holds more than one line, and the secret is one line\n";
  struct Command {
    std::vector<std::string> args;
    std::string what;  // as the error names the secret
  } commands[] = {
      {{"key", "add", "--name", "n", "--token", "-"}, "the token"},
      {{"login", "--url", fake.BaseURL(), "--api-key", "-"}, "the API key"},
      {{"config", "set", "CORVANE_API_KEY", "-"}, "CORVANE_API_KEY"},
      {{"profile", "create", "--name", "n", "--provider", "openai", "--api-key", "-"}, "the API key"},
  };
  const struct {
    std::string input;
    bool taken;
  } inputs[] = {
      {std::string(kSecret) + "\nsecond\n", false},
      {"y\ny\ny\ny\n", false},
      {std::string(kSecret) + "\r\n\r\n" + kSecret + "\r\n", false},
      {std::string(kSecret) + "\n\n \t\r\n", true},
      {std::string(kSecret), true},
  };
  for (const auto& c : commands) {
    for (const auto& in : inputs) {
      SCOPED_TRACE(c.args[0] + " <" + in.input.substr(0, 30) + ">");
      fake.ClearRequests();
      testkit::Sandbox sb;
      testkit::RunOptions o;
      o.sandbox = &sb;
      o.env = testkit::DeploymentEnv(fake);
      o.stdin_text = in.input;
      auto r = testkit::RunInProcess(c.args, o);
      const std::string stored = sb.ReadFile(sb.ConfigFile()).value_or("");
      if (in.taken) {
        EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
        continue;
      }
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.err, "cannot read " + c.what + " from standard input: " + refused);
      EXPECT_TRUE(fake.Requests().empty());
      EXPECT_EQ(stored, "");
    }
  }
}

}  // namespace secret_input_test
