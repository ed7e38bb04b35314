// Operating-system specifics in one place: signals, terminal input, the
// user configuration directory, owner-only files, the environment and
// running the user's editor. Everything else in the program stays portable;
// only the *_posix.cc and *_windows.cc files touch the OS.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace platform {

// ---- Errors -----------------------------------------------------------------

// Identities carried by OS failures; test with err.Is(platform::ErrNotExist()).
const core::Error& ErrNotExist();     // no such file or directory
const core::Error& ErrExist();        // already exists
const core::Error& ErrPermission();   // permission denied
const core::Error& ErrNotTerminal();  // the descriptor is not a terminal
const core::Error& ErrEOF();          // input ended before anything was read
const core::Error& ErrInterrupted();  // the user pressed Ctrl-C while we read
const core::Error& ErrNoConfigDir();  // XDG_CONFIG_HOME and HOME (Windows: APPDATA) unusable
const core::Error& ErrNotRegular();   // a FIFO, device, socket or folder where a file was expected
const core::Error& ErrTooLarge();     // a file over the size its reader accepts

// A failed system call on a path: "open /x/y: no such file or directory".
// Found with err.As<platform::OSError>(); its chain holds the identity above
// that matches the error number, when there is one.
class OSError : public core::Error::Node {
 public:
  OSError(std::string op, std::string path, int code);
  std::string Text() const override;
  // The system's reason alone, lower-case: "permission denied".
  std::string Reason() const;
  const core::Error* Unwrap() const override { return kind_ ? &*kind_ : nullptr; }
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  int code() const { return code_; }

 private:
  std::string op_, path_;
  int code_;
  std::optional<core::Error> kind_;
};
core::Error MakeOSError(std::string op, std::string path, int code);

// ---- Process start ----------------------------------------------------------

// The command line as UTF-8 words, the program's name first: argv as given on
// POSIX; on Windows the wide command line, converted.
std::vector<std::string> Arguments(int argc, char** argv);

// Readies the standard streams once at start: on Windows they become binary
// (the same bytes as on POSIX, no "\r\n"), consoles show UTF-8 and, where
// they can, styles through virtual-terminal mode; every console mode changed
// is put back when the process ends, also by Ctrl-C, an exception nobody
// catches or std::terminate. On POSIX, before anything else makes a
// descriptor, each standard stream that the process started without is held
// by /dev/null: a closed standard input reads as at its end, a closed
// standard error takes what it is given, and WriteStd fails on a closed
// standard output.
void InitStreams();

// Whether `fd` is a console that shows styles: on Windows, whether its
// virtual-terminal mode is on (InitStreams switches it on); none on POSIX,
// where TERM decides.
std::optional<bool> ConsoleShowsStyles(int fd);

// ---- Standard output and error ----------------------------------------------

