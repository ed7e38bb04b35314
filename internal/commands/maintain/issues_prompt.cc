// maintain issues prompt: emit a fix prompt for an external coding agent.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"

namespace commands::maintain {
namespace {

using shared::Sprintf;

// Turns one or more issue IDs into a single fix prompt for another tool to read. The registration
// function binds the options and the run function to the command; a run resolves the project
// option to an ID, asks the service for one prompt, then emits either the whole record as JSON or
// the bare text. Each failing step returns its error at once, so no prompt is written unless both
// requests succeeded.
struct PromptOptions {
  std::string project;
};

core::Status runIssuesPrompt(Invocation& inv, const corvane::Services& svc, const PromptOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Generating fix prompt...");
  // All the IDs go into one request, so the result is one prompt covering them together, not one
  // per ID.
  auto prompt = svc.Maintain().IssuesPrompt(inv.ctx, *projectID, inv.args);
  if (!prompt) return core::Fail(prompt.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*prompt));
  // Only the prompt goes to standard output, so it can be piped on.
  inv.out.Progress(Sprintf("Prompt for %lld issue(s):", static_cast<long long>(prompt->IssueCount)));
  // The added newline ends the text on a complete line when it is redirected to a file.
  inv.out.WriteStdout(cliio::Content(prompt->Prompt + "\n"));
  return core::Ok();
}

}  // namespace

void AddIssuesPromptCmd(Command& group) {
  auto [cmd, o] = group.Add<PromptOptions>(
      {.use = "prompt <issue-id>...",
       .short_help = "Emit a fix prompt for an external coding agent",
       .long_help = "Generate a prompt that asks an outside coding agent to fix the issues. In text mode\n"
                    "only the raw prompt goes to standard output, so it can be piped; the count goes to\n"
                    "standard error.",
       .example = "  corvane maintain issues prompt <issue-id> --project <project-id>\n"
                  "  corvane maintain issues prompt <issue-id> <issue-id> -p <project-id> > fix.md",
       .args = MinimumNArgs(1)},
      runIssuesPrompt);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
}

}  // namespace commands::maintain
