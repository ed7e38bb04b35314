#include "internal/tui/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <langinfo.h>
#include <memory>
#include <mutex>
#include <thread>

#include <utf8proc.h>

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

// Restores the terminal on every way out of RunProgram.
struct Screen {
  SCREEN* screen = nullptr;
  void Close() {
    if (screen == nullptr) return;
    curs_set(1);
    endwin();
    delscreen(screen);
    screen = nullptr;
  }
  ~Screen() { Close(); }
};

std::string KeyCodeName(wint_t code) {
  switch (code) {
    case KEY_UP:
      return "up";
    case KEY_DOWN:
      return "down";
    case KEY_LEFT:
      return "left";
    case KEY_RIGHT:
      return "right";
    case KEY_HOME:
      return "home";
    case KEY_END:
      return "end";
    case KEY_BTAB:
      return "shift+tab";
    case KEY_BACKSPACE:
      return "backspace";
    case KEY_ENTER:
      return "enter";
    case KEY_NPAGE:
      return "pgdown";
    case KEY_PPAGE:
      return "pgup";
    case KEY_DC:
      return "delete";
    default:
      return {};
  }
}

class Painter {
 public:
  void Draw(const std::string& view) {
    erase();
    int y = 0;
    size_t start = 0;
    while (y < LINES && start <= view.size()) {
      size_t nl = view.find('\n', start);
      std::string_view line(view.data() + start, (nl == std::string::npos ? view.size() : nl) - start);
      DrawLine(y, line);
      ++y;
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    refresh();
  }

 private:
  void DrawLine(int y, std::string_view s) {
    attr_t attrs = A_NORMAL;
    int fg = -1, bg = -1;
    int x = 0;
    size_t i = 0;
    while (i < s.size() && x < COLS) {
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
        size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
        if (j < s.size() && s[j] == 'm') ApplySGR(s.substr(i + 2, j - i - 2), &attrs, &fg, &bg);
        i = j + 1;
        continue;
      }
      utf8proc_int32_t cp;
      auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
      if (n <= 0) {
        cp = 0xFFFD;
        n = 1;
      }
      i += static_cast<size_t>(n);
      int w = utf8proc_charwidth(cp);
      if (cp < 0x20 || w <= 0) continue;  // controls and combining marks are not drawn alone
      if (x + w > COLS) break;
      wchar_t wc[2] = {static_cast<wchar_t>(cp), 0};
      cchar_t cc;
      int pair = Pair(fg, bg);
      setcchar(&cc, wc, attrs, 0, &pair);
      mvadd_wch(y, x, &cc);
      x += w;
    }
  }

  void ApplySGR(std::string_view params, attr_t* attrs, int* fg, int* bg) {
    std::vector<int> codes;
    int cur = 0;
    bool any = false;
    for (char c : params) {
      if (c == ';') {
        codes.push_back(any ? cur : 0);
        cur = 0;
        any = false;
      } else if (c >= '0' && c <= '9') {
        cur = cur * 10 + (c - '0');
        any = true;
      }
    }
    codes.push_back(any ? cur : 0);
    for (size_t k = 0; k < codes.size(); ++k) {
      int c = codes[k];
      if (c == 0) {
        *attrs = A_NORMAL;
        *fg = *bg = -1;
      } else if (c == 1) {
        *attrs |= A_BOLD;
      } else if (c == 22) {
        *attrs &= ~A_BOLD;
      } else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
        (c == 38 ? *fg : *bg) = codes[k + 2];
        k += 2;
      } else if (c == 39) {
        *fg = -1;
      } else if (c == 49) {
        *bg = -1;
      }
    }
  }

  int Pair(int fg, int bg) {
    if (!has_colors()) return 0;
    fg = DegradeColour(fg, COLORS, false);
    bg = DegradeColour(bg, COLORS, true);
    if (fg < 0 && bg < 0) return 0;
    int p = alloc_pair(fg, bg);
    return p < 0 ? 0 : p;
  }
};

// A hang-up (the terminal window closed, the session ended) closes the
// dashboard like "q" does, so the terminal is left as it was found; without
// this the default action would end the process on the alternate screen.
volatile sig_atomic_t g_hungUp = 0;

extern "C" void OnHangUp(int) { g_hungUp = 1; }

struct HangUpWatch {
  struct sigaction previous {};
  HangUpWatch() {
    g_hungUp = 0;
    struct sigaction sa {};
    sa.sa_handler = OnHangUp;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, &previous);
    // A hang-up ignored by whoever started us stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) sigaction(SIGHUP, &previous, nullptr);
  }
  ~HangUpWatch() { sigaction(SIGHUP, &previous, nullptr); }
  HangUpWatch(const HangUpWatch&) = delete;
  HangUpWatch& operator=(const HangUpWatch&) = delete;
};

// Makes the terminal library read and write UTF-8 whatever the locale says.
void UseUTF8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs != nullptr && std::strcmp(cs, "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

}  // namespace

core::Status RunProgram(const core::Context& ctx, Program& program) {
  if (!isatty(0) || !isatty(1)) return core::Fail("the dashboard needs a terminal on standard input and output");
  UseUTF8Locale();
  HangUpWatch hangUp;  // declared before the screen: restored after it closes
  Screen screen;
  screen.screen = newterm(nullptr, stdout, stdin);
  if (screen.screen == nullptr) return core::Fail("cannot drive this terminal (TERM unknown or unsupported)");
  set_term(screen.screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  wtimeout(stdscr, 30);
  if (has_colors()) {
    start_color();
    use_default_colors();
  }

  auto inbox = std::make_shared<Inbox>();
  Painter painter;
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
  deliver(WindowSizeMsg{COLS, LINES});
  bool dirty = true;
  while (!quit && !ctx.Done() && g_hungUp == 0) {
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
      painter.Draw(program.View());
      dirty = false;
    }
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    if (r == ERR) continue;
    if (r == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) {
        deliver(WindowSizeMsg{COLS, LINES});
      } else if (auto name = KeyCodeName(ch); !name.empty()) {
        deliver(KeyMsg{name});
      }
    } else if (auto name = CharKeyName(static_cast<char32_t>(ch)); !name.empty()) {
      deliver(KeyMsg{name});
    }
    dirty = true;
  }
  screen.Close();
  // Loads still running are abandoned; give the short ones (timers) a
  // moment so that few threads outlive the loop.
  std::unique_lock lock(inbox->mu);
  inbox->idle.wait_for(lock, std::chrono::milliseconds(300), [&] { return inbox->running == 0; });
  return core::Ok();
}

}  // namespace tui
