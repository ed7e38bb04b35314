// Provider connections and model entries against the loopback deployment: what
// each call sends, what is refused before sending, how replies become records
// and that no secret reaches a debug dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "clients/runtime/call.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/models.h"
#include "tests/testkit/shared_fake.h"

namespace corvane {
namespace profiles_test {

using namespace std::chrono_literals;

using ::testing::HasSubstr;
using ::testing::Not;
using testkit::Sent;

// Two tests splice members into this text by skipping its first character, so it must start with
// the opening brace. It also holds values a record leaves out: a null base URL, a certificate and
// the zero time in updatedAt.
constexpr const char* kProfile =
    R"({"id":"p1","name":"main","provider":"openai","baseUrl":null,"sslVerify":false,"sslCert":"PEM-IN-REPLY",)"
    R"("cacheTtl":"5m","modelCount":3,"createdAt":"2025-02-03T04:05:06.789+01:00","updatedAt":"0001-01-01T00:00:00Z"})";
// The two limits differ on purpose: a zero is a real value and must survive into the record, while
// a null must vanish from it. The nested profile object is what the record's flat profile id,
// profile name and provider come from.
constexpr const char* kModel =
    R"({"id":"e1","modelId":"gpt","baseModelId":"gpt-base","displayName":"GPT",)"
    R"("profile":{"id":"p1","name":"main","provider":"openai"},"maxInputTokens":0,"maxOutputTokens":null,)"
    R"("inputCostPerToken":"0.000003","outputCostPerToken":null,"cacheReadInputTokenCost":null,)"
    R"("cacheCreationInputTokenCost":"0.1","defaultReasoningEffort":null,"metadata":{"needsCostConfiguration":true}})";

class GatewayRegistry : public testkit::SharedFakeTest {
 protected:
  GatewayRegistry() : SharedFakeTest("/sb") {}

  // A fatal failure in the base set-up only returns from that function, so it is checked here
  // before the fake's URL is used.
  void SetUp() override {
    SharedFakeTest::SetUp();
    if (HasFatalFailure()) return;
    cfg_ = std::make_shared<config::Config>();
    cfg_->SorbelURL = fake_.URL(root());
    cfg_->APIKey = "gateway-key";
    cfg_->Timeout = 5s;
    llm_ = NewSorbelClient(cfg_);
  }
  // The debug dump test installs a sink that captures its own locals by reference. Resetting it
  // here keeps it from being called in a later test, when those locals are gone.
  void TearDown() override { clients::runtime::SetLogSink(nullptr); }

