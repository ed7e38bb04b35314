// Provider connections and model entries of the model gateway.
#include <algorithm>

#include "internal/corvane/profiles.h"

#include <limits>

#include <fmt/format.h>

#include "clients/runtime/json.h"
#include "clients/sorbel/api_models_api.h"
#include "clients/sorbel/api_profiles_api.h"
#include "clients/sorbel/api_providers_api.h"
#include "clients/sorbel/client_fwd.h"
#include "internal/core/strconv.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/models.h"
#include "internal/corvane/timefmt.h"

namespace corvane {

namespace sb = clients::sorbel;
namespace rt = clients::runtime;

namespace {

// An absent limit leaves its key out, while a limit of 0 is written as 0.
void putLimit(Json& j, const char* key, const std::optional<std::int64_t>& v) {
  if (v) j[key] = *v;
}

// Only the pointer decides: a null one becomes empty text. The text is copied, so the result does
// not depend on the reply record staying alive.
std::string textOr(std::pair<const std::string*, bool> v) { return v.first ? *v.first : std::string(); }

// Widens the gateway's 32-bit number. Absent stays absent instead of turning into 0, which is a
// value of its own.
std::optional<std::int64_t> limitOf(std::pair<const int32_t*, bool> v) {
  if (!v.first) return std::nullopt;
  return *v.first;
}

// Runs the request; a failure keeps the gateway's error in the chain under
// `prefix`, and a success without a record is one too.
template <class Req>
auto execute(const Req& req, std::string_view prefix) {
  auto reply = req.Execute();
  using Data = std::decay_t<decltype(*reply->Data)>;
  // The decltype above is not evaluated, so naming the record type does not touch a reply that
  // failed. Callers get the bare record and never see the reply around it.
  if (!reply) return core::Result<Data>(core::Fail(core::Wrap(reply.error(), prefix)));
  auto data = RequireData(std::move(*reply));
  if (!data) return core::Result<Data>(core::Fail(core::Wrap(data.error(), prefix)));
  return core::Result<Data>(std::move(*data));
}

// For requests whose success carries no record, such as the deletes: unlike execute, it does not
// ask for reply data.
template <class Req>
core::Status executeEmpty(const Req& req, std::string_view prefix) {
  auto reply = req.Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), prefix));
  return core::Ok();
}

// Puts the caller's prefix on a refused id, so it reads like any other failure of that call.
// Callers run it before the request goes out, since the id becomes part of the request path.
core::Status checkID(std::string_view what, std::string_view id, std::string_view prefix) {
  if (auto st = CheckPathID(what, id); !st) return core::Fail(core::Wrap(st.error(), prefix));
  return core::Ok();
}

// A limit the gateway's 32-bit field cannot hold is refused, never wrapped.
core::Result<std::optional<int32_t>> limit32(const char* what, const std::optional<std::int64_t>& v) {
  // Success has two layers: the Result says the value was acceptable, the optional inside says
  // whether there was one. That is why callers first test the result and then write **value.
  if (!v) return std::optional<int32_t>();
  // Both ends are included: 2147483647 passes, 2147483648 is refused with "max input tokens
  // 2147483648 is out of range (signed 32-bit)". Negative numbers in range pass; the sign is not
  // judged here.
  if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) {
    return core::Fail(fmt::format("{} {} is out of range (signed 32-bit)", what, *v));
  }
  return std::optional<int32_t>(static_cast<int32_t>(*v));
}

// The base URL and the cache lifetime are read through the nullable getters and end up empty when
// the gateway has none; the other fields are taken as they are.
template <class P>
LLMProfile convertProfile(const P& r) {
  LLMProfile p;
  p.ID = r.GetId();
  p.Name = r.GetName();
  p.Provider = r.GetProvider();
  p.BaseURL = textOr(r.GetBaseUrlOk());
  p.SSLVerify = r.GetSslVerify();
  p.CacheTTL = textOr(r.GetCacheTtlOk());
  p.ModelCount = r.GetModelCount();
  p.CreatedAt = FmtTime(r.GetCreatedAt());
  p.UpdatedAt = FmtTime(r.GetUpdatedAt());
  return p;
}

