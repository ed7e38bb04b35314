// What a check recorded for --debug, written to standard error.
#pragma once

#include <string>
#include <vector>

namespace cliio {
class Printer;
}

namespace commands::shared {

// Writes what a check recorded for --debug to standard error, each dump
// marked and with control characters other than newline and tab escaped.
void PrintDebugEntries(const cliio::Printer& out, const std::vector<std::string>& entries);

}  // namespace commands::shared
