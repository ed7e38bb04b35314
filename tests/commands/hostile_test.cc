// Replies a hostile or broken deployment may send, through several entry
// points: each ends in exactly one error line and its exit status, never a
// crash, or is read as it should be.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "internal/httpx/loopback_server_test.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace hostile_test {

using testkit::Reply;

constexpr int kDeep = 200000;

std::string Gzip(const std::string& head, size_t zeros) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  std::string chunk(1 << 20, ' ');
  char buf[1 << 16];
  auto feed = [&](const std::string& in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  for (size_t done = 0; done < zeros; done += chunk.size()) feed(chunk, Z_NO_FLUSH);
  feed("", Z_FINISH);
  deflateEnd(&z);
  return out;
}

Reply Compressed(const std::string& json, size_t padding = 0) {
  Reply r = Reply::Text(200, Gzip(json, padding), "application/json");
  r.headers = {{"Content-Encoding", "gzip"}};
  return r;
}

std::string DeepArray() { return std::string(kDeep, '[') + std::string(kDeep, ']'); }
std::string DeepXML() {
  std::string s;
  for (int i = 0; i < kDeep; ++i) s += "<a>";
  for (int i = 0; i < kDeep; ++i) s += "</a>";
  return s;
}
// Lines of standard error that are not progress ("Fetching projects...").
size_t ErrorLines(const std::string& s) {
  size_t n = 0, start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    std::string line = s.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.ends_with("...")) ++n;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return n;
}

// 50 MiB of two-byte characters, so a cut in the middle of one would show.
std::string HugeDetail() {
  std::string s;
  s.reserve(size_t{50} << 20);
  while (s.size() < (size_t{50} << 20)) s += "\xc3\xa9";
  return s;
}

const std::string kPage = R"({"docs":[],"totalDocs":0,"limit":20,"totalPages":1,"hasPrevPage":false,)"
                          R"("hasNextPage":false,"page":1,"pagingCounter":1})";

// A whole reply as sent on the wire, with `lines` between the first header
// and the rest: how obsolete line folding looks.
std::string RawReply(int status, const std::string& lines, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nX-A: a\r\n" + lines +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A page as sent on the wire with the framing header lines given (each
// ending in CRLF), in chunks or as it is.
std::string FramedPage(const std::string& framing, bool chunked) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx", kPage.size());
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + framing + "Connection: close\r\n\r\n" +
         (chunked ? std::string(size) + "\r\n" + kPage + "\r\n0\r\n\r\n" : kPage);
}

struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  Reply reply;                  // for every request
  int want;                     // exit status
  const char* has;              // in standard error ("" for success)
  const char* hasnt = nullptr;  // never in standard error
  std::string raw = {};         // when set, every request is answered with these bytes instead
};

// Each case's run ends in its exit status with one error line (or none)
// that holds what the case says.
void ExpectOneErrorLine(std::vector<HostileCase> cases) {
  for (auto& c : cases) {
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    fake.SetDefault(c.reply);
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    // The bomb (256 MiB inflated) and the 50 MiB detail take up to 8 s each
    // under the sanitizers on two cores, and several times that on a busy
    // machine; the run's time-out only bounds a run that hangs, so it must
    // not be what ends them.
    o.timeout = std::chrono::seconds(120);
    std::optional<httpx::testing::RawServer> raw;
    if (!c.raw.empty()) {
      raw.emplace(c.raw);
      o.env = testkit::MergeEnv(o.env, {{"CORVANE_BASE_URL", raw->URL("")}});
    }
    for (auto& a : c.args)
      if (a.empty()) a = fake.BaseURL();
    auto r = testkit::RunInProcess(c.args, o);
    EXPECT_EQ(r.exit_code, c.want) << c.name << " " << testkit::Describe(r);
    if (c.want != 0) {
      EXPECT_EQ(ErrorLines(r.err), 1u) << c.name << " " << r.err.substr(0, 400);
      EXPECT_NE(r.err.find(c.has), std::string::npos) << c.name << " " << r.err.substr(0, 400);
      EXPECT_LT(r.err.size(), 4096u) << c.name << " " << r.err.substr(0, 400);
    }
    if (c.hasnt) {
      EXPECT_EQ(r.err.find(c.hasnt), std::string::npos) << c.name << " " << r.err.substr(0, 400);
    }
  }
}