// Flattens the nested profile into three fields of the entry. Costs stay the text the gateway
// sent, so no digits are lost through a floating-point number.
LLMModel convertLLMModel(const sb::ModelDetailResponse& r) {
  LLMModel m;
  m.ID = r.GetId();
  m.ModelID = r.GetModelId();
  m.BaseModelID = r.GetBaseModelId();
  m.DisplayName = r.GetDisplayName();
  m.ProfileID = r.GetProfile().GetId();
  m.ProfileName = r.GetProfile().GetName();
  m.Provider = r.GetProfile().GetProvider();
  m.MaxInputTokens = limitOf(r.GetMaxInputTokensOk());
  m.MaxOutputTokens = limitOf(r.GetMaxOutputTokensOk());
  m.InputCostPerToken = textOr(r.GetInputCostPerTokenOk());
  m.OutputCostPerToken = textOr(r.GetOutputCostPerTokenOk());
  m.CacheReadCost = textOr(r.GetCacheReadInputTokenCostOk());
  m.CacheCreationCost = textOr(r.GetCacheCreationInputTokenCostOk());
  m.DefaultReasoningEffort = textOr(r.GetDefaultReasoningEffortOk());
  return m;
}

// A service page's paging fields, its records left out.
template <class T, class Reply>
LLMPage<T> pageHeader(const Reply& r) {
  // Docs stays empty here. convertPage fills it for a page held whole, while the streamed listings
  // pass their records on separately.
  LLMPage<T> p;
  p.Page = r.GetPage();
  p.TotalPages = r.GetTotalPages();
  p.TotalDocs = r.GetTotalDocs();
  p.HasNextPage = r.GetHasNextPage();
  return p;
}

// `conv` turns one service record into one facade record; the page keeps the order of the reply.
template <class T, class Reply, class Conv>
LLMPage<T> convertPage(const Reply& r, Conv conv) {
  LLMPage<T> p = pageHeader<T>(r);
  for (const auto& d : r.GetDocs()) p.Docs.push_back(conv(d));
  return p;
}

// The limits, the reasoning effort and the costs of a create or update body.
template <class Body>
core::Status applyLLMModelParams(Body& b, const LLMModelParams& p) {
  // Both limits are checked before the first setter runs, so a refused limit leaves the body as it
  // was. The error has no prefix yet; the create and update calls add their own.
  auto in = limit32("max input tokens", p.MaxInputTokens);
  if (!in) return core::Fail(in.error());
  auto out = limit32("max output tokens", p.MaxOutputTokens);
  if (!out) return core::Fail(out.error());
  // The first star opens the result, the second the optional. A limit given as 0 is therefore
  // sent, and one not given is left out of the body.
  if (*in) b.SetMaxInputTokens(**in);
  if (*out) b.SetMaxOutputTokens(**out);
  // Empty text means "not given" here and for the costs below, and leaves the field unset in the
  // body.
  if (!p.DefaultReasoningEffort.empty()) b.SetDefaultReasoningEffort(p.DefaultReasoningEffort);
  // The gateway takes a number or a text; the text goes as typed.
  if (!p.InputCostPerToken.empty()) {
    // Each cost has its own generated type, which is why the four blocks cannot share one
    // variable. Setting the String member sends "0.10" as that text, not as the number 0.1.
    sb::Inputcostpertoken c;
    c.String = p.InputCostPerToken;
    b.SetInputCostPerToken(c);
  }
  if (!p.OutputCostPerToken.empty()) {
    sb::Outputcostpertoken c;
    c.String = p.OutputCostPerToken;
    b.SetOutputCostPerToken(c);
  }
  if (!p.CacheReadCost.empty()) {
    sb::Cachereadinputtokencost c;
    c.String = p.CacheReadCost;
    b.SetCacheReadInputTokenCost(c);
  }
  if (!p.CacheCreationCost.empty()) {
    sb::Cachecreationinputtokencost c;
    c.String = p.CacheCreationCost;
    b.SetCacheCreationInputTokenCost(c);
  }
  return core::Ok();
}

// Decodes `raw` as the one member and sets it; the member keeps only its
// own keys.
template <class M>
core::Status takeMember(std::string_view kind, std::string_view raw, std::optional<M>& slot) {
  // Decoded into a local first, so `slot` stays empty when the text does not fit and never holds
  // half a record.
  M m;
  if (auto st = m.UnmarshalJSON(raw); !st) {
    return core::Fail(core::Wrap(st.error(), fmt::format("invalid {} credentials", kind)));
  }
  slot = std::move(m);
  return core::Ok();
}