// Writes all of `text` to standard output (fd 1) or standard error (fd 2) and
// flushes it. Pipes and files get the bytes as they are. On Windows a console
// gets the text as UTF-16, and a UTF-8 character cut off at the end of `text`
// waits for the rest of it in the next write to that stream. A stream that
// takes no bytes now (a full pipe, one left non-blocking by whoever started
// us) is waited on; its flags are never changed, as they are shared with
// that process. Fails with an error that Is:
//   ErrReaderGone()   the reader of a pipe has gone;
//   ErrInterrupted()  a signal (a console's Ctrl-C) arrived for NotifyContext
//                     while the stream took no bytes, so a run blocked on a
//                     reader that never reads still ends (on Windows a
//                     standard output that is no console takes nothing
//                     after such a Ctrl-C);
// or with WriteError's error for any other failure (a full disk, or on POSIX
// a standard output that the process started without: "write error: Bad
// file descriptor").
// Standard output that is no terminal (a pipe, a file) is written in blocks:
// what it holds goes out before anything goes to standard error, before a
// child shares the stream, once it has waited a moment, at FlushStd and at
// exit; a write of held bytes that fails then is told by the next WriteStd
// or FlushStd of standard output, and at once to WatchHeldFailure's
// function. A pipe is written in pieces that end at line ends, and once a
// signal has come for NotifyContext what is held goes out in whole lines
// only, the reader given a moment for each piece: a signal never leaves a
// line cut (but one longer than PIPE_BUF).
core::Status WriteStd(int fd, std::string_view text);
// Writes what standard output holds; the failure is WriteStd's.
core::Status FlushStd();
// The same, keeping a failure for the next WriteStd or FlushStd.
void FlushStdKeeping();
// Calls `failed` when a write of held standard output that no writer asked
// for has failed (on a thread of the platform's, no lock of the stream
// held), so a run that only waits ends as a failed write ends it; the next
// WriteStd or FlushStd of standard output gives the failure. Null stops
// the calls, once one under way has ended.
void WatchHeldFailure(std::function<void()> failed);
// Identity of a write whose reader has gone: nobody is left to tell.
const core::Error& ErrReaderGone();
// A failed write as the user reads it, in the system's words:
// "write error: No space left on device". Is the identity of `code` (an
// errno value) where there is one.
core::Error WriteError(int code, std::string system_text);
// WriteStd's failure for an errno value: EPIPE is ErrReaderGone().
core::Error StdWriteFailure(int code);
// Whether standard output (1) or standard error (2) is a terminal, asked of
// the system once for each stream's handle.
bool StdIsTerminal(int fd);
// How much of `bytes` is whole characters: all of it, except for a last
// character begun but not ended (at most 3 bytes), which later bytes may
// complete. Bytes that no later byte can make a character count as whole,
// so they are shown (as U+FFFD) rather than held back.
std::size_t WholeUTF8Prefix(std::string_view bytes);

// ---- Signals ----------------------------------------------------------------

// A child of `parent` cancelled when the process receives an interrupt or
// terminate signal. The returned function releases the subscription (safe to
// call more than once); after the last release the previous signal handling
// is back. Once a signal has cancelled the contexts, handling reverts to the
// default at once, so a second Ctrl-C ends a program that is stuck.
std::pair<core::Context, std::function<void()>> NotifyContext(const core::Context& parent);
// Called once the run's work is done and the process is to end by itself:
// an interrupt from then on changes nothing. A Windows console's Ctrl-C
// would otherwise end the process on a thread of its own, with a status of
// the system's, while the run's own exit is under way (the two may wait on
// each other for ever). POSIX: nothing changes, as a signal then ends the
// process at once.
void DropInterruptsWhileEnding();
// Makes an interrupt that cancelled the run end the process if the run has
// not ended `grace` after it, and a second interrupt end it at once: with
// status 1 and `error_line` on standard error (on a line of its own, unless
// a write of standard error began after the interrupt, as the run's own
// error line does), given a second at most to be taken. On Windows a write
// to a pipe the system cannot cancel (one of the host's, under an emulator)
// would otherwise keep an interrupted run waiting for a reader that never
// reads, and the second Ctrl-C end it with a status of the system's. The
// entry point calls it once, after NotifyContext. POSIX: nothing changes, as
// a signal ends a blocked write there and a second one ends the process.
void EndInterruptedRunWithin(std::chrono::milliseconds grace, std::string error_line);

// Makes a write past the file size limit fail with an error instead of
// ending the process, so a failed write still removes its temporary file.
// The entry point calls it once at start.
void IgnoreFileSizeSignal();

// Makes a hang-up, interrupt or terminate signal that would end the process
// (its default) wait while a configuration write holds its lock, and end the
// process as it would have once the lock is let go: a terminal closed during
// a write leaves neither the lock file nor the write's temporary file. A
// signal ignored or handled by whoever started us is left as it is. The
// entry point calls it once at start, before any signal is subscribed to.
void HoldBackEndingSignalsInWrites();

