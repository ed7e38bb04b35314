// How a run's output ends in the real binary: a reader of standard output
// that goes away ends the run, quietly and with a failure; output that cannot
// be written for another reason is named once; a signal ends a run that
// waits on a reader that never reads; a run started without some of its
// standard streams ends as any other; after Ctrl-C on a terminal nothing is
// written on the line where the terminal echoed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/testkit/files.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/testkit/spawn_posix.h"
#endif

namespace output_end_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProjects = "/movrindel-tamsel/api/code/projects";
constexpr const char* kLogs = "/movrindel-tamsel/api/logs";

json Projects(int n) {
  json docs = json::array();
  for (int i = 0; i < n; ++i) docs.push_back({{"id", "p" + std::to_string(i)}, {"name", "proj"}, {"userId", "u1"}});
  return testkit::Page(docs, {.page = 1, .totalPages = 1, .totalDocs = n});
}

// Each poll brings a line newer than the last.
Reply LogLines(const testkit::RecordedRequest& q) {
  static std::atomic<int> polls = 0;
  int n = polls++;
  char ts[32];
  std::snprintf(ts, sizeof ts, "2026-08-07T10:%02d:%02dZ", (n / 60) % 60, n % 60);
  json e = {{"timestamp", ts}, {"line", "line " + std::to_string(n)}, {"level", "info"}};
  (void)q;
  return Reply::Json(200, {{"entries", json::array({e})}, {"count", 1}});
}

// A log window of `n` lines, oldest first, "line 0" to "line <n-1>": one
// page, or with `split` two, the first handing on the cursor "c2"; a poll
// of a follow brings nothing.
void ServeLongLog(testkit::FakeDeployment& fake, int n, bool split = false) {
  const auto lines = [](int from, int to) {
    json entries = json::array();
    for (int i = from; i < to; ++i) {
      char ts[40];
      std::snprintf(ts, sizeof ts, "2026-08-07T10:%02d:%02d.%06dZ", i / 60000 % 60, i / 1000 % 60, i % 1000);
      entries.push_back({{"timestamp", ts}, {"line", "line " + std::to_string(i)}, {"level", "info"}});
    }
    return json{{"entries", entries}, {"count", to - from}};
  };
  json first = lines(0, split ? n / 2 : n);
  if (split) first["nextCursor"] = "c2";
  Reply whole = Reply::Json(200, first);
  Reply second = Reply::Json(200, split ? lines(n / 2, n) : json::object());
  // A type the fake's server does not compress: compressing megabytes took
  // most of each run's time.
  whole.content_type = second.content_type = "application/json; charset=utf-8";
  const Reply none = Reply::Json(200, {{"entries", json::array()}, {"count", 0}});
  fake.On("GET", kLogs, [whole, second, none](const testkit::RecordedRequest& q) {
    if (q.Query("direction") == "forward") return none;
    return q.Query("cursor") == "c2" ? second : whole;
  });
}

constexpr const char* kKeys = "/movrindel-tamsel/api/utils/keys";

