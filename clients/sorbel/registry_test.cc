// The model registry, profile and provider operations against a loopback
// deployment: what each request carries, what fails before sending, how the
// replies and their records decode, how credentials pick their kind and that
// no credential value reaches a debug dump.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/sorbel/api_models_api.h"
#include "clients/sorbel/api_models_internal_api.h"
#include "clients/sorbel/api_profiles_api.h"
#include "clients/sorbel/api_providers_api.h"
#include "clients/sorbel/client_fwd.h"
#include "clients/sorbel/fixture.h"
#include "clients/sorbel/model_aws_iam_credentials.h"
#include "clients/sorbel/model_catalog_model_detail_response.h"
#include "clients/sorbel/model_credentials.h"
#include "clients/sorbel/model_gcp_credentials.h"
#include "clients/sorbel/model_http_validation_error.h"
#include "clients/sorbel/model_inputcostpertoken.h"
#include "clients/sorbel/model_list_response_catalog_model_detail_response.h"
#include "clients/sorbel/model_list_response_provider_response.h"
#include "clients/sorbel/model_location.h"
#include "clients/sorbel/model_model_create_request.h"
#include "clients/sorbel/model_model_detail_response.h"
#include "clients/sorbel/model_model_presets_config_response.h"
#include "clients/sorbel/model_model_presets_response.h"
#include "clients/sorbel/model_model_presets_update_request.h"
#include "clients/sorbel/model_model_update_request.h"
#include "clients/sorbel/model_model_validation_request.h"
#include "clients/sorbel/model_open_ai_model.h"
#include "clients/sorbel/model_open_ai_model_list_response.h"
#include "clients/sorbel/model_outputcostpertoken.h"
#include "clients/sorbel/model_paginated_response_model_detail_response.h"
#include "clients/sorbel/model_profile_create_request.h"
#include "clients/sorbel/model_profile_detail_response.h"
#include "clients/sorbel/model_profile_models_bulk_create_request.h"
#include "clients/sorbel/model_profile_response.h"
#include "clients/sorbel/model_profile_update_request.h"
#include "clients/sorbel/model_profile_update_request_credentials.h"
#include "clients/sorbel/model_region.h"