// Notices the terminal going away while it exists: SIGHUP on POSIX (a
// hang-up ignored by whoever started us stays ignored), the console window
// being closed on Windows, where the process is kept alive until the watch
// ends so the caller can put the console back first.
class HangUpWatch {
 public:
  HangUpWatch();
  ~HangUpWatch();
  HangUpWatch(const HangUpWatch&) = delete;
  HangUpWatch& operator=(const HangUpWatch&) = delete;
  bool HungUp() const;
};

// Notices a quit signal (SIGQUIT, as "kill -QUIT" sends) while it exists,
// where it would end the process on the spot (its default) with the
// terminal as the program had set it. The caller puts the terminal back
// and then calls EndAsSignalled. A quit signal ignored or handled by
// whoever started us is left to them. Windows has no such signal: Quit()
// is never true there.
class QuitWatch {
 public:
  QuitWatch();
  ~QuitWatch();
  QuitWatch(const QuitWatch&) = delete;
  QuitWatch& operator=(const QuitWatch&) = delete;
  bool Quit() const;
  // Ends the process by the quit signal, as it would have ended without
  // the watch; returns only where it did not (no signal came).
  void EndAsSignalled();
};

// Stops the job as the terminal's suspend key (Ctrl-Z) does, for a program
// that reads its keys raw and so gets that key as a character: whatever
// handles the stop signal (a screen library putting the terminal back
// first) runs, and the call returns once the job is continued. False, with
// nothing done, where there is no job control (Windows) or the stop signal
// is ignored.
bool SuspendJob();

// ---- Terminal ---------------------------------------------------------------

bool IsTerminal(int fd);

struct TermSize {
  int cols = 0;
  int rows = 0;
};
core::Result<TermSize> TerminalSize(int fd);

// Whether the terminal on `fd` can give no more input: it hung up, its
// input failed, or it is at its end (readable with nothing to read). Never
// waits; false while input may still come.
bool TerminalInputEnded(int fd);

// One line from `fd` (default standard input) without the line end ("\n" or
// "\r\n"). Reads byte by byte so nothing after the line is consumed. Fails
// with ErrEOF when input ends before any byte; a last line without a newline
// is returned as it is, except from a terminal, where it was never confirmed
// and fails with ErrEOF too. Returns early with the context's error.
// From a terminal, the escape sequences of keys (arrows, Home, End, Delete,
// function keys) and the markers of a bracketed paste are no part of the
// line. A line longer than `max` bytes fails, with an error that
// Is(ErrTooLarge()), once its first max+1 bytes are read.
core::Result<std::string> ReadLine(const core::Context& ctx, int fd = 0,
                                   std::size_t max = static_cast<std::size_t>(-1));
// The failure of a line read past `max` bytes; it Is(ErrTooLarge()).
core::Error ErrLineTooLong(std::size_t max);
// Everything left on `fd` up to the end of input, unchanged (empty when the
// input is already at its end). Returns early with the context's error; more
// than `max` bytes fail, with an error that Is(ErrTooLarge()), once they are
// read, so input that never ends is not read forever.
core::Result<std::string> ReadAll(const core::Context& ctx, int fd, std::size_t max);

struct MaskedReadOptions {
  int in_fd = 0;           // must be a terminal
  int out_fd = 2;          // where the mask characters are echoed
  std::string mask = "*";  // echoed per character typed; empty echoes nothing
  // Each character typed is shown as itself instead of the mask: a question
  // whose answer may be seen, edited by the same keys.
  bool show_typed = false;
  // Written to out_fd once echo is off, so an answer typed right after the
  // prompt appears is never shown.
  std::string prompt;
  // An example written after the prompt (escape sequences of its colour
  // allowed) and taken off the screen by the first key, so that nothing
  // typed is drawn behind it.
  std::string placeholder;
};
// Reads a line from the terminal with echo off (password style). The
// terminal's modes are restored on every way out: Enter, Ctrl-C (gives
// ErrInterrupted), Ctrl-D on an empty line or the end of input, also in the
// middle of a line (ErrEOF: nothing typed is an answer until Enter), a
// cancelled context,
// and a terminate or hang-up signal arriving meanwhile. Backspace removes the
// last character, Ctrl-U the whole line. Keys that send escape sequences
// (arrows, Home, End, Delete) change nothing and leave nothing in the line;
// an ESC that nothing follows at once is the Escape key, dropped alone. A
// bracketed paste gives its text, its line ends and control bytes dropped.
// Fails with ErrNotTerminal when `in_fd` is not a terminal.
core::Result<std::string> ReadMaskedLine(const core::Context& ctx, const MaskedReadOptions& opts = {});