Reply KeyRegistered() {
  return Reply::Json(
      200,
      {{"id", "k1"}, {"name", "k"}, {"userId", "u1"}, {"type", "github_pat"}, {"createdAt", "2025-01-02T03:04:05Z"}});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

TEST(OutputEnd, AReaderThatLeavesAfterOneLineEndsTheRunQuietly) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", kProjects, Reply::Json(200, Projects(20000)));
  fake.On("GET", kLogs, LogLines);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> progress;  // the only lines standard error may hold
  } cases[] = {
      {{"project", "list", "--per-page", "20000"}, {"Fetching projects..."}},
      {{"--output-format", "json", "project", "list", "--per-page", "20000"}, {"Fetching projects..."}},
      // Never ends by itself.
      {{"logs", "tamsel", "--follow"}, {"Fetching tamsel logs...", "Following tamsel logs (Ctrl-C to stop)..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    o.close_stdout_after_line = true;
    // Only a guard against a run that never ends (the follow did): how soon
    // a run ends is no test's business on a loaded or instrumented build.
    o.timeout = std::chrono::seconds(90);
    auto r = testkit::RunCorvane(c.args, o);
    ASSERT_FALSE(r.timed_out) << testkit::Describe(r);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    for (const auto& line : Lines(r.err)) {
      EXPECT_NE(std::find(c.progress.begin(), c.progress.end(), line), c.progress.end()) << line;
    }
  }
}

#ifndef _WIN32

using namespace std::chrono_literals;

struct Ended {
  int exit_code = -1;
  int term_signal = 0;
  bool timed_out = false;
  std::string err;
};

// How the program starts beside its standard output.
struct Start {
  // Ignored from the start, as a shell hands them to a background job.
  std::vector<int> ignored;
  // Standard input, output and error closed, as "<&-", ">&-" and "2>&-"
  // leave them.
  std::array<bool, 3> closed = {false, false, false};
  // Standard error on this descriptor of the caller's; -1: a pipe read into
  // Ended::err.
  int err_fd = -1;
  // No thread can be started (RLIMIT_NPROC, as "ulimit -u" sets it; run by
  // root, the program runs as nobody, whom the limit binds).
  bool threads_refused = false;
};

constexpr const char* kNoFolderOpenToNobody = "no folder open to nobody";

// Leaves the child so that it can start no thread: async-signal-safe calls
// only.
void RefuseThreads() {
  struct rlimit one = {1, 1};
  if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(125);
  if (geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
    _exit(125);
}

// The real binary with its standard output on `out_fd` (as the caller set
// it up, flags and all) and standard input on /dev/null, started as `start`
// says. `during` runs once it has started; the run is killed if it has not
// ended 90 s later (a guard, not a test).
Ended RunOnto(const std::vector<std::string>& args, const testkit::Pairs& env, int out_fd, const Start& start = {},
              const std::function<void(pid_t)>& during = {}) {
  testkit::IgnoreSigpipe();
  Ended res;
  testkit::RunOptions o;
  o.env = env;
  const testkit::RunPlace place(o);
  if (start.threads_refused && geteuid() == 0) {
    // The sandbox, and a copy of the program, open to the user the child
    // becomes.
    o.binary = testkit::ProgramOpenToNobody(std::filesystem::path(place.workdir).parent_path().string());
    if (o.binary.empty()) {
      res.err = kNoFolderOpenToNobody;
      return res;
    }
  }
  testkit::ExecImage image(o.binary, args, place.env, place.workdir);
  int err_p[2], exec_p[2];
  if (pipe2(err_p, O_CLOEXEC) != 0 || pipe2(exec_p, O_CLOEXEC) != 0) return res;
  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    for (int sig : start.ignored) signal(sig, SIG_IGN);
    dup2(devnull, 0);
    dup2(out_fd, 1);
    dup2(start.err_fd >= 0 ? start.err_fd : err_p[1], 2);
    for (int fd = 0; fd < 3; ++fd)
      if (start.closed[fd]) close(fd);
    if (start.threads_refused) RefuseThreads();
    image.ExecInChild(exec_p[1]);
  }
  close(err_p[1]);
  close(exec_p[1]);
  close(devnull);
  EXPECT_EQ(testkit::ReadExecError(exec_p[0]), 0);
  close(exec_p[0]);
  std::atomic<bool> done = false;
  std::thread guard([&] {
    for (int i = 0; i < 9000 && !done; ++i) std::this_thread::sleep_for(10ms);
    if (!done) {
      res.timed_out = true;
      kill(-pid, SIGKILL);
    }
  });
  if (during) during(pid);
  char buf[4096];
  for (ssize_t n; (n = read(err_p[0], buf, sizeof buf)) != 0;) {
    if (n > 0) res.err.append(buf, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  close(err_p[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  done = true;
  guard.join();
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) res.term_signal = WTERMSIG(status);
  return res;
}

// Everything the pipe `fd` brings, read from now on, a little at a time.
std::string ReadSteadily(int fd, std::chrono::milliseconds pause = 1ms) {
  std::string got;
  char buf[1024];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
    std::this_thread::sleep_for(pause);
  }
  return got;
}

// Everything the pipe `fd` brings, read only once the pipe is full (or its
// writer `pid` ended first), then slowly, so the writer meets a full pipe.
// Full is asked of the pipe's write end `write_end`, held until then and
// closed: how many bytes fill a pipe depends on the writes, as each that the
// last page cannot hold whole takes a page of its own.
std::string ReadSlowly(int fd, int write_end, pid_t pid) {
  for (;;) {
    struct pollfd room = {write_end, POLLOUT, 0};
    if (poll(&room, 1, 0) == 0) break;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) break;
    std::this_thread::sleep_for(10ms);
  }
  close(write_end);
  return ReadSteadily(fd, 2ms);
}

// Whether `fake` has had `n` requests to `path` while the run `pid` lasted;
// false once it has ended without.
bool RequestsReach(const testkit::FakeDeployment& fake, const char* method, const char* path, size_t n, pid_t pid) {
  while (fake.Count(method, path) < n) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
      return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string DescribeEnded(const Ended& e) {
  return "exit " + std::to_string(e.exit_code) + ", signal " + std::to_string(e.term_signal) +
         (e.timed_out ? ", timed out" : "") + "\nstderr: " + e.err.substr(0, 2000);
}

// Standard output on a full disk: the one line that names it, whatever the
// command, also when what it was asked to do has been done.
TEST(OutputEnd, OutputThatCannotBeWrittenIsNamedOnce) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("POST", kKeys, KeyRegistered());
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> progress;  // the other lines standard error may hold
  } cases[] = {
      {{"version"}, {}},
      {{"--help"}, {}},
      {{"key", "add", "--name", "k", "--token", "ghp_fulldisk12345"}, {"Registering key..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto r = RunOnto(c.args, testkit::DeploymentEnv(fake), full);
    close(full);
    EXPECT_EQ(r.exit_code, 1) << DescribeEnded(r);
    int named = 0;
    for (const auto& line : Lines(r.err)) {
      if (line == "write error: No space left on device") {
        ++named;
      } else {
        EXPECT_NE(std::find(c.progress.begin(), c.progress.end(), line), c.progress.end()) << line;
      }
    }
    EXPECT_EQ(named, 1) << DescribeEnded(r);
  }
  EXPECT_EQ(fake.Count("POST", kKeys), 1u);
}

// A parent may hand over a standard output left non-blocking: the program
// waits for its reader instead of losing the rest.
TEST(OutputEnd, ANonBlockingStandardOutputGetsEverything) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", kProjects, Reply::Json(200, Projects(10000)));
  const std::vector<std::string> args = {"project", "list", "--per-page", "10000"};
  testkit::RunOptions o;
  o.env = testkit::DeploymentEnv(fake);
  auto want = testkit::RunCorvane(args, o);
  ASSERT_EQ(want.exit_code, 0) << testkit::Describe(want);
  ASSERT_GT(want.out.size(), 500000u);
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
  std::string got;
  auto r = RunOnto(args, o.env, p[1], {}, [&](pid_t pid) { got = ReadSlowly(p[0], p[1], pid); });
  close(p[0]);
  EXPECT_EQ(r.exit_code, 0) << DescribeEnded(r);
  EXPECT_EQ(got.size(), want.out.size());
  EXPECT_TRUE(got == want.out);
}

// A run blocked on a pipe that nobody reads ends on the first signal, as an
// interrupted run does: its output cut, quietly, with a failure.
TEST(OutputEnd, ASignalEndsARunWaitingOnAReaderThatNeverReads) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", kProjects, Reply::Json(200, Projects(10000)));
  for (bool json : {false, true}) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(json ? "json, " : "text, ") + strsignal(sig));
      std::vector<std::string> args = {"project", "list", "--per-page", "10000"};
      if (json) args.insert(args.begin(), {"--output-format", "json"});
      int p[2];
      ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
      const int capacity = fcntl(p[0], F_GETPIPE_SZ);
      auto r = RunOnto(args, testkit::DeploymentEnv(fake), p[1], {}, [&](pid_t pid) {
        close(p[1]);
        // Until the pipe is about full (lines leave room in its pages), or
        // the program ends without filling it.
        for (int queued = 0; queued < capacity / 2;) {
          struct pollfd hup = {p[0], 0, 0};
          if (poll(&hup, 1, 10) > 0 && (hup.revents & POLLHUP)) break;
          ioctl(p[0], FIONREAD, &queued);
        }
        kill(pid, sig);
      });
      close(p[0]);
      EXPECT_FALSE(r.timed_out) << DescribeEnded(r);
      EXPECT_EQ(r.exit_code, 1) << DescribeEnded(r);
      // As a run interrupted while it fetched ends.
      EXPECT_EQ(r.err, "Fetching projects...\ncontext canceled\n");
    }
  }
}

