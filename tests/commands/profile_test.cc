// The profile group against a fake deployment: credentials from each flag
// (standard input included) and what is refused before sending, the secrets
// kept out of every output, the profile block, paging, the catalogue and the
// delete confirmation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace profile_test {

using nlohmann::json;
using testkit::Reply;

const std::string kRoot = "/movrindel-sorbel";
constexpr const char* kSecret = "sk-VERY-SECRET-123";

class ProfileCmd : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    fake_.On("POST", kRoot + "/v1/profiles", Reply::Json(201, profile("p1", false)));
    fake_.On("PATCH", kRoot + "/v1/profiles/p1", Reply::Json(200, profile("p1", true)));
  }
  static json profile(const std::string& id, bool verify) {
    return {{"id", id},
            {"name", "main"},
            {"provider", "openai"},
            {"baseUrl", nullptr},
            {"sslVerify", verify},
            {"sslCert", "PEM-FROM-REPLY"},
            {"cacheTtl", nullptr},
            {"modelCount", 2},
            {"createdAt", "2025-01-02T03:04:05+00:00"},
            {"updatedAt", "2025-01-02T03:04:05Z"}};
  }
  // Runs and returns the one body sent to `method` (nothing when none).
  std::optional<json> BodySent(const std::string& method, const std::string& path) {
    auto reqs = fake_.RequestsTo(method, kRoot + path);
    if (reqs.size() != 1) return std::nullopt;
    return json::parse(reqs[0].body);
  }
  testkit::Sandbox files_;
};

TEST_F(ProfileCmd, CredentialsFromEachFlag) {
  files_.WriteFile("aws.json", R"({"type":"aws_iam","access_key":"AK","secret_key":"SK","region":"eu-west-1"})");
  files_.WriteFile("cert.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::optional<std::string> input;
    json body;
  };
  const std::vector<Case> cases = {
      {"an API key",
       {"--api-key", kSecret},
       std::nullopt,
       {{"name", "n"},
        {"provider", "openai"},
        {"sslVerify", true},
        {"credentials", {{"type", "api_key"}, {"api_key", kSecret}}}}},
      {"an API key from standard input",
       {"--api-key", "-"},
       std::string(kSecret) + "\n",
       {{"name", "n"},
        {"provider", "openai"},
        {"sslVerify", true},
        {"credentials", {{"type", "api_key"}, {"api_key", kSecret}}}}},
      {"no authentication, TLS verification off, a base URL and cache hint",
       {"--no-auth", "--ssl-verify=false", "--base-url", "http://localhost:11434", "--cache-ttl", "5m"},
       std::nullopt,
       {{"name", "n"},
        {"provider", "openai"},
        {"sslVerify", false},
        {"credentials", {{"type", "none"}}},
        {"baseUrl", "http://localhost:11434"},
        {"cacheTtl", "5m"}}},
      {"a credentials file and a certificate",
       {"--credentials-file", files_.Path("aws.json"), "--ssl-cert-file", files_.Path("cert.pem")},
       std::nullopt,
       {{"name", "n"},
        {"provider", "openai"},
        {"sslVerify", true},
        {"sslCert", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
        {"credentials", {{"type", "aws_iam"}, {"access_key", "AK"}, {"secret_key", "SK"}, {"region", "eu-west-1"}}}}},
      {"a credentials object from standard input, keys it does not know dropped",
       {"--credentials", "-"},
       "{\"type\": \"azure_api_key\",\n \"api_key\": \"AZ\", \"note\": \"x\"}\n",
       {{"name", "n"},
        {"provider", "openai"},
        {"sslVerify", true},
        {"credentials", {{"type", "azure_api_key"}, {"api_key", "AZ"}}}}},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"profile", "create", "--name", "n", "--provider", "openai"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, false, c.input);
    ASSERT_EQ(r.exit_code, 0) << c.name << "\n" << testkit::Describe(r);
    auto body = BodySent("POST", "/v1/profiles");
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(*body, c.body) << c.name;
    for (const char* secret : {kSecret, "\"SK\"", "BEGIN CERTIFICATE", "PEM-FROM-REPLY"}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << c.name << ": " << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << c.name << ": " << r.err;
    }
    EXPECT_NE(r.out.find("Profile created"), std::string::npos) << c.name;
    EXPECT_NE(r.out.find("Browse its catalog: corvane profile catalog p1"), std::string::npos) << c.name;
  }
}

