#include "internal/commands/maintain/rules.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/platform/platform.h"

namespace commands::maintain {
namespace {

std::string listForm(const std::vector<std::string>& items) { return "[" + workflow::Join(items, " ") + "]"; }

std::string shownName(const Invocation& inv, const corvane::MaintainRule& r, bool draftMark) {
  if (draftMark && r.IsDraft) return inv.out.Render(cliio::WarningStyle, "[DRAFT] ") + Safe(inv, r.Name);
  return Safe(inv, r.Name);
}

}  // namespace

void PrintRuleLine(const Invocation& inv, const corvane::MaintainRule& r, bool draftMark) {
  const std::string& shown = r.DisplayID.empty() ? r.ID : r.DisplayID;
  inv.out.Println(inv.out.Render(cliio::ValueStyle, Safe(inv, shown)) + "  " + shownName(inv, r, draftMark));
  std::string meta;
  if (!r.Category.empty()) meta = "category=" + r.Category;
  if (!r.Tags.empty()) meta += (meta.empty() ? "" : " ") + ("tags=" + listForm(r.Tags));
  if (!meta.empty()) inv.out.PrintMuted("  " + Safe(inv, meta));
  inv.out.PrintLabelValueMuted("  id", Safe(inv, r.ID));
}

void PrintRuleDetails(const Invocation& inv, const corvane::MaintainRule& r) {
  inv.out.PrintLabelValue("Rule ID", Safe(inv, r.ID));
  if (!r.DisplayID.empty()) inv.out.PrintLabelValueMuted("Display ID", Safe(inv, r.DisplayID));
  inv.out.PrintLabelValue("Name", shownName(inv, r, true));
  if (!r.Description.empty()) inv.out.PrintLabelValue("Description", Safe(inv, r.Description));
  if (!r.Category.empty()) inv.out.PrintLabelValue("Category", Safe(inv, r.Category));
  if (!r.Tags.empty()) inv.out.PrintLabelValue("Tags", Safe(inv, listForm(r.Tags)));
  if (r.IsDraft && !r.ChatID.empty()) {
    inv.out.Println();
    inv.out.PrintMuted("Still generating \u2014 track with: corvane chat messages " + Safe(inv, r.ChatID));
  }
}

core::Result<std::string> ReadMarkdownFile(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return core::Fail(core::Wrap(text.error(), "failed to read markdown file"));
  return text;
}

}  // namespace commands::maintain
