#include "internal/config/config.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "internal/config/dotenv.h"
#include "internal/config/envfile.h"
#include "internal/config/url.h"
#include "internal/core/masking/masking.h"
#include "internal/core/strconv.h"
#include "internal/core/text.h"
#include "internal/platform/platform.h"

namespace config {
namespace {

constexpr std::string_view kTamselSuffix = "/movrindel-tamsel";

std::string_view TrimOneSlash(std::string_view s) {
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

using Vars = std::map<std::string, std::string>;

// A variable's value; unset and empty are alike to the loader.
std::string Var(const Vars& vars, std::string_view name) {
  auto it = vars.find(std::string(name));
  return it == vars.end() ? std::string() : it->second;
}

const std::map<std::string, std::string>& NamedEnvironments() {
  static const std::map<std::string, std::string> names = {
      {"dev", std::string(kDevBaseURL)},
      {"stg", std::string(kStagingBaseURL)},
      {"staging", std::string(kStagingBaseURL)},
      {"prod", std::string(kProductionBaseURL)},
      {"production", std::string(kProductionBaseURL)},
  };
  return names;
}

core::Error Invalid(std::string_view name, std::string_view value, std::string_view expected) {
  return core::Error::New("invalid " + std::string(name) + " " + core::Quote(value) + ": expected " +
                          std::string(expected));
}

// One parser per kind of setting; the loader and CheckValue both use them,
// so a value that one accepts the other accepts too.
core::Result<bool> BoolValue(std::string_view name, std::string_view v, std::string_view expected = "a boolean") {
  auto r = core::ParseBool(v);
  if (!r) return core::Fail(Invalid(name, v, expected));
  return *r;
}

core::Result<std::int64_t> IntValue(std::string_view name, std::string_view v) {
  auto r = core::ParseInt(v);
  if (!r) return core::Fail(Invalid(name, v, "an integer"));
  return *r;
}

core::Result<std::chrono::nanoseconds> DurationValue(std::string_view name, std::string_view v) {
  auto r = core::ParseDuration(v);
  if (!r) return core::Fail(Invalid(name, v, "a duration like 30s or 2m"));
  return *r;
}

core::Result<bool> parseBool(const Vars& vars, const char* name, bool def) {
  std::string v = Var(vars, name);
  if (v.empty()) return def;
  return BoolValue(name, v);
}

core::Result<std::int64_t> parseInt(const Vars& vars, const char* name, std::int64_t def) {
  std::string v = Var(vars, name);
  if (v.empty()) return def;
  return IntValue(name, v);
}

core::Result<std::chrono::nanoseconds> parseDuration(const Vars& vars, const char* name, std::chrono::nanoseconds def) {
  std::string v = Var(vars, name);
  if (v.empty()) return def;
  return DurationValue(name, v);
}

std::string getEnvOrDefault(const Vars& vars, const char* name, std::string def) {
  std::string v = Var(vars, name);
  return v.empty() ? def : v;
}

std::vector<ValidationError> validateURL(const std::string& field, const std::string& value, bool required) {
  if (value.empty()) {
    if (required) return {ValidationError::NotSet(field)};
    return {};
  }
  auto u = ParseURL(value);
  if (!u) return {{field, "invalid URL: " + u.error().Text()}};
  if (u->scheme.empty()) return {{field, "URL must include scheme (http:// or https://)"}};
  if (u->scheme != "http" && u->scheme != "https") {
    // "bob:pw@host" has no scheme: its "scheme" is the user's name.
    if (value.find("://") == std::string::npos && UserInfoSpan(value))
      return {{field, "URL must include scheme (http:// or https://)"}};
    return {{field, "URL scheme must be http or https, got " + core::Quote(u->scheme)}};
  }
  if (u->host.empty()) return {{field, "URL must include host"}};
  return {};
}

std::vector<ValidationError> validateOutputFormat(const std::string& format) {
  if (format == "text" || format == "json" || format == "yaml") return {};
  return {{"CORVANE_OUTPUT_FORMAT", "invalid format " + core::Quote(format) + ", must be one of: text, json, yaml"}};
}

}  // namespace

const std::vector<std::string>& KnownVariables() {
  static const std::vector<std::string> vars = {
      "CORVANE_BASE_URL",    "PINDAR_URL",
      "RAVELIN_URL",         "TAMSEL_URL",
      "MIREL_URL",           "SORBEL_BASE_URL",
      "NIMBREL_URL",         "CORVANE_API_KEY",
      "CORVANE_DEBUG",       "CORVANE_OUTPUT_FORMAT",
      "CORVANE_TIMEOUT",     "CORVANE_RETRY_ATTEMPTS",
      "CORVANE_RETRY_DELAY", "CORVANE_MODEL_TYPE",
  };
  return vars;
}

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Edits (insert, delete, change, swap of neighbours) from a to b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> KnownSpelling(std::string_view key) {
  const std::string upper = Upper(key);
  for (const auto& name : KnownVariables())
    if (name == upper) return name;
  return std::nullopt;
}

bool HasOwnPrefix(std::string_view key) { return Upper(key).starts_with("CORVANE_"); }

std::string NearestKnownVariable(std::string_view key) {
  const std::string upper = Upper(key);
  // CORVANE_TAMSEL_URL means TAMSEL_URL: the service names take no prefix.
  const std::string_view bare =
      std::string_view(upper).starts_with("CORVANE_") ? std::string_view(upper).substr(8) : std::string_view(upper);
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const auto& name : KnownVariables()) {
    const std::size_t d = std::min(EditDistance(upper, name), EditDistance(bare, name));
    if (best == nullptr || d < best_distance) {
      best = &name;
      best_distance = d;
    }
  }
  return *best;
}

std::string_view RealKey(std::string_view key) { return key == kPlaceholderAPIKey ? std::string_view() : key; }

bool IsDeploymentVariable(std::string_view name) {
  if (name == "CORVANE_BASE_URL" || name == "CORVANE_API_KEY") return true;
  const auto& s = Services();
  return std::any_of(s.begin(), s.end(), [&](const ServiceField& f) { return f.variable == name; });
}

std::string ValidationErrors::Text() const {
  if (items_.empty()) return {};
  if (items_.size() == 1) return "configuration error: " + items_[0].Text();
  std::string out = "configuration errors (" + std::to_string(items_.size()) + "):\n";
  for (const auto& e : items_) out += "  - " + e.Text() + "\n";
  return out;
}

core::Status Validate(const Config& c) {
  std::vector<ValidationError> all;
  auto add = [&](std::vector<ValidationError> v) { all.insert(all.end(), v.begin(), v.end()); };
  add(validateURL("PINDAR_URL", c.PindarURL, true));
  add(validateURL("RAVELIN_URL", c.RavelinURL, true));
  add(validateURL("TAMSEL_URL", c.TamselURL, true));
  add(validateURL("MIREL_URL", c.MirelURL, true));
  if (core::TrimSpace(c.APIKey).empty()) all.push_back(ValidationError::NotSet("CORVANE_API_KEY"));
  add(validateOutputFormat(c.OutputFormat));
  if (c.RetryAttempts < 0) all.push_back({"CORVANE_RETRY_ATTEMPTS", "must be a positive number"});
  if (all.empty()) return core::Ok();
  return core::Fail(core::Error(std::make_shared<ValidationErrors>(std::move(all))));
}

const std::vector<ServiceField>& Services() {
  static const std::vector<ServiceField> services = {
      {"Pindar", "pindar", "PINDAR_URL", "/movrindel-pindar", &Config::PindarURL},
      {"Ravelin", "ravelin", "RAVELIN_URL", "/movrindel-ravelin", &Config::RavelinURL},
      {"Tamsel", "tamsel", "TAMSEL_URL", "/movrindel-tamsel", &Config::TamselURL},
      {"Mirel", "mirel", "MIREL_URL", "/movrindel-mirel-api", &Config::MirelURL},
      {"Sorbel", "sorbel", "SORBEL_BASE_URL", "/movrindel-sorbel", &Config::SorbelURL},
      {"Nimbrel", "nimbrel", "NIMBREL_URL", "/movrindel-nimbrel-api", &Config::NimbrelURL, false},
  };
  return services;
}

std::map<std::string, std::string> ServiceURLs(std::string_view base) {
  std::string b(TrimOneSlash(base));
  std::map<std::string, std::string> out;
  for (const auto& s : Services()) out[std::string(s.variable)] = b + std::string(s.suffix);
  return out;
}

void SetServiceURLs(Config& c, std::string_view base) {
  std::string b(TrimOneSlash(base));
  c.BaseURL = b;
  for (const auto& s : Services()) c.*s.url = b + std::string(s.suffix);
}

core::Result<std::string> ResolveBaseURL(std::string_view input) {
  std::string trimmed(core::TrimSpace(input));
  core::RegisterURLSecrets(trimmed);
  const std::string lower = core::Lower(trimmed);
  std::string url = trimmed;
  if (auto it = NamedEnvironments().find(lower); it != NamedEnvironments().end()) url = it->second;
  url = std::string(TrimOneSlash(url));
  if (url.starts_with("http://") || url.starts_with("https://")) return url;
  return core::Fail("invalid base URL " + core::Quote(ShownURL(input)) +
                    ": must start with http:// or https:// (or be one of: dev, stg, prod)");
}

namespace {

// A variable of `upper` laid over `lower`: upper's when it is there (an
// empty value too), else lower's.
std::string Layered(const Vars& upper, const Vars& lower, std::string_view name) {
  if (auto it = upper.find(std::string(name)); it != upper.end()) return it->second;
  return Var(lower, name);
}

// The base URL and the six service URLs that `upper` (the environment) laid
// over `lower` (a file) lead to. A base URL from the upper layer names the
// deployment: a service URL of the lower layer does not move its service
// away from it (it is put in `set_aside` when it would have), while one of
// the upper layer still does. A lower layer naming the same base agrees, so
// its service URLs stand.
void FillURLs(const Vars& upper, const Vars& lower, Config& c, std::vector<std::string>* set_aside = nullptr) {
  c.BaseURL = std::string(TrimOneSlash(Layered(upper, lower, "CORVANE_BASE_URL")));
  std::map<std::string, std::string> derived;
  if (!c.BaseURL.empty()) derived = ServiceURLs(c.BaseURL);
  const bool upper_names_base = !c.BaseURL.empty() && upper.contains("CORVANE_BASE_URL") &&
                                TrimOneSlash(Var(lower, "CORVANE_BASE_URL")) != c.BaseURL;
  for (const auto& s : Services()) {
    const std::string name(s.variable);
    std::string v = Layered(upper, lower, name);
    if (!v.empty() && upper_names_base && !upper.contains(name)) {
      if (set_aside != nullptr && v != derived[name]) set_aside->push_back(name);
      v.clear();
    }
    c.*s.url = v.empty() ? derived[name] : v;
  }

  if (c.TamselURL.ends_with(kTamselSuffix) && c.TamselURL.size() > kTamselSuffix.size()) {
    auto from = ServiceURLs(std::string_view(c.TamselURL).substr(0, c.TamselURL.size() - kTamselSuffix.size()));
    if (c.NimbrelURL.empty()) c.NimbrelURL = from["NIMBREL_URL"];
    if (c.PindarURL.empty()) c.PindarURL = from["PINDAR_URL"];
    if (c.RavelinURL.empty()) c.RavelinURL = from["RAVELIN_URL"];
    if (c.MirelURL.empty()) c.MirelURL = from["MIREL_URL"];
    if (c.SorbelURL.empty() || c.SorbelURL.ends_with("/sorbel")) c.SorbelURL = from["SORBEL_BASE_URL"];
  }
}

// Whether the two layerings send requests to the same six places.
// A URL as deployments are compared: the scheme and the host in lower case
// (a user name and password keep theirs) and one trailing "/" dropped.
std::string DeploymentForm(std::string_view url) {
  std::string out(TrimOneSlash(url));
  const auto sep = out.find("://");
  if (sep == std::string::npos) return out;
  const auto end = out.find_first_of("/?#", sep + 3);
  const auto authority_end = end == std::string::npos ? out.size() : end;
  const auto at = out.rfind('@', authority_end - 1);
  const auto host = at != std::string::npos && at > sep ? at + 1 : sep + 3;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < sep || (i >= host && i < authority_end)) {
      out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    }
  }
  return out;
}