// Every text of a credentials object given is a secret of the run, plain
// settings aside: a refusal that echoes the object shows none of them.
TEST_F(ProfileCmd, AnEchoOfTheCredentialsShowsNoneOfTheirTexts) {
  const std::string creds = R"({"type":"gcp","project_id":"proj-1","location":"us-central1",)"
                            R"("service_account_json":"{\"private_key\":\"PK-inner-0123456789\"}",)"
                            R"("pwd":"PwdValue-7788","nested":{"l":["ListValue-4455",{"k":"DeepValue-1122"}]}})";
  files_.WriteFile("gcp.json", creds);
  fake_.On("POST", kRoot + "/v1/profiles", Reply::Json(422, {{"detail", "invalid credentials " + creds}}));
  const struct {
    const char* name;
    std::vector<std::string> flags;
    std::optional<std::string> input;
  } cases[] = {
      {"by flag", {"--credentials", creds}, std::nullopt},
      {"from a file", {"--credentials-file", files_.Path("gcp.json")}, std::nullopt},
      {"from standard input", {"--credentials", "-"}, creds + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool json_mode : {false, true}) {
      std::vector<std::string> args = {"profile", "create", "--name", "n", "--provider", "vertex"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      auto r = Run(args, json_mode, c.input);
      EXPECT_NE(r.exit_code, 0) << testkit::Describe(r);
      for (const char* secret : {"PwdValue", "ListValue", "DeepValue", "PK-inner"}) {
        EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << secret << "\n" << testkit::Describe(r);
      }
      EXPECT_NE(r.err.find("us-central1"), std::string::npos) << r.err;
    }
  }
}

TEST_F(ProfileCmd, RefusedBeforeSending) {
  files_.WriteFile("empty.json", "");
  files_.WriteFile("noregion.json", R"({"type":"aws_iam","access_key":"AK","secret_key":"SK"})");
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::optional<std::string> input;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no credentials",
       {},
       std::nullopt,
       "credentials required: pass --api-key, --no-auth, --credentials, or --credentials-file"},
      {"two credential flags",
       {"--api-key", kSecret, "--no-auth"},
       std::nullopt,
       "only one of --api-key, --credentials, --credentials-file and --no-auth may be given"},
      {"credentials that are not JSON",
       {"--credentials", std::string("{\"api_key\":\"") + kSecret},
       std::nullopt,
       "--credentials is not valid JSON"},
      {"valid JSON of an unknown type",
       {"--credentials", R"({"type":"oauth"})"},
       std::nullopt,
       "unknown credentials type \"oauth\": expected api_key, aws_api_key, aws_iam, azure_api_key, gcp, or none"},
      {"an empty credentials file",
       {"--credentials-file", files_.Path("empty.json")},
       std::nullopt,
       files_.Path("empty.json") + " is not valid JSON"},
      {"AWS IAM without its region",
       {"--credentials-file", files_.Path("noregion.json")},
       std::nullopt,
       "invalid aws_iam credentials: no value given for required property region"},
      {"a missing credentials file",
       {"--credentials-file", files_.Path("absent.json")},
       std::nullopt,
       "failed to read credentials file: "},
      {"a missing certificate",
       {"--no-auth", "--ssl-cert-file", files_.Path("absent.pem")},
       std::nullopt,
       "failed to read certificate file: "},
      {"an API key from empty standard input", {"--api-key", "-"}, std::nullopt, "no API key on standard input"},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"profile", "create", "--name", "n", "--provider", "openai"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, false, c.input);
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find(kSecret), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(fake_.Requests().empty()) << c.name;
  }
}

