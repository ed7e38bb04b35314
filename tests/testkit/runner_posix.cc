// Starting and watching the program on POSIX: fork and exec into its own
// process group, poll on the pipes.
#include "tests/testkit/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "tests/testkit/files.h"
#include "tests/testkit/spawn_posix.h"

namespace testkit {

namespace {

// An unset and an empty TMPDIR are treated alike: both give /tmp.
std::string TempBase() {
  const char* t = getenv("TMPDIR");
  return (t && *t) ? t : "/tmp";
}

// Adds the flag to those already set. RunCorvane reads each pipe until it would block, so on a
// blocking descriptor one quiet stream would stall the other and the time limit.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::string MakeTempDir(std::string* error) {
  // mkdtemp overwrites the six X's in place, so after success the template itself holds the
  // created folder's name.
  std::string tmpl = TempBase() + "/corvane-test-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    *error = std::strerror(errno);
    return "";
  }
  return tmpl;
}

bool RunningAsRoot() { return geteuid() == 0; }

// Copies the binary into `root`, opens the tree to other users and gives the copy's path. Returns
// "" when the copy fails or a folder above `root` cannot be searched by others.
std::string ProgramOpenToNobody(const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path copy = fs::path(root) / "corvane-open";
  if (!fs::copy_file(DefaultBinary(), copy, fs::copy_options::overwrite_existing, ec)) return "";
  fs::permissions(root, fs::perms(0755), ec);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms(0755), ec);
  // For a root of /tmp/a this checks /tmp, then /. The parent of / is / again, so the break at the
  // root path is what ends the climb.
  for (fs::path up = fs::path(root).parent_path(); !up.empty(); up = up.parent_path()) {
    struct stat st;
    if (stat(up.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return "";
    if (up == up.root_path()) break;
  }
  return copy.string();
}

// ---- Environment ------------------------------------------------------------

Pairs BaseEnvironment(const Sandbox& sb) {
  const char* path = getenv("PATH");
  return {
      {"PATH", path ? path : "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", sb.Home()},
      {"XDG_CONFIG_HOME", sb.ConfigHome()},
      {"TMPDIR", sb.root() + "/tmp"},
      {"LANG", "C.UTF-8"},
  };
}

// ---- Starting a child -------------------------------------------------------

ExecImage::ExecImage(const std::string& binary, const std::vector<std::string>& args, const Pairs& env, std::string dir)
    : workdir(std::move(dir)) {
  // Pointers into `strings` are taken only once it is complete, since adding to it could move the
  // text. With a binary and two arguments `nargs` is 3: entries 0 to 2 go to argv, the rest to
  // envp.
  strings.push_back(binary);
  for (const auto& a : args) strings.push_back(a);
  size_t nargs = strings.size();
  for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
  for (size_t i = 0; i < strings.size(); ++i) {
    (i < nargs ? argv : envp).push_back(strings[i].data());
  }
  argv.push_back(nullptr);
  envp.push_back(nullptr);
}

// Does not return: either the program replaces the child, or errno goes into `error_fd` and the
// child exits with 127.
void ExecImage::ExecInChild(int error_fd) const {
  // Only async-signal-safe calls between fork and exec.
  if (!workdir.empty() && chdir(workdir.c_str()) != 0) {
    int e = errno;
    ssize_t r = write(error_fd, &e, sizeof e);
    (void)r;
    _exit(127);
  }
  execve(argv[0], argv.data(), envp.data());
  int e = errno;
  ssize_t r = write(error_fd, &e, sizeof e);
  (void)r;
  _exit(127);
}

// Blocks until the child has reported an errno or the pipe has ended. A successful exec closes the
// child's close-on-exec end, which reads as 0 bytes and gives 0; the caller must have closed its
// own write end first, or that end never comes.
int ReadExecError(int error_fd) {
  int e = 0;
  ssize_t n;
  do {
    n = read(error_fd, &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

// Writing input to a program that has stopped reading then fails with EPIPE instead of killing the
// test process.
void IgnoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// ---- RunCorvane -------------------------------------------------------------

RunResult RunCorvane(const std::vector<std::string>& args, const RunOptions& opts) {
  IgnoreSigpipe();
  RunResult res;
  const RunPlace place(opts);
  ExecImage image(opts.binary, args, place.env, place.workdir);

  int out_p[2], err_p[2], in_p[2] = {-1, -1}, exec_p[2];
  // The copies dup2 makes on 0, 1 and 2 lose the close-on-exec flag, so the program keeps those
  // and none of the original pipe ends.
  if (pipe2(out_p, O_CLOEXEC) != 0 || pipe2(err_p, O_CLOEXEC) != 0 || pipe2(exec_p, O_CLOEXEC) != 0 ||
      (opts.stdin_text && pipe2(in_p, O_CLOEXEC) != 0)) {
    res.err = std::string("testkit: pipe: ") + std::strerror(errno);
    return res;
  }
  int devnull = opts.stdin_text ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);

  pid_t pid = fork();
  if (pid < 0) {
    res.err = std::string("testkit: fork: ") + std::strerror(errno);
    return res;
  }
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a time-out kills everything it started
    dup2(opts.stdin_text ? in_p[0] : devnull, 0);
    dup2(out_p[1], 1);
    dup2(err_p[1], 2);
    image.ExecInChild(exec_p[1]);
  }
  // Set by parent and child alike, so the group exists whichever runs first.
  setpgid(pid, pid);
  // While this process held a write end, the reads below would never see end of file.
  close(out_p[1]);
  close(err_p[1]);
  close(exec_p[1]);
  if (devnull >= 0) close(devnull);
  if (in_p[0] >= 0) close(in_p[0]);
  int exec_err = ReadExecError(exec_p[0]);
  close(exec_p[0]);

  int in_fd = in_p[1];
  std::string_view pending = opts.stdin_text ? std::string_view(*opts.stdin_text) : std::string_view{};
  if (in_fd >= 0) {
    SetNonBlocking(in_fd);
    // Empty text still means a pipe, closed at once so that the program reads end of input.
    if (pending.empty()) {
      close(in_fd);
      in_fd = -1;
    }
  }
  SetNonBlocking(out_p[0]);
  SetNonBlocking(err_p[0]);
  int fds[2] = {out_p[0], err_p[0]};
  std::string* sinks[2] = {&res.out, &res.err};

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + opts.timeout;
  std::optional<Clock::time_point> exited_at;
  int status = 0;
  bool reaped = false;
  for (;;) {
    if (!reaped) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        reaped = true;
        exited_at = Clock::now();
      }
    }
    if (fds[0] < 0 && fds[1] < 0 && reaped) break;
    auto now = Clock::now();
    // Output still held open by something the program left behind: stop
    // collecting shortly after the program itself ended.
    if (exited_at && now - *exited_at > std::chrono::milliseconds(500)) break;
    if (!res.timed_out && now >= deadline) {
      res.timed_out = true;
      // The negative pid addresses the whole group. The loop goes on afterwards, to collect
      // remaining output and reap the child.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
    struct pollfd p[3];
    int n = 0;
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) p[n++] = {fds[i], POLLIN, 0};
    if (in_fd >= 0) p[n++] = {in_fd, POLLOUT, 0};
    // At most 20 ms, so that the child's exit and the deadline are noticed even when no pipe
    // stirs.
    int r = poll(p, static_cast<nfds_t>(n), 20);
    if (r < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      char buf[8192];
      for (;;) {
        ssize_t got = read(fds[i], buf, sizeof buf);
        if (got > 0) {
          sinks[i]->append(buf, static_cast<size_t>(got));
          // The chunk holding the first newline is kept whole, so `out` may run past one line.
          if (i == 0 && opts.close_stdout_after_line && res.out.find('\n') != std::string::npos) {
            close(fds[0]);
            fds[0] = -1;
            break;
          }
          continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          close(fds[i]);
          fds[i] = -1;
        }
        break;
      }
    }
    if (in_fd >= 0) {
      // Tried on every pass; a full pipe gives EAGAIN and leaves `pending` for the next one. A
      // partial write drops only what was taken: 10 bytes with 4 accepted leave 6.
      ssize_t put = write(in_fd, pending.data(), pending.size());
      if (put > 0) pending.remove_prefix(static_cast<size_t>(put));
      // Closing after the last byte is the program's end of input; on any other error, such as
      // EPIPE, the rest is dropped.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (in_fd >= 0) close(in_fd);
  // Reached when poll failed with the child not yet reaped; killing it first keeps the blocking
  // wait short.
  if (!reaped) {
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The child's 127 is not reported as an exit code here: `exit_code` stays -1 and `err` says why.
  if (exec_err != 0) {
    res.err += "testkit: cannot run " + opts.binary + ": " + std::strerror(exec_err);
    return res;
  }
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) res.term_signal = WTERMSIG(status);
  return res;
}

core::Result<std::unique_ptr<ConsoleRun>> ConsoleRun::Start(const std::vector<std::string>&, const RunOptions&) {
  return core::Fail("testkit: a console run is for Windows; a pseudo-terminal session serves here");
}

std::vector<std::string> ConsoleRun::Window() { return {}; }
void ConsoleRun::ClearWindow() {}

}  // namespace testkit