bool SameServices(const Vars& upper_a, const Vars& lower_a, const Vars& upper_b, const Vars& lower_b) {
  Config ca, cb;
  FillURLs(upper_a, lower_a, ca);
  FillURLs(upper_b, lower_b, cb);
  return std::all_of(Services().begin(), Services().end(),
                     [&](const ServiceField& s) { return DeploymentForm(ca.*s.url) == DeploymentForm(cb.*s.url); });
}

bool IsURLVariable(std::string_view name) { return IsDeploymentVariable(name) && name != "CORVANE_API_KEY"; }

// A key stored with a deployment is sent there only. It fails when the
// environment moves a service of the file `shown` (its settings `file`)
// elsewhere while the key would still come from that file.
core::Status CheckKeyStaysWithItsDeployment(const Vars& environment, const EnvEntries& file, const std::string& shown) {
  Vars alone;
  for (const auto& [key, value] : file)
    if (IsDeploymentVariable(key)) alone.emplace(key, value);
  // A key in the environment, even an empty one, keeps the file's key out.
  if (Var(alone, "CORVANE_API_KEY").empty() || environment.contains("CORVANE_API_KEY")) return core::Ok();
  // A key stored without a deployment goes wherever the run is pointed.
  if (std::none_of(alone.begin(), alone.end(),
                   [](const auto& kv) { return IsURLVariable(kv.first) && !kv.second.empty(); }))
    return core::Ok();
  Vars environment_urls;
  std::vector<std::string> moved;  // set in the environment, in record order
  for (const auto& name : KnownVariables()) {
    auto it = environment.find(name);
    if (it == environment.end() || !IsURLVariable(name)) continue;
    environment_urls.insert_or_assign(name, it->second);
    if (!it->second.empty()) moved.push_back(name);
  }
  if (moved.empty() || SameServices({}, alone, environment_urls, alone)) return core::Ok();
  // Name the variable that moves a service by itself, when one does.
  std::string culprit = moved.front();
  for (const auto& name : moved) {
    if (!SameServices({}, alone, {{name, Var(environment, name)}}, alone)) {
      culprit = name;
      break;
    }
  }
  return core::Fail("configuration error: " + culprit + " from the environment names another deployment than the one " +
                    shown + " stores its key for; set CORVANE_API_KEY too, or unset " + culprit);
}

