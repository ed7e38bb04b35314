// What the POSIX and Windows halves of the platform layer share; callers
// outside the layer use platform.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace platform::shared {

// The C environment functions are not thread-safe; our own callers at least
// do not race each other.
std::mutex& EnvMutex();

// A name the environment can hold: not empty, no '=' and no NUL.
bool ValidEnvName(const std::string& name);

// One byte of input, or none at the end of it.
using NextByte = std::function<core::Result<std::optional<char>>()>;

// A line read a byte at a time, so nothing after it is consumed, without its
// "\n" or "\r\n"; ErrEOF when input ends before any byte. A line of more
// than `max` bytes fails (ErrTooLarge) once its first max+1 are read. From a
// terminal (`terminal`) a line that input ends before its Enter is no
// answer either: ErrEOF, as on an empty line.
core::Result<std::string> ReadLineFrom(const NextByte& next, std::size_t max = static_cast<std::size_t>(-1),
                                       bool terminal = false);

// Whether `name` is that of a temporary file WriteFileAtomic makes for the
// target named `base`: "." base ".tmp-" and six ASCII letters or digits.
// `fold_case` compares the base as Windows matches names.
bool IsTemporaryOf(std::string_view name, std::string_view base, bool fold_case);

// Drops the last whole UTF-8 character of `line`, as backspace does at a
// masked question; false when there was none.
bool DropLastCharacter(std::string& line);

// Windows path roots, kept here so their rules are tested on every system.
bool IsWindowsSeparator(char c);
// The length of the root of `path`: "C:\" (3), "C:" (2), "\\host\share\"
// or "\" (1); 0 for a relative path.
std::size_t WindowsRootLength(std::string_view path);

// Standard output that is no terminal, written in blocks: bytes are held
// until kHeldBlock of them wait, something goes to standard error, a
// question is asked, a child shares the stream, the run ends, or they have
// waited kHeldFor (a stream of events still arrives as it comes). A failed
// write of held bytes that no writer of standard output asked for is kept
// and told by the next write or flush of it. Never destroyed, as a writer
// may still run during static destruction.
inline constexpr std::size_t kHeldBlock = 64 * 1024;
inline constexpr std::chrono::milliseconds kHeldFor{20};
struct HeldOutput {
  // Writes all of its bytes to the stream; called with `mu` held.
  core::Status (*write)(std::string_view bytes) = nullptr;
  std::timed_mutex mu;
  std::condition_variable_any due;
  std::string bytes;
  std::chrono::steady_clock::time_point since;
  std::optional<core::Error> kept;
  bool flusher = false;
};
HeldOutput& HeldStdout();
// With `mu` held: `text` held, or written after what is held when it would
// fill the block. The kept failure, if any, comes first.
core::Status HoldOrWrite(HeldOutput& h, std::string_view text);
// With `mu` held: every held byte written; the kept failure, else this one.
core::Status FlushHeld(HeldOutput& h);
// Flushes what is held, keeping a failure for the next writer. Waits at most
// `patience` for another thread that is writing the stream (it may be stuck
// on a reader that never reads; an error line is not held up behind it).
void FlushHeldKeeping(HeldOutput& h, std::chrono::milliseconds patience = std::chrono::milliseconds(200));

}  // namespace platform::shared
