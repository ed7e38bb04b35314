// The Windows side: wide arguments through a child process, the editor's
// lookup and exit statuses, owner-only files and links, the console control
// handler, and console modes put back after masked reads and the dashboard's
// screen.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "internal/platform/lock.h"
#include "internal/platform/platform.h"
#include "internal/platform/shared.h"
#include "internal/platform/windows_internal.h"

namespace platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Probe() { return PLATFORM_PROBE; }

std::string TempName(const std::string& base) {
  auto s = (fs::temp_directory_path() / base).u8string();
  return std::string(s.begin(), s.end());
}

TEST(ArgumentsTest, TheWideCommandLineAsUTF8) {
  // A child sees exactly the words it was given: quoting, backslashes,
  // empty words and characters beyond the console's code page.
  const std::string out = TempName("platform-args-\xC3\xA9.txt");
  std::vector<std::string> words = {"caf\xC3\xA9", "two words", "", "say \"hi\"", "C:\\dir\\", "\xF0\x9F\x98\x80"};
  std::vector<std::string> argv = {Probe(), "args", out};
  argv.insert(argv.end(), words.begin(), words.end());
  ASSERT_TRUE(RunAttached(argv));
  auto text = ReadFile(out);
  ASSERT_TRUE(text) << text.error().Text();
  std::string want;
  for (const auto& w : words) want += w + "\n";
  EXPECT_EQ(*text, want);
  DeleteFileW(win::Wide(out).c_str());
}

TEST(ArgumentsTest, OwnCommandLineNamesTheProgramFirst) {
  auto args = Arguments(0, nullptr);
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("platform_test"), std::string::npos) << args[0];
}

TEST(RunAttachedTest, PathextFindsTheProgramAndStatusesAreReported) {
  fs::path probe(Probe());
  std::string dir = probe.parent_path().string(), stem = probe.stem().string();
  auto env = Environ();
  env.push_back({"Path", dir});  // the child's own PATH, spelled as Windows often does
  const std::string out = TempName("platform-pathext.txt");
  ASSERT_TRUE(RunAttached({stem, "args", out, "x"}, env, ""));
  EXPECT_EQ(ReadFile(out).value(), "x\n");
  DeleteFileW(win::Wide(out).c_str());

  auto bad_mode = RunAttached({Probe(), "no-such-mode"});
  ASSERT_FALSE(bad_mode);
  EXPECT_EQ(bad_mode.error().Text(), "exit status 2");
  auto missing = RunAttached({"corvane-no-such-editor"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "exec: \"corvane-no-such-editor\": executable file not found in %PATH%");
}

TEST(RunAttachedTest, ABatchFileIsGivenNoWordThatCmdWouldRead) {
  const std::string script = TempName("platform-editor.cmd"), ran = TempName("platform-editor-ran.txt");
  {
    std::ofstream f(fs::path(std::u8string(script.begin(), script.end())), std::ios::binary);
    f << "@echo %~1> \"" << ran << "\"\r\n";
  }
  for (const std::string word : {"a&calc", "x|y", "%PATH%", "a^b", "<in", ">out"}) {
    auto st = RunAttached({script, word});
    ASSERT_FALSE(st) << word;
    EXPECT_EQ(st.error().Text(), "exec: \"" + script + "\": a batch file cannot be given \"" + word + "\" safely");
  }
  EXPECT_FALSE(Exists(ran).value());
  // A plain path, spaces and all, still reaches it.
  ASSERT_TRUE(RunAttached({script, "C:\\dir\\my file.env"}));
  EXPECT_EQ(ReadFile(ran).value(), "C:\\dir\\my file.env\r\n");
  DeleteFileW(win::Wide(script).c_str());
  DeleteFileW(win::Wide(ran).c_str());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  f << text;
}

// A fresh folder of the test's own, removed afterwards.
class WindowsDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = TempName("platform-win-" + std::to_string(rd()));
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  std::string dir_;
};

TEST_F(WindowsDirTest, ABatchFileEditorIsTheOneOnThePath) {
  // The working folder holds a decoy of each kind the command processor
  // would find there first.
  ASSERT_TRUE(MkdirAll(Path("bin")));
  WriteText(Path("bin\\myedit.cmd"), "@echo path %~1> \"" + Path("ran.txt") + "\"\r\n");
  for (const std::string decoy : {"myedit.cmd", "myedit.bat", "myedit.exe"}) {
    SCOPED_TRACE(decoy);
    const std::string work = Path("work-" + decoy.substr(decoy.size() - 3));
    ASSERT_TRUE(MkdirAll(work));
    if (decoy.ends_with(".exe")) {
      fs::copy_file(Probe(), JoinPath(work, decoy));  // exits with 2 on any word it is given
    } else {
      WriteText(JoinPath(work, decoy), "@echo decoy> \"" + Path("ran.txt") + "\"\r\n");
    }
    DeleteFileW(win::Wide(Path("ran.txt")).c_str());
    auto env = Environ();
    env.push_back({"PATH", Path("bin")});
    auto st = RunAttached({"myedit", "c.env"}, env, work);
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(ReadFile(Path("ran.txt")).value_or(""), "path c.env\r\n");
  }
}

// The DACL of a security descriptor: the SID as text and the inheritance
// flags of each allowing entry ("deny" for any other kind).
struct Dacl {
  bool is_protected = false;
  std::set<std::pair<std::string, DWORD>> entries;
};
Dacl DaclIn(PSECURITY_DESCRIPTOR sd) {
  Dacl out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  out.is_protected = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted);
  for (DWORD i = 0; present && acl != nullptr && i < acl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(acl, i, reinterpret_cast<void**>(&ace))) continue;
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      out.entries.insert({"deny", 0});
      continue;
    }
    auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(&allowed->SidStart, &text);
    out.entries.insert({text ? win::Narrow(text) : "?", ace->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)});
    LocalFree(text);
  }
  return out;
}
Dacl DaclOf(const std::string& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(win::Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return {};
  Dacl out = DaclIn(sd);
  LocalFree(sd);
  return out;
}

// Wine keeps a file's DACL entries but not whether the DACL is protected.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string UserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  std::vector<unsigned char> buf(256);
  DWORD n = 0;
  GetTokenInformation(token, TokenUser, buf.data(), static_cast<DWORD>(buf.size()), &n);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text);
  std::string out = text ? win::Narrow(text) : "";
  LocalFree(text);
  return out;
}

