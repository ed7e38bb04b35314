// Presets of the model gateway: what is derived from them, how a model named
// on the command line resolves, and the main platform's model settings read
// through the gateway.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "internal/corvane/errors.h"
#include "internal/corvane/models.h"
#include "internal/httpx/loopback_server_test.h"

namespace corvane {
namespace presets_test {

using namespace std::chrono_literals;

// The plain lower-case, hyphenated form; the UUID cases below wrap it in braces, prefixes and
// stray characters to see which forms still count.
constexpr const char* kUUID = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";

// Effort is left empty on purpose: the labels a case expects must come from availableModels, not
// from the input.
ModelPreset P(std::string id, std::string code, std::string name = "", std::string provider = "") {
  return {std::move(id), std::move(code), std::move(name), std::move(provider), ""};
}

// A gateway model entry with every required key.
std::string Entry(const std::string& id, const std::string& code, const std::string& provider = "openai") {
  // The display name is always "Name " plus the code, which lets a test ask for "Name mini" and
  // show that only the code is matched. Limits and costs are null, so every required key is there
  // without a value.
  return R"({"id":")" + id + R"(","modelId":")" + code + R"(","baseModelId":"","displayName":"Name )" + code +
         R"(","profile":{"id":"p","name":"main","provider":")" + provider +
         R"("},"maxInputTokens":null,"maxOutputTokens":null,"inputCostPerToken":null,"outputCostPerToken":null,)"
         R"("cacheReadInputTokenCost":null,"cacheCreationInputTokenCost":null,"defaultReasoningEffort":null,)"
         R"("metadata":{"needsCostConfiguration":false}})";
}

// `rest` is pasted between the brackets as it stands: empty text gives [], and several entries
// would need their own commas. The default time has a fraction and an offset, so a test can see
// that the fraction is dropped and the offset kept.
std::string Presets(const std::string& high, const std::string& medium, const std::string& low,
                    const std::string& rest = "", const std::string& updated = "2025-06-01T10:20:30.5+02:00") {
  return R"({"highEffort":)" + high + R"(,"mediumEffort":)" + medium + R"(,"lowEffort":)" + low + R"(,"rest":[)" +
         rest + R"(],"updatedAt":")" + updated + R"("})";
}