// The deployment variables of `entries`, the first of each name winning as
// it does when the file is loaded.
Vars DeploymentSettings(const EnvEntries& entries) {
  Vars out;
  for (const auto& [key, value] : entries)
    if (IsDeploymentVariable(key)) out.emplace(key, value);
  return out;
}

// The URL settings that say where requests go, empty ones left out.
Vars URLSettings(const Vars& deployment) {
  Vars out;
  for (const auto& [key, value] : deployment)
    if (IsURLVariable(key) && !value.empty()) out.emplace(key, value);
  return out;
}

// The loader's own complaint about `upper` over `lower` (a value it cannot
// read or a setting that is wrong, not merely missing), none when it has none.
std::optional<core::Error> LoaderComplaint(const Vars& upper, const Vars& lower);

// The record of the environment `upper` laid over the files' settings
// `lower`; the lower layer's service URLs that a base URL of the upper one
// sets aside are added to `set_aside`.
core::Result<Config> Build(const Vars& upper, const Vars& lower, std::vector<std::string>* set_aside = nullptr) {
  Vars vars = upper;
  for (const auto& kv : lower) vars.insert(kv);
  Config c;
  auto debug = parseBool(vars, "CORVANE_DEBUG", false);
  if (!debug) return core::Fail(debug.error());
  c.Debug = *debug;
  auto timeout = parseDuration(vars, "CORVANE_TIMEOUT", std::chrono::seconds(120));
  if (!timeout) return core::Fail(timeout.error());
  c.Timeout = *timeout;
  auto retries = parseInt(vars, "CORVANE_RETRY_ATTEMPTS", 3);
  if (!retries) return core::Fail(retries.error());
  c.RetryAttempts = *retries;
  auto delay = parseDuration(vars, "CORVANE_RETRY_DELAY", std::chrono::seconds(1));
  if (!delay) return core::Fail(delay.error());
  c.RetryDelay = *delay;

  FillURLs(upper, lower, c, set_aside);
  // A password in a deployment URL is one of the run's secrets: no output
  // shows it, however a reply echoes it.
  core::RegisterURLSecrets(c.BaseURL);
  for (const auto& s : Services()) core::RegisterURLSecrets(c.*s.url);
  c.APIKey = std::string(RealKey(Var(vars, "CORVANE_API_KEY")));
  // So is the key, from the start: a question may echo what was typed
  // before any client that sends the key is made.
  core::RegisterSecret(c.APIKey);
  c.ModelType = Var(vars, "CORVANE_MODEL_TYPE");
  c.OutputFormat = getEnvOrDefault(vars, "CORVANE_OUTPUT_FORMAT", "text");

  if (auto st = Validate(c); !st) return core::Fail(st.error());
  return c;
}

