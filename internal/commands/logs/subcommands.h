// The logs group: the group's own word reads a service's lines, its one
// subcommand lists the services. Shared by the group's files.
#pragma once

#include "internal/core/error.h"

namespace commands {
class Command;
}

namespace commands::logs {

// Makes the group node read logs: its flags, argument rule and run function.
void AddLogsRun(Command& group);
void AddServicesCmd(Command& group);

// Non-admin users are refused with 403: that becomes a message saying so,
// the service's error kept as the cause (and with it the exit status).
core::Error humanizeLogsErr(core::Error err);

}  // namespace commands::logs
