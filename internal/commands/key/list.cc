#include "internal/cliio/cliio.h"
#include "internal/cliio/table.h"
#include "internal/commands/command.h"
#include "internal/commands/key/subcommands.h"
#include "internal/commands/listout.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/services.h"

namespace commands::key {
namespace {

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

core::Status runList(Invocation& inv, const corvane::Services& svc) {
  auto keys = svc.Keys().StreamKeys(inv.ctx);
  if (!keys) return core::Fail(core::Wrap(keys.error(), "failed to list keys"));

  if (inv.JSON()) return EmitListJSON(inv.out, *keys, [](const corvane::Key& k) { return corvane::ToJSON(k); });
  if (keys->empty()) {
    inv.out.PrintMuted("No keys found.");
    inv.out.PrintMuted("Register a key with: corvane key add");
    return core::Ok();
  }
  using cliio::Table;
  auto st = inv.out.PrintTableRows(
      {Table::Cell("ID"), Table::Cell("NAME"), Table::Cell("PROVIDER"), Table::Cell("CREATED AT")}, 120,
      [&](const cliio::Printer::TableRowSink& row) {
        return keys->Each([&](const corvane::Key& k) {
          row({Table::Cell(k.ID), Table::Cell(k.Name), Table::Cell(orDash(k.Provider)),
               Table::Cell(orDash(k.CreatedAt))});
          return core::Ok();
        });
      });
  if (!st) return st;
  inv.out.Println();
  inv.out.PrintMuted("Total: " + std::to_string(keys->size()) + " keys");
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
      .run = runList,
  });
}

}  // namespace commands::key
