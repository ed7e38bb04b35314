// changeset diff: show a changeset's diff.
#include "internal/cliio/cliio.h"
#include "internal/commands/changeset/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::changeset {
namespace {

// Fetches the comparison of two versions of one changeset and prints it as JSON or as a summary
// line followed by the files. AddDiffCmd binds the flags to the fields of a DiffOptions, and
// runDiff reads them from there. The project is resolved first because the diff call needs its ID,
// not the name the user may have typed.
struct DiffOptions {
  std::string project, base, head;
  bool stat = false;
};

core::Status runDiff(Invocation& inv, const corvane::Services& svc, const DiffOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Fetching changeset diff...");
  // An unset --base or --head goes through as an empty string, so the default version is chosen by
  // the service call and not here. at(0) relies on ExactArgs(1) in AddDiffCmd.
  auto d = svc.Changesets().GetChangesetDiff(inv.ctx, *projectID, inv.args.at(0), o.base, o.head);
  if (!d) return core::Fail(d.error());
  // Must stay above the JSON branch: clearing the bodies here makes --stat apply to JSON as well
  // as to text.
  if (o.stat) {
    for (auto& f : d->Files) f.Diff.clear();
  }
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*d));
  const std::string base = corvane::ShortID(d->BaseVersion), head = corvane::ShortID(d->HeadVersion);
  // Reached only for text output, so a diff without changes still gives JSON callers the whole
  // object.
  if (d->FilesChanged == 0) {
    inv.out.PrintMuted("No changes between " + base + " and " + head + ".");
    return core::Ok();
  }
  // With 2 files, 10 added and 3 deleted lines this ends in "  2 files changed, +10 -3". The casts
  // make each argument match its %lld.
  inv.out.PrintMuted(base + ".." + head +
                     shared::Sprintf("  %lld files changed, +%lld -%lld", static_cast<long long>(d->FilesChanged),
                                     static_cast<long long>(d->Additions), static_cast<long long>(d->Deletions)));
  inv.out.Println();
  for (const auto& f : d->Files) {
    inv.out.Println(
        inv.out.Render(cliio::TitleStyle, f.Path) + "  " + inv.out.Render(cliio::MutedStyle, f.Status) +
        shared::Sprintf(" (+%lld -%lld)", static_cast<long long>(f.Additions), static_cast<long long>(f.Deletions)));
    // A file can also arrive with an empty diff when --stat is off; it then gets its header line
    // and no body.
    if (!o.stat && !f.Diff.empty()) {
      // Trailing line ends are cut so that the blank line printed next is the only gap before the
      // following file.
      inv.out.Println(cliio::Content(core::TrimRight(f.Diff, "\r\n")));
      inv.out.Println();
    }
  }
  return core::Ok();
}

}  // namespace

void AddDiffCmd(Command& group) {
  auto [cmd, o] = group.Add<DiffOptions>(
      {.use = "diff <changeset-id>",
       .short_help = "Show a changeset's diff",
       .long_help = "By default the changeset's base version is compared with its newest version (the\n"
                    "published one when it exists). Either side can be overridden with --base/--head\n"
                    "using SHAs from 'corvane changeset get'.",
       .example = "  corvane changeset diff <changeset-id> --project <project-id>\n"
                  "  corvane changeset diff <changeset-id> --project <project-id> --stat\n"
                  "  corvane changeset diff <changeset-id> --project <project-id> --base <sha> --head <sha>",
       .args = ExactArgs(1)},
      runDiff);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--base", &o.base, "Base version SHA (default: the changeset's base)");
  cmd.String("--head", &o.head, "Head version SHA (default: the newest version)");
  cmd.Bool("--stat", &o.stat, "Show the per-file summary without diff bodies");
}

}  // namespace commands::changeset
