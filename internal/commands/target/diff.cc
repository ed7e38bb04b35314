// target diff: show the diff of a generated version against the original.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/target/subcommands.h"
#include "internal/corvane/services.h"
#include "internal/corvane/versions.h"

namespace commands::target {
namespace {

// Fetches the diff of one version and prints it file by file. JSON mode emits the whole reply and
// returns before any text is built, so a version without changes still gives a document there and
// not the muted line.
core::Status runDiff(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching version diff...");
  auto diff = svc.Versions().GetVersionDiff(inv.ctx, inv.args.at(0));
  if (!diff) return core::Fail(core::Wrap(diff.error(), "failed to get version diff"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*diff));
  if (diff->Diffs.empty()) {
    inv.out.PrintMuted("No changes in this version.");
    return core::Ok();
  }
  bool first = true;
  for (const auto& e : diff->Diffs) {
    // A blank line separates the files, with none ahead of the first.
    if (!first) inv.out.Println();
    first = false;
    // The casts make the counts fit %lld whatever integer type they have; 12 and 3 give "+12/-3)",
    // which closes the bracket opened before the status.
    inv.out.PrintMuted(
        e.Path + " (" + e.Status + ", " +
        shared::Sprintf("+%lld/-%lld)", static_cast<long long>(e.Additions), static_cast<long long>(e.Deletions)));
    // An entry may come without diff text, and then its heading line stands alone.
    if (!e.Diff.empty()) inv.out.WriteStdout(cliio::Content(e.Diff + "\n"));
  }
  return core::Ok();
}

}  // namespace

void AddDiffCmd(Command& group) {
  group.Add({.use = "diff <version-id>",
             .short_help = "Show the diff of a generated version against the original",
             .long_help = "Show the per-file diff of a generated version against the original code.\n"
                          "Each changed file is shown with its unified diff.",
             .example = "  corvane target diff <version-id>",
             .args = ExactArgs(1),
             .run = runDiff});
}

}  // namespace commands::target