// Makes the C library's character functions work in UTF-8 whatever the
// locale says (the curses screen reads and writes through them).
void UseUTF8CharacterLocale();

// The dashboard's screen where there is no curses (the Windows console):
// the alternate screen, a hidden cursor and raw key input, all put back by
// Close or the destructor. A console that takes virtual-terminal sequences
// but shows them as text (Wine's) is drawn cell by cell instead, its
// visible contents put back at the end. While the screen is open Ctrl-C is
// a key ("\x03"), also where the console raises it as a control event.
// Open fails on POSIX.
struct ConsoleEvent {
  enum class Kind { kNone, kKey, kResize, kFailed };
  Kind kind = Kind::kNone;
  char32_t ch = 0;  // a typed character (kKey without a name)
  std::string key;  // a named key: "up", "pgdown", "shift+tab", ...
  TermSize size;    // kResize
  // kFailed: the console cannot be read any more (it was detached); every
  // later call would fail the same way.
  std::optional<core::Error> error;
};
// One cell of a screen drawn cell by cell.
struct ConsoleCell {
  char32_t ch = U' ';  // 0: the right half of the wide character before it
  // The sixteen colours by their ANSI numbers (8-15 the bright ones); -1
  // for the console's own.
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
  bool operator==(const ConsoleCell&) const = default;
};
class ConsoleScreen {
 public:
  virtual ~ConsoleScreen() = default;
  virtual TermSize Size() = 0;
  // Whether the screen is drawn with DrawCells; else with Write.
  virtual bool DrawsCells() const = 0;
  // Writes text with virtual-terminal sequences to the screen.
  virtual void Write(std::string_view text) = 0;
  // A frame of rows of `cols` cells each, from the top left of the screen.
  virtual void DrawCells(const std::vector<ConsoleCell>& cells, int cols) = 0;
  // The next key or size change, or kNone after `timeout`.
  virtual ConsoleEvent Next(std::chrono::milliseconds timeout) = 0;
  virtual void Close() = 0;
};
core::Result<std::unique_ptr<ConsoleScreen>> OpenConsoleScreen();

// The name of a key the console reports by its virtual-key code (Windows
// VK_ values), as the dashboard names keys; empty for keys it leaves alone.
std::string ConsoleKeyName(unsigned virtual_key, bool shift);

// ---- Files ------------------------------------------------------------------

// The user configuration directory: $XDG_CONFIG_HOME when set to an absolute
// path, else $HOME/.config; ErrNoConfigDir when neither is usable.
core::Result<std::string> UserConfigDir();
// The same rule on given values of XDG_CONFIG_HOME and HOME.
core::Result<std::string> UserConfigDirFrom(const std::optional<std::string>& xdg_config_home,
                                            const std::optional<std::string>& home);
