// What a check recorded for --debug, written to standard error.
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/shared/debuglog.h"
#include "internal/core/text.h"

namespace commands::shared {

void PrintDebugEntries(const cliio::Printer& out, const std::vector<std::string>& entries) {
  for (const auto& e : entries) {
    // Replies are service text: nothing in them may drive the terminal. The
    // dumps' CRLF line ends read as plain line ends.
    std::string lines;
    lines.reserve(e.size());
    for (char c : e) {
      if (c != '\r') lines += c;
    }
    out.Progress("[DEBUG] " + core::EscapeControls(core::TrimRight(lines, "\n")));
  }
}

}  // namespace commands::shared
