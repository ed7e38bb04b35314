/*
 * Runs the platform layer against the real system: sandbox folders, pipes, pseudo-terminals,
 * forked children and live signals. Most tests build a small situation, make one call and compare
 * modes, folder listings, error texts or exit statuses with fixed expectations. Umask,
 * environment, signal handlers and descriptors 1 and 2 belong to the whole process, so fixtures
 * and guard objects change them and put them back on scope exit. Where a signal may end the
 * process or a terminal is needed, a separate probe program does the work, and the test watches
 * its output, its wait status and the files it leaves.
 */
#include "internal/platform/platform.h"

#include "internal/platform/lock.h"
#include "internal/platform/shared.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/testkit/testkit.h"

namespace platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Follows symlinks, as stat does. On failure it gives 0xFFFF, which no real mode can equal because
// the mask 07777 leaves at most 0xFFF, so a missing file fails the comparison instead of matching
// by chance.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

// Sorted because directory_iterator promises no order; the result can then be compared with a
// literal list. Dotfiles are listed too, which is how a leftover temporary shows up.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Sets or clears variables for one test and puts the old values back.
class EnvOverride {
 public:
  // The old value is saved before the change, so the destructor can undo it even when the
  // assertion fails. An empty optional unsets the variable.
  void Set(const std::string& k, std::optional<std::string> v) {
    saved_.emplace_back(k, LookupEnv(k));
    if (v) {
      ASSERT_TRUE(Setenv(k, *v));
    } else {
      ASSERT_TRUE(Unsetenv(k));
    }
  }
  // Undone newest first, so a variable set twice ends at its first value. With HOME=/h set to "a"
  // and then "b", the saved values are /h and a; going backwards writes a, then /h.
  ~EnvOverride() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        (void)Setenv(it->first, *it->second);
      } else {
        (void)Unsetenv(it->first);
      }
    }
  }

 private:
  // An absent value means the variable was unset before, which is kept apart from one that was set
  // to an empty string.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class FilesTest : public ::testing::Test {
 protected:
  // A fixed umask makes the expected modes independent of the caller's shell: with 022, a
  // requested 0755 stays 0755.
  void SetUp() override { old_umask_ = umask(022); }
  void TearDown() override { umask(old_umask_); }
  std::string P(const std::string& rel) const { return sb_.root() + "/" + rel; }
  testkit::Sandbox sb_;
  mode_t old_umask_ = 0;
};

TEST_F(FilesTest, AtomicWriteCreatesOwnerOnlyFolderAndFile) {
  std::string path = P("a/b/corvane/.env");
  // None of the three parent folders exists yet, so the write has to create them as well as the
  // file.
  ASSERT_TRUE(WriteFileAtomic(path, "KEY=v\n"));
  EXPECT_EQ(ModeOf(P("a")), 0700u);
  EXPECT_EQ(ModeOf(P("a/b/corvane")), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadFile(path).value_or("?"), "KEY=v\n");
  EXPECT_EQ(Names(P("a/b/corvane")), std::vector<std::string>{".env"});  // no temporary left behind
}

TEST_F(FilesTest, AtomicWriteReplacesPermissionUnlessAskedToKeepIt) {
  std::string path = P("f");
  sb_.WriteFile(path, "old", 0644);
  ASSERT_TRUE(WriteFileAtomic(path, "new"));
  EXPECT_EQ(ModeOf(path), 0600u);

  // 0640 differs both from the 0600 default and from the first 0644, so seeing it again after the
  // write shows that it came from the file being replaced.
  ASSERT_TRUE(Chmod(path, 0640));
  WriteOptions keep;
  keep.keep_existing_mode = true;
  ASSERT_TRUE(WriteFileAtomic(path, "newer", keep));
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(ReadFile(path).value_or("?"), "newer");
}

TEST_F(FilesTest, FailedWriteLeavesTargetAndFolderUntouched) {
  // The target is a folder, so the final rename fails after the data was written.
  ASSERT_TRUE(MkdirAll(P("d/target")));
  auto s = WriteFileAtomic(P("d/target"), "data");
  ASSERT_FALSE(s);
  // The message has to name the path the caller gave, not the temporary that was being renamed.
  EXPECT_NE(s.error().Text().find(P("d/target")), std::string::npos) << s.error().Text();
  // A single entry shows that the temporary was removed after the failed rename.
  EXPECT_EQ(Names(P("d")), std::vector<std::string>{"target"});
  EXPECT_EQ(KindOf(P("d/target")).value_or(FileKind::kOther), FileKind::kDirectory);
}

