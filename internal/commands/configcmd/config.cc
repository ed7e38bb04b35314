// config: show the configuration in force, set one key of the file, or open
// the file in the user's editor.
#include "internal/config/config.h"

#include <algorithm>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/root.h"
#include "internal/commands/shared/secret.h"
#include "internal/config/dotenv.h"
#include "internal/config/envfile.h"
#include "internal/core/masking/masking.h"
#include "internal/core/strconv.h"
#include "internal/core/text.h"
#include "internal/platform/platform.h"

namespace commands::configcmd {
namespace {

core::Status runConfigShow(Invocation& inv) {
  const ConfigState& state = inv.config;
  if (!state.cfg) {
    core::Error err = state.err ? *state.err : core::Error::New("no configuration loaded");
    // Nothing set anywhere: say where the run looked, not which of the
    // settings it wanted are missing.
    if (auto where = inv.NoSettingsFound(); where && err.As<config::ValidationErrors>())
      err = core::WrapText(err, *where + "; run '" + inv.LoginCommand() + "' to connect to a Corvane deployment");
    return core::Fail(core::Wrap(err, "configuration invalid"));
  }
  const config::Config& c = *state.cfg;
  if (inv.JSON()) {
    // One document, as every command gives in JSON mode; the key stays out.
    core::Json doc;
    doc["status"] = "ok";
    doc["config"] = inv.ConfigFile();
    core::Json endpoints = core::Json::Object();
    for (const auto& s : config::Services())
      if (s.shown_by_config) endpoints[s.json_key] = c.*s.url;
    doc["endpoints"] = endpoints;
    core::Json prefs;
    prefs["debug"] = c.Debug;
    prefs["output_format"] = c.OutputFormat;
    prefs["timeout"] = core::FormatDuration(c.Timeout);
    prefs["retry_attempts"] = c.RetryAttempts;
    prefs["retry_delay"] = core::FormatDuration(c.RetryDelay);
    if (!c.ModelType.empty()) prefs["model_type"] = c.ModelType;
    doc["preferences"] = prefs;
    return inv.out.EmitJSON(doc);
  }
  inv.out.PrintSuccess("Configuration: OK");
  inv.out.Println();
  inv.out.PrintTitle("API Endpoints");
  for (const auto& s : config::Services())
    if (s.shown_by_config) inv.out.PrintLabelValue(cliio::Literal::Own(s.name), c.*s.url);
  inv.out.Println();
  inv.out.PrintTitle("Preferences");
  inv.out.PrintLabelValue("Debug", c.Debug ? "true" : "false");
  inv.out.PrintLabelValue("Output Format", c.OutputFormat);
  inv.out.PrintLabelValue("Timeout", core::FormatDuration(c.Timeout));
  inv.out.PrintLabelValue("Retry Attempts", std::to_string(c.RetryAttempts));
  inv.out.PrintLabelValue("Retry Delay", core::FormatDuration(c.RetryDelay));
  if (!c.ModelType.empty()) inv.out.PrintLabelValue("Model Type", c.ModelType);
  return core::Ok();
}

// Keys whose value "-" stands for a line of standard input, which keeps the
// secret out of process listings and shell history.
bool SecretKey(std::string_view key) { return key == "CORVANE_API_KEY"; }

core::Status runConfigSet(Invocation& inv) {
  std::string key = inv.args[0];
  // A name no line can hold is refused as such first: "CORVANE_TIMEOUT "
  // is no misspelling of the name it holds.
  if (auto st = config::CheckAssignment(key, {}); !st)
    return core::Fail(core::Wrap(st.error(), "failed to set configuration"));
  // The file's names are matched exactly: a known name in another letter
  // case is stored as the program reads it, and one of the program's own
  // names that it does not read is refused, as nothing would ever read it.
  if (auto known = config::KnownSpelling(key)) {
    key = std::move(*known);
  } else if (config::HasOwnPrefix(key)) {
    return core::Fail("unknown key " + core::Quote(key) + ": corvane reads no such setting; did you mean " +
                      config::NearestKnownVariable(key) + "?");
  }
  std::string value = inv.args[1];
  if (value == "-" && SecretKey(key)) {
    auto line = shared::ReadSecretLine(inv, key);
    if (!line) return core::Fail(core::Wrap(line.error(), "cannot read " + key + " from standard input"));
    if (line->empty()) return core::Fail("no " + key + " on standard input");
    value = std::move(*line);
  }
  // A secret given to this run is shown by no output, JSON included.
  if (SecretKey(key)) {
    inv.out.RunSecret(value);
  } else {
    inv.out.RunURLSecret(value);
  }
  // The deployment is taken as login takes it (a named environment stands
  // for its URL), and refused before anything is written, the stored key
  // included, when it is no URL.
  if (key == "CORVANE_BASE_URL" && !value.empty()) {
    // A URL is stored as typed, its scheme in any letter case (the loader
    // takes "HTTP://"); a name, as the URL it stands for.
    const std::string_view typed = core::TrimSpace(value);
    const std::string scheme = core::Lower(typed.substr(0, std::min<std::size_t>(typed.size(), 8)));
    const bool url = scheme.starts_with("http://") || scheme.starts_with("https://");
    auto base = config::ResolveBaseURL(url ? scheme + std::string(typed.substr(scheme.size())) : value);
    if (!base) return core::Fail(config::ResolveBaseURL(value).error());
    if (!url) value = std::move(*base);
  }
  if (auto st = config::CheckValue(key, value); !st) return st;
  std::string path = inv.ConfigFile();
  // Every endpoint follows a new base URL: a service URL left in the file
  // (the sample's point at the development deployment) would outrank it.
  std::vector<std::string> removals;
  if (key == "CORVANE_BASE_URL")
    for (const auto& s : config::Services()) removals.emplace_back(s.variable);
  auto set = config::SetEnvValue(inv.ctx, inv.Path(path), key, value, inv.env.workdir, removals);
  if (!set) {
    if (set.error().As<config::UTF16File>()) return core::Fail(config::NameFileAs(set.error(), inv.Path(path), path));
    // Stopped while it waited for another writer: an interrupted run.
    if (inv.ctx.Err()) return core::Fail(set.error());
    return core::Fail(core::Wrap(set.error(), "failed to set configuration"));
  }
  if (!set->dropped_key_of.empty())
    inv.out.Progress("Note: the stored API key was for " + set->dropped_key_of + " and was removed; run '" +
                     inv.LoginCommand() + "'");
  // The environment outranks the file: a later run takes its value instead.
  if (auto file = config::ReadSettings(inv.env, path)) {
    if (auto note = auth::EnvironmentOverridesNote(config::OverridingVariablesOf(inv.env.vars, key, value, *file), path,
                                                   "value"))
      inv.out.PrintWarningOnStderr(*note);
  }
  std::string shown = key == "CORVANE_API_KEY" ? MaskKey(value) : value;
  if (inv.JSON()) {
    core::Json doc;
    doc["config"] = path;
    doc["key"] = key;
    doc["status"] = "updated";
    doc["value"] = shown;
    return inv.out.EmitJSON(doc);
  }
  if (key == "CORVANE_API_KEY") {
    // The key's own short form, made here: the printer's rule would read
    // the line as a secret setting and hide what the user is meant to see.
    inv.out.PrintSuccess(cliio::StyledText::Own({}, cliio::Literal::Own("Set " + key + " = " + shown)));
  } else {
    // The value as typed: a URL may lack its scheme ("bob:pw@host").
    inv.out.PrintSuccess("Set " + key + " = " + core::MaskTypedURL(shown));
  }
  inv.out.PrintMuted("Configuration updated in .env file");
  if (auto note = auth::ForeignDotEnvNote(inv, path)) inv.out.Progress(*note);
  return core::Ok();
}

// Whether a new file at `path` is made from the working directory's
// .env.example (only beside it) or from the built-in sample.
bool FromExample(const Invocation& inv, const std::string& path) {
  auto example = platform::IsRegularFile(inv.Path(".env.example"));
  if (!(example && *example)) return false;
  std::string dir = config::DirOf(path);
  if (dir.empty() || dir == ".") return true;
  auto same = platform::SameFile(inv.Path(dir), inv.Path("."));
  return same && *same;
}

// The editor the user set (VISUAL, else EDITOR: a command of words, as a
// shell splits them but never run through one), else the first of the
// fallbacks found, on the file at `path`.
core::Status RunEditor(const Invocation& inv, const std::string& path) {
  const std::vector<std::pair<std::string, std::string>> env(inv.env.vars.begin(), inv.env.vars.end());
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const std::string command = inv.Getenv(var);
    if (core::TrimSpace(command).empty()) continue;
    auto words = platform::SplitCommand(command);
    if (!words) return core::Fail(core::Wrap(words.error(), var));
    words->push_back(path);
    return platform::RunAttached(*words, env, inv.env.workdir);
  }
  std::string names;
  for (const auto& editor : platform::FallbackEditors()) {
    auto st = platform::RunAttached({editor, path}, env, inv.env.workdir);
    if (st || !st.error().As<platform::ProgramNotFound>()) return st;
    names += (names.empty() ? "" : " nor ") + editor;
  }
  // None found: say what to install or set.
  return core::Fail("VISUAL and EDITOR are not set and neither " + names + " was found; set EDITOR to your editor");
}

core::Status runConfigEdit(Invocation& inv) {
  // The editor takes over the terminal and would write its screen into the
  // standard output that JSON mode keeps for one document.
  if (inv.JSON())
    return core::Fail(
        "config edit opens an interactive editor and is not available in JSON mode; "
        "use 'corvane config set <key> <value>'");
  std::string path = inv.ConfigFile();
  auto exists = platform::Exists(inv.Path(path));
  if (!exists) return core::Fail(exists.error());
  if (!*exists) {
    inv.out.PrintWarning(FromExample(inv, path) ? ".env file does not exist. Creating from .env.example..."
                                                : ".env file does not exist. Creating from the built-in sample...");
    if (auto st = config::CreateEnvFromExample(inv.ctx, inv.Path(path), inv.env.workdir); !st) {
      if (inv.ctx.Err()) return st;
      return core::Fail(core::Wrap(st.error(), "failed to create .env file"));
    }
  } else {
    // An editor given a folder or a FIFO exits as if it had saved, or waits
    // for a writer; neither is a configuration file to edit.
    auto kind = platform::KindOf(inv.Path(path));
    if (!kind) return core::Fail(core::Wrap(kind.error(), "failed to open editor"));
    // A dangling link (kMissing) is left to the editor, which creates its
    // target as it would a new file.
    if (*kind != platform::FileKind::kRegular && *kind != platform::FileKind::kMissing)
      return core::Fail("failed to open editor: " + path + " is not a regular file");
  }
  if (auto st = RunEditor(inv, path); !st) return core::Fail(core::Wrap(st.error(), "failed to open editor"));
  inv.out.PrintSuccess("Configuration saved");
  return core::Ok();
}

const char* const kSetLong = R"(Set a configuration value in the .env file.

Available keys:
  CORVANE_BASE_URL         Deployment base URL (every service URL derives from it)
  CORVANE_API_KEY          API key (PAT token) for authentication; "-" reads it
                           from standard input
  PINDAR_URL               Pindar service URL
  RAVELIN_URL              Ravelin service URL
  TAMSEL_URL               Tamsel service URL
  MIREL_URL                Mirel service URL
  SORBEL_BASE_URL          Sorbel service URL
  NIMBREL_URL              Nimbrel service URL
  CORVANE_DEBUG            Enable debug mode (true/false)
  CORVANE_OUTPUT_FORMAT    Output format (text/json)
  CORVANE_TIMEOUT          Request timeout (e.g., 30s, 1m)
  CORVANE_RETRY_ATTEMPTS   Number of retry attempts
  CORVANE_RETRY_DELAY      Delay between retries (e.g., 1s, 500ms)
  CORVANE_MODEL_TYPE       Default model for tasks (e.g., anthropic-claude-v45-sonnet)

A key is stored as listed whatever its letter case; a CORVANE_ name that is
not listed is refused, as nothing would read it. Other keys are stored as
given.

Setting CORVANE_BASE_URL removes the file's service URL lines, so that every
endpoint follows the base URL. A URL that moves the file to another
deployment also removes the file's API key, which was for the old one.

Examples:
  corvane config set CORVANE_API_KEY <key>
  corvane config set CORVANE_API_KEY - < key.txt
  corvane config set PINDAR_URL http://localhost:8001
  corvane config set CORVANE_DEBUG true)";