// A long log, its lines printed in order of time once all are read, into a
// pipe that is not read until it is full: an interrupt or terminate signal
// stops it between two lines, with the interrupt's failure, in text and in
// JSON, one page or every page, and before a follow begins.
TEST(OutputEnd, ASignalStopsALongLogBetweenTwoLines) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool split;
  } cases[] = {
      {"text", {"logs", "tamsel", "--limit", "50000"}, false},
      {"JSON", {"--output-format", "json", "logs", "tamsel", "--limit", "50000"}, false},
      {"text, every page", {"logs", "tamsel", "--all", "--limit", "25000"}, true},
      {"JSON, every page", {"--output-format", "json", "logs", "tamsel", "--all", "--limit", "25000"}, true},
      {"text, the page before a follow", {"logs", "tamsel", "--follow", "--limit", "50000"}, false},
  };
  for (const auto& c : cases) {
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    ServeLongLog(fake, 50000, c.split);
    const testkit::Pairs env = testkit::DeploymentEnv(fake);
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.name) + ", " + strsignal(sig));
      fake.ClearRequests();
      int p[2];
      ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
      const int capacity = fcntl(p[0], F_GETPIPE_SZ);
      std::string got;
      auto r = RunOnto(c.args, env, p[1], {}, [&](pid_t pid) {
        close(p[1]);
        for (int queued = 0; queued < capacity / 2;) {
          struct pollfd hup = {p[0], 0, 0};
          if (poll(&hup, 1, 10) > 0 && (hup.revents & POLLHUP)) break;
          ioctl(p[0], FIONREAD, &queued);
        }
        kill(pid, sig);
        got = ReadSteadily(p[0], 0ms);
      });
      close(p[0]);
      EXPECT_FALSE(r.timed_out) << DescribeEnded(r);
      EXPECT_EQ(r.term_signal, 0) << DescribeEnded(r);
      EXPECT_EQ(r.exit_code, 1) << DescribeEnded(r);
      EXPECT_EQ(r.err, "Fetching tamsel logs...\ncontext canceled\n");
      // Some 3.5 MB when whole: what came is a little more than the pipe
      // held, cut at a line end.
      EXPECT_LT(got.size(), 1000000u);
      EXPECT_TRUE(got.empty() || got.back() == '\n') << got.substr(got.size() - std::min<size_t>(got.size(), 80));
      EXPECT_EQ(got.find("line 49999\""), std::string::npos);
      EXPECT_EQ(got.find("line 49999\n"), std::string::npos);
      // Nothing was asked after the signal: no poll of a follow.
      for (const auto& q : fake.RequestsTo("GET", kLogs)) EXPECT_NE(q.Query("direction"), "forward");
    }
  }
}

// An interrupt or terminate signal ignored by whoever started the program
// stays ignored; the other one still ends the run.
TEST(OutputEnd, ASignalIgnoredFromTheStartStaysIgnored) {
  for (auto [ignored, ends] : {std::pair{SIGINT, SIGTERM}, std::pair{SIGTERM, SIGINT}}) {
    SCOPED_TRACE(std::string(strsignal(ignored)) + " ignored");
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    fake.On("GET", kLogs, LogLines);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    auto polls_reach = [&](size_t n, pid_t pid) { return RequestsReach(fake, "GET", kLogs, n, pid); };
    bool survived = false;
    auto r = RunOnto({"logs", "tamsel", "--follow"}, testkit::DeploymentEnv(fake), devnull, {.ignored = {ignored}},
                     [&](pid_t pid) {
                       if (!polls_reach(2, pid)) return;
                       kill(pid, ignored);
                       // Two more polls: the follow went on after the signal.
                       survived = polls_reach(fake.Count("GET", kLogs) + 2, pid);
                       kill(pid, ends);
                     });
    close(devnull);
    EXPECT_TRUE(survived) << DescribeEnded(r);
    EXPECT_FALSE(r.timed_out) << DescribeEnded(r);
    EXPECT_EQ(r.term_signal, 0) << DescribeEnded(r);
    EXPECT_EQ(r.exit_code, 0) << DescribeEnded(r);
  }
}

// A body file that is a FIFO nobody writes makes the run wait, as cat
// waits; one signal ends that wait as it ends any interrupted run. The
// signal goes once the run holds the FIFO open, or after 20 s (a guard).
TEST(OutputEnd, ASignalEndsARunWaitingForABodyFileNobodyWrites) {
  testkit::Sandbox sb;
  const std::string fifo = sb.Path("body.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto holds_open = [&](pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 3; fd < 64; ++fd) {
      char target[4096];
      ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == fifo) return true;
    }
    return false;
  };
  for (const char* cmd : {"add", "update"}) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(cmd) + ", " + strsignal(sig));
      testkit::FakeDeployment fake;
      ASSERT_TRUE(fake.Start());
      std::vector<std::string> args = {"context", cmd};
      if (std::string(cmd) == "add") args.insert(args.end(), {"--name", "n"});
      if (std::string(cmd) == "update") args.push_back("c1");
      args.insert(args.end(), {"--body-file", fifo});
      int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(devnull, 0);
      auto r = RunOnto(args, testkit::DeploymentEnv(fake), devnull, {}, [&](pid_t pid) {
        for (int i = 0; i < 2000 && !holds_open(pid); ++i) std::this_thread::sleep_for(10ms);
        kill(pid, sig);
      });
      close(devnull);
      EXPECT_FALSE(r.timed_out) << DescribeEnded(r);
      EXPECT_EQ(r.term_signal, 0) << DescribeEnded(r);
      EXPECT_EQ(r.exit_code, 1) << DescribeEnded(r);
      EXPECT_EQ(r.err, "context canceled\n");
      EXPECT_TRUE(fake.Requests().empty());
    }
  }
}

