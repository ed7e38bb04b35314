// status: is the configuration valid, is a key set, and does each service
// answer.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/root.h"
#include "internal/corvane/health.h"

namespace commands {
namespace {

// Reports whether the configuration loaded, whether an API key is set and how the services answer.
// runStatus probes the services only when there is a configuration, then writes either one JSON
// document, using ToJSON, or three text sections, using printServiceStatus. The report comes first
// and the verdict last, so a broken configuration is still shown before the command fails.
core::Json ToJSON(const corvane::ServiceHealth& s) {
  core::Json j;
  j["name"] = s.Name;
  j["url"] = s.URL;
  j["reachable"] = s.Reachable;
  // A status of zero is left out, so readers of the JSON must treat http_status as optional.
  if (s.HTTPStatus != 0) j["http_status"] = s.HTTPStatus;
  if (!s.Error.empty()) j["error"] = s.Error;
  return j;
}

// Picks the badge from the kind of answer. 401 and 403 prove the service is up but refuses the
// key; other codes below 500 count as ok, 404 included; 503 gets the error badge although the
// service was reached.
void printServiceStatus(const corvane::ServiceHealth& s) {
  if (!s.Reachable) {
    cliio::PrintLabelValue(s.Name, cliio::StatusBadge("error") + " unreachable");
    cliio::PrintMuted("    \xe2\x86\x92 " + s.Error);
    return;
  }
  std::string code = std::to_string(s.HTTPStatus);
  if (s.HTTPStatus == 401 || s.HTTPStatus == 403) {
    cliio::PrintLabelValue(s.Name, cliio::StatusBadge("warning") + " reachable (HTTP " + code + " - API key rejected)");
  } else if (s.HTTPStatus < 500) {
    cliio::PrintLabelValue(s.Name, cliio::StatusBadge("ok") + " reachable (HTTP " + code + ")");
  } else {
    cliio::PrintLabelValue(s.Name, cliio::StatusBadge("error") + " reachable (HTTP " + code + ")");
  }
}

std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

core::Status runStatus(Invocation& inv) {
  const ConfigState& state = inv.config;
  std::vector<corvane::ServiceHealth> probes;
  if (state.cfg) {
    // The command's context bounds the probes too, so Ctrl-C stops them.
    corvane::DebugEntries debug;
    probes = corvane::ProbeServices(inv.ctx, *state.cfg, inv.global.debug ? &debug : nullptr);
    PrintDebugEntries(debug);
    // Probes cut short by an interrupt say nothing about the services, so the command ends with
    // the context's error before anything is reported.
    if (inv.ctx.Done()) return core::Fail(*inv.ctx.Err());
  }
  const bool authenticated = state.cfg && !state.cfg->APIKey.empty();

  if (cliio::JSONOutput()) {
    core::Json doc;  // keys in sorted order
    doc["authenticated"] = authenticated;
    if (!state.cfg && state.err) doc["config_error"] = state.err->Text();
    doc["config_ok"] = state.cfg.has_value();
    if (state.cfg) {
      doc["services"] = core::Json::Array();
      for (const auto& p : probes) doc["services"].push_back(ToJSON(p));
    } else {
      // The key stays in the document as null, which tells a missing configuration from an empty
      // list of services.
      doc["services"] = nullptr;
    }
    if (auto st = cliio::EmitJSON(doc); !st) return st;
  } else {
    cliio::PrintTitle("Configuration");
    if (!state.cfg) {
      cliio::PrintLabelValue("Status", cliio::StatusBadge("error"));
      if (state.err) cliio::PrintMuted(TrimEnd(state.err->Text()));
    } else {
      cliio::PrintLabelValue("Status", cliio::StatusBadge("ok"));
      cliio::PrintLabelValue("Pindar", state.cfg->PindarURL);
    }
    cliio::Println();
    cliio::PrintTitle("Authentication");
    if (authenticated) {
      cliio::PrintLabelValue("Status", cliio::StatusBadge("ok"));
      cliio::PrintLabelValueMuted("API Key", MaskKey(state.cfg->APIKey));
    } else {
      cliio::PrintLabelValue("Status", cliio::StatusBadge("error"));
      cliio::PrintMuted("Set CORVANE_API_KEY in your .env file or environment.");
    }
    cliio::Println();
    cliio::PrintTitle("API Services");
    for (const auto& p : probes) printServiceStatus(p);
  }
  // Unreachable services and a missing key are only reported. The lack of a configuration is what
  // fails the command here, after the report has been written.
  if (!state.cfg) {
    core::Error err = state.err ? *state.err : core::Error::New("no configuration loaded");
    return core::Fail(core::Wrap(err, "configuration invalid"));
  }
  return core::Ok();
}

}  // namespace

void AddStatusCmd(Command& root, std::string group) {
  root.Add({
      .use = "status",
      .short_help = "Show configuration status",
      .long_help = "Displays the current configuration status.",
      .args = ArbitraryArgs(),
      .run = runStatus,
      .group = std::move(group),
  });
}

}  // namespace commands
