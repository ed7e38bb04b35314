/*
 * Turns text into styled terminal strings: a Style becomes an SGR sequence, and padding, frames,
 * panels and hint lines are built on top of it. Style::Render does the wrapping, and the panel,
 * box and hint builders call it for each piece, so their results hold many sequences, each ended
 * by a reset. Render therefore opens its style again after each reset it finds, which lets
 * rendered text be rendered once more inside another style. Foregrounds meant for the terminal's
 * own background mostly pass through Readable first. Nothing here keeps state between calls.
 */
#include "internal/tui/styles.h"

#include <algorithm>

#include "internal/cliio/cliio.h"
#include "internal/cliio/status.h"
#include "internal/tui/text.h"

namespace tui {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

// A colour below 0 is left out, so 0 is a real colour. Bold with fg 15 and bg 236 gives
// "\x1b[1;38;5;15;48;5;236m"; a style that sets none of these gives an empty string, which tells
// Render to add no reset either.
std::string Open(const Style& s) {
  std::string codes;
  auto add = [&](const std::string& c) {
    if (!codes.empty()) codes += ';';
    codes += c;
  };
  if (s.bold) add("1");
  if (s.fg >= 0) add("38;5;" + std::to_string(s.fg));
  if (s.bg >= 0) add("48;5;" + std::to_string(s.bg));
  return codes.empty() ? std::string() : "\x1b[" + codes + "m";
}

}  // namespace

std::string Style::Render(std::string_view text) const {
  std::string open = Open(*this);
  auto lines = SplitLines(text);
  int inner = 0;
  // The width includes the side padding: 16 with one column on each side leaves 14 for the text.
  // Without a width, lines are not padded to a common length.
  if (width > 0) inner = std::max(0, width - padLeft - padRight);
  // Added before the side padding, so that blank lines get the same columns and background as the
  // text.
  for (int i = 0; i < padTop; ++i) lines.insert(lines.begin(), std::string());
  for (int i = 0; i < padBottom; ++i) lines.emplace_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    std::string line = std::string(static_cast<size_t>(padLeft), ' ') + PadRight(lines[i], inner) +
                       std::string(static_cast<size_t>(padRight), ' ');
    if (open.empty()) {
      out += line;
      continue;
    }
    // A reset inside the line would end this style too, so it is opened again after each one: bold
    // around "a\x1b[0mb" gives "\x1b[1ma\x1b[0m\x1b[1mb\x1b[0m".
    std::string body;
    size_t pos = 0;
    while (true) {
      size_t r = line.find(kReset, pos);
      if (r == std::string::npos) {
        body.append(line, pos);
        break;
      }
      body.append(line, pos, r + kReset.size() - pos);
      body += open;
      pos = r + kReset.size();
    }
    out += open + body + std::string(kReset);
  }
  return out;
}

// Swaps palette colours that are hard to read on a light or a dark background for steadier ones.
// White (15) becomes -1, which Open leaves out, so the terminal's own foreground shows.
int Readable(int colour) {
  switch (colour) {
    case 2:
    case 10: return 28;  // #008700
    case 3:
    case 11: return 136;  // #af8700
    case 6:
    case 14: return 30;  // #008787
    case 4: return 12;
    case 7: return 244;  // #808080
    case 15: return -1;
    default: return colour;
  }
}

Styles DefaultStyles() {
  namespace palette = cliio::palette;
  Styles s;
  s.PanelTitle = {.fg = Readable(palette::kLightGrey), .bold = true};
  s.PanelTitleActive = {.fg = Readable(palette::kGreen), .bold = true};
  // Styles with a background of their own skip Readable, since their text does not sit on the
  // terminal's background.
  s.SelectedItem = {.fg = palette::kWhite, .bg = 236, .bold = true};
  // Ordinary text is the terminal's own colour: bright white vanishes on a
  // light background.
  s.UnselectedItem = {};
  s.Label = {.fg = Readable(palette::kLightGrey), .width = 16};
  s.Value = {};
  s.Muted = {.fg = palette::kDarkGrey};
  s.StatusBar = {.fg = palette::kDarkGrey, .bg = 235, .padLeft = 1, .padRight = 1};
  s.HelpKey = {.fg = palette::kGreen, .bg = 235, .bold = true};
  s.HelpDesc = {.fg = palette::kDarkGrey, .bg = 235};
  return s;
}

