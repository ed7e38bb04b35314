// The console: sizes, line and masked input, and the dashboard's screen
// driver. Console input is read as UTF-16 and handed on as UTF-8; pipes and
// files are read as bytes, as on POSIX.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "internal/core/strconv.h"
#include "internal/platform/platform.h"
#include "internal/platform/shared.h"
#include "internal/platform/windows_internal.h"

namespace platform {
namespace {

// Joins UTF-16 surrogate halves from successive key events into characters.
class Surrogates {
 public:
  // The character `unit` completes, or 0 while waiting for the second half.
  char32_t Take(wchar_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
      return 0;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      char32_t c = high_ != 0 ? 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (char32_t(unit) - 0xDC00) : 0xFFFD;
      high_ = 0;
      return c;
    }
    high_ = 0;
    return unit;
  }

 private:
  wchar_t high_ = 0;
};

// Console input read ahead of the caller: a console hands over whole lines.
std::mutex g_in_mu;
std::string g_console_pending;
bool g_console_eof = false;

// Whether the console holds input its line editing takes; other events
// (focus, mouse, key releases, lone modifiers) are taken away so that
// waiting on the handle works.
bool ConsoleHasText(HANDLE h) {
  for (;;) {
    INPUT_RECORD rec;
    DWORD n = 0;
    if (!PeekConsoleInputW(h, &rec, 1, &n) || n == 0) return false;
    if (win::IsLineInput(rec)) return true;
    ReadConsoleInputW(h, &rec, 1, &n);
  }
}

// Waits until `h` has something to read, checking the context every 100 ms.
core::Status WaitReadable(const core::Context& ctx, HANDLE h) {
  const bool console = win::IsConsole(h);
  const bool pipe = !console && GetFileType(h) == FILE_TYPE_PIPE;
  for (;;) {
    if (auto e = ctx.Err()) return core::Fail(*e);
    if (console) {
      if (!g_console_pending.empty() || g_console_eof) return core::Ok();
      auto ready = win::WaitInput(h, 100);
      if (!ready) return core::Fail(ready.error());
      if (*ready && ConsoleHasText(h)) return core::Ok();
      continue;
    }
    if (!pipe) return core::Ok();
    DWORD avail = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || avail > 0) return core::Ok();
    Sleep(10);
  }
}

// ReadSome's answer when nothing was read but input has not ended.
constexpr size_t kRetry = static_cast<size_t>(-1);

// Up to `want` bytes; 0 at the end of input. Console input arrives a line at
// a time; a line that starts with Ctrl-Z ends it, as the console's own
// programs agree.
core::Result<size_t> ReadSome(HANDLE h, char* buf, size_t want) {
  if (win::IsConsole(h)) {
    if (g_console_pending.empty() && !g_console_eof) {
      wchar_t wbuf[4096];
      DWORD got = 0;
      if (!ReadConsoleW(h, wbuf, 4096, &got, nullptr)) {
        if (GetLastError() == ERROR_OPERATION_ABORTED) return kRetry;  // Ctrl-C: the context tells
        return core::Fail(win::LastError("read", ""));
      }
      if (got > 0 && wbuf[0] == 0x1A) {
        g_console_eof = true;
      } else {
        g_console_pending += win::Narrow(std::wstring_view(wbuf, got));
      }
      if (got == 0) return kRetry;
    }
    if (g_console_pending.empty()) return size_t{0};
    size_t n = std::min(want, g_console_pending.size());
    std::copy_n(g_console_pending.data(), n, buf);
    g_console_pending.erase(0, n);
    return n;
  }
  DWORD n = 0;
  if (!::ReadFile(h, buf, static_cast<DWORD>(want), &n, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return size_t{0};
    return core::Fail(MakeOSError("read", "", win::ErrnoOf(code)));
  }
  return static_cast<size_t>(n);
}

}  // namespace

bool IsTerminal(int fd) { return win::IsConsole(win::HandleOf(fd)); }

bool TerminalInputEnded(int fd) {
  DWORD events = 0;
  return !GetNumberOfConsoleInputEvents(win::HandleOf(fd), &events);
}

