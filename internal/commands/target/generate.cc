// target generate: generate new versions for targets.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/outcome.h"
#include "internal/commands/shared/runners.h"
#include "internal/commands/shared/target_lookup.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/target/scoring.h"
#include "internal/commands/target/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/versions.h"

namespace commands::target {
namespace {

using shared::Join;
using shared::Sprintf;

// Starts the generation of new versions from the original version of each chosen target.
// checkGenerate refuses a missing target or an unknown method. runGenerate then resolves the
// project, models and targets, and either sends one CreateVersion request for all of them or hands
// over to runGenerateGA, which takes a single target and a runner. Both ways judge the reply with
// checkGenerationStarted and print it before they return that verdict. The command does not wait
// for the versions, so its text output ends with hints on following the work.
struct GenerateOptions {
  std::string project;
  std::vector<std::string> targets;
  // This default and the two numbers below are repeated as text in AddGenerateCmd, where the flags
  // are declared; change them together.
  std::string method = "llm";
  std::vector<std::string> models;
  std::string prompt;
  std::string runner;
  int population = 3;
  int generations = 3;
  std::vector<std::string> metrics;
  bool compile = false;
  bool test = false;
  bool benchmark = false;
};

// The version method a --method word asks for; empty for an unknown word.
std::string versionMethodFor(const std::string& given) {
  // Case does not matter: "LLM" and "ZeroShot" both give "zero_shot", which is the word the
  // request carries.
  const std::string w = core::Lower(given);
  if (w == "llm" || w == "zeroshot" || w == "zero_shot") return "zero_shot";
  if (w == "agent") return "agent";
  if (w == "ga" || w == "intelligence" || w == "corvane-intelligence") return "ga";
  return "";
}

// The metric prompts judge a version against another; the rest state the
// objective.
bool isMetricPrompt(const corvane::GlobalPrompt& p) { return p.SubTask == "comparison" || p.SubTask == "difference"; }

// The caller must pass a task ID that is not empty, or the quoted status command would lack its
// argument.
void printMonitorHints(Invocation& inv, const std::string& taskID, const std::string& projectID) {
  inv.out.Println();
  inv.out.PrintMuted("Monitor progress with:");
  inv.out.PrintMuted("  corvane target generate status " + taskID);
  inv.out.Println();
  inv.out.PrintMuted("Once complete, check for new versions:");
  inv.out.PrintMuted("  corvane target list --project " + projectID);
}

// A reply without tasks started nothing, and a task whose own status says
// it failed will bring no version: either is the command's failure. The
// reply's own message is the success line, never a task's reason.
core::Status checkGenerationStarted(const corvane::CreateVersionResponse& r) {
  if (r.Docs.empty()) return core::Fail("nothing was started: the reply lists no generation task");
  for (const auto& t : r.Docs) {
    const std::string what = t.ID.empty() ? std::string("generation task") : "generation task " + t.ID;
    // The first task that did not start ends the loop. One such task fails the whole command, even
    // when others in the same reply did start.
    if (auto st = shared::CheckStarted(what, {t.Status, "", t.Message}); !st) return st;
  }
  return core::Ok();
}

// Handles the ga method: finds the runner, splits the scoring prompts into one objective and a set
// of metrics, then sends the request. The two tests that need no service call come first. specIDs
// must not be empty, since its front is taken unchecked; runGenerate ensures this by adding one
// entry for each target, and checkGenerate requires at least one target.
core::Status runGenerateGA(Invocation& inv, const corvane::Services& svc, const GenerateOptions& o,
                           const std::vector<std::string>& specIDs, const std::vector<std::string>& targets,
                           const std::string& projectID, const std::vector<std::string>& models) {
  if (specIDs.size() > 1) {
    return core::Fail(
        "Corvane Intelligence (GA) only supports one target at a time — specify a single target with --target");
  }
  if (o.runner.empty()) {
    return core::Fail("runner name is required for Corvane Intelligence (GA) — specify one with --runner");
  }
  // The request names the runner by its owner alone.
  auto runner = shared::FindRunner(inv.out, inv.ctx, svc, o.runner, corvane::RunnerUse::kOwnerOnly);
  if (!runner) return core::Fail(runner.error());

  inv.out.Progress("Fetching scoring prompts...");
  auto prompts = svc.Versions().ListGlobalPrompts(inv.ctx, "scoring");
  if (!prompts) return core::Fail(core::Wrap(prompts.error(), "failed to fetch scoring prompts"));
  if (prompts->empty()) return core::Fail("no scoring prompts available");
  std::vector<corvane::GlobalPrompt> objectives, metrics;
  // Each prompt lands in exactly one of the lists, and the order of the reply is kept. That order
  // matters, because the first objective becomes the default.
  for (const auto& p : *prompts) (isMetricPrompt(p) ? metrics : objectives).push_back(p);
  // Both lists must hold something even when --prompt already names the objective.
  if (objectives.empty()) return core::Fail("no objective prompts available");
  if (metrics.empty()) return core::Fail("no metric prompts available");

  // A --prompt value goes into the request as given and is not looked up among the objectives.
  std::string objective = o.prompt;
  if (objective.empty()) {
    objective = objectives.front().ID;
    inv.out.Progress("Using objective prompt: " + objectives.front().Name);
  }
  std::vector<corvane::GlobalPrompt> kept;
  if (!o.metrics.empty()) {
    std::vector<std::string> wanted;
    // Names are trimmed but then compared exactly, so " Quality" finds the metric Quality while
    // "quality" does not.
    for (const auto& m : o.metrics) wanted.push_back(core::Trim(m));
    // With the metrics in the outer loop, kept follows the order of the reply, and the break stops
    // a name given twice from adding its metric twice. A name without a match is passed over as
    // long as another one matches: Quality and Foo keep Quality alone.
    for (const auto& p : metrics) {
      for (const auto& w : wanted) {
        if (p.Name == w) {
          kept.push_back(p);
          break;
        }
      }
    }
    if (kept.empty()) {
      // The names are printed before the failure because its text points to the list above it.
      for (const auto& p : metrics) inv.out.Progress("  - " + p.Name);
      return core::Fail("no matching metrics found — available metrics listed above");
    }
  } else {
    kept = metrics;
  }
  std::vector<std::string> metricIDs, metricNames;
  for (const auto& p : kept) {
    metricIDs.push_back(p.ID);
    metricNames.push_back(p.Name);
  }
  inv.out.Progress("Using metrics: " + Join(metricNames, ", "));

  corvane::CreateGAVersionRequest req;
  req.SpecID = specIDs.front();
  req.Models = models;
  req.UseSiblings = true;
  req.UseSearch = true;
  req.PopulationSize = o.population;
  req.GenerationSize = o.generations;
  req.ObjectivePromptID = objective;
  req.MetricPromptIDs = metricIDs;
  req.LLMCodeScoring = true;
  req.CustomWorkerUserID = runner->UserID;
  req.RunCompilation = o.compile;
  req.RunUnitTests = o.test;
  req.RunBenchmark = o.benchmark;

  const auto yesNo = [](bool b) { return b ? "true" : "false"; };
  inv.out.Progress("Generating version using Corvane Intelligence (GA)...");
  inv.out.Progress("Target: " + targets.front());
  inv.out.Progress("Models: " + Join(models, ", "));
  inv.out.Progress("Runner: " + o.runner);
  inv.out.Progress(Sprintf("Population: %d", o.population));
  inv.out.Progress(Sprintf("Generations: %d", o.generations));
  inv.out.Progress(std::string("Compile: ") + yesNo(o.compile));
  inv.out.Progress(std::string("Test: ") + yesNo(o.test));
  inv.out.Progress(std::string("Benchmark: ") + yesNo(o.benchmark));

  auto resp = svc.Versions().CreateGAVersion(inv.ctx, req);
  if (!resp) return core::Fail(core::Wrap(resp.error(), "failed to generate GA version"));
  // The verdict waits until the reply has been printed, so a JSON reader gets the document even
  // when the command fails.
  const auto started = checkGenerationStarted(*resp);
  if (inv.JSON()) {
    if (auto e = inv.out.EmitJSON(corvane::ToJSON(*resp)); !e) return e;
    return started;
  }

  if (started) inv.out.PrintSuccess(resp->Message);
  if (!resp->Docs.empty()) {
    // Showing the first task is enough here, since the request covers a single spec.
    const auto& task = resp->Docs.front();
    if (started) inv.out.Println();
    inv.out.PrintTitle("Corvane Intelligence Task");
    inv.out.PrintLabelValue("Task ID", task.ID);
    if (!task.ProcessID.empty()) inv.out.PrintLabelValue("Process ID", task.ProcessID);
    if (!task.Status.empty()) inv.out.PrintLabelValue("Status", task.Status);
  }
  // The task details above are also printed for a task that did not start. The lines below speak
  // of running work, so they must come after this return.
  if (!started) return started;
  inv.out.Println();
  inv.out.PrintMuted("Corvane Intelligence is running in the background.");
  inv.out.PrintMuted("This process runs multiple generations and may take some time.");
  if (!resp->Docs.empty() && !resp->Docs.front().ID.empty()) printMonitorHints(inv, resp->Docs.front().ID, projectID);
  return core::Ok();
}

// Works on the options alone, without a service call. It cleans the targets the same way as
// runGenerate, so a --target of blanks counts as none, and runGenerate can rely on having at least
// one target and a known method.
core::Status checkGenerate(const Invocation&, const GenerateOptions& o) {
  if (shared::TrimmedNonEmpty(o.targets).empty()) return core::Fail("at least one target is required (--target)");
  if (versionMethodFor(o.method).empty())
    return core::Fail("invalid method: " + o.method + " (use 'llm', 'agent', or 'ga')");
  return core::Ok();
}

// Gathers what both kinds of request need, in order of dependence: the project ID must be known
// before the targets can be looked up in it.
core::Status runGenerate(Invocation& inv, const corvane::Services& svc, const GenerateOptions& o) {
  const auto targets = shared::TrimmedNonEmpty(o.targets);
  const std::string method = versionMethodFor(o.method);
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());

