/*
 * Prints debug entries one by one as progress messages, rewriting control bytes as visible text,
 * so an ESC byte comes out as the four characters \x1b.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/internal.h"
#include "internal/core/text.h"

namespace commands {

void PrintDebugEntries(const cliio::Printer& out, const std::vector<std::string>& entries) {
  for (const auto& e : entries) {
    // Replies are service text: nothing in them may drive the terminal.
    std::string safe;
    safe.reserve(e.size());
    // The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would pass the < 0x20
    // test and be escaped.
    for (unsigned char c : e) {
      if (c == '\r') continue;
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        safe += buf;
      } else {
        safe += static_cast<char>(c);
      }
    }
    out.Progress("[DEBUG] " + std::string(core::TrimRight(safe, "\n")));
  }
}

}  // namespace commands
