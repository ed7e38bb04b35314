// What generate, score and compare share: the default models and the two twin scoring commands.
#include "internal/commands/target/scoring.h"

#include <map>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/target_lookup.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/models.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/versions.h"

namespace commands::target {

using shared::Join;
using shared::Sprintf;

// Fetches the preferences once and picks the entry for the role. An unset preference is an error,
// so a successful result holds at least one model; the single pair coder model comes back as a
// list of one.
core::Result<std::vector<std::string>> DefaultModels(Invocation& inv, const corvane::Services& svc, ModelRole role) {
  inv.out.Progress(role == ModelRole::Scoring ? "Fetching default scoring models..."
                                              : "Fetching default model preferences...");
  auto prefs = svc.Models().GetModelPreferences(inv.ctx);
  if (!prefs) return core::Fail(core::Wrap(prefs.error(), "failed to fetch model preferences"));
  switch (role) {
    case ModelRole::PairCoder: {
      if (prefs->DefaultPairCoderLlm.empty()) return core::Fail("no default pair coder model configured");
      inv.out.Progress("Using model: " + prefs->DefaultPairCoderLlm);
      return std::vector<std::string>{prefs->DefaultPairCoderLlm};
    }
    case ModelRole::CodeGeneration: {
      if (prefs->DefaultCodeGenerationLlms.empty()) return core::Fail("no default code generation models configured");
      inv.out.Progress("Using models: " + Join(prefs->DefaultCodeGenerationLlms, ", "));
      return prefs->DefaultCodeGenerationLlms;
    }
    // Prints no model names, unlike the other roles, because runScoring lists the models itself,
    // whether they are defaults or were given by flag.
    case ModelRole::Scoring:
      if (prefs->DefaultScoringLlms.empty()) return core::Fail("no default scoring models configured");
      return prefs->DefaultScoringLlms;
  }
  // Reached only when role holds a value outside the cases above.
  return core::Fail("unknown model role");
}

namespace {

// Maps the user's word to the service's, ignoring case: "LLM" and "zeroshot" both give
// "zero_shot". An empty result means the word is not known, and CheckScores rejects the command on
// it.
std::string scoringMethodFor(const std::string& given) {
  const std::string w = core::Lower(given);
  if (w == "llm" || w == "zeroshot" || w == "zero_shot") return "zero_shot";
  if (w == "agent") return "agent";
  return "";
}

// How a version without a name is shown.
std::string shortLabel(const std::string& id) { return id.substr(0, 8) + "..."; }

// Comparison scores are differences and carry an explicit plus: 0.5 gives "+0.5" and 0 gives
// "+0.0". Negative values bring their own minus sign, and absolute scores stay bare, as in "4.0".
std::string signedScore(double v, bool comparison) { return Sprintf("%s%.1f", comparison && v >= 0 ? "+" : "", v); }

// The score or compare command line for the project and targets, ready to
// run: without targets it names a placeholder where --show-only needs one.
std::string scoringCommand(bool comparison, const std::string& projectID, const std::vector<std::string>& targets,
                           bool showOnly) {
  std::string line = std::string("corvane target ") + (comparison ? "compare" : "score") + " -p " + projectID;
  if (targets.empty() && showOnly) line += " --target <target-id>";
  for (const auto& t : targets) line += " --target " + t;
  if (showOnly) line += " --show-only";
  return line;
}

// Settles the version IDs, the models and the prompts in that order, and fails if one of them ends
// up empty, so the start request never goes out incomplete. It returns once the run is started and
// does not wait for scores.
core::Status runScoring(Invocation& inv, const corvane::Services& svc, const ScoringOptions& o, bool comparison) {
  // Not tested for empty here: CheckScores has to have accepted o.method first.
  const std::string method = scoringMethodFor(o.method);
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Fetching target information...");
  auto all = shared::AllTargets(inv.ctx, svc, *projectID);
  if (!all) return core::Fail(all.error());

  // Targets are deduplicated at once because their number is reported below. Versions can wait,
  // since the collected IDs are deduplicated as a whole.
  const auto targets = shared::Dedup(shared::TrimmedNonEmpty(o.targets));
  const auto versions = shared::TrimmedNonEmpty(o.versions);
  std::vector<std::string> ids;
  std::size_t targetCount = targets.size();
  // With withOriginal the original goes in first and is skipped if it turns up again among the
  // custom versions: original o1 with versions o1 and v1 yields o1, v1.
  const auto addVersionsOf = [&](const corvane::Construct& c, bool withOriginal) {
    if (withOriginal && !c.OriginalSpecID.empty()) ids.push_back(c.OriginalSpecID);
    for (const auto& s : c.CustomSpecs) {
      if (!s.ID.empty() && (!withOriginal || s.ID != c.OriginalSpecID)) ids.push_back(s.ID);
    }
  };
  if (!targets.empty()) {
    for (const auto& t : targets) {
      const corvane::Construct* c = shared::FindTarget(*all, t);
      // A target that isn't found is passed over without an error. If that holds for all of them,
      // ids stays empty and the command fails below.
      if (!c) continue;
      // The original flag applies to absolute scoring only and is tested before --version, so it
      // wins when both are given.
      if (!comparison && o.original) {
        if (!c->OriginalSpecID.empty()) ids.push_back(c->OriginalSpecID);
      } else if (!versions.empty()) {
        // The IDs are taken as typed, without checking that they belong to this target, and are
        // added again for each target found. Two targets with v1 and v2 give four entries, which
        // Dedup cuts to two.
        ids.insert(ids.end(), versions.begin(), versions.end());
      } else {
        addVersionsOf(*c, !comparison);
      }
    }
  } else {
    inv.out.Progress(comparison ? "No targets specified, comparing all targets' versions..."
                                : "No targets specified, scoring all targets' original code...");
    // Recounted from zero, since here the targets come from the project and not from the flags.
    targetCount = 0;
    for (const auto& c : *all) {
      // Comparing sizes counts only targets that contributed an ID: of three targets, one without
      // an original, two are reported.
      const std::size_t before = ids.size();
      if (comparison) {
        addVersionsOf(c, false);
      } else if (!c.OriginalSpecID.empty()) {
        ids.push_back(c.OriginalSpecID);
      }
      if (ids.size() > before) ++targetCount;
    }
  }
  // Each version is scored once, however many targets or flags named it.
  ids = shared::Dedup(ids);
  if (ids.empty()) {
    return core::Fail(comparison ? "no versions found for comparison" : "no versions found for the specified targets");
  }

  std::vector<std::string> models = shared::TrimmedNonEmpty(o.models);
  // Models given by flag replace the defaults entirely; preferences are fetched only when none
  // were given.
  if (models.empty()) {
    auto defaults = DefaultModels(inv, svc, ModelRole::Scoring);
    if (!defaults) return core::Fail(defaults.error());
    models = std::move(*defaults);
  }

  const std::string kind = comparison ? "comparison scoring" : "scoring";
  inv.out.Progress("Fetching scoring prompts...");
  auto prompts = svc.Versions().ListGlobalPrompts(inv.ctx, "scoring");
  if (!prompts) return core::Fail(core::Wrap(prompts.error(), "failed to fetch " + kind + " prompts"));
  std::vector<std::string> promptIDs;
  // A given prompt ID is used alone and as typed, without being looked up in the fetched list.
  // Otherwise every listed prompt is sent.
  if (!o.prompt.empty()) {
    promptIDs.push_back(o.prompt);
  } else {
    for (const auto& p : *prompts) promptIDs.push_back(p.ID);
  }
  if (promptIDs.empty()) return core::Fail("no " + kind + " prompts available");

  inv.out.Progress(comparison ? "Running comparison scoring..." : "Running scoring...");
  inv.out.Progress("Project: " + *projectID);
  inv.out.Progress(Sprintf("Targets: %zu", targetCount));
  inv.out.Progress(Sprintf("Versions: %zu", ids.size()));
  inv.out.Progress("Models: " + Join(models, ", "));
  inv.out.Progress("Method: " + method);

  corvane::RunScoringRequest req;
  req.SpecIDs = ids;
  req.ProjectID = *projectID;
  req.Models = models;
  req.PromptIDs = promptIDs;
  req.Method = method;
  // Both kinds take the same request; only the service call differs.
  auto resp = comparison ? svc.Versions().RunComparisonScoring(inv.ctx, req) : svc.Versions().RunScoring(inv.ctx, req);
  if (!resp) return core::Fail(core::Wrap(resp.error(), "failed to start " + kind));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*resp));