std::optional<core::Error> LoaderComplaint(const Vars& upper, const Vars& lower) {
  auto built = Build(upper, lower);
  if (built) return std::nullopt;
  if (const auto* v = built.error().As<ValidationErrors>();
      v != nullptr && std::all_of(v->Items().begin(), v->Items().end(), [](const auto& i) { return i.Missing; }))
    return std::nullopt;
  return built.error();
}

// The record once the pairing check has said `paired`. A value the loader
// refuses (PINDAR_URL=ftp://x) is named as such, not taken for a move to
// another deployment. The note of the service URLs of `file` (the one the
// deployment came from) that the environment's base URL sets aside goes to
// `notes`.
core::Result<Config> BuildPaired(const core::Status& paired, const Vars& upper, const Vars& lower,
                                 const std::string& file, std::vector<std::string>* notes) {
  if (!paired) {
    if (auto complaint = LoaderComplaint(upper, lower)) return core::Fail(*complaint);
    return core::Fail(paired.error());
  }
  std::vector<std::string> set_aside;
  auto built = Build(upper, lower, &set_aside);
  if (built && !set_aside.empty() && notes != nullptr)
    notes->push_back("Note: " + JoinNames(set_aside) + " in " + file + (set_aside.size() == 1 ? " is" : " are") +
                     " not used: CORVANE_BASE_URL from the environment names the deployment, and each service URL "
                     "the environment does not set follows it");
  return built;
}

}  // namespace

