// Finding the runner a command names.
#pragma once

#include <string>

#include "internal/core/context.h"
#include "internal/corvane/records.h"

namespace corvane {
class Services;
}  // namespace corvane

namespace cliio {
class Printer;
}

namespace commands::shared {

// The runner named exactly `name` with a user id: the only one, or the
// caller's own among several (corvane::ChooseRunner; several that could be
// meant fail as ambiguous). When none is so named, each runner's name is
// listed as a progress line and the command fails with "runner '<name>' not
// found — available runners listed above".
core::Result<corvane::Runner> FindRunner(const cliio::Printer& out, const core::Context& ctx,
                                         const corvane::Services& svc, const std::string& name);

}  // namespace commands::shared