// Gives everybody read access to `path`, as a folder's entries would.
void OpenToEveryone(const std::string& path) {
  PACL old_acl = nullptr, new_acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring w = win::Wide(path);
  ASSERT_EQ(GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_acl,
                                  nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_READ;
  access.grfAccessMode = GRANT_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  access.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
  ASSERT_EQ(SetEntriesInAclW(1, &access, old_acl, &new_acl), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(
      SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, new_acl, nullptr),
      static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(new_acl);
  LocalFree(sd);
}

using Entries = std::set<std::pair<std::string, DWORD>>;
constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

TEST(OwnerOnlyTest, TheUserAndSystemAloneAndNothingFromAbove) {
  const std::string user = UserSid(), system = "S-1-5-18";
  ASSERT_FALSE(user.empty());
  for (bool folder : {false, true}) {
    win::OwnerOnly security;
    ASSERT_TRUE(security.Build(folder));
    Dacl d = DaclIn(security.attrs()->lpSecurityDescriptor);
    EXPECT_TRUE(d.is_protected) << folder;
    const DWORD inherit = folder ? kInherited : 0;  // a folder passes it on
    EXPECT_EQ(d.entries, (Entries{{user, inherit}, {system, inherit}})) << folder;
  }
}

TEST_F(WindowsDirTest, TheConfigurationFileAndItsNewFolderAreTheOwnersAlone) {
  const std::string folder = Path("corvane"), file = JoinPath(folder, ".env");
  const std::string user = UserSid(), system = "S-1-5-18";
  ASSERT_FALSE(user.empty());
  ASSERT_TRUE(WriteFileAtomic(file, "CORVANE_API_KEY=k\n"));
  Dacl d = DaclOf(folder), f = DaclOf(file);
  EXPECT_EQ(d.entries, (Entries{{user, kInherited}, {system, kInherited}}));
  EXPECT_EQ(f.entries, (Entries{{user, 0}, {system, 0}}));
  if (!UnderWine()) {
    EXPECT_TRUE(d.is_protected);
    EXPECT_TRUE(f.is_protected);
  }

  // A rewrite leaves it owner-only, whatever the file had come to allow.
  OpenToEveryone(file);
  ASSERT_EQ(DaclOf(file).entries.size(), 3u);
  ASSERT_TRUE(WriteFileAtomic(file, "CORVANE_API_KEY=k2\n"));
  EXPECT_EQ(DaclOf(file).entries, (Entries{{user, 0}, {system, 0}}));
  EXPECT_EQ(ReadFile(file).value(), "CORVANE_API_KEY=k2\n");
}

TEST_F(WindowsDirTest, AReplaceWaitsOutAMomentaryHolder) {
  const std::string file = Path("c.env");
  ASSERT_TRUE(WriteFileAtomic(file, "OLD=1\n"));
  // Open as a scanner would, without letting the file be renamed over.
  HANDLE held = CreateFileW(win::Wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread scanner([&] {
    std::this_thread::sleep_for(200ms);
    CloseHandle(held);
  });
  auto st = WriteFileAtomic(file, "NEW=1\n");
  scanner.join();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ReadFile(file).value(), "NEW=1\n");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);  // no temporary file left
}

TEST_F(WindowsDirTest, ALinkToAMissingFileIsWrittenThrough) {
  const std::string real = Path("target.env"), link = Path("link.env");
  // Wine reports success without making the link; such a system is skipped.
  const bool made =
      CreateSymbolicLinkW(win::Wide(link).c_str(), L"target.env", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attrs = GetFileAttributesW(win::Wide(link).c_str());
  if (!made || attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "symbolic links cannot be made here";
  ASSERT_TRUE(WriteFileAtomic(link, "NEW=1\n"));
  EXPECT_EQ(ReadFile(real).value_or(""), "NEW=1\n");
  EXPECT_NE(GetFileAttributesW(win::Wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST(WriteFileAtomicTest, ALinkIsWrittenThrough) {
  const std::string real = TempName("platform-link-target.env"), link = TempName("platform-link.env");
  ASSERT_TRUE(WriteFileAtomic(real, "OLD=1\n"));
  DeleteFileW(win::Wide(link).c_str());
  // Wine reports success without making the link; such a system is skipped.
  const bool made = CreateSymbolicLinkW(win::Wide(link).c_str(), win::Wide(real).c_str(),
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attrs = GetFileAttributesW(win::Wide(link).c_str());
  if (!made || attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    DeleteFileW(win::Wide(real).c_str());
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  ASSERT_TRUE(WriteFileAtomic(link, "NEW=1\n"));
  EXPECT_EQ(ReadFile(real).value(), "NEW=1\n");
  EXPECT_NE(GetFileAttributesW(win::Wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(ReadFile(link).value(), "NEW=1\n");
  DeleteFileW(win::Wide(link).c_str());
  DeleteFileW(win::Wide(real).c_str());
}

TEST(EnvTest, AnEmptyValueLeavesTheRuntimeNoOldValue) {
  ASSERT_TRUE(Setenv("CORVANE_ENV_TEST", "old"));
  ASSERT_TRUE(Setenv("CORVANE_ENV_TEST", ""));
  const char* crt = std::getenv("CORVANE_ENV_TEST");
  EXPECT_TRUE(crt == nullptr || *crt == '\0') << crt;
  EXPECT_EQ(LookupEnv("CORVANE_ENV_TEST"), std::optional<std::string>(""));
  ASSERT_TRUE(Unsetenv("CORVANE_ENV_TEST"));
}

TEST(ConfigDirTest, AppDataIsTheUserConfigDir) {
  auto saved = LookupEnv("APPDATA");
  ASSERT_TRUE(Setenv("APPDATA", "C:\\Users\\t\\AppData\\Roaming"));
  EXPECT_EQ(UserConfigDir().value(), "C:\\Users\\t\\AppData\\Roaming");
  ASSERT_TRUE(Unsetenv("APPDATA"));
  auto none = UserConfigDir();
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(ErrNoConfigDir()));
  if (saved) {
    ASSERT_TRUE(Setenv("APPDATA", *saved));
  }
}

TEST(InitStreamsTest, StandardStreamsBecomeBinary) {
  InitStreams();
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(_setmode(fd, _O_BINARY), _O_BINARY) << fd;
}

TEST(ControlEventTest, CtrlCCancelsOnceThenEndsTheProcess) {
  std::atomic<int> restored{0};
  auto [ctx, stop] = NotifyContext(core::Context::Background());
  int hook = win::AddRestoreHook([&] { ++restored; });
  EXPECT_TRUE(win::OnControlEvent(CTRL_C_EVENT));  // handled: the run ends by itself
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(restored.load(), 0);
  // A second Ctrl-C goes to the default handling, with the console put back.
  EXPECT_FALSE(win::OnControlEvent(CTRL_C_EVENT));
  EXPECT_EQ(restored.load(), 1);
  EXPECT_FALSE(win::OnControlEvent(CTRL_BREAK_EVENT));
  EXPECT_EQ(restored.load(), 1);  // each hook runs once
  win::RemoveRestoreHook(hook);
  stop();
}

// A wait for the configuration lock ends with the Ctrl-C that ends the run;
// the lock is one of the session, held by name through any spelling of the
// folder, and leaves no file.
TEST_F(WindowsDirTest, CtrlCEndsALockWait) {
  const std::string path = Path("held.env.lock");
  auto held = LockExclusive(core::Context::Background(), path, std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.error().Text();
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto spelled = LockExclusive(core::Context::Background(), upper, std::chrono::milliseconds(20));
  ASSERT_FALSE(spelled);
  EXPECT_TRUE(spelled.error().Is(ErrLockBusy())) << spelled.error().Text();
  EXPECT_FALSE(fs::exists(fs::u8path(path)));

  auto [ctx, stop] = NotifyContext(core::Context::Background());
  std::thread press([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    win::OnControlEvent(CTRL_C_EVENT);
  });
  auto waited = LockExclusive(ctx, path, std::chrono::seconds(60));
  press.join();
  stop();
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().Is(core::ErrCanceled())) << waited.error().Text();
  *held = FileLock();
  auto again = LockExclusive(core::Context::Background(), upper, std::chrono::milliseconds(0));
  EXPECT_TRUE(again) << again.error().Text();
}

TEST(ControlEventTest, ReleasedContextsLeaveCtrlBreakToTheSystem) {
  auto [ctx, stop] = NotifyContext(core::Context::Background());
  stop();
  EXPECT_FALSE(win::OnControlEvent(CTRL_BREAK_EVENT));
  auto [again, stop_again] = NotifyContext(core::Context::Background());
  EXPECT_TRUE(win::OnControlEvent(CTRL_BREAK_EVENT));
  EXPECT_TRUE(again.Done());
  stop_again();
}

// The probe's run stuck after Ctrl-C: how it ended (-1: it did not, within
// 30 s) and what it wrote to standard error, a pipe of its own.
struct StuckRun {
  int code = -1;
  std::string err;
};
StuckRun RunStuck(int grace_ms, int presses, const std::string& before, const std::string& after) {
  StuckRun got;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return got;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  std::string line = QuoteWindowsArgument(Probe()) + " stuck " + std::to_string(grace_ms) + " " +
                     std::to_string(presses) + " " + QuoteWindowsArgument(before) + " " + QuoteWindowsArgument(after);
  std::wstring wline = win::Wide(line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdError = write;
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessW(win::Wide(Probe()).c_str(), wline.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &si, &pi) != FALSE;
  CloseHandle(write);
  if (!started) {
    CloseHandle(read);
    return got;
  }
  std::thread drain([&] {
    char buf[256];
    DWORD n = 0;
    while (::ReadFile(read, buf, sizeof buf, &n, nullptr) && n > 0) got.err.append(buf, n);
  });
  DWORD code = 0;
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code)) {
    got.code = static_cast<int>(code);
  } else {
    TerminateProcess(pi.hProcess, 99);
  }
  drain.join();
  CloseHandle(read);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return got;
}

// A run that Ctrl-C does not end (its write nobody takes beyond cancelling)
// is ended by the grace the entry point gives it, with status 1 and its
// error line: on a line of its own, and not once more where the run began
// its own after the event. A second Ctrl-C ends it at once, long before the
// grace is out.
TEST(ControlEventTest, ARunStuckAfterCtrlCEndsWithItsErrorLine) {
  const struct {
    const char* name;
    int grace_ms, presses;
    std::string before, after, err;
  } cases[] = {
      {"the grace", 200, 1, "Fetching tamsel logs...\n", "-", "Fetching tamsel logs...\ncontext canceled\n"},
      {"a line left open", 200, 1, "Fetching", "-", "Fetching\ncontext canceled\n"},
      {"the run's own line written", 200, 1, "-", "context canceled\n", "context canceled\n"},
      {"a second Ctrl-C", 600000, 2, "-", "-", "context canceled\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StuckRun got = RunStuck(c.grace_ms, c.presses, c.before, c.after);
    EXPECT_EQ(got.code, 1);
    EXPECT_EQ(got.err, c.err);
  }
}

// ---- Standard output ----------------------------------------------------------

TEST(WriteStdTest, TheSystemsReasonsAsWriteStdTellsThem) {
  EXPECT_TRUE(win::WriteFailureOf(ERROR_NO_DATA).Is(ErrReaderGone()));
  EXPECT_TRUE(win::WriteFailureOf(ERROR_BROKEN_PIPE).Is(ErrReaderGone()));
  EXPECT_TRUE(win::WriteFailureOf(ERROR_PIPE_NOT_CONNECTED).Is(ErrReaderGone()));
  EXPECT_TRUE(win::WriteFailureOf(ERROR_OPERATION_ABORTED).Is(ErrInterrupted()));
  const core::Error full = win::WriteFailureOf(ERROR_DISK_FULL);
  EXPECT_FALSE(full.Is(ErrReaderGone()));
  EXPECT_FALSE(full.Is(ErrInterrupted()));
  // The system's own message, without its period and line end.
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, ERROR_DISK_FULL, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  ASSERT_GT(n, 0u);
  std::string message = win::Narrow(std::wstring_view(buf, n));
  LocalFree(buf);
  EXPECT_TRUE(message.starts_with(win::SystemText(ERROR_DISK_FULL))) << message;
  EXPECT_EQ(full.Text(), "write error: " + win::SystemText(ERROR_DISK_FULL));
  EXPECT_NE(win::SystemText(ERROR_DISK_FULL).back(), '.');
}

// Standard output (or `which` other stream) on a pipe of the test's own
// while it lives.
class StdoutPipe {
 public:
  explicit StdoutPipe(DWORD which = STD_OUTPUT_HANDLE) : which_(which), saved_(GetStdHandle(which)) {
    ok_ = CreatePipe(&read_, &write_, nullptr, 4096) != 0;
    if (ok_) SetStdHandle(which_, write_);
  }
  ~StdoutPipe() {
    CloseWriter();
    CloseReader();
  }
  bool ok() const { return ok_; }
  HANDLE reader() const { return read_; }
  void CloseReader() {
    if (read_ != nullptr) CloseHandle(read_);
    read_ = nullptr;
  }
  // Standard output back as it was; the reader then sees the end.
  void CloseWriter() {
    SetStdHandle(which_, saved_);
    if (write_ != nullptr) CloseHandle(write_);
    write_ = nullptr;
  }

 private:
  DWORD which_;
  HANDLE saved_;
  HANDLE read_ = nullptr, write_ = nullptr;
  bool ok_ = false;
};

// Standard output that is no console takes its text in blocks: a line is
// held until something has to follow it, or it has waited a moment.
TEST(WriteStdTest, StandardOutputIsHeldUntilSomethingMustFollowIt) {
  const struct {
    const char* name;
    std::function<void()> then;
    DWORD shown;  // bytes in the pipe after it
  } cases[] = {
      {"nothing yet", [] {}, 0},
      {"a line to standard error", [] { (void)WriteStd(2, ""); }, 4},
      {"a flush", [] { (void)FlushStd(); }, 4},
      {"a moment", [] { std::this_thread::sleep_for(10 * shared::kHeldFor); }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StdoutPipe pipe;
    ASSERT_TRUE(pipe.ok());
    ASSERT_TRUE(WriteStd(1, "one\n"));
    c.then();
    DWORD queued = 0;
    PeekNamedPipe(pipe.reader(), nullptr, 0, nullptr, &queued, nullptr);
    EXPECT_EQ(queued, c.shown);
    (void)FlushStd();
  }
}

TEST(WriteStdTest, AGoneReaderIsToldApart) {
  StdoutPipe pipe;
  ASSERT_TRUE(pipe.ok());
  pipe.CloseReader();
  // Held in the block, the text meets the closed pipe when it goes out.
  auto st = WriteStd(1, "text\n");
  if (st) st = FlushStd();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrReaderGone())) << st.error().Text();
}

// Ctrl-C cancels a write blocked on a reader that never reads, where the
// system can cancel it; the write ends either way once the pipe is read.
TEST(WriteStdTest, CtrlCEndsAWriteNobodyTakes) {
  StdoutPipe pipe;
  ASSERT_TRUE(pipe.ok());
  auto [ctx, stop] = NotifyContext(core::Context::Background());
  core::Status st;
  std::thread writer([&] { st = WriteStd(1, std::string(1 << 20, 'x')); });
  DWORD queued = 0;
  while (queued == 0) {
    std::this_thread::sleep_for(1ms);
    PeekNamedPipe(pipe.reader(), nullptr, 0, nullptr, &queued, nullptr);
  }
  EXPECT_TRUE(win::OnControlEvent(CTRL_C_EVENT));
  EXPECT_TRUE(ctx.Done());
  // Drained, so that a write the system could not cancel ends too.
  std::thread drain([&] {
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(pipe.reader(), buf, sizeof buf, &n, nullptr) && n > 0) {
    }
  });
  writer.join();
  // Later text is refused: the run it was for is ending.
  auto after = WriteStd(1, "more\n");
  stop();
  pipe.CloseWriter();
  drain.join();
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().Is(ErrInterrupted()));
  if (st) GTEST_SKIP() << "this system did not cancel the blocked write";
  EXPECT_TRUE(st.error().Is(ErrInterrupted())) << st.error().Text();
}

// After Ctrl-C standard output takes nothing more, and standard error on a
// pipe of its own still takes the run's last words, however standard
// output's last write ended: refused, or cancelled while nobody took it.
TEST(WriteStdTest, AfterCtrlCStandardErrorStillTakesTheLastWords) {
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "standard output's write cancelled" : "standard output's write refused");
    StdoutPipe out, err(STD_ERROR_HANDLE);
    ASSERT_TRUE(out.ok() && err.ok());
    auto [ctx, stop] = NotifyContext(core::Context::Background());
    core::Status written;
    std::thread writer;
    if (blocked) {
      writer = std::thread([&] { written = WriteStd(1, std::string(1 << 20, 'x')); });
      DWORD queued = 0;
      while (queued == 0) {
        std::this_thread::sleep_for(1ms);
        PeekNamedPipe(out.reader(), nullptr, 0, nullptr, &queued, nullptr);
      }
    }
    EXPECT_TRUE(win::OnControlEvent(CTRL_C_EVENT));
    if (blocked) writer.join();
    auto refused = WriteStd(1, "more\n");
    auto last = WriteStd(2, "context canceled\n");
    stop();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Is(ErrInterrupted())) << refused.error().Text();
    EXPECT_TRUE(last) << last.error().Text();
    err.CloseWriter();
    std::string got;
    char buf[256];
    DWORD n = 0;
    while (::ReadFile(err.reader(), buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
    EXPECT_EQ(got, "context canceled\n");
    if (blocked && written) GTEST_SKIP() << "this system did not cancel the blocked write";
  }
}

// A write begun after Ctrl-C, into a pipe nobody reads, is given up after a
// while (a second), and the next is refused at once: a run's last words
// never keep it from ending.
TEST(WriteStdTest, LastWordsNobodyTakesAreGivenUp) {
  StdoutPipe err(STD_ERROR_HANDLE);
  ASSERT_TRUE(err.ok());
  auto [ctx, stop] = NotifyContext(core::Context::Background());
  EXPECT_TRUE(win::OnControlEvent(CTRL_C_EVENT));
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  core::Status first;
  std::thread writer([&] {
    auto st = WriteStd(2, std::string(1 << 20, 'x'));
    std::lock_guard<std::mutex> l(mu);
    first = st;
    done = true;
    cv.notify_all();
  });
  bool ended = false;
  {
    std::unique_lock<std::mutex> l(mu);
    ended = cv.wait_for(l, 20s, [&] { return done; });
  }
  // Never given up: the reader goes, so that the writer ends.
  if (!ended) err.CloseReader();
  writer.join();
  ASSERT_TRUE(ended) << "the write nobody took was never given up";
  // Emptied, the pipe would take the next write whole: none is made.
  char buf[4096];
  for (DWORD queued = 0, n = 0; PeekNamedPipe(err.reader(), nullptr, 0, nullptr, &queued, nullptr) && queued > 0;)
    ::ReadFile(err.reader(), buf, std::min<DWORD>(queued, sizeof buf), &n, nullptr);
  auto next = WriteStd(2, "context canceled\n");
  stop();
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().Is(ErrInterrupted())) << first.error().Text();
  ASSERT_FALSE(next);
  EXPECT_TRUE(next.error().Is(ErrInterrupted())) << next.error().Text();
  DWORD queued = 0;
  EXPECT_TRUE(PeekNamedPipe(err.reader(), nullptr, 0, nullptr, &queued, nullptr));
  EXPECT_EQ(queued, 0u);
}

TEST(ControlEventTest, ClosingTheConsoleWaitsForTheHangUpWatch) {
  std::atomic<bool> seen{false};
  std::atomic<bool> started{false};
  std::thread dashboard([&] {
    HangUpWatch watch;
    started = true;
    while (!watch.HungUp()) std::this_thread::sleep_for(5ms);
    seen = true;
    std::this_thread::sleep_for(200ms);  // putting the screen back
  });
  while (!started) std::this_thread::sleep_for(1ms);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(win::OnControlEvent(CTRL_CLOSE_EVENT));
  auto took = std::chrono::steady_clock::now() - begin;
  dashboard.join();
  EXPECT_TRUE(seen);
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 3s);
}

// A console of the test's own as standard input and output, where the
// system lets a process have one.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OpenConsole()) {
      // None attached: one of our own, where the system can make one.
      FreeConsole();
      if (!AllocConsole() || !OpenConsole()) GTEST_SKIP() << "no console available";
    }
    saved_in_ = GetStdHandle(STD_INPUT_HANDLE);
    saved_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    saved_err_ = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, in_);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    SetStdHandle(STD_ERROR_HANDLE, out_);
    FlushConsoleInputBuffer(in_);
  }
  void TearDown() override {
    if (saved_in_ != nullptr) {
      SetStdHandle(STD_INPUT_HANDLE, saved_in_);
      SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
      SetStdHandle(STD_ERROR_HANDLE, saved_err_);
    }
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  }
  bool OpenConsole() {
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    if (win::IsConsole(in_) && win::IsConsole(out_)) return true;
    for (HANDLE* h : {&in_, &out_}) {
      if (*h != INVALID_HANDLE_VALUE) CloseHandle(*h);
      *h = INVALID_HANDLE_VALUE;
    }
    return false;
  }
  void Type(std::wstring_view keys, WORD vk = 0) {
    for (wchar_t c : keys) {
      INPUT_RECORD rec[2] = {};
      for (int i = 0; i < 2; ++i) {
        rec[i].EventType = KEY_EVENT;
        rec[i].Event.KeyEvent.bKeyDown = i == 0;
        rec[i].Event.KeyEvent.wRepeatCount = 1;
        rec[i].Event.KeyEvent.wVirtualKeyCode = vk;
        rec[i].Event.KeyEvent.uChar.UnicodeChar = c;
      }
      DWORD n = 0;
      WriteConsoleInputW(in_, rec, 2, &n);
    }
  }
  // The first 80 columns of the row above the cursor, trailing blanks cut:
  // a question's line once its answer ended it. "?" when there is none.
  std::wstring RowAboveTheCursor() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info) || info.dwCursorPosition.Y == 0) return L"?";
    wchar_t text[80] = {};
    DWORD n = 0;
    if (!ReadConsoleOutputCharacterW(out_, text, 80, {0, static_cast<SHORT>(info.dwCursorPosition.Y - 1)}, &n))
      return L"?";
    std::wstring shown(text, n);
    while (!shown.empty() && (shown.back() == L' ' || shown.back() == L'\0')) shown.pop_back();
    return shown;
  }
  DWORD Mode(HANDLE h) {
    DWORD m = 0;
    GetConsoleMode(h, &m);
    return m;
  }
  HANDLE saved_in_ = nullptr, saved_out_ = nullptr, saved_err_ = nullptr;
  HANDLE in_ = INVALID_HANDLE_VALUE, out_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleTest, MaskedReadRestoresTheInputMode) {
  DWORD before = Mode(in_);
  ASSERT_NE(before & ENABLE_ECHO_INPUT, 0u) << "a console echoes by default";
  Type(L"ab\b\u00e9\r");
  auto line = ReadMaskedLine(core::Context::Background(), {.in_fd = 0, .out_fd = 1});
  ASSERT_TRUE(line) << line.error().Text();
  EXPECT_EQ(*line, "a\xC3\xA9");
  EXPECT_EQ(Mode(in_), before);

  // Ctrl-C typed while the read is on: a key then, not a control event.
  DWORD during = 0;
  std::thread typist([&] {
    while ((during = Mode(in_)) & ENABLE_PROCESSED_INPUT) std::this_thread::sleep_for(5ms);
    Type(L"x\x03");
  });
  auto interrupted = ReadMaskedLine(core::Context::Background(), {.in_fd = 0, .out_fd = 1});
  typist.join();
  EXPECT_EQ(during & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT), 0u);
  ASSERT_FALSE(interrupted);
  EXPECT_TRUE(interrupted.error().Is(ErrInterrupted()));
  EXPECT_EQ(Mode(in_), before);
}

