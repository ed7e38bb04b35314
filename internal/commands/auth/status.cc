// status: is the configuration valid, is a key set, and does each service
// answer.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/root.h"
#include "internal/commands/shared/debuglog.h"
#include "internal/config/config.h"
#include "internal/core/text.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/health.h"

namespace commands::auth {
namespace {

core::Json ToJSON(const corvane::ServiceHealth& s) {
  core::Json j;
  j["name"] = s.Name;
  j["url"] = s.URL;
  j["reachable"] = s.Reachable;
  if (s.HTTPStatus != 0) j["http_status"] = s.HTTPStatus;
  if (!s.Error.empty()) j["error"] = s.Error;
  return j;
}

void printServiceStatus(const cliio::Printer& out, const corvane::ServiceHealth& s) {
  if (!s.Reachable) {
    out.PrintLabelValue(cliio::Literal::Own(s.Name), out.StatusBadge("error") + " unreachable");
    out.PrintMuted("    \xe2\x86\x92 " + s.Error);
    return;
  }
  std::string code = std::to_string(s.HTTPStatus);
  if (s.HTTPStatus == 401 || s.HTTPStatus == 403) {
    out.PrintLabelValue(cliio::Literal::Own(s.Name),
                        out.StatusBadge("warning") + " reachable (HTTP " + code + " - API key rejected)");
  } else if (s.HTTPStatus < 500) {
    out.PrintLabelValue(cliio::Literal::Own(s.Name), out.StatusBadge("ok") + " reachable (HTTP " + code + ")");
  } else {
    out.PrintLabelValue(cliio::Literal::Own(s.Name), out.StatusBadge("error") + " reachable (HTTP " + code + ")");
  }
}

// Whether the load failed for want of a key, rather than for a problem that
// kept the key from being looked at.
bool KeyNotSet(const ConfigState& state) {
  if (state.cfg) return state.cfg->APIKey.empty();
  const auto* v = state.err ? state.err->As<config::ValidationErrors>() : nullptr;
  return v != nullptr && v->NotSet("CORVANE_API_KEY");
}

// Where the sample's placeholder stands in the key's place ("the
// environment", or the file), when it does.
std::optional<std::string> PlaceholderKeyIn(const Invocation& inv) {
  if (auto it = inv.env.vars.find("CORVANE_API_KEY"); it != inv.env.vars.end()) {
    if (it->second == config::kPlaceholderAPIKey) return "the environment";
    return std::nullopt;
  }
  const std::string file = config::KeyFileFor(inv.global.config_file, inv.env);
  if (config::SetsPlaceholderKey(inv.env, file)) return file;
  return std::nullopt;
}

// The load's error as status shows it: a key found not set because the
// sample's placeholder holds its place says so, as the hint below it does.
core::Error ShownConfigError(const Invocation& inv, const core::Error& err) {
  const auto* v = dynamic_cast<const config::ValidationErrors*>(&err.node());
  if (v == nullptr || !v->NotSet("CORVANE_API_KEY")) return err;
  auto where = PlaceholderKeyIn(inv);
  if (!where) return err;
  std::vector<config::ValidationError> items = v->Items();
  for (auto& item : items) {
    if (item.Missing && item.Field == "CORVANE_API_KEY")
      item.Message =
          "set to the built-in sample's placeholder in " + *where + ", not a key; run '" + inv.LoginCommand() + "'";
  }
  return core::Error(std::make_shared<config::ValidationErrors>(std::move(items)));
}

// Where the run looked for a key and why it found none, when the files
// explain it: the sample's placeholder stands in the key's place, or nothing
// anywhere sets any of the program's settings.
std::vector<std::string> NoKeyDetail(const Invocation& inv) {
  const std::string placeholder = "is the built-in sample's placeholder, not a key; run '" + inv.LoginCommand() + "'";
  if (auto where = PlaceholderKeyIn(inv)) return {"CORVANE_API_KEY in " + *where + " " + placeholder};
  std::vector<std::string> lines;
  if (auto where = inv.NoSettingsFound()) lines.push_back("No settings found: " + *where + ".");
  lines.push_back("Set CORVANE_API_KEY in your .env file or environment.");
  return lines;
}

// What the probes tell of the key: the services' roots answer a key they
// refuse with 401 or 403, and any other answer below 500 takes it.
enum class KeyCheck { kAccepted, kRejected, kUnchecked };

KeyCheck CheckOf(const std::vector<corvane::ServiceHealth>& probes) {
  bool accepted = false;
  for (const auto& p : probes) {
    if (!p.Reachable) continue;
    if (p.HTTPStatus == 401 || p.HTTPStatus == 403) return KeyCheck::kRejected;
    if (p.HTTPStatus < 500) accepted = true;
  }
  return accepted ? KeyCheck::kAccepted : KeyCheck::kUnchecked;
}

// "HTTP 401 from Pindar and Ravelin; HTTP 403 from Mirel": the services that
// refused the key, by the status each answered.
std::string Rejections(const std::vector<corvane::ServiceHealth>& probes) {
  std::vector<std::int64_t> statuses;
  for (const auto& p : probes)
    if (p.Reachable && (p.HTTPStatus == 401 || p.HTTPStatus == 403) &&
        std::find(statuses.begin(), statuses.end(), p.HTTPStatus) == statuses.end())
      statuses.push_back(p.HTTPStatus);
  std::string out;
  for (auto status : statuses) {
    std::vector<std::string> names;
    for (const auto& p : probes)
      if (p.Reachable && p.HTTPStatus == status) names.push_back(p.Name);
    out += (out.empty() ? "" : "; ") + ("HTTP " + std::to_string(status) + " from " + config::JoinNames(names));
  }
  return out;
}

// A key the deployment refused: the run ends with the status the services
// gave, as a refused call of any other command does.
class KeyRefused final : public core::Error::Node, public core::BodyCarrier {
 public:
  KeyRefused(int status, std::string text) : status_(status), text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  const std::string& Body() const override { return body_; }
  int StatusCode() const override { return status_; }

