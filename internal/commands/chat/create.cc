#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/corvane/agents.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::chat {
namespace {

struct CreateOptions {
  std::string project, message, model, model_provider;
  bool auto_start = true;
  bool sync = false;
  bool skip_interaction = false;
};

core::Status runCreate(Invocation& inv, const CreateOptions& o) {
  // Refused before anything is created, so no chat is left behind.
  if (o.sync && !cliio::JSONOutput()) {
    return core::Fail("--sync (live chat streaming) is not available in this build; follow a chat with 'corvane chat "
                      "messages <chat-id>'");
  }
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  auto agents = LoadAgents(inv);
  if (!agents) return core::Fail(agents.error());
  auto projectID = (*svc)->Tamsel->ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  cliio::Progress("Creating chat...");
  auto c = (*agents)->CreateChat(inv.ctx, {*projectID, o.message, o.model, "", o.model_provider, o.auto_start});
  if (!c) return core::Fail(core::Wrap(c.error(), "failed to create chat"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*c));
  cliio::PrintSuccess("Chat created successfully!");
  cliio::Println();
  cliio::PrintLabelValue("Chat ID", Safe(inv, c->ID));
  cliio::PrintLabelValue("Status", cliio::StatusBadge(Safe(inv, c->Status)));
  cliio::PrintLabelValue("Project ID", Safe(inv, c->ProjectID));
  cliio::PrintLabelValueMuted("Created", Safe(inv, c->CreatedAt));
  cliio::Println();
  cliio::PrintTitle("Next Steps");
  cliio::PrintMuted("View details: corvane chat get " + Safe(inv, c->ID));
  if (corvane::ChatActive(c->Status)) cliio::PrintMuted("Cancel: corvane chat cancel " + Safe(inv, c->ID));
  return core::Ok();
}

}  // namespace

void AddCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<CreateOptions>(
      {.use = "create",
       .short_help = "Create a new project chat",
       .long_help = "Start a chat about a project's code. The chat runs in the background; follow it with\n"
                    "'corvane chat messages <chat-id>'.",
       .example = "  corvane chat create --project <project> --message \"How is the cache invalidated?\"\n"
                  "  corvane chat create -p <project> -m \"Review the auth flow\" --model <model-uuid>"},
      runCreate);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("-m,--message", &o.message, "Initial message to start the chat (required)").Required();
  cmd.String("--model", &o.model, "Model-catalogue UUID (see 'corvane model list')");
  cmd.String("--model-provider", &o.model_provider, "Model provider ID");
  cmd.Bool("--auto-start", &o.auto_start, "Automatically start the chat").Default("true");
  cmd.Bool("--sync", &o.sync, "Stream chat output in real-time (synchronous mode)");
  cmd.Bool("--skip-interaction", &o.skip_interaction,
           "Skip interactive prompts for code suggestions (use with --sync)");
}

}  // namespace commands::chat
