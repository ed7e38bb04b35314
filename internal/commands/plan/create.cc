// plan create: create an interactive plan with agent-assisted planning.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/plan/subcommands.h"
#include "internal/core/text.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::plan {
namespace {

// Creates a plan on the service and then, in text mode, follows the planning agent until its
// session ends. The project is resolved to an ID first, then the request is filled from the flags
// and the configuration, and the returned record decides whether there is a session to follow.
// JSON mode stops after printing that record. The options are filled by the flags bound in
// AddCreateCmd and only read by the handler.
struct CreateOptions {
  std::string project, prompt, name, model;
  bool skip_interaction = false;
};

core::Status runCreate(Invocation& inv, const corvane::Services& svc, const CreateOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  const config::Config& cfg = svc.Config();

  // The prompt is trimmed before it is shortened, so leading blanks or newlines do not use up the
  // limit of 50. This affects the name only; the request carries the prompt exactly as given.
  std::string name = o.name;
  if (name.empty()) name = core::Shorten(core::Trim(o.prompt), 50, "...");
  // The flag wins over the configuration: --model a with a configured b sends a. With neither set
  // the optional stays empty and the request names no model.
  std::optional<std::string> model;
  if (!o.model.empty()) {
    model = o.model;
  } else if (!cfg.ModelType.empty()) {
    model = cfg.ModelType;
  }

  corvane::CreatePlanRequest req;
  req.ProjectID = *projectID;
  req.Name = name;
  req.PlanningPrompt = o.prompt;
  req.TriggerPlanning = true;
  req.SkipInteraction = o.skip_interaction;
  req.ModelType = model;

  inv.out.Progress("Creating plan with agent-assisted planning...");
  auto plan = svc.Mirel().CreatePlan(inv.ctx, req);
  if (!plan) return core::Fail(core::Wrap(plan.error(), "failed to create plan"));
  // The live session talks to the terminal; JSON mode gets the record only.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*plan));

  inv.out.PrintSuccess("Plan created: " + plan->Name);
  inv.out.PrintLabelValue("ID", plan->ID);
  inv.out.Println();
  // Without an agent run there is no session to follow, so the stream is not opened.
  if (!plan->LastAgentRunID.empty()) {
    inv.out.PrintMuted(o.skip_interaction ? "Starting automated planning (skipping interaction)..."
                                          : "Starting interactive planning session...");
    inv.out.Println();
    // Blocks until the session ends. It gets the same model as the request, so answers sent during
    // the session name the same one. On failure the plan already exists and nothing here removes
    // it.
    if (auto st = streamPlanningSession(inv, cfg, plan->ID, svc.Mirel(), o.skip_interaction, model); !st) {
      return core::Fail(core::Wrap(st.error(), "planning session error"));
    }
  }
  inv.out.PrintSuccess("Planning complete!");
  inv.out.Println();
  inv.out.PrintMuted("View plan: corvane task list --project " + *projectID);
  return core::Ok();
}

}  // namespace

// The flags are bound to the fields of `o` by address, so that object has to outlive this
// function. Project and prompt are marked required here because runCreate has no check of its own
// for a missing one.
void AddCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<CreateOptions>(
      {.use = "create",
       .short_help = "Create an interactive plan with agent-assisted planning",
       .long_help = "Create a plan with the planning agent. The agent helps break your requirements\n"
                    "into tasks through an interactive conversation: it asks questions, you answer\n"
                    "them and add context, and it builds the plan from the codebase.",
       .example = "  corvane plan create --project my-app --prompt \"Add OAuth login\"\n"
                  "  corvane plan create -p my-app --prompt \"Add OAuth login\" --name \"OAuth\"\n"
                  "  corvane plan create -p my-app --prompt \"Add rate limiting\" --skip-interaction\n"
                  "  corvane plan create -p my-app --prompt \"Add caching\" --model anthropic-claude-v45-sonnet",
       .args = NoArgs()},
      runCreate);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--prompt", &o.prompt, "Planning prompt/description (required)").Required();
  cmd.String("--name", &o.name, "Plan name (optional, generated if not provided)");
  cmd.String("--model", &o.model, "Model type (optional, e.g., anthropic-claude-v45-sonnet)");
  cmd.Bool("--skip-interaction", &o.skip_interaction, "Skip interactive Q&A and go straight to plan");
}

}  // namespace commands::plan
