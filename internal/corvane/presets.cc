// Presets of the model gateway and the model a command line names.
#include "internal/corvane/presets.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "clients/sorbel/api_models_api.h"
#include "clients/sorbel/client_fwd.h"
#include "clients/sorbel/model_model_presets_response.h"
#include "internal/core/strconv.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/models.h"
#include "internal/corvane/timefmt.h"

namespace corvane {

namespace sb = clients::sorbel;

namespace {

// Fetches the gateway's model presets, three effort tiers and a rest list, and reshapes them into
// the forms callers want: preferences, global defaults, a flat model list, groups, and the id
// behind a model name. The reshaping functions are pure and work on one ModelPresets value. The
// client's methods fetch that value anew on each call and keep nothing between calls. Where tiers
// and rest are combined, tiers come first, high before low, and that order decides which duplicate
// is kept.
ModelPreset presetOf(const sb::ModelDetailResponse& m) {
  ModelPreset p;
  p.ID = m.GetId();
  p.ModelID = m.GetModelId();
  p.DisplayName = m.GetDisplayName();
  p.Provider = m.GetProfile().GetProvider();
  return p;
}

// Null for no list, as the platform writes its global defaults.
Json listOrNull(const std::vector<std::string>& v) {
  if (v.empty()) return Json();
  return Json(v);
}

// The tier slots, high first.
std::vector<const ModelPreset*> slots(const ModelPresets& p) { return {&p.HighEffort, &p.MediumEffort, &p.LowEffort}; }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool hyphenated36(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Dashes must stand exactly at these places, giving groups of 8, 4, 4, 4 and 12 hex digits.
    // Any other place must hold a hex digit.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !isHex(s[i])) return false;
  }
  return true;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII letters and so does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Judges by length first, then by shape: 32 bare hex digits, 36 with dashes, 38 with one character
// on either side, or 45 with a nine-character URN prefix. Version and variant digits are not
// looked at. ResolveModelID uses it to tell ids from model names.
bool looksLikeUUID(std::string_view s) {
  switch (s.size()) {
    case 32: return std::all_of(s.begin(), s.end(), isHex);
    case 36: return hyphenated36(s);
    case 38:  // braced; the outer two characters are not examined
      return hyphenated36(s.substr(1, 36));
    case 45: return equalFold(s.substr(0, 9), "urn:uuid:") && hyphenated36(s.substr(9));
    default: return false;
  }
}

Json ToJSON(const ModelPreset& p) {
  Json j = Json::object();
  j["id"] = p.ID;
  j["modelId"] = p.ModelID;
  j["displayName"] = p.DisplayName;
  j["provider"] = p.Provider;
  putText(j, "effort", p.Effort);
  return j;
}

Json ToJSON(const ModelPresets& p) {
  Json rest = Json::array();
  for (const auto& r : p.Rest) rest.push_back(ToJSON(r));
  Json j = Json::object();
  j["highEffort"] = ToJSON(p.HighEffort);
  j["mediumEffort"] = ToJSON(p.MediumEffort);
  j["lowEffort"] = ToJSON(p.LowEffort);
  j["rest"] = std::move(rest);
  j["updatedAt"] = p.UpdatedAt;
  return j;
}

Json ToJSON(const ModelGroup& g) {
  Json j = Json::object();
  putText(j, "_id", g.ID);
  j["name"] = g.Name;
  if (g.Order != 0) j["order"] = g.Order;
  j["maxEntries"] = g.MaxEntries;
  // Null and an empty list differ here: a tier group without a model gives null, while a rest
  // group whose entries all lack a model id gives [].
  j["modelRefs"] = g.ModelRefs ? Json(*g.ModelRefs) : Json();
  j["task"] = g.Task;
  return j;
}

Json ToJSON(const AIModel& m) {
  Json j = Json::object();
  j["code"] = m.Code;
  j["name"] = m.Name;
  putText(j, "service", m.Service);
  putText(j, "description", m.Description);
  // A cost of zero is left out, so the output does not tell a free model from one with no known
  // price. The models made by presetsToAIModels set no costs at all.
  if (m.InputCost != 0) j["input_cost"] = m.InputCost;
  if (m.OutputCost != 0) j["output_cost"] = m.OutputCost;
  return j;
}

Json ToJSON(const ModelPreferences& p) {
  Json j = Json::object();
  putText(j, "defaultLlm", p.DefaultLlm);
  putText(j, "defaultBigAiModel", p.DefaultBigAiModel);
  // An empty list is left out here, whereas the global defaults below write it as null.
  if (!p.DefaultCodeGenerationLlms.empty()) j["defaultCodeGenerationLlms"] = p.DefaultCodeGenerationLlms;
  if (!p.DefaultScoringLlms.empty()) j["defaultScoringLlms"] = p.DefaultScoringLlms;
  putText(j, "defaultChatLlm", p.DefaultChatLlm);
  putText(j, "defaultPairCoderLlm", p.DefaultPairCoderLlm);
  putText(j, "defaultExtractionLlm", p.DefaultExtractionLlm);
  putText(j, "defaultPullRequestLlm", p.DefaultPullRequestLlm);
  putText(j, "defaultReportGenerationLlm", p.DefaultReportGenerationLlm);
  return j;
}

Json ToJSON(const GlobalDefaultModels& g) {
  Json j = Json::object();
  putText(j, "defaultLlm", g.DefaultLlm);
  putText(j, "defaultBig", g.DefaultBig);
  j["defaultCodeGenerationLlms"] = listOrNull(g.DefaultCodeGenerationLlms);
  j["defaultScoringLlms"] = listOrNull(g.DefaultScoringLlms);
  putText(j, "defaultChatLlm", g.DefaultChatLlm);
  putText(j, "defaultPairCoderLlm", g.DefaultPairCoderLlm);
  putText(j, "defaultExtractionLlm", g.DefaultExtractionLlm);
  putText(j, "defaultPullRequestLlm", g.DefaultPullRequestLlm);
  putText(j, "defaultReportGenerationLlm", g.DefaultReportGenerationLlm);
  return j;
}

std::shared_ptr<sb::APIClient> newSorbelGenClient(const std::string& baseURL, const std::string& apiKey,
                                                  std::chrono::nanoseconds timeout, bool debug) {
  ClientConfig cc;
  cc.BaseURL = baseURL;
  cc.APIKey = apiKey;
  cc.Timeout = timeout;
  cc.Debug = debug;
  auto gc = sb::NewConfiguration();
  // Default headers and per-operation servers are cleared so that each call goes to the single
  // server set next, the given base URL.
  gc->DefaultHeader.clear();
  gc->OperationServers.clear();
  gc->Servers = sb::ServerConfigurations{{baseURL, "Sorbel API", {}}};
  gc->Debug = debug;
  // The key and the timeout are not set on the generated configuration; they take effect through
  // the HTTP client built from cc.
  gc->HTTPClient = newHTTPClient(cc);
  return sb::NewAPIClient(gc);
}

core::Result<ModelPresets> fetchModelPresets(const core::Context& ctx, sb::APIClient& api) {
  // One prefix for both ways to fail, the call itself and a reply without data, so callers need
  // not add their own.
  constexpr std::string_view prefix = "failed to fetch model presets";
  auto reply = api.ModelsAPI->GetModelPresets(ctx).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), prefix));
  auto data = RequireData(std::move(*reply));
  if (!data) return core::Fail(core::Wrap(data.error(), prefix));
  ModelPresets p;
  p.HighEffort = presetOf(data->GetHighEffort());
  p.MediumEffort = presetOf(data->GetMediumEffort());
  p.LowEffort = presetOf(data->GetLowEffort());
  for (const auto& m : data->GetRest()) p.Rest.push_back(presetOf(m));
  p.UpdatedAt = RFC3339Seconds(data->GetUpdatedAt());
  return p;
}