// A body file that never ends (a device) is read only up to the bound.
TEST(OutputEnd, ABodyFileThatNeverEndsIsReadUpToTheBound) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  testkit::RunOptions o;
  o.env = testkit::DeploymentEnv(fake);
  auto r = testkit::RunCorvane({"context", "add", "--name", "n", "--body-file", "/dev/zero"}, o);
  EXPECT_FALSE(r.timed_out) << testkit::Describe(r);
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_EQ(r.err,
            "body file \"/dev/zero\" is larger than 32 MiB (33554432 bytes), the most a context body may hold\n");
  EXPECT_TRUE(fake.Requests().empty());
}

// How cron, a daemon or "exec >&-" may leave a program's standard streams.
struct ClosedStart {
  const char* name;
  std::array<bool, 3> closed;
};
constexpr ClosedStart kClosedStarts[] = {
    {"<&-", {true, false, false}},
    {">&-", {false, true, false}},
    {"2>&-", {false, false, true}},
    {"<&- >&- 2>&-", {true, true, true}},
};

// What was written to the file `fd` from its start.
std::string FileText(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n, at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n) text.append(buf, static_cast<size_t>(n));
  return text;
}

// A program started without some of its standard streams holds their places
// itself, so nothing of its own is taken for one of them: a closed standard
// input is at its end, a closed standard error takes what is written there,
// and the first write to a closed standard output fails as a write to a
// closed descriptor does, named once; what was done by then stays done.
TEST(OutputEnd, ARunStartedWithoutAStandardStreamEndsAsAnyOther) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  constexpr const char* kID = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
  fake.On("POST", kKeys, KeyRegistered());
  fake.On("GET", kProjects, Reply::Json(200, Projects(3)));
  fake.On("GET", std::string(kProjects) + "/" + kID,
          Reply::Json(200, {{"id", kID}, {"name", "shop"}, {"userId", "u1"}}));
  const std::vector<std::vector<std::string>> commands = {
      {"version"},
      {"nosuchcmd"},
      {"project", "list"},
      {"key", "add", "--name", "k", "--token", "ghp_closedstream12345"},
      {"project", "delete", kID},                            // asks first
      {"login", "--url", fake.BaseURL(), "--api-key", "-"},  // the key from standard input
  };
  const testkit::Pairs env = testkit::DeploymentEnv(fake);
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    std::FILE* want_out = std::tmpfile();
    ASSERT_NE(want_out, nullptr);
    const Ended want = RunOnto(args, env, fileno(want_out));
    ASSERT_FALSE(want.timed_out) << DescribeEnded(want);
    for (const auto& start : kClosedStarts) {
      SCOPED_TRACE(start.name);
      std::FILE* out = std::tmpfile();
      ASSERT_NE(out, nullptr);
      Start s;
      s.closed = start.closed;
      const Ended r = RunOnto(args, env, fileno(out), s);
      EXPECT_FALSE(r.timed_out) << DescribeEnded(r);
      EXPECT_EQ(r.term_signal, 0) << DescribeEnded(r);
      // Only a run that had something to say on standard output meets it.
      const bool cut = start.closed[1] && !FileText(fileno(want_out)).empty();
      EXPECT_EQ(r.exit_code, cut ? 1 : want.exit_code) << DescribeEnded(r);
      if (!start.closed[1]) {
        EXPECT_EQ(FileText(fileno(out)), FileText(fileno(want_out)));
      }
      if (start.closed[2]) {
        EXPECT_EQ(r.err, "");
      } else if (!cut) {
        EXPECT_EQ(r.err, want.err);
      } else {
        const auto progress = Lines(want.err);
        int named = 0;
        for (const auto& line : Lines(r.err)) {
          if (line == "write error: Bad file descriptor") {
            ++named;
          } else {
            EXPECT_NE(std::find(progress.begin(), progress.end(), line), progress.end()) << line;
          }
        }
        EXPECT_EQ(named, 1) << DescribeEnded(r);
      }
      std::fclose(out);
    }
    std::fclose(want_out);
  }
  // Registered before its output was written, in every start.
  EXPECT_EQ(fake.Count("POST", kKeys), 1 + std::size(kClosedStarts));
}

// Whatever the program started without, an interrupt or terminate signal
// ends a run that waits on a slow reply, as it ends any run.
TEST(OutputEnd, ASignalEndsARunStartedWithoutAStandardStream) {
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(devnull, 0);
  for (const auto& start : kClosedStarts) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(start.name) + ", " + strsignal(sig));
      // One each, so no slow reply holds up the next run's.
      testkit::FakeDeployment fake;
      ASSERT_TRUE(fake.Start());
      Reply slow = Reply::Json(200, Projects(1));
      slow.delay = std::chrono::seconds(60);
      fake.On("GET", kProjects, slow);
      bool sent = false;
      Start s;
      s.closed = start.closed;
      const Ended r = RunOnto({"project", "list"}, testkit::DeploymentEnv(fake), devnull, s, [&](pid_t pid) {
        sent = RequestsReach(fake, "GET", kProjects, 1, pid);
        kill(pid, sig);
      });
      EXPECT_TRUE(sent) << DescribeEnded(r);
      EXPECT_FALSE(r.timed_out) << DescribeEnded(r);
      EXPECT_EQ(r.term_signal, 0) << DescribeEnded(r);
      EXPECT_EQ(r.exit_code, 1) << DescribeEnded(r);
      // As any run interrupted while it fetched ends.
      if (!start.closed[2]) {
        EXPECT_TRUE(r.err.starts_with("Fetching projects...\nfailed to list projects: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with(": context canceled\n")) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 2u) << r.err;
      }
    }
  }
  close(devnull);
}