// The user configuration directory as the variables `lookup` gives name it:
// the rule above on POSIX, %APPDATA% on Windows.
core::Result<std::string> UserConfigDirIn(const std::function<std::optional<std::string>(const std::string&)>& lookup);
// The user's configuration file as help texts name it by default:
// "~/.config/corvane/.env", on Windows "%APPDATA%\corvane\.env".
std::string DefaultConfigFileDisplay();
// The system's folder separator: '/', on Windows '\\'.
char PathSeparator();
// `name` inside `dir`: joined by the system's separator unless `dir` ends
// in one.
std::string JoinPath(const std::string& dir, const std::string& name);
// Where the last folder separator of `path` stands ("/"; on Windows "\\"
// too), npos when there is none.
std::size_t LastPathSeparator(std::string_view path);
// Whether `path` is absolute ("/x"; on Windows also "C:\x", "\\host\share").
bool IsAbsolutePath(std::string_view path);
// `path` as the system reads it from inside the absolute folder `base`: a
// relative path joined to it, an absolute one as it is. On Windows "\x" and
// "/x" lie on base's drive or share, and "D:x" in D:'s current folder, which
// is base itself when base is on D:. An empty base or path is returned as is.
std::string ResolvePath(const std::string& base, const std::string& path);
// The Windows rule of ResolvePath on any system; a drive other than base's
// stands at its root, as Windows takes it when it knows no current folder
// for that drive.
std::string ResolveWindowsPath(std::string_view base, std::string_view path);

core::Result<std::string> Getwd();

// Creates `path` and any missing parents with `mode` (owner-only by default).
// Existing folders are left as they are.
core::Status MkdirAll(const std::string& path, unsigned mode = 0700);

// On Windows an owner-only mode (nothing for group and others) gives the file
// or folder made a DACL for the user and SYSTEM alone, also when
// keep_existing_mode is set: there only the read-only attribute is kept.
struct WriteOptions {
  unsigned mode = 0600;      // permission of the written file
  unsigned dir_mode = 0700;  // for folders that have to be created
  // Keep the permission of a file that already exists instead of `mode`.
  bool keep_existing_mode = false;
  // Refuse, as a write in place would be refused, to replace a file its
  // owner made read-only (no owner write bit; on Windows the read-only
  // attribute), whoever runs us: "open <path>: permission denied".
  bool refuse_read_only = false;
  // The caller holds the lock that every writer of the target takes, so a
  // temporary file of an earlier write still beside the target (its name is
  // "." and the target's, ".tmp-" and six letters or digits) was left by a
  // writer that crashed or was killed, and holds a copy of what it wrote:
  // it is removed before this write makes its own.
  bool remove_stale_temporaries = false;
};
// Replaces the file at `path` with `data` so that readers see either the old
// or the new content, never a part: the data goes to a temporary file in the
// same folder, is flushed to disk and renamed over the target. A symbolic
// link at `path` is written through (its target is replaced).
core::Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& opts = {});
// The name WriteFileAtomic of `path` replaces: the target its symbolic links
// lead to (also a missing one), or `path` itself.
core::Result<std::string> WrittenPath(const std::string& path);

// The whole file. A missing file fails with an error that Is(ErrNotExist()).
core::Result<std::string> ReadFile(const std::string& path);
// The whole of a regular file (or a link to one) of at most `limit` bytes.
// The open never blocks, so a FIFO or a device fails at once, with an error
// that Is(ErrNotRegular()); a longer file fails with one that Is(ErrTooLarge()).
core::Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit);

// The whole of a file that may also be a pipe, a FIFO or a device (as a
// shell's "<(cmd)" names one), of at most `limit` bytes: a longer one fails
// with an error that Is(ErrTooLarge()). An open or a read that waits (a FIFO
// nobody writes) ends as soon as an interrupt or terminate signal arrives
// for NotifyContext, or the context ends, with the context's error (on
// Windows a read that waits is not ended; the context is looked at after).
core::Result<std::string> ReadFileWithin(const core::Context& ctx, const std::string& path, std::size_t limit);

core::Status Chmod(const std::string& path, unsigned mode);

// std::fopen by the UTF-8 name (the wide name on Windows); errno tells why
// it returned null.
std::FILE* OpenFile(const std::string& path, const char* mode);
// A new file "<prefix>XXXXXX" in the system's temporary folder, open for
// reading and writing in binary; null with errno set when it cannot be made.
std::FILE* CreateTempFile(const std::string& prefix, std::string* path);