ModelPreferences presetsToPreferences(const ModelPresets& p) {
  // Derived from the global defaults rather than from the presets, so the two forms cannot drift
  // apart. A change to how a default is picked belongs in presetsToGlobalDefaults.
  const auto g = presetsToGlobalDefaults(p);
  ModelPreferences m;
  m.DefaultLlm = g.DefaultLlm;
  m.DefaultBigAiModel = g.DefaultBig;
  m.DefaultCodeGenerationLlms = g.DefaultCodeGenerationLlms;
  m.DefaultScoringLlms = g.DefaultScoringLlms;
  m.DefaultChatLlm = g.DefaultChatLlm;
  m.DefaultPairCoderLlm = g.DefaultPairCoderLlm;
  m.DefaultExtractionLlm = g.DefaultExtractionLlm;
  m.DefaultPullRequestLlm = g.DefaultPullRequestLlm;
  m.DefaultReportGenerationLlm = g.DefaultReportGenerationLlm;
  return m;
}

GlobalDefaultModels presetsToGlobalDefaults(const ModelPresets& p) {
  const std::string& h = p.HighEffort.ModelID;
  const std::string& m = p.MediumEffort.ModelID;
  // Falls back to the high tier when the medium one names no model; if both are empty, the
  // defaults that use it stay empty. This is a reference into p, not a copy.
  const std::string& mediumOrHigh = m.empty() ? h : m;
  GlobalDefaultModels g;
  g.DefaultLlm = h;
  g.DefaultBig = h;
  // Without this test a missing high tier would give a list holding one empty string instead of an
  // empty list.
  if (!h.empty()) g.DefaultCodeGenerationLlms = {h};
  // Empty tiers are skipped but repeats are kept: with "a" in high and medium and "b" in low, the
  // list is a, a, b.
  for (const auto* s : slots(p)) {
    if (!s->ModelID.empty()) g.DefaultScoringLlms.push_back(s->ModelID);
  }
  g.DefaultChatLlm = h;
  g.DefaultPairCoderLlm = h;
  g.DefaultExtractionLlm = mediumOrHigh;
  g.DefaultPullRequestLlm = h;
  g.DefaultReportGenerationLlm = mediumOrHigh;
  return g;
}

