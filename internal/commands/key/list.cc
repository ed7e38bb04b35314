// key list: list all registered Git keys.
#include <algorithm>
#include <cstdint>
#include <string>

#include "internal/cliio/cliio.h"
#include "internal/cliio/table.h"
#include "internal/commands/command.h"
#include "internal/commands/key/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/services.h"

namespace commands::key {
namespace {

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

// How many keys the reply says there are: its total, or those it holds
// when that is more.
std::int64_t totalOf(const corvane::KeysPage& page, std::size_t shown) {
  return std::max<std::int64_t>(page.TotalDocs, static_cast<std::int64_t>(shown));
}

// When the reply says there are more keys than it holds: that only the
// first are listed.
std::string moreKeys(const corvane::KeysPage& page, std::size_t shown) {
  const auto total = totalOf(page, shown);
  if (!page.HasNextPage && total == static_cast<std::int64_t>(shown)) return "";
  std::string said = total > static_cast<std::int64_t>(shown) ? std::to_string(total) : "more";
  return "The service says there are " + said + " keys; only the first " + std::to_string(shown) +
         " it sent are listed.";
}

core::Status runList(Invocation& inv, const corvane::Services& svc) {
  auto keys = svc.Keys().StreamKeys(inv.ctx);
  if (!keys) return core::Fail(core::Wrap(keys.error(), "failed to list keys"));
  const std::string more = moreKeys(keys->Header, keys->Docs.size());

  if (inv.JSON()) {
    auto st = shared::EmitListJSON(inv.out, keys->Docs, [](const corvane::Key& k) { return corvane::ToJSON(k); });
    if (st && !more.empty()) inv.out.PrintWarningOnStderr(more);
    return st;
  }
  if (keys->Docs.empty() && more.empty()) {
    inv.out.PrintMuted("No keys found.");
    inv.out.PrintMuted("Register a key with: corvane key add");
    return core::Ok();
  }
  using cliio::Table;
  // At most 120 columns, and no more than the terminal shows: a row wider
  // than the screen would break into pieces. The id is copied for
  // --key-id: the other columns wrap before it does wherever it fits
  // beside them.
  int width = 120;
  if (const int cols = inv.io.OutColumns(); cols > 0 && cols < width) width = cols;
  auto st = inv.out.PrintTableRows(
      {Table::Cell("ID"), Table::Cell("NAME"), Table::Cell("PROVIDER"), Table::Cell("CREATED AT")}, width,
      [&](const cliio::Printer::TableRowSink& row) {
        return keys->Docs.Each([&](const corvane::Key& k) {
          row({Table::Cell(k.ID), Table::Cell(k.Name), Table::Cell(orDash(k.Provider)),
               Table::Cell(orDash(k.CreatedAt))});
          return core::Ok();
        });
      },
      {true, false, false, false});
  if (!st) return st;
  inv.out.Println();
  inv.out.PrintMuted("Total: " + std::to_string(totalOf(keys->Header, keys->Docs.size())) + " keys");
  if (!more.empty()) inv.out.PrintMuted(more);
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  group.Add({
      .use = "list",
      .short_help = "List all registered Git keys",
      .long_help = "List the Git authentication keys registered for the current user.\n\n"
                   "With '--output-format json' the keys are written as a bare JSON array\n"
                   "of key objects on standard output.",
      .example = "  corvane key list",
      .args = NoArgs(),
      .run = runList,
  });
}

}  // namespace commands::key
