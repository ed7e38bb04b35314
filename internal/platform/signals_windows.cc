// Console control events stand for the POSIX signals: Ctrl-C and Ctrl-Break
// for SIGINT, the console closing (or the session ending) for SIGTERM and
// SIGHUP. The system calls the handler on a thread of its own, so it may
// cancel contexts directly, and the synchronous writes in progress, which
// would otherwise keep a run waiting on a reader that never reads. A write
// begun after the event (the run's last words) is not one of those: it may
// wait a while for its reader, then it is cancelled too. A Ctrl-C that the
// process ignores since it started (the inherited attribute) never reaches
// the handler. Where the system cannot cancel such a write (a pipe of the
// host's, under an emulator), the entry point's EndInterruptedRunWithin
// ends the run a while after the event, or at a second one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "internal/platform/lock_internal.h"
#include "internal/platform/platform.h"
#include "internal/platform/windows_internal.h"

namespace platform {
namespace {

// Never destroyed: a control event may arrive during static destruction.
struct Hub {
  std::mutex mu;
  std::condition_variable changed;
  std::map<unsigned long, std::function<void()>> subs;
  unsigned long next_id = 1;
  bool armed = false;  // a Ctrl-C cancels the subscribers instead of ending the process
  std::map<int, std::function<void()>> hooks;
  int next_hook = 1;
  int watchers = 0;  // live HangUpWatch objects
  bool hung_up = false;
  int claims = 0;  // live InterruptClaim objects
  bool claimed_press = false;
  // Live CancellableIO objects by number, in the order they began, with
  // the thread each is on (as CancelSynchronousIo takes it).
  std::map<unsigned long long, HANDLE> io;
  unsigned long long next_io = 1;
  bool interrupted = false;  // the subscribers were cancelled by an event
  bool ending = false;       // DropInterruptsWhileEnding was called
  // EndInterruptedRunWithin's: how long an interrupted run has to end by
  // itself (none: as long as it takes), and its error line.
  std::optional<std::chrono::milliseconds> grace;
  std::string error_line;
  bool grace_armed = false;
};

// Cancels the synchronous I/O in flight when the event came (those numbered
// below `first_after`), again for a short while as long as one of them is
// on: its write may only begin in the system after the first attempt found
// nothing to cancel. Any I/O begun since is left to its own bound.
void CancelBlockedIO(Hub& h, unsigned long long first_after) {
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> l(h.mu);
      auto end = h.io.lower_bound(first_after);
      if (end == h.io.begin()) return;
      for (auto it = h.io.begin(); it != end; ++it)
        if (it->second != nullptr) CancelSynchronousIo(it->second);
    }
    Sleep(10);
  }
}

// Cancels the I/O of the CancellableIO it was armed for, each time it fires.
void CALLBACK CancelOverdueIO(void* thread, BOOLEAN) { CancelSynchronousIo(static_cast<HANDLE>(thread)); }

Hub& TheHub() {
  static Hub* hub = new Hub;
  return *hub;
}

bool EndsProcess(DWORD type) {
  return type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
}

struct LastWords {
  HANDLE to;
  std::string text;
};

DWORD WINAPI WriteLastWords(void* arg) {
  auto* words = static_cast<LastWords*>(arg);
  (void)win::WriteText(words->to, words->text);
  delete words;
  return 0;
}

// Ends the process of a run that an interrupt did not end: its consoles put
// back, its error line written (on a thread of its own, given a second: the
// stream may be a pipe nobody reads, its write beyond cancelling too) unless
// the run began writing standard error after the interrupt, then status 1.
// The process ends on whatever thread is stuck, as no thread's stack is
// unwound.
[[noreturn]] void EndInterruptedRun(Hub& h) {
  static std::atomic<bool> begun = false;
  if (!begun.exchange(true)) {
    std::string line;
    {
      std::lock_guard<std::mutex> l(h.mu);
      line = h.error_line;
    }
    win::RunRestoreHooks();
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE && win::TakeStdErrForEnding()) {
      std::string text = win::StdErrLineOpen() ? "\n" : "";
      text += line;
      text += '\n';
      auto* words = new LastWords{err, std::move(text)};
      HANDLE writer = CreateThread(nullptr, 0, WriteLastWords, words, 0, nullptr);
      if (writer == nullptr) {
        delete words;
      } else {
        WaitForSingleObject(writer, win::CancellableIO::kAfterInterruptMs);
        CloseHandle(writer);
      }
    }
    TerminateProcess(GetCurrentProcess(), 1);
  }
  // Another thread is ending the process.
  for (;;) Sleep(INFINITE);
}

