// The discovery tree's subcommands, each added by its own file, and what
// they share: the status glyphs and the run details block.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/commands/shared/outcome.h"
#include "internal/core/error.h"
#include "internal/corvane/discovery.h"

namespace cliio {
class Printer;
}

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::discovery {

void AddCreateCmd(Command& group);
void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddUpdateCmd(Command& group);
void AddCancelCmd(Command& group);
void AddDeleteCmd(Command& group);
void AddContinueCmd(Command& group);
void AddVersionsListCmd(Command& group);
void AddVersionsGetCmd(Command& group);
void AddVersionsLogsCmd(Command& group);
void AddVersionsExecuteCmd(Command& group);
void AddVersionsCreateCmd(Command& group);
void AddVersionsUpdateCmd(Command& group);
void AddExperimentsListCmd(Command& group);
void AddExperimentsGetCmd(Command& group);
void AddExperimentsCreateCmd(Command& group);
void AddExperimentsUpdateCmd(Command& group);
void AddExperimentsDeleteCmd(Command& group);
void AddBaselineExecuteCmd(Command& group);
void AddBaselineSetCmd(Command& group);
void AddMetricsSchemaSetCmd(Command& group);
void AddMetricsCmd(Command& group);

void PrintRunDetails(const Invocation& inv, const corvane::DiscoveryRun& run);
// A dispatched execution, in either mode: the record, and in text mode the
// success line, the process and the task. A reply that reports the `what`
// as failed, or names no process (nothing runs), has no success line and
// ends the command with an error after the record.
core::Status ReportDispatch(const Invocation& inv, std::string_view success, std::string_view what,
                            const corvane::DiscoveryDispatch& d);
// "[a b c]".
std::string ListForm(const std::vector<std::string>& items);
// At most `max` bytes: longer text is cut to max-1 bytes, back to a
// character boundary, and "…" appended.
std::string Cut(std::string_view text, size_t max);
// The optional integer as decimal, "-" when absent.
std::string OrDash(const std::optional<std::int64_t>& n);

}  // namespace commands::discovery