// Create and update use separate generated types with the same members, so the one that is set is
// moved across by hand. A credentials kind added to parseCredentials needs a line here too, or an
// update would send credentials with no member set.
sb::ProfileUpdateRequestCredentials forUpdate(sb::Credentials c) {
  sb::ProfileUpdateRequestCredentials u;
  u.ApiKeyCredentials = std::move(c.ApiKeyCredentials);
  u.AwsApikeyCredentials = std::move(c.AwsApikeyCredentials);
  u.AwsIamCredentials = std::move(c.AwsIamCredentials);
  u.AzureApiKeyCredentials = std::move(c.AzureApiKeyCredentials);
  u.GcpCredentials = std::move(c.GcpCredentials);
  u.NoAuthCredentials = std::move(c.NoAuthCredentials);
  return u;
}

}  // namespace

// Looks at the syntax only. Whether the text is an object of a known credentials type is decided
// by parseCredentials.
bool IsValidJSON(std::string_view text) { return rt::JDoc::Parse(text).has_value(); }

namespace {

// Names the settings whose values are not collected as secrets. The match is exact and
// case-sensitive, and any key not listed is collected, so a new credentials field counts as secret
// until it is added here.
bool PlainCredentialSetting(std::string_view key) {
  return key == "type" || key == "region" || key == "location" || key == "api_version" || key == "project_id";
}

// Walks the value depth first and gathers its texts; numbers, booleans and nulls add nothing. A
// text that itself holds a JSON object gives its inner texts as well:
// {"type":"gcp","blob":"{\"k\":\"v\"}"} yields v and then the whole text {"k":"v"}, with the type
// skipped.
void CollectCredentialTexts(const rt::JDoc& doc, const rt::JNode& v, std::vector<std::string>& out) {
  if (v.kind == rt::JKind::String) {
    std::string text = rt::StringValue(v);
    // The reader bounds the depth, so a document inside a text is read once.
    if (auto inner = rt::JDoc::Parse(text); inner && inner->root().kind == rt::JKind::Object)
      CollectCredentialTexts(*inner, inner->root(), out);
    // Moved only now, because the inner document was parsed from this text and had to be finished
    // with first.
    out.push_back(std::move(text));
  } else if (v.kind == rt::JKind::Object) {
    for (uint32_t i = 0; i < v.count; ++i) {
      // A listed key skips its whole value, nested objects and arrays included.
      if (!PlainCredentialSetting(rt::StringValue(doc.Key(v, i)))) CollectCredentialTexts(doc, doc.Val(v, i), out);
    }
  } else if (v.kind == rt::JKind::Array) {
    // Elements have no key of their own; whether they are reached was decided by the key that
    // holds the array.
    for (uint32_t i = 0; i < v.count; ++i) CollectCredentialTexts(doc, doc.Elem(v, i), out);
  }
}

}  // namespace

// Text that does not parse gives an empty list, not an error, so an empty result does not prove
// that the input held no secret. Repeated texts are listed as often as they occur.
std::vector<std::string> CredentialSecrets(std::string_view raw) {
  std::vector<std::string> out;
  if (auto doc = rt::JDoc::Parse(raw)) CollectCredentialTexts(*doc, doc->root(), out);
  return out;
}

// Reads "type" to choose the kind, then lets that kind's decoder read the whole text again. On
// success exactly one member of the result is set.
core::Result<sb::Credentials> parseCredentials(std::string_view raw) {
  auto doc = rt::JDoc::Parse(raw);
  if (!doc) return core::Fail(core::Wrap(doc.error(), "invalid credentials JSON"));
  // A reference into `doc`, which therefore has to live as long as `root` and the nodes found in
  // it are used.
  const auto& root = doc->root();
  std::string kind;
  if (root.kind == rt::JKind::Object) {
    // A missing or null type leaves `kind` empty and ends in the unknown-type error below, which
    // lists the accepted names. Only a type of another kind, such as a number, is reported as
    // unreadable.
    if (const auto* t = doc->Find(root, "type")) {
      if (t->kind == rt::JKind::String) {
        kind = rt::StringValue(*t);
      } else if (t->kind != rt::JKind::Null) {
        return core::Fail(core::Wrap(
            core::Error::New(fmt::format("json: cannot read {} into the text field \"type\"", rt::KindName(t->kind))),
            "invalid credentials JSON"));
      }
    }
  } else if (root.kind != rt::JKind::Null) {
    // A null document does not stop here: it has no type either, and is refused by the check of
    // `kind`.
    return core::Fail(
        core::Wrap(core::Error::New(fmt::format("json: cannot read {} as an object", rt::KindName(root.kind))),
                   "invalid credentials JSON"));
  }
  sb::Credentials c;
  // Set by whichever branch runs; the last branch returns by itself, so the check after the chain
  // sees the outcome of a real decode.
  core::Status st;
  if (kind == "api_key") {
    st = takeMember(kind, raw, c.ApiKeyCredentials);
  } else if (kind == "aws_api_key") {
    st = takeMember(kind, raw, c.AwsApikeyCredentials);
  } else if (kind == "aws_iam") {
    st = takeMember(kind, raw, c.AwsIamCredentials);
  } else if (kind == "azure_api_key") {
    st = takeMember(kind, raw, c.AzureApiKeyCredentials);
  } else if (kind == "gcp") {
    st = takeMember(kind, raw, c.GcpCredentials);
  } else if (kind == "none") {
    st = takeMember(kind, raw, c.NoAuthCredentials);
  } else {
    // The names in this message repeat the branches above and have to change with them.
    return core::Fail(
        fmt::format("unknown credentials type {}: expected api_key, aws_api_key, aws_iam, azure_api_key, gcp, or none",
                    core::Quote(kind)));
  }
  if (!st) return core::Fail(st.error());
  return c;
}

