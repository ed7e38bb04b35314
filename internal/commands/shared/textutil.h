// Formatting into a string, lists of names, and a warning line on standard
// error: the small text jobs the command groups share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"

namespace cliio {
class Printer;
}

namespace commands::shared {

// printf-style formatting into a string. mingw-w64 checks plain `printf`
// formats against Microsoft's runtime (no %zu); the C++ runtime there uses
// the C99 one, which the GNU archetype describes.
#ifdef __MINGW32__
#define CORVANE_PRINTF_FORMAT gnu_printf
#else
#define CORVANE_PRINTF_FORMAT printf
#endif
// Its %s ends a text at the first NUL byte, so service text never goes
// through it: such text is joined with "+" (and Printer::Column for a column).
[[gnu::format(CORVANE_PRINTF_FORMAT, 1, 2)]] std::string Sprintf(const char* f, ...);

// What the help of a command that waits for its pushed branch says of that
// wait: how long it lasts (the facade's bound) and how it ends.
std::string PublishWaitHelp();

// A warning line on standard error, control characters escaped for a
// terminal: for what must not mix into a reply streaming on standard output.
void WarnOnStderr(const cliio::Printer& out, std::string_view text);

// Joins with `sep`.
std::string Join(const std::vector<std::string>& items, std::string_view sep);
// Trimmed, with empty items dropped.
std::vector<std::string> TrimmedNonEmpty(const std::vector<std::string>& items);
// Each id once, in first-seen order.
std::vector<std::string> Dedup(const std::vector<std::string>& ids);

// What a reply that holds fewer items than the user named leaves undone.
// `done` are the names the reply gives back, each matching one named item;
// `doneUnnamed` more items it reports done without saying which. When fewer
// than named are done, fails with "<n> of <m> <noun> not <verb>: <names>"
// (", among: <names>" when the reply does not say which).
core::Status CheckAllDone(const std::vector<std::string>& named, const std::vector<std::string>& done,
                          std::size_t doneUnnamed, std::string_view noun, std::string_view verb);

}  // namespace commands::shared