  inv.out.PrintSuccess(comparison ? "Comparison scoring started!" : "Scoring started!");
  inv.out.Println();
  if (!resp->Message.empty()) inv.out.PrintLabelValue("Message", resp->Message);
  // A reply may hold no run, so this guards front(). The text shows the first run only, while the
  // JSON above has the whole response.
  if (!resp->Docs.empty()) {
    const auto& run = resp->Docs.front();
    inv.out.PrintLabelValue("Scoring ID", run.ID);
    if (!run.ProcessID.empty()) inv.out.PrintLabelValue("Process ID", run.ProcessID);
    if (!run.Status.empty()) inv.out.PrintLabelValue("Status", run.Status);
  }
  inv.out.Println();
  if (comparison) {
    inv.out.PrintMuted("Comparison scoring is running in the background.");
    // After a run without targets this prints "corvane target compare -p p1 --target <target-id>
    // --show-only" for project p1, as CheckScores would refuse the command without a target.
    inv.out.PrintMuted("Use '" + scoringCommand(true, *projectID, targets, true) + "' to check scores once complete.");
  } else {
    inv.out.PrintMuted("Scoring is running in the background.");
    inv.out.PrintMuted("Use '" + scoringCommand(false, *projectID, targets, true) + "' to check scores once complete.");
  }
  return core::Ok();
}