std::optional<std::string> KeyForAnotherDeployment(const EnvEntries& before, const EnvEntries& after) {
  Vars old = DeploymentSettings(before);
  if (RealKey(Var(old, "CORVANE_API_KEY")).empty()) return std::nullopt;
  Vars urls = URLSettings(old);
  if (urls.empty() || urls == URLSettings(DeploymentSettings(ParseDotenv(SampleConfig())))) return std::nullopt;
  if (SameServices({}, old, {}, DeploymentSettings(after))) return std::nullopt;
  Config c;
  FillURLs({}, old, c);
  if (!c.BaseURL.empty()) return c.BaseURL;
  if (c.TamselURL.ends_with(kTamselSuffix) && c.TamselURL.size() > kTamselSuffix.size())
    return c.TamselURL.substr(0, c.TamselURL.size() - kTamselSuffix.size());
  for (const auto& s : Services())
    if (!(c.*s.url).empty()) return c.*s.url;
  return urls.begin()->second;
}

std::vector<std::string> OverridingVariables(const Vars& env, const Vars& stored) {
  Config kept;
  FillURLs({}, stored, kept);
  const std::string key(RealKey(Var(stored, "CORVANE_API_KEY")));
  std::vector<std::string> out;
  for (const auto& name : KnownVariables()) {
    auto it = env.find(name);
    if (it == env.end() || !IsDeploymentVariable(name)) continue;
    if (name == "CORVANE_API_KEY") {
      if (RealKey(it->second) != key) out.push_back(name);
      continue;
    }
    Config moved;
    FillURLs({{name, it->second}}, stored, moved);
    if (std::any_of(Services().begin(), Services().end(),
                    [&](const ServiceField& s) { return kept.*s.url != moved.*s.url; }))
      out.push_back(name);
  }
  return out;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

std::vector<std::string> OverridingVariablesOf(const Vars& env, std::string_view key, std::string_view value,
                                               const EnvEntries& file) {
  if (IsDeploymentVariable(key)) {
    auto names = OverridingVariables(env, DeploymentSettings(file));
    const bool is_key = key == "CORVANE_API_KEY";
    std::erase_if(names, [&](const std::string& n) { return is_key != (n == "CORVANE_API_KEY"); });
    return names;
  }
  const auto& known = KnownVariables();
  if (std::find(known.begin(), known.end(), key) == known.end()) return {};
  auto it = env.find(std::string(key));
  if (it == env.end() || it->second == value) return {};
  return {std::string(key)};
}

namespace {

// The settings of `entries` as a layer, the first of each name winning.
void AddLayer(Vars& layer, EnvEntries& entries, bool deployment_too = true) {
  for (auto& [key, value] : entries)
    if (deployment_too || !IsDeploymentVariable(key)) layer.emplace(std::move(key), std::move(value));
}

}  // namespace

core::Result<Config> LoadFrom(const std::string& path, const Environment& env) {
  auto settings = ReadSettings(env, path.empty() ? EnvPath(env) : path);
  if (!settings) return core::Fail(settings.error());
  Vars files;
  AddLayer(files, *settings);
  return Build(env.vars, files);
}

core::Result<Config> LoadForRun(const std::string& path, const Environment& env, std::vector<std::string>* notes) {
  const std::string dflt = EnvPath(env);
  auto defaults = ReadSettings(env, dflt);
  Vars files;
  if (path.empty()) {
    if (!defaults) return core::Fail(defaults.error());
    auto paired = CheckKeyStaysWithItsDeployment(env.vars, *defaults, dflt);
    AddLayer(files, *defaults);
    return BuildPaired(paired, env.vars, files, dflt, notes);
  }

  auto own = ReadSettings(env, path);
  if (!own) return core::Fail(own.error());
  // A mistyped name must not quietly run against the default file's
  // deployment.
  if (own->empty()) {
    if (auto kind = platform::KindOf(Resolve(env, path)); kind && *kind == platform::FileKind::kMissing)
      return core::Fail("configuration error: " + path + " does not exist");
  }
  // Empty counts as unset, here as everywhere.
  auto sets = [](const auto& pairs, auto&& which) {
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const auto& kv) { return !kv.second.empty() && which(std::string_view(kv.first)); });
  };
  const bool ownDeployment = sets(*own, IsDeploymentVariable);
  // A key alone would otherwise pair with a URL of the default file, a
  // deployment it was never checked against.
  if (ownDeployment && !sets(*own, IsURLVariable) && !sets(env.vars, IsURLVariable))
    return core::Fail("configuration error: " + path +
                      " sets CORVANE_API_KEY but no deployment (CORVANE_BASE_URL or a service URL); "
                      "the key is sent only to a deployment of the same file");

  // The deployment would have come from it: say why there is none.
  if (!defaults && !ownDeployment) return core::Fail(defaults.error());
  auto paired = ownDeployment ? CheckKeyStaysWithItsDeployment(env.vars, *own, path)
                              : CheckKeyStaysWithItsDeployment(env.vars, *defaults, dflt);
  // Unreadable, the default file is passed over when the --config file has
  // the deployment: that is the file this run was asked to read.
  if (defaults) AddLayer(files, *defaults, !ownDeployment);
  AddLayer(files, *own);
  return BuildPaired(paired, env.vars, files, ownDeployment ? path : dflt, notes);
}