core::Result<TermSize> TerminalSize(int fd) {
  HANDLE h = win::HandleOf(fd);
  if (!win::IsConsole(h)) return core::Fail(ErrNotTerminal());
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(h, &info)) {
    // An input handle: the size is the screen's that shows it.
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    bool ok = out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!ok) return core::Fail(ErrNotTerminal());
  }
  return TermSize{info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

core::Result<std::string> ReadLine(const core::Context& ctx, int fd, std::size_t max) {
  HANDLE h = win::HandleOf(fd);
  std::lock_guard<std::mutex> l(g_in_mu);
  return shared::ReadLineFrom(
      [&]() -> core::Result<std::optional<char>> {
        for (;;) {
          if (auto s = WaitReadable(ctx, h); !s) return core::Fail(s.error());
          char c;
          auto n = ReadSome(h, &c, 1);
          if (!n) return core::Fail(n.error());
          if (*n == kRetry) continue;
          if (*n == 0) return std::nullopt;
          return c;
        }
      },
      max, win::IsConsole(h));
}

core::Result<std::string> ReadAll(const core::Context& ctx, int fd, std::size_t max) {
  HANDLE h = win::HandleOf(fd);
  std::lock_guard<std::mutex> l(g_in_mu);
  std::string out;
  char buf[65536];
  for (;;) {
    if (auto s = WaitReadable(ctx, h); !s) return core::Fail(s.error());
    auto n = ReadSome(h, buf, sizeof buf);
    if (!n) return core::Fail(n.error());
    if (*n == kRetry) continue;
    if (*n == 0) return out;
    out.append(buf, *n);
    if (out.size() > max) return core::Fail(ErrTooLarge());
  }
}

namespace {

std::mutex g_masked_mu;  // one masked read at a time

// Puts the console's input mode back on every way out, also when the
// process ends through a control event meanwhile.
class InputModeGuard {
 public:
  InputModeGuard(HANDLE h, DWORD saved) : h_(h), saved_(saved) {
    hook_ = win::AddRestoreHook([h, saved] { SetConsoleMode(h, saved); });
  }
  ~InputModeGuard() {
    SetConsoleMode(h_, saved_);
    win::RemoveRestoreHook(hook_);
  }
  InputModeGuard(const InputModeGuard&) = delete;
  InputModeGuard& operator=(const InputModeGuard&) = delete;

 private:
  HANDLE h_;
  DWORD saved_;
  int hook_;
};

// Whether a key the console could not name, just read, begins a bracketed
// paste: the terminal sends a paste's markers with its text at once, so its
// end is queued (or comes while input keeps arriving). A key alone (one
// whose sequence Wine does not know, as End is in some terminals) begins
// none, so the Enter typed after it still answers: of the unnamed keys
// queued after it, the others pair up among themselves then.
bool BeginsAPaste(HANDLE in) {
  std::vector<INPUT_RECORD> queued;
  for (int waited = 0;; waited += 10) {
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(in, &count)) return false;
    queued.resize(std::min<DWORD>(count, 4096));
    DWORD n = 0;
    int unnamed = 0;
    if (!queued.empty() && PeekConsoleInputW(in, queued.data(), static_cast<DWORD>(queued.size()), &n)) {
      for (DWORD i = 0; i < n; ++i) unnamed += win::TranslateKey(queued[i]).unnamed;
    }
    if (unnamed > 0) return unnamed % 2 == 1;
    if (waited >= shared::kEscapeSequenceGapMs) return false;
    Sleep(10);
  }
}

}  // namespace