  // Kept beside the client so that a test can change a setting and then build a new client from
  // the same object.
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<SorbelClient> llm_;
  core::Context ctx_ = core::Context::Background();
};

// Drops the value of a result and keeps only success or the error, so calls with different result
// types fit one table of functions returning a status. The delete calls return a status already
// and do not need it.
template <class R>
core::Status St(const R& r) {
  return r ? core::Ok() : core::Fail(r.error());
}

// Each row makes one call and compares the single request it caused with the expected method,
// target and body. Expected targets are written without the "/sb" prefix given to the fixture.
TEST_F(GatewayRegistry, RequestsCarryOnlyWhatIsGiven) {
  Serve("/v1/profiles", 200, kProfile);
  Serve("/v1/profiles/p1", 200, kProfile);
  // Create and list share this path but need replies of different shapes, a single entry and a
  // page, so each is registered under its method.
  Serve("POST", "/v1/models", 200, kModel);
  Serve("GET", "/v1/models", 200,
        R"({"docs":[],"page":1,"totalPages":0,"totalDocs":0,"hasNextPage":false,)"
        R"("hasPrevPage":false})");
  Serve("GET", "/v1/profiles", 200,
        R"({"docs":[],"page":1,"totalPages":0,"totalDocs":0,"hasNextPage":false,)"
        R"("hasPrevPage":false})");
  Serve("/v1/models/e1", 200, kModel);
  // Both ids need a result here, because validation fails when a requested id has none. The reply
  // lists a before b while the call asks for b first, so the reply order does not have to match.
  Serve("/v1/models/validate", 200, R"([{"modelId":"a","result":"valid"},{"modelId":"b","result":"valid"}])");
  Serve("/v1/profiles/p1/models/from-catalog", 200, R"({"items":[]})");
  // The "none" type has no key of its own, so the stray api_key must not be sent. The absent flag
  // must go out as sslVerify true.
  CreateLLMProfileParams none{"n", "", R"({"type":"none","api_key":"stray"})", "", std::nullopt, "", ""};
  // An api_version that is present but null is passed on as null, whereas the unknown key x is
  // dropped.
  CreateLLMProfileParams full{
      "n",   "azure", R"({"type":"azure_api_key","api_key":"k","api_version":null,"x":1})", "https://az", false,
      "PEM", "1h"};
  // False is a given value, distinct from an absent flag, so it must be sent, and it must be the
  // only member of the body.
  UpdateLLMProfileParams sslOnly;
  sslOnly.SSLVerify = false;
  UpdateLLMProfileParams newKey;
  newKey.CredentialsJSON = R"({"type":"api_key","api_key":"k2"})";
  // A present limit of 0 is sent and the absent output limit is not. The create call also sends
  // the three empty name and id texts as "", whereas an update with nothing given sends an empty
  // object.
  LLMModelParams zero;
  zero.MaxInputTokens = 0;
  zero.InputCostPerToken = "0.000003";
  zero.DefaultReasoningEffort = "high";
  ListLLMModelsParams filters{2, 5, "p1", "openai"};
  struct Case {
    const char* name;
    std::function<core::Status()> call;
    Sent want;  // body "" = none
  };
  const std::vector<Case> cases = {
      {"no-auth profile: verified, stray keys dropped, provider sent even when empty",
       [&] { return St(llm_->CreateLLMProfile(ctx_, none)); },
       {"POST", "/v1/profiles", R"({"credentials":{"type":"none"},"name":"n","provider":"","sslVerify":true})"}},
      {"every profile setting",
       [&] { return St(llm_->CreateLLMProfile(ctx_, full)); },
       {"POST", "/v1/profiles",
        R"({"baseUrl":"https://az","cacheTtl":"1h","credentials":{"api_key":"k","api_version":null,"type":"azure_api_key"},)"
        R"("name":"n","provider":"azure","sslCert":"PEM","sslVerify":false})"}},
      {"update with nothing given sends an empty object",
       [&] { return St(llm_->UpdateLLMProfile(ctx_, "p1", {})); },
       {"PATCH", "/v1/profiles/p1", "{}"}},
      {"update of the TLS setting alone",
       [&] { return St(llm_->UpdateLLMProfile(ctx_, "p1", sslOnly)); },
       {"PATCH", "/v1/profiles/p1", R"({"sslVerify":false})"}},
      {"update replacing the credentials",
       [&] { return St(llm_->UpdateLLMProfile(ctx_, "p1", newKey)); },
       {"PATCH", "/v1/profiles/p1", R"({"credentials":{"api_key":"k2","type":"api_key"}})"}},
      {"model entry with a present zero limit and a text cost",
       [&] { return St(llm_->CreateLLMModel(ctx_, "p1", zero)); },
       {"POST", "/v1/models",
        R"({"baseModelId":"","defaultReasoningEffort":"high","displayName":"","inputCostPerToken":"0.000003",)"
        R"("maxInputTokens":0,"modelId":"","profileId":"p1"})"}},
      {"model update with nothing given",
       [&] { return St(llm_->UpdateLLMModel(ctx_, "e1", {})); },
       {"PATCH", "/v1/models/e1", "{}"}},
      {"model list defaults",
       [&] { return St(llm_->ListLLMModels(ctx_, {})); },
       {"GET", "/v1/models?page=1&perPage=50", ""}},
      {"model list filters",
       [&] { return St(llm_->ListLLMModels(ctx_, filters)); },
       {"GET", "/v1/models?page=2&perPage=5&profileId=p1&provider=openai", ""}},
      {"profile list defaults",
       [&] { return St(llm_->ListLLMProfiles(ctx_, 0, -1)); },
       {"GET", "/v1/profiles?page=1&perPage=50", ""}},
      {"validation keeps the order given",
       [&] { return St(llm_->ValidateLLMModels(ctx_, {"b", "a"})); },
       {"POST", "/v1/models/validate", R"({"modelIds":["b","a"]})"}},
      {"catalogue ids in the order given",
       [&] { return St(llm_->AddProfileModelsFromCatalog(ctx_, "p1", {"c", "a"})); },
       {"POST", "/v1/profiles/p1/models/from-catalog", R"({"modelIds":["c","a"]})"}},
      {"delete", [&] { return llm_->DeleteLLMModel(ctx_, "e1"); }, {"DELETE", "/v1/models/e1", ""}},
  };
  // Taking the sent requests in each round empties the record for the next one, so the count of
  // one holds per case and also catches a repeated request.
  for (const auto& c : cases) {
    auto st = c.call();
    ASSERT_TRUE(st) << c.name << ": " << st.error().Text();
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].method, c.want.method) << c.name;
    EXPECT_EQ(sent[0].target, c.want.target) << c.name;
    // An empty text is not valid JSON and parsing it would throw, so a request without a body is
    // compared as plain text.
    if (c.want.body.empty()) {
      EXPECT_EQ(sent[0].body, "") << c.name;
    } else {
      // Comparing parsed values ignores member order and spacing but still respects array order,
      // so ["b","a"] does not equal ["a","b"], which the two id list cases rely on.
      EXPECT_EQ(nlohmann::json::parse(sent[0].body), nlohmann::json::parse(c.want.body)) << c.name;
    }
  }
}