// A question's example goes with the first key: its row then holds the
// prompt and the answer alone, never the answer drawn behind the example.
TEST_F(ConsoleTest, TheExampleGoesWithTheFirstKey) {
  Type(L"ab\r");
  auto line = ReadMaskedLine(core::Context::Background(), {.in_fd = 0,
                                                           .out_fd = 1,
                                                           .mask = "",
                                                           .show_typed = true,
                                                           .prompt = "\r\n> ",
                                                           .placeholder = "(e.g. https://app.example)"});
  ASSERT_TRUE(line) << line.error().Text();
  EXPECT_EQ(*line, "ab");
  EXPECT_EQ(RowAboveTheCursor(), L"> ab");
}

// However the question ends without a key taking the example off (a Ctrl-C
// the console raises as a control event, the run's context cancelled), its
// row holds the prompt alone.
TEST_F(ConsoleTest, TheExampleGoesHoweverTheQuestionEnds) {
  for (bool event : {true, false}) {
    SCOPED_TRACE(event ? "a Ctrl-C event" : "the context cancelled");
    auto [ctx, stop] = NotifyContext(core::Context::Background());
    auto [asked, cancel] = core::Context::WithCancel(ctx);
    std::thread typist([&] {
      while (Mode(in_) & ENABLE_PROCESSED_INPUT) std::this_thread::sleep_for(5ms);
      if (event) {
        win::OnControlEvent(CTRL_C_EVENT);
      } else {
        cancel();
      }
    });
    auto line = ReadMaskedLine(asked, {.in_fd = 0,
                                       .out_fd = 1,
                                       .mask = "",
                                       .show_typed = true,
                                       .prompt = "\r\n> ",
                                       .placeholder = "(e.g. https://app.example)"});
    typist.join();
    cancel();
    stop();
    ASSERT_FALSE(line);
    EXPECT_TRUE(line.error().Is(event ? ErrInterrupted() : core::ErrCanceled())) << line.error().Text();
    EXPECT_EQ(RowAboveTheCursor(), L">");
  }
}