core::Result<std::string> ReadMaskedLine(const core::Context& ctx, const MaskedReadOptions& opts) {
  if (!IsTerminal(opts.in_fd)) return core::Fail(ErrNotTerminal());
  std::lock_guard<std::mutex> one_at_a_time(g_masked_mu);
  HANDLE in = win::HandleOf(opts.in_fd);
  HANDLE out = win::HandleOf(opts.out_fd);
  DWORD saved = 0;
  if (!GetConsoleMode(in, &saved)) return core::Fail(win::LastError("GetConsoleMode", ""));
  // No echo, key by key, and Ctrl-C as a key: we see it and put the console
  // back ourselves instead of ending with echo switched off.
  DWORD raw = saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  // A Ctrl-C that still arrives as a control event answers the question as
  // the key does, instead of cancelling the whole run; claimed before the
  // mode changes, so none comes in between.
  win::InterruptClaim interrupts;
  InputModeGuard guard(in, saved);
  if (!SetConsoleMode(in, raw)) return core::Fail(win::LastError("SetConsoleMode", ""));

  win::WriteText(out, opts.prompt);
  shared::Placeholder example(opts.placeholder);
  win::WriteText(out, example.Text());
  // The question's line ends however the question does, its example gone.
  auto end_line = [&] { win::WriteText(out, example.Erase() + "\n"); };
  Surrogates pairs;
  shared::QuestionKeys keys(opts.mask, opts.show_typed);
  std::string echo, bytes;
  for (;;) {
    if (interrupts.Pressed()) {
      end_line();
      return core::Fail(ErrInterrupted());
    }
    if (auto e = ctx.Err()) {
      end_line();
      return core::Fail(*e);
    }
    auto ready = win::WaitInput(in, shared::kEscapeSequenceGapMs);
    if (!ready) {
      end_line();
      return core::Fail(ready.error());
    }
    if (!*ready) {
      // The rest of a key's sequence comes at once (a console taking
      // virtual-terminal input sends one); an ESC left alone was the
      // Escape key.
      keys.Pause();
      continue;
    }
    INPUT_RECORD rec;
    DWORD n = 0;
    // One event at a time, so nothing typed after Enter is taken.
    if (!ReadConsoleInputW(in, &rec, 1, &n)) {
      // The console can go between the wait and the read as well.
      core::Error e = core::Wrap(win::LastError("read", ""), "the console can no longer be read");
      end_line();
      return core::Fail(e);
    }
    if (n == 0) continue;
    win::KeyInput key = win::TranslateKey(rec);
    if (key.unnamed && (keys.InPaste() || BeginsAPaste(in))) {
      win::WriteText(out, example.Erase());
      // The markers of a bracketed paste, as the terminal sent them.
      echo.clear();
      for (char b : std::string_view(keys.InPaste() ? "\x1b[201~" : "\x1b[200~")) keys.Feed(b, echo);
      continue;
    }
    if (key.repeat == 0 || key.unit == 0) continue;
    char32_t c = pairs.Take(key.unit);
    if (c == 0) continue;
    win::WriteText(out, example.Erase());
    if (c == 26) c = 4;  // the console's own end of input, Ctrl-Z, as Ctrl-D
    bytes.clear();
    core::AppendUTF8(bytes, c);
    for (WORD r = 0; r < key.repeat; ++r) {
      for (unsigned char b : bytes) {
        echo.clear();
        const auto step = keys.Feed(b, echo);
        win::WriteText(out, echo);
        switch (step) {
          case shared::QuestionKeys::Step::kMore: continue;
          case shared::QuestionKeys::Step::kAnswered: end_line(); return keys.Line();
          case shared::QuestionKeys::Step::kEnded: end_line(); return core::Fail(ErrEOF());
          case shared::QuestionKeys::Step::kInterrupted: end_line(); return core::Fail(ErrInterrupted());
        }
      }
    }
  }
}

// ---- The dashboard's console screen -------------------------------------------

