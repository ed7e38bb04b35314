// changeset get: show a changeset's details.
#include "internal/cliio/cliio.h"
#include "internal/commands/changeset/subcommands.h"
#include "internal/commands/command.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::changeset {
namespace {

// Shows one changeset's details, as JSON or as labelled lines. The project given by name or ID is
// resolved first, and the resulting ID together with the positional argument selects the record. A
// failure in either step ends the command before anything but progress is printed.
struct GetOptions {
  std::string project;
};

core::Status runGet(Invocation& inv, const corvane::Services& svc, const GetOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Fetching changeset...");
  auto c = svc.Changesets().GetChangeset(inv.ctx, *projectID, inv.args.at(0));
  if (!c) return core::Fail(c.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*c));
  inv.out.PrintTitle(c->Name);
  inv.out.PrintLabelValue("ID", c->ID);
  inv.out.PrintLabelValue("Status", c->Status);
  // Type, published SHA, branch and PR are shown only when set, so a changeset that was never
  // published has no blank labels. ID, status and base SHA are printed regardless.
  if (!c->Type.empty()) inv.out.PrintLabelValue("Type", c->Type);
  inv.out.PrintLabelValue("Base SHA", c->BaseVersionSha);
  if (!c->PublishedVersionSha.empty()) inv.out.PrintLabelValue("Published SHA", c->PublishedVersionSha);
  if (!c->PublishedToBranchName.empty()) {
    inv.out.PrintLabelValue("Branch", c->PublishedToBranchName);
  }
  if (!c->PRUrl.empty()) inv.out.PrintLabelValue("PR", c->PRUrl + " (" + c->PRStatus + ")");
  inv.out.Println();
  // Repeats the project as the user typed it, not the resolved ID, so the suggested command
  // matches the one just run.
  inv.out.PrintMuted("View the diff: corvane changeset diff " + c->ID + " --project " + o.project);
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  auto [cmd, o] = group.Add<GetOptions>(
      {.use = "get <changeset-id>", .short_help = "Show a changeset's details", .args = ExactArgs(1)}, runGet);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
}

}  // namespace commands::changeset