TEST(HostileReplies, OneErrorLineAndItsExitStatus) {
  ExpectOneErrorLine({
      {"deep JSON list", {"project", "list"}, Reply::Text(200, DeepArray(), "application/json"), 1, "nest"},
      {"deep JSON error body", {"project", "list"}, Reply::Text(500, DeepArray(), "application/json"), 5, "500"},
      {"deep 422 loc",
       {"key", "list"},
       Reply::Text(422, R"({"detail":[{"msg":"bad","loc":[)" + DeepArray() + "]}]}", "application/json"),
       1,
       "nest"},
      {"422 text detail",
       {"key", "list"},
       Reply::Text(422, R"({"detail":"name already taken"})", "application/json"),
       1,
       "name already taken"},
      {"compressed page", {"project", "list"}, Compressed(kPage), 0, ""},
      {"deep XML list",
       {"project", "list"},
       Reply::Text(200, DeepXML(), "application/xml"),
       1,
       "undefined response type"},
      {"deep XML error body", {"project", "list"}, Reply::Text(500, DeepXML(), "text/xml"), 5, "500"},
      {"deep user reply",
       {"login", "--url", "", "--api-key", "k-123456789"},
       Reply::Text(200, DeepArray(), "application/json"),
       1,
       "failed to decode user response"},
      {"status ignores bodies", {"status"}, Reply::Text(200, DeepArray(), "application/json"), 0, ""},
      // A detail of any size is cut, at a character boundary, in the line.
      {"echoed token",
       {"key", "add", "--name", "k", "--token", "ghp_echoedtoken4242"},
       Reply::Json(404, {{"detail", "no such provider for ghp_echoedtoken4242"}}),
       4,
       "no such provider for [REDACTED]",
       "ghp_echoedtoken4242"},
      // A credential of the wrong type is named by its field, never shown.
      {"numeric api_key",
       {"profile", "create", "--name", "x", "--provider", "openai", "--credentials",
        R"({"type":"api_key","api_key":987654321})"},
       Reply::Json(200, {{"_id", "p-1"}}),
       1,
       "ApiKeyCredentials.api_key",
       "987654321"},
      // Header lines of blanks after another header (obsolete folding) are
      // read soundly, on a success as on a failure.
      {"blank header line", {"project", "list"}, {}, 0, "", "internal error", RawReply(200, " ", kPage)},
      {"tab header line", {"project", "list"}, {}, 0, "", "internal error", RawReply(200, "\t", kPage)},
      {"mixed blank header lines",
       {"project", "list"},
       {},
       0,
       "",
       "internal error",
       RawReply(200, " \t \r\n\t\r\n \t", kPage)},
      {"blank header line on a failure",
       {"project", "list"},
       {},
       5,
       "down",
       "internal error",
       RawReply(500, " ", R"({"detail":"down"})")},
      {"tab header line on a failure",
       {"key", "list"},
       {},
       5,
       "down",
       "internal error",
       RawReply(503, "\t", R"({"detail":"down"})")},
  });
}

// The two largest replies, each a test of its own: inflating the bomb and
// reading the detail take most of a minute each under the sanitizers.
TEST(HostileReplies, ACompressedBombEndsInOneErrorLine) {
  ExpectOneErrorLine({
      {"compressed bomb",
       {"project", "list"},
       Compressed(R"({"docs":[")", size_t{300} << 20),
       1,
       "reply body larger than 256 MiB"},
      // No operation here accepts XML: a deep XML reply is refused unread, and
      // an XML error body leaves the status line.
  });
}

TEST(HostileReplies, A50MiBDetailEndsInOneErrorLine) {
  ExpectOneErrorLine({
      {"50 MiB detail",
       {"project", "list"},
       Reply::Text(500, "{\"detail\":\"" + HugeDetail() + "\"}", "application/json"),
       5,
       "(cut, ",
       "\xc3\""},
      // A token this run sent, echoed back in a refusal, shows masked.
  });
}

// A reply's lengths as HTTP/1.1 reads them: chunks over a length, one
// length repeated, and lengths that differ.
TEST(HostileReplies, ReplyLengthsAsHttp11ReadsThem) {
  ExpectOneErrorLine({
      {"chunks beside a length past the bound",
       {"project", "list"},
       {},
       0,
       "",
       "larger",
       FramedPage("Content-Length: 300000000\r\nTransfer-Encoding: chunked\r\n", true)},
      {"a length repeated as a list",
       {"project", "list"},
       {},
       0,
       "",
       "Content-Length",
       FramedPage("Content-Length: " + std::to_string(kPage.size()) + ", " + std::to_string(kPage.size()) + "\r\n",
                  false)},
      {"lengths that differ in a list",
       {"project", "list"},
       {},
       1,
       "the reply has conflicting Content-Length values",
       "JSON",
       FramedPage("Content-Length: 10, " + std::to_string(kPage.size()) + "\r\n", false)},
      {"lengths that differ on two lines",
       {"key", "list"},
       {},
       1,
       "the reply has conflicting Content-Length values",
       "JSON",
       FramedPage("Content-Length: " + std::to_string(kPage.size()) + "\r\nContent-Length: 10\r\n", false)},
      {"a blank line, then the end of the headers",
       {"status"},
       {},
       0,
       "",
       "internal error",
       "HTTP/1.1 200 OK\r\nX-A: a\r\n \r\n\r\n{}"},
  });
}