namespace {

// At most this many cells go to the console in one call: older consoles
// refuse a transfer past 64 KiB.
constexpr int kCellsPerCall = 8000;

// The console's visible window as it was before the dashboard drew on it
// cell by cell, and its cursor: all put back at the end.
struct KeptWindow {
  SMALL_RECT rect{};
  std::vector<CHAR_INFO> cells;
  COORD cursor{};
  CONSOLE_CURSOR_INFO cursor_info{};
  WORD attrs = 0;
};

// Cells to or from the console in bands of whole rows; `cells` holds
// `width` cells a row, `rect` in the screen buffer's coordinates.
template <typename Call>
void ByBands(SMALL_RECT rect, CHAR_INFO* cells, Call call) {
  const SHORT width = static_cast<SHORT>(rect.Right - rect.Left + 1);
  const SHORT rows = static_cast<SHORT>(std::max(1, kCellsPerCall / std::max<int>(width, 1)));
  for (SHORT top = rect.Top; top <= rect.Bottom; top = static_cast<SHORT>(top + rows)) {
    SMALL_RECT band{rect.Left, top, rect.Right, static_cast<SHORT>(std::min<int>(rect.Bottom, top + rows - 1))};
    const COORD size{width, static_cast<SHORT>(band.Bottom - band.Top + 1)};
    call(cells + static_cast<size_t>(top - rect.Top) * static_cast<size_t>(width), size, &band);
  }
}

std::shared_ptr<KeptWindow> KeepWindow(HANDLE out, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  auto kept = std::make_shared<KeptWindow>();
  kept->rect = info.srWindow;
  kept->cursor = info.dwCursorPosition;
  kept->attrs = info.wAttributes;
  GetConsoleCursorInfo(out, &kept->cursor_info);
  const SMALL_RECT& r = kept->rect;
  kept->cells.resize(static_cast<size_t>(r.Right - r.Left + 1) * static_cast<size_t>(r.Bottom - r.Top + 1));
  ByBands(r, kept->cells.data(),
          [&](CHAR_INFO* cells, COORD size, SMALL_RECT* band) { ReadConsoleOutputW(out, cells, size, {0, 0}, band); });
  return kept;
}

void PutBack(HANDLE out, KeptWindow& kept) {
  ByBands(kept.rect, kept.cells.data(),
          [&](CHAR_INFO* cells, COORD size, SMALL_RECT* band) { WriteConsoleOutputW(out, cells, size, {0, 0}, band); });
  SetConsoleTextAttribute(out, kept.attrs);
  SetConsoleCursorPosition(out, kept.cursor);
  SetConsoleCursorInfo(out, &kept.cursor_info);
}

class WindowsConsoleScreen final : public ConsoleScreen {
 public:
  // `kept`: the screen is drawn cell by cell, what it covers kept in it.
  WindowsConsoleScreen(HANDLE in, HANDLE out, DWORD in_mode, DWORD out_mode,
                       std::unique_ptr<win::InterruptClaim> interrupts, std::shared_ptr<KeptWindow> kept)
      : in_(in),
        out_(out),
        in_mode_(in_mode),
        out_mode_(out_mode),
        interrupts_(std::move(interrupts)),
        kept_(std::move(kept)) {
    hook_ = win::AddRestoreHook([in, out, in_mode, out_mode, kept = kept_] {
      if (kept) {
        PutBack(out, *kept);
      } else {
        win::WriteText(out, kLeave);
      }
      SetConsoleMode(out, out_mode);
      SetConsoleMode(in, in_mode);
    });
    last_ = Size();
  }
  ~WindowsConsoleScreen() override { Close(); }

  TermSize Size() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return last_;
    return TermSize{info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
  }

  bool DrawsCells() const override { return kept_ != nullptr; }

  void Write(std::string_view text) override {
    if (open_ && !kept_) win::WriteText(out_, text);
  }

