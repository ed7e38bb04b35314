/*
 * Runs a program as the child of a new pseudo-terminal and plays the person at the other end:
 * types, waits for output, sends signals and collects the exit status. Output passes through one
 * place, Pump, which appends it to output_; consumed_ marks how far expectations have matched, so
 * each search begins where the last match ended. Sending and waiting pump too, since a program
 * blocked on a full terminal could neither read its input nor exit. Once closed_ is set Pump reads
 * no more, and once reaped_ is set the pid is no longer signalled by the destructor or waited for.
 */
#include "tests/testkit/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <re2/re2.h>

#include "tests/testkit/spawn_posix.h"

namespace testkit {

core::Result<std::unique_ptr<PtySession>> PtySession::Start(const std::vector<std::string>& args,
                                                            const PtyOptions& opts) {
  IgnoreSigpipe();
  std::unique_ptr<PtySession> s(new PtySession);
  const Sandbox* sb = opts.sandbox;
  if (sb == nullptr) {
    // The session owns this sandbox, and the destructor's body kills the program before members
    // are destroyed, so the sandbox outlives the program.
    s->own_sandbox_ = std::make_unique<Sandbox>();
    sb = s->own_sandbox_.get();
  }
  Pairs env = BaseEnvironment(*sb);
  if (!opts.term.empty()) env.emplace_back("TERM", opts.term);
  ExecImage image(opts.binary, args, MergeEnv(std::move(env), opts.env),
                  opts.workdir.empty() ? sb->WorkDir() : opts.workdir);

  int exec_p[2];
  // O_CLOEXEC makes a successful exec close the child's write end, so the parent reads
  // end-of-file; a failed exec leaves the pipe open to carry its errno.
  if (pipe2(exec_p, O_CLOEXEC) != 0) return core::Fail(std::string("pipe: ") + std::strerror(errno));
  struct winsize ws{};
  ws.ws_row = static_cast<unsigned short>(opts.rows);
  ws.ws_col = static_cast<unsigned short>(opts.cols);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return core::Fail(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) image.ExecInChild(exec_p[1]);
  // The parent's own copy of the write end has to go first, or the read below would never see
  // end-of-file.
  close(exec_p[1]);
  int exec_err = ReadExecError(exec_p[0]);
  close(exec_p[0]);
  s->master_ = master;
  s->pid_ = pid;
  // Children started later must not inherit the controlling side: a stray copy would keep the
  // terminal from hanging up when this one is closed.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // pid_ and master_ are already set, so returning here lets the destructor reap the failed child
  // and close the terminal.
  if (exec_err != 0) return core::Fail("cannot run " + opts.binary + ": " + std::strerror(exec_err));
  return s;
}

PtySession::~PtySession() {
  // After a reap the system may give the pid to another process, so it must not be signalled
  // again.
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);  // the program leads its own session and group
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
}

bool PtySession::Pump(std::chrono::milliseconds wait) {
  if (closed_) return false;
  struct pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(wait.count()));
  if (r < 0) return errno == EINTR;
  // Silence is not an end: true means the terminal is still open, not that something was read.
  if (r == 0) return true;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      continue;
    }
    // EAGAIN means the buffer is drained for now; it relies on the O_NONBLOCK set in Start,
    // without which this loop would block.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // EIO: every slave descriptor is closed, the program is gone.
    closed_ = true;
    return false;
  }
}

// `find` gets the unmatched output and returns the offset just past its match, or npos.
template <class Finder>
core::Status PtySession::Expect(const std::string& what, std::chrono::milliseconds timeout, Finder find) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Taken anew each round, because Pump may reallocate output_ and leave an old view dangling.
    std::string_view rest = std::string_view(output_).substr(consumed_);
    if (size_t end = find(rest); end != std::string::npos) {
      consumed_ += end;
      return core::Ok();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (!Pump(std::min(left, std::chrono::milliseconds(50))) && closed_)) {
      // One last look after the terminal closed.
      rest = std::string_view(output_).substr(consumed_);
      if (size_t end = find(rest); end != std::string::npos) {
        consumed_ += end;
        return core::Ok();
      }
      return core::Fail("expected " + what + (closed_ ? " before the program ended" : " in time") +
                        "; output after the last match:\n" + std::string(rest));
    }
  }
}

core::Status PtySession::ExpectOutput(std::string_view text, std::chrono::milliseconds timeout) {
  std::string needle(text);
  return Expect("\"" + needle + "\"", timeout, [&](std::string_view rest) -> size_t {
    size_t at = rest.find(needle);
    return at == std::string_view::npos ? std::string::npos : at + needle.size();
  });
}

core::Status PtySession::ExpectOutputRegex(const std::string& pattern, std::chrono::milliseconds timeout) {
  RE2 re(pattern);
  if (!re.ok()) return core::Fail("bad pattern " + pattern + ": " + re.error());
  return Expect("/" + pattern + "/", timeout, [&](std::string_view rest) -> size_t {
    re2::StringPiece input(rest.data(), rest.size()), match;
    if (!re.Match(input, 0, input.size(), RE2::UNANCHORED, &match, 1)) return std::string::npos;
    // The offset of the match plus its length: "b+" in "abbc" gives 1 + 2 = 3, leaving "c" for the
    // next expectation.
    return static_cast<size_t>(match.data() - rest.data()) + match.size();
  });
}

core::Status PtySession::Send(std::string_view text) {
  // One limit for the whole text, not for each partial write.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!text.empty()) {
    ssize_t n = write(master_, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (std::chrono::steady_clock::now() > deadline) return core::Fail("pty: the program does not read its input");
      Pump(std::chrono::milliseconds(10));  // keep its output flowing so it can progress
      continue;
    }
    return core::Fail(std::string("pty write: ") + std::strerror(errno));
  }
  return core::Ok();
}

core::Status PtySession::Signal(int sig) {
  if (kill(pid_, sig) != 0) return core::Fail(std::string("kill: ") + std::strerror(errno));
  return core::Ok();
}

core::Status PtySession::HangUp() { return Signal(SIGHUP); }

core::Status PtySession::Interrupt() {
  int sig = SIGINT;
  if (ioctl(master_, TIOCSIG, sig) != 0) return core::Fail(std::string("TIOCSIG: ") + std::strerror(errno));
  return core::Ok();
}

void PtySession::CloseTerminal() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  closed_ = true;
}

core::Result<PtySession::Modes> PtySession::TerminalModes() const {
  termios t{};
  if (tcgetattr(master_, &t) != 0) return core::Fail(std::string("tcgetattr: ") + std::strerror(errno));
  return Modes{.canonical = (t.c_lflag & ICANON) != 0, .echo = (t.c_lflag & ECHO) != 0};
}

core::Result<int> PtySession::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reaped_) {
    pid_t w = waitpid(pid_, &status_, WNOHANG);
    if (w == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      return core::Fail("the program did not end in time; output after the last match:\n" + Unmatched());
    }
    // With the terminal closed Pump returns at once, so the sleep keeps this loop from spinning
    // until the program exits.
    if (!Pump(std::chrono::milliseconds(20))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Collect what is still buffered in the terminal.
  for (int i = 0; i < 20 && Pump(std::chrono::milliseconds(5)); ++i) {
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // Follows the shell's convention: SIGINT (2) gives 130, SIGKILL (9) gives 137.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

}  // namespace testkit
