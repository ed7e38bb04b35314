// The model group against a fake deployment: the preset list and groups,
// the registry's requests and pages, what is refused before sending, the
// validation verdict and the delete confirmation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace model_test {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::Reply;

const std::string kRoot = "/movrindel-sorbel";

using ModelCmd = testfixture::DeploymentTest;

json entry(const std::string& id, const std::string& code, const std::string& name) {
  return testkit::ModelEntry(id, code, name);
}

void servePresets(testkit::FakeDeployment& fake) {
  fake.On("GET", kRoot + "/v1/models/presets",
          Reply::Json(200, {{"highEffort", entry("id-gpt", "gpt", "GPT")},
                            {"mediumEffort", entry("id-gpt", "gpt", "GPT")},
                            {"lowEffort", entry("id-mini", "mini", "Mini")},
                            {"rest", {entry("id-claude", "claude", "Claude"), entry("id-mini", "mini", "Mini")}},
                            {"updatedAt", "2025-01-01T00:00:00Z"}}));
}

// The program's own words and figures are no secrets: the costs it sends
// are shown as given, and a decode error says the program's diagnosis.
TEST_F(ModelCmd, CostsAndDecodeErrorsAreShownAsTheProgramSaysThem) {
  json made = entry("e1", "m", "M");
  made["inputCostPerToken"] = "0.000003";
  made["cacheReadInputTokenCost"] = "0.0000003";
  fake_.On("POST", kRoot + "/v1/models", Reply::Json(200, made));
  auto r = Run({"model", "add", "--profile", "p1", "--model-id", "m", "--base-model", "m", "--name", "M",
                "--input-cost", "0.000003", "--cache-read-cost", "0.0000003"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_THAT(r.out, HasSubstr("0.000003 in / - out"));
  EXPECT_THAT(r.out, HasSubstr("0.0000003 read / - write"));
  EXPECT_THAT(r.out, Not(HasSubstr("[REDACTED]")));

  struct Case {
    const char* field;
    json value;
    const char* said;
  } cases[] = {
      {"inputCostPerToken", true,
       "json: cannot unmarshal bool into field ModelDetailResponse.inputCostPerToken of type string"},
      {"maxOutputTokens", "many",
       "json: cannot unmarshal string into field ModelDetailResponse.maxOutputTokens of type int32"},
  };
  for (const auto& c : cases) {
    json bad = entry("id-claude", "claude", "Claude");
    bad[c.field] = c.value;
    fake_.On("GET", kRoot + "/v1/models/presets",
             Reply::Json(200, {{"highEffort", entry("id-gpt", "gpt", "GPT")},
                               {"mediumEffort", entry("id-gpt", "gpt", "GPT")},
                               {"lowEffort", entry("id-mini", "mini", "Mini")},
                               {"rest", {bad}},
                               {"updatedAt", "2025-01-01T00:00:00Z"}}));
    auto e = Run({"model", "list"});
    EXPECT_NE(e.exit_code, 0) << testkit::Describe(e);
    EXPECT_THAT(e.err, HasSubstr(c.said)) << c.field;
  }
}

TEST_F(ModelCmd, ListAndGroupsFromThePresets) {
  servePresets(fake_);
  auto r = Run({"model", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.err.find("Fetching available models..."), std::string::npos);
  EXPECT_NE(r.out.find("Available models (3):\n\n"), std::string::npos) << r.out;
  // Sorted by code; the shared tier entry is listed once with both labels.
  const auto claude = r.out.find("  claude  id-claude");
  const auto gpt = r.out.find("  gpt     id-gpt");
  const auto mini = r.out.find("  mini    id-mini");
  ASSERT_NE(claude, std::string::npos) << r.out;
  ASSERT_NE(gpt, std::string::npos) << r.out;
  ASSERT_NE(mini, std::string::npos) << r.out;
  EXPECT_LT(claude, gpt);
  EXPECT_LT(gpt, mini);
  EXPECT_NE(r.out.find("GPT   (high, medium effort default)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Mini  (low effort default)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Second column is the catalogue ID: corvane discovery create --model <id> ..."),
            std::string::npos);

  r = Run({"model", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ(*doc, json::parse(R"([
    {"id":"id-claude","modelId":"claude","displayName":"Claude","provider":"openai"},
    {"id":"id-gpt","modelId":"gpt","displayName":"GPT","provider":"openai","effort":"high, medium"},
    {"id":"id-mini","modelId":"mini","displayName":"Mini","provider":"openai","effort":"low"}])"));

  r = Run({"model", "groups", "--task", "coding"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Model groups for task 'coding' (4):"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Rest"), std::string::npos);
  EXPECT_NE(r.out.find("claude, mini"), std::string::npos) << r.out;

  fake_.On("GET", kRoot + "/v1/models/presets", Reply::Json(503, {{"detail", "down"}}));
  r = Run({"model", "list"});
  EXPECT_EQ(r.exit_code, 5) << testkit::Describe(r);
  EXPECT_NE(r.err.find("failed to fetch models: failed to fetch model presets:"), std::string::npos) << r.err;
}

struct RequestCase {
  const char* name;
  std::vector<std::string> args;
  std::string method, path, query;
  std::string body;  // "" = none
};

TEST_F(ModelCmd, RequestsCarryWhatTheFlagsSay) {
  fake_.On("GET", kRoot + "/v1/models", Reply::Json(200, testkit::Page(json::array(), {.totalDocs = 7})));
  fake_.On("POST", kRoot + "/v1/models", Reply::Json(200, entry("e1", "m", "M")));
  fake_.On("PATCH", kRoot + "/v1/models/e1", Reply::Json(200, entry("e1", "m", "M")));
  fake_.On("DELETE", kRoot + "/v1/models/e1", Reply::Text(204, ""));
  fake_.On("POST", kRoot + "/v1/profiles/p1/models/from-catalog",
           Reply::Json(200, {{"items", {entry("e1", "a", "A"), entry("e2", "b", "B"), entry("e3", "c", "C")}}}));
  fake_.On("POST", kRoot + "/v1/models/validate",
           Reply::Json(200, {{{"modelId", "z"}, {"result", "valid"}}, {{"modelId", "a"}, {"result", "valid"}}}));
  const std::vector<RequestCase> cases = {
      {"registry defaults", {"model", "registry"}, "GET", "/v1/models", "page=1&perPage=20", ""},
      {"registry filters",
       {"model", "registry", "--profile", "p1", "--provider", "openai", "--page", "3", "--per-page", "5"},
       "GET",
       "/v1/models",
       "page=3&perPage=5&profileId=p1&provider=openai",
       ""},
      {"catalogue ids, repeated and comma-separated",
       {"model", "add", "--profile", "p1", "--from-catalog", "a,b", "--from-catalog", "c"},
       "POST",
       "/v1/profiles/p1/models/from-catalog",
       "",
       R"({"modelIds":["a","b","c"]})"},
      {"manual registration with a zero limit",
       {"model", "add", "--profile", "p1", "--model-id", "m", "--base-model", "b", "--name", "M", "--max-input-tokens",
        "0", "--cache-read-cost", "0.1"},
       "POST",
       "/v1/models",
       "",
       R"({"profileId":"p1","modelId":"m","baseModelId":"b","displayName":"M","maxInputTokens":0,
           "cacheReadInputTokenCost":"0.1"})"},
      {"update: a given zero limit is sent, an empty cost is not",
       {"model", "update", "e1", "--max-input-tokens", "0", "--input-cost", ""},
       "PATCH",
       "/v1/models/e1",
       "",
       R"({"maxInputTokens":0})"},
      {"update with no flag sends an empty object", {"model", "update", "e1"}, "PATCH", "/v1/models/e1", "", "{}"},
      {"update of names and effort",
       {"model", "update", "e1", "--name", "N", "--reasoning-effort", "high", "--max-output-tokens", "-1"},
       "PATCH",
       "/v1/models/e1",
       "",
       R"({"displayName":"N","defaultReasoningEffort":"high","maxOutputTokens":-1})"},
      {"validate in the order given",
       {"model", "validate", "z", "a"},
       "POST",
       "/v1/models/validate",
       "",
       R"({"modelIds":["z","a"]})"},
      {"forced delete", {"model", "delete", "e1", "--force"}, "DELETE", "/v1/models/e1", "", ""},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    auto r = Run(c.args);
    ASSERT_EQ(r.exit_code, 0) << c.name << "\n" << testkit::Describe(r);
    auto reqs = fake_.Requests();
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].method, c.method) << c.name;
    EXPECT_EQ(reqs[0].path, kRoot + c.path) << c.name;
    EXPECT_EQ(reqs[0].raw_query, c.query) << c.name;
    if (c.body.empty()) {
      EXPECT_EQ(reqs[0].body, "") << c.name;
    } else {
      EXPECT_EQ(json::parse(reqs[0].body), json::parse(c.body)) << c.name << ": " << reqs[0].body;
    }
  }
}

TEST_F(ModelCmd, RefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool jsonMode;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"manual registration without a base model",
       {"model", "add", "--profile", "p1", "--model-id", "m", "--name", "n"},
       false,
       "pass --from-catalog, or all of --model-id, --base-model, and --name for manual registration"},
      {"catalogue and manual together",
       {"model", "add", "--profile", "p1", "--from-catalog", "a", "--model-id", "m"},
       false,
       "--from-catalog and --model-id cannot be used together"},
      {"a token limit past 32 bits",
       {"model", "update", "e1", "--max-input-tokens", "2147483648"},
       false,
       "--max-input-tokens 2147483648 is out of range"},
      {"a negative limit past 32 bits",
       {"model", "add", "--profile", "p", "--model-id", "m", "--base-model", "b", "--name", "n", "--max-output-tokens",
        "-2147483649"},
       false,
       "--max-output-tokens -2147483649 is out of range"},
      {"add without a profile", {"model", "add", "--from-catalog", "a"}, false, "profile"},
      {"update without an entry", {"model", "update"}, false, "arg"},
      {"JSON mode delete without --force", {"model", "delete", "e1"}, true, "--force is required in JSON mode"},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    auto r = Run(c.args, c.jsonMode);
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(fake_.Requests().empty()) << c.name;
    if (c.jsonMode) {
      EXPECT_EQ(r.out, "") << c.name;
    }
  }
}

