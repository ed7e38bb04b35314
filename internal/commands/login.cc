// login and logout: connect the command line to one deployment, or forget
// its key.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/root.h"
#include "internal/config/config.h"
#include "internal/config/envfile.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"
#include "internal/httpx/httpx.h"
#include "internal/platform/platform.h"

namespace commands {
namespace {

// Connects the command line to one deployment, or removes the stored key again. Login settles the
// base URL, probes it, proves the key by looking up its user, and only then writes the
// configuration file, so a failure before that leaves the file as it was. The options land in two
// file-scope strings that AddLoginCmd binds and runLogin reads, so parsing has to come before the
// run. Logout removes just the key.
std::string loginURL;
// Empty when the option is not given; runLogin then prompts for a key, or fails in JSON mode.
std::string loginAPIKey;

// Counts prompted entries only; a key from --api-key is tried once.
constexpr int kKeyAttempts = 3;

// Asks one service of the deployment for any answer at all, with a ten-second limit and no key. A
// status below 500 counts as reachable: 401 or 404 passes, 503 fails. Whether the key works is
// left to validateAPIKey.
core::Status probeDeployment(const core::Context& ctx, const std::string& base) {
  std::string url = config::ServiceURLs(base)["TAMSEL_URL"];
  std::string hint = base.starts_with("http://") ? " (if the deployment uses TLS, try https://)" : "";
  auto req = httpx::NewRequest("GET", url);
  if (!req) return core::Fail(core::WrapText(req.error(), "cannot reach " + base + ": " + req.error().Text() + hint));
  httpx::Client client(httpx::DefaultTransport(), std::chrono::seconds(10));
  auto resp = client.Do(ctx, *req);
  if (!resp) return core::Fail(core::WrapText(resp.error(), "cannot reach " + base + ": " + resp.error().Text() + hint));
  if (resp->status >= 500)
    return core::Fail(base + " is reachable but unhealthy (HTTP " + std::to_string(resp->status) +
                      ") - check the deployment or try again later");
  return core::Ok();
}

// Tries a key by asking the user service whose it is, and returns that user's ID. The
// configuration is built here in memory rather than loaded, so the key and address tested are the
// ones just entered and nothing has to be stored first.
core::Result<std::string> validateAPIKey(const core::Context& ctx, const std::string& base, const std::string& key) {
  auto urls = config::ServiceURLs(base);
  auto cfg = std::make_shared<config::Config>();
  cfg->BaseURL = base;
  cfg->PindarURL = urls["PINDAR_URL"];
  cfg->RavelinURL = urls["RAVELIN_URL"];
  cfg->TamselURL = urls["TAMSEL_URL"];
  cfg->MirelURL = urls["MIREL_URL"];
  cfg->SorbelURL = urls["SORBEL_BASE_URL"];
  cfg->NimbrelURL = urls["NIMBREL_URL"];
  cfg->APIKey = key;
  cfg->Timeout = std::chrono::seconds(15);
  cfg->RetryAttempts = 1;
  cfg->RetryDelay = std::chrono::seconds(1);
  cfg->OutputFormat = "text";
  cfg->Debug = false;
  auto services = corvane::NewServices(cfg);
  auto id = services->Tamsel->GetCurrentUserID(ctx);
  if (!id) return core::Fail(core::Wrap(id.error(), "API key validation failed"));
  return *id;
}

// True when the key check failed because the user service refused the key.
bool KeyRejected(const core::Error& err) {
  // The status is looked for through the error chain, so the wrapping done by validateAPIKey does
  // not hide it. StatusCarrier is asked for because an error can carry a status without being a
  // client error with a body. An error without a status, such as a failed connection, is not a
  // refusal.
  const auto* sc = err.As<core::StatusCarrier>();
  return sc != nullptr && (sc->StatusCode() == 401 || sc->StatusCode() == 403);
}

// The per-service addresses that login removes from the file, matching the names validateAPIKey
// looks up. A service added there needs its name here too, or an address stored for an earlier
// deployment would stay behind.
const std::vector<std::string>& ServiceURLKeys() {
  static const std::vector<std::string> keys = {"PINDAR_URL",      "RAVELIN_URL", "TAMSEL_URL",
                                                "MIREL_URL",       "SORBEL_BASE_URL", "NIMBREL_URL"};
  return keys;
}

core::Status runLogin(Invocation& inv) {
  const bool json = cliio::JSONOutput();
  std::string raw = loginURL;
  if (raw.empty()) {
    // JSON mode never prompts, so whatever a prompt would supply must come from an option.
    if (json) return core::Fail("--url is required in JSON mode");
    auto answer = cliio::Prompt(inv.ctx, {.title = "Corvane deployment URL",
                                          .description = "Base URL of your deployment, or one of: dev, stg, prod",
                                          .placeholder = std::string(config::kProductionBaseURL),
                                          .flag = "--url"});
    if (!answer) return core::Fail(answer.error());
    raw = *answer;
  }
  // The name or address given becomes one base URL here, and the probe, the key check and the
  // stored value all use it.
  auto base = config::ResolveBaseURL(raw);
  if (!base) return core::Fail(base.error());

  cliio::Progressf("Checking {}...", *base);
  if (auto st = probeDeployment(inv.ctx, *base); !st) return st;

  std::string key, userID;
  if (!loginAPIKey.empty()) {
    auto id = validateAPIKey(inv.ctx, *base, loginAPIKey);
    if (!id) return core::Fail(id.error());
    key = loginAPIKey;
    userID = *id;
  } else {
    if (json) return core::Fail("--api-key is required in JSON mode");
    // Three refused keys use up the attempts and leave the key empty, which the test after the
    // loop turns into the failure.
    for (int attempt = 0; attempt < kKeyAttempts && key.empty(); ++attempt) {
      auto entered = cliio::Prompt(inv.ctx, {.title = "API key",
                                             .description = "Created in the Corvane platform UI (User Settings)",
                                             .masked = true,
                                             .flag = "--api-key"});
      if (!entered) return core::Fail(entered.error());
      cliio::Progressf("Validating API key...");
      auto id = validateAPIKey(inv.ctx, *base, *entered);
      if (id) {
        key = *entered;
        userID = *id;
        break;
      }
      // Only a refused key is worth typing again; a time-out or a server error ends the login at
      // once.
      if (!KeyRejected(id.error())) return core::Fail(id.error());
      cliio::PrintError("Invalid API key. Please check the key and try again.");
    }
    if (key.empty()) return core::Fail("no valid API key provided");
  }

  std::string path = ConfigFilePath();
  // The base URL and key are set and the old service addresses dropped in one update, so the new
  // key is not stored beside another deployment's address.
  if (auto st = config::UpdateEnvFile(path, {{"CORVANE_BASE_URL", *base}, {"CORVANE_API_KEY", key}}, ServiceURLKeys());
      !st)
    return st;

  // The note is for a .env here that is a different file from the one just written. If the
  // comparison itself fails, the note is still printed.
  auto kind = platform::KindOf(".env");
  if (kind && *kind != platform::FileKind::kMissing && *kind != platform::FileKind::kDirectory) {
    auto same = platform::SameFile(".env", path);
    if (!(same && *same)) cliio::Progressf("Note: a ./.env exists in this directory and takes precedence over {}", path);
  }

  if (json) {
    cliio::Json doc;
    doc["base_url"] = *base;
    doc["config"] = path;
    doc["status"] = "logged_in";
    doc["user_id"] = userID;
    return cliio::EmitJSON(doc);
  }
  cliio::PrintSuccess("\xe2\x9c\x85 Connected to Corvane.");
  cliio::PrintLabelValue("Deployment", *base);
  // The look-up can succeed with an empty ID; the text output then leaves the line out, while JSON
  // keeps the field.
  if (!userID.empty()) cliio::PrintLabelValue("User", userID);
  cliio::PrintLabelValue("Config", path);
  cliio::Println();
  cliio::PrintTitle("Get started");
  cliio::PrintMuted("  corvane status              # verify connectivity");
  cliio::PrintMuted("  corvane project list        # see your projects");
  cliio::PrintMuted("  corvane --help              # the full workflow");
  return core::Ok();
}

// Works on the file alone and contacts no service, so the key itself is not revoked. The base URL
// is not in the removal list and stays.
core::Status runLogout(Invocation&) {
  std::string path = ConfigFilePath();
  if (auto st = config::UpdateEnvFile(path, {}, {"CORVANE_API_KEY"}); !st) return st;
  if (cliio::JSONOutput()) {
    cliio::Json doc;
    doc["config"] = path;
    doc["status"] = "logged_out";
    return cliio::EmitJSON(doc);
  }
  cliio::PrintSuccess("Logged out.");
  cliio::PrintMuted("API key removed from " + path);
  return core::Ok();
}

}  // namespace

// Neither option is marked required, because an interactive run can prompt for both; runLogin
// enforces them for JSON mode.
CLI::App* AddLoginCmd(CLI::App* root, std::string group) {
  CLI::App* cmd = NewCommand(
      root, {
                .use = "login",
                .short_help = "Connect the CLI to a Corvane deployment",
                .long_help = "Connect the CLI to a Corvane deployment.\n\n"
                             "Verifies the deployment URL is reachable, validates your API key against it,\n"
                             "and stores both in the user configuration file. Every service endpoint is\n"
                             "derived from the single base URL.\n\n"
                             "API keys are created in the Corvane platform UI. Keys are per-deployment:\n"
                             "changing the URL clears any previously stored key.",
                .example = "  # Interactive login (prompts for URL and API key)\n"
                           "  corvane login\n\n"
                           "  # Non-interactive (scripts/agents)\n"
                           "  corvane login --url dev --api-key <key>\n\n"
                           "  # Named environments: dev, stg, prod - or any full base URL\n"
                           "  corvane login --url " +
                           std::string(config::kProductionBaseURL) + " --api-key <key>",
                .args = NoArgs(),
                .run = runLogin,
                .group = std::move(group),
            });
  cmd->add_option("--url", loginURL, "Deployment base URL, or a named environment: dev, stg, prod");
  cmd->add_option("--api-key", loginAPIKey, "API key (created in the Corvane platform UI)");
  return cmd;
}

CLI::App* AddLogoutCmd(CLI::App* root, std::string group) {
  return NewCommand(root, {
                              .use = "logout",
                              .short_help = "Remove the stored API key",
                              .long_help = "Removes the stored API key from the user configuration file. "
                                           "The deployment URL is kept.",
                              .args = NoArgs(),
                              .run = runLogout,
                              .group = std::move(group),
                          });
}

}  // namespace commands
