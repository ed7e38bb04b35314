// The dashboard's screen through ncursesw: the alternate screen, keys as
// curses decodes them (and the sequences its terminal type does not list),
// and the view's styled lines painted cell by cell.
// Our headers first: the curses header's macros (move, clear, timeout)
// must not reach them.
#include "internal/platform/platform.h"
#include "internal/tui/screen.h"
#include "internal/tui/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <utf8proc.h>

namespace tui {
namespace {

constexpr int kWaitMs = 30;  // Screen::Next's wait for input
constexpr int kEscapeDelayMs = 25;

std::string KeyCodeName(wint_t code) {
  switch (code) {
    case KEY_UP: return "up";
    case KEY_DOWN: return "down";
    case KEY_LEFT: return "left";
    case KEY_RIGHT: return "right";
    case KEY_HOME:
    case KEY_FIND: return "home";  // what a VT220's terminfo calls the key "\x1b[1~"
    case KEY_END:
    case KEY_SELECT: return "end";  // and "\x1b[4~"
    case KEY_BTAB: return "shift+tab";
    case KEY_BACKSPACE: return "backspace";
    case KEY_ENTER: return "enter";
    case KEY_NPAGE: return "pgdown";
    case KEY_PPAGE: return "pgup";
    case KEY_DC: return "delete";
    // The Linux console's description names Ctrl-Z the suspend key: read
    // through it, the byte comes as this code.
    case KEY_SUSPEND: return "ctrl+z";
    default: return {};
  }
}

class Painter {
 public:
  explicit Painter(bool colour) : colour_(colour && has_colors()) {}

  void Draw(const std::string& view) {
    erase();
    std::swap(placed_, drawnPlaced_);
    placed_.clear();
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
    // Curses takes the cells of a cluster placed last time for the blanks
    // it drew there, and would leave what the terminal made of them where
    // blanks are drawn again: a row whose placed clusters changed is
    // drawn whole.
    const auto onRow = [](const std::vector<Placed>& placed, int row) {
      std::vector<Placed> out;
      std::ranges::copy_if(placed, std::back_inserter(out), [&](const Placed& p) { return p.y == row; });
      return out;
    };
    for (const Placed& old : drawnPlaced_) {
      if (old.y < LINES && onRow(placed_, old.y) != onRow(drawnPlaced_, old.y)) wredrawln(stdscr, old.y, 1);
    }
    refresh();
    WritePlaced();
  }

 private:
  // One cell waiting for the combining marks that follow its character.
  struct Cell {
    wchar_t chars[kMaxMarksPerCell + 2] = {};  // the character, its marks, a terminating 0
    int len = 0;                               // 0: no cell is waiting
    attr_t attrs = A_NORMAL;
    int pair = 0;
    int x = 0;
  };

  // A cluster terminals disagree on (TerminalsAgreeOn), written after
  // curses has drawn blanks in its cells.
  struct Placed {
    int y = 0, x = 0;
    attr_t attrs = A_NORMAL;
    int pair = 0;
    std::string text;
    bool operator==(const Placed&) const = default;
  };

  // Each placed cluster at its cells' start, the cursor then put where
  // curses left it and the attributes back to normal, as curses takes them
  // to be after a refresh: the next one moves from there.
  void WritePlaced() {
    if (placed_.empty()) return;
    const char* cup = tigetstr("cup");
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) return;
    std::string out;
    written_ = &out;
    const auto putc = [](int c) {
      written_->push_back(static_cast<char>(c));
      return c;
    };
    for (const Placed& p : placed_) {
      out += tiparm(cup, p.y, p.x);
      // The pair also as the int curses takes beyond the shorts.
      int pair = p.pair;
      vid_puts(p.attrs, static_cast<short>(p.pair), &pair, putc);
      out += p.text;
    }
    vid_puts(A_NORMAL, 0, nullptr, putc);
    out += tiparm(cup, getcury(curscr), getcurx(curscr));
    written_ = nullptr;
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
  }

  void DrawLine(int y, std::string_view s) {
    SgrState sgr;
    Cell cell;
    auto put = [&] {
      if (cell.len == 0) return;
      cchar_t cc;
      setcchar(&cc, cell.chars, cell.attrs, 0, &cell.pair);
      mvadd_wch(y, cell.x, &cc);
      cell = Cell{};
    };
    // Each character of a cluster that takes cells in a cell of its own,
    // its marks with the character before them.
    WalkPaintedLine(s, COLS, sgr, parts_, [&](const std::vector<ClusterPart>& parts, int w, int x) {
      if (w > 0 && !TerminalsAgreeOn(parts)) {
        // Blanks in its style hold its cells; the cluster is written over
        // them once curses has drawn the frame.
        put();
        for (int k = 0; k < w; ++k) {
          cell.chars[0] = L' ';
          cell.len = 1;
          cell.attrs = Attrs(sgr);
          cell.pair = Pair(sgr);
          cell.x = x + k;
          put();
        }
        placed_.push_back({.y = y, .x = x, .attrs = Attrs(sgr), .pair = Pair(sgr), .text = PlacedClusterText(parts)});
        return;
      }
      for (const auto& part : parts) {
        // Controls and other characters of no width alone are not drawn;
        // marks after a style change still go with the character before.
        if (w == 0 && !IsCombiningMark(part.cp)) continue;
        if (part.width == 0) {
          if (cell.len > 0 && cell.len <= kMaxMarksPerCell) cell.chars[cell.len++] = static_cast<wchar_t>(part.cp);
          continue;
        }
        put();
        cell.chars[0] = static_cast<wchar_t>(part.cp);
        cell.len = 1;
        cell.attrs = Attrs(sgr);
        cell.pair = Pair(sgr);
        cell.x = x;
        x += part.width;
      }
    });
    put();
  }