TEST_F(GatewayRegistry, RefusedBeforeSending) {
  // Only the credentials vary between these cases; the other arguments stay the same.
  auto create = [&](std::string creds) {
    return St(llm_->CreateLLMProfile(ctx_, {"n", "p", std::move(creds), "", std::nullopt, "", ""}));
  };
  LLMModelParams huge;
  // One more than the largest signed 32-bit value, 2147483647; wrapped to 32 bits it would turn
  // into -2147483648.
  huge.MaxOutputTokens = 2147483648LL;
  struct Case {
    const char* name;
    std::function<core::Status()> call;
    std::string want;  // the error text starts with it
  };
  // The expected text shows which step refuses. A missing type and a JSON null both read as the
  // type "", an array or a numeric type fails as invalid JSON, and a known type that lacks a
  // required key is reported under its own name.
  const std::vector<Case> cases = {
      {"api key type without its key", [&] { return create(R"({"type":"api_key"})"); },
       "invalid api_key credentials: no value given for required property api_key"},
      {"aws iam without a region", [&] { return create(R"({"type":"aws_iam","access_key":"a","secret_key":"s"})"); },
       "invalid aws_iam credentials: no value given for required property region"},
      {"a key but no type", [&] { return create(R"({"api_key":"k"})"); },
       "unknown credentials type \"\": expected api_key, aws_api_key, aws_iam, azure_api_key, gcp, or none"},
      {"null", [&] { return create("null"); }, "unknown credentials type \"\":"},
      {"an unknown type", [&] { return create(R"({"type":"oauth"})"); }, "unknown credentials type \"oauth\":"},
      {"not JSON", [&] { return create("{nope"); }, "invalid credentials JSON: "},
      {"an array", [&] { return create("[]"); }, "invalid credentials JSON: "},
      {"a type that is not text", [&] { return create(R"({"type":3})"); }, "invalid credentials JSON: "},
      {"a key value that is not text", [&] { return create(R"({"type":"api_key","api_key":5})"); },
       "invalid api_key credentials: "},
      {"update credentials are checked too",
       [&] {
         UpdateLLMProfileParams u;
         // A project id alone does not satisfy the gcp kind. Empty credentials would mean no
         // change, so the check applies to an update only when some are given.
         u.CredentialsJSON = R"({"type":"gcp","project_id":"p"})";
         return St(llm_->UpdateLLMProfile(ctx_, "p1", u));
       },
       "invalid gcp credentials: no value given for required property"},
      {"a token limit past 32 bits", [&] { return St(llm_->UpdateLLMModel(ctx_, "e1", huge)); },
       "failed to update model: max output tokens 2147483648 is out of range"},
      {"a path id of dots", [&] { return St(llm_->GetLLMProfile(ctx_, "..")); }, "failed to get profile: "},
  };
  for (const auto& c : cases) {
    auto st = c.call();
    ASSERT_FALSE(st) << c.name;
    // Only the start is compared, as some messages end in detail that is not fixed here. An error
    // shorter than the expected text fails the comparison, since substr then returns all of it.
    EXPECT_EQ(st.error().Text().substr(0, c.want.size()), c.want) << c.name << ": " << st.error().Text();
    // The refusal must come before any traffic; an error returned after a request went out would
    // fail here.
    EXPECT_TRUE(TakeSent().empty()) << c.name;
  }
}

