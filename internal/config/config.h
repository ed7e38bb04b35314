// The configuration record and its loading from the environment, filled from
// a KEY=value file, plus the derivation of the service URLs.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/error.h"

namespace config {

// The deployments that the names dev, stg/staging and prod/production stand for.
inline constexpr std::string_view kDevBaseURL = "http://dev.corvane.example";
inline constexpr std::string_view kStagingBaseURL = "https://stg.corvane.example";
inline constexpr std::string_view kProductionBaseURL = "https://app.corvane.example";

// The key the built-in sample holds in place of a real one. Wherever a key
// is read it counts as none, as an empty one does.
inline constexpr std::string_view kPlaceholderAPIKey = "cvpat_your_api_key_here";
// `key` with the placeholder read as no key.
std::string_view RealKey(std::string_view key);

struct Config {
  std::string BaseURL;
  std::string PindarURL;
  std::string RavelinURL;
  std::string TamselURL;
  std::string MirelURL;
  std::string SorbelURL;
  std::string NimbrelURL;
  std::string APIKey;
  bool Debug = false;
  std::string OutputFormat = "text";
  std::chrono::nanoseconds Timeout = std::chrono::seconds(120);
  std::int64_t RetryAttempts = 3;
  std::chrono::nanoseconds RetryDelay = std::chrono::seconds(1);
  std::string ModelType;
};

// The six services of a deployment, in the order they are probed.
struct ServiceField {
  std::string_view name;      // "Tamsel", as status and config show label it
  std::string_view json_key;  // "tamsel", in config show's JSON document
  std::string_view variable;  // "TAMSEL_URL"
  std::string_view suffix;    // "/movrindel-tamsel", below the base URL
  std::string Config::* url;
  bool shown_by_config = true;  // config show lists it
};
const std::vector<ServiceField>& Services();
// The configuration with every service URL derived from `base`.
void SetServiceURLs(Config& c, std::string_view base);

// The fourteen variables the program reads, in record order.
const std::vector<std::string>& KnownVariables();

// The name the program reads that `key` spells in another letter case (or
// as is), as the file must hold it: the file's names are matched exactly,
// whatever the environment does. None when `key` is no such name.
std::optional<std::string> KnownSpelling(std::string_view key);

// Whether `key` is named as the program's own settings are (CORVANE_ in any
// letter case), so that a misspelt one is caught rather than stored for
// nothing to read.
bool HasOwnPrefix(std::string_view key);

// The variable the program reads whose name is nearest to `key` (fewest
// letters added, dropped, changed or swapped, letter case aside, with or
// without a CORVANE_ prefix; the first in record order on a tie).
std::string NearestKnownVariable(std::string_view key);

// The variables that say where requests go and the key they carry: the base
// URL, the six service URLs and the API key. A run takes them together from
// one file, so a key never travels to a deployment it was not stored with.
bool IsDeploymentVariable(std::string_view name);

// The deployment a file's settings `before` hold a key for, when `after`
// (the same file once changed) would send that key to another one; none
// when the key stays: the six service URLs are the same (a trailing "/"
// alike), the file holds no key (or the sample's), names no deployment, or
// names the built-in sample's development one, which nobody chose to store
// a key for. The deployment is named by its base URL where the file gives
// or implies one, else by its first service URL.
std::optional<std::string> KeyForAnotherDeployment(const std::vector<std::pair<std::string, std::string>>& before,
                                                   const std::vector<std::pair<std::string, std::string>>& after);

// The deployment variables of `env` that outrank a file holding the
// deployment settings `stored`, in record order: each one that by itself
// moves a service elsewhere or changes the key a run sends. An empty
// CORVANE_API_KEY counts (it hides the stored key), and so does an empty
// CORVANE_BASE_URL (it hides the stored base); an empty service URL is unset.
std::vector<std::string> OverridingVariables(const std::map<std::string, std::string>& env,
                                             const std::map<std::string, std::string>& stored);

// The variables of `env` that outrank `key` = `value` just written to a file
// whose settings are now `file`, in record order: for the key, a
// CORVANE_API_KEY of env that differs (OverridingVariables); for a URL, each
// URL variable of env that moves a service the file now sends elsewhere;
// for another variable the program reads, that variable when env holds
// another value (an empty one too: it hides the file's). None for keys the
// program does not read.
std::vector<std::string> OverridingVariablesOf(const std::map<std::string, std::string>& env, std::string_view key,
                                               std::string_view value,
                                               const std::vector<std::pair<std::string, std::string>>& file);

// Variable names as a message lists them: "A", "A and B", "A, B and C".
std::string JoinNames(const std::vector<std::string>& names);

// What a load reads instead of the process: its variables and working folder.
struct Environment {
  std::map<std::string, std::string> vars;
  std::string workdir;  // absolute; relative paths resolve against it
  // The process's variables (on Windows by names folded as the system
  // matches them) and its current directory.
  static Environment FromProcess();
};

// `path` as the system reads it from inside env.workdir
// (platform::ResolvePath): a relative path joined to it, on Windows a rooted
// one ("\x", "/x") on its drive.
std::string Resolve(const Environment& env, const std::string& path);

// The default configuration file: ".env" when workdir/.env is a regular file
// (or a link to one) that sets one of the program's variables or cannot be
// read, else .env in a "corvane" folder of the user configuration directory
// that env.vars name (XDG_CONFIG_HOME, else HOME/.config), else ".env". A
// working folder's .env of another program's settings alone is passed over:
// it is not read, and no writer puts the program's key into it. The working
// folder's file stays relative, as it is shown to the user; Resolve gives
// the path to open.
std::string EnvPath(const Environment& env);
// Whether workdir/.env is a regular file that EnvPath passes over, for
// holding none of the program's settings.
bool ForeignDotEnv(const Environment& env);
// The user's own file, .env in the "corvane" folder of the user
// configuration directory; none when env.vars name no such directory.
std::optional<std::string> UserEnvPath(const Environment& env);

// Adds the file's values of the program's own variables to env.vars where a
// key is absent (present and empty counts as present); other keys of the
// file are dropped. A missing file adds nothing; a file that cannot be read,
// is not a regular file or is over 1 MiB fails with
// "failed to read <path>: <reason>", a UTF-16 one with UTF16FileError.
// Layering two files this way makes the first one's values win.
core::Status FillFromFile(Environment& env, const std::string& path);

// The values of the program's own variables that the file at `path` sets,
// in file order; nothing for a missing file. Fails as FillFromFile does.
core::Result<std::vector<std::pair<std::string, std::string>>> ReadSettings(const Environment& env,
                                                                            const std::string& path);

// Whether the file at `path` sets CORVANE_API_KEY to the sample's
// placeholder, which ReadSettings reads as no key; false for a missing or
// unreadable file.
bool SetsPlaceholderKey(const Environment& env, const std::string& path);

// Builds and validates the record from env.vars filled by the file at `path`
// (EnvPath(env) when empty), as FillFromFile does. Nothing is written to the
// process environment.
core::Result<Config> LoadFrom(const std::string& path, const Environment& env);

// The configuration a run works from, `path` being what --config names
// (empty: the default file alone, as LoadFrom). env.vars win over both
// files, key by key. The deployment variables come from the `path` file
// alone when it sets any of them, else from the default file (EnvPath); a
// `path` file that sets the key but no deployment, with none in env.vars
// either, fails, and so does a `path` that does not exist. A key from a file
// that names a deployment is sent there only: when env.vars move any of the
// six service URLs away from it, the run fails unless env.vars hold the key
// too. A base URL from env.vars names the deployment: the file's service
// URLs do not move a service away from it (a service URL in env.vars still
// does), and a note naming them and the file goes to `notes`. A file naming
// the same base URL agrees, and its service URLs stand. The preferences
// layer: the default file's value, else the `path` file's. A default file
// that cannot be read fails the run when the deployment would come from it,
// and is passed over when `path` has its own.
core::Result<Config> LoadForRun(const std::string& path, const Environment& env,
                                std::vector<std::string>* notes = nullptr);

// The file a run with --config `path` (empty: none) takes its deployment and
// key from, by LoadForRun's rule: `path` when it sets any deployment
// variable, and also when it cannot be read or is not there yet, so that a
// writer names or creates it; else the default file (EnvPath).
std::string KeyFileFor(const std::string& path, const Environment& env);

// Nothing when the loader would accept `value` for `key`; otherwise an error
// naming the key and the accepted forms. Checked: CORVANE_OUTPUT_FORMAT (text
// or json), CORVANE_TIMEOUT and CORVANE_RETRY_DELAY (durations),
// CORVANE_RETRY_ATTEMPTS (a whole number, not negative) and CORVANE_DEBUG (a
// boolean), and the base and service URLs (http or https in any letter
// case, with a host). Empty counts as unset and passes; other keys are not
// checked.
core::Status CheckValue(std::string_view key, std::string_view value);

// The service base URLs derived from one deployment base URL, keyed by the
// services' variable names.
std::map<std::string, std::string> ServiceURLs(std::string_view base);

// Turns what a user typed as a deployment (a name or a URL) into a base URL.
core::Result<std::string> ResolveBaseURL(std::string_view input);

// One configuration problem.
struct ValidationError {
  std::string Field;
  std::string Message;
  // True when the setting is absent rather than wrong: what login writes,
  // so its lack means "not logged in" rather than a broken configuration.
  bool Missing = false;
  std::string Text() const { return Field + ": " + Message; }
  static ValidationError NotSet(std::string field) { return {std::move(field), "required but not set", true}; }
};

// Every problem found; an error in its own right (find it with As<>).
class ValidationErrors : public core::Error::Node {
 public:
  explicit ValidationErrors(std::vector<ValidationError> items) : items_(std::move(items)) {}
  std::string Text() const override;
  const std::vector<ValidationError>& Items() const { return items_; }
  // Whether `field` is among the settings found not set.
  bool NotSet(std::string_view field) const {
    for (const auto& i : items_)
      if (i.Missing && i.Field == field) return true;
    return false;
  }

 private:
  std::vector<ValidationError> items_;
};

// Nothing, or a ValidationErrors error with every problem found.
core::Status Validate(const Config& c);

}  // namespace config
