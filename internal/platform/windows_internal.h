// What the *_windows.cc files share: UTF-8 <-> UTF-16 conversion, Windows
// error codes as the errno values the portable error identities know,
// owner-only security, the console's modes and the control-event hooks.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/error.h"
#include "internal/platform/platform.h"

namespace platform::win {

std::wstring Wide(std::string_view s);
std::string Narrow(std::wstring_view s);

// The errno value whose text and identity match a Windows error code, so an
// error reads as on POSIX ("open x: no such file or directory").
int ErrnoOf(DWORD code);
core::Error LastError(std::string op, std::string path);

// `path` made absolute by GetFullPathNameW (against this process's current
// folders); empty, with the error left for GetLastError, when it fails.
std::string FullPath(std::string_view path);

// The owner-only counterpart of mode 0600 (a file) or 0700 (a folder, whose
// entries are inherited by what is made inside it): full access for the user
// running us and for SYSTEM, nobody else, and nothing inherited from above.
class OwnerOnly {
 public:
  OwnerOnly() = default;
  OwnerOnly(const OwnerOnly&) = delete;  // the parts point into each other
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  core::Status Build(bool folder);
  SECURITY_ATTRIBUTES* attrs() { return &attrs_; }

 private:
  std::vector<unsigned char> user_, acl_;  // vector storage is aligned for both
  alignas(DWORD) unsigned char system_[SECURITY_MAX_SID_SIZE] = {};
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES attrs_{};
};

// The system handle under a C runtime descriptor (0, 1, 2 or any other).
HANDLE HandleOf(int fd);
// Whether `h` is a console (input or screen buffer).
bool IsConsole(HANDLE h);
// Writes all of `text`; to a console as UTF-16, so any code page shows it.
// Fails as WriteStd does (WriteFailureOf the system's code).
core::Status WriteText(HANDLE h, std::string_view text);
// The two halves of WriteText, for a caller that knows what `h` is. A byte
// write blocked on a reader that never reads is cancelled by a Ctrl-C for
// NotifyContext; one begun after such a Ctrl-C waits for its reader a
// second at most (CancellableIO), or with `refuse_after_interrupt` fails at
// once instead.
core::Status WriteConsoleText(HANDLE h, std::string_view text);
core::Status WriteBytes(HANDLE h, std::string_view text, bool refuse_after_interrupt = false);
// A failed write's system code as WriteStd tells it: ERROR_NO_DATA,
// ERROR_BROKEN_PIPE and ERROR_PIPE_NOT_CONNECTED are ErrReaderGone(), ERROR_OPERATION_ABORTED (a cancelled
// write) ErrInterrupted(), anything else WriteError with the system's text.
core::Error WriteFailureOf(DWORD code);
// The system's message for `code`, without its final period and line end.
std::string SystemText(DWORD code);

// Whether the console screen `out`, its mode taking virtual-terminal
// sequences, carries them out: a console that accepts the mode may still
// keep them as text in its cells (Wine's). Tells by the cursor, which
// writing a sequence that changes nothing visible moves only there; the
// cells and the cursor are put back either way.
bool CarriesOutSequences(HANDLE out);

// The console attributes a cell is drawn with, `own` (the screen's at
// start) standing for the console's own colours: bold brightens the
// foreground, reverse swaps the two.
WORD CellAttributes(const ConsoleCell& cell, WORD own);

// While one lives, the calling thread's synchronous I/O is cancelled by a
// Ctrl-C (or the console closing) for NotifyContext, if the event comes
// while it lives. One made after such an event is left to complete (a run's
// last words after the interrupt), for kAfterInterruptMs: a reader that
// has not taken it by then never will, and it is cancelled. Interrupted()
// tells whether such an event has come since the subscriptions were last
// all released.
class CancellableIO {
 public:
  static constexpr DWORD kAfterInterruptMs = 1000;
  CancellableIO();
  ~CancellableIO();
  CancellableIO(const CancellableIO&) = delete;
  CancellableIO& operator=(const CancellableIO&) = delete;
  bool Interrupted() const;

 private:
  HANDLE thread_;
  HANDLE overdue_ = nullptr;  // the bound's timer, for one made after the event
  unsigned long long id_ = 0;
};
// CancellableIO::Interrupted without making one.
bool ControlEventCame();

// Standard error after such an event is either the run's, whose writes
// (its error line among them) go on, or the ending's, which writes the
// error line of a run that has not ended by itself: the first to begin a
// write takes it, and WriteStd refuses the run's writes once the ending has
// it. TakeStdErrForEnding tells whether the ending has it now.
bool TakeStdErrForEnding();
// Whether standard error's last write ended inside a line.
bool StdErrLineOpen();

// Work to do before the process ends through a console control event
// (Ctrl-C without anybody listening, a second Ctrl-C, the console closed):
// putting console modes back. Hooks run on the event's thread; Remove may be
// called with an id already run or removed.
int AddRestoreHook(std::function<void()> hook);
void RemoveRestoreHook(int id);
// Runs every hook once (also at a normal exit).
void RunRestoreHooks();

// The console control handler, installed once; tests call it directly to
// stand for the event.
BOOL WINAPI OnControlEvent(DWORD type);
void InstallControlHandler();

// While one is held, Ctrl-C and Ctrl-Break are a key at the question being
// asked, as on a POSIX terminal with signals off: the control event neither
// cancels contexts nor ends the process, and Pressed() tells the reader.
class InterruptClaim {
 public:
  InterruptClaim();
  ~InterruptClaim();
  InterruptClaim(const InterruptClaim&) = delete;
  InterruptClaim& operator=(const InterruptClaim&) = delete;
  bool Pressed() const;
  // Whether a Ctrl-C came since the last call (or since the claims began).
  bool TakePress();
};

// ---- Console input ----------------------------------------------------------

// What one console input record means to a reader: a UTF-16 unit typed
// `repeat` times (the halves of a pair come in records of their own), a
// named key ("up"), both or, with repeat 0, nothing.
struct KeyInput {
  wchar_t unit = 0;
  std::string key;
  WORD repeat = 0;
  // A key pressed with no code, no character and no scan code: Wine's
  // console hands over each escape sequence it does not know so, the
  // markers around a bracketed paste among them.
  bool unnamed = false;
};
KeyInput TranslateKey(const INPUT_RECORD& rec);

// Whether the console's own line editing takes the record: any key pressed
// but a lone modifier (arrows and function keys edit and recall lines) and
// a character composed on Alt's release.
bool IsLineInput(const INPUT_RECORD& rec);

// A wait on a console handle as a result: true when it is signalled, false
// after the timeout, an error when the wait failed (`error` being the
// system's code then), which waiting again would only repeat.
core::Result<bool> WaitOutcome(DWORD result, DWORD error);
core::Result<bool> WaitInput(HANDLE h, DWORD timeout_ms);

// ---- Environment ------------------------------------------------------------

// The variables with names folded so that an exact lookup finds what the
// system's own lookup finds: each name upper-cased, the first of names that
// differ only in case kept, as GetEnvironmentVariable finds it.
std::vector<std::pair<std::string, std::string>> FoldNames(std::vector<std::pair<std::string, std::string>> vars);

}  // namespace platform::win
