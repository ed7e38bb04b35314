// Standard output and error on Windows, written to their handles directly.
// A console is written in UTF-16: a console that gets UTF-8 bytes in pieces
// may show each byte of a cut character as a character of its own. Whether
// a handle is a console is asked once per handle, since every question is a
// round-trip to the console's server. Standard output that is no console is
// written in blocks (shared::HeldOutput).
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "internal/platform/platform.h"
#include "internal/platform/shared.h"
#include "internal/platform/windows_internal.h"

namespace platform {
namespace {

struct StdStream {
  std::mutex mu;
  HANDLE handle = nullptr;
  bool console = false;
  std::string held;  // the start of a character the next write may finish
};

void ShowHeld();

StdStream* Streams() {
  static StdStream* s = [] {
    auto* made = new StdStream[2];
    std::atexit(ShowHeld);
    return made;
  }();
  return s;
}

// The stream of `fd` (1 or 2), up to date with its current handle. Called
// with the stream's lock held.
void Refresh(StdStream& s, int fd) {
  HANDLE h = GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h == s.handle) return;
  s.handle = h;
  s.console = win::IsConsole(h);
  s.held.clear();
}

// A character never finished by the end of the run still shows, as U+FFFD.
void ShowHeld() {
  StdStream* all = Streams();
  for (int i = 0; i < 2; ++i) {
    // A thread still writing is left alone rather than waited for.
    std::unique_lock<std::mutex> lock(all[i].mu, std::try_to_lock);
    if (!lock.owns_lock()) continue;
    if (all[i].console && !all[i].held.empty()) win::WriteConsoleText(all[i].handle, all[i].held);
    all[i].held.clear();
  }
}

std::atomic<bool> g_err_stopped = false;

// Who has standard error since a Ctrl-C (win::TakeStdErrForEnding).
enum class ErrOwner { kNobody, kRun, kEnding };
std::atomic<ErrOwner> g_err_owner = ErrOwner::kNobody;
std::atomic<char> g_err_last = '\n';  // the last byte given to standard error

// Whether the run may still write standard error: always before a Ctrl-C,
// after it unless the ending took the stream first.
bool RunHasStdErr() {
  if (!win::ControlEventCame()) return true;
  ErrOwner nobody = ErrOwner::kNobody;
  return g_err_owner.compare_exchange_strong(nobody, ErrOwner::kRun) || nobody == ErrOwner::kRun;
}

// Bytes to a handle that is no console. After Ctrl-C standard output takes
// nothing more: the run is ending. Standard error still gets the run's last
// words, whatever became of standard output's, unless one of its own writes
// was cancelled, nobody taking it: the next would wait as long.
core::Status WriteBytesTo(int fd, HANDLE handle, std::string_view text) {
  if (fd == 2 && g_err_stopped && win::ControlEventCame()) return core::Fail(ErrInterrupted());
  auto st = win::WriteBytes(handle, text, fd == 1);
  if (fd == 2 && !st && st.error().Is(ErrInterrupted())) g_err_stopped = true;
  return st;
}

// The held block, to the handle standard output had when it was held.
HANDLE g_held_handle = nullptr;  // guarded by the held output's lock
core::Status WriteHeld(std::string_view bytes) { return WriteBytesTo(1, g_held_handle, bytes); }

shared::HeldOutput& Held() {
  static shared::HeldOutput& h = [] -> shared::HeldOutput& {
    auto& made = shared::HeldStdout();
    made.write = WriteHeld;
    made.signalled = win::ControlEventCame;
    // The system ends the process after a closing console's last event.
    win::AddRestoreHook([&made] { shared::FlushHeldKeeping(made); });
    return made;
  }();
  return h;
}

}  // namespace

namespace win {

bool TakeStdErrForEnding() {
  ErrOwner nobody = ErrOwner::kNobody;
  return g_err_owner.compare_exchange_strong(nobody, ErrOwner::kEnding) || nobody == ErrOwner::kEnding;
}

bool StdErrLineOpen() { return g_err_last != '\n'; }

}  // namespace win

core::Status WriteStd(int fd, std::string_view text) {
  if (fd != 1 && fd != 2) return core::Fail(win::WriteFailureOf(ERROR_INVALID_HANDLE));
  if (fd == 2) {
    if (!RunHasStdErr()) return core::Fail(ErrInterrupted());
    if (!text.empty()) g_err_last = text.back();
  }
  StdStream& s = Streams()[fd - 1];
  shared::HeldOutput& held = Held();
  std::unique_lock<std::timed_mutex> held_lock(held.mu, std::defer_lock);
  if (fd == 1) {
    held_lock.lock();
  } else {
    // What standard output holds goes first, so the two keep their order
    // where they meet.
    shared::FlushHeldKeeping(held);
  }
  std::unique_lock<std::mutex> lock(s.mu);
  Refresh(s, fd);
  // A process started without the stream (no console, nothing redirected)
  // has nowhere to write: that is no reader gone away.
  if (s.handle == nullptr) return core::Ok();
  if (s.handle == INVALID_HANDLE_VALUE) return core::Fail(win::WriteFailureOf(ERROR_INVALID_HANDLE));
  if (fd == 1 && !s.console) {
    // After Ctrl-C nothing more is taken, held or not.
    if (win::ControlEventCame()) {
      lock.unlock();
      auto st = shared::FlushHeld(held);
      return st ? core::Fail(ErrInterrupted()) : st;
    }
    // Held bytes go to the handle they were written for.
    if (s.handle != g_held_handle) {
      lock.unlock();
      // A failure of the stream replaced is no failure of this one.
      (void)shared::FlushHeld(held);
      g_held_handle = s.handle;
    } else {
      lock.unlock();
    }
    return shared::HoldOrWrite(held, text);
  }
  if (fd == 1) {
    lock.unlock();
    if (auto st = shared::FlushHeld(held); !st) return st;
    lock.lock();
  }
  if (!s.console) return WriteBytesTo(fd, s.handle, text);
  std::string joined = s.held;
  joined += text;
  std::size_t whole = WholeUTF8Prefix(joined);
  s.held = joined.substr(whole);
  if (whole == 0) return core::Ok();
  return win::WriteConsoleText(s.handle, std::string_view(joined).substr(0, whole));
}

core::Status FlushStd() {
  shared::HeldOutput& h = Held();
  std::lock_guard<std::timed_mutex> lock(h.mu);
  return shared::FlushHeld(h);
}

void FlushStdKeeping() { shared::FlushHeldKeeping(Held()); }

void WatchHeldFailure(std::function<void()> failed) { shared::WatchFailure(Held(), std::move(failed)); }

bool StdIsTerminal(int fd) {
  if (fd != 1 && fd != 2) return IsTerminal(fd);
  StdStream& s = Streams()[fd - 1];
  std::lock_guard<std::mutex> lock(s.mu);
  Refresh(s, fd);
  return s.console;
}

}  // namespace platform
