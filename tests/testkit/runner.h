// Runs the real corvane binary the way a user would, in a sealed
// environment: its own HOME, configuration folder and working directory,
// only the variables a test names, and a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/walks.h"
#include "tests/testkit/fake_deployment.h"

namespace testkit {

// The binary under test, as this build tree made it.
std::string DefaultBinary();
// The runner's own child for its tests, which behaves alike on every system.
std::string ProbeBinary();
// The source tree this build came from.
std::string SourceDir();

// The system's separator, which the sandbox's paths use so that they read as
// the program prints them; tests may join further parts with "/" anywhere.
#ifdef _WIN32
inline constexpr const char* kSep = "\\";
#else
inline constexpr const char* kSep = "/";
#endif

// A temporary tree for one test: root/home (HOME), root/home/.config
// (XDG_CONFIG_HOME; APPDATA on Windows) and root/work (working directory).
// Removed on destruction.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string Home() const { return root_ + kSep + "home"; }
  std::string ConfigHome() const { return Home() + kSep + ".config"; }
  std::string WorkDir() const { return root_ + kSep + "work"; }
  // Where the program keeps its configuration file by default.
  std::string ConfigFile() const { return ConfigHome() + kSep + "corvane" + kSep + ".env"; }

  // Writes `content` to `path` (relative paths are taken below WorkDir()),
  // creating folders; aborts the test on failure. Of `mode` Windows keeps
  // only whether the owner may write.
  void WriteFile(const std::string& path, const std::string& content, unsigned mode = 0600) const;
  // The file's content, or none when it cannot be read.
  std::optional<std::string> ReadFile(const std::string& path) const;
  std::string Path(const std::string& path) const;

 private:
  std::string root_;
};

struct RunOptions {
  std::string binary = DefaultBinary();
  // Extra variables; later entries win. An entry with an empty name is ignored.
  Pairs env;
  // Standard input: this text, then end of input. None: /dev/null.
  std::optional<std::string> stdin_text;
  // The child (and everything it started) is killed after this long.
  std::chrono::milliseconds timeout{30000};
  // Use this sandbox (its HOME, config folder and working directory) so that
  // several runs share files; none: a fresh one for this run alone.
  const Sandbox* sandbox = nullptr;
  // Working directory instead of the sandbox's.
  std::string workdir;
  // Process runs only: standard output is closed as soon as one line of it
  // has been read, as "| head -1" does.
  bool close_stdout_after_line = false;
  // In-process runs only: standard output and error are a terminal.
  bool terminal = false;
  // Console runs only: standard output and error are pipes of the run's
  // own, standard input NUL; the console is still the program's, for its
  // control events. Standard error is read as it
  // comes; standard output not until ConsoleRun::ReadOut, so that the
  // program waits on it once the pipe is full.
  bool console_pipes = false;
  // Console runs with console_pipes, under Wine: standard output is a FIFO
  // of the host's that the program also holds for reading, so that it
  // always has a reader, and that nobody reads: a write blocked there is
  // one the system cannot cancel, as into a shell's pipe. Elsewhere the
  // run's own pipe, never read.
  bool host_pipe_out = false;
  // In-process runs only: a read of standard input ends as Ctrl-C typed at
  // a terminal ends it.
  bool ctrl_c_at_read = false;
  // In-process runs only: the digits of every generated branch name.
  std::optional<std::uint64_t> branch_suffix;
  // In-process runs only: how far the run's walks over pages go, instead of
  // the program's bounds (so that a test reaches one in a few pages).
  std::optional<corvane::WalkBounds> walk_bounds;
};

struct RunResult {
  int exit_code = -1;   // -1 when the process did not exit normally
  int term_signal = 0;  // the signal that ended it, if any
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

RunResult RunCorvane(const std::vector<std::string>& args, const RunOptions& opts = {});

// The program started on this process's own console, for the Windows tests
// of what needs one (the dashboard), which run on a console of their own:
// keys are typed into the console's input as a user types them. Elsewhere
// Start fails (the pseudo-terminal sessions serve there).
class ConsoleRun {
 public:
  static core::Result<std::unique_ptr<ConsoleRun>> Start(const std::vector<std::string>& args,
                                                         const RunOptions& opts = {});
  virtual ~ConsoleRun() = default;
  // Each character of `keys` pressed and released.
  virtual core::Status Type(std::string_view keys) = 0;
  // Ctrl-C raised on the console as a control event, as some consoles raise
  // it for the key whatever the program's input mode; this process, on the
  // same console, drops it.
  virtual core::Status Interrupt() = 0;
  // The text of the console's visible window, a row each (cells as they
  // hold them, blanks and all); empty where there is no console.
  static std::vector<std::string> Window();
  // The console's screen blanked, its cursor at the top left, so that what
  // the next run shows is told apart from an earlier one's.
  static void ClearWindow();
  // With console_pipes: whether standard output's pipe holds at least
  // `bytes` unread, waiting for it at most `timeout` (false once the
  // program has ended without filling it).
  virtual bool OutQueued(std::size_t bytes, std::chrono::milliseconds timeout) = 0;
  // With console_pipes: standard output is read from now on.
  virtual void ReadOut() = 0;
  // With host_pipe_out: whether the program has begun writing standard
  // output, waiting for it at most `timeout` (false once the program has
  // ended without writing it). Takes what the first read finds, so the
  // program goes on writing until the FIFO is full again.
  virtual bool OutBegan(std::chrono::milliseconds timeout) = 0;
  // With console_pipes, once the program has ended: what it wrote to
  // standard output (since ReadOut) and to standard error.
  virtual std::string Out() = 0;
  virtual std::string Err() = 0;
  // Whether the program still runs.
  virtual bool Running() = 0;
  // Its exit code once it has ended, waiting at most `timeout`; none when it
  // still runs then (it is ended).
  virtual std::optional<int> Wait(std::chrono::milliseconds timeout) = 0;
};

// The environment a run starts from: PATH from this process, HOME,
// XDG_CONFIG_HOME, TMPDIR and LANG for the sandbox; nothing else is inherited
// (no CORVANE_*, no proxies, no EDITOR, no TERM). On Windows HOME,
// USERPROFILE, APPDATA, TEMP, TMP and LANG for the sandbox, and PATH,
// SystemRoot and SystemDrive from this process, without which a program
// cannot load the system's libraries.
Pairs BaseEnvironment(const Sandbox& sb);

// Where a run happens: the sandbox its options name, else one of its own for
// as long as this lives; the environment it starts with, and its folder.
class RunPlace {
 public:
  explicit RunPlace(const RunOptions& opts);
  Pairs env;
  std::string workdir;

 private:
  std::unique_ptr<Sandbox> own_;
};

// Variables that point the program at `fake` with `api_key` (the six
// service URLs are derived from the base URL).
Pairs DeploymentEnv(const FakeDeployment& fake, const std::string& api_key = "test-key-123456");

// printf-friendly summary for assertion messages.
std::string Describe(const RunResult& r);

}  // namespace testkit
