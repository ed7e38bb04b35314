// context update: update a context.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/corvane/contexts.h"
#include "internal/corvane/services.h"
#include "internal/platform/platform.h"

namespace commands::context {
namespace {

// No field carries a default: an empty string stands for a flag that was not given, which is what
// the check in runUpdate relies on.
struct UpdateOptions {
  std::string name;
  std::string description;
  std::string body;
  std::string body_file;
  std::string availability;
};

// Works out the new body, refuses a request that would change nothing, and then sends the fields
// in one update call.
core::Status runUpdate(Invocation& inv, const corvane::Services& svc, const UpdateOptions& o) {
  std::string body = o.body;
  // The file wins over --body; "-" is a file name here, not standard input.
  if (!o.body_file.empty()) {
    // Standard input is never read by this command. The file must pass the size and UTF-8 checks
    // in ReadBodyFile, and a failure ends the run before the service is called.
    auto content = ReadBodyFile(inv, o.body_file);
    if (!content) return core::Fail(content.error());
    // The file's content replaces --body even when the file is empty, so `--body x` with an empty
    // file leaves an empty body.
    body = std::move(*content);
  }
  // The test comes after the file is read because it looks at the final body: an empty file with
  // no other flag is refused, just like `--name ""` alone. Whitespace is not trimmed, so a body of
  // one space counts as an update.
  if (o.name.empty() && o.description.empty() && body.empty() && o.availability.empty()) {
    return core::Fail(
        "nothing to update: pass at least one of --name, --description, --body/--body-file, --availability");
  }
  inv.out.Progress("Updating context...");
  // All four values are sent, including the empty ones for flags that were not given.
  auto c =
      svc.Contexts().UpdateContext(inv.ctx, inv.args.at(0), {o.name, o.description, std::move(body), o.availability});
  if (!c) return core::Fail(c.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*c));
  inv.out.PrintSuccess("Context updated");
  inv.out.PrintLabelValue("ID", c->ID);
  // Printed from the returned context, so it shows the availability in force even when this update
  // did not touch it.
  inv.out.PrintLabelValue("Availability", c->Availability);
  return core::Ok();
}

}  // namespace

void AddUpdateCmd(Command& group) {
  auto [cmd, o] =
      group.Add<UpdateOptions>({.use = "update <context-id>",
                                .short_help = "Update a context",
                                .example = "  # Promote to always-on\n"
                                           "  corvane context update <context-id> --availability always_on\n"
                                           "  corvane context update <context-id> --body-file notes.md",
                                .args = ExactArgs(1)},
                               runUpdate);
  cmd.String("--name", &o.name, "New name");
  cmd.String("--description", &o.description, "New description");
  cmd.String("--body", &o.body, "New body");
  cmd.String("--body-file", &o.body_file, "Read the new body from a file");
  cmd.String("--availability", &o.availability, "New availability: always_on, on_demand, disabled");
}

}  // namespace commands::context
