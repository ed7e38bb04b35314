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
// "\n" or "\r\n"; ErrEOF when input ends before any byte. From a terminal,
// the escape sequences of keys and paste markers are left out of it. A line of more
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

// Takes out of typed input the escape sequences a terminal sends for keys
// (arrows, Home, End, Delete, function keys: CSI and SS3 sequences) and the
// markers around a bracketed paste, keeping the text pasted between them.
// Fed one byte (or, from the Windows console, one character) at a time.
class EscapeSequences {
 public:
  // Whether `c` is input of its own; false for ESC and what follows it in a
  // sequence. A byte that cannot continue a sequence ends it and counts as
  // input: after an ESC on its own, the next key (Alt with a key) is kept.
  bool IsText(char32_t c);
  // Input paused: an ESC on its own was the Escape key, a sequence cut off
  // is dropped, and a paste whose end marker never came is over.
  void Pause();
  // Whether a pause would change anything: within a sequence or a paste.
  bool Waiting() const { return state_ != State::kText || paste_; }
  // Within a bracketed paste: its line ends and control bytes are no keys.
  bool InPaste() const { return paste_; }

 private:
  enum class State { kText, kEscape, kCSI, kSS3 };
  State state_ = State::kText;
  std::string params_;  // a CSI's parameter bytes, which tell the paste markers apart
  bool paste_ = false;
};

// The keys of one question typed at a terminal whose own echo and line
// editing are off, read alike on every build: Enter answers; Ctrl-C
// interrupts; Ctrl-D on an empty line ends the input (mid-line it is
// ignored); backspace drops the last whole character and Ctrl-U the line;
// keys that send escape sequences edit nothing and leave nothing; a
// bracketed paste gives its text, its line ends and control bytes dropped.
// What is shown for each character typed is the mask, or with `show_typed`
// the character itself.
class QuestionKeys {
 public:
  enum class Step { kMore, kAnswered, kEnded, kInterrupted };
  QuestionKeys(std::string mask, bool show_typed) : mask_(std::move(mask)), show_typed_(show_typed) {}
  // One byte typed (from the Windows console, a character's UTF-8 bytes one
  // by one); what the terminal is to show for it is added to `echo`.
  Step Feed(unsigned char c, std::string& echo);
  // Input paused (see EscapeSequences::Pause).
  void Pause() { keys_.Pause(); }
  bool Waiting() const { return keys_.Waiting(); }
  bool InPaste() const { return keys_.InPaste(); }
  const std::string& Line() const { return line_; }

 private:
  // The columns `text` took on the screen.
  std::size_t Shown(std::string_view text) const;

  std::string mask_;
  bool show_typed_;
  EscapeSequences keys_;
  std::string line_;
};

// A question's example, shown after its prompt until the first key.
class Placeholder {
 public:
  explicit Placeholder(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }
  // What takes it off the screen the first time it is called (its columns
  // stepped back over, blanked and stepped back over again: escape
  // sequences of its colour take none); nothing after.
  std::string Erase();

 private:
  std::string text_;
  bool erased_ = false;
};

// How long the rest of an escape sequence may take after its ESC: a
// terminal sends a key's sequence at once, and nobody types Escape and the
// next key this fast.
inline constexpr int kEscapeSequenceGapMs = 100;

// Windows path roots, kept here so their rules are tested on every system.
bool IsWindowsSeparator(char c);
// The length of the root of `path`: "C:\" (3), "C:" (2), "\\host\share\"
// or "\" (1); 0 for a relative path.
std::size_t WindowsRootLength(std::string_view path);

// Standard output that is no terminal, written in blocks: bytes are held
// until kHeldBlock of them wait, something goes to standard error, a
// question is asked, a child shares the stream, the run ends, or they have
// waited kHeldFor (a stream of events still arrives as it comes; a line
// begun alone waits kLineBegunFor). A block
// that fills goes out up to its last line end, the line begun staying for
// its end; once a signal has come for the run, only whole lines go out, and
// after a line begun is dropped so nothing more is taken. A
// failed write of held bytes that no writer of standard output asked for is
// kept, told by the next write or flush of it, and reported to the watcher
// (WatchFailure) at once, so a run that only waits still ends. Where no
// thread can be had to write what has waited, nothing is held. Never
// destroyed, as a writer may still run during static destruction.
inline constexpr std::size_t kHeldBlock = 64 * 1024;
inline constexpr std::chrono::milliseconds kHeldFor{20};
inline constexpr std::chrono::milliseconds kLineBegunFor{100};  // a line begun, alone
struct HeldOutput {
  // Writes all of its bytes to the stream; called with `mu` held.
  core::Status (*write)(std::string_view bytes) = nullptr;
  // Whether a signal has come that ends the run.
  bool (*signalled)() = nullptr;
  std::timed_mutex mu;
  std::condition_variable_any due;
  std::string bytes;
  std::chrono::steady_clock::time_point since;
  std::optional<core::Error> kept;
  bool tell = false;  // a kept failure the watcher has not heard of
  bool flusher = false;
  bool unthreaded = false;  // the flusher could not be started
  // A line begun was dropped as a signal ended the run: nothing more is
  // taken (ErrInterrupted).
  bool cut = false;
  // Held while the watcher is called, so letting it go waits for a call
  // under way.
  std::mutex watch_mu;
  std::function<void()> watch;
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
// Sets the function told (on the flusher's thread, no lock of the stream
// held) of a kept failure; null stops it, once a call under way has ended.
void WatchFailure(HeldOutput& h, std::function<void()> watch);
// How much of `bytes` goes out when only whole lines may: up to and with
// the last line end, none when there is none.
std::size_t WholeLines(std::string_view bytes);

}  // namespace platform::shared