TEST_F(ModelCmd, ValidationVerdict) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    json reply;
    bool jsonMode;
    int exit;
    std::vector<std::string> out;  // pieces of standard output
    std::string err;               // a piece of standard error
  };
  const json oneFails = json::parse(R"([{"modelId":"a","result":"success"},
                                        {"modelId":"b","result":"failed","errorReason":"401 from provider"}])");
  const std::vector<Case> cases = {
      {"one of two fails: both lines, then the count",
       {"a", "b"},
       oneFails,
       false,
       1,
       {"  a  success\n", "  b  failed  401 from provider\n"},
       "1 of 2 model(s) failed validation"},
      {"JSON mode writes the results, then fails as text mode does",
       {"a", "b"},
       oneFails,
       true,
       1,
       {"\"errorReason\": \"401 from provider\""},
       "1 of 2 model(s) failed validation"},
      {"passing words in any letter case",
       {"a", "b", "c"},
       json::parse(R"([{"modelId":"a","result":"SUCCESS"},{"modelId":"b","result":"Valid"},
                       {"modelId":"c","result":"valid"}])"),
       false,
       0,
       {"  b  Valid\n"},
       "Validating 3 model entries..."},
      {"one entry",
       {"a"},
       json::parse(R"([{"modelId":"a","result":"valid"}])"),
       false,
       0,
       {"  a  valid\n"},
       "Validating 1 model entry..."},
  };
  for (const auto& c : cases) {
    fake_.On("POST", kRoot + "/v1/models/validate", Reply::Json(200, c.reply));
    std::vector<std::string> args = {"model", "validate"};
    args.insert(args.end(), c.ids.begin(), c.ids.end());
    auto r = Run(args, c.jsonMode);
    EXPECT_EQ(r.exit_code, c.exit) << c.name << "\n" << testkit::Describe(r);
    for (const auto& piece : c.out) EXPECT_NE(r.out.find(piece), std::string::npos) << c.name << ": " << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    if (c.jsonMode) {
      EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
    }
  }
}