// `dump` with the date and time that lead each debug entry blanked.
std::string WithoutStamps(const std::string& dump) {
  static constexpr std::string_view kForm = "0000/00/00 00:00:00 ";
  std::string out;
  for (const auto& line : Lines(dump)) {
    bool stamp = line.size() == kForm.size();
    for (size_t i = 0; stamp && i < line.size(); ++i)
      stamp = kForm[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == kForm[i];
    out += stamp ? std::string(kForm) : line;
    out += '\n';
  }
  return out;
}

// A parent may hand over a standard error left non-blocking: a debug dump
// many times the size of the pipe arrives whole, as it does on a blocking one.
TEST(OutputEnd, ANonBlockingStandardErrorGetsEverything) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", kProjects, Reply::Json(200, Projects(10000)));
  const std::vector<std::string> args = {"--debug", "project", "list", "--per-page", "10000"};
  const testkit::Pairs env = testkit::DeploymentEnv(fake);
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(devnull, 0);
  const Ended want = RunOnto(args, env, devnull);
  ASSERT_EQ(want.exit_code, 0) << DescribeEnded(want);
  ASSERT_GT(want.err.size(), 300000u);
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
  std::string got;
  Start s;
  s.err_fd = p[1];
  const Ended r = RunOnto(args, env, devnull, s, [&](pid_t pid) { got = ReadSlowly(p[0], p[1], pid); });
  close(p[0]);
  close(devnull);
  EXPECT_EQ(r.exit_code, 0) << DescribeEnded(r);
  // The runs differ only in the time that leads each entry.
  EXPECT_EQ(got.size(), want.err.size());
  EXPECT_TRUE(WithoutStamps(got) == WithoutStamps(want.err));
}

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";

// A window of one line, and nothing new while it is followed: a follow that
// writes once and then only waits.
Reply QuietLogs(const testkit::RecordedRequest& q) {
  if (q.Query("direction") == "forward") return Reply::Json(200, {{"entries", json::array()}, {"count", 0}});
  json e = {{"timestamp", "2026-08-07T10:00:00Z"}, {"line", "the only line"}, {"level", "info"}};
  return Reply::Json(200, {{"entries", json::array({e})}, {"count", 1}});
}

// A validation whose process has ended by its first poll.
void ValidationEnds(testkit::FakeDeployment& fake) {
  const std::string project = std::string(kProjects) + "/" + kProject;
  fake.On("GET", "/movrindel-tamsel/api/utils/runners", Reply::Json(200, testkit::OneRunnerOnline()));
  fake.On("POST", project + "/filter",
          Reply::Json(200, {{"id", "val-1"},
                            {"projectId", kProject},
                            {"processId", "proc-1"},
                            {"types", {"unit"}},
                            {"status", "created"}}));
  fake.On("GET", "/movrindel-tamsel/api/utils/process/proc-1",
          Reply::Json(200, {{"id", "proc-1"}, {"type", "filter"}, {"status", "success"}}));
}

// Standard output on a full disk ends a run that writes and then waits, by
// its next poll at the latest, naming the failure once; an interrupt that
// comes meanwhile leaves it named.
TEST(OutputEnd, AFailedBlockEndsARunThatWaits) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", kLogs, QuietLogs);
  ValidationEnds(fake);
  const std::vector<std::string> follow = {"logs", "tamsel", "--follow"};
  const std::vector<std::string> wait = {"validation", "run", "-p", kProject, "--runner", "box", "--wait"};
  std::vector<std::string> wait_json = wait;
  wait_json.insert(wait_json.begin(), {"--output-format", "json"});
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool interrupt;  // Ctrl-C at the follow's first poll, if it gets there
  } cases[] = {
      {"follow", follow, false},
      {"follow, Ctrl-C", follow, true},
      {"wait", wait, false},
      {"wait, JSON", wait_json, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.ClearRequests();
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto r = RunOnto(c.args, testkit::DeploymentEnv(fake), full, {}, [&](pid_t pid) {
      if (c.interrupt && RequestsReach(fake, "GET", kLogs, 2, pid)) kill(pid, SIGINT);
    });
    close(full);
    EXPECT_FALSE(r.timed_out) << DescribeEnded(r);
    EXPECT_EQ(r.exit_code, 1) << DescribeEnded(r);
    int named = 0;
    for (const auto& line : Lines(r.err)) named += line == "write error: No space left on device" ? 1 : 0;
    EXPECT_EQ(named, 1) << DescribeEnded(r);
    // Ended by the failure, not by the guard: a follow that only waits
    // polls every 2 s until it is stopped.
    if (!c.interrupt) {
      EXPECT_LE(fake.Count("GET", kLogs), 2u);
    }
  }
}

// Work that never ends, started by each --wait command.
void WorkNeverEnds(testkit::FakeDeployment& fake) {
  const std::string t = "/movrindel-tamsel/api";
  const std::string project = t + "/code/projects/" + kProject;
  const std::string mirel = "/movrindel-mirel-api/v1/tasks";
  const std::string review = "/movrindel-nimbrel-api/v1/projects/" + std::string(kProject);
  fake.On("GET", t + "/utils/runners", Reply::Json(200, testkit::OneRunnerOnline()));
  fake.On("POST", project + "/filter",
          Reply::Json(200, {{"id", "val-1"},
                            {"projectId", kProject},
                            {"processId", "proc-1"},
                            {"types", {"unit"}},
                            {"status", "created"}}));
  fake.On("GET", t + "/utils/process/proc-1",
          Reply::Json(200, {{"id", "proc-1"}, {"type", "filter"}, {"status", "running"}}));
  json opt = {{"id", "opt-1"}, {"projectId", kProject}, {"userId", "u1"}, {"name", "o"}, {"processId", "p2"}};
  fake.On("POST", project + "/optimise", Reply::Json(200, opt));
  fake.On("POST", t + "/code/optimisations/opt-1/start", Reply::Json(200, opt));
  fake.On("GET", t + "/code/optimisations/opt-1/status", Reply::Json(200, {{"status", "running"}}));
  const json task = testkit::TaskRecord("task-1", kProject, {{"agentStatus", "running"}, {"status", "running"}});
  fake.On("POST", mirel, Reply::Json(201, task));
  fake.On("POST", mirel + "/task-1/run", Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}));
  fake.On("GET", mirel + "/task-1", Reply::Json(200, task));
  const json scan = testkit::ScanRecord("scan-1", kProject, "in_progress");
  fake.On("POST", review + "/issue-scans", Reply::Json(201, scan));
  fake.On("GET", review + "/issue-scans", Reply::Json(200, testkit::Page({scan})));
  const json sync = testkit::SyncRecord("sync-1", kProject, "in_progress");
  fake.On("POST", review + "/issue-syncs", Reply::Json(201, sync));
  fake.On("GET", review + "/issue-syncs", Reply::Json(200, testkit::Page({sync})));
}