Json ToJSON(const LLMProvider& p) {
  Json j = Json::object();
  j["id"] = p.ID;
  j["name"] = p.Name;
  j["supportedCredentialTypes"] = p.SupportedCredentialTypes;
  j["requiresBaseUrl"] = p.RequiresBaseURL;
  putText(j, "modelCatalogType", p.ModelCatalogType);
  return j;
}

// sslVerify and modelCount are written even when false or 0, so a reader can tell a disabled check
// from a missing key.
Json ToJSON(const LLMProfile& p) {
  Json j = Json::object();
  j["id"] = p.ID;
  j["name"] = p.Name;
  j["provider"] = p.Provider;
  putText(j, "baseUrl", p.BaseURL);
  j["sslVerify"] = p.SSLVerify;
  putText(j, "cacheTtl", p.CacheTTL);
  j["modelCount"] = p.ModelCount;
  putText(j, "createdAt", p.CreatedAt);
  putText(j, "updatedAt", p.UpdatedAt);
  return j;
}

// The token limits and prices a catalogue model and a configured entry share.
template <class M>
void putLimitsAndCosts(Json& j, const M& m) {
  // Works by field name, so both record types have to keep these six under the same names.
  putLimit(j, "maxInputTokens", m.MaxInputTokens);
  putLimit(j, "maxOutputTokens", m.MaxOutputTokens);
  putText(j, "inputCostPerToken", m.InputCostPerToken);
  putText(j, "outputCostPerToken", m.OutputCostPerToken);
  putText(j, "cacheReadInputTokenCost", m.CacheReadCost);
  putText(j, "cacheCreationInputTokenCost", m.CacheCreationCost);
}

// Has no entry id: a catalogue model is known by its modelId.
Json ToJSON(const CatalogModel& m) {
  Json j = Json::object();
  j["modelId"] = m.ModelID;
  j["displayName"] = m.DisplayName;
  putText(j, "provider", m.Provider);
  putLimitsAndCosts(j, m);
  return j;
}

// "id" is the registry entry, the value the get, update and delete calls take; "modelId" is the
// model's type code, which several entries may share.
Json ToJSON(const LLMModel& m) {
  Json j = Json::object();
  j["id"] = m.ID;
  j["modelId"] = m.ModelID;
  putText(j, "baseModelId", m.BaseModelID);
  j["displayName"] = m.DisplayName;
  putText(j, "profileId", m.ProfileID);
  putText(j, "profileName", m.ProfileName);
  putText(j, "provider", m.Provider);
  putLimitsAndCosts(j, m);
  putText(j, "defaultReasoningEffort", m.DefaultReasoningEffort);
  return j;
}

Json ToJSON(const ModelValidationResult& r) {
  Json j = Json::object();
  j["modelId"] = r.ModelID;
  j["result"] = r.Result;
  putText(j, "errorReason", r.ErrorReason);
  return j;
}

namespace {
template <class T>
Json pageJSON(const LLMPage<T>& p) {
  // Starts as an array, so a page without records is written as [] and not as null.
  Json docs = Json::array();
  for (const auto& d : p.Docs) docs.push_back(ToJSON(d));
  Json j = Json::object();
  j["docs"] = std::move(docs);
  j["page"] = p.Page;
  j["totalPages"] = p.TotalPages;
  j["totalDocs"] = p.TotalDocs;
  j["hasNextPage"] = p.HasNextPage;
  return j;
}
}  // namespace