// Whether the console carries out sequences is told as a styled write then
// shows it, and telling leaves the cells and the cursor as they were.
TEST_F(ConsoleTest, SequencesAreTakenAsTheConsoleTakesThem) {
  const DWORD before = Mode(out_);
  if (!SetConsoleMode(out_, before | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    GTEST_SKIP() << "this console takes no virtual-terminal sequences";
  ASSERT_TRUE(win::WriteText(out_, "\r\nkeep"));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &info));
  auto cells = [&](SHORT x, DWORD n) {
    std::wstring got(n, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out_, got.data(), n, COORD{x, info.dwCursorPosition.Y}, &read);
    got.resize(read);
    return got;
  };
  const std::wstring row = cells(0, 12);
  const bool carried = win::CarriesOutSequences(out_);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &after));
  EXPECT_EQ(after.dwCursorPosition.X, info.dwCursorPosition.X);
  EXPECT_EQ(after.dwCursorPosition.Y, info.dwCursorPosition.Y);
  EXPECT_EQ(cells(0, 12), row);
  EXPECT_EQ(row.substr(0, 4), L"keep");
  ASSERT_TRUE(win::WriteText(out_, "\x1b[1mab\x1b[0m"));
  EXPECT_EQ(cells(4, carried ? 2 : 6), carried ? std::wstring(L"ab") : std::wstring(L"\x1b[1mab"))
      << "carried out: " << carried;
  SetConsoleMode(out_, before);
  win::WriteText(out_, "\r\n");
}

