// project commands get and set: view and set a project's build commands.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/records.h"

namespace commands::project {
namespace {

// Shows and sets the compile, test and benchmark commands of a project, as two subcommands under a
// common `commands` node. Both resolve --project to an id first; get then fetches the project and
// prints what is stored, while set sends the new commands and reports them from its own options
// without fetching the project again.
struct GetOptions {
  std::string project;
};

struct SetOptions {
  std::string project;
  std::string compile;
  std::string test;
  std::string benchmark;
};

// Text output only: the JSON branch of runCommandsGet returns before this is used.
std::string orNotSet(const std::string& s) { return s.empty() ? "(not set)" : s; }

core::Status runCommandsGet(Invocation& inv, const corvane::Services& svc, const GetOptions& o) {
  // Leaves the name match at its default, whereas runCommandsSet asks for a whole name because it
  // changes the project.
  auto target = ResolveProject(inv, svc, o.project);
  if (!target) return core::Fail(target.error());
  const auto& projects = target->projects;
  const std::string& id = target->id;
  inv.out.Progress("Fetching project information...");
  auto p = projects.GetProject(inv.ctx, id);
  if (!p) return core::Fail(core::Wrap(p.error(), "failed to get project"));

  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*p));
  inv.out.Println();
  inv.out.PrintTitle("Build Commands");
  inv.out.PrintLabelValue("Project", p->Name);
  inv.out.Println();
  // Only when all three are empty does the hint replace the list. With just a test command stored,
  // the other two lines read "(not set)".
  if (p->CompileCommand.empty() && p->TestCommand.empty() && p->BenchmarkCommand.empty()) {
    inv.out.PrintMuted("No build commands set for this project.");
    inv.out.PrintMuted("Use 'corvane project commands set' to configure them.");
    return core::Ok();
  }
  inv.out.PrintLabelValue("Compile", orNotSet(p->CompileCommand));
  inv.out.PrintLabelValue("Test", orNotSet(p->TestCommand));
  inv.out.PrintLabelValue("Benchmark", orNotSet(p->BenchmarkCommand));
  return core::Ok();
}

core::Status checkCommandsSet(const Invocation&, const SetOptions& o) {
  // One command is enough; the call is refused only if it would change nothing.
  if (o.compile.empty() && o.test.empty() && o.benchmark.empty()) {
    return core::Fail("at least one command must be specified (--compile, --test, or --benchmark)");
  }
  return core::Ok();
}

core::Status runCommandsSet(Invocation& inv, const corvane::Services& svc, const SetOptions& o) {
  // A whole-name match keeps part of a name from selecting a project whose commands would then be
  // changed.
  auto target = ResolveProject(inv, svc, o.project, corvane::NameMatch::kWhole);
  if (!target) return core::Fail(target.error());
  const auto& projects = target->projects;
  const std::string& id = target->id;

  inv.out.Progress("Updating build commands...");
  // The values go in by position: compile, test, benchmark. All three are strings, so the compiler
  // would not notice a swap.
  corvane::ValidationCommands cmds{o.compile, o.test, o.benchmark};
  if (auto st = projects.UpdateProjectCommands(inv.ctx, id, cmds); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to update commands"));
  }
  if (inv.JSON()) {
    // Echoes the options, not the project's stored state. After setting only --test, "compile" and
    // "benchmark" are empty strings here even though the project may have values for them.
    return inv.out.EmitJSON({{"benchmark", o.benchmark},
                             {"compile", o.compile},
                             {"project_id", id},
                             {"status", "updated"},
                             {"test", o.test}});
  }
  inv.out.PrintSuccess("Build commands updated!");
  inv.out.Println();
  // Prints only the commands given in this call, so a missing line means not touched and not
  // empty.
  if (!o.compile.empty()) inv.out.PrintLabelValue("Compile", o.compile);
  if (!o.test.empty()) inv.out.PrintLabelValue("Test", o.test);
  if (!o.benchmark.empty()) inv.out.PrintLabelValue("Benchmark", o.benchmark);
  return core::Ok();
}

constexpr const char* kCommandsLong = R"(Build commands are the shell commands the Corvane Runner executes to
compile, test and benchmark the code. They live in the project's settings
and are used by validation, optimisation and discovery runs.)";

}  // namespace

void AddCommandsCmd(Command& group) {
  // This node has no run function of its own; it carries the help and is the parent of get and
  // set.
  Command& node = group.Add({
      .use = "commands",
      .short_help = "View and set a project's build commands",
      .long_help = kCommandsLong,
      .example = "  corvane project commands get -p shop\n"
                 "  corvane project commands set -p shop --compile \"make\"",
  });
  // Kept under one name, as is `set` below, because both subcommands are built in this function
  // and each has its own `cmd` and `opts`.
  auto get = node.Add<GetOptions>(
      {
          .use = "get",
          .short_help = "Show a project's build commands",
          .long_help = "Show the compile, test and benchmark commands of a project.",
          .example = "  corvane project commands get -p shop",
      },
      runCommandsGet);
  get.cmd.String("-p,--project", &get.opts.project, "Project ID or name (required)").Required();

  // checkCommandsSet takes no services, so it can judge only the flags; whatever needs the project
  // belongs in runCommandsSet.
  auto set = node.Add<SetOptions>(
      {
          .use = "set",
          .short_help = "Set a project's build commands",
          .long_help = "Set the compile, test and/or benchmark commands of a project.\n"
                       "Commands not given are left as they are.",
          .example = "  corvane project commands set -p shop --test \"pytest -q\"\n"
                     "  corvane project commands set -p shop --compile \"make\" "
                     "--test \"make test\" --benchmark \"make bench\"",
      },
      checkCommandsSet, runCommandsSet);
  set.cmd.String("-p,--project", &set.opts.project, "Project ID or name (required)").Required();
  set.cmd.String("--compile", &set.opts.compile, "Compile command");
  set.cmd.String("--test", &set.opts.test, "Test command");
  set.cmd.String("--benchmark", &set.opts.benchmark, "Benchmark command");
}

}  // namespace commands::project
