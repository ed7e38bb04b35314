// Starting a validation run and following it, for validation run and target validate.
#include "internal/commands/validation/start.h"

#include <map>
#include <sstream>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/outcome.h"
#include "internal/commands/shared/runners.h"
#include "internal/commands/shared/target_lookup.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/shared/waiting.h"
#include "internal/core/strconv.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/versions.h"
#include "internal/corvane/wait.h"

namespace commands::validation {

// Starts a validation run on a runner and, if asked, follows it to its end. The words of --types
// are first turned into the service's kinds, and the targets and versions into a map of what to
// validate. StartValidation then finds the runner, sends the request and takes one of three ways:
// the reply already reports failure, the run is left in the background, or its process is polled
// until the wait ends. CheckStart tests the flags beforehand, using the same type parser, so a bad
// list is reported before anything is fetched.
std::string ValidationTypeFor(const std::string& word) {
  if (word == "compile" || word == "compilation") return "compilation";
  if (word == "test" || word == "unit") return "unit";
  if (word == "benchmark" || word == "perf" || word == "performance") return "perf";
  return "";
}

// Goes from the service's kind back to a word for people; "perf" gives "Benchmark". A kind it does
// not know is shown as it is, so new ones still print.
std::string ValidationTypeLabel(const std::string& type) {
  if (type == "compilation") return "Compile";
  if (type == "unit") return "Test";
  if (type == "perf") return "Benchmark";
  return type;
}

namespace {

// The service's kinds of the --types list, in order, duplicates kept.
core::Result<std::vector<std::string>> validationTypes(const std::string& list) {
  std::string item;
  std::istringstream in(list);
  std::vector<std::string> items;
  while (std::getline(in, item, ',')) items.push_back(item);
  // getline yields nothing for an empty string and drops the empty item after a final comma.
  // Adding it by hand makes "" and "compile," fail below, just as "compile,,test" does.
  if (list.empty() || list.back() == ',') items.push_back("");
  std::vector<std::string> types;
  for (const auto& raw : items) {
    const std::string word = core::Lower(core::Trim(raw));
    const std::string t = ValidationTypeFor(word);
    // One bad word rejects the whole list. " Compile , perf" passes and gives "compilation" and
    // "perf".
    if (t.empty()) return core::Fail("invalid validation type: " + word + " (use compile, test, or benchmark)");
    types.push_back(t);
  }
  return types;
}

}  // namespace

core::Status CheckStart(const Invocation&, const StartOptions& o) {
  if (auto st = shared::CheckTimeout(o.timeout); !st) return st;
  // Parsed only for the error; StartValidation parses the list again to get the kinds.
  if (auto types = validationTypes(o.types); !types) return core::Fail(types.error());
  return core::Ok();
}

// Everything that can be rejected locally or by lookup comes before RunValidation: types, project,
// targets and runner. After that call a run may exist on the service, so later failures concern
// its outcome or the waiting, and their messages lead the user back to it where they can.
core::Status StartValidation(Invocation& inv, const corvane::Services& svc, const StartOptions& o, bool fromTarget) {
  const auto targets = shared::Dedup(shared::TrimmedNonEmpty(o.targets));
  auto parsed = validationTypes(o.types);
  if (!parsed) return core::Fail(parsed.error());
  const std::vector<std::string>& types = *parsed;
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  const auto versions = shared::Dedup(shared::TrimmedNonEmpty(o.versions));

  corvane::RunValidationRequest req;
  req.Types = types;
  req.RunOriginal = o.original;
  // Without targets, Constructs stays unset and the request covers the whole project; versions
  // given without a target are not sent.
  if (!targets.empty()) {
    std::map<std::string, std::vector<std::string>> m;
    // Filled on the first target that needs it and reused for the rest, so the list is fetched at
    // most once, and not at all when versions are given.
    std::optional<std::vector<corvane::Construct>> all;
    for (const auto& t : targets) {
      if (!versions.empty()) {
        // Each target gets the full list: targets t1 and t2 with versions v1 and v2 give t1: v1,
        // v2 and t2: v1, v2.
        m[t] = versions;
        continue;
      }
      if (!all) {
        inv.out.Progress(fromTarget ? "Fetching versions for target..." : "Fetching specs for target...");
        auto got = shared::AllTargets(inv.ctx, svc, *projectID);
        if (!got) return core::Fail(got.error());
        all = std::move(*got);
      }
      // The pointer leads into the vector held by all, which must not be changed while c is in
      // use.
      const corvane::Construct* c = shared::FindTarget(*all, t);
      std::vector<std::string> ids;
      if (c) {
        for (const auto& s : c->CustomSpecs) {
          if (!s.ID.empty()) ids.push_back(s.ID);
        }
      }
      // An unknown target and one without versions end the same way. Sending an empty list is
      // avoided, and since the request has not gone out yet, one such target stops the whole run
      // before it starts.
      if (ids.empty()) {
        return core::Fail((fromTarget ? "no versions found for target: " : "no specs found for target: ") + t);
      }
      m[t] = shared::Dedup(ids);
    }
    req.Constructs = std::move(m);
  }

  // The request names the runner and its owner; a runner without one goes
  // by its name alone.
  auto runner = shared::FindRunner(inv.out, inv.ctx, svc, o.runner, corvane::RunnerUse::kNameAndOwner);
  if (!runner) return core::Fail(runner.error());

  inv.out.Progress("Running validation...");
  inv.out.Progress("Project: " + *projectID);
  if (targets.empty()) {
    inv.out.Progress("Scope: all targets");
  } else if (!versions.empty()) {
    inv.out.Progress("Targets: " + std::to_string(targets.size()));
    inv.out.Progress("Versions: " + std::to_string(versions.size()));
  } else {
    inv.out.Progress("Targets: " + std::to_string(targets.size()) + " (all versions)");
  }
  inv.out.Progress("Types: " + shared::Join(types, ", "));
  inv.out.Progress("Runner: " + o.runner);
  if (o.original) inv.out.Progress("Original: yes");

  auto run = svc.Versions().RunValidation(inv.ctx, *projectID, req, runner->Name, runner->UserID);
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to start validation"));

  // A reply that already says the run failed is the outcome: the record
  // is shown as usual, but nothing is started that could be waited for.
  const auto started = shared::CheckStarted("validation", {run->Status, "", ""});
  if (!started) {
    if (inv.JSON()) {
      auto doc = corvane::ToJSON(*run);
      // With --wait, scripts expect an object with run and status, so a run that failed at once
      // keeps that shape with a null status. The new object is built before it is assigned, which
      // lets doc be moved into its own replacement.
      if (o.wait) doc = {{"run", std::move(doc)}, {"status", nullptr}};
      // A failure to write the output takes precedence over the failure of the run.
      if (auto e = inv.out.EmitJSON(doc); !e) return e;
      return started;
    }
    inv.out.PrintLabelValue("Validation ID", run->ID);
    if (!run->ProcessID.empty()) inv.out.PrintLabelValue("Process ID", run->ProcessID);
    inv.out.PrintLabelValue("Status", run->Status);
    return started;
  }

  if (!o.wait) {
    if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*run));
    inv.out.PrintSuccess("Validation started!");
    inv.out.Println();
    inv.out.PrintLabelValue("Validation ID", run->ID);
    if (!run->ProcessID.empty()) inv.out.PrintLabelValue("Process ID", run->ProcessID);
    if (!run->Status.empty()) inv.out.PrintLabelValue("Status", run->Status);
    inv.out.Println();
    inv.out.PrintMuted("Validation is running in the background.");
    if (fromTarget) {
      if (!run->ProcessID.empty()) inv.out.PrintMuted("Check status with: corvane validation status " + run->ProcessID);
      return core::Ok();
    }
    if (!run->ProcessID.empty()) {
      inv.out.PrintMuted("Check status with:");
      inv.out.PrintMuted("  corvane validation status " + run->ProcessID);
    }
    inv.out.Println();
    inv.out.PrintMuted("View results with:");
    // The hint names the first target only, or a placeholder when the whole project was validated.
    inv.out.PrintMuted("  corvane validation results --project " + *projectID + " --target " +
                       (targets.empty() ? std::string("<target-id>") : targets.front()));
    return core::Ok();
  }

  // The run exists by now but cannot be followed, so the message says it was started and gives its
  // ID if there is one.
  if (run->ProcessID.empty()) {
    return core::Fail("--wait is not possible: the API returned no process ID to poll (" +
                      (run->ID.empty() ? std::string("a validation") : "validation " + run->ID) + " was started)");
  }
  inv.out.Progress("Validation ID: " + run->ID);
  inv.out.Progress("Process ID: " + run->ProcessID);
  inv.out.Progress("Waiting for validation to complete (timeout " + core::FormatDuration(o.timeout) + ")...");
  // Each poll stores its full reply here, because the wait itself is only given the status text.
  // After a good wait it holds the final state, used for the verdict and the JSON.
  corvane::ProcessStatus last;
  auto st = shared::WaitForProcess(inv.ctx, o.timeout, inv.pace.poll,
                                   [&](const core::Context& c) -> core::Result<std::string> {
                                     // Polls with the context the waiting code passes in, not with
                                     // inv.ctx.
                                     auto s = svc.Processes().GetDirectProcessStatus(c, run->ProcessID);
                                     if (!s) return core::Fail(s.error());
                                     last = *s;
                                     return s->Status;
                                   });
  // The wait ended without a final state; the command passed along tells the user how to look at
  // the run later.
  if (!st) return shared::EndWait(inv.out, st, "validation", "corvane validation status " + run->ProcessID);
  // A wait that went well only means the process reached an end, which may be a failure.
  const bool failed = corvane::IsFailedExecutionStatus(last.Status);
  if (inv.JSON()) {
    // The document is written for failed runs too; the failure is then returned, so the caller
    // gets both the data and an error.
    if (auto e = inv.out.EmitJSON({{"run", corvane::ToJSON(*run)}, {"status", corvane::ToJSON(last)}}); !e) return e;
    if (failed) return core::Fail(core::Said({"validation ", core::ServiceText(last.Status)}));
    return core::Ok();
  }
  if (failed) {
    inv.out.PrintError("Validation " + last.Status);
    inv.out.PrintLabelValue("Process ID", run->ProcessID);
    return core::Fail(core::Said({"validation ", core::ServiceText(last.Status)}));
  }
  if (fromTarget) {
    inv.out.PrintSuccess("Validation completed successfully!");
  } else {
    inv.out.PrintTitle("Validation completed.");
  }
  inv.out.PrintLabelValue("Validation ID", run->ID);
  inv.out.PrintLabelValue("Process ID", run->ProcessID);
  return core::Ok();
}

}  // namespace commands::validation