// A reply that would send a git token on to another origin is refused, naming
// where it pointed; the password of the configured URL shows nowhere.
TEST(HostileReplies, RedirectOfABodyToAnotherOrigin) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  // Same server, other origin: "localhost" is not "127.0.0.1".
  std::string away = "http://localhost:" + std::to_string(fake.port()) + "/collect";
  Reply redirect = Reply::Text(307, "", "text/plain");
  redirect.headers = {{"Location", away}};
  fake.SetDefault(redirect);
  testkit::RunOptions o;
  o.env = testkit::DeploymentEnv(fake);
  o.env.push_back({"CORVANE_BASE_URL", "http://user:pa55word@127.0.0.1:" + std::to_string(fake.port())});
  auto r = testkit::RunInProcess({"key", "add", "--name", "k", "--token", "ghp_tokenvalue123"}, o);
  EXPECT_NE(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.err.find("redirect to another origin not followed with a request body: \"" + away + "\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("user:xxxxx@127.0.0.1"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("pa55word"), std::string::npos) << r.err;
  for (const auto& q : fake.Requests()) EXPECT_NE(q.path, "/collect") << "the body followed the redirect";
}

}  // namespace hostile_test

namespace hostile_test {

// Numbers in free-form values keep every digit they arrived with, in the
// document and in the text form.
TEST(HostileReplies, FreeValuesKeepExactNumbers) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  const std::string payload =
      R"({"big":18446744073709551616,"long":3.141592653589793238462643383279,"neg":-99999999999999999999,)"
      R"("small":0.1,"int":42,"list":[1.0,123456789012345678901234567890]})";
  fake.SetDefault(Reply::Text(200,
                              R"({"docs":[{"eventId":"e","type":"assistant.delta","agentRunId":"r","payload":)" +
                                  payload + R"(}],"hasMore":false})",
                              "application/json"));
  testkit::RunOptions o;
  o.env = testkit::DeploymentEnv(fake);
  for (bool json : {true, false}) {
    std::vector<std::string> args = {"task", "logs", "t1"};
    if (json) args.insert(args.begin(), {"--output-format", "json"});
    auto r = testkit::RunInProcess(args, o);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    for (const char* want : {"18446744073709551616", "3.141592653589793238462643383279", "-99999999999999999999",
                             "123456789012345678901234567890", "0.1", "42"}) {
      EXPECT_NE(r.out.find(want), std::string::npos) << (json ? "json: " : "text: ") << want << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("18446744073709552000"), std::string::npos) << r.out;
  }
}

// Refusals on the generated client paths of several groups end with the
// exit status the README gives for the HTTP status.
TEST(HostileReplies, ServiceStatusesGiveTheirExitStatus) {
  const std::string project = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
  const std::vector<std::vector<std::string>> commands = {
      {"task", "get", "t1"},
      {"task", "pr", "t1"},
      {"changeset", "get", "cs1", "-p", project},
      {"target", "list", "-p", project},
      {"maintain", "issues", "get", "u-1"},
      {"maintain", "issues", "confirm", "u-1"},
      {"maintain", "issues", "pr", "u-1", "-p", project},
  };
  for (auto [status, want] : std::vector<std::pair<int, int>>{{401, 3}, {403, 3}, {404, 4}, {500, 5}, {503, 5}}) {
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    fake.SetDefault(Reply::Json(status, {{"detail", "refused here"}}));
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    for (const auto& args : commands) {
      auto r = testkit::RunInProcess(args, o);
      EXPECT_EQ(r.exit_code, want) << status << " " << args[0] << " " << args[1] << " " << testkit::Describe(r);
      EXPECT_NE(r.err.find("refused here"), std::string::npos) << status << " " << args[1] << " " << r.err;
      EXPECT_EQ(r.out, "") << status << " " << args[1];
    }
  }
}

}  // namespace hostile_test
