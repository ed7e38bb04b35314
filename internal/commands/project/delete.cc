// project delete: delete a project.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/commands/shared/confirm.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::project {
namespace {

// Deletes a project after showing what is about to go and asking for confirmation. runDelete works
// in a fixed order: refuse JSON mode without --force, resolve the argument to an id, fetch the
// project, print the summary, ask, delete. The later steps all use the resolved id and not the
// text typed by the user.
struct DeleteOptions {
  bool force = false;
};

core::Status runDelete(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  const bool json = inv.JSON();
  // A question cannot be answered without corrupting the one JSON document.
  if (auto st = shared::RequireForceInJSON(inv, o.force, "delete a project"); !st) return st;

  // A part of another project's name must not delete that project.
  auto id = svc.Projects().ResolveProjectID(inv.ctx, inv.args.at(0), corvane::NameMatch::kWhole);
  if (!id) return core::Fail(id.error());
  inv.out.Progress("Fetching project...");
  // Fetched even with --force, because the summary and the final message need the project's name.
  auto p = svc.Projects().GetProject(inv.ctx, *id);
  if (!p) return core::Fail(core::Wrap(p.error(), "failed to get project"));

  // What the question asks about goes where the question goes.
  const bool asks = shared::Asks(inv, o.force);
  // Fixes the destination once, so that the summary lines cannot end up in different places.
  auto out = [asks, &inv](const cliio::StyledText& text) { shared::PrintSummaryLine(inv, asks, text); };
  out("Project: " + inv.out.Render(cliio::ValueStyle, p->Name));
  out(inv.out.LabelValue("ID", p->ID, true));
  if (!p->GitURL.empty()) out(inv.out.LabelValue("Git URL", p->GitURL, true));
  // An empty text makes a blank line between the summary and the question.
  out({});

  auto yes = shared::Confirm(inv, o.force, shared::DeletionRule("delete a project", "This action cannot be undone."));
  if (!yes) return core::Fail(yes.error());
  // Declining is a normal outcome: the command succeeds and the project stays.
  if (!*yes) return core::Ok();

  inv.out.Progress("Deleting project...");
  if (auto st = svc.Projects().DeleteProject(inv.ctx, *id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete project"));
  }
  // Reports the resolved id, so a caller who typed a name such as "shop" learns which project was
  // deleted.
  if (json) return inv.out.EmitJSON({{"project_id", *id}, {"status", "deleted"}});
  inv.out.PrintSuccess("Project '" + inv.out.OneLine(p->Name) + "' deleted successfully.");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {
          .use = "delete <project>",
          .short_help = "Delete a project",
          .long_help = "Delete a code project from the platform. Accepts an id or a name.\n"
                       "This cannot be undone; you are asked to type 'yes' unless --force\n"
                       "is given (--force is required in JSON mode).",
          .example = "  corvane project delete shop\n  corvane project delete shop --force",
          .args = ExactArgs(1),
      },
      runDelete);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::project
