// Drives the real binary through a pseudo-terminal, for prompts, masked
// input and anything that behaves differently on a terminal. POSIX only: on
// Windows Start fails, and a test that needs a terminal starts with
// TESTKIT_NEEDS_PTY() so it is reported as skipped there.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "tests/testkit/runner.h"

#ifdef _WIN32
#define TESTKIT_NEEDS_PTY() GTEST_SKIP() << "needs a POSIX pseudo-terminal"
#else
#define TESTKIT_NEEDS_PTY() static_cast<void>(0)
#endif

namespace testkit {

struct PtyOptions {
  std::string binary = DefaultBinary();
  Pairs env;                         // added to the sandbox environment (and TERM)
  const Sandbox* sandbox = nullptr;  // none: a fresh one owned by the session
  std::string workdir;
  int rows = 24;
  int cols = 80;
  std::string term = "xterm-256color";
};

class PtySession {
 public:
  // Starts the program on a new pseudo-terminal.
  static core::Result<std::unique_ptr<PtySession>> Start(const std::vector<std::string>& args,
                                                         const PtyOptions& opts = {});
  ~PtySession();  // kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Waits until the output after the previous match contains `text`; the
  // next expectation starts after it. Fails with the output seen so far.
  core::Status ExpectOutput(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The same with a regular expression (RE2 syntax, searched, not anchored).
  core::Status ExpectOutputRegex(const std::string& pattern,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Types `text` (use "\r" for Enter, "\x03" for Ctrl-C).
  core::Status Send(std::string_view text);
  // Sends the program signal `sig` (SIGINT, SIGTERM).
  core::Status Signal(int sig);
  // The terminal's interrupt, the signal Ctrl-C sends its foreground
  // programs, sent before this returns. A typed "\x03" becomes that signal
  // only when the kernel's terminal worker next runs, which a loaded machine
  // may put off while the program writes on.
  core::Status Interrupt();
  // Sends it the hang-up signal, as closing its terminal window does.
  core::Status HangUp();
  // Closes the controlling side, as a terminal emulator that goes away does:
  // the program's terminal hangs up. Nothing more is read from it.
  void CloseTerminal();
  // Waits for the program to end, reading its remaining output; gives the
  // exit status (128 + n when signal n ended it). Kills it on time-out.
  core::Result<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Everything the program wrote so far, and the part after the last match.
  const std::string& Output() const { return output_; }
  std::string Unmatched() const { return output_.substr(consumed_); }
  int pid() const { return pid_; }
  // The controlling side of the terminal (for checking its modes on POSIX).
  int master_fd() const { return master_; }
  // The terminal's line editing and echo, as the program left them.
  struct Modes {
    bool canonical = false;
    bool echo = false;
  };
  core::Result<Modes> TerminalModes() const;

 private:
  PtySession() = default;
  // Reads what is available within `wait`; false once the terminal closed.
  bool Pump(std::chrono::milliseconds wait);
  template <class Finder>
  core::Status Expect(const std::string& what, std::chrono::milliseconds timeout, Finder find);

  std::unique_ptr<Sandbox> own_sandbox_;
  int master_ = -1;
  int pid_ = -1;
  bool closed_ = false;
  bool reaped_ = false;
  int status_ = 0;
  std::string output_;
  size_t consumed_ = 0;
};

// Output without terminal escape sequences (CSI, OSC and two-byte escapes).
std::string StripAnsi(std::string_view s);

}  // namespace testkit
