// project runner get and set: view and set a project's default runner.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/commands/shared/runners.h"
#include "internal/corvane/records.h"

namespace commands::project {
namespace {

// Shows or changes the default runner name kept on a project. Both handlers first turn the project
// flag into an ID; get then fetches the project and shows its RunnerName, while set looks the
// runner up and stores the name it found. AddRunnerCmd hangs both under one "runner" node and
// marks their flags required. Their JSON answers share the keys project_id and runnerName, to
// which set adds a status.
struct RunnerGetOptions {
  std::string project;
};

struct RunnerSetOptions {
  std::string project;
  std::string runner;
};

core::Status runRunnerGet(Invocation& inv, const corvane::Services& svc, const RunnerGetOptions& o) {
  // No match mode is passed, so the default kPartial applies: reading may go by part of a name,
  // while runRunnerSet insists on the whole one.
  auto target = ResolveProject(inv, svc, o.project);
  if (!target) return core::Fail(target.error());
  const auto& projects = target->projects;
  const std::string& id = target->id;
  inv.out.Progress("Fetching project information...");
  auto p = projects.GetProject(inv.ctx, id);
  if (!p) return core::Fail(core::Wrap(p.error(), "failed to get project"));

  if (inv.JSON()) {
    // A project without a default runner gives an empty runnerName here; the explanation below is
    // for text output only.
    return inv.out.EmitJSON({{"project_id", id}, {"runnerName", p->RunnerName}});
  }
  inv.out.Println();
  inv.out.PrintTitle("Default Runner");
  inv.out.PrintLabelValue("Project", p->Name);
  inv.out.Println();
  // An empty RunnerName means that no default is set, and the hint takes the place of the Runner
  // line.
  if (p->RunnerName.empty()) {
    inv.out.PrintMuted("No default runner set for this project.");
    inv.out.PrintMuted("Use 'corvane project runner set' to configure one.");
  } else {
    inv.out.PrintLabelValue("Runner", p->RunnerName);
  }
  return core::Ok();
}

core::Status runRunnerSet(Invocation& inv, const corvane::Services& svc, const RunnerSetOptions& o) {
  auto target = ResolveProject(inv, svc, o.project, corvane::NameMatch::kWhole);
  if (!target) return core::Fail(target.error());
  const auto& projects = target->projects;
  const std::string& id = target->id;
  // The name must be a runner's, as validation run checks it: a default
  // that names no runner would fail every run launched with it.
  // The project keeps a runner's name alone: OWNER/NAME stands only where
  // that name alone means the runner chosen.
  auto runner = shared::FindRunner(inv.out, inv.ctx, svc, o.runner, corvane::RunnerUse::kNameOnly);
  if (!runner) return core::Fail(runner.error());
  // The name stored is the found runner's, not the flag's text: if "team/gpu-pool" is accepted,
  // "gpu-pool" is what gets sent and printed. It refers into runner, which must outlive its use.
  const std::string& name = runner->Name;
  inv.out.Progress("Setting default runner...");
  // The runner lookup has to succeed before this call, so a name that finds no runner leaves the
  // project unchanged.
  if (auto st = projects.SetProjectRunner(inv.ctx, id, name); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to set runner"));
  }
  if (inv.JSON()) {
    // The answer repeats the name that was sent; the project is not read back after the change.
    return inv.out.EmitJSON({{"project_id", id}, {"runnerName", name}, {"status", "updated"}});
  }
  inv.out.PrintSuccess("Default runner updated!");
  inv.out.Println();
  inv.out.PrintLabelValue("Runner", name);
  return core::Ok();
}

constexpr const char* kRunnerLong = R"(The default runner is pre-selected when validation, optimisation and
discovery runs are launched (for example from the web interface).
Individual runs may override it.)";

}  // namespace

void AddRunnerCmd(Command& group) {
  // The node is held by reference so that get and set attach to the command in the tree. It has no
  // run handler of its own.
  Command& node = group.Add({
      .use = "runner",
      .short_help = "View and set a project's default runner",
      .long_help = kRunnerLong,
      .example = "  corvane project runner get -p shop\n"
                 "  corvane project runner set -p shop --runner gpu-pool",
  });
  auto get = node.Add<RunnerGetOptions>(
      {
          .use = "get",
          .short_help = "Show a project's default runner",
          .long_help = "Show the default runner of a project.",
          .example = "  corvane project runner get -p shop",
      },
      runRunnerGet);
  // The flag writes into the options object that runRunnerGet receives, and the handler relies on
  // Required() for a value to be there.
  get.cmd.String("-p,--project", &get.opts.project, "Project ID or name (required)").Required();

  auto set = node.Add<RunnerSetOptions>(
      {
          .use = "set",
          .short_help = "Set a project's default runner",
          .long_help = "Set the default runner of a project. The name must match a\n"
                       "registered runner (see 'corvane runner list'). The project keeps the\n"
                       "name alone, so OWNER/NAME is taken only where that name alone means\n"
                       "the runner chosen.",
          .example = "  corvane project runner set -p shop --runner gpu-pool",
      },
      runRunnerSet);
  set.cmd.String("-p,--project", &set.opts.project, "Project ID or name (required)").Required();
  set.cmd.String("--runner", &set.opts.runner, shared::RunnerFlagHelp("Runner (required)")).Required();
}

}  // namespace commands::project
