#include "internal/tui/terminal.h"

// The loop the screens share: messages from command threads, keys and size
// changes through the program, and a fresh view drawn after each.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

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
};

void Spawn(const std::shared_ptr<Inbox>& inbox, Cmd cmd) {
  if (!cmd) return;
  {
    std::lock_guard lock(inbox->mu);
    ++inbox->running;
  }
  std::thread([inbox, cmd = std::move(cmd)] {
    if (cmd.delay.count() > 0) std::this_thread::sleep_for(cmd.delay);
    Msg m = cmd.run();
    std::lock_guard lock(inbox->mu);
    if (!m.Empty()) inbox->msgs.push_back(std::move(m));
    --inbox->running;
    inbox->idle.notify_all();
  }).detach();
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
