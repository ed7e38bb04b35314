// Platform behaviour every system shares: files by UTF-8 names, the
// environment, temporary files, UUIDs, paths and the pieces of the Windows
// console support that need no console.
#include "internal/platform/platform.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "internal/core/uuid.h"
#include "internal/platform/lock.h"
#include "internal/platform/shared.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

std::string U8(const fs::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path FromU8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// A fresh folder of the test's own, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = U8(fs::temp_directory_path() / ("platform-test-" + std::to_string(rd())));
    ASSERT_TRUE(MkdirAll(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FromU8(dir_), ec);
  }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  std::string dir_;
};

TEST_F(TempDirTest, NonASCIINamesRoundTrip) {
  // Latin, Greek and an emoji beyond the 16-bit range of UTF-16.
  const std::string folder = Path("d\xC3\xA9j\xC3\xA0 \xCE\xB1\xCE\xB2");
  const std::string file = JoinPath(folder, "f\xC3\xBC\xF0\x9F\x98\x80.env");
  ASSERT_TRUE(MkdirAll(folder));
  ASSERT_TRUE(WriteFileAtomic(file, "A=\xE2\x82\xAC\n"));
  auto back = ReadFile(file);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, "A=\xE2\x82\xAC\n");
  EXPECT_EQ(KindOf(folder).value(), FileKind::kDirectory);
  EXPECT_EQ(KindOf(file).value(), FileKind::kRegular);
  EXPECT_TRUE(SameFile(file, JoinPath(folder, "f\xC3\xBC\xF0\x9F\x98\x80.env")).value());
  // The name the system holds is the same text, not a re-encoding of it.
  EXPECT_TRUE(fs::exists(FromU8(file)));
  auto regular = ReadRegularFile(file, 100);
  ASSERT_TRUE(regular);
  EXPECT_EQ(*regular, *back);

  std::FILE* f = OpenFile(file, "rb");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), back->size());
  std::fclose(f);
}

