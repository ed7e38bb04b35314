// Finding the runner a command names.
#pragma once

#include <string>

#include "internal/core/context.h"
#include "internal/corvane/records.h"
#include "internal/corvane/resolve.h"

namespace corvane {
class Services;
}  // namespace corvane

namespace cliio {
class Printer;
}

namespace commands::shared {

// The help of a --runner flag that picks one runner: `what` ("Runner
// (required)") and the forms the flag takes.
std::string RunnerFlagHelp(const std::string& what);

// The runner `text` names, as corvane::ChooseRunner reads it among the
// runners listed for a request that carries what `use` says. Fails as
// ChooseRunner does, naming the candidates and how to choose.
core::Result<corvane::Runner> FindRunner(const cliio::Printer& out, const core::Context& ctx,
                                         const corvane::Services& svc, const std::string& text, corvane::RunnerUse use);

}  // namespace commands::shared