// Every --wait with its standard output on a full disk and work that never
// ends: the status and the last line agree. Where a JSON document of the
// work is written once the wait has timed out, it fails: the run ends with
// the write error and status 1, and never says it timed out; a run that
// writes nothing on standard output ends as the time-out it is.
TEST(OutputEnd, AWaitIntoAFullDiskEndsWithTheWriteError) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  WorkNeverEnds(fake);
  const struct {
    std::vector<std::string> args;
    bool document;  // JSON mode writes the work's record after a time-out
  } commands[] = {
      {{"validation", "run", "-p", kProject, "--runner", "box"}, false},
      {{"target", "validate", "-p", kProject, "--runner", "box"}, false},
      {{"optimisation", "create", "-p", kProject, "--all-enabled"}, false},
      {{"task", "create", "-p", kProject, "--prompt", "fix", "--auto-start"}, false},
      {{"task", "start", "task-1"}, false},
      {{"maintain", "scans", "run", "-p", kProject, "--rule", "r1"}, true},
      {{"maintain", "syncs", "run", "-p", kProject}, true},
  };
  for (const auto& command : commands) {
    for (bool json_mode : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(command.args) + (json_mode ? " (JSON)" : ""));
      std::vector<std::string> args = command.args;
      args.insert(args.end(), {"--wait", "--timeout", "1s"});
      if (json_mode) args.insert(args.begin(), {"--output-format", "json"});
      int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(full, 0);
      auto r = RunOnto(args, testkit::DeploymentEnv(fake), full);
      close(full);
      EXPECT_FALSE(r.timed_out) << DescribeEnded(r);
      const bool failed = r.err.find("write error") != std::string::npos;
      EXPECT_EQ(failed, json_mode && command.document) << DescribeEnded(r);
      if (failed) {
        EXPECT_EQ(r.exit_code, 1) << DescribeEnded(r);
        EXPECT_TRUE(r.err.ends_with("\nwrite error: No space left on device\n")) << DescribeEnded(r);
        EXPECT_EQ(r.err.find("write error"), r.err.rfind("write error")) << DescribeEnded(r);
        EXPECT_EQ(r.err.find("timed out"), std::string::npos) << DescribeEnded(r);
      } else {
        EXPECT_EQ(r.exit_code, 6) << DescribeEnded(r);
        EXPECT_TRUE(r.err.ends_with("\ntimed out waiting for operation to complete\n")) << DescribeEnded(r);
      }
    }
  }
}

// An interrupt, terminate or hang-up signal at any moment while a long list
// goes into a pipe that is read slowly: what the reader gets is the start
// of the whole output, ending on a line end.
TEST(OutputEnd, ASignalAtAnyMomentLeavesTheOutputOnALineEnd) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", kProjects, Reply::Json(200, Projects(10000)));
  // A fixed seed: every run of the suite tries the same moments.
  const unsigned seed = 20261224;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> moment_ms(0, 1200);
  const testkit::Pairs env = testkit::DeploymentEnv(fake);
  for (bool json : {false, true}) {
    std::vector<std::string> args = {"project", "list", "--per-page", "10000"};
    if (json) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    o.env = env;
    const auto whole = testkit::RunCorvane(args, o);
    ASSERT_EQ(whole.exit_code, 0) << testkit::Describe(whole);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      for (int run = 0; run < 4; ++run) {
        const int moment = moment_ms(rng);
        SCOPED_TRACE(std::string(json ? "json, " : "text, ") + strsignal(sig) + " after " + std::to_string(moment) +
                     " ms");
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        std::string got;
        auto r = RunOnto(args, env, p[1], {}, [&](pid_t pid) {
          close(p[1]);
          std::thread reader([&] { got = ReadSteadily(p[0]); });
          std::this_thread::sleep_for(std::chrono::milliseconds(moment));
          kill(pid, sig);
          reader.join();
        });
        close(p[0]);
        EXPECT_FALSE(r.timed_out) << DescribeEnded(r);
        // Ended as the signal ends a run (before the run subscribes to it,
        // or a hang-up: by the signal itself), or done before it came.
        EXPECT_TRUE(r.exit_code == 0 || r.term_signal == sig || (sig != SIGHUP && r.exit_code == 1))
            << DescribeEnded(r);
        EXPECT_TRUE(got.empty() || got.back() == '\n')
            << "ends with: " << got.substr(got.size() - std::min<size_t>(got.size(), 80));
        EXPECT_TRUE(whole.out.starts_with(got)) << got.size() << " bytes";
      }
    }
  }
}