Json ToJSON(const PaginatedLLMProfiles& p) { return pageJSON(p); }
Json ToJSON(const PaginatedLLMModels& p) { return pageJSON(p); }

// Providers come in one unpaged reply and keep its order.
core::Result<std::vector<LLMProvider>> SorbelClient::ListLLMProviders(const core::Context& ctx) {
  auto r = execute(api->ProvidersAPI->ListProviders(ctx), "failed to list providers");
  if (!r) return core::Fail(r.error());
  std::vector<LLMProvider> out;
  for (const auto& p : r->GetItems()) {
    // The values are matched to the fields by position, so this list has to follow the order in
    // which LLMProvider declares them.
    out.push_back(
        {p.GetId(), p.GetName(), p.GetSupportedCredentialTypes(), p.GetRequiresBaseUrl(), p.GetModelCatalogType()});
  }
  return out;
}

namespace {

// Shared by the plain and the streamed listing and by the range checks, so all of them fail under
// the same words.
constexpr std::string_view kListProfiles = "failed to list profiles";

// Builds the request both profile listings send. A page or page size of 0 or less counts as not
// given and is left out, leaving the choice to the gateway; one beyond 32 bits fails before
// anything is sent.
auto profilesRequest(sb::APIClient& api, const core::Context& ctx, std::int64_t page, std::int64_t perPage)
    -> core::Result<decltype(api.ProfilesAPI->ListProfiles(ctx))> {
  auto req = api.ProfilesAPI->ListProfiles(ctx);
  auto pg = limit32("page", page > 0 ? std::optional<std::int64_t>(page) : std::nullopt);
  auto pp = limit32("per page", perPage > 0 ? std::optional<std::int64_t>(perPage) : std::nullopt);
  if (!pg) return core::Fail(core::Wrap(pg.error(), kListProfiles));
  if (!pp) return core::Fail(core::Wrap(pp.error(), kListProfiles));
  // The setters hand back the request, so the result has to be assigned again for the value to be
  // kept.
  if (*pg) req = req.Page(**pg);
  if (*pp) req = req.PerPage(**pp);
  return req;
}

}  // namespace

// Holds the whole page in memory; StreamLLMProfiles sends the same request but passes the records
// on as a stream.
core::Result<PaginatedLLMProfiles> SorbelClient::ListLLMProfiles(const core::Context& ctx, std::int64_t page,
                                                                 std::int64_t perPage) {
  auto req = profilesRequest(*api, ctx, page, perPage);
  if (!req) return core::Fail(req.error());
  auto r = execute(*req, kListProfiles);
  if (!r) return core::Fail(r.error());
  return convertPage<LLMProfile>(*r, [](const sb::ProfileResponse& p) { return convertProfile(p); });
}

core::Result<StreamedPage<PaginatedLLMProfiles, LLMProfile>> SorbelClient::StreamLLMProfiles(const core::Context& ctx,
                                                                                             std::int64_t page,
                                                                                             std::int64_t perPage) {
  auto req = profilesRequest(*api, ctx, page, perPage);
  if (!req) return core::Fail(req.error());
  // "docs" names the same list that GetDocs reads; the paging fields come from pageHeader and each
  // record goes through convertProfile, as in the plain listing.
  auto out = StreamPageOf<PaginatedLLMProfiles, LLMProfile>(
      ctx, req->ViewList("docs").Execute(), [](const auto& r) { return pageHeader<LLMProfile>(r); },
      [](const auto& r) -> const auto& { return r.GetDocs(); },
      [](const sb::ProfileResponse& p) { return convertProfile(p); }, "id");
  // Only this error still needs the prefix; one from profilesRequest already carries it.
  if (!out) return core::Fail(core::Wrap(out.error(), kListProfiles));
  return out;
}

core::Result<LLMProfile> SorbelClient::GetLLMProfile(const core::Context& ctx, const std::string& profileID) {
  constexpr std::string_view prefix = "failed to get profile";
  if (auto st = checkID("profile id", profileID, prefix); !st) return core::Fail(st.error());
  auto r = execute(api->ProfilesAPI->GetProfile(ctx, profileID), prefix);
  if (!r) return core::Fail(r.error());
  return convertProfile(*r);
}

