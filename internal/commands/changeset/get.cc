#include "internal/cliio/cliio.h"
#include "internal/commands/changeset/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::changeset {
namespace {

struct GetOptions {
  std::string project;
};

core::Status runGet(Invocation& inv, const GetOptions& o) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  auto& tamsel = *(*svc)->Tamsel;
  auto projectID = tamsel.ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  cliio::Progress("Fetching changeset...");
  auto c = tamsel.GetChangeset(inv.ctx, *projectID, inv.args.at(0));
  if (!c) return core::Fail(c.error());
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*c));
  cliio::PrintTitle(workflow::TerminalSafe(inv, c->Name));
  cliio::PrintLabelValue("ID", c->ID);
  cliio::PrintLabelValue("Status", c->Status);
  if (!c->Type.empty()) cliio::PrintLabelValue("Type", c->Type);
  cliio::PrintLabelValue("Base SHA", c->BaseVersionSha);
  if (!c->PublishedVersionSha.empty()) cliio::PrintLabelValue("Published SHA", c->PublishedVersionSha);
  if (!c->PublishedToBranchName.empty()) {
    cliio::PrintLabelValue("Branch", workflow::TerminalSafe(inv, c->PublishedToBranchName));
  }
  if (!c->PRUrl.empty()) cliio::PrintLabelValue("PR", c->PRUrl + " (" + c->PRStatus + ")");
  cliio::Println();
  cliio::PrintMuted("View the diff: corvane changeset diff " + c->ID + " --project " + o.project);
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  auto [cmd, o] = group.Add<GetOptions>(
      {.use = "get <changeset-id>", .short_help = "Show a changeset's details", .args = ExactArgs(1)}, runGet);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
}

}  // namespace commands::changeset