namespace registry_test {

using namespace sorbel_test;
using T = SorbelTest;

// A complete model that decodes as it stands. The keys without a value are spelled out as null,
// because the expected text of the round trip keeps them as keys. The other documents are built
// from this one with Edit or by joining strings, so a change here reaches the page, preset and
// list cases too.
constexpr const char* kModel =
    R"({"id":"m1","modelId":"gpt","baseModelId":"gpt-base","displayName":"GPT",)"
    R"("profile":{"id":"p1","name":"main","provider":"openai"},"maxInputTokens":null,"maxOutputTokens":4096,)"
    R"("inputCostPerToken":"0.000003","outputCostPerToken":null,"cacheReadInputTokenCost":null,)"
    R"("cacheCreationInputTokenCost":null,"defaultReasoningEffort":"medium",)"
    R"("metadata":{"needsCostConfiguration":false}})";

// `doc` with `key` removed (nothing when empty) and the top-level keys of
// `patch` put in (nulls included).
std::string Edit(const char* doc, const char* key, const char* patch = "{}") {
  // Parsing and dumping also puts the text into the encoder's form, with sorted keys and no
  // spaces. That is why Edit(kModel, "") can serve as the expected text of a round trip. Malformed
  // input throws.
  auto j = nlohmann::json::parse(doc);
  // An empty key means nothing is removed, and erasing a key that is not there changes nothing.
  // The removal comes before the patch, so a patch could put the same key back.
  if (*key) j.erase(key);
  // The merge is shallow: a patch with "profile":{"id":"p","name":"n"} replaces the whole profile,
  // which is how a case drops the provider from inside it.
  j.update(nlohmann::json::parse(patch));
  return j.dump();
}

// Sets a single kind in the union, together with its type text, so it encodes as
// {"api_key":"k","type":"api_key"} for the key "k". A union left without a kind cannot be encoded.
sorbel::Credentials ApiKey(const std::string& key) {
  auto k = sorbel::NewApiKeyCredentials(key);
  k.SetType("api_key");
  sorbel::Credentials c;
  c.ApiKeyCredentials = k;
  return c;
}

// Combines a cost given as a number with a limit that is cleared. It encodes as
// {"inputCostPerToken":0.5,"maxInputTokens":null}; 0.5 has an exact float value, so its text is
// not in doubt. Fields that were not touched are left out.
sorbel::ModelUpdateRequest CostAndNullLimit() {
  auto u = sorbel::NewModelUpdateRequest();
  sorbel::Inputcostpertoken cost;
  cost.Float32 = 0.5f;
  u.SetInputCostPerToken(cost);
  u.SetMaxInputTokensNil();
  return u;
}

// The arguments are the profile id, the model id, the base model id and the display name, in that
// order; all four are texts, so swapping them would still compile. The one-letter values make a
// swap show up in the expected body.
sorbel::ModelCreateRequest TextCost() {
  auto m = sorbel::NewModelCreateRequest("p", "m", "b", "d");
  sorbel::Cachereadinputtokencost c;
  // As text the cost is sent in quotes exactly as typed, with no rounding through a float.
  c.String = "0.000003";
  m.SetCacheReadInputTokenCost(c);
  return m;
}

// Both fields are set to null explicitly, which sends "baseUrl":null and "credentials":null.
// Leaving them alone would send neither key, as in the row that updates just the name.
sorbel::ProfileUpdateRequest NullBaseAndCredentials() {
  auto u = sorbel::NewProfileUpdateRequest();
  u.SetBaseUrlNil();
  u.SetCredentialsNil();
  return u;
}

// Beyond method and path, the rows pin rules of the encoding. Paging is sent as page=1&perPage=50
// unless given, and query keys are in sorted order. A path parameter is escaped into one segment:
// "a/b c" becomes a%2Fb%20c, so a slash in an id cannot reach another route.
TEST_F(T, RequestShapes) {
  ExpectShapes(
      *this,
      {
          {"models: paging defaults", [](T& t) { return St(t.api().ModelsAPI->ListModels(t.ctx()).Execute()); }, "GET",
           "/v1/models", "page=1&perPage=50", std::nullopt},
          {"models: every filter, zero and empty texts sent as given",
           [](T& t) {
             // The setters are called out of order on purpose of the comparison: the query still
             // comes out sorted. The zero page and the empty profile id are values that were
             // given, so they are sent as page=0 and profileId=, not replaced by a default or
             // dropped.
             return St(
                 t.api().ModelsAPI->ListModels(t.ctx()).Provider("openai").ProfileId("").PerPage(5).Page(0).Execute());
           },
           "GET", "/v1/models", "page=0&perPage=5&profileId=&provider=openai", std::nullopt},
          {"model id stays one segment",
           [](T& t) { return St(t.api().ModelsAPI->GetModel(t.ctx(), "a/b c").Execute()); }, "GET",
           "/v1/models/a%2Fb%20c", "", std::nullopt},
          {"create with a text cost",
           [](T& t) { return St(t.api().ModelsAPI->CreateModel(t.ctx()).ModelCreateRequest(TextCost()).Execute()); },
           "POST", "/v1/models", "",
           R"({"baseModelId":"b","cacheReadInputTokenCost":"0.000003","displayName":"d","modelId":"m","profileId":"p"})"},
          {"update with a number cost and a cleared limit",
           [](T& t) {
             // The id goes into the path and the body comes from the setter; the body holds just
             // the two fields the helper touched.
             return St(t.api().ModelsAPI->UpdateModel(t.ctx(), "m1").ModelUpdateRequest(CostAndNullLimit()).Execute());
           },
           "PATCH", "/v1/models/m1", "", R"({"inputCostPerToken":0.5,"maxInputTokens":null})"},
          {"delete", [](T& t) { return St(t.api().ModelsAPI->DeleteModel(t.ctx(), "m1").Execute()); }, "DELETE",
           "/v1/models/m1", "", std::nullopt},
          {"presets", [](T& t) { return St(t.api().ModelsAPI->GetModelPresets(t.ctx()).Execute()); }, "GET",
           "/v1/models/presets", "", std::nullopt},
          {"presets as ids", [](T& t) { return St(t.api().ModelsAPI->GetModelPresetsConfig(t.ctx()).Execute()); },
           "GET", "/v1/models/presets/config", "", std::nullopt},
          {"set presets without the rest",
           [](T& t) {
             // The three preset ids come from the constructor. The list of the rest is not set, so
             // its key is missing from the body; setting it to an empty list would send []
             // instead.
             return St(t.api()
                           .ModelsAPI->SetModelPresetsConfig(t.ctx())
                           .ModelPresetsUpdateRequest(sorbel::NewModelPresetsUpdateRequest("h", "m", "l"))
                           .Execute());
           },
           "PUT", "/v1/models/presets/config", "", R"({"highEffortId":"h","lowEffortId":"l","mediumEffortId":"m"})"},
          {"preset model", [](T& t) { return St(t.api().ModelsAPI->GetPresetModel(t.ctx(), "x").Execute()); }, "GET",
           "/v1/models/presets/x", "", std::nullopt},
          {"validate",
           [](T& t) {
             return St(t.api()
                           .ModelsAPI->ValidateModels(t.ctx())
                           .ModelValidationRequest(sorbel::NewModelValidationRequest({"a", "b"}))
                           .Execute());
           },
           "POST", "/v1/models/validate", "", R"({"modelIds":["a","b"]})"},
          {"internal list, one pair per id",
           [](T& t) {
             // A list parameter is sent as one modelIds pair per element, in the order given: b
             // stays before a although the query keys themselves are sorted. An empty list adds no
             // pair, so on the wire it looks the same as not filtering at all.
             return St(t.api().ModelsInternalAPI->ListModelsInternal(t.ctx()).ModelIds({"b", "a"}).Execute());
           },
           "GET", "/internal/models", "modelIds=b&modelIds=a&page=1&perPage=50", std::nullopt},
          {"internal list, empty id list sends none",
           [](T& t) { return St(t.api().ModelsInternalAPI->ListModelsInternal(t.ctx()).ModelIds({}).Execute()); },
           "GET", "/internal/models", "page=1&perPage=50", std::nullopt},
          {"internal presets as ids",
           [](T& t) { return St(t.api().ModelsInternalAPI->GetModelPresetsConfigInternal(t.ctx()).Execute()); }, "GET",
           "/internal/models/presets/config", "", std::nullopt},
          {"internal preset models",
           [](T& t) { return St(t.api().ModelsInternalAPI->ListPresetModelsInternal(t.ctx()).Execute()); }, "GET",
           "/internal/models/presets", "", std::nullopt},
          {"internal preset model",
           [](T& t) { return St(t.api().ModelsInternalAPI->GetPresetModelInternal(t.ctx(), "x y").Execute()); }, "GET",
           "/internal/models/presets/x%20y", "", std::nullopt},
          {"profiles: paging defaults", [](T& t) { return St(t.api().ProfilesAPI->ListProfiles(t.ctx()).Execute()); },
           "GET", "/v1/profiles", "page=1&perPage=50", std::nullopt},
          {"profiles: zero page size",
           [](T& t) { return St(t.api().ProfilesAPI->ListProfiles(t.ctx()).PerPage(0).Execute()); }, "GET",
           "/v1/profiles", "page=1&perPage=0", std::nullopt},
          {"create profile: verification on by default",
           [](T& t) {
             // Nothing here sets the certificate check, yet the body holds "sslVerify":true. The
             // constructor path supplies that default, so it is sent and not left to the
             // deployment.
             return St(t.api()
                           .ProfilesAPI->CreateProfile(t.ctx())
                           .ProfileCreateRequest(sorbel::NewProfileCreateRequest("n", "openai", ApiKey("k")))
                           .Execute());
           },
           "POST", "/v1/profiles", "",
           R"({"credentials":{"api_key":"k","type":"api_key"},"name":"n","provider":"openai","sslVerify":true})"},
          {"update profile: name only",
           [](T& t) {
             // Starts from an update with no fields, so the body contains the name and nothing
             // else. No default such as sslVerify may slip into an update, where it would
             // overwrite a stored value.
             auto u = sorbel::NewProfileUpdateRequest();
             u.SetName("x");
             return St(t.api().ProfilesAPI->UpdateProfile(t.ctx(), "p1").ProfileUpdateRequest(u).Execute());
           },
           "PATCH", "/v1/profiles/p1", "", R"({"name":"x"})"},
          {"update profile: nulls",
           [](T& t) {
             // Null is a value of its own in an update and must reach the wire, unlike a field
             // that was never set.
             return St(t.api()
                           .ProfilesAPI->UpdateProfile(t.ctx(), "p1")
                           .ProfileUpdateRequest(NullBaseAndCredentials())
                           .Execute());
           },
           "PATCH", "/v1/profiles/p1", "", R"({"baseUrl":null,"credentials":null})"},
          {"profile id stays one segment",
           [](T& t) { return St(t.api().ProfilesAPI->GetProfile(t.ctx(), "a/b").Execute()); }, "GET",
           "/v1/profiles/a%2Fb", "", std::nullopt},
          {"delete profile", [](T& t) { return St(t.api().ProfilesAPI->DeleteProfile(t.ctx(), "p1").Execute()); },
           "DELETE", "/v1/profiles/p1", "", std::nullopt},
          {"catalogue", [](T& t) { return St(t.api().ProfilesAPI->GetProfileModelCatalog(t.ctx(), "p1").Execute()); },
           "GET", "/v1/profiles/p1/model-catalog", "", std::nullopt},
          {"models from the catalogue",
           [](T& t) {
             return St(t.api()
                           .ProfilesAPI->BulkCreateProfileModelsFromCatalog(t.ctx(), "p1")
                           .ProfileModelsBulkCreateRequest(sorbel::NewProfileModelsBulkCreateRequest({"gpt"}))
                           .Execute());
           },
           "POST", "/v1/profiles/p1/models/from-catalog", "", R"({"modelIds":["gpt"]})"},
          {"providers", [](T& t) { return St(t.api().ProvidersAPI->ListProviders(t.ctx()).Execute()); }, "GET",
           "/v1/providers", "", std::nullopt},
      });
}

// Covers the operations that need a body, each called without one, and then a body that is present
// but cannot be encoded. Both kinds must end before a request goes out.
TEST_F(T, MissingBodiesFailBeforeSending) {
  struct Case {
    // The parameter name as the error spells it; the loop adds the fixed rest of the sentence.
    const char* want;
    Call call;
  } cases[] = {
      {"modelCreateRequest", [](T& t) { return St(t.api().ModelsAPI->CreateModel(t.ctx()).Execute()); }},
      {"modelUpdateRequest", [](T& t) { return St(t.api().ModelsAPI->UpdateModel(t.ctx(), "m").Execute()); }},
      {"modelPresetsUpdateRequest",
       [](T& t) { return St(t.api().ModelsAPI->SetModelPresetsConfig(t.ctx()).Execute()); }},
      {"modelValidationRequest", [](T& t) { return St(t.api().ModelsAPI->ValidateModels(t.ctx()).Execute()); }},
      {"profileCreateRequest", [](T& t) { return St(t.api().ProfilesAPI->CreateProfile(t.ctx()).Execute()); }},
      {"profileUpdateRequest", [](T& t) { return St(t.api().ProfilesAPI->UpdateProfile(t.ctx(), "p").Execute()); }},
      {"profileModelsBulkCreateRequest",
       [](T& t) { return St(t.api().ProfilesAPI->BulkCreateProfileModelsFromCatalog(t.ctx(), "p").Execute()); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrText(c.call(*this)), std::string(c.want) + " is required and must be specified");
  }
  // A profile whose credentials hold no kind cannot be written.
  auto bad = sorbel::NewProfileCreateRequest("n", "openai", sorbel::Credentials{});
  // The unset credentials make encoding fail. The check asks for a failure without fixing its
  // text.
  EXPECT_FALSE(api().ProfilesAPI->CreateProfile(ctx()).ProfileCreateRequest(bad).Execute());
  // Looks at the whole test at once: neither the calls in the table nor the last one may have left
  // a request behind.
  EXPECT_TRUE(fake_.Requests().empty());
}

// Covers how a reply becomes a success or an error. With status 200, an empty body and null both
// pass, but an object lacking a required key fails. With 422, the validation record is attached
// when the operation declares it and the body decodes; an empty body still gives a record, printed
// as ([]).
TEST_F(T, ResultKinds) {
  auto get = [](T& t) { return St(t.api().ModelsAPI->GetModel(t.ctx(), "m1").Execute()); };
  // This operation declares no validation reply, while the one below does. Giving both the same
  // 422 body shows that the declaration decides, not the content.
  auto presetsInternal = [](T& t) {
    return St(t.api().ModelsInternalAPI->ListPresetModelsInternal(t.ctx()).Execute());
  };
  auto presetInternal = [](T& t) {
    return St(t.api().ModelsInternalAPI->GetPresetModelInternal(t.ctx(), "x").Execute());
  };
  const std::string v422 = R"({"detail":[{"loc":["path","model_id"],"msg":"bad","type":"value_error"}]})";
  // The reply is kept in the row because the error's body and status are compared with it after
  // the call.
  struct Case {
    const char* name;
    Call call;
    testkit::Reply reply;
    std::string err;  // "" for success; else the start of the error text
    bool model;       // a validation record comes with the error
  } cases[] = {
      {"empty body", get, testkit::Reply::Text(200, "", "application/json"), "", false},
      {"null", get, testkit::Reply::Text(200, "null", "application/json"), "", false},
      {"not JSON", get, testkit::Reply::Text(200, "x", "text/plain"), "undefined response type", false},
      {"missing key", get, testkit::Reply::Text(200, Edit(kModel, "metadata"), "application/json"),
       "no value given for required property metadata", false},
      {"not found", get, testkit::Reply::Text(404, R"({"detail":"Not Found"})", "application/json"), "404 Not Found",
       false},
      {"validation", get, testkit::Reply::Text(422, v422, "application/json"), "422 Unprocessable Entity  (", true},
      {"validation, empty body", get, testkit::Reply::Text(422, "", "application/json"),
       "422 Unprocessable Entity  ([])", true},
      {"validation, not JSON", get, testkit::Reply::Text(422, "x", "text/plain"),
       "422 Unprocessable Entity: undefined response type", false},
      {"validation not declared", presetsInternal, testkit::Reply::Text(422, v422, "application/json"),
       "422 Unprocessable Entity", false},
      {"validation declared", presetInternal, testkit::Reply::Text(422, v422, "application/json"),
       "422 Unprocessable Entity  (", true},
      {"delete, no content", [](T& t) { return St(t.api().ModelsAPI->DeleteModel(t.ctx(), "m1").Execute()); },
       testkit::Reply::Text(204, "", ""), "", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply has to be set before the call that will receive it.
    Answer(c.reply);
    auto st = c.call(*this);
    if (c.err.empty()) {
      EXPECT_TRUE(st) << ErrText(st);
      // A success carries no operation error, so the checks below would find a null pointer.
      continue;
    }
    const auto* e = APIError(st);
    ASSERT_NE(e, nullptr) << ErrText(st);
    // Just the start is compared. "422 Unprocessable Entity" is also the start of the text that
    // has a record printed after it, so the check of the model below is what separates those two
    // results.
    EXPECT_EQ(e->Error().substr(0, c.err.size()), c.err) << e->Error();
    EXPECT_EQ(e->Body(), c.reply.body);
    // A decoding failure keeps the received status as well: the row without metadata reports 200
    // together with its error.
    EXPECT_EQ(e->StatusCode(), c.reply.status);
    // Checks both directions: the record is there when the row says so and absent otherwise,
    // including for a 422 whose body is not JSON.
    EXPECT_EQ(e->ModelAs<sorbel::HTTPValidationError>() != nullptr, c.model);
  }
}

// For replies that are plain JSON arrays, the elements must come out in the order received, with
// their optional and nested fields intact.
TEST_F(T, ListRepliesKeepTheirOrder) {
  // The ids arrive as b, then a, so a client that sorted them would fail the index checks below.
  // Just the second entry has an error reason.
  AnswerJson(R"([{"modelId":"b","result":"ok"},{"modelId":"a","result":"invalid","errorReason":"unknown"}])");
  // The request asks about no ids at all. The list checked below comes from the prepared reply
  // alone.
  auto r =
      api().ModelsAPI->ValidateModels(ctx()).ModelValidationRequest(sorbel::NewModelValidationRequest({})).Execute();
  ASSERT_TRUE(r) << ErrText(r);
  // Stops the test if the count is wrong, because the lines below index the list without a bounds
  // check.
  ASSERT_EQ(r->Data->size(), 2u);
  EXPECT_EQ((*r->Data)[0].GetModelId(), "b");
  EXPECT_FALSE((*r->Data)[0].HasErrorReason());
  EXPECT_EQ((*r->Data)[1].GetErrorReason(), "unknown");
  // Builds an array of two full models that differ in their id alone, so the id shows which
  // element ended up where.
  AnswerJson(std::string("[") + kModel + "," + Edit(kModel, "", R"({"id":"m2"})") + "]");
  auto p = api().ModelsInternalAPI->ListPresetModelsInternal(ctx()).Execute();
  ASSERT_TRUE(p) << ErrText(p);
  ASSERT_EQ(p->Data->size(), 2u);
  EXPECT_EQ((*p->Data)[1].GetId(), "m2");
  // Reads through the nested profile to show that elements of an array are decoded in depth.
  EXPECT_EQ((*p->Data)[0].GetProfile().GetProvider(), "openai");
}

// Shows which faults the records notice. A required key has to be present, but a null scalar
// passes: "id":null decodes. A null where a record is expected is treated like an empty one, so
// "profile":null fails for its missing id. When several keys are missing the first one is
// reported: without id and metadata, the error names id.
TEST(RegistryRecords, DecodingFailures) {
  // One valid page around kModel. Its top-level keys can be edited, which gives the cases for a
  // missing hasPrevPage and a page number of 1.5.
  const std::string page = std::string(R"({"docs":[)") + kModel +
                           R"(],"page":1,"totalPages":1,"totalDocs":1,"hasNextPage":false,"hasPrevPage":false})";
  // Edit reaches top-level keys alone, so a fault inside a preset slot has to be put in while the
  // text is built. The low slot is the parameter; the other two hold the valid model.
  auto slots = [](const std::string& low) {
    return std::string(R"({"highEffort":)") + kModel + R"(,"mediumEffort":)" + kModel + R"(,"lowEffort":)" + low +
           R"(,"rest":[],"updatedAt":"2024-05-01T12:00:00Z"})";
  };
  const std::string slot = slots(kModel);
  // Valid as a plain profile, with its nullable keys present as null. It has no credentials, so
  // the very same text must fail as a detailed profile, and adding {"api_key":"k"} there makes the
  // choice of kind ambiguous.
  const char* profile =
      R"({"id":"p","name":"n","provider":"openai","baseUrl":null,"sslVerify":true,"sslCert":null,"cacheTtl":null,)"
      R"("modelCount":2,"createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z"})";
  // Dec wraps each record type's decoder in the same function type, so records of different types
  // can share one table.
  struct Case {
    const char* name;
    std::function<core::Status(std::string_view)> decode;
    std::string in;
    std::string err;  // "" for success, else a part of the error text
  } cases[] = {
      {"model", Dec<sorbel::ModelDetailResponse>(), kModel, ""},
      {"model without metadata", Dec<sorbel::ModelDetailResponse>(), Edit(kModel, "metadata"),
       "no value given for required property metadata"},
      {"first missing key only", Dec<sorbel::ModelDetailResponse>(), Edit(Edit(kModel, "metadata").c_str(), "id"),
       "no value given for required property id"},
      {"null id passes", Dec<sorbel::ModelDetailResponse>(), Edit(kModel, "", R"({"id":null})"), ""},
      {"null profile", Dec<sorbel::ModelDetailResponse>(), Edit(kModel, "", R"({"profile":null})"),
       "no value given for required property id"},
      {"profile without provider", Dec<sorbel::ModelDetailResponse>(),
       Edit(kModel, "", R"({"profile":{"id":"p","name":"n"}})"), "no value given for required property provider"},
      {"cost as a number", Dec<sorbel::ModelDetailResponse>(), Edit(kModel, "", R"({"inputCostPerToken":0.5})"),
       "cannot unmarshal number"},
      {"page", Dec<sorbel::PaginatedResponseModelDetailResponse>(), page, ""},
      {"page without hasPrevPage", Dec<sorbel::PaginatedResponseModelDetailResponse>(),
       Edit(page.c_str(), "hasPrevPage"), "no value given for required property hasPrevPage"},
      {"fractional page", Dec<sorbel::PaginatedResponseModelDetailResponse>(),
       Edit(page.c_str(), "", R"({"page":1.5})"), "cannot unmarshal number 1.5"},
      {"preset slots", Dec<sorbel::ModelPresetsResponse>(), slot, ""},
      {"null preset slot", Dec<sorbel::ModelPresetsResponse>(), Edit(slot.c_str(), "", R"({"highEffort":null})"),
       "no value given for required property id"},
      {"preset slot without metadata", Dec<sorbel::ModelPresetsResponse>(), slots(Edit(kModel, "metadata")),
       "no value given for required property metadata"},
      {"preset ids without rest", Dec<sorbel::ModelPresetsConfigResponse>(),
       R"({"highEffortId":"h","mediumEffortId":null,"lowEffortId":null,"updatedAt":null})",
       "no value given for required property restIds"},
      {"completion model after 2038", Dec<sorbel::OpenAIModel>(), R"({"id":"g","created":4102444800,"ownedBy":"o"})",
       ""},
      {"fractional creation time", Dec<sorbel::OpenAIModel>(), R"({"id":"g","created":1.5,"ownedBy":"o"})",
       "cannot unmarshal number 1.5"},
      {"model list without data", Dec<sorbel::OpenAIModelListResponse>(), R"({"object":"list"})",
       "no value given for required property data"},
      {"catalogue cost as a number", Dec<sorbel::ListResponseCatalogModelDetailResponse>(),
       R"({"items":[{"modelId":"a","displayName":"A","inputCostPerToken":1}]})", "cannot unmarshal number"},
      {"catalogue entry without a name", Dec<sorbel::ListResponseCatalogModelDetailResponse>(),
       R"({"items":[{"modelId":"a"}]})", "no value given for required property displayName"},
      {"profile", Dec<sorbel::ProfileResponse>(), profile, ""},
      {"profile without cacheTtl", Dec<sorbel::ProfileResponse>(), Edit(profile, "cacheTtl"),
       "no value given for required property cacheTtl"},
      {"profile count as text", Dec<sorbel::ProfileResponse>(), Edit(profile, "", R"({"modelCount":"2"})"),
       "cannot unmarshal string"},
      {"detailed profile without credentials", Dec<sorbel::ProfileDetailResponse>(), profile,
       "no value given for required property credentials"},
      {"detailed profile, ambiguous credentials", Dec<sorbel::ProfileDetailResponse>(),
       Edit(profile, "", R"({"credentials":{"api_key":"k"}})"),
       "data matches more than one schema in oneOf(Credentials)"},
  };
  for (const auto& c : cases) {
    auto st = c.decode(c.in);
    if (c.err.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << ErrText(st);
    } else {
      // Searches for a part of the text, so a path in front of the message does not matter here.
      // The case name is added to the output because the loop sets no trace.
      EXPECT_NE(ErrText(st).find(c.err), std::string::npos) << c.name << ": " << ErrText(st);
    }
  }
}

// Decodes a text and encodes the result, or encodes a record built in place. Unknown keys vanish
// ("extra"), nullable keys of a reply stay as null, and a list that was null stays null while an
// empty one stays []. Property order always follows the alphabet, so the expected texts differ
// from the inputs in order.
TEST(RegistryRecords, WrittenAgain) {
  // The encoded text is produced while the table is being built, so the loop has nothing left to
  // do but compare.
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"null limit and unset nullable fields stay keys",
       RoundTrip<sorbel::ModelDetailResponse>(Edit(kModel, "", R"({"extra":1})")), Edit(kModel, "")},
      {"preset ids held as null",
       RoundTrip<sorbel::ModelPresetsConfigResponse>(
           R"({"highEffortId":"h","mediumEffortId":"m","lowEffortId":null,"restIds":[],"updatedAt":null})"),
       R"({"highEffortId":"h","lowEffortId":null,"mediumEffortId":"m","restIds":[],"updatedAt":null})"},
      {"an update key that is not the record's",
       RoundTrip<sorbel::ModelPresetsUpdateRequest>(
           R"({"highEffortId":"h","mediumEffortId":"m","lowEffortId":"l","restIds":["x"]})"),
       R"({"highEffortId":"h","lowEffortId":"l","mediumEffortId":"m"})"},
      {"an empty rest list is sent",
       [] {
         auto u = sorbel::NewModelPresetsUpdateRequest("h", "m", "l");
         // The key this record writes is restId. A restIds key in the input is unknown to it and
         // is dropped, as the row above shows. An empty list that was set is sent as [].
         u.SetRestId({});
         return MustEncode(u);
       }(),
       R"({"highEffortId":"h","lowEffortId":"l","mediumEffortId":"m","restId":[]})"},
      {"a never-given id list", MustEncode(sorbel::ModelValidationRequest{}), R"({"modelIds":null})"},
      {"catalogue entry with a null limit",
       RoundTrip<sorbel::CatalogModelDetailResponse>(R"({"modelId":"a","displayName":"A","maxInputTokens":null})"),
       R"({"displayName":"A","maxInputTokens":null,"modelId":"a"})"},
      {"provider lists, empty and null",
       RoundTrip<sorbel::ListResponseProviderResponse>(
           R"({"items":[{"id":"a","name":"A","supportedCredentialTypes":[],"requiresBaseUrl":false,"modelCatalogType":"x"},)"
           R"({"id":"b","name":"B","supportedCredentialTypes":null,"requiresBaseUrl":true,"modelCatalogType":"y"}]})"),
       R"({"items":[{"id":"a","modelCatalogType":"x","name":"A","requiresBaseUrl":false,"supportedCredentialTypes":[]},)"
       R"({"id":"b","modelCatalogType":"y","name":"B","requiresBaseUrl":true,"supportedCredentialTypes":null}]})"},
      {"cleared update field",
       [] {
         auto u = sorbel::NewModelUpdateRequest();
         u.SetMaxInputTokensNil();
         // Removing the field after clearing it takes away the null as well, so the update is
         // written as {} and not as {"maxInputTokens":null}.
         u.UnsetMaxInputTokens();
         return MustEncode(u);
       }(),
       "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(RegistryRecords, TokenCostNumberOrText) {
  struct Case {
    const char* in;
    bool ok;
    // An empty value states that this member must not be set; both members are compared, so
    // filling the wrong one fails the row.
    std::optional<float> number;
    std::optional<std::string> text;
  } cases[] = {
      {"0.000003", true, 0.000003f, std::nullopt}, {R"("0.000003")", true, std::nullopt, "0.000003"},
      {"null", true, std::nullopt, std::nullopt},  {"{}", true, std::nullopt, std::nullopt},
      {"", true, std::nullopt, std::nullopt},      {"true", false, std::nullopt, std::nullopt},
      {"1e40", false, std::nullopt, std::nullopt}, {"[]", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    sorbel::Inputcostpertoken u;
    auto st = u.UnmarshalJSON(c.in);
    EXPECT_EQ(bool(st), c.ok) << c.in << ": " << ErrText(st);
    if (!c.ok) {
      // The text is the same for each refused input: it names the union, not the reason why its
      // members did not fit.
      EXPECT_EQ(ErrText(st), "data failed to match schemas in anyOf(Inputcostpertoken)");
      continue;
    }
    // Compares optional values, so being empty counts as well as the number. The float literal in
    // the table and the decoded text round to the same float.
    EXPECT_EQ(u.Float32, c.number) << c.in;
    EXPECT_EQ(u.String, c.text) << c.in;
  }
  sorbel::Outputcostpertoken both;
  // Nothing prevents both members from being set by hand. The number then wins and the text is
  // ignored; 0.25 is exact as a float, so it is written as 0.25.
  both.Float32 = 0.25f;
  both.String = "x";
  EXPECT_EQ(MustEncode(both), "0.25");
  // An empty object for a cost is held as a cost with no member, which cannot be sent.
  auto m = MustDecode<sorbel::ModelCreateRequest>(
      R"({"profileId":"p","modelId":"m","baseModelId":"b","displayName":"d","inputCostPerToken":{},"outputCostPerToken":null})");
  // The object {} leaves the cost present without a member, unlike the null cost beside it, which
  // is a proper value that can be written.
  EXPECT_TRUE(m.HasInputCostPerToken());
  // The second part of the pair says whether the property was given and the first points to its
  // value. A null cost is therefore given, with a null pointer, and a caller must test the pointer
  // before using it.
  EXPECT_TRUE(m.GetOutputCostPerTokenOk().second);
  EXPECT_EQ(m.GetOutputCostPerTokenOk().first, nullptr);
  // The cost without a member blocks the whole record from being encoded. Unsetting it below is
  // enough to make the record writable again, and the null output cost is still sent.
  EXPECT_FALSE(m.MarshalJSON());
  m.UnsetInputCostPerToken();
  EXPECT_EQ(MustEncode(m),
            R"({"baseModelId":"b","displayName":"d","modelId":"m","outputCostPerToken":null,"profileId":"p"})");
}

// Which member a decoded credentials value holds: 1 for the first, 0 none.
template <class U>
size_t Member(const U& u) {
  // Works for both credentials unions, whose members are numbered alike. The index tells which
  // kind is held without touching its values.
  return u.GetActualInstance().index();
}

// The type text decides between kinds that share keys. Without it, a value must fit exactly one
// kind: an access key, a secret key and a region fit the IAM kind alone, while a lone api_key fits
// several and is refused as ambiguous. An empty or unknown type such as "vault" is taken as the
// last kind, and the text is kept.
TEST(Credentials, PickedByTheirType) {
  struct Case {
    const char* in;
    size_t member;    // 1 api key .. 6 none; 0 with `err`
    const char* err;  // Credentials' failure, or nullptr
    // False for inputs that decode but are not compared with their encoding, such as an API key
    // with an extra api_version.
    bool same_again;  // written back exactly as given
  } cases[] = {
      {R"({"api_key":"k","type":"api_key"})", 1, nullptr, true},
      {R"({"api_key":"k","type":"api_key","api_version":"v"})", 1, nullptr, false},
      {R"({"api_key":"k","region":"eu","type":"aws_api_key"})", 2, nullptr, true},
      {R"({"access_key":"a","region":"eu","secret_key":"s","type":"aws_iam"})", 3, nullptr, true},
      {R"({"api_key":"k","api_version":null,"type":"azure_api_key"})", 4, nullptr, true},
      {R"({"location":"eu","project_id":"p","service_account_json":"{}","type":"gcp"})", 5, nullptr, true},
      {R"({"type":"none"})", 6, nullptr, true},
      {R"({"type":""})", 6, nullptr, true},
      {R"({"type":"vault"})", 6, nullptr, true},
      {R"({"access_key":"a","secret_key":"s","region":"eu"})", 3, nullptr, false},
      {R"({"type":"gcp","project_id":"p","location":"eu"})", 0, "data failed to match schemas in oneOf(Credentials)",
       false},
      {R"({"type":"aws_api_key","api_key":"k","region":5})", 0, "data failed to match schemas in oneOf(Credentials)",
       false},
      {R"({"api_key":"k"})", 0, "data matches more than one schema in oneOf(Credentials)", false},
      {"{}", 0, "data failed to match schemas in oneOf(Credentials)", false},
      {"[]", 0, "data failed to match schemas in oneOf(Credentials)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    sorbel::Credentials v;
    auto st = v.UnmarshalJSON(c.in);
    if (c.err) {
      EXPECT_EQ(ErrText(st), c.err);
      // A failed decode must leave the union empty, so a caller cannot pick up a kind from input
      // that was refused.
      EXPECT_EQ(Member(v), 0u);
      continue;
    }
    ASSERT_TRUE(st) << ErrText(st);
    EXPECT_EQ(Member(v), c.member);
    // The inputs marked here already have sorted keys and no spaces, so the encoding can be
    // compared with them character by character.
    if (c.same_again) {
      EXPECT_EQ(MustEncode(v), c.in);
    }
    // The update form decodes the same way.
    sorbel::ProfileUpdateRequestCredentials u;
    // Uses the input that has just been accepted as Credentials. Inputs refused there have left
    // the loop body by now and are not tried on the update form.
    ASSERT_TRUE(u.UnmarshalJSON(c.in));
    EXPECT_EQ(Member(u), c.member);
  }
  // The update form takes an empty object as no credentials.
  sorbel::ProfileUpdateRequestCredentials u;
  // This is where the two forms part: Credentials refuses {} with an error, while the update form
  // accepts it and holds no kind.
  ASSERT_TRUE(u.UnmarshalJSON("{}"));
  EXPECT_EQ(Member(u), 0u);
  // The Azure version: absent, or given as null.
  auto azure = MustDecode<sorbel::Credentials>(R"({"type":"azure_api_key","api_key":"k"})");
  // Leaving the version out decodes as not given. The table has the other case, where
  // "api_version":null is kept as null when written again.
  EXPECT_FALSE(azure.AzureApiKeyCredentials->HasApiVersion());
  // A null region is present without text, and cannot be written again.
  auto iam = MustDecode<sorbel::Credentials>(R"({"type":"aws_iam","access_key":"a","secret_key":"s","region":null})");
  // The region is a union of its own. Null for it is accepted and leaves its text unset, so a
  // caller must test the text before reading it.
  EXPECT_FALSE(iam.AwsIamCredentials->GetRegion().String);
  EXPECT_FALSE(iam.MarshalJSON());
  sorbel::Region r;
  // An empty object is refused for a region, although the cost unions accept one and hold no
  // member.
  EXPECT_EQ(ErrText(r.UnmarshalJSON("{}")), "data failed to match schemas in anyOf(Region)");
}

// Sends two kinds of credentials and receives others inside a reply, with debug dumps turned on
// throughout. The planted values all contain SECRET, so a single search covers requests and
// replies. The last check reads the recorded request to show that the masking touches the dumps
// and not what is sent.
TEST_F(T, CredentialValuesNeverReachADump) {
  // Dumps are collected from here on, so this has to come before the first call. The list is
  // shared with the log sink, which TearDown removes after the test.
  auto dumps = CatchDumps();
  // The arguments are the access key, the secret key and the region. The region is not a secret
  // and has no marker.
  sorbel::AwsIamCredentials iam = sorbel::NewAwsIamCredentials("SECRET-ACCESS", "SECRET-KEY", sorbel::Region{"eu"});
  iam.SetType("aws_iam");
  sorbel::Credentials create;
  create.AwsIamCredentials = iam;
  // The call must succeed, because a call that failed before sending would leave nothing to search
  // for the create request.
  ASSERT_TRUE(api()
                  .ProfilesAPI->CreateProfile(ctx())
                  .ProfileCreateRequest(sorbel::NewProfileCreateRequest("n", "bedrock", create))
                  .Execute());
  // The service account is a JSON document held in a text, so its private key is a secret inside
  // an escaped string and not under a key of the request itself.
  auto gcp = sorbel::NewGcpCredentials("p", sorbel::Location{"eu"}, R"({"private_key":"SECRET-PEM"})");
  gcp.SetType("gcp");
  sorbel::ProfileUpdateRequestCredentials update;
  update.GcpCredentials = gcp;
  auto u = sorbel::NewProfileUpdateRequest();
  // The update has its own credentials union, so this sends a second type through the same dumping
  // path.
  u.SetCredentials(update);
  ASSERT_TRUE(api().ProfilesAPI->UpdateProfile(ctx(), "p1").ProfileUpdateRequest(u).Execute());
  // A reply holding credentials deep inside, and one with a secret under a
  // key of its own kind.
  AnswerJson(R"({"docs":[{"x":[{"credentials":{"type":"api_key","api_key":"SECRET-REPLY"}}]}],)"
             R"("page":1,"totalPages":1,"totalDocs":1,"hasNextPage":false,"hasPrevPage":false,)"
             R"("extra":{"nested":{"secret_key":"SECRET-DEEP","service_account_json":"SECRET-SA"}}})");
  (void)api().ProfilesAPI->ListProfiles(ctx()).Execute();
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(dumps->empty());
  // Finding no secret is not enough, since a dump without bodies would pass as well. At least one
  // dump has to show the mask.
  bool masked = false;
  for (const auto& d : *dumps) {
    EXPECT_EQ(d.find("SECRET"), std::string::npos) << d;
    // Once set, the flag stays set, as not each dump has something to mask.
    masked = masked || d.find("[REDACTED]") != std::string::npos;
  }
  EXPECT_TRUE(masked);
  // The wire itself carries the values.
  EXPECT_NE(fake_.Requests()[0].body.find("SECRET-KEY"), std::string::npos);
}

}  // namespace registry_test