// A model named twice is asked for once: one model back is all of it.
TEST_F(ModelCmd, CatalogueIdNamedTwiceIsOneModel) {
  fake_.On("POST", kRoot + "/v1/profiles/p1/models/from-catalog",
           Reply::Json(200, {{"items", json::array({entry("e1", "a", "A")})}}));
  auto r = Run({"model", "add", "--profile", "p1", "--from-catalog", "a,a"});
  EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.err.find("not registered"), std::string::npos) << r.err;
}

// A catalogue registration whose reply holds fewer models than were named
// names the ones not registered and fails, after what was registered.
TEST_F(ModelCmd, CatalogueIdsNotRegisteredAreNamed) {
  struct Case {
    const char* name;
    json items;
    int exit;
    std::string err;  // a piece of standard error; none when empty
  } cases[] = {
      {"one of three", json::array({entry("e1", "a", "A")}), 1, "2 of 3 model(s) not registered: b, c\n"},
      {"none", json::array(), 1, "3 of 3 model(s) not registered: a, b, c\n"},
      {"all, in another order", json::array({entry("e3", "c", "C"), entry("e1", "a", "A"), entry("e2", "b", "B")}), 0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("POST", kRoot + "/v1/profiles/p1/models/from-catalog", Reply::Json(200, {{"items", c.items}}));
    RunInEachMode({"model", "add", "--profile", "p1", "--from-catalog", "a,b", "--from-catalog", "c"},
                  [&](const testkit::RunResult& r, bool asJSON) {
                    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
                    EXPECT_EQ(fake_.Count("POST", kRoot + "/v1/profiles/p1/models/from-catalog"), 1u);
                    if (c.err.empty()) {
                      EXPECT_EQ(r.err.find("not registered"), std::string::npos) << r.err;
                    } else {
                      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
                    }
                    if (asJSON) {
                      auto doc = testkit::ParseOneJSON(r.out);
                      ASSERT_TRUE(doc) << r.out;
                      EXPECT_EQ(doc->size(), c.items.size());
                    } else {
                      EXPECT_NE(r.out.find(std::to_string(c.items.size()) + " model(s) registered"), std::string::npos)
                          << r.out;
                    }
                  });
  }
}

TEST_F(ModelCmd, DeleteAsksFirst) {
  fake_.On("GET", kRoot + "/v1/models/e1", Reply::Json(200, entry("e1", "gpt", "My \"GPT\"")));
  fake_.On("DELETE", kRoot + "/v1/models/e1", Reply::Text(204, ""));
  struct Case {
    const char* name;
    std::optional<std::string> input;
    bool jsonMode;
    bool deleted;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"yes in capitals", "  YES please\n", false, true, "Model entry deleted"},
      {"a lone y", "y\n", false, false, "Aborted."},
      {"end of input", std::nullopt, false, false, "Aborted."},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"model", "delete", "e1"};
    auto r = Run(args, c.jsonMode, c.input);
    ASSERT_EQ(r.exit_code, 0) << c.name << "\n" << testkit::Describe(r);
    // Standard output is no terminal here: the question is on standard error.
    EXPECT_NE(r.err.find("Delete model entry \"My \\\"GPT\\\"\" (gpt)? Type 'yes' to confirm:"), std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(fake_.Count("DELETE", kRoot + "/v1/models/e1"), c.deleted ? 1u : 0u) << c.name;
  }
  auto r = Run({"model", "delete", "e1", "--force"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(*testkit::ParseOneJSON(r.out), json::parse(R"({"model_id":"e1","status":"deleted"})"));
}

TEST_F(ModelCmd, RegistryAllPages) {
  fake_.On("GET", kRoot + "/v1/models", [&](const testkit::RecordedRequest& q) {
    const std::string page = q.Query("page").value_or("1");
    if (page == "1") return Reply::Json(200, testkit::Page({entry("e1", "a", "A")}, {.totalPages = 3, .totalDocs = 7}));
    if (page == "2")
      return Reply::Json(200, testkit::Page({entry("e2", "b", "B")}, {.page = 2, .totalPages = 3, .totalDocs = 7}));
    // The last page repeats the one before: the walk stops instead of
    // looping.
    return Reply::Json(
        200, testkit::Page({entry("e2", "b", "B")}, {.page = 3, .totalPages = 3, .totalDocs = 7, .next = false}));
  });
  auto r = Run({"model", "registry", "--all", "--per-page", "1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Configured model entries"), std::string::npos);
  EXPECT_NE(r.out.find("B · openai"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Page "), std::string::npos) << r.out;
  EXPECT_EQ(fake_.Count("GET", kRoot + "/v1/models"), 3u);

  r = Run({"model", "registry", "--all"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["docs"].size(), 2u);
  EXPECT_EQ((*doc)["page"], 1);
  EXPECT_EQ((*doc)["totalPages"], 1);
  EXPECT_EQ((*doc)["totalDocs"], 7);
  EXPECT_EQ((*doc)["hasNextPage"], false);

  r = Run({"model", "registry"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Page 1 of 3 (7 total)"), std::string::npos) << r.out;
}

}  // namespace model_test