  std::vector<std::string> models = shared::TrimmedNonEmpty(o.models);
  if (models.empty()) {
    // The default depends on the method: agent asks for the PairCoder role, while zero_shot and ga
    // both ask for CodeGeneration. Models given with --model replace the defaults and are not
    // added to them.
    auto defaults = DefaultModels(inv, svc, method == "agent" ? ModelRole::PairCoder : ModelRole::CodeGeneration);
    if (!defaults) return core::Fail(defaults.error());
    models = std::move(*defaults);
  }

  inv.out.Progress("Fetching target information...");
  std::vector<std::string> specIDs;
  // specIDs ends up in step with targets, entry for entry. One unknown ID fails the command before
  // any generation is requested.
  for (const auto& t : targets) {
    auto all = shared::AllTargets(inv.ctx, svc, *projectID);
    if (!all) return core::Fail(all.error());
    // The pointer leads into all, so it is valid only within this pass of the loop; the spec ID is
    // copied out for later use.
    const corvane::Construct* c = shared::FindTarget(*all, t);
    if (!c) return core::Fail("target not found: " + t);
    specIDs.push_back(c->OriginalSpecID);
  }

  // The paths must part before a prompt is chosen: ga reads --prompt as an objective among the
  // scoring prompts, while the code below needs a code-generation prompt.
  if (method == "ga") return runGenerateGA(inv, svc, o, specIDs, targets, *projectID, models);