TEST_F(TempDirTest, ReplacingKeepsOnlyTheNewContentAndNoTemporaryFile) {
  const std::string file = Path("c.env");
  ASSERT_TRUE(WriteFileAtomic(file, "old"));
  ASSERT_TRUE(WriteFileAtomic(file, "new"));
  EXPECT_EQ(ReadFile(file).value(), "new");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(FromU8(dir_))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// Under the lock, a write removes the temporary copies that earlier writes
// of the same file left when they were killed, and nothing else: not the
// temporary files of another file, nor names that only resemble one. The
// names are drawn at random around the temporary files' own pattern and
// checked against that pattern written out.
TEST_F(TempDirTest, AWriteUnderTheLockRemovesOnlyItsFilesLeftTemporaries) {
  const std::string base = "c.env";
  const std::regex model(R"(^\.c\.env\.tmp-[A-Za-z0-9]{6}$)");
  const std::string letters = "aZ09.-_ ~";
  std::mt19937 rng(20260);
  std::map<std::string, bool> planted;  // name: whether the write must remove it
  planted[".c.env.tmp-Ab3xYz"] = true;
  planted[".d.env.tmp-Ab3xYz"] = false;
  for (int i = 0; planted.size() < 60 && i < 10000; ++i) {
    std::string name = ".c.env.tmp-" + std::to_string(100000 + static_cast<int>(rng() % 900000));
    // Mutations: a letter changed, dropped or added anywhere.
    const size_t at = rng() % (name.size() + 1);
    switch (rng() % 4) {
      case 0: break;
      case 1:
        if (at < name.size()) name[at] = letters[rng() % letters.size()];
        break;
      case 2:
        if (at < name.size()) name.erase(at, 1);
        break;
      default: name.insert(at, 1, letters[rng() % letters.size()]);
    }
    if (name.empty() || name == base || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
#ifdef _WIN32
    // Names Windows holds as another: trailing dots and blanks are dropped.
    if (name.back() == '.' || name.back() == ' ') continue;
#endif
    planted[name] = std::regex_match(name, model);
  }
  for (const auto& [name, gone] : planted) {
    ASSERT_TRUE(WriteFileAtomic(Path(name), "CORVANE_API_KEY=k-123456789\n")) << name;
  }
  ASSERT_TRUE(WriteFileAtomic(Path(base), "OLD=1\n"));
  auto lock = LockExclusive(core::Context::Background(), Path(base) + ".lock", std::chrono::seconds(10));
  ASSERT_TRUE(lock) << lock.error().Text();
  ASSERT_TRUE(WriteFileAtomic(Path(base), "NEW=1\n", {.remove_stale_temporaries = true}));
  *lock = FileLock();
  for (const auto& [name, gone] : planted) {
    EXPECT_EQ(!fs::exists(FromU8(Path(name))), gone) << name;
  }
  EXPECT_EQ(ReadFile(Path(base)).value_or("?"), "NEW=1\n");
  // Without the lock, a write leaves them all.
  ASSERT_TRUE(WriteFileAtomic(Path(".c.env.tmp-Ab3xYz"), "K=1\n"));
  ASSERT_TRUE(WriteFileAtomic(Path(base), "NEWER=1\n"));
  EXPECT_TRUE(fs::exists(FromU8(Path(".c.env.tmp-Ab3xYz"))));
}

TEST_F(TempDirTest, MissingFilesAndFoldersWhereFilesAreExpected) {
  auto missing = ReadFile(Path("none"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
  EXPECT_EQ(missing.error().Text(), "open " + Path("none") + ": no such file or directory");
  EXPECT_EQ(KindOf(Path("none")).value(), FileKind::kMissing);
  EXPECT_FALSE(Exists(Path("none")).value());
  auto folder = ReadRegularFile(dir_, 10);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().Is(ErrNotRegular()));
  ASSERT_TRUE(WriteFileAtomic(Path("big"), "0123456789"));
  auto big = ReadRegularFile(Path("big"), 4);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Is(ErrTooLarge()));
}

// One holder at a time, also within one process; a waiter gives up after
// its wait with ErrLockBusy and succeeds once the holder is gone. The lock
// file is there while the lock is held, and gone once it ends (on Windows
// no file is made at all).
TEST_F(TempDirTest, LockHasOneHolderAtATime) {
  const auto bg = core::Context::Background();
  const std::string path = Path("f.env.lock");
  auto first = LockExclusive(bg, path, std::chrono::milliseconds(0));
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_TRUE(first->Held());
#ifndef _WIN32
  EXPECT_TRUE(fs::exists(FromU8(path)));
#endif
  auto second = LockExclusive(bg, path, std::chrono::milliseconds(50));
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(ErrLockBusy())) << second.error().Text();
  EXPECT_EQ(second.error().Text(), "lock " + path + ": locked by another process");
  *first = FileLock();
  EXPECT_FALSE(fs::exists(FromU8(path)));
  auto third = LockExclusive(bg, path, std::chrono::milliseconds(0));
  ASSERT_TRUE(third) << third.error().Text();
  *third = FileLock();
  EXPECT_FALSE(fs::exists(FromU8(path)));

  auto nowhere = LockExclusive(bg, Path("missing/f.env.lock"), std::chrono::milliseconds(0));
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().Is(ErrNotExist())) << nowhere.error().Text();
}

// Holders that take turns, each removing the lock as it lets go, never hold
// it at once: a waiter that wakes on a removed lock file starts over.
TEST_F(TempDirTest, LockTakenInTurnsIsNeverHeldTwice) {
  const std::string path = Path("turns.env.lock");
  std::atomic<int> inside = 0, most = 0, taken = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 150; ++i) {
        auto lock = LockExclusive(core::Context::Background(), path, std::chrono::seconds(60));
        if (!lock) {
          ADD_FAILURE() << lock.error().Text();
          return;
        }
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inside;
        ++taken;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(taken.load(), 6 * 150);
  EXPECT_FALSE(fs::exists(FromU8(path)));
}

