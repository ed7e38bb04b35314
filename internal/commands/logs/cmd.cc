// The logs group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/logs/subcommands.h"
#include "internal/corvane/errors.h"

namespace commands::logs {
namespace {

// Sets up the logs group, which runs by itself as well as holding subcommands: Cmd gives it its
// help texts, then AddLogsRun hangs the fetch-and-follow command and its flags on the group
// itself, and that command passes its failed fetches through humanizeLogsErr.
constexpr const char* kLogsLong = R"(Browse the logs of the platform's own services: its APIs, workers and
infrastructure such as postgres or kafka.

Requires an admin user; other users get a permission error.

Without a window the last hour is read, newest first. In text mode the lines
print in chronological order; JSON mode emits the raw page (newest first)
with nextCursor for pagination.)";

constexpr const char* kLogsExample = R"(  corvane logs services
  corvane logs tamsel --level error
  corvane logs tamsel --search "connection refused" --since 6h
  corvane logs tamsel --follow)";

}  // namespace

// Any status but 403, a 500 for instance, comes back unchanged. A follow calls this only once its
// retries are over, so transient() judges the error as the fetch gave it.
core::Error humanizeLogsErr(core::Error err) {
  if (corvane::APIStatusCode(err) == 403)
    return core::Wrap(std::move(err), "platform logs are restricted to admin users");
  return err;
}

void Cmd(Command& group) {
  group.MutableSpec().long_help = kLogsLong;
  group.MutableSpec().example = kLogsExample;
  AddLogsRun(group);
  AddServicesCmd(group);
}

}  // namespace commands::logs