// The credentials are parsed first, so a bad document fails before any request. That error keeps
// parseCredentials' own wording, without the "failed to create profile" prefix.
core::Result<LLMProfile> SorbelClient::CreateLLMProfile(const core::Context& ctx, const CreateLLMProfileParams& p) {
  auto creds = parseCredentials(p.CredentialsJSON);
  if (!creds) return core::Fail(creds.error());
  auto body = sb::NewProfileCreateRequest(p.Name, p.Provider, std::move(*creds));
  // Always sent, and true unless the caller said otherwise, so certificate checking is turned off
  // only by an explicit false.
  body.SetSslVerify(p.SSLVerify.value_or(true));
  if (!p.BaseURL.empty()) body.SetBaseUrl(p.BaseURL);
  if (!p.SSLCert.empty()) body.SetSslCert(p.SSLCert);
  if (!p.CacheTTL.empty()) body.SetCacheTtl(p.CacheTTL);
  auto r =
      execute(api->ProfilesAPI->CreateProfile(ctx).ProfileCreateRequest(std::move(body)), "failed to create profile");
  if (!r) return core::Fail(r.error());
  return convertProfile(*r);
}

// Sends only what the caller gave: each field left empty or unset stays out of the body.
core::Result<LLMProfile> SorbelClient::UpdateLLMProfile(const core::Context& ctx, const std::string& profileID,
                                                        const UpdateLLMProfileParams& p) {
  constexpr std::string_view prefix = "failed to update profile";
  auto body = sb::NewProfileUpdateRequest();
  // Empty text means the credentials are not part of this update. Given ones are parsed before the
  // id is checked, so with both wrong the credentials are reported.
  if (!p.CredentialsJSON.empty()) {
    auto creds = parseCredentials(p.CredentialsJSON);
    if (!creds) return core::Fail(creds.error());
    body.SetCredentials(forUpdate(std::move(*creds)));
  }
  if (auto st = checkID("profile id", profileID, prefix); !st) return core::Fail(st.error());
  if (!p.Name.empty()) body.SetName(p.Name);
  if (!p.BaseURL.empty()) body.SetBaseUrl(p.BaseURL);
  // Unlike on create there is no default: unset says nothing about the check, while an explicit
  // false is sent.
  if (p.SSLVerify) body.SetSslVerify(*p.SSLVerify);
  if (!p.SSLCert.empty()) body.SetSslCert(p.SSLCert);
  if (!p.CacheTTL.empty()) body.SetCacheTtl(p.CacheTTL);
  auto r = execute(api->ProfilesAPI->UpdateProfile(ctx, profileID).ProfileUpdateRequest(std::move(body)), prefix);
  if (!r) return core::Fail(r.error());
  return convertProfile(*r);
}

core::Status SorbelClient::DeleteLLMProfile(const core::Context& ctx, const std::string& profileID) {
  constexpr std::string_view prefix = "failed to delete profile";
  if (auto st = checkID("profile id", profileID, prefix); !st) return core::Fail(st.error());
  return executeEmpty(api->ProfilesAPI->DeleteProfile(ctx, profileID), prefix);
}

namespace {
// A template because the generated item type is never named here; it only needs these getters.
template <class Item>
CatalogModel catalogModelOf(const Item& c) {
  CatalogModel m;
  m.ModelID = c.GetModelId();
  m.DisplayName = c.GetDisplayName();
  m.Provider = textOr(c.GetProviderOk());
  m.MaxInputTokens = limitOf(c.GetMaxInputTokensOk());
  m.MaxOutputTokens = limitOf(c.GetMaxOutputTokensOk());
  m.InputCostPerToken = textOr(c.GetInputCostPerTokenOk());
  m.OutputCostPerToken = textOr(c.GetOutputCostPerTokenOk());
  m.CacheReadCost = textOr(c.GetCacheReadInputTokenCostOk());
  m.CacheCreationCost = textOr(c.GetCacheCreationInputTokenCostOk());
  return m;
}
}  // namespace

// The reply is checked by hand instead of through execute, because the stream needs the whole
// reply and not just its record.
core::Result<RecordStream<CatalogModel>> SorbelClient::StreamProfileModelCatalog(const core::Context& ctx,
                                                                                 const std::string& profileID) {
  constexpr std::string_view prefix = "failed to get model catalog";
  if (auto st = checkID("profile id", profileID, prefix); !st) return core::Fail(st.error());
  auto reply = api->ProfilesAPI->GetProfileModelCatalog(ctx, profileID).ViewList("items").Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), prefix));
  // Checked before the reply is moved into the stream, so an empty answer fails here and not when
  // the first record is read.
  if (!reply->Data) return core::Fail(core::Wrap(ErrEmptyReply(), prefix));
  return StreamOf<CatalogModel>(
      ctx, std::move(*reply), [](const auto& r) -> const auto& { return r.GetItems(); },
      [](const auto& c) { return catalogModelOf(c); });
}