TEST_F(ConsoleTest, TheDashboardScreenPutsTheModesBack) {
  DWORD in_before = Mode(in_), out_before = Mode(out_);
  auto screen = OpenConsoleScreen();
  if (!screen) GTEST_SKIP() << screen.error().Text();
  // Sequences where the console carries them out; cells, in the console's
  // own output mode, where it does not.
  if ((*screen)->DrawsCells()) {
    EXPECT_EQ(Mode(out_), out_before);
  } else {
    EXPECT_NE(Mode(out_) & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
  }
  EXPECT_EQ(Mode(in_) & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT), 0u);
  Type(L"q");
  Type(std::wstring_view(L"\0", 1), 0x26);  // up arrow
  Type(L"\x03");                            // Ctrl-C, a key while the screen is open
  std::vector<std::string> keys;
  for (int i = 0; i < 20 && keys.size() < 3; ++i) {
    ConsoleEvent e = (*screen)->Next(50ms);
    if (e.kind != ConsoleEvent::Kind::kKey) continue;
    keys.push_back(e.key.empty() ? std::to_string(static_cast<unsigned>(e.ch)) : e.key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"113", "up", "3"}));
  (*screen)->Close();
  EXPECT_EQ(Mode(in_), in_before);
  EXPECT_EQ(Mode(out_), out_before);

  // The same when the process ends by a control event instead.
  auto again = OpenConsoleScreen();
  ASSERT_TRUE(again);
  win::RunRestoreHooks();
  EXPECT_EQ(Mode(in_), in_before);
  EXPECT_EQ(Mode(out_), out_before);
}

// The visible window's text, a row each.
std::vector<std::wstring> WindowText(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return {};
  std::vector<std::wstring> rows;
  const DWORD width = static_cast<DWORD>(info.srWindow.Right - info.srWindow.Left + 1);
  for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
    std::wstring row(width, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out, row.data(), width, COORD{info.srWindow.Left, y}, &read);
    row.resize(read);
    rows.push_back(std::move(row));
  }
  return rows;
}

// A frame is drawn at its rows, whichever way the console takes it: with
// sequences where it carries them out, cell by cell where it keeps them as
// text in its cells (Wine 8's console takes ENABLE_VIRTUAL_TERMINAL_PROCESSING
// and carries none out). What the screen covered is there again once it
// closes.
TEST_F(ConsoleTest, TheDashboardScreenWritesEachFrameWhole) {
  const std::vector<std::wstring> before = WindowText(out_);
  ASSERT_FALSE(before.empty());
  auto screen = OpenConsoleScreen();
  if (!screen) GTEST_SKIP() << screen.error().Text();
  const std::wstring top_row = L"\u256d\u2500 P \u2500\u256e", second_row = L"alpha \u00e9";
  const int cols = (*screen)->Size().cols;
  ASSERT_GE(cols, 7) << "a console this narrow";
  if ((*screen)->DrawsCells()) {
    std::vector<ConsoleCell> cells(static_cast<size_t>(cols) * 2);
    for (size_t i = 0; i < top_row.size(); ++i) cells[i] = {.ch = top_row[i], .fg = 2};
    for (size_t i = 0; i < second_row.size(); ++i) cells[cols + i] = {.ch = second_row[i], .bold = true};
    (*screen)->DrawCells(cells, cols);
  } else {
    (*screen)->Write(
        "\x1b[1;1H\x1b[38;5;28m\xe2\x95\xad\xe2\x94\x80 P \xe2\x94\x80\xe2\x95\xae\x1b[0m"
        "\x1b[2;1H\x1b[1malpha \xc3\xa9\x1b[0m");
  }
  const std::vector<std::wstring> drawn = WindowText(out_);
  (*screen)->Close();
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].substr(0, 7), top_row);
  EXPECT_EQ(drawn[1].substr(0, 7), second_row);
  EXPECT_EQ(WindowText(out_), before);
}

TEST(ConsoleCellsTest, StylesAsTheConsolesAttributes) {
  constexpr WORD kOwn = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;  // grey on black
  struct Case {
    ConsoleCell cell;
    WORD own, want;
  } cases[] = {
      {{}, kOwn, kOwn},
      {{}, BACKGROUND_BLUE | FOREGROUND_GREEN, BACKGROUND_BLUE | FOREGROUND_GREEN},
      // ANSI numbers: 1 red, 3 yellow (red and green), 4 blue, 8-15 bright.
      {{.fg = 1}, kOwn, FOREGROUND_RED},
      {{.fg = 3}, kOwn, FOREGROUND_RED | FOREGROUND_GREEN},
      {{.fg = 12}, kOwn, FOREGROUND_BLUE | FOREGROUND_INTENSITY},
      {{.bg = 4}, kOwn, kOwn | BACKGROUND_BLUE},
      {{.fg = 15, .bg = 6},
       kOwn,
       FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY | BACKGROUND_GREEN | BACKGROUND_BLUE},
      {{.bold = true}, kOwn, kOwn | FOREGROUND_INTENSITY},
      {{.reverse = true}, kOwn, BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE},
      {{.fg = 1, .bold = true, .reverse = true}, kOwn, BACKGROUND_RED | BACKGROUND_INTENSITY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win::CellAttributes(c.cell, c.own), c.want)
        << "fg " << c.cell.fg << " bg " << c.cell.bg << " bold " << c.cell.bold << " reverse " << c.cell.reverse;
  }
}

// A Ctrl-C the console raises as a control event while the screen is open
// is the key, once, and the run goes on; once it closes, Ctrl-C cancels the
// run again.
TEST_F(ConsoleTest, ACtrlCEventOnTheDashboardScreenIsTheKey) {
  auto [ctx, stop] = NotifyContext(core::Context::Background());
  auto screen = OpenConsoleScreen();
  if (!screen) GTEST_SKIP() << screen.error().Text();
  EXPECT_TRUE(win::OnControlEvent(CTRL_C_EVENT));
  std::vector<unsigned> keys;
  for (int i = 0; i < 10; ++i) {
    ConsoleEvent e = (*screen)->Next(20ms);
    if (e.kind == ConsoleEvent::Kind::kKey) keys.push_back(e.key.empty() ? static_cast<unsigned>(e.ch) : 0u);
  }
  EXPECT_EQ(keys, std::vector<unsigned>{3});
  EXPECT_FALSE(ctx.Done());
  (*screen)->Close();
  EXPECT_TRUE(win::OnControlEvent(CTRL_C_EVENT));
  EXPECT_TRUE(ctx.Done());
  stop();
}

