#include "internal/tui/terminal.h"

// The loop the screens share: messages from command threads, keys and size
// changes through the program, and a fresh view drawn after each.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "internal/platform/platform.h"
#include "internal/tui/screen.h"

namespace tui {
namespace {

// What the command threads share with the loop; kept alive by the threads
// that still run after the loop has ended.
struct Inbox {
  std::mutex mu;
  std::condition_variable idle;
  std::deque<Msg> msgs;
  int running = 0;
  // Commands no thread could be had for, with the time each is due; the
  // loop's own (only the loop spawns), run by it.
  std::vector<std::pair<std::chrono::steady_clock::time_point, Cmd>> unthreaded;
};

void Spawn(const std::shared_ptr<Inbox>& inbox, Cmd cmd) {
  if (!cmd) return;
  {
    std::lock_guard lock(inbox->mu);
    ++inbox->running;
  }
  try {
    // A copy: a thread that cannot start takes its callable with it.
    std::thread([inbox, cmd] {
      if (cmd.delay.count() > 0) std::this_thread::sleep_for(cmd.delay);
      Msg m = cmd.run();
      std::lock_guard lock(inbox->mu);
      if (!m.Empty()) inbox->msgs.push_back(std::move(m));
      --inbox->running;
      inbox->idle.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had (as "ulimit -u" leaves an ordinary user): the
    // loop runs the command itself once it is due, keys waiting meanwhile.
    {
      std::lock_guard lock(inbox->mu);
      --inbox->running;
    }
    const auto due = std::chrono::steady_clock::now() + cmd.delay;
    inbox->unthreaded.emplace_back(due, std::move(cmd));
  }
}

// Runs the unthreaded commands that are due, in the order they came, their
// messages queued as a thread's would be.
void RunDue(Inbox& inbox) {
  if (inbox.unthreaded.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  std::vector<Cmd> due;
  std::vector<std::pair<std::chrono::steady_clock::time_point, Cmd>> later;
  for (auto& entry : inbox.unthreaded) {
    if (entry.first <= now) {
      due.push_back(std::move(entry.second));
    } else {
      later.push_back(std::move(entry));
    }
  }
  inbox.unthreaded = std::move(later);
  for (const auto& cmd : due) {
    Msg m = cmd.run();
    if (m.Empty()) continue;
    std::lock_guard lock(inbox.mu);
    inbox.msgs.push_back(std::move(m));
  }
}

}  // namespace

const core::Error& ErrHungUp() {
  static const core::Error e = core::Error::New("the terminal hung up");
  return e;
}

core::Status RunProgram(const core::Context& ctx, Program& program, const TerminalOptions& opts) {
  if (!platform::IsTerminal(0) || !platform::IsTerminal(1))
    return core::Fail("the dashboard needs a terminal on standard input and output");
  // Curses finds the other types that cannot by their description; a
  // console has none, so the name is what tells there.
  if (opts.term == "dumb") return core::Fail(NoCursorAddressing(opts.term));
  // A hang-up closes the dashboard, the terminal left as it was found as on
  // "q". Declared before the screen: restored after it closes.
  platform::HangUpWatch hangUp;
  // So does a quit signal, which then ends the program as it would have.
  platform::QuitWatch quitSignal;
#ifdef _WIN32
  auto opened = OpenConsoleTuiScreen(opts);
#else
  auto opened = OpenCursesScreen(opts);
#endif
  if (!opened) return core::Fail(opened.error());
  Screen& screen = **opened;

  auto inbox = std::make_shared<Inbox>();
  bool quit = false;
  // Runs one message through the program; a quit ends the loop at once.
  auto deliver = [&](const Msg& m) {
    if (m.As<QuitMsg>() != nullptr) {
      quit = true;
      return;
    }
    if (auto* batch = m.As<BatchMsg>()) {
      for (const auto& c : batch->cmds) Spawn(inbox, c);
      return;
    }
    Spawn(inbox, program.Update(m));
  };

  Spawn(inbox, program.Init());
  deliver(WindowSizeMsg{screen.Cols(), screen.Rows()});
  bool dirty = true;
  bool inputEnded = false;
  while (!quit && !ctx.Done() && !hangUp.HungUp() && !quitSignal.Quit()) {
    RunDue(*inbox);
    std::deque<Msg> pending;
    {
      std::lock_guard lock(inbox->mu);
      pending.swap(inbox->msgs);
    }
    for (const auto& m : pending) {
      deliver(m);
      dirty = true;
      if (quit) break;
    }
    if (quit) break;
    if (dirty) {
      screen.Draw(program.View());
      dirty = false;
    }
    ScreenEvent ev = screen.Next();
    if (ev.kind == ScreenEvent::Kind::kNone) continue;
    if (ev.kind == ScreenEvent::Kind::kHungUp) {
      inputEnded = true;
      break;
    }
    if (ev.kind == ScreenEvent::Kind::kResize) {
      deliver(WindowSizeMsg{ev.cols, ev.rows});
    } else if (ev.key == "ctrl+z" && platform::SuspendJob()) {
      // The terminal's suspend key, read raw: the job stops as on a stop
      // signal, and the screen is drawn afresh once it is continued.
    } else {
      deliver(KeyMsg{ev.key});
    }
    dirty = true;
  }
  screen.Close();
  quitSignal.EndAsSignalled();
  // Loads still running are abandoned; give the short ones (timers) a
  // moment so that few threads outlive the loop.
  std::unique_lock lock(inbox->mu);
  inbox->idle.wait_for(lock, std::chrono::milliseconds(300), [&] { return inbox->running == 0; });
  if (quit) return core::Ok();
  // A signal or a hang-up ends the dashboard as it ends any run: a failure.
  if (hangUp.HungUp() || inputEnded) return core::Fail(ErrHungUp());
  return core::Fail(ctx.Err().value_or(core::ErrCanceled()));
}

}  // namespace tui
