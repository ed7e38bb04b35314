// target add: add code targets for optimization.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/outcome.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/target/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/targets.h"

namespace commands::target {
namespace {

// Starts a platform run that finds code targets in a project, from a list of files or from a
// free-text prompt. Both ways go through the same ExtractConstructs call and differ in the message
// sent and in the wording of the output. checkAdd guards the choice between them and runAdd does
// the work, both on the options that the flags fill. The command returns once the run has started
// and does not wait for targets to appear.
struct AddOptions {
  std::string project;
  std::vector<std::string> files;
  std::string prompt;
  std::string model;
};

// The last two IDs are printed only when the reply has them, so no label is left without a value.
void printStarted(const cliio::Printer& out, const corvane::ExtractConstructsResponse& r) {
  out.PrintLabelValue("Extraction ID", r.ID);
  if (!r.AgentRunID.empty()) out.PrintLabelValue("Agent Run ID", r.AgentRunID);
  if (!r.ProcessID.empty()) out.PrintLabelValue("Process ID", r.ProcessID);
}

// Demands exactly one of the two inputs. runAdd depends on this: it looks at the prompt first and
// would silently drop the files if both were set.
core::Status checkAdd(const Invocation&, const AddOptions& o) {
  if (o.files.empty() && o.prompt.empty()) return core::Fail("either --files or --prompt must be provided");
  if (!o.files.empty() && !o.prompt.empty()) return core::Fail("cannot use both --files and --prompt at the same time");
  return core::Ok();
}

core::Status runAdd(Invocation& inv, const corvane::Services& svc, const AddOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());

  corvane::ExtractConstructsRequest req{"agent", "", o.model};
  if (!o.prompt.empty()) {
    inv.out.Progress("Starting AI-assisted target identification...");
    inv.out.Progress("Prompt: " + o.prompt);
    req.InitialMessage = o.prompt;
  } else {
    inv.out.Progress("Adding " + std::to_string(o.files.size()) + " file(s) as targets...");
    // The files travel as part of a sentence, not as a list of their own: a.go and b.go end the
    // message as "a.go, b.go". No pattern is expanded here.
    req.InitialMessage = "Add the following files as optimization targets: " + shared::Join(o.files, ", ");
  }
  auto run = svc.Constructs().ExtractConstructs(inv.ctx, *projectID, req);
  if (!run) {
    return core::Fail(core::Wrap(
        run.error(), o.prompt.empty() ? "failed to extract targets" : "failed to start target identification"));
  }
  // A request that went through can still bring a status that does not count as started. The
  // verdict is kept instead of being returned at once, so that the reply is printed first in both
  // output modes.
  const auto started =
      shared::CheckStarted(o.prompt.empty() ? "extraction" : "target identification", {run->Status, "", ""});
  if (inv.JSON()) {
    // A failure to write the document wins over the verdict. Otherwise the document is out and the
    // verdict still decides how the command ends.
    if (auto e = inv.out.EmitJSON(corvane::ToJSON(*run)); !e) return e;
    return started;
  }
  if (!started) {
    printStarted(inv.out, *run);
    inv.out.PrintLabelValue("Status", run->Status);
    return started;
  }

  if (!o.prompt.empty()) {
    inv.out.PrintSuccess("Target identification started!");
    inv.out.Println();
    printStarted(inv.out, *run);
    inv.out.Println();
    inv.out.PrintMuted("The AI agent is analyzing your codebase and creating targets.");
    inv.out.PrintMuted("This may take a few minutes depending on the project size.");
    inv.out.Println();
    // The hint uses the resolved ID, so it also holds when --project was given as a name.
    inv.out.PrintMuted("Use 'corvane target list -p " + *projectID + "' to see the identified targets once complete.");
    return core::Ok();
  }
  inv.out.PrintSuccess("Extraction started!");
  inv.out.Println();
  printStarted(inv.out, *run);
  inv.out.PrintLabelValue("Files", shared::Join(o.files, ", "));
  inv.out.Println();
  inv.out.PrintMuted("Extraction is running in the background.");
  inv.out.PrintMuted("Use 'corvane target list -p " + *projectID + "' to see the extracted targets once complete.");
  // A hint without an id would quote a command line that cannot work.
  if (!run->ProcessID.empty())
    inv.out.PrintMuted("Use 'corvane validation status " + run->ProcessID + "' to check progress.");
  return core::Ok();
}

}  // namespace

void AddAddCmd(Command& group) {
  auto [cmd, o] = group.Add<AddOptions>(
      {
          .use = "add",
          .short_help = "Add code targets for optimization",
          .long_help = "Add code targets in one of two ways:\n"
                       "  by file paths:  corvane target add --project <id> --files file1.go,file2.go\n"
                       "  by an AI prompt: --prompt \"<description>\" lets AI identify the targets.",
          .example = "  corvane target add --project <id> --files src/utils.go\n"
                     "  corvane target add --project <id> --files \"src/api/*.go\"\n"
                     "  corvane target add --project <id> --prompt \"find the slow database queries\"\n"
                     "  corvane target add --project <id> --prompt \"hot loops\" --model anthropic-claude-v45-sonnet",
      },
      checkAdd, runAdd);
  // The flags write through these pointers when the command line is parsed, after this function
  // has returned, so o must refer to storage that outlives the call.
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Strings("-f,--files", &o.files, "File paths to add as targets");
  cmd.String("--prompt", &o.prompt, "AI prompt to identify targets");
  cmd.String("--model", &o.model, "Model type for AI-assisted targeting");
}

}  // namespace commands::target