TEST_F(ProfileCmd, UpdateSendsOnlyWhatIsGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    json body;
  };
  const std::vector<Case> cases = {
      {"only the TLS setting", {"--ssl-verify=false"}, {{"sslVerify", false}}},
      {"a new key replaces the credentials",
       {"--api-key", kSecret},
       {{"credentials", {{"type", "api_key"}, {"api_key", kSecret}}}}},
      {"nothing", {}, json::object()},
      {"a new name", {"--name", "prod"}, {{"name", "prod"}}},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"profile", "update", "p1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << c.name << "\n" << testkit::Describe(r);
    auto body = BodySent("PATCH", "/v1/profiles/p1");
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(*body, c.body) << c.name;
    EXPECT_NE(r.out.find("Profile updated"), std::string::npos) << c.name;
  }
}

TEST_F(ProfileCmd, ReadsListsAndCatalogue) {
  fake_.On("GET", kRoot + "/v1/profiles/p1", Reply::Json(200, [] {
             auto p = profile("p1", false);
             p["credentials"] = {{"type", "api_key"}, {"api_key", kSecret}};
             return p;
           }()));
  auto r = Run({"profile", "get", "p1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("SSL verify:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("false"), std::string::npos);
  EXPECT_NE(r.out.find("2025-01-02T03:04:05Z"), std::string::npos) << r.out;
  r = Run({"profile", "get", "p1"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(*testkit::ParseOneJSON(r.out),
            json::parse(R"({"id":"p1","name":"main","provider":"openai","sslVerify":false,"modelCount":2,
                            "createdAt":"2025-01-02T03:04:05Z","updatedAt":"2025-01-02T03:04:05Z"})"));
  EXPECT_EQ(r.out.find(kSecret), std::string::npos);

  fake_.On("GET", kRoot + "/v1/profiles", [](const testkit::RecordedRequest& q) {
    const bool first = q.Query("page").value_or("1") == "1";
    return Reply::Json(200, {{"docs", {profile(first ? "p1" : "p2", true)}},
                             {"page", first ? 1 : 2},
                             {"totalPages", 2},
                             {"totalDocs", 2},
                             {"hasNextPage", first},
                             {"hasPrevPage", !first}});
  });
  r = Run({"profile", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Page 1 of 2 (2 total)"), std::string::npos) << r.out;
  auto reqs = fake_.RequestsTo("GET", kRoot + "/v1/profiles");
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().raw_query, "page=1&perPage=20");
  r = Run({"profile", "list", "--all"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("p2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Page "), std::string::npos) << r.out;

  fake_.On("GET", kRoot + "/v1/profiles/p1/model-catalog", Reply::Json(200, {{"items", json::array()}}));
  r = Run({"profile", "catalog", "p1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("The provider offers no catalog models (register entries manually with 'corvane model add')."),
            std::string::npos);
  fake_.On("GET", kRoot + "/v1/profiles/p1/model-catalog",
           Reply::Json(200, {{"items", {{{"modelId", "gpt-4o"}, {"displayName", "GPT-4o"}}}}}));
  r = Run({"profile", "catalog", "p1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("  gpt-4o" + std::string(34, ' ') + " GPT-4o"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Register: corvane model add --profile p1 --from-catalog <model-id>"), std::string::npos);

  fake_.On("GET", kRoot + "/v1/providers",
           Reply::Json(200, {{"items",
                              {{{"id", "azure"},
                                {"name", "Azure OpenAI"},
                                {"supportedCredentialTypes", {"azure_api_key", "none"}},
                                {"requiresBaseUrl", true},
                                {"modelCatalogType", "litellm"}}}}}));
  r = Run({"profile", "providers"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("azure_api_key, none"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("required"), std::string::npos) << r.out;

  fake_.On("GET", kRoot + "/v1/profiles/gone", Reply::Json(404, {{"detail", "no such profile"}}));
  r = Run({"profile", "get", "gone"});
  EXPECT_EQ(r.exit_code, 4) << testkit::Describe(r);
  EXPECT_NE(r.err.find("failed to get profile"), std::string::npos) << r.err;
}

TEST_F(ProfileCmd, ABaseURLsPasswordIsMaskedInTextOutput) {
  const std::string typed = "https://u:SECRET-PW@host/";
  auto withURL = [&] {
    auto p = profile("p1", true);
    p["baseUrl"] = typed;
    return p;
  };
  fake_.On("POST", kRoot + "/v1/profiles", Reply::Json(201, withURL()));
  fake_.On("PATCH", kRoot + "/v1/profiles/p1", Reply::Json(200, withURL()));
  fake_.On("GET", kRoot + "/v1/profiles/p1", Reply::Json(200, [&] {
             auto p = withURL();
             p["credentials"] = {{"type", "none"}};
             return p;
           }()));
  fake_.On("GET", kRoot + "/v1/profiles",
           Reply::Json(200, {{"docs", {withURL()}},
                             {"page", 1},
                             {"totalPages", 1},
                             {"totalDocs", 1},
                             {"hasNextPage", false},
                             {"hasPrevPage", false}}));
  const std::vector<std::vector<std::string>> commands = {
      {"profile", "create", "--name", "main", "--provider", "openai", "--no-auth", "--base-url", typed},
      {"profile", "update", "p1", "--base-url", typed},
      {"profile", "get", "p1"},
      {"profile", "list"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[1]);
    fake_.ClearRequests();
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.out.find("https://u:xxxxx@host/"), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find("SECRET-PW"), std::string::npos) << testkit::Describe(r);
    // The service is sent the URL as typed.
    for (const auto& q : fake_.Requests()) {
      if (!q.body.empty()) {
        EXPECT_EQ(json::parse(q.body)["baseUrl"], typed);
      }
    }
    // JSON output is the service's record.
    auto j = Run(args, true);
    ASSERT_EQ(j.exit_code, 0) << testkit::Describe(j);
    auto doc = testkit::ParseOneJSON(j.out);
    ASSERT_TRUE(doc) << j.out;
    EXPECT_EQ(args[1] == "list" ? (*doc)["docs"][0]["baseUrl"] : (*doc)["baseUrl"], typed);
  }
}

TEST_F(ProfileCmd, DeleteAsksFirst) {
  auto detail = profile("p1", true);
  detail["credentials"] = {{"type", "none"}};
  fake_.On("GET", kRoot + "/v1/profiles/p1", Reply::Json(200, detail));
  fake_.On("DELETE", kRoot + "/v1/profiles/p1", Reply::Text(204, ""));
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    bool jsonMode;
    std::optional<std::string> input;
    int exit;
    bool deleted;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"YES deletes", {}, false, "YES\n", 0, true, "Profile deleted"},
      {"anything else aborts", {}, false, "no\n", 0, false, "Aborted."},
      {"JSON mode needs --force", {}, true, std::nullopt, 1, false, ""},
      {"JSON mode with --force", {"--force"}, true, std::nullopt, 0, true, R"("profile_id": "p1")"},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"profile", "delete", "p1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, c.jsonMode, c.input);
    EXPECT_EQ(r.exit_code, c.exit) << c.name << "\n" << testkit::Describe(r);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(fake_.Count("DELETE", kRoot + "/v1/profiles/p1"), c.deleted ? 1u : 0u) << c.name;
    if (!c.jsonMode && c.flags.empty()) {
      // Standard output is no terminal here: the question is on standard error.
      EXPECT_NE(r.err.find("Delete profile \"main\" and its 2 model entries? Type 'yes' to confirm:"),
                std::string::npos)
          << c.name << ": " << r.err;
    }
  }
}

}  // namespace profile_test
