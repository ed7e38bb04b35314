// discovery create: create and start a new discovery run.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/shared/runners.h"
#include "internal/commands/shared/textutil.h"
#include "internal/core/strconv.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/models.h"
#include "internal/corvane/records.h"
#include "internal/corvane/resolve.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

using shared::Sprintf;

// Creates a discovery run, turning names into IDs and filling gaps from the project before a
// single create call is sent. The project and the models are resolved first, then missing build
// commands and the runner are taken from the project's stored values, and last the runner is
// checked against the registered ones. A name that can't be resolved or a rejected runner returns
// before anything is created. The status of the new run then decides between a success message
// with next steps and a returned error.
struct CreateOptions {
  // An empty string stands for a flag that was not given, so passing a flag with an empty value
  // has the same effect as leaving it out.
  std::string project, task, compile, test, benchmark, model, runner, mode;
  std::vector<std::string> target_files, review_models;
  // Zero means that no budget was chosen, which the flag's help describes as the server default.
  int versions = 0;
  bool skip_execution = false;
};

// The runner must be registered (named as other commands name one); an
// offline one only draws a warning. When the list cannot be read the name is
// taken on trust. The run's body carries the runner's name alone, so
// OWNER/NAME stands only where that name alone means the runner chosen.
core::Result<std::string> checkRunner(const Invocation& inv, const corvane::Services& svc, const std::string& text) {
  auto runners = svc.Processes().ListRunners(inv.ctx);
  if (!runners) {
    // The text goes back exactly as typed, so the create request then carries whatever the user or
    // the project named.
    inv.out.Progress({"Could not verify runner name (", runners.error(), "); proceeding."});
    return text;
  }
  // The user ID lookup is passed as a callback, so its request is made only if ChooseRunner calls
  // it.
  auto r = corvane::ChooseRunner(*runners, text, corvane::RunnerUse::kNameOnly,
                                 [&] { return svc.Projects().GetCurrentUserID(inv.ctx); });
  if (!r) return core::Fail(r.error());
  // Offline means that not one of the registered instances is online: 0 of 3 warns, 1 of 3 does
  // not. The name is returned in both cases, so the warning doesn't stop the create call.
  if (r->NumOnline == 0) {
    inv.out.Progress(
        Sprintf("Warning: runner %s is registered but offline (0/%lld online); the backend fails "
                "runs dispatched to offline runners - start it before creating.",
                core::Quote(text).c_str(), static_cast<long long>(r->NumRegistered)));
  }
  // The chosen runner's own name replaces the typed text, which may have been in the OWNER/NAME
  // form.
  return r->Name;
}