// Asks for huge pages under a large buffer written once end to end; only a
// hint, nothing where the system has no such advice.
void AdviseHugePages(char* p, std::size_t size);
// The processors this process may run on (at least 1): those its affinity
// allows, not all the machine has.
unsigned UsableProcessors();

// The local time of `t` in the system's time zone; false when it has none.
bool LocalTime(std::time_t t, std::tm* out);

// A new random (version 4) UUID in lower-case text.
std::string NewUUID();

enum class FileKind { kMissing, kRegular, kDirectory, kSymlink, kOther };
// The kind of the entry at `path`; with follow_links a link reports what it
// points to (a dangling link is kMissing). Only unexpected failures (for
// example permission) are errors.
core::Result<FileKind> KindOf(const std::string& path, bool follow_links = true);
// True for a regular file or a link to one.
core::Result<bool> IsRegularFile(const std::string& path);
// True when an entry of any kind (also a dangling link) exists at `path`.
core::Result<bool> Exists(const std::string& path);
// True when both paths name the same existing file.
core::Result<bool> SameFile(const std::string& a, const std::string& b);

// ---- Environment ------------------------------------------------------------

// The value of `name`, or none when unset. An empty value is returned as
// empty text; callers that treat empty as unset check for it.
std::optional<std::string> LookupEnv(const std::string& name);
// The value of `name`, empty when unset.
std::string Getenv(const std::string& name);
core::Status Setenv(const std::string& name, const std::string& value);
core::Status Unsetenv(const std::string& name);
// Every variable as (name, value), in the order the process holds them.
std::vector<std::pair<std::string, std::string>> Environ();
// Every variable named so that finding a name exactly finds what
// LookupEnv(name) does: Environ() on POSIX; on Windows, where names match
// without regard to case, each name upper-cased, and of names that differ
// only in case the first (the one the system's lookup finds).
std::vector<std::pair<std::string, std::string>> EnvironForLookup();

// ---- Processes --------------------------------------------------------------

// Splits an editor command such as `code --wait` or `"my editor" -n` into
// words as a POSIX shell splits them: white space parts words, '...' keeps
// its text as written, "..." too but for a backslash before $ ` " \ or a line
// end, and a backslash outside quotes keeps the next character. On Windows a
// backslash is an ordinary character, as in its paths. Nothing is expanded
// and no shell runs the words, so the value cannot inject commands; an
// unterminated quote is an error. On Windows a batch file runs under
// cmd.exe; RunAttached refuses to hand one an argument that cmd.exe would
// read as syntax.
core::Result<std::vector<std::string>> SplitCommand(std::string_view command);

// The editors tried, in order, when the user names none: nano, then vi; on
// Windows notepad.
const std::vector<std::string>& FallbackEditors();

// `arg` as a word of a Windows command line, quoted by the C runtime's rules
// so that the program started sees it unchanged.
std::string QuoteWindowsArgument(std::string_view arg);

// The error RunAttached gives when the program is not on the search path
// ("exec: "x": executable file not found in $PATH"), so that a caller can
// try another one.
class ProgramNotFound : public core::Error::Node {
 public:
  explicit ProgramNotFound(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// Runs argv[0] (looked up on the search path) with the remaining arguments,
// sharing this process's standard input, output and error, and waits for it.
// Fails when it cannot be started (ProgramNotFound, or the system's error) or
// does not exit with 0 ("exit status 2", "signal: killed").
core::Status RunAttached(const std::vector<std::string>& argv);
// The same with the child's environment (its PATH finds the program) and
// working folder ("" for this process's) given.
core::Status RunAttached(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env, const std::string& dir);

// Opens `file` in the editor named by `command` (its words from SplitCommand,
// then the file as the last argument) and waits until the editor exits.
core::Status RunEditor(std::string_view command, const std::string& file);

}  // namespace platform