  attr_t Attrs(const SgrState& sgr) const {
    CellLook look = LookOf(sgr, colour_ ? COLORS : 0);
    attr_t a = look.bold ? A_BOLD : A_NORMAL;
    if (look.reverse) a |= A_REVERSE;
    // Curses leaves it out where the terminal cannot dim.
    if (look.dim) a |= A_DIM;
    return a;
  }

  int Pair(const SgrState& sgr) {
    if (!colour_) return 0;
    CellLook look = LookOf(sgr, COLORS);
    if (look.fg < 0 && look.bg < 0) return 0;
    int p = alloc_pair(look.fg, look.bg);
    return p < 0 ? 0 : p;
  }

  bool colour_;
  // The characters of the cluster being drawn, its room kept for the next.
  std::vector<ClusterPart> parts_;
  // The clusters placed in the frame being drawn, and in the one before.
  std::vector<Placed> placed_, drawnPlaced_;
  // Where vid_puts, which takes a plain function, puts what it writes.
  static inline std::string* written_ = nullptr;
};

class CursesScreen final : public Screen {
 public:
  CursesScreen(SCREEN* screen, bool colour) : screen_(screen), painter_(colour) {}
  ~CursesScreen() override { Close(); }

  int Cols() const override { return COLS; }
  int Rows() const override { return LINES; }
  void Draw(const std::string& view) override { painter_.Draw(view); }

  ScreenEvent Next() override {
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    if (r == ERR) {
      // Curses gives the end of input as it gives no key: a terminal that
      // went away while hang-ups are ignored would be read for ever.
      if (platform::TerminalInputEnded(0)) return {.kind = ScreenEvent::Kind::kHungUp};
      return {};
    }
    if (r == KEY_CODE_YES) return CodeEvent(ch);
    // Curses names the sequences terminfo lists; the others, and Alt with a
    // key, come as an escape followed by what the terminal sent.
    std::string name =
        ch == 0x1B ? EscapeKeyName([this] { return SequenceChar(); }) : CharKeyName(static_cast<char32_t>(ch));
    if (name.empty()) return {};
    return {.kind = ScreenEvent::Kind::kKey, .key = name};
  }

  // Restores the terminal on every way out of the loop. A terminal without
  // an alternate screen (linux, vt100) would keep the last frame under the
  // shell's prompt: it is cleared instead, the cursor at its top.
  void Close() override {
    if (screen_ == nullptr) return;
    curs_set(1);
    endwin();
    const char* leave = tigetstr("rmcup");
    if (leave == nullptr || leave == reinterpret_cast<char*>(-1)) {
      const char* clear = tigetstr("clear");
      if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) putp(clear);
      fflush(stdout);
    }
    delscreen(screen_);
    screen_ = nullptr;
  }

 private:
  static ScreenEvent CodeEvent(wint_t code) {
    if (code == KEY_RESIZE) return {.kind = ScreenEvent::Kind::kResize, .cols = COLS, .rows = LINES};
    if (auto name = KeyCodeName(code); !name.empty()) return {.kind = ScreenEvent::Kind::kKey, .key = name};
    return {};
  }

  // The next character of an escape sequence: the terminal sends one whole,
  // so what does not come within the escape delay belongs to no sequence.
  int SequenceChar() {
    wint_t ch = 0;
    wtimeout(stdscr, kEscapeDelayMs);
    int r = wget_wch(stdscr, &ch);
    wtimeout(stdscr, kWaitMs);
    if (r == ERR) return kNoInput;
    if (r != KEY_CODE_YES) return static_cast<int>(ch);
    if (ch != KEY_RESIZE) return kOtherKey;
    // A size change is no part of the sequence: the escape was alone.
    ungetch(KEY_RESIZE);
    return kNoInput;
  }

  SCREEN* screen_;
  Painter painter_;
};

}  // namespace

core::Result<std::unique_ptr<Screen>> OpenCursesScreen(const TerminalOptions& opts) {
  platform::UseUTF8CharacterLocale();
  // ncurses' own name for a terminal of no type.
  const char* term = opts.term.empty() ? "unknown" : opts.term.c_str();
  // Asked before the screen opens, so that a terminal refused is left as it was.
  int status = 0;
  if (setupterm(term, fileno(stdout), &status) != OK)
    return core::Fail("cannot drive this terminal (TERM unknown or unsupported)");
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable) return core::Fail(NoCursorAddressing(opts.term));
  SCREEN* screen = newterm(term, stdout, stdin);
  if (screen == nullptr) return core::Fail("cannot drive this terminal (TERM unknown or unsupported)");
  set_term(screen);
  auto out = std::unique_ptr<Screen>(new CursesScreen(screen, opts.colour));
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  curs_set(0);
  wtimeout(stdscr, kWaitMs);
  if (opts.colour && has_colors()) {
    start_color();
    use_default_colors();
  }
  return out;
}

}  // namespace tui