// With no thread to be had (as "ulimit -u" leaves an ordinary user), a run
// does without: its output, its interrupts and its time-outs work as ever.
TEST(OutputEnd, ARunThatCanStartNoThreadDoesWithout) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", kProjects, Reply::Json(200, Projects(10000)));
  fake.On("GET", kLogs, QuietLogs);
  testkit::Pairs env = testkit::DeploymentEnv(fake);
  // A sanitizer build's leak check needs a thread of its own at exit, which
  // these runs cannot have; the program's own threads are what is tried.
  env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  const Start refused{.threads_refused = true};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"version"},
                                               {"project", "list", "--per-page", "10000"},
                                               {"--output-format", "json", "project", "list", "--per-page", "10000"}}) {
    SCOPED_TRACE(args.back());
    testkit::RunOptions o;
    o.env = env;
    const auto want = testkit::RunCorvane(args, o);
    ASSERT_EQ(want.exit_code, 0) << testkit::Describe(want);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    std::string got;
    auto r = RunOnto(args, env, p[1], refused, [&](pid_t) {
      close(p[1]);
      got = ReadSteadily(p[0]);
    });
    close(p[0]);
    if (r.err == kNoFolderOpenToNobody) close(p[1]);  // never handed over
    if (r.err == kNoFolderOpenToNobody) GTEST_SKIP() << "no folder above the sandbox is open to nobody";
    EXPECT_EQ(r.term_signal, 0) << DescribeEnded(r);
    EXPECT_EQ(r.exit_code, 0) << DescribeEnded(r);
    EXPECT_EQ(r.err, want.err);
    EXPECT_EQ(got.size(), want.out.size());
    EXPECT_TRUE(got == want.out);
  }
  {
    SCOPED_TRACE("follow into a full disk");
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto r = RunOnto({"logs", "tamsel", "--follow"}, env, full, refused);
    close(full);
    EXPECT_EQ(r.exit_code, 1) << DescribeEnded(r);
    EXPECT_NE(r.err.find("write error: No space left on device\n"), std::string::npos) << DescribeEnded(r);
  }
  {
    SCOPED_TRACE("a reply that never comes");
    testkit::FakeDeployment slow;
    ASSERT_TRUE(slow.Start());
    Reply late = Reply::Json(200, Projects(1));
    late.delay = std::chrono::seconds(5);
    slow.On("GET", kProjects, late);
    testkit::Pairs timed = testkit::DeploymentEnv(slow);
    timed.push_back({"CORVANE_TIMEOUT", "1s"});
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    auto r = RunOnto({"project", "list"}, timed, devnull, refused);
    EXPECT_EQ(r.exit_code, 1) << DescribeEnded(r);
    EXPECT_NE(r.err.find("request timed out after 1s"), std::string::npos) << DescribeEnded(r);
    bool sent = false;
    r = RunOnto({"project", "list"}, testkit::DeploymentEnv(slow), devnull, refused, [&](pid_t pid) {
      sent = RequestsReach(slow, "GET", kProjects, 2, pid);
      kill(pid, SIGINT);
    });
    close(devnull);
    // Without the hub, an interrupt ends the process as it did before any
    // was subscribed to.
    EXPECT_TRUE(sent);
    EXPECT_EQ(r.term_signal, SIGINT) << DescribeEnded(r);
  }
}

#endif  // !_WIN32

#ifdef _WIN32
// Ctrl-C raised on the console while a long log (or list) goes into a pipe
// that is not read until the run waits on it: the run ends with the
// interrupt's failure, its error line on standard error (a pipe too), once,
// in text and in JSON, one page or every page; what came on standard output
// ends at a line end.
TEST(OutputEnd, CtrlCStopsALongLogIntoAPipeOnAWindowsConsole) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool split;
    std::string progress;
  } cases[] = {
      {"text", {"logs", "tamsel", "--limit", "50000"}, false, "Fetching tamsel logs..."},
      {"JSON", {"--output-format", "json", "logs", "tamsel", "--limit", "50000"}, false, "Fetching tamsel logs..."},
      {"text, every page", {"logs", "tamsel", "--all", "--limit", "25000"}, true, "Fetching tamsel logs..."},
      {"a list", {"project", "list", "--per-page", "10000"}, false, "Fetching projects..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    ServeLongLog(fake, 50000, c.split);
    fake.On("GET", kProjects, Reply::Json(200, Projects(10000)));
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    o.console_pipes = true;
    auto started = testkit::ConsoleRun::Start(c.args, o);
    ASSERT_TRUE(started) << started.error().Text();
    testkit::ConsoleRun& run = **started;
    ASSERT_TRUE(run.OutQueued(1, std::chrono::seconds(60))) << "nothing came on standard output\n" << run.Err();
    ASSERT_TRUE(run.Interrupt());
    run.ReadOut();
    auto code = run.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code) << "still running after Ctrl-C";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(run.Err(), c.progress + "\ncontext canceled\n");
    const std::string got = run.Out();
    EXPECT_LT(got.size(), 1000000u);
    EXPECT_TRUE(got.empty() || got.back() == '\n') << got.substr(got.size() - std::min<size_t>(got.size(), 80));
    EXPECT_EQ(got.find("line 49999\""), std::string::npos);
    EXPECT_EQ(got.find("line 49999\n"), std::string::npos);
    EXPECT_EQ(got.find("p9999"), std::string::npos);
  }
}

// Ctrl-C raised on the console while a long log goes into a pipe that nobody
// ever reads, one of the host's under Wine, where the system cannot cancel
// the blocked write: the run
// still ends, with the interrupt's failure on standard error, once, and
// status 1, in text and in JSON, one page or every page; a second Ctrl-C
// right after the first ends it so too, never as a success.
TEST(OutputEnd, CtrlCEndsALongLogIntoAPipeNobodyReadsOnAWindowsConsole) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool split;
  } cases[] = {
      {"text", {"logs", "tamsel", "--limit", "50000"}, false},
      {"JSON", {"--output-format", "json", "logs", "tamsel", "--limit", "50000"}, false},
      {"text, every page", {"logs", "tamsel", "--all", "--limit", "25000"}, true},
  };
  for (const auto& c : cases) {
    for (int presses : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (presses == 1 ? ", one Ctrl-C" : ", two Ctrl-C"));
      testkit::FakeDeployment fake;
      ASSERT_TRUE(fake.Start());
      ServeLongLog(fake, 50000, c.split);
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake);
      o.console_pipes = true;
      o.host_pipe_out = true;
      auto started = testkit::ConsoleRun::Start(c.args, o);
      ASSERT_TRUE(started) << started.error().Text();
      testkit::ConsoleRun& run = **started;
      ASSERT_TRUE(run.OutBegan(std::chrono::seconds(60))) << "nothing came on standard output\n" << run.Err();
      // The program fills the pipe again within milliseconds, then waits
      // on it. (A Ctrl-C before that would end a run not yet stuck.)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      for (int i = 0; i < presses; ++i) ASSERT_TRUE(run.Interrupt());
      auto code = run.Wait(std::chrono::seconds(30));
      ASSERT_TRUE(code) << "still running 30 s after Ctrl-C\n" << run.Err();
      EXPECT_EQ(*code, 1);
      EXPECT_EQ(run.Err(), "Fetching tamsel logs...\ncontext canceled\n");
    }
  }
}
#endif