std::string KeyFileFor(const std::string& path, const Environment& env) {
  if (path.empty()) return EnvPath(env);
  auto own = ReadSettings(env, path);
  if (!own) return path;
  if (own->empty()) {
    if (auto kind = platform::KindOf(Resolve(env, path)); kind && *kind == platform::FileKind::kMissing) return path;
  }
  if (std::any_of(own->begin(), own->end(),
                  [](const auto& kv) { return !kv.second.empty() && IsDeploymentVariable(kv.first); }))
    return path;
  return EnvPath(env);
}

core::Status CheckValue(std::string_view key, std::string_view value) {
  if (value.empty()) return core::Ok();  // unset: the default applies
  if (key == "CORVANE_DEBUG") {
    if (auto r = BoolValue(key, value, "a boolean (true or false)"); !r) return core::Fail(r.error());
  } else if (key == "CORVANE_TIMEOUT" || key == "CORVANE_RETRY_DELAY") {
    if (auto r = DurationValue(key, value); !r) return core::Fail(r.error());
  } else if (key == "CORVANE_RETRY_ATTEMPTS") {
    auto r = IntValue(key, value);
    if (!r) return core::Fail(r.error());
    if (*r < 0) return core::Fail(Invalid(key, value, "an integer of 0 or more"));
  } else if (key == "CORVANE_OUTPUT_FORMAT") {
    // yaml passes validation but no command runs with it.
    if (value != "text" && value != "json") return core::Fail(Invalid(key, value, "text or json"));
  } else if (IsURLVariable(key)) {
    // What the loader's validation would say of it, said before it is stored.
    if (auto errs = validateURL(std::string(key), std::string(value), false); !errs.empty())
      return core::Fail("invalid " + std::string(key) + " " + core::Quote(ShownURL(value)) + ": " +
                        errs.front().Message);
  }
  return core::Ok();
}

}  // namespace config