// ---- Environment names, console keys, detached consoles, ends that skip
// the exit handlers ----------------------------------------------------------

TEST(EnvTest, NamesAreFoldedAsTheSystemMatchesThem) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<std::pair<std::string, std::string>> folded;
  } cases[] = {
      {{{"corvane_api_key", "k"}, {"Path", "C:\\bin"}}, {{"CORVANE_API_KEY", "k"}, {"PATH", "C:\\bin"}}},
      // Names that differ only in case: the first is the one the system finds.
      {{{"Corvane_Base_Url", "first"}, {"CORVANE_BASE_URL", "second"}}, {{"CORVANE_BASE_URL", "first"}}},
      {{{"caf\xC3\xA9", "1"}, {"CAF\xC3\x89", "2"}}, {{"CAF\xC3\x89", "1"}}},  // beyond ASCII too
      {{{"NO_COLOR", ""}}, {{"NO_COLOR", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(win::FoldNames(c.given), c.folded) << c.given.front().first;
}

TEST(EnvTest, ALookupFindsAVariableWhateverTheCaseOfItsName) {
  ASSERT_TRUE(Setenv("corvane_fold_test", "lower"));
  EXPECT_EQ(LookupEnv("CORVANE_FOLD_TEST"), std::optional<std::string>("lower"));
  auto vars = EnvironForLookup();
  auto it = std::find_if(vars.begin(), vars.end(), [](const auto& kv) { return kv.first == "CORVANE_FOLD_TEST"; });
  ASSERT_NE(it, vars.end());
  EXPECT_EQ(it->second, "lower");
  ASSERT_TRUE(Unsetenv("CORVANE_FOLD_TEST"));
  EXPECT_EQ(LookupEnv("corvane_fold_test"), std::nullopt);
}

TEST(EnvTest, OfTwoSpellingsTheFoldedVariablesHoldWhatTheSystemFinds) {
  // A POSIX parent can hand over names that differ only in case; the child
  // is started here with such a block, in this order.
  const std::string out = TempName("platform-env-dup.txt");
  std::wstring block = L"corvane_dup=first";
  block += L'\0';
  block += L"CORVANE_DUP=second";
  block += L'\0';
  for (const auto& [k, v] : Environ()) {
    block += win::Wide(k + "=" + v);
    block += L'\0';
  }
  block += L'\0';
  std::wstring line = win::Wide(QuoteWindowsArgument(Probe()) + " env " + QuoteWindowsArgument(out) + " CORVANE_DUP");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(win::Wide(Probe()).c_str(), line.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_EQ(code, 0u);
  auto text = ReadFile(out);
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "CORVANE_DUP=first|first\n");
  DeleteFileW(win::Wide(out).c_str());
}

INPUT_RECORD KeyRecord(bool down, WORD vk, wchar_t unit, WORD repeat = 1, DWORD state = 0) {
  INPUT_RECORD rec{};
  rec.EventType = KEY_EVENT;
  rec.Event.KeyEvent.bKeyDown = down;
  rec.Event.KeyEvent.wRepeatCount = repeat;
  rec.Event.KeyEvent.wVirtualKeyCode = vk;
  rec.Event.KeyEvent.uChar.UnicodeChar = unit;
  rec.Event.KeyEvent.dwControlKeyState = state;
  return rec;
}

INPUT_RECORD FocusRecord() {
  INPUT_RECORD rec{};
  rec.EventType = FOCUS_EVENT;
  rec.Event.FocusEvent.bSetFocus = TRUE;
  return rec;
}

TEST(ConsoleKeysTest, RecordsAsReadersSeeThem) {
  struct Case {
    const char* what;
    INPUT_RECORD rec;
    wchar_t unit;
    std::string key;
    WORD repeat;
    bool line_input;
  } cases[] = {
      {"a letter", KeyRecord(true, 'A', L'a'), L'a', "", 1, true},
      {"a letter held", KeyRecord(true, 'A', L'a', 3), L'a', "", 3, true},
      {"its release", KeyRecord(false, 'A', L'a'), 0, "", 0, false},
      {"Escape by its code alone", KeyRecord(true, VK_ESCAPE, 0), 0x1B, "", 1, true},
      {"Escape with its character", KeyRecord(true, VK_ESCAPE, 0x1B), 0x1B, "", 1, true},
      {"Alt+Numpad on Alt's release", KeyRecord(false, VK_MENU, 0xE9), 0xE9, "", 1, true},
      {"Alt's release alone", KeyRecord(false, VK_MENU, 0), 0, "", 0, false},
      {"a numpad digit under Alt", KeyRecord(true, VK_NUMPAD2, 0, 1, LEFT_ALT_PRESSED), 0, "", 0, true},
      {"an arrow", KeyRecord(true, VK_UP, 0), 0, "up", 1, true},
      {"shift+tab", KeyRecord(true, VK_TAB, L'\t', 1, SHIFT_PRESSED), L'\t', "shift+tab", 1, true},
      {"a function key", KeyRecord(true, VK_F7, 0), 0, "", 0, true},
      {"Shift alone", KeyRecord(true, VK_SHIFT, 0, 1, SHIFT_PRESSED), 0, "", 0, false},
      {"Ctrl alone", KeyRecord(true, VK_CONTROL, 0), 0, "", 0, false},
      {"focus", FocusRecord(), 0, "", 0, false},
  };
  for (const auto& c : cases) {
    win::KeyInput k = win::TranslateKey(c.rec);
    EXPECT_EQ(k.repeat, c.repeat) << c.what;
    if (c.repeat != 0) {
      EXPECT_EQ(k.unit, c.unit) << c.what;
      EXPECT_EQ(k.key, c.key) << c.what;
    }
    EXPECT_EQ(win::IsLineInput(c.rec), c.line_input) << c.what;
  }
}

TEST(ConsoleWaitTest, AFailedWaitIsAnErrorNotATimeout) {
  EXPECT_EQ(win::WaitOutcome(WAIT_OBJECT_0, 0).value(), true);
  EXPECT_EQ(win::WaitOutcome(WAIT_TIMEOUT, 0).value(), false);
  for (DWORD result : {static_cast<DWORD>(WAIT_FAILED), static_cast<DWORD>(WAIT_ABANDONED)}) {
    auto failed = win::WaitOutcome(result, ERROR_INVALID_HANDLE);
    ASSERT_FALSE(failed) << result;
    EXPECT_EQ(failed.error().Text(), "the console can no longer be read: wait: invalid argument");
  }
  // A handle that is gone: the wait fails at once.
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(h, nullptr);
  CloseHandle(h);
  // An error, not a timeout (which would be a value).
  EXPECT_FALSE(win::WaitInput(h, 2000));
}

// Console input records written as they come from the keyboard.
void Write(HANDLE in, std::initializer_list<INPUT_RECORD> recs) {
  std::vector<INPUT_RECORD> all(recs);
  DWORD n = 0;
  WriteConsoleInputW(in, all.data(), static_cast<DWORD>(all.size()), &n);
}

// Alt held while 2, 3, 3 are typed on the numpad: "é" on Alt's release.
void TypeAltNumpad(HANDLE in) {
  Write(in, {KeyRecord(true, VK_MENU, 0, 1, LEFT_ALT_PRESSED)});
  for (WORD vk : {VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD3})
    Write(in, {KeyRecord(true, vk, 0, 1, LEFT_ALT_PRESSED), KeyRecord(false, vk, 0, 1, LEFT_ALT_PRESSED)});
  Write(in, {KeyRecord(false, VK_MENU, 0xE9)});
}

TEST_F(ConsoleTest, EscapeAndComposedCharactersReachTheReaders) {
  auto screen = OpenConsoleScreen();
  if (!screen) GTEST_SKIP() << screen.error().Text();
  Write(in_, {KeyRecord(true, VK_ESCAPE, 0), KeyRecord(false, VK_ESCAPE, 0)});
  TypeAltNumpad(in_);
  std::vector<unsigned> chars;
  for (int i = 0; i < 40 && chars.size() < 2; ++i) {
    ConsoleEvent e = (*screen)->Next(50ms);
    if (e.kind == ConsoleEvent::Kind::kKey && e.key.empty()) chars.push_back(static_cast<unsigned>(e.ch));
  }
  EXPECT_EQ(chars, (std::vector<unsigned>{0x1B, 0xE9}));
  (*screen)->Close();

  Type(L"a");
  TypeAltNumpad(in_);
  Type(L"\r");
  auto line = ReadMaskedLine(core::Context::Background(), {.in_fd = 0, .out_fd = 1});
  ASSERT_TRUE(line) << line.error().Text();
  EXPECT_EQ(*line, "a\xC3\xA9");
}

TEST_F(ConsoleTest, TheScreenIgnoresAltWithAKey) {
  auto screen = OpenConsoleScreen();
  if (!screen) GTEST_SKIP() << screen.error().Text();
  Write(in_, {KeyRecord(true, 'J', L'j', 1, LEFT_ALT_PRESSED), KeyRecord(false, 'J', L'j', 1, LEFT_ALT_PRESSED),
              KeyRecord(true, VK_HOME, 0, 1, RIGHT_ALT_PRESSED),
              // AltGr types a character: Ctrl and Alt together.
              KeyRecord(true, 'Q', L'@', 1, RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), KeyRecord(true, VK_END, 0),
              KeyRecord(true, 'K', L'k')});
  TypeAltNumpad(in_);
  std::vector<std::string> keys;
  for (int i = 0; i < 40 && keys.size() < 4; ++i) {
    ConsoleEvent e = (*screen)->Next(50ms);
    if (e.kind != ConsoleEvent::Kind::kKey) continue;
    keys.push_back(e.key.empty() ? "char " + std::to_string(static_cast<unsigned>(e.ch)) : e.key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"char 64", "end", "char 107", "char 233"}));
  (*screen)->Close();
}

// Keys as the keyboard sends them to a line read: each with its code.
void TypeKeys(HANDLE in, std::wstring_view keys) {
  for (wchar_t c : keys) {
    WORD vk = c == L'\r' ? VK_RETURN : static_cast<WORD>(std::towupper(c));
    Write(in, {KeyRecord(true, vk, c), KeyRecord(false, vk, c)});
  }
}

TEST_F(ConsoleTest, KeysTypedBeforeALineAreLeftToTheConsolesEditing) {
  auto ctx = core::Context::Background();
  TypeKeys(in_, L"abc\r");
  auto first = ReadLine(ctx, 0);
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_EQ(*first, "abc");
  // Up recalls the line before, F-keys and arrows alike edit the line, so
  // none of them may be thrown away while waiting for the first character.
  Write(in_, {FocusRecord(), KeyRecord(true, VK_UP, 0), KeyRecord(false, VK_UP, 0)});
  TypeKeys(in_, L"\r");
  auto again = ReadLine(ctx, 0);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(*again, "abc");
}

TEST_F(ConsoleTest, ADetachedConsoleEndsTheReadsWithAnError) {
  const DWORD before = Mode(in_);
  auto put_back = [&] {
    // The console keeps the mode the closed handle could not restore.
    HANDLE fresh = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    SetConsoleMode(fresh, before);
    in_ = fresh;
    SetStdHandle(STD_INPUT_HANDLE, in_);
  };

  auto screen = OpenConsoleScreen();
  if (!screen) GTEST_SKIP() << screen.error().Text();
  CloseHandle(in_);
  ConsoleEvent e = (*screen)->Next(50ms);
  EXPECT_EQ(e.kind, ConsoleEvent::Kind::kFailed);
  ASSERT_TRUE(e.error.has_value());
  EXPECT_EQ(e.error->Text(), "the console can no longer be read: wait: invalid argument");
  (*screen)->Close();
  put_back();

  // The masked read: ended with the error, not waited on for ever (the
  // deadline stands for "for ever").
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), 5s);
  std::thread closer([&, h = in_] {
    while (Mode(h) & ENABLE_ECHO_INPUT) std::this_thread::sleep_for(5ms);
    CloseHandle(h);
  });
  auto line = ReadMaskedLine(ctx, {.in_fd = 0, .out_fd = 1});
  closer.join();
  ASSERT_FALSE(line);
  // Closed while the read waited, or between the wait and the read.
  EXPECT_TRUE(line.error().Text() == "the console can no longer be read: wait: invalid argument" ||
              line.error().Text() == "the console can no longer be read: read: invalid argument")
      << line.error().Text();
  put_back();
  cancel();
  EXPECT_EQ(Mode(in_), before);
}

