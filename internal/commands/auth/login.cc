// login and logout: connect the command line to one deployment, or forget
// its key.
#include <algorithm>
#include <optional>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/shared/debuglog.h"
#include "internal/commands/shared/secret.h"
#include "internal/config/config.h"
#include "internal/config/envfile.h"
#include "internal/corvane/health.h"
#include "internal/platform/platform.h"

namespace commands::auth {
namespace {

struct LoginOptions {
  std::string url;
  std::string api_key;
};

constexpr int kKeyAttempts = 3;

// The six service URL variables, which a login replaces by the base URL.
std::vector<std::string> ServiceURLKeys() {
  std::vector<std::string> keys;
  for (const auto& s : config::Services()) keys.emplace_back(s.variable);
  return keys;
}

// What to tell of a ./.env beside the file just written, none when there is
// none or it is that file: a run here without --config reads ./.env instead,
// and a run with --config naming the written file still takes ./.env's
// preferences (its deployment and key never win there: the written file
// sets CORVANE_BASE_URL). A ./.env that cannot be read as a configuration
// is named by any run that reads it, so it is not noted here.
std::optional<std::string> DotEnvNote(const Invocation& inv, const std::string& written) {
  auto kind = platform::KindOf(inv.Path(".env"));
  if (!kind || *kind != platform::FileKind::kRegular) return std::nullopt;
  auto same = platform::SameFile(inv.Path(".env"), inv.Path(written));
  if (!same || *same) return std::nullopt;
  auto settings = config::ReadSettings(inv.env, ".env");
  // One of another program's settings alone is read by no run.
  if (!settings || settings->empty()) return std::nullopt;
  std::string note =
      "Note: a ./.env exists in this directory; runs here without --config read it instead of " + written;
  // The run's environment outranks both files; an empty value sets nothing.
  if (std::any_of(settings->begin(), settings->end(), [&](const auto& kv) {
        return !config::IsDeploymentVariable(kv.first) && !kv.second.empty() && !inv.env.vars.contains(kv.first);
      }))
    note += ", and its preferences outrank those of " + written + " in runs with --config " + written;
  return note;
}

// What to tell of variables in the run's environment that outrank what was
// just stored, none when it agrees: every later run takes them instead.
std::optional<std::string> EnvironmentNote(const Invocation& inv, const std::string& base, const std::string& key,
                                           const std::string& written) {
  return EnvironmentOverridesNote(
      config::OverridingVariables(inv.env.vars, {{"CORVANE_BASE_URL", base}, {"CORVANE_API_KEY", key}}), written,
      "login");
}

core::Status runLogin(Invocation& inv, const LoginOptions& o) {
  const bool json = inv.JSON();
  std::string raw = o.url;
  if (raw.empty()) {
    if (json) return core::Fail("--url is required in JSON mode");
    auto answer = inv.out.Prompt(inv.ctx, {.title = "Corvane deployment URL",
                                           .description = "Base URL of your deployment, or one of: dev, stg, prod",
                                           .placeholder = std::string(config::kProductionBaseURL),
                                           .flag = "--url"});
    if (!answer) return core::Fail(answer.error());
    raw = *answer;
  }
  auto base = config::ResolveBaseURL(raw);
  if (!base) return core::Fail(base.error());
  // What this run is given is shown by no output, JSON included.
  inv.out.RunURLSecret(*base);

  std::string given = o.api_key;
  if (given == "-") {
    // The key from standard input keeps it out of process listings and
    // shell history.
    auto line = shared::ReadSecretLine(inv, "API key");
    if (!line) return core::Fail(core::Wrap(line.error(), "cannot read the API key from standard input"));
    given = *line;
    if (given.empty()) return core::Fail("no API key on standard input");
  }
  inv.out.RunSecret(given);

  inv.out.Progress("Checking " + *base + "...");
  if (auto st = corvane::CheckDeployment(inv.ctx, *base); !st) return st;

  std::string key, userID;
  if (!given.empty()) {
    corvane::DebugEntries debug;
    auto id = corvane::CheckAPIKey(inv.ctx, *base, given, inv.global.debug ? &debug : nullptr);
    shared::PrintDebugEntries(inv.out, debug);
    if (!id) return core::Fail(id.error());
    key = given;
    userID = *id;
  } else {
    if (json) return core::Fail("--api-key is required in JSON mode");
    for (int attempt = 0; attempt < kKeyAttempts && key.empty(); ++attempt) {
      auto entered = inv.out.Prompt(inv.ctx, {.title = "API key",
                                              .description = "Created in the Corvane platform UI (User Settings)",
                                              .masked = true,
                                              .flag = "--api-key"});
      if (!entered) return core::Fail(entered.error());
      inv.out.RunSecret(*entered);
      inv.out.Progress("Validating API key...");
      corvane::DebugEntries debug;
      auto id = corvane::CheckAPIKey(inv.ctx, *base, *entered, inv.global.debug ? &debug : nullptr);
      shared::PrintDebugEntries(inv.out, debug);
      if (id) {
        key = *entered;
        userID = *id;
        break;
      }
      if (!corvane::KeyRejected(id.error())) return core::Fail(id.error());
      inv.out.PrintError("Invalid API key. Please check the key and try again.");
    }
    if (key.empty()) return core::Fail("no valid API key provided");
  }

  std::string path = inv.ConfigFile();
  if (auto st = config::UpdateEnvFile(inv.ctx, inv.Path(path), {{"CORVANE_BASE_URL", *base}, {"CORVANE_API_KEY", key}},
                                      ServiceURLKeys());
      !st)
    return core::Fail(config::NameFileAs(st.error(), inv.Path(path), path));

  if (auto note = DotEnvNote(inv, path)) inv.out.Progress(*note);
  if (auto note = ForeignDotEnvNote(inv, path)) inv.out.Progress(*note);
  if (auto note = EnvironmentNote(inv, *base, key, path)) inv.out.PrintWarningOnStderr(*note);

  if (json) {
    core::Json doc;
    doc["base_url"] = *base;
    doc["config"] = path;
    doc["status"] = "logged_in";
    doc["user_id"] = userID;
    return inv.out.EmitJSON(doc);
  }
  inv.out.PrintSuccess("\xe2\x9c\x85 Connected to Corvane.");
  inv.out.PrintLabelValue("Deployment", *base);
  if (!userID.empty()) inv.out.PrintLabelValue("User", userID);
  inv.out.PrintLabelValue("Config", path);
  inv.out.Println();
  inv.out.PrintTitle("Get started");
  inv.out.PrintMuted("  corvane status              # verify connectivity");
  inv.out.PrintMuted("  corvane project list        # see your projects");
  inv.out.PrintMuted("  corvane --help              # the full workflow");
  return core::Ok();
}

// Whether the file at `path` holds a key (the sample's placeholder is none).
bool HoldsKey(const Invocation& inv, const std::string& path) {
  auto settings = config::ReadSettings(inv.env, path);
  return settings && std::any_of(settings->begin(), settings->end(), [](const auto& kv) {
           return kv.first == "CORVANE_API_KEY" && !config::RealKey(kv.second).empty();
         });
}

// The configuration files other than `path` that still hold a key, which
// the runs that read them send: the default file (./.env in a folder that
// has one) and the user's own.
std::vector<std::string> OtherKeyFiles(const Invocation& inv, const std::string& path) {
  auto same = [&](const std::string& a, const std::string& b) {
    auto r = platform::SameFile(inv.Path(a), inv.Path(b));
    return r ? *r : inv.Path(a) == inv.Path(b);
  };
  std::vector<std::string> candidates = {config::EnvPath(inv.env)};
  if (auto user = config::UserEnvPath(inv.env)) candidates.push_back(*user);
  std::vector<std::string> found;
  for (const auto& c : candidates) {
    if (same(c, path) || std::any_of(found.begin(), found.end(), [&](const auto& f) { return same(c, f); })) continue;
    if (HoldsKey(inv, c)) found.push_back(c);
  }
  return found;
}

core::Status runLogout(Invocation& inv) {
  // The key to remove is the one a run with the same options would send:
  // a --config file of preferences alone takes the default file's. With no
  // key there either, the named file is written as always.
  std::string path = inv.ConfigFile();
  if (std::string source = config::KeyFileFor(inv.global.config_file, inv.env); source != path && HoldsKey(inv, source))
    path = source;
  const bool held = HoldsKey(inv, path);
  // Removing nothing creates nothing: a missing file stays missing.
  if (auto st = config::UpdateEnvFile(inv.ctx, inv.Path(path), {}, {"CORVANE_API_KEY"}, /*create=*/false); !st)
    return core::Fail(config::NameFileAs(st.error(), inv.Path(path), path));
  // The environment's key outranks every file: still in force, it is no
  // logout.
  if (!config::RealKey(inv.Getenv("CORVANE_API_KEY")).empty())
    return core::Fail((held ? "API key removed from " + path + ", but" : "no API key is stored in " + path + ", and") +
                      std::string(" CORVANE_API_KEY is still set in the environment and stays in force; unset it to "
                                  "log out"));
  // When this file held none, the key the user logs out to stop sending is
  // in another file, still sent by every run that reads it.
  const auto others = held ? std::vector<std::string>{} : OtherKeyFiles(inv, path);
  auto noteOthers = [&] {
    for (const auto& other : others)
      inv.out.Progress("Note: " + other + " still holds an API key, which runs that read it send; 'corvane --config " +
                       other + " logout' removes it");
  };
  if (inv.JSON()) {
    noteOthers();
    core::Json doc;
    doc["config"] = path;
    if (!others.empty()) doc["key_still_in"] = others;
    doc["status"] = held ? "logged_out" : "no_key_stored";
    return inv.out.EmitJSON(doc);
  }
  if (held) {
    inv.out.PrintSuccess("Logged out.");
    inv.out.PrintMuted("API key removed from " + path);
  } else {
    inv.out.PrintWarning("No API key is stored in " + path + "; nothing was removed.");
  }
  noteOthers();
  return core::Ok();
}

// Which file login and logout write, for their help.
std::string WrittenFileHelp() {
  return "Without --config the file is ./.env when the working directory has one\nholding a corvane setting, else " +
         platform::DefaultConfigFileDisplay() + ".";
}

}  // namespace

std::optional<std::string> ForeignDotEnvNote(const Invocation& inv, const std::string& written) {
  if (!inv.global.config_file.empty() || written == ".env" || !config::ForeignDotEnv(inv.env)) return std::nullopt;
  return "Note: " + inv.Path(".env") + " holds no corvane settings and was left as it is; wrote " + written;
}

std::optional<std::string> EnvironmentOverridesNote(const std::vector<std::string>& names, const std::string& written,
                                                    std::string_view what) {
  if (names.empty()) return std::nullopt;
  const bool one = names.size() == 1;
  return "Note: " + config::JoinNames(names) + (one ? " is" : " are") + " set in the environment and " +
         (one ? "overrides" : "override") + " what was stored in " + written + "; unset " + (one ? "it" : "them") +
         " so that later runs use the stored " + std::string(what);
}

void AddLoginCmd(Command& root, std::string group) {
  auto [cmd, o] = root.Add<LoginOptions>(
      {
          .use = "login",
          .short_help = "Connect the CLI to a Corvane deployment",
          .long_help = "Connect the CLI to a Corvane deployment.\n\n"
                       "Verifies the deployment URL is reachable, validates your API key against it,\n"
                       "and stores both in the user configuration file. Every service endpoint is\n"
                       "derived from the single base URL.\n\n" +
                       WrittenFileHelp() +
                       "\n\n"
                       "API keys are created in the Corvane platform UI. Keys are per-deployment:\n"
                       "changing the URL clears any previously stored key.",
          .example = "  # Interactive login (prompts for URL and API key)\n"
                     "  corvane login\n\n"
                     "  # Non-interactive (scripts/agents)\n"
                     "  corvane login --url dev --api-key <key>\n\n"
                     "  # The key from standard input (kept out of process listings and history)\n"
                     "  corvane login --url dev --api-key - < key.txt\n\n"
                     "  # Named environments: dev, stg, prod - or any full base URL\n"
                     "  corvane login --url " +
                     std::string(config::kProductionBaseURL) + " --api-key <key>",
          .args = NoArgs(),
          .group = std::move(group),
      },
      runLogin);
  cmd.String("--url", &o.url, "Deployment base URL, or a named environment: dev, stg, prod");
  cmd.String("--api-key", &o.api_key,
             "API key (created in the Corvane platform UI); \"-\" reads one line of standard input");
}

void AddLogoutCmd(Command& root, std::string group) {
  root.Add({
      .use = "logout",
      .short_help = "Remove the stored API key",
      .long_help = "Removes the stored API key from the user configuration file. "
                   "The deployment URL is kept.\n\n" +
                   WrittenFileHelp() +
                   "\nWith --config naming a file of preferences alone, the key is removed from the\n"
                   "default file, whose key such a run sends. A CORVANE_API_KEY set in the\n"
                   "environment stays in force, and logout then fails naming it. When the file\n"
                   "holds no key, logout says that nothing was removed and names another\n"
                   "configuration file that still holds one.",
      .args = NoArgs(),
      .run = runLogout,
      .group = std::move(group),
  });
}

}  // namespace commands::auth