std::string EditHelp() {
  std::string fallbacks;
  const auto& names = platform::FallbackEditors();
  for (std::size_t i = 0; i < names.size(); ++i) fallbacks += (i == 0 ? "" : ", else ") + names[i];
  return "Opens the .env file in your text editor: $VISUAL, else $EDITOR, else " + fallbacks +
         ".\n\n"
         "The editor's command is split into words as a shell splits them (quotes\n"
         "keep blanks inside a word, as in EDITOR='\"my editor\" -n'), but no shell\n"
         "runs it; the file is its last argument. Examples: EDITOR=\"code --wait\",\n"
         "EDITOR=\"emacs -nw\".";
}

}  // namespace

void AddConfigCmd(Command& root, std::string group) {
  Command& cmd = root.Add({
      .use = "config",
      .short_help = "Configuration management",
      .long_help = "Manage CLI configuration settings. Run without subcommand to "
                   "show current config.",
      // A word that is no subcommand is a mistyped one, not an argument.
      .args = NoArgs(),
      .run = runConfigShow,
      .group = std::move(group),
  });
  cmd.Add({
      .use = "show",
      .short_help = "Show current configuration",
      .long_help = "Validates and displays the current configuration status.",
      .args = NoArgs(),
      .run = runConfigShow,
  });
  cmd.Add({
      .use = "set <key> <value>",
      .short_help = "Set a configuration value",
      .long_help = kSetLong,
      .args = ExactArgs(2),
      .run = runConfigSet,
  });
  cmd.Add({
      .use = "edit",
      .short_help = "Edit configuration file",
      .long_help = EditHelp(),
      .args = NoArgs(),
      .run = runConfigEdit,
  });
}

}  // namespace commands::configcmd
