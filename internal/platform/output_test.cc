// Where a write to a console cuts the text: only ever after a whole
// character, so that no console shows the pieces of one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/platform.h"
#include "internal/platform/shared.h"
#ifdef _WIN32
#include "internal/platform/windows_internal.h"
#endif

namespace platform {
namespace {

// What a console is handed when `text` arrives in `pieces`, carried over
// as the console writer does: each piece after what was held back.
std::vector<std::string> Handed(const std::vector<std::string>& pieces, std::string* held) {
  std::vector<std::string> out;
  for (const auto& p : pieces) {
    std::string joined = *held + p;
    size_t whole = WholeUTF8Prefix(joined);
    out.push_back(joined.substr(0, whole));
    *held = joined.substr(whole);
  }
  return out;
}

TEST(WholeUTF8Prefix, ACharacterCutAnywhereWaitsForItsRest) {
  for (const std::string ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xED\x9F\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
    for (size_t cut = 1; cut < ch.size(); ++cut) {
      SCOPED_TRACE(std::to_string(ch.size()) + "-byte character cut after " + std::to_string(cut));
      const std::string head = "--d" + ch.substr(0, cut);
      EXPECT_EQ(WholeUTF8Prefix(head), 3u);
      std::string held;
      auto handed = Handed({head, ch.substr(cut) + "finir"}, &held);
      EXPECT_EQ(handed, (std::vector<std::string>{"--d", ch + "finir"}));
      EXPECT_EQ(held, "");
    }
    EXPECT_EQ(WholeUTF8Prefix(ch), ch.size());
  }
}

TEST(WholeUTF8Prefix, TextSplitAtEveryByteArrivesWhole) {
  const std::string text =
      "unknown flag: --d\xC3\xA9"
      "finir \xE2\x82\xAC \xF0\x9F\x98\x80!";
  std::vector<std::string> bytes;
  for (char c : text) bytes.emplace_back(1, c);
  std::string held, shown;
  for (const auto& piece : Handed(bytes, &held)) shown += piece;
  EXPECT_EQ(shown, text);
  EXPECT_EQ(held, "");
}

// Bytes that cannot begin a character of what follows are never held back:
// the console shows them at once (as U+FFFD).
TEST(WholeUTF8Prefix, BytesNoLaterByteCompletesAreWhole) {
  const struct {
    std::string bytes;
    size_t whole;
  } cases[] = {
      {"", 0},
      {"ascii", 5},
      {"a\xC3"
       "A",
       3},                       // a lead byte followed by no continuation
      {"a\x80", 2},              // a continuation byte alone
      {"a\x80\x80\x80\x80", 5},  // more of them than any character has
      {"a\xC0", 2},              // leads of overlong forms
      {"a\xC1", 2},
      {"a\xF5", 2},  // past U+10FFFF
      {"a\xFF", 2},
      {"a\xE0\x80", 3},      // overlong three-byte form
      {"a\xED\xA0", 3},      // a surrogate half
      {"a\xF0\x80", 3},      // overlong four-byte form
      {"a\xF4\x90", 3},      // past U+10FFFF
      {"a\xC3\xA9\xA9", 4},  // a whole character and a stray byte
      {"a\xF0\x9F\x98", 1},  // at most three bytes wait
      {"\xF0\x9F\x98", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WholeUTF8Prefix(c.bytes), c.whole) << testing::PrintToString(c.bytes);
  }
}

// What a held output of the test's own was asked to write, and whether it
// fails; one at a time, as the tests below run.
std::mutex g_written_mu;
std::vector<std::string> g_written;
// When each of g_written was written.
std::vector<std::chrono::steady_clock::time_point> g_written_at;
bool g_fail = false;

core::Status RecordWrite(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(g_written_mu);
  if (g_fail) return core::Fail(WriteError(28, "No space left on device"));
  g_written.emplace_back(bytes);
  g_written_at.push_back(std::chrono::steady_clock::now());
  return core::Ok();
}

// Never destroyed, as its flusher may outlive the test.
shared::HeldOutput& NewHeld() {
  auto* h = new shared::HeldOutput;
  h->write = RecordWrite;
  return *h;
}

// A block that fills goes out up to its last line end, the line begun
// waiting for its end; nothing is lost or reordered.
TEST(HeldOutput, ABlockGoesOutUpToItsLastLineEnd) {
  g_written.clear();
  g_fail = false;
  shared::HeldOutput& h = NewHeld();
  std::string all;
  std::lock_guard<std::timed_mutex> lock(h.mu);
  for (int i = 0; all.size() < 5 * shared::kHeldBlock; ++i) {
    // Lines written in two pieces each.
    const std::string line(static_cast<size_t>(57 + i % 13), 'x');
    for (const std::string& piece : {line.substr(0, 20), line.substr(20) + "\n"}) {
      ASSERT_TRUE(shared::HoldOrWrite(h, piece));
      all += piece;
    }
  }
  ASSERT_TRUE(shared::FlushHeld(h));
  std::lock_guard<std::mutex> written(g_written_mu);
  ASSERT_GT(g_written.size(), 4u);
  std::string joined;
  for (const auto& w : g_written) {
    EXPECT_EQ(w.back(), '\n') << w.size();
    joined += w;
  }
  EXPECT_TRUE(joined == all);
}

std::atomic<bool> g_signalled = false;
bool Signalled() { return g_signalled.load(); }

// Once a signal has come, what reaches the reader is the start of what was
// written, ending on a line end: a line begun is dropped, and nothing after
// it goes out, however large the pieces that follow.
TEST(HeldOutput, AfterASignalNothingFollowsALineDropped) {
  const std::string lines = [] {
    std::string s;
    while (s.size() < 2 * shared::kHeldBlock) s += std::string(70, 'y') + "\n";
    return s;
  }();
  const struct {
    const char* name;
    std::string held;  // before the signal
    std::string next;  // after it
  } cases[] = {
      {"a block's worth of lines after a line begun", "whole\nbegun", lines},
      {"one long line after a line begun", "whole\nbegun", std::string(shared::kHeldBlock + 10, 'z')},
      {"a long line alone", "whole\n", std::string(shared::kHeldBlock + 10, 'z')},
      {"lines after whole lines", "whole\n", lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_written.clear();
    g_fail = false;
    g_signalled = false;
    shared::HeldOutput& h = NewHeld();
    h.signalled = Signalled;
    std::lock_guard<std::timed_mutex> lock(h.mu);
    ASSERT_TRUE(shared::HoldOrWrite(h, c.held));
    g_signalled = true;
    (void)shared::HoldOrWrite(h, c.next);
    (void)shared::HoldOrWrite(h, "more\n");
    (void)shared::FlushHeld(h);
    std::lock_guard<std::mutex> written(g_written_mu);
    std::string joined;
    for (const auto& w : g_written) joined += w;
    const std::string all = c.held + c.next + "more\n";
    EXPECT_TRUE(all.starts_with(joined)) << joined.size() << " bytes";
    EXPECT_TRUE(joined.empty() || joined.back() == '\n');
  }
  g_signalled = false;
}

// A line begun held alone when a block's worth follows goes out with the
// rest of its line, in the same write: a signal between two writes would
// leave it cut.
TEST(HeldOutput, ALineBegunGoesOutWithItsEnd) {
  g_written.clear();
  g_fail = false;
  shared::HeldOutput& h = NewHeld();
  std::string lines;
  while (lines.size() < shared::kHeldBlock) lines += std::string(70, 'y') + "\n";
  std::lock_guard<std::timed_mutex> lock(h.mu);
  const std::string pieces[] = {"  }", ",\n" + lines + "  }", ",\nlast\n"};
  std::string all;
  for (const std::string& piece : pieces) {
    ASSERT_TRUE(shared::HoldOrWrite(h, piece));
    all += piece;
  }
  ASSERT_TRUE(shared::FlushHeld(h));
  std::lock_guard<std::mutex> written(g_written_mu);
  std::string joined;
  for (const auto& w : g_written) {
    EXPECT_EQ(w.back(), '\n') << "a write of " << w.size() << " bytes ends inside a line";
    joined += w;
  }
  EXPECT_TRUE(joined == all);
}

// What stays held after a block went out waits from that moment: the
// flusher must not take a line begun as having waited since before.
TEST(HeldOutput, WhatStaysOfABlockWaitsFromItsWrite) {
  {
    std::lock_guard<std::mutex> written(g_written_mu);
    g_written.clear();
    g_written_at.clear();
  }
  g_fail = false;
  shared::HeldOutput& h = NewHeld();
  std::string lines;
  while (lines.size() < shared::kHeldBlock - 100) lines += std::string(70, 'y') + "\n";
  // What stays may go out once it has waited from the block's write, which
  // is after this moment: a write of a line begun before that is a fault,
  // one after it is not, however late the machine let the flusher look.
  std::chrono::steady_clock::time_point may_go;
  {
    std::lock_guard<std::timed_mutex> lock(h.mu);
    ASSERT_TRUE(shared::HoldOrWrite(h, lines + "be"));
    // Longer than a line begun waits alone, while the flusher cannot look.
    std::this_thread::sleep_for(shared::kLineBegunFor + std::chrono::milliseconds(50));
    may_go = std::chrono::steady_clock::now() + shared::kLineBegunFor;
    // Fills the block: the lines go out, and "begun" stays.
    ASSERT_TRUE(shared::HoldOrWrite(h, "gun" + std::string(200, 'z')));
  }
  std::this_thread::sleep_until(may_go);
  std::lock_guard<std::timed_mutex> lock(h.mu);
  {
    std::lock_guard<std::mutex> written(g_written_mu);
    for (size_t i = 0; i < g_written.size(); ++i) {
      if (g_written[i].back() != '\n') {
        EXPECT_GE(g_written_at[i], may_go) << "a line begun went out before its wait";
      }
    }
  }
  ASSERT_TRUE(shared::HoldOrWrite(h, "\n"));
  ASSERT_TRUE(shared::FlushHeld(h));
}

// A held block that fails with no writer asking is told to the watcher at
// once, and given to the next writer.
TEST(HeldOutput, AFailureNobodyAskedForIsToldAtOnce) {
  g_fail = true;
  shared::HeldOutput& h = NewHeld();
  std::mutex mu;
  std::condition_variable cv;
  int told = 0;
  shared::WatchFailure(h, [&] {
    std::lock_guard<std::mutex> lock(mu);
    ++told;
    cv.notify_all();
  });
  {
    std::lock_guard<std::timed_mutex> lock(h.mu);
    ASSERT_TRUE(shared::HoldOrWrite(h, "a line\n"));
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return told > 0; }));
  }
  {
    std::lock_guard<std::timed_mutex> lock(h.mu);
    auto st = shared::FlushHeld(h);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "write error: No space left on device");
    EXPECT_TRUE(shared::FlushHeld(h));
  }
  shared::WatchFailure(h, nullptr);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(told, 1);
  g_fail = false;
}