core::Status runCreate(Invocation& inv, const corvane::Services& svc, const CreateOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  // Shared by the main model and the review models. Empty text is returned before the gateway is
  // looked at, so a name that was left out doesn't need a configured gateway.
  auto resolve = [&](const std::string& text) -> core::Result<std::string> {
    if (text.empty()) return text;
    if (!svc.LLMPtr()) return core::Fail("the model gateway is not configured");
    return svc.LLM().ResolveModelID(inv.ctx, text);
  };
  auto model = resolve(o.model);
  if (!model) return core::Fail(model.error());
  std::vector<std::string> reviewers;
  // Reviewers are resolved one at a time in flag order, and the first failure ends the command.
  // Duplicates are kept, so naming a model twice sends its ID twice.
  for (const auto& m : o.review_models) {
    auto id = resolve(m);
    if (!id) return core::Fail(id.error());
    reviewers.push_back(*id);
  }

  // Copies are needed because the options are const and the project's stored values may fill the
  // gaps.
  std::string compile = o.compile, test = o.test, benchmark = o.benchmark, runner = o.runner;
  // The project is fetched only when it could fill in something. With --skip-execution its stored
  // values are left alone, but commands or a runner given as flags are still sent.
  if (!o.skip_execution && (compile.empty() || test.empty() || benchmark.empty() || runner.empty())) {
    // A failed fetch doesn't end the command by itself. The fields stay as they were, and the
    // benchmark check below then catches a missing benchmark command.
    if (auto p = svc.Projects().GetProject(inv.ctx, *projectID); p) {
      // A flag wins over a stored value, and an empty stored value changes nothing. Each value
      // taken is announced, because the user didn't type it. With --test-cmd "make test" and a
      // project that stores both a compile and a test command, only the compile command is taken.
      auto take = [&](std::string& field, const std::string& stored, const char* what) {
        if (!field.empty() || stored.empty()) return;
        field = stored;
        inv.out.Progress(std::string(what) + stored);
      };
      take(compile, p->CompileCommand, "Using project compile command: ");
      take(test, p->TestCommand, "Using project test command: ");
      take(benchmark, p->BenchmarkCommand, "Using project benchmark command: ");
      take(runner, p->RunnerName, "Using project default runner: ");
    }
  }
  // This has to come after the project's values are filled in, so that a stored benchmark command
  // is enough. The compile command, test command and runner may stay empty.
  if (!o.skip_execution && benchmark.empty()) {
    return core::Fail(
        "execution runs need a benchmark command: pass --benchmark-cmd or store one on the project (project "
        "commands set --benchmark), or use --skip-execution to grade versions by review instead");
  }
  // A runner taken from the project's default is checked in the same way as one from --runner.
  // With no runner at all the check is skipped and an empty name is sent.
  if (!runner.empty()) {
    auto name = checkRunner(inv, svc, runner);
    if (!name) return core::Fail(name.error());
    runner = std::move(*name);
  }

  inv.out.Progress("Creating discovery run...");
  // The values match the request's fields by position, so their order must follow that type. Many
  // neighbours are strings: swapping compile and test would still build but send the wrong
  // commands.
  auto run =
      svc.Discovery().CreateDiscoveryRun(inv.ctx, {*projectID, o.task, o.target_files, o.versions, compile, test,
                                                   benchmark, o.skip_execution, *model, reviewers, runner, o.mode});
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to create discovery run"));
  // The service has already returned a record at this point, so a failed check must not hide it.
  // Both output forms below show the record before they return the check's error.
  auto started = shared::CheckStarted("discovery run", {run->Status, {}, {}});
  if (inv.JSON()) {
    // Write errors are returned first; otherwise the exit result is that of the start check, even
    // though the JSON was printed.
    if (auto st = inv.out.EmitJSON(corvane::ToJSON(*run)); !st) return st;
    return started;
  }
  if (!started) {
    // The success line and next steps are left out here, so the output doesn't claim a start that
    // the check refused.
    PrintRunDetails(inv, *run);
    return started;
  }
  inv.out.PrintSuccess("Discovery run created!");
  inv.out.Println();
  PrintRunDetails(inv, *run);
  inv.out.Println();
  inv.out.PrintTitle("Next Steps");
  inv.out.PrintMuted("View run:      corvane discovery get " + run->ID);
  inv.out.PrintMuted("List versions: corvane discovery versions list " + run->ID);
  return core::Ok();
}

}  // namespace

void AddCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<CreateOptions>(
      {.use = "create",
       .short_help = "Create and start a new discovery run",
       .long_help = "Create and start a discovery run.\n\n"
                    "Execution runs (the default) measure a baseline and run every generated version, so\n"
                    "they need a benchmark command. The project's stored build commands are the defaults;\n"
                    "--compile-cmd, --test-cmd and --benchmark-cmd override them. With --skip-execution\n"
                    "versions are graded by review and need no commands or runner.",
       .example = "  corvane discovery create -p <project> -t \"Reduce allocations in the parser\" --model "
                  "claude-sonnet-5 --skip-execution\n"
                  "  corvane discovery create -p <project> -t \"Faster hashing\" --model claude-sonnet-5 \\\n"
                  "      --target-files src/hash.c --versions 20 --runner my-runner \\\n"
                  "      --compile-cmd \"make\" --test-cmd \"make test\" --benchmark-cmd \"make bench\""},
      runCreate);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("-t,--task", &o.task, "Task description (required)").Required();
  cmd.StringArray("--target-files", &o.target_files, "Files to target (repeatable)");
  cmd.Int("--versions", &o.versions, "Version budget for the run (default: server default)");
  cmd.String("--compile-cmd", &o.compile, "Compile command");
  cmd.String("--test-cmd", &o.test, "Unit test command");
  cmd.String("--benchmark-cmd", &o.benchmark, "Benchmark command");
  cmd.Bool("--skip-execution", &o.skip_execution, "Skip execution of generated versions");
  // Required because the API fills in no model, as the help says. --review-model may be left out,
  // which gives an empty reviewer list.
  cmd.String("--model", &o.model,
             "Model to use \u2014 catalogue UUID or model-type code (e.g. claude-sonnet-5); required (the API does "
             "not default model_id)")
      .Required();
  cmd.StringArray("--review-model", &o.review_models,
                  "Model for the experiment review panel \u2014 catalogue UUID or model-type code (repeatable)");
  // When left out, the project's default runner is used, except with --skip-execution, where the
  // project isn't consulted.
  cmd.String("--runner", &o.runner, shared::RunnerFlagHelp("Runner for execution"));
  cmd.String("--mode", &o.mode, "Run mode: automatic or manual");
}

}  // namespace commands::discovery
