// Provider connections (profiles) of the model gateway and the registry of
// model entries under them, as facade records. A profile's credentials and
// certificate are sent to the gateway and never part of a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/records.h"

namespace clients::sorbel {
class Credentials;
}

namespace corvane {

struct LLMProvider {
  std::string ID;
  std::string Name;
  std::vector<std::string> SupportedCredentialTypes;
  bool RequiresBaseURL = false;
  std::string ModelCatalogType;
};

struct LLMProfile {
  std::string ID;
  std::string Name;
  std::string Provider;
  std::string BaseURL;
  bool SSLVerify = false;
  std::string CacheTTL;
  std::int64_t ModelCount = 0;
  std::string CreatedAt;  // RFC 3339; "" when unknown
  std::string UpdatedAt;
};

// A model a profile's provider offers.
struct CatalogModel {
  std::string ModelID;
  std::string DisplayName;
  std::string Provider;
  std::optional<std::int64_t> MaxInputTokens;
  std::optional<std::int64_t> MaxOutputTokens;
  std::string InputCostPerToken;  // decimal texts
  std::string OutputCostPerToken;
  std::string CacheReadCost;
  std::string CacheCreationCost;
};

// A configured model entry.
struct LLMModel {
  std::string ID;
  std::string ModelID;
  std::string BaseModelID;
  std::string DisplayName;
  std::string ProfileID;
  std::string ProfileName;
  std::string Provider;
  std::optional<std::int64_t> MaxInputTokens;
  std::optional<std::int64_t> MaxOutputTokens;
  std::string InputCostPerToken;
  std::string OutputCostPerToken;
  std::string CacheReadCost;
  std::string CacheCreationCost;
  std::string DefaultReasoningEffort;
};

struct ModelValidationResult {
  std::string ModelID;
  std::string Result;  // "success" / "valid" pass, in any letter case
  std::string ErrorReason;
};

template <class T>
struct LLMPage {
  std::vector<T> Docs;  // written as [] when empty
  std::int64_t Page = 0;
  std::int64_t TotalPages = 0;
  std::int64_t TotalDocs = 0;
  bool HasNextPage = false;
};
using PaginatedLLMProfiles = LLMPage<LLMProfile>;
using PaginatedLLMModels = LLMPage<LLMModel>;

struct CreateLLMProfileParams {
  std::string Name;
  std::string Provider;
  std::string CredentialsJSON;  // the raw credentials object
  std::string BaseURL;
  std::optional<bool> SSLVerify;  // absent: verified
  std::string SSLCert;            // PEM text
  std::string CacheTTL;
};

// Empty texts and an absent flag leave the stored setting as it is.
struct UpdateLLMProfileParams {
  std::string Name;
  std::string CredentialsJSON;
  std::string BaseURL;
  std::optional<bool> SSLVerify;
  std::string SSLCert;
  std::string CacheTTL;
};

struct ListLLMModelsParams {
  std::int64_t Page = 0;  // zero or less: the gateway's default
  std::int64_t PerPage = 0;
  std::string ProfileID;
  std::string Provider;
};

// Empty texts and absent limits are not sent. Limits must fit a signed
// 32-bit integer; larger ones are refused, never wrapped.
struct LLMModelParams {
  std::string ModelID;
  std::string BaseModelID;
  std::string DisplayName;
  std::optional<std::int64_t> MaxInputTokens;
  std::optional<std::int64_t> MaxOutputTokens;
  std::string InputCostPerToken;
  std::string OutputCostPerToken;
  std::string CacheReadCost;
  std::string CacheCreationCost;
  std::string DefaultReasoningEffort;
};

Json ToJSON(const LLMProvider& p);
Json ToJSON(const LLMProfile& p);
Json ToJSON(const CatalogModel& m);
Json ToJSON(const LLMModel& m);
Json ToJSON(const ModelValidationResult& r);
Json ToJSON(const PaginatedLLMProfiles& p);
Json ToJSON(const PaginatedLLMModels& p);

// The credentials union from a raw JSON object whose "type" names its kind;
// only the kind's own keys are kept.
core::Result<clients::sorbel::Credentials> parseCredentials(std::string_view raw);

// Whether `text` is one JSON document (read with the depth-bounded reader).
bool IsValidJSON(std::string_view text);

// The secrets of a credentials JSON value: every text in it, at any depth and
// in lists, but those of the settings the providers document as plain
// ("type", "region", "location", "api_version", "project_id"); a text that is
// itself a JSON object (a service account's key document) is read so too.
std::vector<std::string> CredentialSecrets(std::string_view raw);

}  // namespace corvane