#ifdef _WIN32
// Standard output on a console of the test's own: a character cut between
// writes reaches the screen as one character.
TEST(ConsoleOutput, ACharacterCutBetweenWritesShowsWhole) {
  auto open = [] {
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  HANDLE out = open();
  if (!win::IsConsole(out)) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    FreeConsole();
    out = AllocConsole() ? open() : INVALID_HANDLE_VALUE;
    if (!win::IsConsole(out)) GTEST_SKIP() << "no console available";
  }
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  EXPECT_TRUE(StdIsTerminal(1));
  ASSERT_TRUE(WriteStd(1, "\r\n"));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
  const COORD at = info.dwCursorPosition;
  for (const char* piece : {"--d\xC3", "\xA9", "finir \xE2", "\x82\xAC", "!"}) EXPECT_TRUE(WriteStd(1, piece));
  const std::wstring want = L"--d\u00e9finir \u20ac!";
  std::wstring shown(want.size(), L'\0');
  DWORD n = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(out, shown.data(), static_cast<DWORD>(shown.size()), at, &n));
  shown.resize(n);
  EXPECT_EQ(win::Narrow(shown), win::Narrow(want));
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  EXPECT_EQ(StdIsTerminal(1), win::IsConsole(saved));
  CloseHandle(out);
}
#endif

}  // namespace
}  // namespace platform
