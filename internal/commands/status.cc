// status: is the configuration valid, is a key set, and does each service
// answer.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/root.h"
#include "internal/httpx/httpx.h"

namespace commands {
namespace {

struct serviceStatus {
  std::string Name;
  std::string URL;
  bool Reachable = false;
  std::int64_t HTTPStatus = 0;
  std::string Error;

  cliio::Json ToJSON() const {
    cliio::Json j;
    j["name"] = Name;
    j["url"] = URL;
    j["reachable"] = Reachable;
    if (HTTPStatus != 0) j["http_status"] = HTTPStatus;
    if (!Error.empty()) j["error"] = Error;
    return j;
  }
};

// Probes the service root. The command's context bounds it too, so Ctrl-C
// stops the probes; the key goes only to the URL's own origin.
serviceStatus checkServiceHealth(const core::Context& ctx, const std::string& name, const std::string& url,
                                 const std::string& key) {
  serviceStatus s{name, url};
  auto req = httpx::NewRequest("GET", url);
  if (!req) {
    s.Error = req.error().Text();
    return s;
  }
  httpx::Client client(std::make_shared<httpx::BearerTransport>(httpx::DefaultTransport(), key),
                       std::chrono::seconds(5));
  auto resp = client.Do(ctx, *req);
  if (!resp) {
    s.Error = resp.error().Text();
    return s;
  }
  s.Reachable = true;
  s.HTTPStatus = resp->status;
  return s;
}

void printServiceStatus(const serviceStatus& s) {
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
  const ConfigState& state = GetConfig();
  std::vector<serviceStatus> probes;
  if (state.cfg) {
    const config::Config& c = *state.cfg;
    std::pair<const char*, const std::string*> services[] = {
        {"Pindar", &c.PindarURL}, {"Ravelin", &c.RavelinURL}, {"Tamsel", &c.TamselURL},
        {"Mirel", &c.MirelURL},   {"Sorbel", &c.SorbelURL},   {"Nimbrel", &c.NimbrelURL},
    };
    for (const auto& [name, url] : services) {
      probes.push_back(checkServiceHealth(inv.ctx, name, *url, c.APIKey));
      if (inv.ctx.Done()) return core::Fail(*inv.ctx.Err());
    }
  }
  const bool authenticated = state.cfg && !state.cfg->APIKey.empty();

  if (cliio::JSONOutput()) {
    cliio::Json doc;  // keys in sorted order
    doc["authenticated"] = authenticated;
    if (!state.cfg && state.err) doc["config_error"] = state.err->Text();
    doc["config_ok"] = state.cfg.has_value();
    if (state.cfg) {
      doc["services"] = cliio::Json::array();
      for (const auto& p : probes) doc["services"].push_back(p.ToJSON());
    } else {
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
  if (!state.cfg) {
    core::Error err = state.err ? *state.err : core::Error::New("no configuration loaded");
    return core::Fail(core::Wrap(err, "configuration invalid"));
  }
  return core::Ok();
}

}  // namespace

CLI::App* AddStatusCmd(CLI::App* root, std::string group) {
  return NewCommand(root, {
                              .use = "status",
                              .short_help = "Show configuration status",
                              .long_help = "Displays the current configuration status.",
                              .args = ArbitraryArgs(),
                              .run = runStatus,
                              .group = std::move(group),
                          });
}

}  // namespace commands