TEST_F(FilesTest, ReadersNeverSeeAPartialFile) {
  std::string path = P("c/.env");
  // Different lengths and different letters: a truncated file or a mix of both writes equals
  // neither string.
  const std::string a(200000, 'a'), b(300000, 'b');
  // The file has to exist before the reader starts, since the reader counts a failed read as bad
  // too.
  ASSERT_TRUE(WriteFileAtomic(path, a));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      auto got = ReadFile(path);
      if (!got || (*got != a && *got != b)) ++bad;
    }
  });
  // Even rounds write b and odd rounds write a, so each round replaces the content with the other
  // one, starting from the a written above.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(WriteFileAtomic(path, i % 2 ? a : b));
  // Must be set before the join, because the reader loops until it sees the flag.
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(FilesTest, AtomicWriteGoesThroughASymlink) {
  sb_.WriteFile(P("real/.env"), "old");
  // The link's target is relative, so it resolves from the folder holding the link, not from the
  // working directory of the test.
  ASSERT_EQ(symlink("real/.env", P("link").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomic(P("link"), "new"));
  // With false, the link itself is examined rather than what it points at. A write that renamed
  // over the link would leave a regular file here.
  EXPECT_EQ(KindOf(P("link"), false).value_or(FileKind::kOther), FileKind::kSymlink);
  EXPECT_EQ(ReadFile(P("real/.env")).value_or("?"), "new");
}

TEST_F(FilesTest, ReadErrorsTellMissingFromOtherFailures) {
  auto missing = ReadFile(P("nope/.env"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
  EXPECT_EQ(missing.error().Text(), "open " + P("nope/.env") + ": no such file or directory");
  ASSERT_NE(missing.error().As<OSError>(), nullptr);
  EXPECT_EQ(missing.error().As<OSError>()->op(), "open");

  ASSERT_TRUE(MkdirAll(P("dir")));
  auto dir = ReadFile(P("dir"));
  ASSERT_FALSE(dir);
  EXPECT_FALSE(dir.error().Is(ErrNotExist()));
  // Opening a folder for reading succeeds and only the read fails with EISDIR, hence "read" here
  // and "open" for the missing file.
  EXPECT_EQ(dir.error().Text(), "read " + P("dir") + ": is a directory");

  if (geteuid() != 0) {  // root reads anything
    sb_.WriteFile(P("secret"), "x", 0000);
    auto denied = ReadFile(P("secret"));
    ASSERT_FALSE(denied);
    EXPECT_TRUE(denied.error().Is(ErrPermission()));
  }
}

TEST_F(FilesTest, KindsOfEntries) {
  sb_.WriteFile(P("file"), "x");
  ASSERT_TRUE(MkdirAll(P("dir")));
  ASSERT_EQ(symlink("file", P("to-file").c_str()), 0);
  ASSERT_EQ(symlink("dir", P("to-dir").c_str()), 0);
  ASSERT_EQ(symlink("gone", P("dangling").c_str()), 0);
  // Two answers are checked per name. A dangling link exists but is no regular file, so existence
  // is judged on the link itself while regularity follows it. "file/below" goes through a plain
  // file, which the system reports as ENOTDIR rather than ENOENT, and still has to come out as a
  // plain no.
  struct Case {
    const char* name;
    bool regular, exists;
  } cases[] = {
      {"file", true, true},      {"dir", false, true},      {"to-file", true, true},      {"to-dir", false, true},
      {"dangling", false, true}, {"missing", false, false}, {"file/below", false, false},
  };
  for (const auto& c : cases) {
    // The fallback is the opposite of the expected answer, so a call that returns an error fails
    // the check instead of passing as "false".
    EXPECT_EQ(IsRegularFile(P(c.name)).value_or(!c.regular), c.regular) << c.name;
    EXPECT_EQ(Exists(P(c.name)).value_or(!c.exists), c.exists) << c.name;
  }
  EXPECT_TRUE(SameFile(P("to-file"), P("file")).value_or(false));
  EXPECT_FALSE(SameFile(P("file"), P("dir")).value_or(true));
  // A missing side means "not the same file", not an error: an error would yield the fallback true
  // and fail.
  EXPECT_FALSE(SameFile(P("missing"), P("file")).value_or(true));
}

TEST_F(FilesTest, MkdirAllStopsAtAFileInTheWay) {
  sb_.WriteFile(P("plain"), "x");
  auto s = MkdirAll(P("plain/sub"));
  ASSERT_FALSE(s);
  // The error names the component that blocks the way, "plain", not the full path that was asked
  // for.
  EXPECT_EQ(s.error().Text(), "mkdir " + P("plain") + ": not a directory");
  // The trailing slash must not matter. The mode is checked on the middle folder because it
  // applies to the parents created on the way as well as to the last one.
  ASSERT_TRUE(MkdirAll(P("x/y/z/"), 0755));
  EXPECT_EQ(ModeOf(P("x/y")), 0755u);
}

TEST(ConfigDirTest, XdgThenHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> want;  // none: ErrNoConfigDir
  } cases[] = {
      {"/x/cfg", "/h", "/x/cfg"},
      {"", "/h", "/h/.config"},
      {"relative/cfg", "/h", "/h/.config"},
      {std::nullopt, "/h", "/h/.config"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
  };
  // An empty or relative XDG value counts as unset and falls back to HOME plus "/.config"; an
  // empty HOME counts as unset too, which leaves no folder at all. The override is built inside
  // the loop, so each row starts from the original environment.
  for (const auto& c : cases) {
    EnvOverride env;
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    auto got = UserConfigDir();
    if (c.want) {
      EXPECT_EQ(got.value_or("<error>"), *c.want) << c.xdg.value_or("<unset>");
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_TRUE(got.error().Is(ErrNoConfigDir()));
    }
  }
}

TEST(EnvTest, EmptyIsNotUnsetAndBadNamesAreRefused) {
  EnvOverride env;
  // This one Set also covers the direct Setenv and Unsetenv calls below, since the destructor
  // restores what was there before it.
  env.Set("CORVANE_PLATFORM_T", "");
  EXPECT_EQ(LookupEnv("CORVANE_PLATFORM_T"), std::optional<std::string>(""));
  ASSERT_TRUE(Unsetenv("CORVANE_PLATFORM_T"));
  EXPECT_EQ(LookupEnv("CORVANE_PLATFORM_T"), std::nullopt);
  // A value may contain "=", so Environ has to split an entry at its first one: the name is what
  // precedes it and "a=b" stays whole. In a name, "=" is refused.
  ASSERT_TRUE(Setenv("CORVANE_PLATFORM_T", "a=b"));
  bool listed = false;
  for (const auto& [k, v] : Environ()) listed |= (k == "CORVANE_PLATFORM_T" && v == "a=b");
  EXPECT_TRUE(listed);
  EXPECT_FALSE(Setenv("", "x"));
  EXPECT_FALSE(Setenv("A=B", "x"));
  EXPECT_FALSE(Unsetenv("A=B"));
}

TEST(ReadLineTest, LinesThenEofAndCancellation) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string in = "first\r\nsecond\nlast";
  ASSERT_EQ(write(p[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  // With the only write end closed, the reader meets end of file after "last" instead of waiting
  // for more.
  close(p[1]);
  auto ctx = core::Context::Background();
  // The calls share nothing but the descriptor, so text after a newline has to remain available to
  // the next call. A "\r" before the newline is dropped with it.
  EXPECT_EQ(ReadLine(ctx, p[0]).value_or("?"), "first");
  EXPECT_EQ(ReadLine(ctx, p[0]).value_or("?"), "second");
  // Text without a final newline still counts as a line; only the following call, which finds
  // nothing, reports the end of file.
  EXPECT_EQ(ReadLine(ctx, p[0]).value_or("?"), "last");
  auto eof = ReadLine(ctx, p[0]);
  ASSERT_FALSE(eof);
  EXPECT_TRUE(eof.error().Is(ErrEOF()));
  close(p[0]);

  ASSERT_EQ(pipe(p), 0);  // nothing ever arrives
  // The write end stays open here, so neither text nor end of file can arrive and only the
  // deadline ends the read.
  auto [tctx, cancel] = core::Context::WithTimeout(ctx, 150ms);
  auto late = ReadLine(tctx, p[0]);
  cancel();
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(core::ErrDeadlineExceeded()));
  close(p[0]);
  close(p[1]);
}

// A bounded line stops at one byte past the bound, leaving the rest; a
// "\r\n" just after the bound still ends a line within it.
TEST(ReadLineTest, ABoundedLineStopsPastTheBound) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Traced with a bound of 5: "12345" fits and its "\r\n" does not count. "123456" fails at its
  // sixth byte, leaving just "\n", so the next unbounded read gives an empty line and the one
  // after it gives "rest".
  std::string in = "12345\r\n123456\nrest\n";
  ASSERT_EQ(write(p[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  close(p[1]);
  auto ctx = core::Context::Background();
  EXPECT_EQ(ReadLine(ctx, p[0], 5).value_or("?"), "12345");
  auto over = ReadLine(ctx, p[0], 5);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(ErrTooLarge()));
  EXPECT_EQ(over.error().Text(), "a line longer than 5 bytes");
  EXPECT_EQ(ReadLine(ctx, p[0]).value_or("?"), "");  // what followed the sixth byte
  EXPECT_EQ(ReadLine(ctx, p[0]).value_or("?"), "rest");
  close(p[0]);

  // This device delivers bytes without end and never a newline, so only the bound can stop the
  // read.
  int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  auto endless = ReadLine(ctx, zero, 4096);
  close(zero);
  ASSERT_FALSE(endless);
  EXPECT_TRUE(endless.error().Is(ErrTooLarge()));
}

TEST(TerminalTest, PipesAreNotTerminals) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(IsTerminal(p[0]));
  auto size = TerminalSize(p[0]);
  ASSERT_FALSE(size);
  EXPECT_TRUE(size.error().Is(ErrNotTerminal()));
  // Nothing was written to the pipe and its write end is open, so an implementation that read
  // before checking for a terminal would hang here.
  MaskedReadOptions opts;
  opts.in_fd = p[0];
  auto masked = ReadMaskedLine(core::Context::Background(), opts);
  ASSERT_FALSE(masked);
  EXPECT_TRUE(masked.error().Is(ErrNotTerminal()));
  close(p[0]);
  close(p[1]);
}

// ---- Masked input through a real pseudo-terminal ----------------------------

struct MaskedCase {
  const char* name;
  const char* keys;
  const char* want_line;      // printed by the probe after the read
  // An empty string skips the echo check.
  const char* must_not_show;  // typed text that must not be echoed
};

class MaskedReadTest : public ::testing::TestWithParam<MaskedCase> {};

TEST_P(MaskedReadTest, EchoOffWhileReadingAndRestoredAfter) {
  const MaskedCase& c = GetParam();
  testkit::PtyOptions opts;
  opts.binary = PLATFORM_PROBE;
  auto s = testkit::PtySession::Start({"masked"}, opts);
  ASSERT_TRUE(s) << s.error().Text();
  // Waiting for the prompt keeps the keys from being sent before the probe has started; the
  // terminal itself could echo those.
  ASSERT_TRUE((*s)->ExpectOutput("Key: ")) << (*s)->Output();
  ASSERT_TRUE((*s)->Send(c.keys));
  auto got = (*s)->ExpectOutput(c.want_line);
  EXPECT_TRUE(got) << got.error().Text();
  ASSERT_TRUE((*s)->Wait());
  if (*c.must_not_show) {
    // Everything the terminal showed before the probe reports its result.
    const std::string& all = (*s)->Output();
    // The probe's report repeats the typed text, so only what came before it is searched. find
    // gives npos for the marker that is absent, and min then picks the one present; with neither,
    // the whole output is searched.
    std::string shown = all.substr(0, std::min(all.find("result=["), all.find("error=[")));
    EXPECT_EQ(shown.find(c.must_not_show), std::string::npos) << all;
  }
}

// In the second case \x15 (Ctrl-U) drops "junk" and \x7f (backspace) removes the x of "abx", so
// "c" completes "abc". The literal is split there because a hex escape takes in all hex digits
// after it, and a, b and c are such digits. The reported echo and canon states show the terminal
// settings restored after a line, an interrupt and an end of file alike.
INSTANTIATE_TEST_SUITE_P(
    Keys, MaskedReadTest,
    ::testing::Values(MaskedCase{"Enter", "s3cr\xc3\xa9t\r", "result=[s3cr\xc3\xa9t] echo=on canon=on", "s3cr"},
                      MaskedCase{"BackspaceAndKill",
                                 "junk\x15"
                                 "abx\x7f"
                                 "c\r",
                                 "result=[abc] echo=on canon=on", "junk"},
                      MaskedCase{"CtrlC", "hunter2\x03", "error=[interrupted] echo=on canon=on", "hunter2"},
                      MaskedCase{"CtrlDOnEmptyLine", "\x04", "error=[EOF] echo=on canon=on", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaskedReadSignalTest, TerminateSignalRestoresEcho) {
  testkit::PtyOptions opts;
  opts.binary = PLATFORM_PROBE;
  auto s = testkit::PtySession::Start({"masked"}, opts);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE((*s)->ExpectOutput("Key: "));
  ASSERT_TRUE((*s)->Send("abc"));
  // Gives the probe time to take the three keys, so that the signal lands in the middle of a read
  // with no Enter sent.
  std::this_thread::sleep_for(100ms);
  kill((*s)->pid(), SIGTERM);
  auto code = (*s)->Wait();
  ASSERT_TRUE(code);
  // SIGTERM is 15, so the expected code is 143.
  EXPECT_EQ(*code, 128 + SIGTERM);  // still ends the program as before
  struct termios t;
  // On a pseudo-terminal the master side reports the settings the program saw on its own side, and
  // they can still be read after the program has ended.
  ASSERT_EQ(tcgetattr((*s)->master_fd(), &t), 0);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ICANON);
}

TEST(MaskedReadMaskTest, OneMaskPerCharacter) {
  testkit::PtyOptions opts;
  opts.binary = PLATFORM_PROBE;
  // The extra argument is the mask printed for each character typed.
  auto s = testkit::PtySession::Start({"masked", "#"}, opts);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE((*s)->ExpectOutput("Key: "));
  ASSERT_TRUE((*s)->Send("\xc3\xa9z\r"));  // two characters, three bytes
  EXPECT_TRUE((*s)->ExpectOutput("##\r\n"));
  ASSERT_TRUE((*s)->Wait());
}

// ---- Signals ----------------------------------------------------------------

bool HandlerIsDefault(int sig) {
  // A null new action only queries the current one and changes nothing.
  struct sigaction sa;
  sigaction(sig, nullptr, &sa);
  // SA_SIGINFO tells which of the two handler members is in force; sa_handler only means something
  // when it is clear.
  return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_DFL;
}

// Polls for at most 200 × 10 ms, about two seconds, then returns the final state, so a lost signal
// fails the test instead of hanging it.
bool WaitDone(const core::Context& ctx) {
  for (int i = 0; i < 200 && !ctx.Done(); ++i) std::this_thread::sleep_for(10ms);
  return ctx.Done();
}

TEST(NotifyContextTest, SignalCancelsAndRevertsToDefault) {
  for (int sig : {SIGINT, SIGTERM}) {
    signal(sig, SIG_DFL);  // whatever the test runner left us
    auto [ctx, stop] = NotifyContext(core::Context::Background());
    EXPECT_FALSE(HandlerIsDefault(sig));
    EXPECT_FALSE(ctx.Done());
    raise(sig);
    ASSERT_TRUE(WaitDone(ctx)) << sig;
    EXPECT_TRUE(ctx.Err()->Is(core::ErrCanceled()));
    // A second signal would now end the program.
    for (int i = 0; i < 100 && !HandlerIsDefault(sig); ++i) std::this_thread::sleep_for(5ms);
    // Polled for up to 100 × 5 ms above, since the return to the default action need not be
    // visible at the moment the context is done.
    EXPECT_TRUE(HandlerIsDefault(sig));
    stop();
    stop();  // releasing twice is harmless
  }
}

TEST(NotifyContextTest, StopReleasesAndCancels) {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  // Two subscriptions share the process's handlers: releasing one cancels its own context only,
  // and the default action returns with the last release.
  auto [a, stop_a] = NotifyContext(core::Context::Background());
  auto [b, stop_b] = NotifyContext(core::Context::Background());
  stop_a();
  EXPECT_TRUE(a.Done());
  EXPECT_FALSE(b.Done());
  EXPECT_FALSE(HandlerIsDefault(SIGINT));  // b still holds the subscription
  stop_b();
  EXPECT_TRUE(HandlerIsDefault(SIGINT));
  EXPECT_TRUE(HandlerIsDefault(SIGTERM));
}

// ---- Signals during a configuration write ---------------------------------------

// Starts the probe's held-write of `file`; a hang-up ignored by its parent
// when asked.
pid_t StartHeldWrite(const std::string& file, const std::vector<int>& signals, bool hangup_ignored = false) {
  // The signals follow the new file content as decimal numbers, so SIGINT then SIGHUP are passed
  // as "2" and "1".
  std::vector<std::string> args = {PLATFORM_PROBE, "held-write", file, "NEW=1\n"};
  for (int sig : signals) args.push_back(std::to_string(sig));
  // These pointers lead into the strings of args, which must not grow or move from here on.
  // Everything is built before the fork, leaving the child little to do before exec.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec, so whatever the test runner set is cleared
    // first. The same rule carries the SIG_IGN below into the probe, as a parent like nohup would.
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) signal(sig, SIG_DFL);
    if (hangup_ignored) signal(SIGHUP, SIG_IGN);
    execv(argv[0], argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and buffered output copied from
    // the test process, and 127 then shows up as "exit 127".
    _exit(127);
  }
  return pid;
}

// Expects the status of a process that has ended, and gives one string for both kinds of ending,
// so a mismatch reads clearly in the failure message.
std::string Ending(int status) {
  if (WIFSIGNALED(status)) return "killed by " + std::string(strsignal(WTERMSIG(status)));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

TEST(HeldBackSignalsTest, AWriteUnderItsLockIsDoneBeforeTheSignalEndsTheProcess) {
  struct Case {
    const char* name;
    std::vector<int> signals;
    bool hangup_ignored;
    int ends_by;  // 0: exits 0
  };
  // A single SIGINT is taken by the subscription and the probe exits 0, while a second one meets
  // the default action and kills it. SIGHUP kills at its first arrival unless the parent had it
  // ignored.
  const Case cases[] = {
      {"a hang-up", {SIGHUP}, false, SIGHUP},
      {"a second interrupt", {SIGINT, SIGINT}, false, SIGINT},
      {"a second terminate", {SIGTERM, SIGTERM}, false, SIGTERM},
      {"an interrupt, then a hang-up", {SIGINT, SIGHUP}, false, SIGHUP},
      {"a hang-up its parent ignores", {SIGHUP}, true, 0},
      {"an interrupt the subscription takes", {SIGINT}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Sandbox sb;
    const std::string file = sb.root() + "/work/c.env";
    ASSERT_TRUE(WriteFileAtomic(file, "OLD=1\n"));
    pid_t pid = StartHeldWrite(file, c.signals, c.hangup_ignored);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string expected = c.ends_by != 0 ? "killed by " + std::string(strsignal(c.ends_by)) : "exit 0";
    EXPECT_EQ(Ending(status), expected);
    auto text = ReadFile(file);
    ASSERT_TRUE(text);
    // Checked for the killed probes too: the new content must be complete whichever way the
    // process ended.
    EXPECT_EQ(*text, "NEW=1\n");
    // Neither a temporary nor the lock file may remain.
    EXPECT_EQ(Names(sb.root() + "/work"), std::vector<std::string>{"c.env"});
  }
}

TEST(HeldBackSignalsTest, AWriterWaitingForTheLockEndsAtOnceOnAHangUp) {
  testkit::Sandbox sb;
  const std::string file = sb.root() + "/work/c.env";
  ASSERT_TRUE(WriteFileAtomic(file, "OLD=1\n"));
  // The test itself holds the lock, so the probe started below cannot begin its write.
  auto held = LockExclusive(core::Context::Background(), file + ".lock", 0ms);
  ASSERT_TRUE(held);
  pid_t pid = StartHeldWrite(file, {});
  ASSERT_GT(pid, 0);
  // Time for the probe to start and reach its wait for the lock; it gets no signals of its own to
  // raise.
  std::this_thread::sleep_for(300ms);
  const auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGHUP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // It would wait a minute for the lock: an end within half of that is at
  // once, however busy the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 30s);
  EXPECT_EQ(Ending(status), "killed by " + std::string(strsignal(SIGHUP)));
  *held = FileLock();
  auto text = ReadFile(file);
  ASSERT_TRUE(text);
  // The probe ended without the lock, so the old content has to be intact.
  EXPECT_EQ(*text, "OLD=1\n");
  // The lock file is gone as well, because the assignment above released the lock before this
  // listing.
  EXPECT_EQ(Names(sb.root() + "/work"), std::vector<std::string>{"c.env"});
}

// A writer killed in the middle of its write under the lock (stopped there
// first, so the kill lands while its temporary copy of the file exists)
// leaves that copy and the lock file; the next write under the lock takes
// both away, and only the file remains.
TEST(HeldBackSignalsTest, AKilledWritersCopyGoesWithTheNextWrite) {
  testkit::Sandbox sb;
  const std::string dir = sb.root() + "/work";
  const std::string file = dir + "/c.env";
  ASSERT_TRUE(WriteFileAtomic(file, "OLD=1\n"));
  // execv takes pointers to mutable characters, so the arguments live in named strings that
  // outlast the array.
  std::string a0 = PLATFORM_PROBE, a1 = "stalled-write", a2 = file, a3 = "CORVANE_API_KEY=k-123456789\n";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops; without it the call would wait for an
  // exit that does not come.
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << Ending(status);
  auto during = Names(dir);
  // The three are the temporary, c.env and c.env.lock. Names sorts them, and "." comes before "c",
  // so the temporary is first.
  ASSERT_EQ(during.size(), 3u) << ::testing::PrintToString(during);
  EXPECT_TRUE(during[0].starts_with(".c.env.tmp-")) << during[0];
  // SIGKILL acts on a stopped process without a SIGCONT, and gives it no chance to clean up, so
  // the listing stays the same.
  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(Ending(status), "killed by " + std::string(strsignal(SIGKILL)));
  EXPECT_EQ(Names(dir), during);

  // The lock file left by the killed writer does not mean the lock is held: the lock must still be
  // obtained.
  auto lock = LockExclusive(core::Context::Background(), file + ".lock", 10s);
  ASSERT_TRUE(lock) << lock.error().Text();
  // Removing stale temporaries is asked for while holding the lock, when no other writer that
  // honours it can have a live temporary there.
  ASSERT_TRUE(WriteFileAtomic(file, "NEW=1\n", {.remove_stale_temporaries = true}));
  *lock = FileLock();
  EXPECT_EQ(Names(dir), std::vector<std::string>{"c.env"});
  EXPECT_EQ(ReadFile(file).value_or("?"), "NEW=1\n");
}

// ---- Standard output and error --------------------------------------------------

// Standard error pointed at `fd` while it lives (gtest reports on standard
// output).
class StderrOnto {
 public:
  // The duplicate keeps the old target open, since dup2 closes whatever descriptor 2 referred to.
  // The change is seen by all threads.
  explicit StderrOnto(int fd) : saved_(dup(2)) { dup2(fd, 2); }
  ~StderrOnto() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(WriteStdTest, AGoneReaderIsToldFromOtherFailures) {
  // Otherwise writing to a pipe without a reader would kill the test instead of returning EPIPE.
  auto* before = signal(SIGPIPE, SIG_IGN);
  // Writes to this device fail with ENOSPC, a failure that has nothing to do with a reader.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  close(p[0]);
  // Results are collected first and checked after the streams and the SIGPIPE action are restored,
  // because a failed ASSERT leaves the test at once.
  core::Status on_full, on_closed, on_file;
  {
    StderrOnto to(full);
    on_full = WriteStd(2, "text\n");
  }
  {
    StderrOnto to(p[1]);
    on_closed = WriteStd(2, "text\n");
  }
  testkit::Sandbox sb;
  int file = open((sb.root() + "/out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  // One mebibyte, compared by size below, to show that a long text goes out whole.
  const std::string big(1 << 20, 'x');
  {
    StderrOnto to(file);
    on_file = WriteStd(2, big);
  }
  close(full);
  close(p[1]);
  close(file);
  signal(SIGPIPE, before);
  ASSERT_FALSE(on_full);
  EXPECT_EQ(on_full.error().Text(), "write error: No space left on device");
  EXPECT_FALSE(on_full.error().Is(ErrReaderGone()));
  ASSERT_NE(on_full.error().As<OSError>(), nullptr);
  EXPECT_EQ(on_full.error().As<OSError>()->code(), ENOSPC);
  ASSERT_FALSE(on_closed);
  EXPECT_TRUE(on_closed.error().Is(ErrReaderGone()));
  EXPECT_TRUE(on_file) << on_file.error().Text();
  EXPECT_EQ(sb.ReadFile(sb.root() + "/out").value_or("").size(), big.size());
  // The mapping itself.
  EXPECT_TRUE(StdWriteFailure(EPIPE).Is(ErrReaderGone()));
  EXPECT_TRUE(StdWriteFailure(EACCES).Is(ErrPermission()));
  EXPECT_EQ(StdWriteFailure(EIO).Text(), std::string("write error: ") + std::strerror(EIO));
}

// A write that nobody takes ends when a signal arrives for a subscription;
// once every subscription is released, the signal is forgotten.
TEST(WriteStdTest, ASignalEndsAWriteThatNobodyTakes) {
  signal(SIGTERM, SIG_DFL);
  auto [ctx, stop] = NotifyContext(core::Context::Background());
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  const int capacity = fcntl(p[0], F_GETPIPE_SZ);
  std::thread signaller([&] {
    // Half a full pipe of unread bytes shows that the write is under way. With a capacity of
    // 65536, the signal goes out once 32768 bytes are queued.
    for (int queued = 0; queued < capacity / 2;) {
      std::this_thread::sleep_for(1ms);
      ioctl(p[0], FIONREAD, &queued);
    }
    kill(getpid(), SIGTERM);
  });
  core::Status st;
  {
    StderrOnto to(p[1]);
    // Four times the capacity cannot fit while nobody reads, so the write is bound to block.
    st = WriteStd(2, std::string(4 * capacity, 'x'));
  }
  signaller.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrInterrupted())) << st.error().Text();
  EXPECT_TRUE(WaitDone(ctx));
  stop();
  // Emptied by a reader, the pipe takes text again, and a full one is waited
  // on rather than taken for an interrupt.
  std::thread reader([&] {
    char buf[4096];
    // Reads until end of file. An EINTR is retried, so a stray signal does not stop the draining
    // and leave the writer stuck.
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) != 0;)
      if (n < 0 && errno != EINTR) break;
  });
  {
    StderrOnto to(p[1]);
    st = WriteStd(2, std::string(4 * capacity, 'y'));
  }
  // Closes the last write end, as the guard above has already taken its duplicate off descriptor
  // 2. Only then does the reader see end of file and the join return.
  close(p[1]);
  reader.join();
  close(p[0]);
  EXPECT_TRUE(st) << st.error().Text();
}

// Standard output pointed at a new pipe while it lives, what it held
// written first; `read` is the pipe's other end.
class StdoutOntoPipe {
 public:
  // The old target is saved, and earlier held text is flushed to it before descriptor 1 changes,
  // so that none of it lands in the pipe.
  StdoutOntoPipe() : saved_(dup(1)) {
    (void)FlushStd();
    int p[2];
    if (pipe2(p, O_CLOEXEC) == 0) {
      // Room for more than a block, so no write here waits for a reader.
      fcntl(p[1], F_SETPIPE_SZ, 4 * static_cast<int>(shared::kHeldBlock));
      read = p[0];
      dup2(p[1], 1);
      // Descriptor 1 is now the pipe's write end, so this second one is not needed. If pipe2
      // fails, read stays -1 and the tests stop on that.
      close(p[1]);
    }
  }
  ~StdoutOntoPipe() {
    (void)FlushStd();
    // Comes after the flush above, so text still held by a test goes into the pipe and not to the
    // real standard output.
    dup2(saved_, 1);
    close(saved_);
    // Closed last, so that the flush still finds a reader. A test that closed it early sets it to
    // -1.
    if (read >= 0) close(read);
  }
  // What the pipe holds now, taken out.
  std::string Taken() const {
    std::string got;
    int n = 0;
    // Asks how much is queued first, because reading an empty pipe with its write end open would
    // block.
    ioctl(read, FIONREAD, &n);
    got.resize(static_cast<size_t>(n));
    // The leading :: is needed, since the member named read hides the system call.
    if (n > 0 && ::read(read, got.data(), got.size()) != n) got = "?";
    return got;
  }

  int read = -1;

 private:
  int saved_;
};

// Standard output that is no terminal takes its text in blocks: a line is
// held until something has to follow it, or it has waited a moment.
TEST(WriteStdTest, StandardOutputIsHeldUntilSomethingMustFollowIt) {
  if (StdIsTerminal(1)) GTEST_SKIP() << "standard output is a terminal, written a line at a time";
  const std::string block(shared::kHeldBlock, 'x');
  // In the last but one row, the held "one\n" is 4 bytes and the new text is the block less 4, so
  // together they reach exactly the block size: the line goes out and the new text is held in its
  // place. A full block goes straight out, after the line, so order is kept. Even an empty write
  // to standard error pushes the held line out first.
  const struct {
    const char* name;
    std::function<void()> then;
    std::string shown;  // what the pipe holds after it
  } cases[] = {
      {"nothing yet", [] {}, ""},
      {"another line", [] { (void)WriteStd(1, "two\n"); }, ""},
      {"a line to standard error", [] { (void)WriteStd(2, ""); }, "one\n"},
      {"a flush", [] { (void)FlushStd(); }, "one\n"},
      {"a child sharing the stream", [] { (void)RunAttached({"true"}); }, "one\n"},
      {"a block of text", [&] { (void)WriteStd(1, block); }, "one\n" + block},
      {"text that fills the block", [&] { (void)WriteStd(1, block.substr(4)); }, "one\n"},
      {"a moment", [] { std::this_thread::sleep_for(10 * shared::kHeldFor); }, "one\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pipe for each row; its destructor flushes, so text held by one row cannot show up in
    // the next.
    StdoutOntoPipe out;
    ASSERT_GE(out.read, 0);
    ASSERT_TRUE(WriteStd(1, "one\n"));
    c.then();
    EXPECT_EQ(out.Taken(), c.shown);
  }
}

// A held block that fails to go out when nobody writing standard output
// asked for it is told by the next write or flush of it, once.
TEST(WriteStdTest, AHeldBlockThatFailsIsToldByTheNextWrite) {
  if (StdIsTerminal(1)) GTEST_SKIP() << "standard output is a terminal, written a line at a time";
  auto* before = signal(SIGPIPE, SIG_IGN);
  const struct {
    const char* name;
    std::function<void()> meet;  // where the failed write happens
    std::function<core::Status()> tell;
  } cases[] = {
      {"before standard error, told by a write", [] { (void)WriteStd(2, ""); }, [] { return WriteStd(1, "x\n"); }},
      {"before standard error, told by a flush", [] { (void)WriteStd(2, ""); }, [] { return FlushStd(); }},
      {"after a moment, told by a write", [] { std::this_thread::sleep_for(10 * shared::kHeldFor); },
       [] { return WriteStd(1, "x\n"); }},
      {"at a flush", [] {}, [] { return FlushStd(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::Status told, after;
    {
      StdoutOntoPipe out;
      ASSERT_GE(out.read, 0);
      ASSERT_TRUE(WriteStd(1, "one\n"));
      // Closed while "one\n" is still held, so the write above succeeds and the failure only comes
      // when the block goes out.
      close(out.read);
      // Keeps the destructor from closing the same number a second time.
      out.read = -1;
      c.meet();
      told = c.tell();
      // Must succeed: the failure has been told already. It also shows that nothing is still held,
      // since flushing text into a pipe without a reader would fail again.
      after = FlushStd();
    }
    // Checked after the scope ends, when standard output is back and gtest's report can be seen.
    ASSERT_FALSE(told);
    EXPECT_TRUE(told.error().Is(ErrReaderGone())) << told.error().Text();
    EXPECT_TRUE(after) << after.error().Text();
  }
  signal(SIGPIPE, before);
}

// ---- Editor -----------------------------------------------------------------

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records its arguments one per line, then exits with $FAKE_EDITOR_EXIT.
    editor_ = sb_.root() + "/fake-editor";
    // "$@" in quotes keeps an argument with spaces on one line. Mode 0700 is what makes the script
    // executable.
    sb_.WriteFile(editor_,
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + sb_.root() +
                      "/args\"\nexit ${FAKE_EDITOR_EXIT:-0}\n",
                  0700);
  }
  // The fallback text tells an editor that never ran from one that ran without arguments, which
  // leaves an empty file.
  std::string Args() const { return sb_.ReadFile(sb_.root() + "/args").value_or("<not run>"); }
  testkit::Sandbox sb_;
  std::string editor_;
};

TEST_F(EditorTest, WordsThenFileAsLastArgumentWithoutAShell) {
  std::string marker = sb_.root() + "/injected";
  // Were a shell involved, ";touch" would start a second command and create the marker. Here it is
  // an ordinary argument, the double space adds no empty word, and the file name keeps its space.
  auto s = RunEditor(editor_ + "  --wait ;touch " + marker, "/tmp/my file.env");
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(Args(), "--wait\n;touch\n" + marker + "\n/tmp/my file.env\n");
  EXPECT_FALSE(Exists(marker).value_or(true));
}

TEST_F(EditorTest, FailuresAreReported) {
  EnvOverride env;
  // The script inherits the environment, so this sets its exit status.
  env.Set("FAKE_EDITOR_EXIT", "3");
  auto failed = RunEditor(editor_, "f");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "exit status 3");

  auto missing = RunEditor("corvane-no-such-editor -w", "f");
  ASSERT_FALSE(missing);
  // Only the first word is looked up and quoted in the error; "-w" is an argument.
  EXPECT_EQ(missing.error().Text(), "exec: \"corvane-no-such-editor\": executable file not found in $PATH");

  // Blanks alone contain no word to run, which has to be an error.
  EXPECT_FALSE(RunEditor("   ", "f"));
}

// Words as a POSIX shell splits them, with nothing expanded.
TEST(SplitCommandTest, WordsAsAShellSplitsThem) {
  using Words = std::vector<std::string>;
  // Inside double quotes a backslash is dropped before a quote, a dollar sign or another
  // backslash, but kept before n; inside single quotes it is kept throughout. Touching pieces
  // join, so a"b c"'d e'f is one word. Empty quotes give an empty word while blanks give none, and
  // a backslash before a newline removes both.
  struct Case {
    const char* command;
    Words words;
  } cases[] = {
      {" code\t--wait  -n ", {"code", "--wait", "-n"}},
      {"\"my editor\" -n", {"my editor", "-n"}},
      {"'/opt/My Apps/ed' +1", {"/opt/My Apps/ed", "+1"}},
      {"sed -i 's/a b/c/'", {"sed", "-i", "s/a b/c/"}},
      {"ed\\ it x\\'y", {"ed it", "x'y"}},
      {"a\"b c\"'d e'f", {"ab cd ef"}},
      {"\"a \\\"q\\\" \\$HOME \\\\ \\n\"", {"a \"q\" $HOME \\ \\n"}},
      {"'no \\\" escapes \\\\'", {"no \\\" escapes \\\\"}},
      {"\"\" x ''", {"", "x", ""}},
      {"emacs $HOME ;rm -rf x | y `z`", {"emacs", "$HOME", ";rm", "-rf", "x", "|", "y", "`z`"}},
      {"a\\\nb", {"ab"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& c : cases) {
    auto words = SplitCommand(c.command);
    ASSERT_TRUE(words) << c.command << ": " << words.error().Text();
    EXPECT_EQ(*words, c.words) << c.command;
  }
  // In the third string the last quote is escaped, so it does not close the one opened before b.
  for (const char* bad : {"\"open", "vim 'x", "a \"b\\\""}) {
    auto words = SplitCommand(bad);
    ASSERT_FALSE(words) << bad;
    // rfind with position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(words.error().Text().rfind("unterminated quote in ", 0), 0u) << words.error().Text();
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A process held to fewer processors than the machine has works on those.
TEST(Processors, TheAffinityCountsNotTheMachine) {
  // The mask the test was started with, which may already be narrower than the machine.
  cpu_set_t was;
  ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
  EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&was)));
  // Processor 0 may be outside the mask, so the first permitted one is searched for; a running
  // thread has at least one, so the loop ends.
  int first = 0;
  while (!CPU_ISSET(first, &was)) ++first;
  // On its own thread, whose affinity alone changes.
  unsigned held = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // If the mask cannot be set, held stays 0 and the check below fails. As UsableProcessors was
    // already called above, its answer must follow the calling thread's current mask, not that
    // first result.
    if (sched_setaffinity(0, sizeof one, &one) == 0) held = UsableProcessors();
  }).join();
  EXPECT_EQ(held, 1u);
}

}  // namespace
}  // namespace platform
