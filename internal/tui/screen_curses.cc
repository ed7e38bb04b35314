// The dashboard's screen through ncursesw: the alternate screen, keys as
// curses decodes them, and the view's styled lines painted cell by cell.
// Our headers first: the curses header's macros (move, clear, timeout)
// must not reach them.
#include "internal/platform/platform.h"
#include "internal/tui/screen.h"
#include "internal/tui/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <string>
#include <vector>

#include <utf8proc.h>

namespace tui {
namespace {

std::string KeyCodeName(wint_t code) {
  switch (code) {
    case KEY_UP: return "up";
    case KEY_DOWN: return "down";
    case KEY_LEFT: return "left";
    case KEY_RIGHT: return "right";
    case KEY_HOME: return "home";
    case KEY_END: return "end";
    case KEY_BTAB: return "shift+tab";
    case KEY_BACKSPACE: return "backspace";
    case KEY_ENTER: return "enter";
    case KEY_NPAGE: return "pgdown";
    case KEY_PPAGE: return "pgup";
    case KEY_DC: return "delete";
    default: return {};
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

class CursesScreen final : public Screen {
 public:
  explicit CursesScreen(SCREEN* screen) : screen_(screen) {}
  ~CursesScreen() override { Close(); }

  int Cols() const override { return COLS; }
  int Rows() const override { return LINES; }
  void Draw(const std::string& view) override { painter_.Draw(view); }

  ScreenEvent Next() override {
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    if (r == ERR) return {};
    if (r == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) return {.kind = ScreenEvent::Kind::kResize, .cols = COLS, .rows = LINES};
      if (auto name = KeyCodeName(ch); !name.empty()) return {.kind = ScreenEvent::Kind::kKey, .key = name};
      return {};
    }
    if (auto name = CharKeyName(static_cast<char32_t>(ch)); !name.empty())
      return {.kind = ScreenEvent::Kind::kKey, .key = name};
    return {};
  }

  // Restores the terminal on every way out of the loop.
  void Close() override {
    if (screen_ == nullptr) return;
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }

 private:
  SCREEN* screen_;
  Painter painter_;
};

}  // namespace

core::Result<std::unique_ptr<Screen>> OpenCursesScreen() {
  platform::UseUTF8CharacterLocale();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return core::Fail("cannot drive this terminal (TERM unknown or unsupported)");
  set_term(screen);
  auto out = std::unique_ptr<Screen>(new CursesScreen(screen));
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
  return out;
}

}  // namespace tui
