// target list: list code targets for a project.
#include <map>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/target/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/targets.h"
#include "internal/corvane/versions.h"

namespace commands::target {
namespace {

using shared::Sprintf;

// The defaults 1 and 20 appear again as text in AddListCmd, and runList compares per_page with 20
// when it builds the next-page hint. Change them together.
struct ListOptions {
  std::string project;
  int page = 1;
  int per_page = 20;
  std::string language;
  bool scores = false;
  bool all = false;
};

// Shortens a task name for the one-line version summary. The match is exact: "Quality" becomes
// "Qlt", while a name outside the table, such as "Bugs", is returned unchanged.
std::string abbreviate(const std::string& task) {
  static const std::map<std::string, std::string> names = {
      {"Value", "Val"},        {"Quality", "Qlt"},      {"Security", "Sec"},     {"Equivalence", "Eqv"},
      {"Performance", "Perf"}, {"Evolvability", "Evo"}, {"Optimisation", "Opt"}, {"Compatibility", "Cmp"}};
  auto it = names.find(task);
  return it == names.end() ? task : it->second;
}

std::string linesText(const corvane::Construct& c) {
  // A start of 0 or 1 together with an end of 0 or -1 stands for the whole file, so 1 and -1 print
  // "entire file" and not a range.
  if ((c.Lineno == 0 || c.Lineno == 1) && (c.EndLineno == 0 || c.EndLineno == -1)) return "entire file";
  // Both ends are included, hence the + 1: 10 to 20 is 11 lines. The floor of 1 keeps an end
  // before the start from giving a zero or negative count.
  const long long n = std::max<long long>(1, c.EndLineno - c.Lineno + 1);
  return Sprintf("%lld-%lld (%lld lines)", static_cast<long long>(c.Lineno), static_cast<long long>(c.EndLineno), n);
}

// Builds the summary from left to right, adding only the parts that have data, for example "fast
// [model-x] (disabled)  +12/-3  [4.2] Qlt:4.0". An unset map and a map without this version's ID
// both simply leave their part out.
std::string versionLine(const corvane::ConstructSpec& s, const std::optional<corvane::SpecScoresMap>& scores,
                        const std::optional<corvane::ValidationResultsMap>& validation) {
  std::string line = s.Name;
  if (!s.LLMModel.empty()) line += " [" + s.LLMModel + "]";
  if (!s.Enabled) line += " (disabled)";
  // One non-zero side is enough to show both: 12 insertions and no deletions print "+12/-0", while
  // a diff of 0 and 0 prints nothing.
  if (s.Diff && (s.Diff->Insertions > 0 || s.Diff->Deletions > 0)) {
    line +=
        Sprintf("  +%lld/-%lld", static_cast<long long>(s.Diff->Insertions), static_cast<long long>(s.Diff->Deletions));
  }
  if (scores) {
    if (auto it = scores->find(s.ID); it != scores->end()) {
      line += Sprintf("  [%.1f]", it->second.AggregatedScore);
      for (const auto& t : it->second.Scores) line += " " + abbreviate(t.Task) + Sprintf(":%.1f", t.AggregatedScore);
    }
  }
  if (validation) {
    // The emptiness test must come before front() below, since a version may be present in the map
    // with no results.
    if (auto it = validation->find(s.ID); it != validation->end() && !it->second.empty()) {
      // The first result is the fallback; the first one of type "perf" or "benchmark" replaces it.
      // With types "lint", "perf", "benchmark" the second is shown, with "lint" alone the first.
      const corvane::ValidationResult* r = &it->second.front();
      for (const auto& v : it->second) {
        if (v.Type == "perf" || v.Type == "benchmark") {
          r = &v;
          break;
        }
      }
      line += Sprintf("  Runtime:%.3fs", r->Runtime);
      // CPU time is optional and is tested before it is dereferenced; runtime and memory are
      // printed for whichever result was picked.
      if (r->CPUTime) line += Sprintf("  CPU:%.3fs", *r->CPUTime);
      line += Sprintf("  Mem:%.1fMB", r->Memory);
    }
  }
  return line;
}

// Resolves the project, reads one page or all of them, optionally adds scores and validation
// results, then writes either JSON or text. Failing to read the targets ends the command; failing
// to get the extras does not.
core::Status runList(Invocation& inv, const corvane::Services& svc, const ListOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());

  // Both callbacks below capture this object by reference, so it has to stay alive and otherwise
  // unchanged until ReadListPage returns.
  corvane::ListConstructsParams params;
  params.ProjectID = *projectID;
  params.Page = o.page;
  params.PerPage = o.per_page;
  if (!o.language.empty()) params.Languages = {o.language};
  inv.out.Progress("Fetching targets...");
  auto page = shared::ReadListPage(
      inv.out, o.all, o.page, [&] { return svc.Constructs().StreamConstructs(inv.ctx, params); },
      [&](std::int64_t n) {
        // Only the page number changes between requests. Project, page size and language stay as
        // set above, so the pages are slices of the same listing.
        params.Page = n;
        return svc.Constructs().StreamConstructs(inv.ctx, params);
      });
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to list targets"));