  void DrawCells(const std::vector<ConsoleCell>& cells, int cols) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!open_ || !kept_ || cols <= 0 || !GetConsoleScreenBufferInfo(out_, &info)) return;
    const int width = std::min(cols, info.srWindow.Right - info.srWindow.Left + 1);
    const int rows = std::min(static_cast<int>(cells.size()) / cols, info.srWindow.Bottom - info.srWindow.Top + 1);
    if (width <= 0 || rows <= 0) return;
    frame_.resize(static_cast<size_t>(width) * static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        const ConsoleCell& cell = cells[static_cast<size_t>(y) * cols + x];
        CHAR_INFO& out = frame_[static_cast<size_t>(y) * width + x];
        out.Attributes = win::CellAttributes(cell, kept_->attrs);
        if (cell.ch == 0 && x > 0) {
          // The right half of a wide character: the console's own way.
          out.Char.UnicodeChar = frame_[static_cast<size_t>(y) * width + x - 1].Char.UnicodeChar;
          frame_[static_cast<size_t>(y) * width + x - 1].Attributes |= COMMON_LVB_LEADING_BYTE;
          out.Attributes |= COMMON_LVB_TRAILING_BYTE;
          continue;
        }
        // A cell holds one UTF-16 unit.
        out.Char.UnicodeChar = cell.ch == 0 ? L' ' : cell.ch > 0xFFFF ? L'\xFFFD' : static_cast<wchar_t>(cell.ch);
      }
      // A wide character cut by the window's edge is not drawn half.
      CHAR_INFO& last = frame_[static_cast<size_t>(y) * width + width - 1];
      if (last.Attributes & COMMON_LVB_LEADING_BYTE) {
        last.Char.UnicodeChar = L' ';
        last.Attributes &= ~static_cast<WORD>(COMMON_LVB_LEADING_BYTE);
      }
    }
    const SMALL_RECT rect{info.srWindow.Left, info.srWindow.Top, static_cast<SHORT>(info.srWindow.Left + width - 1),
                          static_cast<SHORT>(info.srWindow.Top + rows - 1)};
    ByBands(rect, frame_.data(), [&](CHAR_INFO* part, COORD size, SMALL_RECT* band) {
      WriteConsoleOutputW(out_, part, size, {0, 0}, band);
    });
  }

  ConsoleEvent Next(std::chrono::milliseconds timeout) override {
    ConsoleEvent ev;
    if (!open_) return ev;
    // A Ctrl-C the console raised as a control event is the key all the same.
    if (interrupts_->TakePress()) return CtrlC();
    auto ready = win::WaitInput(in_, static_cast<DWORD>(timeout.count()));
    if (!ready) {
      ev.kind = ConsoleEvent::Kind::kFailed;
      ev.error = ready.error();
      return ev;
    }
    if (!*ready) return interrupts_->TakePress() ? CtrlC() : SizeChange();
    INPUT_RECORD rec;
    DWORD n = 0;
    if (!ReadConsoleInputW(in_, &rec, 1, &n)) {
      // Reading again would fail the same way, at once.
      ev.kind = ConsoleEvent::Kind::kFailed;
      ev.error = core::Wrap(win::LastError("read", ""), "the console can no longer be read");
      return ev;
    }
    if (n == 0) return ev;
    if (rec.EventType == WINDOW_BUFFER_SIZE_EVENT) return SizeChange();
    win::KeyInput key = win::TranslateKey(rec);
    if (key.repeat == 0 || WithAlt(rec)) return ev;
    if (!key.key.empty()) {
      ev.kind = ConsoleEvent::Kind::kKey;
      ev.key = std::move(key.key);
      return ev;
    }
    char32_t c = pairs_.Take(key.unit);
    if (c == 0) return ev;
    ev.kind = ConsoleEvent::Kind::kKey;
    ev.ch = c;
    return ev;
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    if (kept_) {
      PutBack(out_, *kept_);
    } else {
      win::WriteText(out_, kLeave);
    }
    SetConsoleMode(out_, out_mode_);
    SetConsoleMode(in_, in_mode_);
    win::RemoveRestoreHook(hook_);
    // Once the console raises Ctrl-C again, it is the run's interrupt.
    interrupts_.reset();
  }

  static constexpr std::string_view kLeave = "\x1b[0m\x1b[?25h\x1b[?1049l";

 private:
  static ConsoleEvent CtrlC() {
    ConsoleEvent ev;
    ev.kind = ConsoleEvent::Kind::kKey;
    ev.ch = 3;
    return ev;
  }

  // Alt with a key is no key of the dashboard's. AltGr, which types
  // characters, comes as Ctrl+Alt; a character composed on Alt's release
  // comes on a key-up.
  static bool WithAlt(const INPUT_RECORD& rec) {
    const KEY_EVENT_RECORD& key = rec.Event.KeyEvent;
    const DWORD state = key.dwControlKeyState;
    return rec.EventType == KEY_EVENT && key.bKeyDown && (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0 &&
           (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) == 0;
  }

  // A size differing from the last one reported, as a resize event.
  ConsoleEvent SizeChange() {
    ConsoleEvent ev;
    TermSize now = Size();
    if (now.cols == last_.cols && now.rows == last_.rows) return ev;
    last_ = now;
    ev.kind = ConsoleEvent::Kind::kResize;
    ev.size = now;
    return ev;
  }

  HANDLE in_, out_;
  DWORD in_mode_, out_mode_;
  std::unique_ptr<win::InterruptClaim> interrupts_;
  std::shared_ptr<KeptWindow> kept_;
  std::vector<CHAR_INFO> frame_;  // room for the next frame's cells
  int hook_ = 0;
  bool open_ = true;
  TermSize last_;
  Surrogates pairs_;
};

}  // namespace