void CALLBACK EndOverdueRun(void*, BOOLEAN) { EndInterruptedRun(TheHub()); }

}  // namespace

namespace win {

int AddRestoreHook(std::function<void()> hook) {
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  int id = h.next_hook++;
  h.hooks.emplace(id, std::move(hook));
  return id;
}

void RemoveRestoreHook(int id) {
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  h.hooks.erase(id);
}

void RunRestoreHooks() {
  std::map<int, std::function<void()>> run;
  {
    Hub& h = TheHub();
    std::lock_guard<std::mutex> l(h.mu);
    run.swap(h.hooks);
  }
  // The latest change is undone first.
  for (auto it = run.rbegin(); it != run.rend(); ++it) it->second();
}

BOOL WINAPI OnControlEvent(DWORD type) {
  Hub& h = TheHub();
  const bool ending = EndsProcess(type);
  std::map<unsigned long, std::function<void()>> fire;
  bool watched = false;
  unsigned long long first_after = 0;
  std::optional<std::chrono::milliseconds> grace;  // the run's, from the first Ctrl-C that cancels it
  bool second = false;
  {
    std::lock_guard<std::mutex> l(h.mu);
    if (!ending && h.ending) return TRUE;
    if (!ending && h.claims > 0) {
      h.claimed_press = true;
      return TRUE;
    }
    // A second Ctrl-C: the run did not end by the first.
    second = !ending && h.grace && h.interrupted && !h.armed;
    if (!second) {
      if (ending && h.watchers > 0) {
        h.hung_up = true;
        watched = true;
      }
      if (h.armed) {
        // Disarmed first, so a second Ctrl-C ends a program that does not
        // react to the cancellation.
        h.armed = false;
        h.interrupted = true;
        first_after = h.next_io;
        fire.swap(h.subs);
        // A closing console's end is the system's, a few seconds on.
        if (!ending && h.grace && !std::exchange(h.grace_armed, true)) grace = h.grace;
      }
    }
  }
  if (second) EndInterruptedRun(h);
  const auto came = std::chrono::steady_clock::now();
  for (auto& [id, cancel] : fire) cancel();
  if (!fire.empty()) CancelBlockedIO(h, first_after);
  if (grace) {
    // Armed once the writes in flight are cancelled, which a timer's first
    // start would put off: its time counts from the event.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - came);
    const auto left = static_cast<DWORD>(std::max(*grace - spent, std::chrono::milliseconds(1)).count());
    HANDLE overdue = nullptr;
    if (!CreateTimerQueueTimer(&overdue, nullptr, EndOverdueRun, nullptr, left, 0,
                               WT_EXECUTEONLYONCE | WT_EXECUTELONGFUNCTION)) {
      // No timer to be had: this thread of the event's waits instead.
      Sleep(left);
      EndInterruptedRun(h);
    }
  }
  if (!ending && !fire.empty()) return TRUE;
  if (ending && (watched || !fire.empty())) {
    // The system ends the process when this returns: the run gets a few
    // seconds to put the console back and exit by itself.
    std::unique_lock<std::mutex> l(h.mu);
    h.changed.wait_for(l, std::chrono::milliseconds(4000), [&] { return watched && h.watchers == 0; });
  }
  RunRestoreHooks();
  return FALSE;
}

void InstallControlHandler() {
  static const bool installed = [] {
    SetConsoleCtrlHandler(OnControlEvent, TRUE);
    return true;
  }();
  (void)installed;
}

InterruptClaim::InterruptClaim() {
  InstallControlHandler();
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  if (h.claims++ == 0) h.claimed_press = false;
}

InterruptClaim::~InterruptClaim() {
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  --h.claims;
}

bool InterruptClaim::Pressed() const {
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  return h.claimed_press;
}

bool InterruptClaim::TakePress() {
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  return std::exchange(h.claimed_press, false);
}

CancellableIO::CancellableIO() : thread_(OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId())) {
  Hub& h = TheHub();
  bool after = false;
  {
    std::lock_guard<std::mutex> l(h.mu);
    id_ = h.next_io++;
    h.io.emplace(id_, thread_);
    after = h.interrupted;
  }
  // Begun after the event: nothing cancels it but its own bound, which then
  // fires again and again, for the parts of the I/O that follow.
  if (after && thread_ != nullptr &&
      !CreateTimerQueueTimer(&overdue_, nullptr, CancelOverdueIO, thread_, kAfterInterruptMs, 50,
                             WT_EXECUTEINTIMERTHREAD))
    overdue_ = nullptr;
}

