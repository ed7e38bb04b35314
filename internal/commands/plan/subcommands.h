// The plan group's subcommands, one file each.
#pragma once

#include <optional>
#include <string>

#include "internal/config/config.h"
#include "internal/core/context.h"
#include "internal/core/error.h"

namespace corvane {
class Mirel;
}

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::plan {

void AddCreateCmd(Command& group);
void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddDeleteCmd(Command& group);

// Follows the plan's planning agent live on the terminal until its session
// ends with no question open; answers questions from standard input, or
// with a fixed "Yes, proceed" when `skip`.
core::Status streamPlanningSession(Invocation& inv, const config::Config& cfg, const std::string& planID,
                                   corvane::Mirel& mirel, bool skip, const std::optional<std::string>& modelType);

}  // namespace commands::plan