// Starts nothing: it chooses version IDs from the given targets, fetches their scores and prints
// them under readable names. Without --version, score shows each target's original and compare
// shows its generated versions.
core::Status showScores(Invocation& inv, const corvane::Services& svc, const ScoringOptions& o, bool comparison) {
  const auto targets = shared::Dedup(shared::TrimmedNonEmpty(o.targets));
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Fetching target information...");
  auto all = shared::AllTargets(inv.ctx, svc, *projectID);
  if (!all) return core::Fail(all.error());

  const auto versions = shared::TrimmedNonEmpty(o.versions);
  std::vector<std::string> ids;
  std::map<std::string, std::string> names;  // the first name a version was chosen under
  const auto choose = [&](const std::string& id, const std::string& name) {
    // emplace reports whether the ID is new, so the map also serves as the duplicate check. ids
    // keeps the order of choice, and a repeated ID keeps its first label.
    if (names.emplace(id, name.empty() ? shortLabel(id) : name).second) ids.push_back(id);
  };
  for (const auto& t : targets) {
    const corvane::Construct* c = shared::FindTarget(*all, t);
    if (!c) continue;
    // Searches the current target's versions only. An ID not found there yields an empty name,
    // which choose replaces with a shortened ID.
    const auto nameOf = [&](const std::string& id) {
      for (const auto& s : c->CustomSpecs) {
        if (s.ID == id) return s.Name;
      }
      return std::string();
    };
    if (!versions.empty()) {
      for (const auto& v : versions) {
        // In a comparison the original is dropped even when named by --version. If it was the only
        // one, the command ends with the "no generated versions" error below.
        if (!comparison || v != c->OriginalSpecID) choose(v, nameOf(v));
      }
    } else if (!comparison) {
      if (!c->OriginalSpecID.empty()) choose(c->OriginalSpecID, "Original (" + c->File + ")");
    } else {
      for (const auto& s : c->CustomSpecs) {
        if (!s.ID.empty() && s.ID != c->OriginalSpecID) choose(s.ID, s.Name);
      }
    }
  }
  if (ids.empty()) {
    return core::Fail(comparison ? "no generated versions found for the specified targets"
                                 : "no versions found for the specified targets");
  }

  inv.out.Progress(comparison ? "Fetching comparison scores..." : "Fetching scores...");
  corvane::GetScoresRequest req;
  req.SpecIDs = ids;
  // Only a comparison narrows the request by subtask; for absolute scores the field is left unset.
  if (comparison) req.Subtasks = {"comparison", "difference"};
  auto scores = svc.Versions().GetScores(inv.ctx, req);
  if (!scores) return core::Fail(core::Wrap(scores.error(), "failed to get scores"));
  // JSON carries the reply as received; the names and the skipping of unrequested versions below
  // concern the text output only.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*scores));

  inv.out.Println();
  // Having no scores yet is not an error: the command succeeds and suggests the same command line
  // without --show-only, which would start a run.
  if (scores->empty()) {
    if (comparison) {
      inv.out.PrintMuted("No comparison scores found for the specified versions.");
      inv.out.PrintMuted("Run '" + scoringCommand(true, *projectID, targets, false) +
                         "' to generate comparison scores.");
    } else {
      inv.out.PrintMuted("No scores found for the specified versions.");
      inv.out.PrintMuted("Run '" + scoringCommand(false, *projectID, targets, false) + "' to generate scores.");
    }
    return core::Ok();
  }
  // The printed order follows the reply, not the order in which the versions were chosen.
  for (const auto& [id, s] : *scores) {
    auto named = names.find(id);
    // Comparison scores of versions nobody asked about are the service's
    // business, not this listing's.
    if (comparison && named == names.end()) continue;
    // An absolute score for an ID that wasn't chosen is still shown, labelled with its first eight
    // characters: "3f2a91bc-77d0" becomes "3f2a91bc...".
    const std::string name = named != names.end() ? named->second : shortLabel(id);
    inv.out.Println("━━━ " + name + " ━━━");
    if (s.AggregatedScore) inv.out.Println("  Overall: " + signedScore(*s.AggregatedScore, comparison));
    for (const auto& t : s.Scores) {
      // The test is for presence, not size: a task without a score gets no line, while a score of
      // 0 is printed.
      if (!t.AggregatedScore) continue;
      inv.out.Println("  " + inv.out.Column(t.Task + ":", 15) + " " + signedScore(*t.AggregatedScore, comparison));
    }
    inv.out.Println();
  }
  return core::Ok();
}

}  // namespace

// Showing needs a target because showScores walks only the targets given, whereas runScoring falls
// back to the whole project. The method is checked only for a run, since showing never reads it.
core::Status CheckScores(const Invocation&, const ScoringOptions& o) {
  if (o.show_only) {
    if (shared::TrimmedNonEmpty(o.targets).empty())
      return core::Fail("at least one target is required with --show-only (--target)");
    return core::Ok();
  }
  if (scoringMethodFor(o.method).empty()) return core::Fail("invalid method: " + o.method + " (use 'llm' or 'agent')");
  return core::Ok();
}

// The common entry of both commands: the caller fixes comparison, the user's flag picks showing or
// running. CheckScores must have passed first, because the method is not validated again on the
// way to the service.
core::Status RunScores(Invocation& inv, const corvane::Services& svc, const ScoringOptions& o, bool comparison) {
  return o.show_only ? showScores(inv, svc, o, comparison) : runScoring(inv, svc, o, comparison);
}

}  // namespace commands::target