core::Result<std::unique_ptr<ConsoleScreen>> OpenConsoleScreen() {
  HANDLE in = win::HandleOf(0), out = win::HandleOf(1);
  DWORD in_mode = 0, out_mode = 0;
  if (!GetConsoleMode(in, &in_mode) || !GetConsoleMode(out, &out_mode))
    return core::Fail("the dashboard needs a terminal on standard input and output");
  // Styles and cursor moves through virtual-terminal sequences; no wrap at
  // the last column, so a full line never scrolls the screen.
  DWORD screen_out =
      (out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN) &
      ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT);
  // Where the console keeps the sequences as text, or takes none, it is
  // drawn cell by cell, in the mode it had.
  std::shared_ptr<KeptWindow> kept;
  if (!SetConsoleMode(out, screen_out) || !win::CarriesOutSequences(out)) {
    SetConsoleMode(out, out_mode);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) return core::Fail(win::LastError("GetConsoleScreenBufferInfo", ""));
    kept = KeepWindow(out, info);
  }
  // Claimed before the input mode changes, so that no Ctrl-C in between
  // ends the run.
  auto interrupts = std::make_unique<win::InterruptClaim>();
  // Keys one by one, Ctrl-C among them, and window-size events.
  DWORD screen_in = (in_mode & ENABLE_QUICK_EDIT_MODE) | ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT;
  if (!SetConsoleMode(in, screen_in)) {
    SetConsoleMode(out, out_mode);
    return core::Fail(win::LastError("SetConsoleMode", ""));
  }
  auto screen =
      std::make_unique<WindowsConsoleScreen>(in, out, in_mode, out_mode, std::move(interrupts), std::move(kept));
  if (screen->DrawsCells()) {
    CONSOLE_CURSOR_INFO hidden{};
    if (GetConsoleCursorInfo(out, &hidden)) {
      hidden.bVisible = FALSE;
      SetConsoleCursorInfo(out, &hidden);
    }
  } else {
    screen->Write("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");
  }
  return std::unique_ptr<ConsoleScreen>(std::move(screen));
}

namespace win {

namespace {

bool IsModifierKey(WORD vk) {
  switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return true;
    default: return false;
  }
}

// Alt+Numpad codes (and some input methods) hand over their character when
// Alt is released, on a key-up record.
bool ComposedOnRelease(const KEY_EVENT_RECORD& key) {
  return !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && key.uChar.UnicodeChar != 0;
}

}  // namespace

KeyInput TranslateKey(const INPUT_RECORD& rec) {
  KeyInput out;
  if (rec.EventType != KEY_EVENT) return out;
  const KEY_EVENT_RECORD& key = rec.Event.KeyEvent;
  if (ComposedOnRelease(key)) {
    out.unit = key.uChar.UnicodeChar;
    out.repeat = 1;
    return out;
  }
  if (!key.bKeyDown) return out;
  out.unnamed = key.wVirtualKeyCode == 0 && key.uChar.UnicodeChar == 0 && key.wVirtualScanCode == 0;
  out.unit = key.uChar.UnicodeChar;
  // Some consoles report the Escape key by its code alone.
  if (out.unit == 0 && key.wVirtualKeyCode == VK_ESCAPE) out.unit = 0x1B;
  out.key = ConsoleKeyName(key.wVirtualKeyCode, (key.dwControlKeyState & SHIFT_PRESSED) != 0);
  if (out.unit == 0 && out.key.empty()) return out;
  out.repeat = key.wRepeatCount == 0 ? 1 : key.wRepeatCount;
  return out;
}

bool IsLineInput(const INPUT_RECORD& rec) {
  if (rec.EventType != KEY_EVENT) return false;
  const KEY_EVENT_RECORD& key = rec.Event.KeyEvent;
  if (ComposedOnRelease(key)) return true;
  if (!key.bKeyDown) return false;
  return key.uChar.UnicodeChar != 0 || (key.wVirtualKeyCode != 0 && !IsModifierKey(key.wVirtualKeyCode));
}

core::Result<bool> WaitOutcome(DWORD result, DWORD error) {
  if (result == WAIT_OBJECT_0) return true;
  if (result == WAIT_TIMEOUT) return false;
  DWORD code = result == WAIT_FAILED ? error : ERROR_INVALID_HANDLE;
  return core::Fail(core::Wrap(MakeOSError("wait", "", ErrnoOf(code)), "the console can no longer be read"));
}

core::Result<bool> WaitInput(HANDLE h, DWORD timeout_ms) {
  DWORD result = WaitForSingleObject(h, timeout_ms);
  // A handle closed under us may be handed at once to some other object,
  // which a wait then times out on for ever: one that is no longer the
  // console's input fails as the closed one would have.
  if (DWORD pending = 0; result == WAIT_TIMEOUT && !GetNumberOfConsoleInputEvents(h, &pending))
    return WaitOutcome(WAIT_FAILED, GetLastError());
  return WaitOutcome(result, result == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS);
}

}  // namespace win

}  // namespace platform