// Ctrl-C on a terminal while a long list prints stops it between two
// records, with the interrupt's failure. The terminal's interrupt comes
// while the program waits on its unread output.
TEST(OutputEnd, CtrlCStopsALongListOnATerminal) {
  TESTKIT_NEEDS_PTY();
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", kProjects, Reply::Json(200, Projects(50000)));
  testkit::PtyOptions o;
  o.env = testkit::DeploymentEnv(fake);
  o.env.push_back({"NO_COLOR", "1"});
  auto s = testkit::PtySession::Start({"project", "list", "--per-page", "50000"}, o);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE((*s)->ExpectOutput("p1000\r\n", std::chrono::seconds(30)));
  ASSERT_TRUE((*s)->Interrupt());
  auto code = (*s)->Wait(std::chrono::seconds(60));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  const std::string& out = (*s)->Output();
  EXPECT_EQ(out.find("p49999"), std::string::npos);
  EXPECT_NE(out.find("context canceled"), std::string::npos)
      << out.substr(out.size() - std::min<size_t>(out.size(), 300));
}

// Ctrl-C on a terminal while a long log prints stops it between two lines,
// with the interrupt's failure: one page or every page, in text and in
// JSON, and the page before a follow. The terminal is not read between the
// line awaited and its interrupt, so the program waits on it there; the
// interrupt is sent as the terminal sends it for the key, at once, as the
// key's own way there may come after the program has written the rest.
TEST(OutputEnd, CtrlCStopsALongLogOnATerminal) {
  TESTKIT_NEEDS_PTY();
  const struct {
    std::vector<std::string> args;
    bool split;
    const char* seen;  // a line printed before the key
  } cases[] = {
      {{"logs", "tamsel", "--limit", "50000"}, false, "line 1000\r\n"},
      {{"--output-format", "json", "logs", "tamsel", "--limit", "50000"}, false, "\"line 1000\""},
      {{"logs", "tamsel", "--all", "--limit", "25000"}, true, "line 1000\r\n"},
      {{"logs", "tamsel", "--follow", "--limit", "50000"}, false, "line 1000\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    ServeLongLog(fake, 50000, c.split);
    testkit::PtyOptions o;
    o.env = testkit::DeploymentEnv(fake);
    o.env.push_back({"NO_COLOR", "1"});
    auto s = testkit::PtySession::Start(c.args, o);
    ASSERT_TRUE(s) << s.error().Text();
    ASSERT_TRUE((*s)->ExpectOutput(c.seen, std::chrono::seconds(60)));
    ASSERT_TRUE((*s)->Interrupt());
    auto code = (*s)->Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1);
    const std::string& out = (*s)->Output();
    EXPECT_EQ(out.find("line 49999"), std::string::npos);
    EXPECT_EQ(out.find("Following tamsel logs"), std::string::npos);
    EXPECT_NE(out.find("context canceled"), std::string::npos)
        << out.substr(out.size() - std::min<size_t>(out.size(), 300));
  }
}

// A silent look-up of the current user that times out ends the run at once
// and names its request, rather than letting the next request wait out a
// time-out of its own.
TEST(OutputEnd, ALookUpThatTimesOutEndsTheRunNamingItsRequest) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  Reply late = Reply::Json(200, {{"_id", "u1"}});
  late.delay = std::chrono::seconds(5);
  fake.On("GET", "/movrindel-pindar/api/users/me", late);
  fake.On("GET", kProjects, Reply::Json(200, Projects(1)));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"project", "list"}, {"target", "list", "-p", "shop"}}) {
    SCOPED_TRACE(args.front());
    fake.ClearRequests();
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    o.env.push_back({"CORVANE_TIMEOUT", "1s"});
    auto r = testkit::RunCorvane(args, o);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find("failed to fetch current user: Get \"" + fake.BaseURL() +
                         "/movrindel-pindar/api/users/me\": request timed out after 1s\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(fake.Count("GET", kProjects), 0u);
  }
}

// The terminal shows "^C" where its cursor stood; the error that follows
// starts on the next line, whether the line was open or not.
TEST(OutputEnd, AfterCtrlCOnAColourTerminalNothingFollowsTheEcho) {
  TESTKIT_NEEDS_PTY();
  // Ctrl-C while the list is read, after its progress line; and while the
  // user look-up before it is read, so the progress line itself is the
  // first text after the echo.
  const struct {
    const char* name;
    const char* slow;
    bool progress_first;
  } cases[] = {
      {"the list", kProjects, true},
      {"the user look-up", "/movrindel-pindar/api/users/me", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    Reply slow = Reply::Json(200, c.progress_first ? Projects(1) : json{{"_id", "u1"}});
    slow.delay = std::chrono::seconds(20);
    fake.On("GET", c.slow, slow);
    if (!c.progress_first) fake.On("GET", kProjects, Reply::Json(200, Projects(1)));
    testkit::PtyOptions o;
    o.env = testkit::DeploymentEnv(fake);
    auto s = testkit::PtySession::Start({"project", "list"}, o);
    ASSERT_TRUE(s) << s.error().Text();
    if (c.progress_first) {
      ASSERT_TRUE((*s)->ExpectOutput("Fetching projects..."));
      ASSERT_TRUE((*s)->ExpectOutput("\n"));
    } else {
      for (int i = 0; i < 500 && fake.Count("GET", c.slow) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(fake.Count("GET", c.slow), 1u);
    }
    ASSERT_TRUE((*s)->Send("\x03"));
    ASSERT_TRUE((*s)->ExpectOutput("^C"));
    auto code = (*s)->Wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1) << (*s)->Output();
    std::string after = testkit::StripAnsi((*s)->Unmatched());
    EXPECT_TRUE(after.starts_with("\r\n")) << testkit::StripAnsi((*s)->Output());
    // One line end, not a blank line before the error.
    EXPECT_FALSE(after.starts_with("\r\n\r\n")) << testkit::StripAnsi((*s)->Output());
    EXPECT_EQ(after.find("\r\n\r\n"), std::string::npos) << testkit::StripAnsi((*s)->Output());
    fake.Stop();
  }
}

}  // namespace output_end_test