std::string RenderPanelWithTitle(std::string_view content, std::string_view title, int width, int height, bool focused,
                                 const Styles& styles) {
  namespace palette = cliio::palette;
  if (width < 4 || height < 2) return {};
  Style frame{.fg = focused ? Readable(palette::kGreen) : Readable(palette::kLightGrey)};
  const Style& titleStyle = focused ? styles.PanelTitleActive : styles.PanelTitle;
  int inner = width - 4;
  std::string titleText = " " + std::string(title) + " ";
  if (Width(titleText) > inner) titleText = " " + Truncate(title, width - 6) + " ";
  std::vector<std::string> lines;
  // The corner and dash take 2 columns and the closing corner 1, hence the 3: at width 20 the
  // title "Logs" fills 6 with its spaces, and 11 dashes follow.
  lines.push_back(frame.Render("╭─") + titleStyle.Render(titleText) +
                  frame.Render(Repeat("─", width - Width(titleText) - 3) + "╮"));
  auto body = SplitLines(content);
  // Exactly height - 2 rows between the borders: missing lines come out blank and extra ones are
  // dropped.
  for (int i = 0; i < height - 2; ++i) {
    std::string line = i < static_cast<int>(body.size()) ? body[static_cast<size_t>(i)] : std::string();
    line = CutMarked(line, inner);
    lines.push_back(frame.Render("│") + " " + PadRight(line, inner) + " " + frame.Render("│"));
  }
  lines.push_back(frame.Render("╰" + Repeat("─", width - 2) + "╯"));
  return JoinVertical(lines);
}

std::string StatusGlyph(std::string_view status, bool selected, const Styles& styles) {
  // The words and their colours are the command line's; the dashboard draws
  // the mark in the colour alone, without bold.
  const cliio::Tone tone = cliio::StatusTone(cliio::StatusView::kDashboard, status);
  const std::string mark(cliio::ToneMark(tone));
  // Returned without a style, so the mark takes that of the selected row around it.
  if (selected) return mark;
  if (tone == cliio::Tone::kIdle) return styles.Muted.Render(mark);
  return Style{.fg = Readable(cliio::ToneStyle(tone).fg)}.Render(mark);
}

std::string RenderBox(std::string_view content, int colour, int padV, int padH) {
  auto lines = SplitLines(content);
  int w = 0;
  for (const auto& l : lines) w = std::max(w, Width(l));
  Style frame{.fg = Readable(colour)};
  // The frame fits the widest line: 10 columns with padH 2 make 14 inside and 16 with the borders.
  int inner = w + 2 * padH;
  std::vector<std::string> out;
  out.push_back(frame.Render("╭" + Repeat("─", inner) + "╮"));
  std::string pad(static_cast<size_t>(padH), ' ');
  std::string blank(static_cast<size_t>(inner), ' ');
  for (int i = 0; i < padV; ++i) out.push_back(frame.Render("│") + blank + frame.Render("│"));
  for (const auto& l : lines) out.push_back(frame.Render("│") + pad + PadRight(l, w) + pad + frame.Render("│"));
  for (int i = 0; i < padV; ++i) out.push_back(frame.Render("│") + blank + frame.Render("│"));
  out.push_back(frame.Render("╰" + Repeat("─", inner) + "╯"));
  return JoinVertical(out);
}

std::string RenderHints(const std::vector<Hint>& hints, const Styles& styles) {
  std::string out;
  for (size_t i = 0; i < hints.size(); ++i) {
    // Muted sets no background, so a separator keeps whichever one is already in force.
    if (i > 0) out += styles.Muted.Render(" • ");
    out += styles.HelpKey.Render(hints[i].first) + styles.HelpDesc.Render(" " + hints[i].second);
  }
  return out;
}

}  // namespace tui