TEST_F(GatewayRegistry, RepliesBecomeRecords) {
  // Skipping the opening brace of the shared profile puts a credentials member in front of its own
  // members, giving one valid object. The record must not show those credentials.
  Serve("/v1/profiles/p1", 200,
        std::string(R"({"credentials":{"type":"api_key","api_key":"sk-secret"},)") + (kProfile + 1));
  Serve("/v1/models/e1", 200, kModel);
  Serve("/v1/profiles/p1/model-catalog", 200,
        R"({"items":[{"modelId":"c1","displayName":"C","provider":null,"maxInputTokens":8,"maxOutputTokens":null,)"
        R"("inputCostPerToken":"1e-6"}]})");
  Serve("/v1/providers", 200,
        R"({"items":[{"id":"openai","name":"OpenAI","supportedCredentialTypes":["api_key"],"requiresBaseUrl":false,)"
        R"("modelCatalogType":""}]})");
  Serve("/v1/models/validate", 200,
        R"([{"modelId":"e1","result":"failed","errorReason":"401"},)"
        R"({"modelId":"e2","result":"VALID","errorReason":null}])");

  auto p = llm_->GetLLMProfile(ctx_, "p1");
  ASSERT_TRUE(p) << p.error().Text();
  // The dump is compared as text, so member order counts too. The fraction of a second goes while
  // the offset stays: 04:05:06.789+01:00 becomes 04:05:06+01:00. The false flag is still written,
  // unlike the empty texts.
  EXPECT_EQ(ToJSON(*p).dump(), R"({"id":"p1","name":"main","provider":"openai","sslVerify":false,)"
                               R"("cacheTtl":"5m","modelCount":3,"createdAt":"2025-02-03T04:05:06+01:00"})");
  auto m = llm_->GetLLMModel(ctx_, "e1");
  ASSERT_TRUE(m);
  EXPECT_EQ(ToJSON(*m).dump(),
            R"({"id":"e1","modelId":"gpt","baseModelId":"gpt-base","displayName":"GPT","profileId":"p1",)"
            R"("profileName":"main","provider":"openai","maxInputTokens":0,"inputCostPerToken":"0.000003",)"
            R"("cacheCreationInputTokenCost":"0.1"})");
  auto cat = llm_->GetProfileModelCatalog(ctx_, "p1");
  ASSERT_TRUE(cat);
  ASSERT_EQ(cat->size(), 1u);
  EXPECT_EQ(ToJSON(cat->front()).dump(),
            R"({"modelId":"c1","displayName":"C","maxInputTokens":8,"inputCostPerToken":"1e-6"})");
  auto prov = llm_->ListLLMProviders(ctx_);
  ASSERT_TRUE(prov);
  // The empty catalogue type is left out, but requiresBaseUrl is written even when false.
  EXPECT_EQ(ToJSON(prov->front()).dump(),
            R"({"id":"openai","name":"OpenAI","supportedCredentialTypes":["api_key"],"requiresBaseUrl":false})");
  // A model that failed validation is a result, not an error of the call, so the call succeeds.
  // The letter case of "VALID" is kept as received.
  auto v = llm_->ValidateLLMModels(ctx_, {"e1", "e2"});
  ASSERT_TRUE(v);
  Json vs = Json::array();
  for (const auto& r : *v) vs.push_back(ToJSON(r));
  EXPECT_EQ(vs.dump(), R"([{"modelId":"e1","result":"failed","errorReason":"401"},{"modelId":"e2","result":"VALID"}])");
  // An entry the reply leaves out was not validated, and is named.
  auto partial = llm_->ValidateLLMModels(ctx_, {"e1", "e3", "e2", "e4", "e3"});
  ASSERT_FALSE(partial);
  // Results exist for e1 and e2 only. The missing ids are named in the order asked, and e3, asked
  // for twice, appears once.
  EXPECT_EQ(partial.error().Text(), R"(failed to validate models: the reply has no result for "e3", "e4")");

  Serve("/v1/models", 200,
        R"({"docs":[],"page":1,"totalPages":0,"totalDocs":0,"hasNextPage":false,"hasPrevPage":false})");
  auto page = llm_->ListLLMModels(ctx_, {});
  ASSERT_TRUE(page);
  EXPECT_EQ(ToJSON(*page).dump(), R"({"docs":[],"page":1,"totalPages":0,"totalDocs":0,"hasNextPage":false})");

  struct Failure {
    const char* name;
    std::function<core::Status()> call;
    std::string want;
    // Zero stands for a failure without an error status from the gateway, such as a 200 reply with
    // an empty body.
    int status;
  };
  Serve("/v1/profiles", 409, R"({"detail":"exists"})");
  Serve("/v1/models/e2", 200, "");
  const std::vector<Failure> failures = {
      {"the gateway's status is kept", [&] { return St(llm_->ListLLMProfiles(ctx_, 1, 1)); },
       "failed to list profiles: 409 Conflict", 409},
      {"an empty reply where a record is needed", [&] { return St(llm_->GetLLMModel(ctx_, "e2")); },
       "failed to get model: empty reply from the service", 0},
      {"a missing entry", [&] { return llm_->DeleteLLMProfile(ctx_, "gone"); }, "failed to delete profile: 404", 404},
  };
  for (const auto& f : failures) {
    auto st = f.call();
    ASSERT_FALSE(st) << f.name;
    EXPECT_EQ(st.error().Text().substr(0, f.want.size()), f.want) << f.name << ": " << st.error().Text();
    EXPECT_EQ(APIStatusCode(st.error()), f.status) << f.name;
  }
}