  std::optional<corvane::SpecScoresMap> scores;
  std::optional<corvane::ValidationResultsMap> validation;
  if (o.scores) {
    std::vector<std::string> ids;
    // First pass over the documents, just to collect version IDs; the output code below walks the
    // same documents again.
    auto st = page->Docs.Each([&](const corvane::Construct& c) {
      for (const auto& s : c.CustomSpecs) {
        if (!s.ID.empty()) ids.push_back(s.ID);
      }
      return core::Ok();
    });
    if (!st) return st;
    ids = shared::Dedup(ids);
    // With no version IDs both requests are skipped, and the two optionals stay unset.
    if (!ids.empty()) {
      inv.out.Progress("Fetching scores...");
      // Scores are an extra here: an error is reported as progress and the listing goes on without
      // them. The validation request is made either way and handles its own failure alike.
      if (auto got = svc.Versions().GetSpecScores(inv.ctx, {ids, {}, {}}); got) {
        scores = std::move(*got);
      } else {
        inv.out.Progress({"Could not fetch scores: ", got.error()});
      }
      inv.out.Progress("Fetching validation results...");
      if (auto got = svc.Versions().GetValidationResults(inv.ctx, ids); got) {
        validation = std::move(*got);
      } else {
        inv.out.Progress({"Could not fetch validation results: ", got.error()});
      }
    }
  }

  auto construct = [](const corvane::Construct& c) { return corvane::ToJSON(c); };
  if (inv.JSON()) {
    // The flag changes the shape of the JSON: without --scores the page is the top-level object,
    // with it the page sits under "constructs" next to "scores" and "validation".
    if (!o.scores) return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs, construct);
    auto js = shared::StdoutJSON(inv.out);
    js.BeginObject();
    js.Key("constructs");
    if (auto st = shared::WritePageJSON(js, corvane::ToJSON(page->Header), "docs", page->Docs, construct); !st)
      return st;
    js.Key("scores");
    // null means nothing was fetched, either because the request failed or because no version had
    // an ID. The key is written in both cases, so readers can rely on its presence.
    js.Value(scores ? corvane::ToJSON(*scores) : corvane::Json(nullptr));
    js.Key("validation");
    js.Value(validation ? corvane::ToJSON(*validation) : corvane::Json(nullptr));
    js.End();
    return js.Finish();
  }
  if (page->Docs.empty()) {
    inv.out.PrintWarning("No targets found");
    inv.out.PrintMuted("Add targets with: corvane target add --project <project-id> --files <files>");
    return core::Ok();
  }
  inv.out.Println();
  // The total comes from the page header, so a page showing 20 of 57 targets is titled with 57.
  inv.out.PrintTitle("Targets (" + std::to_string(page->Header.TotalDocs) + " total)");
  inv.out.Println();
  auto printed = page->Docs.Each([&](const corvane::Construct& c) {
    inv.out.Println("  " + c.File + " [" + (c.Enabled ? "enabled" : "disabled") + "]");
    inv.out.PrintLabelValue("      ID", c.ID);
    inv.out.PrintLabelValue("      Lines", linesText(c));
    if (!c.Language.empty()) inv.out.PrintLabelValue("      Language", c.Language);
    if (c.Tokens > 0) inv.out.PrintLabelValue("      Tokens", std::to_string(c.Tokens));
    if (!c.Tags.empty()) {
      std::vector<std::string> names;
      for (const auto& t : c.Tags) names.push_back(t.Name);
      inv.out.PrintLabelValue("      Tags", shared::Join(names, ", "));
    }
    if (!c.CustomSpecs.empty()) {
      inv.out.PrintLabelValue("      Versions", std::to_string(c.CustomSpecs.size()));
      for (const auto& s : c.CustomSpecs) {
        inv.out.PrintMuted("        - " + versionLine(s, scores, validation));
        if (!s.ID.empty()) inv.out.PrintMuted("          ID: " + s.ID);
      }
    }
    inv.out.Println();
    return core::Ok();
  });
  // An error from the walk can surface after some targets are already printed; returning here
  // keeps the page footer from following a partial list.
  if (!printed) return printed;
  std::string hint =
      "Next page: corvane target list --project " + *projectID + " --page " + std::to_string(page->Header.Page + 1);
  // The hint has to repeat the options that shape the listing. If --per-page 50 were dropped, page
  // 2 would start at the 21st target and not the 51st. The default of 20 needs no mention.
  if (o.per_page != 20) hint += " --per-page " + std::to_string(o.per_page);
  if (!o.language.empty()) hint += " --language " + o.language;
  if (o.scores) hint += " --scores";
  shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header), {.hint = hint, .severalOnly = true});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  // Flags below are bound to the fields of o, and runList takes the same ListOptions type; a new
  // flag needs a field there, a binding here and, if it affects paging, a place in the hint.
  auto [cmd, o] = group.Add<ListOptions>({.use = "list",
                                          .short_help = "List code targets for a project",
                                          .long_help = "List all code targets (constructs) for a project.",
                                          .example = "  corvane target list --project <id>\n"
                                                     "  corvane target list --project <id> --page 2 --per-page 50\n"
                                                     "  corvane target list --project <id> --language go\n"
                                                     "  corvane target list --project <id> --scores"},
                                         runList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Results per page").Default("20");
  cmd.String("--language", &o.language, "Filter by programming language");
  cmd.Bool("--scores", &o.scores, "Include scores for each version");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::target
