// model groups: list model groups.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/models.h"

namespace commands::model {
namespace {

// Lists model groups, either as one JSON array or as a readable block for each group. AddGroupsCmd
// binds --task to a GroupsOptions and registers runGroups, which hands the task text to the LLM
// service as typed and leaves out none of the groups that come back. The JSON branch returns
// before the empty check, so the muted message belongs to text output alone.
struct GroupsOptions {
  std::string task;
};

core::Status runGroups(Invocation& inv, const corvane::Services& svc, const GroupsOptions& o) {
  inv.out.Progress("Fetching model groups...");
  auto groups = svc.LLM().GetModelGroups(inv.ctx, o.task);
  if (!groups) return core::Fail(core::Wrap(groups.error(), "failed to fetch model groups"));
  if (inv.JSON()) {
    // Made an array at the start, so that a reply with no groups is still emitted as an empty
    // array.
    core::Json out = core::Json::array();
    for (const auto& g : *groups) out.push_back(corvane::ToJSON(g));
    return inv.out.EmitJSON(out);
  }
  if (groups->empty()) {
    inv.out.PrintMuted("No model groups found.");
    return core::Ok();
  }
  if (!o.task.empty()) {
    inv.out.Println(shared::Sprintf("Model groups for task '%s' (%zu):", o.task.c_str(), groups->size()));
  } else {
    inv.out.Println(shared::Sprintf("Model groups (%zu):", groups->size()));
  }
  inv.out.Println();
  // The status of PrintEach becomes the status of the command, so a failure it reports is not
  // lost.
  return shared::PrintEach(inv.ctx, *groups, [&](const auto& g) {
    inv.out.PrintTitle(g.Name);
    inv.out.PrintLabelValueMuted("  Task", g.Task);
    inv.out.PrintLabelValueMuted("  Max Entries", std::to_string(g.MaxEntries));
    // ModelRefs is optional. An absent list becomes an empty one here, so both cases print (none).
    const auto refs = g.ModelRefs.value_or(std::vector<std::string>{});
    inv.out.PrintLabelValueMuted("  Models", refs.empty() ? "(none)" : shared::Join(refs, ", "));
    inv.out.Println();
  });
}

constexpr const char* kGroupsLong = R"(List the model groups: the preset effort tiers (high, medium, low) and the
further selectable models. Each group shows its task label, how many models
it holds and the model type codes of its models.

--task takes a task type (planning, coding, utility); the preset groups are
named by effort tier rather than task type, so every group is listed.)";

}  // namespace

void AddGroupsCmd(Command& group) {
  auto [cmd, o] = group.Add<GroupsOptions>(
      {
          .use = "groups",
          .short_help = "List model groups",
          .long_help = kGroupsLong,
          .example = "  corvane model groups\n  corvane model groups --task coding",
          .args = NoArgs(),
      },
      runGroups);
  cmd.String("-t,--task", &o.task, "Filter by task type: planning, coding, utility");
}

}  // namespace commands::model