 private:
  int status_;
  std::string text_;
  std::string body_;
};

core::Status runStatus(Invocation& inv) {
  const ConfigState& state = inv.config;
  std::vector<corvane::ServiceHealth> probes;
  if (state.cfg) {
    // The command's context bounds the probes too, so Ctrl-C stops them.
    corvane::DebugEntries debug;
    probes = corvane::ProbeServices(inv.ctx, *state.cfg, inv.global.debug ? &debug : nullptr);
    shared::PrintDebugEntries(inv.out, debug);
    if (inv.ctx.Done()) return core::Fail(*inv.ctx.Err());
  }
  const bool key_set = state.cfg && !state.cfg->APIKey.empty();
  const KeyCheck check = key_set ? CheckOf(probes) : KeyCheck::kUnchecked;
  const bool authenticated = key_set && check == KeyCheck::kAccepted;
  const bool none_answered =
      state.cfg && std::none_of(probes.begin(), probes.end(), [](const auto& p) { return p.Reachable; });
  const std::optional<core::Error> shown =
      state.err ? std::optional<core::Error>(ShownConfigError(inv, *state.err)) : std::nullopt;

  if (inv.JSON()) {
    core::Json doc;  // keys in sorted order
    doc["authenticated"] = authenticated;
    if (!state.cfg && shown) doc["config_error"] = shown->Text();
    doc["config_ok"] = state.cfg.has_value();
    if (state.cfg) {
      doc["services"] = core::Json::Array();
      for (const auto& p : probes) doc["services"].push_back(ToJSON(p));
    } else {
      doc["services"] = nullptr;
    }
    if (auto st = inv.out.EmitJSON(doc); !st) return st;
  } else {
    inv.out.PrintTitle("Configuration");
    if (!state.cfg) {
      inv.out.PrintLabelValue("Status", inv.out.StatusBadge("error"));
      // Shown whole, as an error line is masked.
      if (shown) inv.out.PrintMuted(cliio::Printer::ErrorText(corvane::HumanizeError(*shown), std::string_view::npos));
    } else {
      inv.out.PrintLabelValue("Status", inv.out.StatusBadge("ok"));
      inv.out.PrintLabelValue("Pindar", state.cfg->PindarURL);
    }
    inv.out.Println();
    inv.out.PrintTitle("Authentication");
    if (key_set) {
      const char* badge = check == KeyCheck::kAccepted ? "ok" : check == KeyCheck::kRejected ? "error" : "warning";
      inv.out.PrintLabelValue("Status", inv.out.StatusBadge(badge));
      inv.out.PrintLabelValueMuted("API Key", MaskKey(state.cfg->APIKey));
      if (check == KeyCheck::kRejected) {
        inv.out.PrintMuted("Rejected: " + Rejections(probes) + ".");
      } else if (check == KeyCheck::kUnchecked) {
        inv.out.PrintMuted(none_answered ? "Not checked: no service answered."
                                         : "Not checked: every service that answered failed (HTTP 500 or above).");
      }
    } else {
      inv.out.PrintLabelValue("Status", inv.out.StatusBadge("error"));
      if (!KeyNotSet(state)) {
        inv.out.PrintMuted("Not checked: the configuration above could not be loaded.");
      } else {
        for (const auto& line : NoKeyDetail(inv)) inv.out.PrintMuted(line);
      }
    }
    inv.out.Println();
    inv.out.PrintTitle("API Services");
    for (const auto& p : probes) printServiceStatus(inv.out, p);
  }
  if (!state.cfg) {
    core::Error err = shown ? *shown : core::Error::New("no configuration loaded");
    return core::Fail(core::Wrap(err, "configuration invalid"));
  }
  // The report is whole; a key refused, or a deployment that never answered,
  // fails the check it is.
  if (key_set && check == KeyCheck::kRejected) {
    int status = 401;
    for (const auto& p : probes)
      if (p.Reachable && (p.HTTPStatus == 401 || p.HTTPStatus == 403)) {
        status = static_cast<int>(p.HTTPStatus);
        break;
      }
    return core::Fail(core::Error(std::make_shared<KeyRefused>(
        status, "API key rejected: " + Rejections(probes) + " - run '" + inv.LoginCommand() + "'")));
  }
  if (none_answered) return core::Fail("no service answered; the deployment could not be checked");
  return core::Ok();
}

}  // namespace

void AddStatusCmd(Command& root, std::string group) {
  root.Add({
      .use = "status",
      .short_help = "Show configuration status",
      .long_help = "Displays the current configuration status.",
      .args = NoArgs(),
      .run = runStatus,
      .group = std::move(group),
  });
}

}  // namespace commands::auth