core::Result<std::vector<CatalogModel>> SorbelClient::GetProfileModelCatalog(const core::Context& ctx,
                                                                             const std::string& profileID) {
  // Reads the catalogue through the stream, so both ways convert and check alike. An error at this
  // point already carries the prefix.
  auto models = StreamProfileModelCatalog(ctx, profileID);
  if (!models) return core::Fail(models.error());
  std::vector<CatalogModel> out;
  out.reserve(models->size());
  // The callback never fails, so a failure of Each comes from the stream itself and gets its
  // prefix below. The models gathered so far are then dropped; no partial list is returned.
  auto st = models->Each([&](const CatalogModel& m) {
    out.push_back(m);
    return core::Ok();
  });
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to get model catalog"));
  return out;
}

// Returns the entries as the reply lists them, converted like those of any other model call.
core::Result<std::vector<LLMModel>> SorbelClient::AddProfileModelsFromCatalog(const core::Context& ctx,
                                                                              const std::string& profileID,
                                                                              const std::vector<std::string>& ids) {
  constexpr std::string_view prefix = "failed to add models from catalog";
  if (auto st = checkID("profile id", profileID, prefix); !st) return core::Fail(st.error());
  auto r = execute(api->ProfilesAPI->BulkCreateProfileModelsFromCatalog(ctx, profileID)
                       .ProfileModelsBulkCreateRequest(sb::NewProfileModelsBulkCreateRequest(ids)),
                   prefix);
  if (!r) return core::Fail(r.error());
  std::vector<LLMModel> out;
  for (const auto& m : r->GetItems()) out.push_back(convertLLMModel(m));
  return out;
}

namespace {

constexpr std::string_view kListModels = "failed to list models";

// Treats the page and its size as profilesRequest does: 0 or less is left out, too large is
// refused. Both model listings use it, so they cannot differ in their filters.
auto modelsRequest(sb::APIClient& api, const core::Context& ctx, const ListLLMModelsParams& p)
    -> core::Result<decltype(api.ModelsAPI->ListModels(ctx))> {
  auto req = api.ModelsAPI->ListModels(ctx);
  auto pg = limit32("page", p.Page > 0 ? std::optional<std::int64_t>(p.Page) : std::nullopt);
  auto pp = limit32("per page", p.PerPage > 0 ? std::optional<std::int64_t>(p.PerPage) : std::nullopt);
  if (!pg) return core::Fail(core::Wrap(pg.error(), kListModels));
  if (!pp) return core::Fail(core::Wrap(pp.error(), kListModels));
  if (*pg) req = req.Page(**pg);
  if (*pp) req = req.PerPage(**pp);
  // An empty filter is left out, so it does not restrict the listing to an empty profile or
  // provider.
  if (!p.ProfileID.empty()) req = req.ProfileId(p.ProfileID);
  if (!p.Provider.empty()) req = req.Provider(p.Provider);
  return req;
}

}  // namespace

core::Result<PaginatedLLMModels> SorbelClient::ListLLMModels(const core::Context& ctx, const ListLLMModelsParams& p) {
  auto req = modelsRequest(*api, ctx, p);
  if (!req) return core::Fail(req.error());
  auto r = execute(*req, kListModels);
  if (!r) return core::Fail(r.error());
  // convertLLMModel takes one fixed type and can be passed as it is; the profile converter is a
  // template and needs a lambda.
  return convertPage<LLMModel>(*r, convertLLMModel);
}

core::Result<StreamedPage<PaginatedLLMModels, LLMModel>> SorbelClient::StreamLLMModels(const core::Context& ctx,
                                                                                       const ListLLMModelsParams& p) {
  auto req = modelsRequest(*api, ctx, p);
  if (!req) return core::Fail(req.error());
  auto out = StreamPageOf<PaginatedLLMModels, LLMModel>(
      ctx, req->ViewList("docs").Execute(), [](const auto& r) { return pageHeader<LLMModel>(r); },
      [](const auto& r) -> const auto& { return r.GetDocs(); }, [](const auto& m) { return convertLLMModel(m); }, "id");
  // As with profiles, the request's own errors are already prefixed and only the stream's get it
  // here.
  if (!out) return core::Fail(core::Wrap(out.error(), kListModels));
  return out;
}

