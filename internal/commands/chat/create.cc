// chat create: create a new project chat.
#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/config/config.h"
#include "internal/corvane/agents.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::chat {
namespace {

// Starts a chat about a project and either returns at once or, with --sync, follows the reply in
// the terminal. runCreate checks the agent service, resolves the project and creates the chat, in
// that order, so a bad project leaves no chat behind. After the details are printed, an active
// chat may be streamed, and the suggestions found in the stream are passed on to an interactive
// step. Otherwise the user gets hints for the next command.
struct CreateOptions {
  std::string project, message, model, model_provider;
  bool auto_start = true;
  bool sync = false;
  bool skip_interaction = false;
};

core::Status runCreate(Invocation& inv, const corvane::Services& svc, const CreateOptions& o) {
  auto agents = LoadAgents(svc);
  if (!agents) return core::Fail(agents.error());
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Creating chat...");
  // The fields are set by position, so their order must match the parameter type; several are
  // strings, and a swap between them would still compile. The fourth is deliberately passed empty,
  // as no flag feeds it.
  auto c = (*agents)->CreateChat(inv.ctx, {*projectID, o.message, o.model, "", o.model_provider, o.auto_start});
  if (!c) return core::Fail(core::Wrap(c.error(), "failed to create chat"));
  // Returns before the streaming part, so JSON output is the created record alone and --sync
  // changes nothing there.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*c));
  inv.out.PrintSuccess("Chat created successfully!");
  inv.out.Println();
  inv.out.PrintLabelValue("Chat ID", c->ID);
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(c->Status));
  inv.out.PrintLabelValue("Project ID", c->ProjectID);
  inv.out.PrintLabelValueMuted("Created", c->CreatedAt);
  inv.out.Println();
  // A chat that is not active has no running reply to follow, so even with --sync it drops through
  // to the next steps below.
  if (o.sync && corvane::ChatActive(c->Status)) {
    inv.out.PrintMuted("Streaming chat output...");
    inv.out.Println();
    const config::Config& cfg = svc.Config();
    auto found = streamChatSession(inv, svc, cfg, c->ID);
    // The chat already exists at this point; an error here concerns the streaming and does not
    // undo the creation.
    if (!found) return core::Fail(core::Wrap(found.error(), "chat streaming error"));
    // Prompts appear only if the stream yielded suggestions and --skip-interaction is off. The
    // resolved project ID is handed on, not the name the user typed.
    if (!found->empty() && !o.skip_interaction) {
      return handleSuggestions(inv, cfg, *found, svc.Mirel(), *projectID);
    }
    return core::Ok();
  }
  inv.out.PrintTitle("Next Steps");
  inv.out.PrintMuted("View details: corvane chat get " + c->ID);
  // Offered only while the chat is active, the same test the cancel command applies before it
  // acts.
  if (corvane::ChatActive(c->Status)) inv.out.PrintMuted("Cancel: corvane chat cancel " + c->ID);
  return core::Ok();
}

}  // namespace

void AddCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<CreateOptions>(
      {.use = "create",
       .short_help = "Create a new project chat",
       .long_help = "Start a chat about a project's code. By default the chat runs in the background; follow it\n"
                    "with 'corvane chat messages <chat-id>'. With --sync the agent's reply streams to the\n"
                    "terminal as it is written, and its suggestions to go on as a task or a plan are\n"
                    "offered when it ends (--skip-interaction leaves them out).",
       .example = "  corvane chat create --project <project> --message \"How is the cache invalidated?\"\n"
                  "  corvane chat create -p <project> -m \"Review the auth flow\" --model <model-uuid>\n"
                  "  corvane chat create -p <project> -m \"Where is the retry logic?\" --sync"},
      runCreate);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("-m,--message", &o.message, "Initial message to start the chat (required)").Required();
  cmd.String("--model", &o.model, "Model-catalogue UUID (see 'corvane model list')");
  cmd.String("--model-provider", &o.model_provider, "Model provider ID");
  // On by default, both here and in CreateOptions; the two have to agree.
  cmd.Bool("--auto-start", &o.auto_start, "Automatically start the chat").Default("true");
  cmd.Bool("--sync", &o.sync, "Stream chat output in real-time (synchronous mode)");
  cmd.Bool("--skip-interaction", &o.skip_interaction,
           "Skip interactive prompts for code suggestions (use with --sync)");
}

}  // namespace commands::chat
