// optimisation create: create a new optimisation run.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/shared/outcome.h"
#include "internal/commands/shared/runners.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/shared/waiting.h"
#include "internal/core/strconv.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Creates an optimisation run, starts it and, with --wait, polls it to its end. AddCreateCmd binds
// the flags to a CreateOptions and registers runCreate. That checks the options, resolves the
// project and the runner, and fills one request either with filters from allEnabledFilters or with
// constructs from parseTarget. Creating and starting are two separate service calls, so a failed
// start leaves a draft behind. After a good start the command reports at once or waits; both ways
// have a JSON and a text form.
struct CreateOptions {
  std::string project, name, runner;
  // The Default text of --repetitions in AddCreateCmd repeats this value, so change both together.
  int repetitions = 10;
  bool all_enabled = false;
  std::vector<std::string> targets;
  bool wait = false;
  std::chrono::nanoseconds timeout = std::chrono::minutes(30);
};

// The construct filters that select every enabled version of every enabled
// target.
std::vector<corvane::Json> allEnabledFilters() {
  using corvane::Json;
  auto filter = [](const char* type, Json params) {
    Json f = Json::object();
    f["type"] = type;
    f["params"] = std::move(params);
    return f;
  };
  // "recommendations" and "snippets" each appear twice with different params, so a map keyed by
  // type could not hold these filters; they have to be a list.
  return {filter("recommendations", Json{{"exists", true}}),
          filter("validated", Json{{"passed", Json::array()}, {"failed", Json::array()}, {"notFailed", true}}),
          filter("snippets", Json{{"enabledOnly", false}}), filter("recommendations", Json{{"enabledOnly", true}}),
          filter("snippets", Json{{"enabledOnly", true}})};
}

// "<target>:<v1>,<v2>": split at the first colon, versions trimmed, empty
// ones kept so a mistyped value shows up at the service.
core::Result<corvane::OptimisationConstruct> parseTarget(const std::string& value) {
  const auto colon = value.find(':');
  // Only a missing colon is refused here. In "t1:" the rest is empty, so the result is target t1
  // with one empty version.
  if (colon == std::string::npos) return core::Fail("invalid target format: " + value);
  corvane::OptimisationConstruct c;
  c.ConstructID = value.substr(0, colon);
  const std::string rest = value.substr(colon + 1);
  std::size_t start = 0;
  while (true) {
    const auto comma = rest.find(',', start);
    // For "a, b" the first turn takes "a" and moves start to 2; the second finds no comma, takes "
    // b" up to the end and trims it to "b".
    c.SpecIDs.push_back(core::Trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    // After a trailing comma start equals the length of rest, which substr accepts and answers
    // with an empty string.
    start = comma + 1;
  }
  return c;
}

core::Status runCreate(Invocation& inv, const corvane::Services& svc, const CreateOptions& o) {
  // Checked before any service call. With both options given, --all-enabled decides and the
  // targets are not read.
  if (!o.all_enabled && o.targets.empty()) {
    return core::Fail("you must specify either --all-enabled or at least one --target");
  }
  // Applies without --wait too: a bad timeout is refused before anything is created.
  if (auto st = shared::CheckTimeout(o.timeout); !st) return st;
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());

  corvane::CreateOptimisationRequest req;
  if (!o.runner.empty()) {
    // A runner without a user id is taken too: the request then names it
    // alone.
    auto found = shared::FindRunner(inv.out, inv.ctx, svc, o.runner, corvane::RunnerUse::kNameAndOwner);
    if (!found) return core::Fail(found.error());
    inv.out.Progress("Found runner '" + found->Name + "' (user: " + found->UserID + ")");
    req.CustomWorkerName = found->Name;
    req.UserID = found->UserID;
  }

  if (o.all_enabled) {
    inv.out.Progress("Preparing to test all enabled versions...");
    req.Filter = allEnabledFilters();
  } else {
    inv.out.Progress("Parsing target specifications...");
    // Every value must parse before the run is created, so one malformed --target leaves no draft
    // behind.
    for (const auto& value : o.targets) {
      auto c = parseTarget(value);
      if (!c) return core::Fail(c.error());
      inv.out.Progress(shared::Sprintf("  Target %s: %zu versions", c->ConstructID.c_str(), c->SpecIDs.size()));
      req.Constructs.push_back(std::move(*c));
    }
  }
  req.Name = o.name;
  req.EvaluationRepetitions = o.repetitions;

  inv.out.Progress("Creating optimisation run...");
  auto created = svc.Optimisations().CreateOptimisation(inv.ctx, *projectID, req);
  if (!created) return core::Fail(core::Wrap(created.error(), "failed to create optimisation"));
  inv.out.Progress("Starting optimisation...");
  auto run = svc.Optimisations().StartOptimisation(inv.ctx, created->ID);
  if (!run) {
    // The creation is not undone: the user must know which draft is left.
    const std::string draft = created->ID.empty() ? std::string("a draft optimisation stays created")
                                                  : "draft optimisation " + created->ID + " stays created";
    // A start error "no capacity" on draft d1 becomes "failed to start optimisation: no capacity
    // (draft optimisation d1 stays created)".
    core::ErrorParts said{run.error(), " (" + draft + ")"};
    // The prefix is added only when the error text does not already begin with it, so it is never
    // doubled.
    if (!run.error().Text().starts_with("failed to start optimisation"))
      said.insert(said.begin(), core::ErrorPart("failed to start optimisation: "));
    return core::Fail(core::Said(run.error(), std::move(said)));
  }
  // The start call can succeed and still return a run whose status CheckStarted does not accept.
  // That error is kept in started, so that the run is printed before the command fails.
  const auto started = shared::CheckStarted("optimisation", {run->Status, "", ""});

  // A run that did not start is reported here even with --wait, since there is no progress to wait
  // for.
  if (!o.wait || !started) {
    if (inv.JSON()) {
      auto doc = corvane::ToJSON(*run);
      // With --wait the JSON keeps the two keys that the waiting path emits, so a reader finds the
      // same shape; status is null because none was polled.
      if (o.wait) doc = {{"optimisation", std::move(doc)}, {"status", nullptr}};
      if (auto e = inv.out.EmitJSON(doc); !e) return e;
      return started;
    }
    inv.out.Println();
    if (started) inv.out.PrintSuccess("Optimisation created and started successfully!");
    if (started) inv.out.Println();
    inv.out.PrintLabelValue("  Optimisation ID", run->ID);
    inv.out.PrintLabelValue("  Name", run->Name);
    inv.out.PrintLabelValue("  Project", run->ProjectID);
    if (!run->ProcessID.empty()) inv.out.PrintLabelValue("  Process ID", run->ProcessID);
    inv.out.PrintLabelValue("  Repetitions", std::to_string(run->EvaluationRepetitions));
    if (!run->CustomWorkerName.empty()) {
      inv.out.PrintLabelValue("  Runner", run->CustomWorkerName);
    }
    if (!started) {
      inv.out.PrintLabelValue("  Status", run->Status);
      return started;
    }
    inv.out.Println();
    inv.out.PrintMuted("Monitor progress with:");
    inv.out.PrintMuted("  corvane optimisation status " + run->ID);
    inv.out.PrintMuted("  corvane optimisation best " + run->ID);
    return core::Ok();
  }

  inv.out.Progress("Optimisation ID: " + run->ID);
  inv.out.Progress("Waiting for optimisation to complete (timeout " + core::FormatDuration(o.timeout) + ")...");
  corvane::ProcessStatusResponse last;
  // The callback hands only the status text to WaitForProcess, while last keeps the full reply for
  // the report after the wait. The request uses the context it is given, not inv.ctx.
  auto st = shared::WaitForProcess(inv.ctx, o.timeout, inv.pace.poll,
                                   [&](const core::Context& c) -> core::Result<std::string> {
                                     auto s = svc.Optimisations().GetOptimisationStatus(c, run->ID);
                                     if (!s) return core::Fail(s.error());
                                     last = std::move(*s);
                                     return last.Status;
                                   });
  // EndWait gets the command for checking the status later, since the run exists even when the
  // wait does not succeed.
  if (!st) return shared::EndWait(inv.out, st, "optimisation", "corvane optimisation status " + run->ID);
  // A wait that ends well says only that the run is over; "failed" and "cancelled" still make the
  // command fail.
  const bool failed = last.Status == "failed" || last.Status == "cancelled";
  if (inv.JSON()) {
    // The document is emitted first, so a failed run still gives its full status before the error.
    if (auto e = inv.out.EmitJSON({{"optimisation", corvane::ToJSON(*run)}, {"status", corvane::ToJSON(last)}}); !e) {
      return e;
    }
    return failed ? core::Fail(core::Said({"optimisation ", core::ServiceText(last.Status)})) : core::Ok();
  }
  if (failed) {
    inv.out.PrintError("Optimisation " + last.Status);
    inv.out.PrintLabelValue("  Optimisation ID", run->ID);
    return core::Fail(core::Said({"optimisation ", core::ServiceText(last.Status)}));
  }
  inv.out.PrintSuccess("Optimisation completed!");
  inv.out.PrintLabelValue("  Optimisation ID", run->ID);
  inv.out.PrintMuted("  corvane optimisation best " + run->ID);
  return core::Ok();
}

}  // namespace

void AddCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<CreateOptions>(
      {.use = "create",
       .short_help = "Create a new optimisation run",
       .long_help = "Create a new optimisation run to find the best combination of code versions.\n\n"
                    "Choose the targets and versions in one of two ways:\n"
                    "  1. Use --all-enabled to test all enabled versions of all enabled targets in the project\n"
                    "  2. Use --target flags to explicitly specify targets and their versions\n\n"
                    "The run tests combinations of the chosen versions to find the best overall performance.",
       .example = "  # Test all enabled versions\n"
                  "  corvane optimisation create --project <id> --all-enabled\n\n"
                  "  # Choose targets and versions\n"
                  "  corvane optimisation create --project <id> \\\n"
                  "    --target \"<target-id>:<spec1>,<spec2>\" \\\n"
                  "    --target \"<target-id2>:<spec3>,<spec4>\"\n\n"
                  "  # Named run on a runner with 20 repetitions\n"
                  "  corvane optimisation create --project <id> --all-enabled \\\n"
                  "    --name \"My Optimisation Run\" --runner my_custom_runner --repetitions 20"},
      runCreate);
  // The flags are bound to these addresses, so they must point into the options object that Add
  // returned, not into a local copy.
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--name", &o.name, "Optimisation name (optional)");
  cmd.String("--runner", &o.runner, shared::RunnerFlagHelp("Custom runner (optional)"));
  cmd.Int("--repetitions", &o.repetitions, "Number of benchmark repetitions").Default("10");
  cmd.Bool("--all-enabled", &o.all_enabled, "Test all enabled versions of all enabled targets");
  cmd.StringArray("--target", &o.targets, "Target with versions (format: target-id:spec1,spec2)");
  cmd.Bool("--wait", &o.wait, "Block until the optimisation completes, fails, or is cancelled");
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait with --wait (exit code 6 on expiry)");
}

}  // namespace commands::optimisation