// Keys that the console reports by their codes and the sequences a console
// taking virtual-terminal input sends for them alike edit nothing at a
// masked question, and a bracketed paste is its text alone.
TEST_F(ConsoleTest, KeySequencesAndPasteMarkersAreNoPartOfAMaskedAnswer) {
  Type(L"sk-");
  Write(in_, {KeyRecord(true, VK_LEFT, 0), KeyRecord(false, VK_LEFT, 0), KeyRecord(true, VK_DELETE, 0)});
  Type(L"\x1b[Dcfg\x1bOH-00\x1b[3~\x1b[1;5C");
  Type(L"\x1b[200~01\r\x1b[201~\r");
  auto line = ReadMaskedLine(core::Context::Background(), {.in_fd = 0, .out_fd = 1});
  ASSERT_TRUE(line) << line.error().Text();
  EXPECT_EQ(*line, "sk-cfg-0001");

  // Escape on its own, the next keys typed after it.
  std::thread typist([&] {
    while (Mode(in_) & ENABLE_LINE_INPUT) std::this_thread::sleep_for(5ms);
    Type(L"a\x1b");
    std::this_thread::sleep_for(400ms);
    Type(L"[b\r");
  });
  line = ReadMaskedLine(core::Context::Background(), {.in_fd = 0, .out_fd = 1});
  typist.join();
  ASSERT_TRUE(line) << line.error().Text();
  EXPECT_EQ(*line, "a[b");
}

// A question whose answer shows is read key by key as the masked one is:
// Left and End move nothing (the console's own line editing would move the
// cursor), and a paste's line end answers nothing.
TEST_F(ConsoleTest, AShownAnswerIsEditedAsAMaskedOne) {
  Type(L"http://127.0.0.1:1893");
  Write(in_, {KeyRecord(true, VK_LEFT, 0), KeyRecord(false, VK_LEFT, 0)});
  Type(L"1");
  Write(in_, {KeyRecord(true, VK_END, 0), KeyRecord(false, VK_END, 0)});
  Type(L"\x1b[DZ\r");
  const DWORD before = Mode(in_);
  auto line = ReadMaskedLine(core::Context::Background(), {.in_fd = 0, .out_fd = 1, .show_typed = true});
  ASSERT_TRUE(line) << line.error().Text();
  EXPECT_EQ(*line, "http://127.0.0.1:18931Z");
  EXPECT_EQ(Mode(in_), before);

  Type(L"key-\x1b[200~PA\r\nSTE\x1b[201~\r");
  line = ReadMaskedLine(core::Context::Background(), {.in_fd = 0, .out_fd = 1, .show_typed = true});
  ASSERT_TRUE(line) << line.error().Text();
  EXPECT_EQ(*line, "key-PASTE");
}