CancellableIO::~CancellableIO() {
  // Waits for a firing in progress, so the handle outlives its use.
  if (overdue_ != nullptr) DeleteTimerQueueTimer(nullptr, overdue_, INVALID_HANDLE_VALUE);
  Hub& h = TheHub();
  {
    std::lock_guard<std::mutex> l(h.mu);
    h.io.erase(id_);
  }
  if (thread_ != nullptr) CloseHandle(thread_);
}

bool CancellableIO::Interrupted() const { return ControlEventCame(); }

bool ControlEventCame() {
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  return h.interrupted;
}

}  // namespace win

std::pair<core::Context, std::function<void()>> NotifyContext(const core::Context& parent) {
  auto [ctx, cancel] = core::Context::WithCancel(parent);
  win::InstallControlHandler();
  Hub& hub = TheHub();
  unsigned long id = 0;
  {
    std::lock_guard<std::mutex> l(hub.mu);
    id = hub.next_id++;
    hub.subs.emplace(id, cancel);
    hub.armed = true;
  }
  auto stop = [id, cancel] {
    Hub& h = TheHub();
    {
      std::lock_guard<std::mutex> l(h.mu);
      if (h.subs.erase(id) > 0 && h.subs.empty()) h.armed = false;
      if (h.subs.empty()) h.interrupted = false;
    }
    cancel();
  };
  return {ctx, stop};
}

void DropInterruptsWhileEnding() {
  win::InstallControlHandler();
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  h.ending = true;
}

void EndInterruptedRunWithin(std::chrono::milliseconds grace, std::string error_line) {
  win::InstallControlHandler();
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  h.grace = std::max(grace, std::chrono::milliseconds(1));
  h.error_line = std::move(error_line);
}

// Windows has no file size signal: a write past a limit fails by itself.
void IgnoreFileSizeSignal() {}

// The lock is a mutex that ends with the process and makes no file, and a
// console's close is the control handler's to answer.
void HoldBackEndingSignalsInWrites() {}

namespace lockfile {
void HoldEndingSignals() {}
void ReleaseEndingSignals() {}
}  // namespace lockfile

HangUpWatch::HangUpWatch() {
  win::InstallControlHandler();
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  if (h.watchers++ == 0) h.hung_up = false;
}

HangUpWatch::~HangUpWatch() {
  Hub& h = TheHub();
  {
    std::lock_guard<std::mutex> l(h.mu);
    --h.watchers;
  }
  h.changed.notify_all();
}

bool HangUpWatch::HungUp() const {
  Hub& h = TheHub();
  std::lock_guard<std::mutex> l(h.mu);
  return h.hung_up;
}

// A console has no job control: Ctrl-Z is an ordinary key there.
QuitWatch::QuitWatch() = default;
QuitWatch::~QuitWatch() = default;
bool QuitWatch::Quit() const { return false; }
void QuitWatch::EndAsSignalled() {}

bool SuspendJob() { return false; }

}  // namespace platform