std::vector<AIModel> presetsToAIModels(const ModelPresets& p) {
  std::vector<AIModel> out;
  std::set<std::string> taken;
  auto take = [&](const ModelPreset& e) {
    // The empty test comes first, so an empty id is never recorded as taken. A model id seen
    // before is dropped, so a tier's name and provider win over those of the same model in the
    // rest list.
    if (e.ModelID.empty() || !taken.insert(e.ModelID).second) return;
    AIModel a;
    a.Code = e.ModelID;
    a.Name = e.DisplayName;
    a.Service = e.Provider;
    out.push_back(std::move(a));
  };
  for (const auto* s : slots(p)) take(*s);
  for (const auto& r : p.Rest) take(r);
  return out;
}

std::vector<ModelGroup> presetsToGroups(const ModelPresets& p) {
  std::vector<ModelGroup> out;
  // Must stay in the order of slots(), since names and tiers are paired by index.
  const char* names[] = {"High Effort", "Medium Effort", "Low Effort"};
  const auto tiers = slots(p);
  for (std::size_t i = 0; i < tiers.size(); ++i) {
    ModelGroup g;
    g.Name = names[i];
    g.Task = names[i];
    g.MaxEntries = 1;
    // A tier without a model still gets its group, but ModelRefs stays unset, which ToJSON writes
    // as null.
    if (!tiers[i]->ModelID.empty()) g.ModelRefs = {tiers[i]->ModelID};
    out.push_back(std::move(g));
  }
  if (!p.Rest.empty()) {
    ModelGroup g;
    g.Name = "Rest";
    g.Task = "rest";
    // The list has to exist before the loop pushes through it, and it then stays a real list even
    // if nothing is added.
    g.ModelRefs.emplace();
    for (const auto& r : p.Rest) {
      if (!r.ModelID.empty()) g.ModelRefs->push_back(r.ModelID);
    }
    // Counts the references actually kept, not the presets: three entries of which one has no
    // model id give 2.
    g.MaxEntries = static_cast<std::int64_t>(g.ModelRefs->size());
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<ModelPreset> availableModels(const ModelPresets& p) {
  const char* labels[] = {"high", "medium", "low"};
  const auto tiers = slots(p);
  // Collected for all tiers before any model is taken, because one preset may fill several slots.
  // If it is both high and medium, its effort reads "high, medium".
  std::map<std::string, std::vector<std::string>> effort;
  for (std::size_t i = 0; i < tiers.size(); ++i) {
    if (!tiers[i]->ID.empty()) effort[tiers[i]->ID].push_back(labels[i]);
  }
  std::vector<ModelPreset> out;
  std::set<std::string> taken;
  auto take = [&](const ModelPreset& e) {
    // Duplicates are found by preset id, not by model id. Two presets of the same model therefore
    // both stay in the list, and ResolveModelID can report them as ambiguous.
    if (e.ID.empty() || !taken.insert(e.ID).second) return;
    ModelPreset m = e;
    // Effort is set only from the tier slots, so whatever the source entry had is cleared, and
    // models from the rest list alone end up with none.
    m.Effort.clear();
    if (auto it = effort.find(e.ID); it != effort.end()) m.Effort = fmt::format("{}", fmt::join(it->second, ", "));
    out.push_back(std::move(m));
  };
  for (const auto* s : tiers) take(*s);
  for (const auto& r : p.Rest) take(r);
  return out;
}

std::shared_ptr<SorbelClient> NewSorbelClient(std::shared_ptr<const config::Config> cfg) {
  auto c = std::make_shared<SorbelClient>();
  c->api = newSorbelGenClient(cfg->SorbelURL, cfg->APIKey, cfg->Timeout, cfg->Debug);
  return c;
}

// Each call makes a new client; nothing is cached in the factory here.
std::shared_ptr<SorbelClient> ClientFactory::LLM() const { return NewSorbelClient(cfg_); }

core::Result<ModelPresets> SorbelClient::GetModelPresets(const core::Context& ctx) {
  return fetchModelPresets(ctx, *api);
}

core::Result<std::vector<ModelPreset>> SorbelClient::GetAvailableModels(const core::Context& ctx) {
  auto p = GetModelPresets(ctx);
  if (!p) return core::Fail(p.error());
  return availableModels(*p);
}

core::Result<std::string> SorbelClient::ResolveModelID(const core::Context& ctx, const std::string& text) {
  // An empty text or one shaped like an id is returned unchanged, without a request. An id that
  // does not exist is thus not noticed here.
  if (text.empty() || looksLikeUUID(text)) return text;
  auto models = GetAvailableModels(ctx);
  if (!models) return core::Fail(core::Wrap(models.error(), "resolving model " + core::Quote(text)));
  std::vector<std::string> ids;
  for (const auto& m : *models) {
    // Matches the model id exactly, case included, and collects the preset ids. Display names are
    // not considered.
    if (m.ModelID == text) ids.push_back(m.ID);
  }
  if (ids.empty()) {
    return core::Fail(
        fmt::format("no model matching {} - use `corvane model list` to see available models", core::Quote(text)));
  }
  // With two presets of one model there is no rule for choosing, so the error lists their ids and
  // the caller can pass one of them, which the first check then lets through if it has the form of
  // a UUID.
  if (ids.size() > 1) {
    return core::Fail(
        fmt::format("model type {} is ambiguous, candidates: {}", core::Quote(text), fmt::join(ids, ", ")));
  }
  return ids.front();
}

// The string parameter is unnamed because it plays no part: the groups are the same whatever is
// passed.
core::Result<std::vector<ModelGroup>> SorbelClient::GetModelGroups(const core::Context& ctx, const std::string&) {
  auto p = GetModelPresets(ctx);
  if (!p) return core::Fail(p.error());
  return presetsToGroups(*p);
}

}  // namespace corvane
