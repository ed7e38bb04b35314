// The key group against a fake deployment: requests sent, text and JSON
// output, the provider rules and the token's secrecy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/core/text.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace key_test {

using nlohmann::json;
using testkit::Reply;

// Drives the list, add and delete commands for keys against the fake deployment that the shared
// fixture holds as fake_. A test first registers replies, then runs a command, then checks the
// output, the exit status and the recorded requests. Runs through Run are piped, while the layout
// and escaping tests start a pseudo-terminal of their own, since the table's width depends on it.
// Recorded requests pile up within a test until ClearRequests, so counts cover every run since
// then.
constexpr const char* kKeys = "/movrindel-tamsel/api/utils/keys";
// The capitals in the middle let the secrecy checks search for a part of the token, which also
// catches a token shown shortened or partly masked.
constexpr const char* kToken = "ghp_SECRETsecret123";

using KeyCmd = testfixture::DeploymentTest;

TEST_F(KeyCmd, ListAsksForEveryKeyAndPrintsATable) {
  fake_.On(
      "GET", kKeys,
      Reply::Json(200, testkit::Page({{{"id", "k1"},
                                       {"name", "work"},
                                       {"userId", "u1"},
                                       {"type", "github_pat"},
                                       {"createdAt", "2025-03-04T05:06:07.89"}},
                                      {{"id", "k2"}, {"name", "lab"}, {"userId", "u1"}, {"type", "gitlab_pat"}}})));
  auto r = Run({"key", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto reqs = fake_.RequestsTo("GET", kKeys);
  // One request with a very large page size fetches the whole list; a walk over pages would show
  // up here as more requests.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Query("page"), "1");
  EXPECT_EQ(reqs[0].Query("perPage"), "999999");
  EXPECT_EQ(reqs[0].Query("include_ssh"), "true");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer test-key-123456");
  EXPECT_NE(r.out.find("CREATED AT"), std::string::npos);
  // The service sends 05:06:07.89 without a zone; the table drops the fraction and adds Z.
  EXPECT_NE(r.out.find("2025-03-04T05:06:07Z"), std::string::npos);
  EXPECT_NE(r.out.find("gitlab_pat"), std::string::npos);
  // The second key has no creation time.
  auto lab = r.out.substr(r.out.find("lab"));
  // Cutting the text from "lab" to the next newline leaves the rest of the second key's row, so a
  // dash elsewhere in the table cannot satisfy the check.
  EXPECT_NE(lab.substr(0, lab.find('\n')).find(" - "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Total: 2 keys"), std::string::npos);
  // The key table has a fixed width of 120 columns.
  auto first = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(first.rfind("┌", 0), 0u);
  EXPECT_EQ(first.size(), 120u * 3) << first;  // each box character is three bytes
}

// On a terminal narrower than the table, the table takes the terminal's
// width: no row is wider than the screen.
TEST_F(KeyCmd, ListFitsANarrowTerminal) {
  TESTKIT_NEEDS_PTY();
  fake_.On("GET", kKeys,
           Reply::Json(200, testkit::Page({{{"id", "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01"},
                                            {"name", "work laptop key"},
                                            {"userId", "u1"},
                                            {"type", "github_pat"},
                                            {"createdAt", "2025-03-04T05:06:07.89"}}})));
  // The id alone is 36 characters, so at 40 columns the row cannot fit without wrapping.
  auto run = testfixture::RunOnTerminal(fake_, {"key", "list"}, 40);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->exit, 0) << run->output;
  const std::string shown = testkit::StripAnsi(run->output);
  // Without this the loop below would pass on empty output, having no line to measure.
  ASSERT_NE(shown.find("Total: 1 keys"), std::string::npos) << shown;
  std::size_t start = 0;
  while (start < shown.size()) {
    std::size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    std::string line = shown.substr(start, end - start);
    // A terminal turns each newline into carriage return and newline; the leftover return must not
    // count as a column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t columns = 0;
    // Counts the bytes that do not continue a UTF-8 character, whose top bits are 10. A box
    // character of three bytes thus counts as one column. This holds here because no character in
    // the data is two columns wide.
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    EXPECT_LE(columns, 40u) << line;
    // For a last line without a newline, end is the size, so start moves past it and the loop
    // stops.
    start = end + 1;
  }
}

// Two keys whose names and providers are long enough to take the table's
// width, so that some column must wrap.
json LongKeys() {
  // The second name has 91 characters and an id has 36: 127 together, already more than the 120
  // columns of a piped table before the other columns and borders are added.
  return testkit::Page(
      {{{"id", "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01"},
        {"name", "work laptop key"},
        {"userId", "u1"},
        {"type", "github_pat"},
        {"createdAt", "2025-03-04T05:06:07.89"}},
       {{"id", "7c2e9a10-1b2c-4d5e-8f90-a1b2c3d4e5f6"},
        {"name", "a rather long descriptive key name for the team's shared bitbucket workspace and more words"},
        {"userId", "u1"},
        {"type", "bitbucket_app_password"},
        {"createdAt", "2025-03-04T05:06:07.89"}}});
}

// A key's id is copied for --key-id: the other columns wrap before it does,
// in a pipe (120 columns) and on every terminal wide enough for it.
TEST_F(KeyCmd, ListKeepsEachIdWhole) {
  fake_.On("GET", kKeys, Reply::Json(200, LongKeys()));
  auto r = Run({"key", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  for (const char* id : {"0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01", "7c2e9a10-1b2c-4d5e-8f90-a1b2c3d4e5f6"}) {
    // The id must stand between two borders with one space on each side. An id broken over two
    // lines would not match.
    EXPECT_NE(r.out.find(std::string("│ ") + id + " │"), std::string::npos) << id << "\n" << r.out;
  }
  // The name gives way to the ids but keeps a column wide enough for its first 29 characters on
  // one line.
  EXPECT_NE(r.out.find("│ a rather long descriptive key"), std::string::npos) << r.out;
}

TEST_F(KeyCmd, ListKeepsEachIdWholeOnATerminalWithRoomForIt) {
  TESTKIT_NEEDS_PTY();
  fake_.On("GET", kKeys, Reply::Json(200, LongKeys()));
  // The id's 36 columns, one for each other column, and the borders.
  for (int cols : {160, 100, 80, 60, 52}) {
    // The narrowest width, 52, is the sum of 36 for the id, 3 for the three other columns at one
    // each, 5 vertical bars and 8 spaces of padding.
    SCOPED_TRACE(cols);
    auto run = testfixture::RunOnTerminal(fake_, {"key", "list"}, cols);
    ASSERT_TRUE(run) << run.error().Text();
    EXPECT_EQ(run->exit, 0) << run->output;
    const std::string shown = testkit::StripAnsi(run->output);
    for (const char* id : {"0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01", "7c2e9a10-1b2c-4d5e-8f90-a1b2c3d4e5f6"}) {
      EXPECT_NE(shown.find(std::string("│ ") + id + " │"), std::string::npos) << id << "\n" << shown;
    }
  }
}

// At 40 columns the ids have no room to stay whole: every column wraps
// alike, each value stays readable (the header's words are whole) and no
// line, not even one with a character of two columns, is wider than the
// terminal; in colour as without.
TEST_F(KeyCmd, ListWrapsEveryColumnAlikeWhereNoIdFits) {
  TESTKIT_NEEDS_PTY();
  auto keys = LongKeys();
  // The character takes three bytes but two columns, so it tells a width counted in columns from
  // one counted in bytes or characters.
  keys["docs"].push_back({{"id", "k3"}, {"name", "团"}, {"userId", "u1"}, {"type", "g"}});
  // The total was set when the page was built with two keys, so it has to follow the key added by
  // hand.
  keys["totalDocs"] = 3;
  fake_.On("GET", kKeys, Reply::Json(200, keys));
  // Each case runs the same list with a different reason for colour to be on or off; env is merged
  // into the deployment's variables and term names the terminal type.
  struct Case {
    const char* name;
    testkit::Pairs env;
    std::string term;
  } cases[] = {
      {"colour", {}, "xterm-256color"},
      {"NO_COLOR", {{"NO_COLOR", "1"}}, "xterm-256color"},
      {"TERM=dumb", {}, "dumb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::PtyOptions po;
    po.env = testkit::MergeEnv(testkit::DeploymentEnv(fake_), c.env);
    po.term = c.term;
    po.cols = 40;
    auto pty = testkit::PtySession::Start({"key", "list"}, po);
    ASSERT_TRUE(pty) << pty.error().Text();
    auto code = (*pty)->Wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << (*pty)->Output();
    // Colour sequences take no room on the screen, so they are removed before widths are measured,
    // and the same checks serve all three cases.
    const std::string shown = testkit::StripAnsi((*pty)->Output());
    ASSERT_NE(shown.find("Total: 3 keys"), std::string::npos) << shown;
    EXPECT_NE(shown.find("│ ID "), std::string::npos) << shown;
    EXPECT_NE(shown.find("│ NAME "), std::string::npos) << shown;
    EXPECT_NE(shown.find("│ 团 "), std::string::npos) << shown;
    int tableLines = 0;
    for (std::size_t start = 0; start < shown.size();) {
      std::size_t end = shown.find('\n', start);
      if (end == std::string::npos) end = shown.size();
      std::string line = shown.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Counting characters, as in the narrow-terminal test above, would give the wide one a
      // single column and miss a line that is one too long.
      EXPECT_LE(core::DisplayWidth(line), 40) << line;
      // Adds one for a row of cells; border lines start with other box characters and are left out
      // of the count.
      tableLines += line.starts_with("│");
      start = end + 1;
    }
    // The longest value, the long name, takes some ten lines of a column
    // of seven; one letter a line would take eighty.
    EXPECT_LT(tableLines, 40) << shown;
  }
}

TEST_F(KeyCmd, ListInJSONModeIsABareArray) {
  fake_.On("GET", kKeys,
           Reply::Json(200, testkit::Page({{{"id", "k1"},
                                            {"name", "work"},
                                            {"userId", "u1"},
                                            {"type", "github_pat"},
                                            {"createdAt", "2025-03-04T05:06:07.89"}}})));
  auto r = Run({"key", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  // The service's "type" comes out as "provider" and the time loses its fraction. Comparing parsed
  // objects ignores the order of their keys, which is why the order is checked on the raw text
  // afterwards.
  EXPECT_EQ(*doc, json::parse(R"([{"id":"k1","name":"work","provider":"github_pat","userId":"u1",
                                   "createdAt":"2025-03-04T05:06:07Z"}])"));
  // Keys in declaration order.
  EXPECT_LT(r.out.find("\"id\""), r.out.find("\"createdAt\""));

  fake_.On("GET", kKeys, Reply::Json(200, testkit::Page(json::array())));
  r = Run({"key", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // An empty list must still be a JSON array, not null and not the sentence that text mode prints.
  EXPECT_EQ(r.out, "[]\n");
}

TEST_F(KeyCmd, ListWithoutKeysInTextMode) {
  fake_.On("GET", kKeys, Reply::Json(200, testkit::Page(json::array())));
  auto r = Run({"key", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("No keys found."), std::string::npos);
  EXPECT_NE(r.out.find("Register a key with: corvane key add"), std::string::npos);
}

// The flags are added after the arguments common to all cases, and the body is compared whole, so
// a field too many fails as well as one missing.
struct ProviderCase {
  std::vector<std::string> flags;
  json body;  // the request body expected
};

TEST_F(KeyCmd, AddSendsTheKindAndParametersOfEachProvider) {
  // No flag at all means GitHub. The GitLab case passes an email and expects none in the body: of
  // these providers only Bitbucket sends it, and only Azure sends an organization.
  const std::vector<ProviderCase> cases = {
      {{}, {{"name", "n"}, {"type", "github_pat"}, {"params", {{"token", kToken}}}, {"default", false}}},
      {{"--provider", "github"},
       {{"name", "n"}, {"type", "github_pat"}, {"params", {{"token", kToken}}}, {"default", false}}},
      {{"--provider", "gitlab", "--email", "me@example.com"},
       {{"name", "n"}, {"type", "gitlab_pat"}, {"params", {{"token", kToken}}}, {"default", false}}},
      {{"--provider", "bitbucket", "--email", "me@example.com"},
       {{"name", "n"},
        {"type", "bitbucket_api_token"},
        {"params", {{"email", "me@example.com"}, {"token", kToken}}},
        {"default", false}}},
      {{"--provider", "azure", "--organization", "acme"},
       {{"name", "n"},
        {"type", "azure_devops_pat"},
        {"params", {{"organization", "acme"}, {"token", kToken}}},
        {"default", false}}},
  };
  // One reply serves every provider, whatever type was sent, because this test looks at the
  // request.
  fake_.On("POST", kKeys,
           Reply::Json(200, {{"id", "k9"},
                             {"name", "n"},
                             {"userId", "u1"},
                             {"type", "github_pat"},
                             {"createdAt", "2025-01-02T03:04:05Z"}}));
  for (const auto& c : cases) {
    // Without clearing, the second case would find two requests and fail the count of one.
    fake_.ClearRequests();
    std::vector<std::string> args = {"key", "add", "--name", "n", "--token", kToken};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto reqs = fake_.RequestsTo("POST", kKeys);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(json::parse(reqs[0].body), c.body) << reqs[0].body;
  }
}

TEST_F(KeyCmd, AddNeverShowsTheToken) {
  fake_.On("POST", kKeys,
           Reply::Json(200, {{"id", "k9"},
                             {"name", "n"},
                             {"userId", "u1"},
                             {"type", "github_pat"},
                             {"createdAt", "2025-01-02T03:04:05Z"}}));
  // All four mixes of output mode and debug logging are run, since each can write different text
  // to either stream.
  for (bool json_mode : {false, true}) {
    for (bool debug : {false, true}) {
      std::vector<std::string> args = {"key", "add", "--name", "n", "--token", kToken};
      // The flag goes in front of the command, as a global one.
      if (debug) args.insert(args.begin(), "--debug");
      auto r = Run(args, json_mode);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << r.err;
      if (json_mode) {
        auto doc = testkit::ParseOneJSON(r.out);
        ASSERT_TRUE(doc) << r.out;
        // The reply's user is not carried over into a created key.
        EXPECT_EQ(*doc, json::parse(R"({"id":"k9","name":"n","provider":"github_pat",
                                         "createdAt":"2025-01-02T03:04:05Z"})"));
      } else {
        EXPECT_NE(r.out.find("Key registered successfully!"), std::string::npos);
        EXPECT_NE(r.out.find("--key-id k9"), std::string::npos);
      }
    }
  }
  // A refused request does not echo it either.
  fake_.On("POST", kKeys, Reply::Json(422, {{"detail", "bad token"}}));
  // A 422 has no exit status of its own and gives the general 1. The error text is searched too,
  // because a message built from the failed request could carry the token.
  auto r = Run({"key", "add", "--name", "n", "--token", kToken});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("failed to register key"), std::string::npos) << r.err;
}

TEST_F(KeyCmd, AddRefusesIncompleteOrUnknownProvidersBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  };
  // "GitLab" is refused although "gitlab" is accepted: names are matched with their case, and the
  // message lists the accepted ones.
  const std::vector<Case> cases = {
      {{"--provider", "bitbucket"}, "--email is required for Bitbucket tokens"},
      {{"--provider", "azure"}, "--organization is required for Azure DevOps tokens"},
      {{"--provider", "GitLab"}, "github, gitlab, bitbucket, azure"},
      {{"--provider", "gitea"}, "unknown git provider \"gitea\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"key", "add", "--name", "n", "--token", kToken};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  auto r = Run({"key", "add", "--name", "n"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("token"), std::string::npos) << r.err;
  // Nothing clears the record in this test, so this one count covers all five runs.
  EXPECT_EQ(fake_.Count("POST", kKeys), 0u);
}

TEST_F(KeyCmd, DeleteSendsTheIdAndReportsIt) {
  fake_.On("DELETE", std::string(kKeys) + "/k1",
           Reply::Json(200, {{"id", "k1"}, {"name", "n"}, {"userId", "u1"}, {"type", "github_pat"}}));
  auto r = Run({"key", "delete", "k1"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // Checked before the second delete, which goes to the same path and would raise the count to
  // two.
  EXPECT_EQ(fake_.Count("DELETE", std::string(kKeys) + "/k1"), 1u);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  // The document is the command's own, made of the id and a status; the name, user and type in the
  // service's reply do not appear.
  EXPECT_EQ(*doc, json::parse(R"({"key_id":"k1","status":"deleted"})"));
  // The progress line goes to standard error even in JSON mode, which leaves standard output as a
  // single document.
  EXPECT_NE(r.err.find("Deleting key k1..."), std::string::npos);

  r = Run({"key", "delete", "k1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Key deleted successfully!"), std::string::npos);
}

TEST_F(KeyCmd, DeleteRefusesIdsThatAreNotOnePathSegment) {
  // An empty id would leave the path of the whole collection, and dot segments can be resolved
  // away: "keys/.." is the parent of "keys".
  for (const char* id : {"", ".", ".."}) {
    auto r = Run({"key", "delete", id});
    EXPECT_EQ(r.exit_code, 1) << id;
    EXPECT_NE(r.err.find("key id"), std::string::npos) << r.err;
  }
  // Looks at requests of every method and path, so a call sent somewhere unexpected fails as well.
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(KeyCmd, ServiceFailuresGiveTheirExitStatus) {
  struct Case {
    int status;
    int exit;
  };
  // Refused access gives 3, a missing record 4, a failure in the service 5, and another client
  // error such as 400 gives 1.
  for (auto c : std::vector<Case>{{401, 3}, {403, 3}, {404, 4}, {500, 5}, {503, 5}, {400, 1}}) {
    fake_.On("*", std::string(kKeys) + "/gone", Reply::Json(c.status, {{"detail", "no such key"}}));
    auto r = Run({"key", "delete", "gone"});
    EXPECT_EQ(r.exit_code, c.exit) << c.status << " " << testkit::Describe(r);
    EXPECT_NE(r.err.find("failed to delete key: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(c.status)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no such key"), std::string::npos) << r.err;

    // The same status must give the same exit code for a list, and in JSON mode a failure leaves
    // standard output empty, so a script does not parse an error as data.
    fake_.On("GET", kKeys, Reply::Json(c.status, {{"detail", "nope"}}));
    r = Run({"key", "list"}, true);
    EXPECT_EQ(r.exit_code, c.exit) << c.status;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(KeyCmd, AnEmptyReplyIsAnError) {
  // The body is given as text because a JSON value would be written out as at least a few
  // characters, even null.
  fake_.On("GET", kKeys, Reply::Text(200, "", "application/json"));
  auto r = Run({"key", "list"}, true);
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("empty reply"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// A reply's number too long for its field is named by its length, so the
// error stays one short line.
TEST_F(KeyCmd, AnOverlongNumberInTheReplyIsNamedWithinALine) {
  std::string body =
      testkit::Page({{{"id", "k1"}, {"name", "work"}, {"userId", "u1"}, {"type", "github_pat"}}}, {.totalDocs = 12345})
          .dump();
  // 12345 is a marker that is swapped in the finished text for 100000 nines, a number that an int
  // field could not hold. The search takes the first match, so the marker must not occur earlier
  // in the body.
  body.replace(body.find("12345"), 5, std::string(100000, '9'));
  fake_.On("GET", kKeys, Reply::Text(200, body, "application/json"));
  for (bool json : {false, true}) {
    SCOPED_TRACE(json);
    auto r = Run({"key", "list"}, json);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so printing the digits themselves or adding a
    // second line would fail.
    EXPECT_EQ(r.err,
              "failed to list keys: failed to fetch keys: json: cannot unmarshal number of 100000 digits into field "
              "PaginatedGitKeysResponse.totalDocs of type int32\n");
  }
}

TEST_F(KeyCmd, NotLoggedIn) {
  // The options stay empty and the fixture's Run is bypassed, so the command gets neither the
  // fake's address nor a key.
  testkit::RunOptions o;
  auto r = testkit::RunCorvane({"key", "list"}, o);
  EXPECT_EQ(r.exit_code, 1);
  // Only the start and the end of the message are fixed; the reason between them is left open.
  EXPECT_EQ(r.err.rfind("not logged in - ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("; run 'corvane login' to connect to a Corvane deployment\n"), std::string::npos) << r.err;
}

// On a terminal the table shows a hostile key name escaped, C1 controls
// included, so the reply cannot drive the terminal.
TEST_F(KeyCmd, ListEscapesControlsOnATerminal) {
  TESTKIT_NEEDS_PTY();
  // The name holds a clear-screen sequence and U+009B, a single character that some terminals read
  // as escape plus bracket. The literal is split before "c" because a hex escape takes in every
  // hex digit that follows it.
  fake_.On("GET", kKeys,
           Reply::Json(200, testkit::Page({{{"id", "k1"},
                                            {"name",
                                             "a\x1b[2Jb\xc2\x9b"
                                             "c"},
                                            {"userId", "u1"},
                                            {"type", "github_pat"}}})));
  testkit::PtyOptions o;
  o.env = testkit::DeploymentEnv(fake_);
  // With colour off the table adds no colour sequences of its own around the name, so the escaped
  // text can be matched in one piece.
  o.env.push_back({"NO_COLOR", "1"});
  auto s = testkit::PtySession::Start({"key", "list"}, o);
  ASSERT_TRUE(s) << s.error().Text();
  auto code = (*s)->Wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << (*s)->Output();
  EXPECT_NE((*s)->Output().find("a\\x1b[2Jb\\u009bc"), std::string::npos) << (*s)->Output();
  // Searches the output as it came, since stripping the sequences first would hide the one looked
  // for.
  EXPECT_EQ((*s)->Output().find("\x1b[2J"), std::string::npos);
}

}  // namespace key_test