TEST_F(GatewayRegistry, SecretsStayOutOfDebugDumps) {
  // Debug is switched on before the client is built again, so the calls below go through a client
  // made with dumps enabled.
  cfg_->Debug = true;
  llm_ = NewSorbelClient(cfg_);
  std::vector<std::string> dumps;
  std::mutex mu;
  // The lock guards the list in case the sink is called from a thread other than the test's own.
  clients::runtime::SetLogSink([&](const std::string& s) {
    std::lock_guard<std::mutex> l(mu);
    dumps.push_back(s);
  });
  Serve("/v1/profiles", 200, kProfile);
  // The reply repeats the credentials of the request, so the dumps are checked for secrets in both
  // directions.
  Serve("/v1/profiles/p1", 200,
        std::string(R"({"credentials":{"type":"aws_iam","access_key":"AKIA-SECRET","secret_key":"S3CR3T",)"
                    R"("region":"eu"},)") +
            (kProfile + 1));
  CreateLLMProfileParams p{"n",
                           "bedrock",
                           R"({"type":"aws_iam","access_key":"AKIA-SECRET","secret_key":"S3CR3T",)"
                           R"("region":"eu"})",
                           "",
                           std::nullopt,
                           "-----BEGIN CERTIFICATE-----MIIB",
                           ""};
  auto created = llm_->CreateLLMProfile(ctx_, p);
  ASSERT_TRUE(created) << created.error().Text();
  ASSERT_TRUE(llm_->GetLLMProfile(ctx_, "p1"));
  // Held until the test ends. The sink takes the same non-recursive mutex, so a client call that
  // logs must not be added below this line.
  std::lock_guard<std::mutex> l(mu);
  // With no dumps at all the loop would check nothing and pass, so at least one is required.
  ASSERT_FALSE(dumps.empty());
  for (const auto& d : dumps) {
    // The first two occur in the request and in a reply, the third only in the request, the fourth
    // is the certificate in the shared profile reply, and the last is the API key from the
    // configuration.
    for (const char* secret : {"AKIA-SECRET", "S3CR3T", "BEGIN CERTIFICATE", "PEM-IN-REPLY", "gateway-key"}) {
      EXPECT_THAT(d, Not(HasSubstr(secret)));
    }
  }
}

}  // namespace profiles_test
}  // namespace corvane