// A wait for a lock held elsewhere ends as soon as its context does, with
// the context's error.
TEST_F(TempDirTest, LockWaitEndsWithItsContext) {
  const std::string path = Path("held.env.lock");
  auto held = LockExclusive(core::Context::Background(), path, std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.error().Text();
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::thread stopper([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto waiter = LockExclusive(ctx, path, std::chrono::seconds(60));
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  ASSERT_FALSE(waiter);
  EXPECT_TRUE(waiter.error().Is(core::ErrCanceled())) << waiter.error().Text();
  EXPECT_LT(took, std::chrono::seconds(30));
  auto ended = LockExclusive(ctx, path, std::chrono::seconds(60));
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().Is(core::ErrCanceled())) << ended.error().Text();
}

// A file its owner made read-only is not replaced when the writer asks so.
TEST_F(TempDirTest, ReplacingARefusedReadOnlyFileLeavesIt) {
  const std::string path = Path("ro.env");
  ASSERT_TRUE(WriteFileAtomic(path, "old", {.mode = 0400}));
  auto st = WriteFileAtomic(path, "new", {.refuse_read_only = true});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "open " + path + ": permission denied");
  EXPECT_TRUE(st.error().Is(ErrPermission()));
  auto content = ReadFile(path);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "old");
  EXPECT_EQ(fs::status(FromU8(path)).permissions() & fs::perms::owner_write, fs::perms::none);
  fs::permissions(FromU8(path), fs::perms::owner_write, fs::perm_options::add);
}

TEST(TempFileTest, CreatedOpenForReadingAndWriting) {
  std::string path;
  std::FILE* f = CreateTempFile("PlatformTest", &path);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(path.find("PlatformTest"), std::string::npos);
  EXPECT_EQ(std::fwrite("body", 1, 4, f), 4u);
  std::fflush(f);
  std::fseek(f, 0, SEEK_SET);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
  EXPECT_EQ(std::string(buf, 4), "body");
  std::fclose(f);
  EXPECT_EQ(ReadFile(path).value(), "body");
  std::error_code ec;
  fs::remove(FromU8(path), ec);
}

TEST(EnvTest, NonASCIIValuesRoundTrip) {
  const std::string name = "CORVANE_PLATFORM_TEST_VALUE";
  const std::string value = "caf\xC3\xA9 \xE2\x9C\x93";
  ASSERT_TRUE(Setenv(name, value));
  EXPECT_EQ(LookupEnv(name), value);
  bool listed = false;
  for (const auto& [k, v] : Environ()) listed = listed || (k == name && v == value);
  EXPECT_TRUE(listed);
  ASSERT_TRUE(Unsetenv(name));
  EXPECT_EQ(LookupEnv(name), std::nullopt);
}

TEST(ConfigDirInTest, TheSystemsVariablesNameIt) {
  auto from = [](std::map<std::string, std::string> vars) {
    return UserConfigDirIn([vars](const std::string& k) -> std::optional<std::string> {
      auto it = vars.find(k);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    });
  };
#ifdef _WIN32
  EXPECT_EQ(from({{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}, {"HOME", "C:\\h"}}).value(),
            "C:\\Users\\u\\AppData\\Roaming");
  auto none = from({{"HOME", "C:\\h"}, {"XDG_CONFIG_HOME", "C:\\x"}});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(ErrNoConfigDir()));
  EXPECT_EQ(DefaultConfigFileDisplay(), "%APPDATA%\\corvane\\.env");
#else
  EXPECT_EQ(from({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}).value(), "/x");
  EXPECT_EQ(from({{"APPDATA", "/a"}, {"HOME", "/h"}}).value(), "/h/.config");
  EXPECT_FALSE(from({{"APPDATA", "/a"}}));
  EXPECT_EQ(DefaultConfigFileDisplay(), "~/.config/corvane/.env");
#endif
}

TEST(PathTest, AbsoluteAndJoined) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
#ifdef _WIN32
      {"C:\\x", true}, {"c:/x", true}, {"\\\\host\\share\\x", true}, {"C:x", false}, {"\\x", false},
      {"x\\y", false}, {"", false},
#else
      {"/x", true},
      {"x/y", false},
      {"", false},
      {"C:\\x", false},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
  const std::string sep(1, PathSeparator());
  EXPECT_EQ(JoinPath("a", "b"), "a" + sep + "b");
  EXPECT_EQ(JoinPath("a" + sep, "b"), "a" + sep + "b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  // A file's name starts after the last separator the system knows.
  EXPECT_EQ(LastPathSeparator("a/b/c"), 3u);
  EXPECT_EQ(LastPathSeparator("c"), std::string::npos);
#ifdef _WIN32
  EXPECT_EQ(LastPathSeparator("a/b\\c"), 3u);
#else
  EXPECT_EQ(LastPathSeparator("a/b\\c"), 1u);
#endif
}