TEST(ModelPresetsDerived, AvailableModelsOncePerEntryTiersFirst) {
  struct Case {
    const char* name;
    ModelPresets in;
    // An entry outside the tiers has no label, so its line ends in a space, as in "r llama ".
    std::vector<std::string> want;  // "id code effort"
  };
  // Entries are told apart by id, not by code. Entry x in the high and medium slots gives the one
  // line "x gpt high, medium", while code gpt under ids a and b gives two lines. The position is
  // that of the first sighting, tiers before the rest.
  const std::vector<Case> cases = {
      {"three tiers and a rest",
       {P("h", "gpt"), P("m", "claude"), P("l", "mini"), {P("r", "llama")}, ""},
       {"h gpt high", "m claude medium", "l mini low", "r llama "}},
      {"one entry in two tiers is listed once, labels in tier order",
       {P("x", "gpt"), P("x", "gpt"), P("l", "mini"), {}, ""},
       {"x gpt high, medium", "l mini low"}},
      {"a slot without an entry id is left out; a rest entry also in a tier keeps the tier's place",
       {P("", "gpt"), P("m", "claude"), P("l", "mini"), {P("l", "mini"), P("", "lost")}, ""},
       {"m claude medium", "l mini low"}},
      {"one code under two entry ids is listed twice",
       {P("a", "gpt"), P("", ""), P("", ""), {P("b", "gpt")}, ""},
       {"a gpt high", "b gpt "}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& m : availableModels(c.in)) got.push_back(m.ID + " " + m.ModelID + " " + m.Effort);
    // The vectors are compared whole, so order and repeats count as well as content.
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ModelPresetsDerived, RolesGroupsAndTaskModels) {
  struct Case {
    const char* name;
    ModelPresets in;
    // Exact JSON texts, so key order, left-out keys and the difference between null and [] are all
    // part of what is checked.
    std::string prefs, globals, groups, tasks;
  };
  // In the first case the rest holds the codes R, "" and H. The group drops only the empty one,
  // giving ["R","H"] and maxEntries 2, while the task list also drops H because the high tier
  // already named it. With medium empty, scoring shrinks to ["H","L"] and the two roles that take
  // M in the first case take H.
  const std::vector<Case> cases = {
      {"every tier set, a rest with a code-less entry and a repeat",
       {P("h", "H", "High", "openai"), P("m", "M"), P("l", "L"), {P("r1", "R"), P("r2", ""), P("r3", "H")}, ""},
       R"({"defaultLlm":"H","defaultBigAiModel":"H","defaultCodeGenerationLlms":["H"],"defaultScoringLlms":["H","M","L"],)"
       R"("defaultChatLlm":"H","defaultPairCoderLlm":"H","defaultExtractionLlm":"M","defaultPullRequestLlm":"H",)"
       R"("defaultReportGenerationLlm":"M"})",
       R"({"defaultLlm":"H","defaultBig":"H","defaultCodeGenerationLlms":["H"],"defaultScoringLlms":["H","M","L"],)"
       R"("defaultChatLlm":"H","defaultPairCoderLlm":"H","defaultExtractionLlm":"M","defaultPullRequestLlm":"H",)"
       R"("defaultReportGenerationLlm":"M"})",
       R"([{"name":"High Effort","maxEntries":1,"modelRefs":["H"],"task":"High Effort"},)"
       R"({"name":"Medium Effort","maxEntries":1,"modelRefs":["M"],"task":"Medium Effort"},)"
       R"({"name":"Low Effort","maxEntries":1,"modelRefs":["L"],"task":"Low Effort"},)"
       R"({"name":"Rest","maxEntries":2,"modelRefs":["R","H"],"task":"rest"}])",
       R"([{"code":"H","name":"High","service":"openai"},{"code":"M","name":""},{"code":"L","name":""},)"
       R"({"code":"R","name":""}])"},
      {"medium empty: extraction and reports fall back to high; no rest group",
       {P("h", "H"), P("m", ""), P("l", "L"), {}, ""},
       R"({"defaultLlm":"H","defaultBigAiModel":"H","defaultCodeGenerationLlms":["H"],"defaultScoringLlms":["H","L"],)"
       R"("defaultChatLlm":"H","defaultPairCoderLlm":"H","defaultExtractionLlm":"H","defaultPullRequestLlm":"H",)"
       R"("defaultReportGenerationLlm":"H"})",
       R"({"defaultLlm":"H","defaultBig":"H","defaultCodeGenerationLlms":["H"],"defaultScoringLlms":["H","L"],)"
       R"("defaultChatLlm":"H","defaultPairCoderLlm":"H","defaultExtractionLlm":"H","defaultPullRequestLlm":"H",)"
       R"("defaultReportGenerationLlm":"H"})",
       R"([{"name":"High Effort","maxEntries":1,"modelRefs":["H"],"task":"High Effort"},)"
       R"({"name":"Medium Effort","maxEntries":1,"modelRefs":null,"task":"Medium Effort"},)"
       R"({"name":"Low Effort","maxEntries":1,"modelRefs":["L"],"task":"Low Effort"}])",
       R"([{"code":"H","name":""},{"code":"L","name":""}])"},
      {"nothing set: lists of the global defaults are null; a rest without codes has an empty list",
       {P("", ""), P("", ""), P("", ""), {P("r", "")}, ""},
       "{}",
       R"({"defaultCodeGenerationLlms":null,"defaultScoringLlms":null})",
       R"([{"name":"High Effort","maxEntries":1,"modelRefs":null,"task":"High Effort"},)"
       R"({"name":"Medium Effort","maxEntries":1,"modelRefs":null,"task":"Medium Effort"},)"
       R"({"name":"Low Effort","maxEntries":1,"modelRefs":null,"task":"Low Effort"},)"
       R"({"name":"Rest","maxEntries":0,"modelRefs":[],"task":"rest"}])",
       "[]"},
  };
  for (const auto& c : cases) {
    // Both role records come from the same input; they differ in the key defaultBig against
    // defaultBigAiModel, and in how empty lists are written.
    EXPECT_EQ(ToJSON(presetsToPreferences(c.in)).dump(), c.prefs) << c.name;
    EXPECT_EQ(ToJSON(presetsToGlobalDefaults(c.in)).dump(), c.globals) << c.name;
    Json groups = Json::array();
    for (const auto& g : presetsToGroups(c.in)) groups.push_back(ToJSON(g));
    EXPECT_EQ(groups.dump(), c.groups) << c.name;
    Json tasks = Json::array();
    for (const auto& t : presetsToAIModels(c.in)) tasks.push_back(ToJSON(t));
    EXPECT_EQ(tasks.dump(), c.tasks) << c.name;
  }
}

TEST(ModelPresetsDerived, UUIDForms) {
  struct Case {
    std::string text;
    bool want;
  };
  // The outer characters of the 38-character form are not checked, so x...y passes like {...}. The
  // urn:uuid: prefix is matched without regard to case, but a misspelt one fails. The last two
  // UUID-like texts have a non-hex g at the end and a digit where the first hyphen belongs.
  const std::vector<Case> cases = {
      {kUUID, true},
      {"0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B", true},
      {"0f8e2a4c1b3d4e5f8a9b0c1d2e3f4a5b", true},
      {std::string("{") + kUUID + "}", true},
      {std::string("x") + kUUID + "y", true},
      {std::string("URN:uuid:") + kUUID, true},
      {std::string("urn:uuix:") + kUUID, false},
      {"0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5g", false},
      {"0f8e2a4c11b3d-4e5f-8a9b-0c1d2e3f4a5b", false},
      {"gpt-4o", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeUUID(c.text), c.want) << c.text;
}

class GatewayPresets : public ::testing::Test {
 protected:
  // Starts a loopback gateway that answers every GET under /sb/ with the current status and body,
  // and builds the services on it. The main platform gets the address /tamsel, for which no
  // handler is registered here, so a settings call that went there would not be served the
  // presets.
  void SetUp() override {
    srv_.server.Get(R"(/sb/.*)", [this](const httplib::Request& q, httplib::Response& s) {
      // Handlers run on the server's threads while the test thread changes the reply and reads the
      // record, hence the lock.
      std::lock_guard<std::mutex> l(mu_);
      paths_.push_back(q.path);
      auths_.push_back(q.get_header_value("Authorization"));
      s.status = status_;
      s.set_content(body_, "application/json");
    });
    srv_.Start();
    auto cfg = std::make_shared<config::Config>();
    cfg->SorbelURL = srv_.URL("/sb");
    cfg->TamselURL = srv_.URL("/tamsel");
    cfg->APIKey = "key-1";
    cfg->Timeout = 5s;
    svc_ = NewServices(cfg);
  }
  // The reply stays in force for every later request until the next call.
  void Serve(int status, std::string body) {
    std::lock_guard<std::mutex> l(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  // Takes the record and empties it, so each call counts only the requests made since the one
  // before.
  std::vector<std::string> Paths() {
    std::lock_guard<std::mutex> l(mu_);
    return std::exchange(paths_, {});
  }

  httpx::testing::LoopbackServer srv_;
  std::mutex mu_;
  int status_ = 200;
  std::string body_;
  // auths_ is not emptied by Paths() and keeps the header of every request the test has made.
  std::vector<std::string> paths_, auths_;
  std::shared_ptr<Services> svc_;
  core::Context ctx_ = core::Context::Background();
};

// Covers the ways a model named by text ends: passed through, found, ambiguous, unknown, or failed
// at the gateway. The request count shows which of them are settled without asking the gateway.
TEST_F(GatewayPresets, ResolveModelID) {
  const std::string two =
      Presets(Entry("id-h", "gpt"), Entry("id-m", "claude"), Entry("id-l", "mini"), Entry("id-r", "gpt", "azure"));
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::string body;
    // For a failure this is only the beginning of the error text, so the case of a missing key
    // need not spell out the decoder's own message.
    std::string want;  // the id, or the error text
    bool ok;
    // 0 for empty text and for a UUID, which are returned unchanged; every other text costs one
    // fetch of the presets.
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"empty text, nothing sent", "", 200, two, "", true, 0},
      {"an upper-case UUID as given, nothing sent", "0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B", 200, two,
       "0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B", true, 0},
      {"a unique code", "claude", 200, two, "id-m", true, 1},
      {"a code served by two entries", "gpt", 200, two, "model type \"gpt\" is ambiguous, candidates: id-h, id-r",
       false, 1},
      {"the display name does not match", "Name mini", 200, two,
       "no model matching \"Name mini\" - use `corvane model list` to see available models", false, 1},
      {"case differs", "Claude", 200, two,
       "no model matching \"Claude\" - use `corvane model list` to see available models", false, 1},
      {"the gateway fails", "claude", 503, R"({"detail":"down"})",
       "resolving model \"claude\": failed to fetch model presets: 503 Service Unavailable", false, 1},
      {"a reply lacking a key", "claude", 200, R"({"highEffort":{}})",
       "resolving model \"claude\": failed to fetch model presets:", false, 1},
      {"an empty reply", "claude", 200, "",
       "resolving model \"claude\": failed to fetch model presets: empty reply from the service", false, 1},
  };
  for (const auto& c : cases) {
    Serve(c.status, c.body);
    auto got = svc_->LLMPtr()->ResolveModelID(ctx_, c.text);
    // Reading the count also clears it for the next case.
    EXPECT_EQ(Paths().size(), c.requests) << c.name;
    // ASSERT rather than EXPECT: the lines below read either the value or the error, and must not
    // run on a result in the other state.
    ASSERT_EQ(got.has_value(), c.ok) << c.name << ": " << (got ? *got : got.error().Text());
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      // Cuts the error to the length of the expected text, which makes this a prefix match.
      EXPECT_EQ(got.error().Text().substr(0, c.want.size()), c.want) << c.name;
    }
  }
}

TEST_F(GatewayPresets, PresetsRecordAndGatewayStatus) {
  Serve(200, Presets(Entry("h", "gpt"), Entry("m", "claude"), Entry("l", "mini")));
  auto p = svc_->LLMPtr()->GetModelPresets(ctx_);
  ASSERT_TRUE(p) << p.error().Text();
  // The served time 10:20:30.5+02:00 comes back as 10:20:30+02:00. The records carry no effort key
  // here, since the tier labels are added by availableModels.
  EXPECT_EQ(ToJSON(*p).dump(),
            R"({"highEffort":{"id":"h","modelId":"gpt","displayName":"Name gpt","provider":"openai"},)"
            R"("mediumEffort":{"id":"m","modelId":"claude","displayName":"Name claude","provider":"openai"},)"
            R"("lowEffort":{"id":"l","modelId":"mini","displayName":"Name mini","provider":"openai"},)"
            R"("rest":[],"updatedAt":"2025-06-01T10:20:30+02:00"})");
  EXPECT_EQ(Paths(), std::vector<std::string>{"/sb/v1/models/presets"});

  // The groups are derived from the same presets, so a gateway failure surfaces here too, and its
  // HTTP status must still be readable from the wrapped error.
  Serve(404, R"({"detail":"no presets"})");
  auto groups = svc_->LLMPtr()->GetModelGroups(ctx_, "coding");
  ASSERT_FALSE(groups);
  EXPECT_EQ(APIStatusCode(groups.error()), 404);
}

// The main platform's wrapper asks the gateway with its own client.
TEST_F(GatewayPresets, TamselModelSettings) {
  // High and low are different entries with the same code gpt, which separates the lists that keep
  // repeats from those that do not.
  Serve(200, Presets(Entry("h", "gpt"), Entry("m", "claude"), Entry("l", "gpt"), Entry("r", "llama")));
  auto prefs = svc_->Models().GetModelPreferences(ctx_);
  ASSERT_TRUE(prefs) << prefs.error().Text();
  EXPECT_EQ(prefs->DefaultPairCoderLlm, "gpt");
  // The scoring list follows the three tiers one by one, so gpt appears twice.
  EXPECT_EQ(prefs->DefaultScoringLlms, (std::vector<std::string>{"gpt", "claude", "gpt"}));
  auto globals = svc_->Models().GetGlobalDefaultModels(ctx_);
  ASSERT_TRUE(globals);
  EXPECT_EQ(globals->DefaultReportGenerationLlm, "claude");
  // The task name does not narrow the list: a name and an empty text give the same codes, with the
  // repeated gpt listed once.
  for (const char* task : {"coding", ""}) {
    auto tasks = svc_->Models().ListTaskModels(ctx_, task);
    ASSERT_TRUE(tasks);
    std::vector<std::string> codes;
    for (const auto& t : *tasks) codes.push_back(t.Code);
    EXPECT_EQ(codes, (std::vector<std::string>{"gpt", "claude", "llama"})) << task;
  }
  // One fetch each for the preferences and the global defaults and two for the task lists: nothing
  // is kept between calls.
  EXPECT_EQ(Paths().size(), 4u);
  for (const auto& a : auths_) EXPECT_EQ(a, "Bearer key-1");

  Serve(401, R"({"detail":"bad key"})");
  auto failed = svc_->Models().GetModelPreferences(ctx_);
  ASSERT_FALSE(failed);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // cause open.
  EXPECT_EQ(failed.error().Text().rfind("failed to fetch model presets: ", 0), 0u) << failed.error().Text();
  EXPECT_EQ(APIStatusCode(failed.error()), 401);
}

}  // namespace presets_test
}  // namespace corvane