// Takes the registry entry id, not the model's type code.
core::Result<LLMModel> SorbelClient::GetLLMModel(const core::Context& ctx, const std::string& entryID) {
  constexpr std::string_view prefix = "failed to get model";
  if (auto st = checkID("model id", entryID, prefix); !st) return core::Fail(st.error());
  auto r = execute(api->ModelsAPI->GetModel(ctx, entryID), prefix);
  if (!r) return core::Fail(r.error());
  return convertLLMModel(*r);
}

core::Result<LLMModel> SorbelClient::CreateLLMModel(const core::Context& ctx, const std::string& profileID,
                                                    const LLMModelParams& p) {
  constexpr std::string_view prefix = "failed to create model";
  // These four are part of the create body even when empty, unlike in an update. The profile id
  // travels in the body and not in the path, so there is no checkID.
  auto body = sb::NewModelCreateRequest(profileID, p.ModelID, p.BaseModelID, p.DisplayName);
  // The range error names only the limit, so the prefix is added here.
  if (auto st = applyLLMModelParams(body, p); !st) return core::Fail(core::Wrap(st.error(), prefix));
  auto r = execute(api->ModelsAPI->CreateModel(ctx).ModelCreateRequest(std::move(body)), prefix);
  if (!r) return core::Fail(r.error());
  return convertLLMModel(*r);
}

core::Result<LLMModel> SorbelClient::UpdateLLMModel(const core::Context& ctx, const std::string& entryID,
                                                    const LLMModelParams& p) {
  constexpr std::string_view prefix = "failed to update model";
  if (auto st = checkID("model id", entryID, prefix); !st) return core::Fail(st.error());
  // Starts from an empty body and sets only the texts that are given; applyLLMModelParams follows
  // the same rule for limits, effort and costs.
  auto body = sb::NewModelUpdateRequest();
  if (!p.ModelID.empty()) body.SetModelId(p.ModelID);
  if (!p.BaseModelID.empty()) body.SetBaseModelId(p.BaseModelID);
  if (!p.DisplayName.empty()) body.SetDisplayName(p.DisplayName);
  if (auto st = applyLLMModelParams(body, p); !st) return core::Fail(core::Wrap(st.error(), prefix));
  auto r = execute(api->ModelsAPI->UpdateModel(ctx, entryID).ModelUpdateRequest(std::move(body)), prefix);
  if (!r) return core::Fail(r.error());
  return convertLLMModel(*r);
}

core::Status SorbelClient::DeleteLLMModel(const core::Context& ctx, const std::string& entryID) {
  constexpr std::string_view prefix = "failed to delete model";
  if (auto st = checkID("model id", entryID, prefix); !st) return core::Fail(st.error());
  return executeEmpty(api->ModelsAPI->DeleteModel(ctx, entryID), prefix);
}

// Returns one result for each item of the reply, in its order, and fails as a whole if an id asked
// for has none. A model that did not pass is not an error here: it is told by the Result and
// ErrorReason of its record.
core::Result<std::vector<ModelValidationResult>> SorbelClient::ValidateLLMModels(const core::Context& ctx,
                                                                                 const std::vector<std::string>& ids) {
  auto r = execute(api->ModelsAPI->ValidateModels(ctx).ModelValidationRequest(sb::NewModelValidationRequest(ids)),
                   "failed to validate models");
  if (!r) return core::Fail(r.error());
  std::vector<ModelValidationResult> out;
  for (const auto& e : *r) out.push_back({e.GetModelId(), e.GetResult(), textOr(e.GetErrorReasonOk())});
  // An entry the reply says nothing about was not validated: that is no pass.
  std::vector<std::string> missing;
  // For the ids a, b, b and a reply that covers only a, `missing` ends up as b alone: the second
  // find keeps a repeated id from being named twice.
  for (const auto& id : ids) {
    const bool answered = std::any_of(out.begin(), out.end(), [&](const auto& v) { return v.ModelID == id; });
    if (!answered && std::find(missing.begin(), missing.end(), id) == missing.end()) missing.push_back(id);
  }
  // One unanswered id is enough to withhold the results of the others, so a caller cannot take a
  // partial reply for a full one.
  if (!missing.empty()) {
    std::string names;
    for (const auto& id : missing) names += (names.empty() ? "" : ", ") + core::Quote(id);
    return core::Fail("failed to validate models: the reply has no result for " + names);
  }
  return out;
}

}  // namespace corvane