TEST(PathTest, WindowsRulesResolveAgainstAGivenFolder) {
  struct Case {
    const char* base;
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\work", "\\a\\b", "C:\\a\\b"},  // rooted: the folder's drive
      {"C:\\work", "/a/b", "C:/a/b"},      // as Git Bash users type it
      {"C:\\work", "C:x", "C:\\work\\x"},  // the folder's drive: the folder itself
      {"c:\\work\\", "C:x", "c:\\work\\x"},
      {"C:\\work", "C:", "C:\\work"},
      {"C:\\work", "D:x", "D:\\x"},  // another drive: its root
      {"C:\\work", "x", "C:\\work\\x"},
      {"C:\\work", "C:\\x", "C:\\x"},
      {"C:\\work", "d:/x", "d:/x"},
      {"C:\\work", "\\\\srv\\share\\x", "\\\\srv\\share\\x"},
      {"\\\\srv\\share\\work", "\\a", "\\\\srv\\share\\a"},  // rooted: the share's root
      {"\\\\srv\\share\\work", "C:x", "C:\\x"},
      {"\\\\srv\\share\\work", "x", "\\\\srv\\share\\work\\x"},
      {"", "\\a", "\\a"},
      {"C:\\work", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveWindowsPath(c.base, c.path), c.want) << c.base << " + " << c.path;
}

TEST(PathTest, ResolvedAsTheSystemReadsThem) {
  struct Case {
    const char* base;
    const char* path;
    const char* want;
  } cases[] = {
#ifdef _WIN32
      {"C:\\work", "\\a\\b", "C:\\a\\b"},
      {"C:\\work", "/a/b", "C:/a/b"},
      {"C:\\work", "C:x", "C:\\work\\x"},
      {"C:\\work", "x", "C:\\work\\x"},
      {"C:\\work", "C:\\x", "C:\\x"},
      {"C:\\work", "\\\\srv\\share\\x", "\\\\srv\\share\\x"},
#else
      {"/work", "/a/b", "/a/b"},
      {"/work", "x", "/work/x"},
      {"/work", "\\a\\b", "/work/\\a\\b"},  // a backslash is part of a name here
      {"/work", "C:x", "/work/C:x"},
#endif
      {"", "x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.base, c.path), c.want) << c.base << " + " << c.path;
#ifdef _WIN32
  // Another drive's current folder is the process's to know; its root at least.
  const std::string other = ResolvePath("C:\\work", "Q:x");
  EXPECT_EQ(other.rfind("Q:\\", 0), 0u) << other;
  EXPECT_EQ(other.substr(other.size() - 2), "\\x") << other;
#endif
}

TEST(UUIDTest, RandomVersionFourInLowerCase) {
  std::string a = NewUUID(), b = NewUUID();
  EXPECT_TRUE(core::IsUUIDText(a)) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;
  for (char c : a) EXPECT_FALSE(c >= 'A' && c <= 'F') << a;
}

TEST(QuoteWindowsArgumentTest, TheCRuntimeReadsBackEachWord) {
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\dir\\file.txt", "C:\\dir\\file.txt"},  // backslashes alone stay as they are
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},      // doubled before the closing quote
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // a backslash before a quote: both escaped
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteWindowsArgument(c.arg), c.quoted) << c.arg;
}

TEST(ConsoleKeyNameTest, NamesAsTheDashboardKnowsThem) {
  struct Case {
    unsigned vk;
    bool shift;
    const char* name;
  } cases[] = {
      {0x26, false, "up"},     {0x28, false, "down"},     {0x25, false, "left"}, {0x27, false, "right"},
      {0x24, false, "home"},   {0x23, false, "end"},      {0x21, false, "pgup"}, {0x22, false, "pgdown"},
      {0x2E, false, "delete"}, {0x09, true, "shift+tab"}, {0x09, false, ""},  // a plain tab arrives as its character
      {0x41, false, ""},                                                      // letters too
      {0x0D, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ConsoleKeyName(c.vk, c.shift), c.name) << c.vk;
}

// What a line read gives for `typed`, fed a byte at a time.
std::string LineOf(std::string_view typed, bool terminal) {
  size_t at = 0;
  auto line = shared::ReadLineFrom(
      [&]() -> core::Result<std::optional<char>> {
        if (at == typed.size()) return std::nullopt;
        return typed[at++];
      },
      static_cast<std::size_t>(-1), terminal);
  return line ? *line : "error: " + line.error().Text();
}

TEST(EscapeSequencesTest, KeysAndPasteMarkersLeaveALineFromATerminal) {
  struct Case {
    const char* typed;
    const char* line;
  } cases[] = {
      {"dev\x1b[D\x1b[C\n", "dev"},                            // Left, Right
      {"a\x1b[Hb\x1b[Fc\x1b[3~d\n", "abcd"},                   // Home, End, Delete
      {"a\x1b[1~b\x1b[4~c\x1b[2~\n", "abc"},                   // Home, End and Insert of other terminals
      {"\x1bOHa\x1bOF\x1bOA\n", "a"},                          // the application-mode forms
      {"x\x1b[1;5Dy\x1b[15~z\x1bOP\n", "xyz"},                 // Ctrl-Left, F5, F1
      {"f\x1b[[Ak\n", "fk"},                                   // F1 of the Linux console
      {"\x1b[200~http://x.test\x1b[201~\n", "http://x.test"},  // a bracketed paste
      {"\x1b\x1b[Dz\n", "z"},                                  // Alt-Left
      {"\x1b"
       "dev\n",
       "dev"},  // Escape on its own, then a key
      {"\xc3\xa9\x1b[C\xc3\xbc\n", "\xc3\xa9\xc3\xbc"},
      {"a\x1b[\nb", "a"},  // a line end cuts a sequence off, and still ends the line
      {"plain text, no keys\n", "plain text, no keys"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineOf(c.typed, true), c.line) << testing::PrintToString(std::string(c.typed));
  }
  // Piped input is taken as it is.
  EXPECT_EQ(LineOf("a\x1b[Db\n", false), "a\x1b[Db");
}

// A question's keys, fed a byte at a time as both builds feed them: the
// answer, what the terminal was given to show, and how the question ended.
struct Typed {
  std::string line, shown, end;
};
Typed TypeAt(std::string_view keys, std::string mask, bool show_typed) {
  shared::QuestionKeys q(std::move(mask), show_typed);
  Typed t;
  for (unsigned char c : keys) {
    switch (q.Feed(c, t.shown)) {
      case shared::QuestionKeys::Step::kMore: continue;
      case shared::QuestionKeys::Step::kAnswered:
        t.line = q.Line();
        t.end = "enter";
        return t;
      case shared::QuestionKeys::Step::kEnded: t.end = "eof"; return t;
      case shared::QuestionKeys::Step::kInterrupted: t.end = "interrupt"; return t;
    }
  }
  t.end = "open";
  return t;
}

TEST(QuestionKeysTest, AShownAnswerIsEditedAsAMaskedOne) {
  struct Case {
    const char* keys;
    const char* line;
    const char* shown;  // with the typed characters shown
    const char* masked;
    const char* end;
  } cases[] = {
      // Left, 1, End, Z: the keys move nothing and show nothing.
      {"http://127.0.0.1:18931\x1b[D1\x1b[4~Z\r", "http://127.0.0.1:189311Z", "http://127.0.0.1:189311Z",
       "************************", "enter"},
      // A paste's line ends answer nothing; the Enter after it does.
      {"key-\x1b[200~PA\r\nSTE\x1b[201~\r", "key-PASTE", "key-PASTE", "*********", "enter"},
      {"ab\x7f\r", "a", "ab\b \b", "**\b \b", "enter"},
      // A wide character takes two columns, and two are erased.
      {"\xe6\x95\xb0\x7f\r", "", "\xe6\x95\xb0\b \b\b \b", "*\b \b", "enter"},
      {"abc\x15"
       "d\r",
       "d", "abc\b \b\b \b\b \bd", "***\b \b\b \b\b \b*", "enter"},
      {"a\tb\r", "ab", "ab", "**", "enter"},
      {"\x04", "", "", "", "eof"},
      {"a\x04"
       "b\r",
       "ab", "ab", "**", "enter"},
      {"ab\x03", "", "ab", "**", "interrupt"},
      // A C1 control is kept but not given to the terminal.
      {"a\xc2\x9b"
       "b\r",
       "a\xc2\x9b"
       "b",
       "ab", "***", "enter"},
  };
  for (const auto& c : cases) {
    const auto shown = TypeAt(c.keys, "*", true);
    const auto masked = TypeAt(c.keys, "*", false);
    const std::string what = testing::PrintToString(std::string(c.keys));
    EXPECT_EQ(shown.line, c.line) << what;
    EXPECT_EQ(masked.line, c.line) << what;
    EXPECT_EQ(shown.shown, c.shown) << what;
    EXPECT_EQ(masked.shown, c.masked) << what;
    EXPECT_EQ(shown.end, c.end) << what;
    EXPECT_EQ(masked.end, c.end) << what;
  }
}

TEST(EscapeSequencesTest, APauseEndsWhatItCutsOff) {
  auto kept = [](shared::EscapeSequences& keys, std::string_view in) {
    std::string out;
    for (char c : in)
      if (keys.IsText(static_cast<unsigned char>(c))) out += c;
    return out;
  };
  shared::EscapeSequences keys;
  // Escape, then a pause, then "[D" typed: typed keys, not a sequence.
  EXPECT_EQ(kept(keys, "\x1b"), "");
  EXPECT_TRUE(keys.Waiting());
  keys.Pause();
  EXPECT_EQ(kept(keys, "[D"), "[D");
  // A paste whose end marker never comes is over at the pause.
  EXPECT_EQ(kept(keys, "\x1b[200~ab"), "ab");
  EXPECT_TRUE(keys.InPaste());
  keys.Pause();
  EXPECT_FALSE(keys.InPaste());
  EXPECT_FALSE(keys.Waiting());
}

// Text with the sequences of keys planted anywhere in it reads back as the
// text alone; text without an ESC reads back unchanged, as it always did.
TEST(EscapeSequencesTest, PlantedSequencesAreAllTakenOut) {
  const std::vector<std::string> planted = {
      "\x1b[A",   "\x1b[B",    "\x1b[C",    "\x1b[D",     "\x1b[H",      "\x1b[F",         "\x1b[3~",
      "\x1b[2~",  "\x1b[5~",   "\x1b[6~",   "\x1b[1;5C",  "\x1b[1;2D",   "\x1b[3;5~",      "\x1b[15~",
      "\x1b[24~", "\x1bOA",    "\x1bOH",    "\x1bOF",     "\x1bOP",      "\x1bOS",         "\x1b\x1b[D",
      "\x1b[Z",   "\x1b[200~", "\x1b[201~", "\x1b[?1;2c", "\x1b[12;40R", "\x1b[>0;276;0c", "\x1b[[B",
  };
  const std::string alphabet = "abcXYZ019-_.:/~[]O;?@ \t\xc3\xa9";
  std::mt19937 rng(73);
  for (int round = 0; round < 2000; ++round) {
    std::string typed, text;
    const int pieces = static_cast<int>(rng() % 12);
    for (int i = 0; i < pieces; ++i) {
      if (round % 4 != 0 && rng() % 3 == 0) {
        typed += planted[rng() % planted.size()];
      } else {
        std::string word;
        for (int n = static_cast<int>(rng() % 6); n > 0; --n) word += alphabet[rng() % alphabet.size()];
        typed += word;
        text += word;
      }
    }
    ASSERT_EQ(LineOf(typed + "\n", true), text) << testing::PrintToString(typed);
  }
}

// At least one processor, and never more than the machine has.
TEST(Processors, AtLeastOneAndNoMoreThanTheMachine) {
  const unsigned n = UsableProcessors();
  EXPECT_GE(n, 1u);
  if (const unsigned all = std::thread::hardware_concurrency(); all > 0) {
    EXPECT_LE(n, all);
  }
}

}  // namespace
}  // namespace platform