  std::string promptID = o.prompt;
  // Without --prompt the first prompt of the reply is used, and its name is shown so that the user
  // can see the choice.
  if (promptID.empty()) {
    auto prompts = svc.Versions().ListGlobalPrompts(inv.ctx, "code-generation");
    if (!prompts) return core::Fail(core::Wrap(prompts.error(), "failed to fetch prompts"));
    if (prompts->empty()) return core::Fail("no code generation prompts available");
    promptID = prompts->front().ID;
    inv.out.Progress("Using prompt: " + prompts->front().Name);
  }

  inv.out.Progress("Generating versions using " + method + " method...");
  inv.out.Progress(Sprintf("Targets: %zu", targets.size()));
  inv.out.Progress("Models: " + Join(models, ", "));

  // One request covers all targets and models. The runner, population, generations, metrics and
  // the compile, test and benchmark switches are not read on this path.
  corvane::CreateVersionRequest req;
  req.ProjectID = *projectID;
  req.SpecIDs = specIDs;
  req.Models = models;
  req.PromptID = promptID;
  req.Method = method;
  auto resp = svc.Versions().CreateVersion(inv.ctx, req);
  if (!resp) return core::Fail(core::Wrap(resp.error(), "failed to generate version"));
  const auto started = checkGenerationStarted(*resp);
  if (inv.JSON()) {
    if (auto e = inv.out.EmitJSON(corvane::ToJSON(*resp)); !e) return e;
    return started;
  }

