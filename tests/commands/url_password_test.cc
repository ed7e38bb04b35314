// A deployment URL with a password in it: the password is the run's own
// secret, so every text line and every JSON document that shows the URL
// masks it, while the configuration file keeps the URL as the user gave it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace url_password_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kPassword = "urlpw12345";

class URLPassword : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.Start());
    fake_.SetDefault(Reply::Json(200, json::object()));
    fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "user-7"}}));
    host_ = fake_.BaseURL().substr(std::string("http://").size());
  }
  // The deployment's URL with the user "bob" and `password`.
  std::string With(const std::string& password) const { return "http://bob:" + password + "@" + host_; }

  testkit::FakeDeployment fake_;
  std::string host_;
};

TEST_F(URLPassword, TextAndJSONMaskItTheFileKeepsIt) {
  const std::string url = With(kPassword), masked = With("xxxxx");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool configured;                // the environment names the deployment by `url`
    std::vector<std::string> text;  // lines of standard output in text mode
    // Where the JSON document has the URL, and that URL with its password.
    std::string json_pointer, json_url;
    std::string file_line;  // a whole line of the file; "": the command writes none
  } cases[] = {
      {"login",
       {"login", "--url", url, "--api-key", "good-key-123456"},
       false,
       {"  Deployment:          " + masked + "\n"},
       "/base_url",
       url,
       "CORVANE_BASE_URL=" + url},
      {"status",
       {"status"},
       true,
       {"  Pindar:              " + masked + "/movrindel-pindar\n"},
       "/services/0/url",
       url + "/movrindel-pindar",
       ""},
      {"config show",
       {"config", "show"},
       true,
       {"  Pindar:              " + masked + "/movrindel-pindar\n",
        "  Tamsel:              " + masked + "/movrindel-tamsel\n"},
       "/endpoints/pindar",
       url + "/movrindel-pindar",
       ""},
      {"config set CORVANE_BASE_URL",
       {"config", "set", "CORVANE_BASE_URL", url},
       false,
       {"Set CORVANE_BASE_URL = " + masked + "\n"},
       "/value",
       url,
       "CORVANE_BASE_URL=" + url},
      {"config set TAMSEL_URL",
       {"config", "set", "TAMSEL_URL", url + "/movrindel-tamsel"},
       false,
       {"Set TAMSEL_URL = " + masked + "/movrindel-tamsel\n"},
       "/value",
       url + "/movrindel-tamsel",
       "TAMSEL_URL=" + url + "/movrindel-tamsel"},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"text", "text on a terminal", "json"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      const bool json_mode = std::string(mode) == "json";
      testkit::Sandbox sb;
      testkit::RunOptions o;
      o.sandbox = &sb;
      if (c.configured) o.env = {{"CORVANE_BASE_URL", url}, {"CORVANE_API_KEY", "abcdefghijkl"}};
      o.env.push_back({"TERM", "xterm-256color"});
      o.terminal = std::string(mode) == "text on a terminal";
      std::vector<std::string> args = c.args;
      if (json_mode) args.insert(args.begin(), {"--output-format", "json"});
      auto r = testkit::RunInProcess(args, o);
      EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
      if (json_mode) {
        auto doc = testkit::ParseOneJSON(r.out);
        ASSERT_TRUE(doc) << r.out;
        std::string shown = c.json_url;
        shown.replace(shown.find(kPassword), std::string_view(kPassword).size(), "[REDACTED]");
        EXPECT_EQ(doc->value(json::json_pointer(c.json_pointer), json()), json(shown)) << r.out;
      } else {
        const std::string out = testkit::StripAnsi(r.out);
        for (const auto& line : c.text) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
      }
      EXPECT_EQ((r.out + r.err).find(kPassword), std::string::npos) << testkit::Describe(r);
      if (!c.file_line.empty()) {
        const std::string file = sb.ReadFile(sb.ConfigFile()).value_or("");
        EXPECT_NE(("\n" + file + "\n").find("\n" + c.file_line + "\n"), std::string::npos) << file;
      }
    }
  }
}

// A URL whose password holds a character that ends a URL's authority ("#",
// "/", "?") cannot be read; the error about it, in text and in JSON mode's
// config_error, quotes the URL with its user information replaced and no
// piece of the password as the reason.
TEST_F(URLPassword, AnErrorAboutTheURLNeverShowsThePassword) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    testkit::Pairs env;
    std::string password, shown;
  } cases[] = {
      {"status in JSON",
       {"--output-format", "json", "status"},
       {{"CORVANE_BASE_URL", "http://bob:pw#frag9Qzz@127.0.0.1:9"}},
       "frag9Qzz",
       "parse \"http://xxxxx@127.0.0.1:9/movrindel-pindar\": invalid port after host"},
      {"status",
       {"status"},
       {{"CORVANE_BASE_URL", "http://bob:LongSecretPart99#x@127.0.0.1:9"}},
       "LongSecretPart99",
       "parse \"http://xxxxx@127.0.0.1:9/movrindel-pindar\": invalid port after host"},
      {"a command",
       {"project", "list"},
       {{"CORVANE_BASE_URL", "http://bob:LongSecretPart99#x@127.0.0.1:9"}},
       "LongSecretPart99",
       "configuration error: PINDAR_URL: invalid URL: parse \"http://xxxxx@127.0.0.1:9/movrindel-pindar\": invalid "
       "port after host\n"},
      {"a service URL",
       {"--output-format", "json", "project", "list"},
       {{"CORVANE_BASE_URL", "http://127.0.0.1:9"}, {"TAMSEL_URL", "http://tam:Se/cr?et77Zq@127.0.0.1:9/t"}},
       "et77Zq",
       "configuration error: TAMSEL_URL: invalid URL: parse \"http://xxxxx@127.0.0.1:9/t\": invalid port after "
       "host\n"},
      {"config set",
       {"config", "set", "CORVANE_BASE_URL", "http://bob:LongSecretPart99#x@127.0.0.1:9"},
       {},
       "LongSecretPart99",
       "invalid CORVANE_BASE_URL \"http://xxxxx@127.0.0.1:9\": invalid URL: parse \"http://xxxxx@127.0.0.1:9\": "
       "invalid port after host\n"},
      {"login's typed URL",
       {"login", "--url", "htp://bob:LongSecretPart99@h", "--api-key", "k-123456789"},
       {},
       "LongSecretPart99",
       "invalid base URL \"htp://xxxxx@h\": must start with http:// or https:// (or be one of: dev, stg, prod)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox sb;
    testkit::RunOptions o;
    o.sandbox = &sb;
    o.env = c.env;
    o.env.push_back({"CORVANE_API_KEY", "k-123456789"});
    auto r = testkit::RunInProcess(c.args, o);
    EXPECT_NE(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << testkit::Describe(r);
    EXPECT_EQ((r.out + r.err).find(c.password), std::string::npos) << testkit::Describe(r);
    if (c.args[0] == "--output-format" && c.args[2] == "status") {
      auto doc = testkit::ParseOneJSON(r.out);
      ASSERT_TRUE(doc) << r.out;
      EXPECT_NE((*doc)["config_error"].get<std::string>().find(c.shown), std::string::npos) << r.out;
    }
  }
}

}  // namespace url_password_test