// Wine's console hands over each escape sequence it does not know as a key
// with no code and no character, the markers of a bracketed paste among
// them: between two such keys a line end answers nothing (Enter, and the
// line feed the terminal makes of a pasted one, as Ctrl+Enter), as on a
// POSIX terminal. One alone (End, in some terminals) begins no paste, so
// the Enter right after it answers. Alike at a masked and a shown question.
TEST_F(ConsoleTest, APasteAsWineHandsItOverIsItsTextAlone) {
  auto unnamed = [&] { Write(in_, {KeyRecord(true, 0, 0), KeyRecord(false, 0, 0)}); };
  auto enter = [&](wchar_t unit, DWORD state = 0) {
    Write(in_, {KeyRecord(true, VK_RETURN, unit, 1, state), KeyRecord(false, VK_RETURN, unit, 1, state)});
  };
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "masked");
    const MaskedReadOptions opts{.in_fd = 0, .out_fd = 1, .show_typed = shown};
    Type(L"key-");
    unnamed();
    Type(L"PA");
    enter(L'\r');
    enter(L'\n', LEFT_CTRL_PRESSED);
    Type(L"STE");
    unnamed();
    enter(L'\r');
    auto line = ReadMaskedLine(core::Context::Background(), opts);
    ASSERT_TRUE(line) << line.error().Text();
    EXPECT_EQ(*line, "key-PASTE");

    Type(L"ab");
    unnamed();
    Type(L"Z");
    enter(L'\r');
    line = ReadMaskedLine(core::Context::Background(), opts);
    ASSERT_TRUE(line) << line.error().Text();
    EXPECT_EQ(*line, "abZ");
  }
}

// Against a model: what a terminal sends (words, Left, End in a terminal
// whose sequence for it Wine does not know, pastes with line ends in them,
// Enter), handed over as Wine's console does, is answered at a Windows
// question as the POSIX reader answers the bytes themselves.
TEST_F(ConsoleTest, TypedInputIsAnsweredAsThePOSIXReaderAnswersIt) {
  std::mt19937 rng(20261219);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto word = [&] {
    std::string w;
    for (int i = 0, n = 1 + pick(3); i < n; ++i) w += "abXY-7"[pick(6)];
    return w;
  };
  int differ = 0;
  for (int round = 0; round < 60; ++round) {
    std::string sent;
    bool end_used = false, pasted = false;
    for (int i = 0, n = 1 + pick(5); i < n; ++i) {
      switch (pick(4)) {
        case 0: sent += word(); break;
        case 1: sent += "\x1b[D"; break;
        case 2:
          // One key alone at most, before any paste: a person's key comes
          // after a paste already read, and of several unnamed keys queued
          // at once none can be told from a marker.
          if (!end_used && !pasted) sent += "\x1b[4~";
          end_used = true;
          break;
        default:
          pasted = true;
          sent += "\x1b[200~";
          for (int j = 0, m = 1 + pick(3); j < m; ++j) {
            sent += std::vector<std::string>{word(), "\r\n", "\r", "\n"}[pick(4)];
          }
          sent += "\x1b[201~";
      }
    }
    sent += "\r";

    shared::QuestionKeys model("*", false);
    std::string echo, want;
    for (unsigned char c : sent) {
      if (model.Feed(c, echo) == shared::QuestionKeys::Step::kAnswered) break;
    }
    want = model.Line();

    std::vector<INPUT_RECORD> recs;
    auto key = [&](WORD vk, wchar_t unit, DWORD state = 0) {
      recs.push_back(KeyRecord(true, vk, unit, 1, state));
      recs.push_back(KeyRecord(false, vk, unit, 1, state));
    };
    for (size_t i = 0; i < sent.size(); ++i) {
      const char c = sent[i];
      if (c == '\x1b') {
        const size_t end = sent.find_first_of("D~", i);
        if (sent[end] == 'D') {
          key(VK_LEFT, 0);
        } else {
          key(0, 0);  // a sequence the console does not know: End, a paste's markers
        }
        i = end;
      } else if (c == '\r') {
        key(VK_RETURN, L'\r');
      } else if (c == '\n') {
        key(VK_RETURN, L'\n', LEFT_CTRL_PRESSED);
      } else {
        key(static_cast<WORD>(std::towupper(c)), static_cast<wchar_t>(c));
      }
    }
    FlushConsoleInputBuffer(in_);
    DWORD n = 0;
    WriteConsoleInputW(in_, recs.data(), static_cast<DWORD>(recs.size()), &n);
    auto line = ReadMaskedLine(core::Context::Background(), {.in_fd = 0, .out_fd = 1});
    ASSERT_TRUE(line) << line.error().Text();
    if (*line != want) {
      ++differ;
      std::string shown;
      for (char c : sent)
        shown += c == '\x1b' ? std::string("ESC") : c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
      ADD_FAILURE() << shown << ": " << *line << " where the POSIX reader answers " << want;
    }
  }
  FlushConsoleInputBuffer(in_);
  EXPECT_EQ(differ, 0);
}

// Keys typed before Wine's console takes the terminal over come through
// the terminal's own line editing, which makes Enter a line feed (Ctrl+Enter
// to the console, whose line editing takes it for no Enter): at a question
// it answers all the same.
TEST_F(ConsoleTest, AnAnswerTypedBeforeTheQuestionIsTheAnswer) {
  Type(L"yes");
  Write(in_, {KeyRecord(true, VK_RETURN, L'\n', 1, LEFT_CTRL_PRESSED),
              KeyRecord(false, VK_RETURN, L'\n', 1, LEFT_CTRL_PRESSED)});
  auto line = ReadMaskedLine(core::Context::Background(), {.in_fd = 0, .out_fd = 1, .show_typed = true});
  ASSERT_TRUE(line) << line.error().Text();
  EXPECT_EQ(*line, "yes");
}

TEST_F(ConsoleTest, ACtrlCEventAtAMaskedQuestionIsAnInterrupt) {
  // Whether Ctrl-C comes as a key or as a control event, the question ends
  // as on POSIX (shown as "user aborted"), and the run is not cancelled.
  auto [ctx, stop] = NotifyContext(core::Context::Background());
  BOOL handled = FALSE;
  std::thread typist([&] {
    while (Mode(in_) & ENABLE_PROCESSED_INPUT) std::this_thread::sleep_for(5ms);
    Type(L"x");
    handled = win::OnControlEvent(CTRL_C_EVENT);
  });
  auto line = ReadMaskedLine(ctx, {.in_fd = 0, .out_fd = 1});
  typist.join();
  EXPECT_TRUE(handled);
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().Is(ErrInterrupted())) << line.error().Text();
  EXPECT_EQ(line.error().Text(), "interrupted");
  EXPECT_FALSE(ctx.Done());
  // Outside the question a Ctrl-C cancels the run again.
  EXPECT_TRUE(win::OnControlEvent(CTRL_C_EVENT));
  EXPECT_TRUE(ctx.Done());
  stop();
}

TEST_F(ConsoleTest, EndsThatSkipTheExitHandlersStillPutTheConsoleBack) {
  SetConsoleOutputCP(437);
  const DWORD in_before = Mode(in_), out_before = Mode(out_);
  const UINT cp_before = GetConsoleOutputCP();
  for (const char* how : {"terminate", "throw"}) {
    auto st = RunAttached({Probe(), "screen", how});
    ASSERT_FALSE(st) << how;
    EXPECT_NE(st.error().Text(), "exit status 4") << how << ": the screen did not open";
    EXPECT_EQ(Mode(in_), in_before) << how;
    EXPECT_EQ(Mode(out_), out_before) << how;
    EXPECT_EQ(GetConsoleOutputCP(), cp_before) << how;
    CONSOLE_CURSOR_INFO cursor{};
    ASSERT_TRUE(GetConsoleCursorInfo(out_, &cursor));
    EXPECT_TRUE(cursor.bVisible) << how;
    SetConsoleMode(in_, in_before);
    SetConsoleMode(out_, out_before);
    SetConsoleOutputCP(cp_before);
  }
}

// Words as a shell splits them, a backslash being a path's character here.
TEST(SplitCommandTest, WindowsPathsKeepTheirBackslashes) {
  auto words = SplitCommand("\"C:\\Program Files\\My Editor\\ed.exe\" -n C:\\x\\y.env 'a b'");
  ASSERT_TRUE(words) << words.error().Text();
  EXPECT_EQ(*words, (std::vector<std::string>{"C:\\Program Files\\My Editor\\ed.exe", "-n", "C:\\x\\y.env", "a b"}));
  EXPECT_FALSE(SplitCommand("\"C:\\no end"));
}

}  // namespace
}  // namespace platform