  if (started) inv.out.PrintSuccess(resp->Message);
  if (!resp->Docs.empty()) {
    if (started) inv.out.Println();
    inv.out.PrintTitle("Version Generation Tasks");
    for (std::size_t i = 0; i < resp->Docs.size(); ++i) {
      const auto& task = resp->Docs[i];
      // Tasks are numbered from 1. One that did not start is listed among the others with its own
      // status, so the user can see which of them the failure concerns.
      inv.out.Println(Sprintf("Task %zu:", i + 1));
      inv.out.PrintLabelValue("  Task ID", task.ID);
      if (!task.ProcessID.empty()) inv.out.PrintLabelValue("  Process ID", task.ProcessID);
      if (!task.Status.empty()) inv.out.PrintLabelValue("  Status", task.Status);
      inv.out.Println();
    }
  }
  if (!started) return started;
  inv.out.PrintMuted("Version generation is running in the background.");
  // The monitoring hints follow the first task and need its ID. Without one, the other branch
  // names a command that takes no task ID.
  if (!resp->Docs.empty() && !resp->Docs.front().ID.empty()) {
    printMonitorHints(inv, resp->Docs.front().ID, *projectID);
  } else {
    inv.out.Println();
    inv.out.PrintMuted("Use 'corvane target list' to check for new versions once complete.");
  }
  return core::Ok();
}

// The method words listed here are the short forms. versionMethodFor also takes zeroshot,
// zero_shot, intelligence and corvane-intelligence, which the help does not mention.
constexpr const char* kGenerateLong = R"(Generate new versions for targets using LLM, Agent, or Corvane Intelligence.

Generation always starts from each target's original version.

Methods:
  llm    Fast, direct LLM optimization (zero-shot)
  agent  AI agent with reasoning (more thorough, slower)
  ga     Corvane Intelligence - genetic algorithm (iterative, most thorough)

Without --model the platform's default models are used.)";

// The remark that several targets work with llm and agent only mirrors the size test at the top of
// runGenerateGA.
constexpr const char* kGenerateExample =
    R"(  # Fast LLM rewrite
  corvane target generate --project <id> --target <target-id> --method llm --model gpt-4

  # Coding agent
  corvane target generate --project <id> --target <target-id> --method agent --model claude-3-5-sonnet

  # Corvane Intelligence (requires a runner)
  corvane target generate --project <id> --target <target-id> --method ga --runner my-runner

  # Corvane Intelligence with a larger population and more generations
  corvane target generate --project <id> --target <target-id> --method ga --runner my-runner --population 5 --generations 4

  # Corvane Intelligence scored on chosen metrics only
  corvane target generate --project <id> --target <target-id> --method ga --runner my-runner --metrics Quality,Performance

  # Corvane Intelligence with compilation and unit tests
  corvane target generate --project <id> --target <target-id> --method ga --runner my-runner --compile --test

  # Several targets at once (llm and agent only)
  corvane target generate --project <id> --target <id1> --target <id2> --method llm)";

}  // namespace

// Only --project is marked required on the flag itself. A missing --target is caught by
// checkGenerate, which also sees blank values, and a missing --runner by runGenerateGA, because
// the other methods do without one.
void AddGenerateCmd(Command& group) {
  auto [cmd, o] = group.Add<GenerateOptions>({.use = "generate",
                                              .short_help = "Generate new versions for targets",
                                              .long_help = kGenerateLong,
                                              .example = kGenerateExample},
                                             checkGenerate, runGenerate);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Strings("--target", &o.targets, "Target/Construct ID (repeatable)");
  cmd.String("--method", &o.method, "Method: llm, agent, or ga (Corvane Intelligence)").Default("llm");
  cmd.Strings("--model", &o.models, "Model to use (repeatable; e.g. gpt-4, claude-3-5-sonnet)");
  cmd.String("--prompt", &o.prompt, "Prompt ID for code generation (optional)");
  cmd.String("--runner", &o.runner, shared::RunnerFlagHelp("Runner (required for GA method)"));
  cmd.Int("--population", &o.population, "Population size for GA method").Default("3");
  cmd.Int("--generations", &o.generations, "Number of generations for GA method").Default("3");
  cmd.Strings("--metrics", &o.metrics,
              "Metrics for GA method (repeatable; e.g. Quality,Performance). Uses all if not specified");
  cmd.Bool("--compile", &o.compile, "Run compilation validation for GA method");
  cmd.Bool("--test", &o.test, "Run unit test validation for GA method");
  cmd.Bool("--benchmark", &o.benchmark, "Run benchmark validation for GA method");
  // The status command is attached to generate and not to the group, which gives the "target
  // generate status" form that printMonitorHints quotes.
  AddGenerateStatusCmd(cmd);
}

}  // namespace commands::target
