// What the rule commands share: a rule's line and details, and reading a rule file.
#include "internal/commands/maintain/rules.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/platform/platform.h"

namespace commands::maintain {
namespace {

// Prints rules as a short list entry or as full details, and loads a rule definition from disk.
// Both printers build the name through one helper, which styles only the draft mark and appends
// the name after it, and both show tags in the same bracketed form. Empty optional fields are left
// out instead of being printed blank.
std::string listForm(const std::vector<std::string>& items) { return "[" + shared::Join(items, " ") + "]"; }

cliio::StyledText shownName(const corvane::MaintainRule& r, bool draftMark) {
  if (draftMark && r.IsDraft) return cliio::StyledText(cliio::WarningStyle, "[DRAFT] ") + r.Name;
  return cliio::StyledText() + r.Name;
}

}  // namespace

void PrintRuleLine(const Invocation& inv, const corvane::MaintainRule& r, bool draftMark) {
  // The display ID is preferred as the heading; the full ID is still printed on the last line,
  // since the display ID may be empty.
  const std::string& shown = r.DisplayID.empty() ? r.ID : r.DisplayID;
  inv.out.Println(inv.out.Render(cliio::ValueStyle, shown) + "  " + shownName(r, draftMark));
  std::string meta;
  if (!r.Category.empty()) meta = "category=" + r.Category;
  // The space is added only after a category: category "style" with tags a and b gives
  // "category=style tags=[a b]", and without the category "tags=[a b]".
  if (!r.Tags.empty()) meta += (meta.empty() ? "" : " ") + ("tags=" + listForm(r.Tags));
  if (!meta.empty()) inv.out.PrintMuted("  " + meta);
  inv.out.PrintLabelValueMuted("  id", r.ID);
}

void PrintRuleDetails(const Invocation& inv, const corvane::MaintainRule& r) {
  inv.out.PrintLabelValue("Rule ID", r.ID);
  if (!r.DisplayID.empty()) inv.out.PrintLabelValueMuted("Display ID", r.DisplayID);
  inv.out.PrintLabelValue("Name", shownName(r, true));
  if (!r.Description.empty()) inv.out.PrintLabelValue("Description", r.Description);
  if (!r.Category.empty()) inv.out.PrintLabelValue("Category", r.Category);
  if (!r.Tags.empty()) inv.out.PrintLabelValue("Tags", listForm(r.Tags));
  // The hint needs the chat ID for its command, so a draft without one gets no hint.
  if (r.IsDraft && !r.ChatID.empty()) {
    inv.out.Println();
    inv.out.PrintMuted("Still generating \u2014 track with: corvane chat messages " + r.ChatID);
  }
}

core::Result<std::string> ReadMarkdownFile(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return core::Fail(core::Wrap(text.error(), "failed to read markdown file"));
  return text;
}

}  // namespace commands::maintain
