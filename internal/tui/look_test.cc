// How the dashboard's styles come out on terminals of every colour depth:
// each style the dashboard draws with, as a table over the depths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "internal/tui/lists.h"
#include "internal/tui/styles.h"
#include "internal/tui/terminal.h"

namespace tui {
namespace {

std::string Colour(int c, int colours) {
  if (colours <= 256 || c < 8) return std::to_string(c);
  char hex[16];
  std::snprintf(hex, sizeof hex, "#%06x", c);
  return hex;
}

std::string Describe(const CellLook& l, int colours) {
  std::string out;
  auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  if (l.fg >= 0) add("fg=" + Colour(l.fg, colours));
  if (l.bg >= 0) add("bg=" + Colour(l.bg, colours));
  if (l.bold) add("bold");
  if (l.dim) add("dim");
  if (l.reverse) add("rev");
  return out.empty() ? "plain" : out;
}

TEST(LookTest, EveryStyleStaysReadableOnEveryColourDepth) {
  const Styles st = DefaultStyles();
  // The frame's top-left corner and the text inside a frame line.
  auto frame = [&](bool focused) { return RenderPanelWithTitle("", "t", 10, 3, focused, st); };
  constexpr int kDepths[] = {0, 8, 16, 256, 1 << 24};
  const struct {
    const char* what;
    std::string drawn;
    const char* want[5];  // by depth: none, 8, 16, 256, direct
  } cases[] = {
      {"panel title", st.PanelTitle.Render("x"), {"bold", "bold", "fg=8 bold", "fg=244 bold", "fg=#808080 bold"}},
      {"active title", st.PanelTitleActive.Render("x"), {"bold", "bold", "bold", "fg=28 bold", "fg=#008700 bold"}},
      {"selected row",
       st.SelectedItem.Render("x"),
       {"bold rev", "bold rev", "bold rev", "fg=15 bg=236 bold", "fg=#ffffff bg=#303030 bold"}},
      // Ordinary text takes the terminal's own colour, readable on a light
      // background as on a dark one.
      {"row", st.UnselectedItem.Render("x"), {"plain", "plain", "plain", "plain", "plain"}},
      {"label", st.Label.Render("x"), {"plain", "plain", "fg=8", "fg=244", "fg=#808080"}},
      {"value", st.Value.Render("x"), {"plain", "plain", "plain", "plain", "plain"}},
      {"muted", st.Muted.Render("x"), {"plain", "dim", "fg=8", "fg=8", "fg=#7f7f7f"}},
      {"status bar", st.StatusBar.Render("x"), {"rev", "rev", "rev", "fg=8 bg=235", "fg=#7f7f7f bg=#262626"}},
      {"help key",
       st.HelpKey.Render("x"),
       {"bold rev", "bold rev", "bold rev", "fg=10 bg=235 bold", "fg=#00ff00 bg=#262626 bold"}},
      {"help text", st.HelpDesc.Render("x"), {"rev", "rev", "rev", "fg=8 bg=235", "fg=#7f7f7f bg=#262626"}},
      {"focused frame", frame(true), {"plain", "plain", "plain", "fg=28", "fg=#008700"}},
      {"frame", frame(false), {"plain", "plain", "fg=8", "fg=244", "fg=#808080"}},
      // Status tags and marks, unselected.
      {"draft tag", FormatChangesetStatus("unpublished", "", false), {"plain", "dim", "fg=8", "fg=8", "fg=#7f7f7f"}},
      {"closed tag",
       FormatChangesetStatus("pull_request", "closed", false),
       {"plain", "fg=1", "fg=9", "fg=9", "fg=#ff0000"}},
      {"conflict tag",
       FormatChangesetStatus("published_with_conflicts", "", false),
       {"plain", "plain", "plain", "fg=136", "fg=#af8700"}},
      {"PR tag",
       FormatChangesetStatus("pull_request", "open", false),
       {"plain", "plain", "fg=12", "fg=12", "fg=#5c5cff"}},
      {"done tag", FormatPlanStatus("completed", false), {"plain", "plain", "plain", "fg=28", "fg=#008700"}},
      {"idle mark", StatusGlyph("draft", false, st), {"plain", "dim", "fg=8", "fg=8", "fg=#7f7f7f"}},
      {"running mark", StatusGlyph("running", false, st), {"plain", "plain", "plain", "fg=136", "fg=#af8700"}},
      // Styles inside others: a muted count on the selected row, a
      // separator and the error on the status bar.
      {"muted on the selected row",
       st.SelectedItem.Render(st.Muted.Render("x")),
       {"bold rev", "bold rev", "bold rev", "fg=8 bg=236 bold", "fg=#7f7f7f bg=#303030 bold"}},
      {"separator on the bar",
       st.StatusBar.Render(st.Muted.Render("x")),
       {"rev", "rev", "rev", "fg=8 bg=235", "fg=#7f7f7f bg=#262626"}},
      {"error on the bar",
       st.StatusBar.Render(Style{.fg = 9}.Render("x")),
       {"rev", "rev", "rev", "fg=9 bg=235", "fg=#ff0000 bg=#262626"}},
  };
  for (const auto& c : cases) {
    // Where the text itself starts: past the frame's corner, the reset
    // after a nested style's opening, and the padding of the bar.
    std::string_view drawn = c.drawn;
    SgrState sgr;
    for (size_t i = 0; i < drawn.size();) {
      if (drawn.substr(i, 2) == "\x1b[") {
        size_t m = drawn.find('m', i);
        sgr.Apply(drawn.substr(i + 2, m - i - 2));
        i = m + 1;
        continue;
      }
      if (drawn[i] != ' ') break;
      ++i;
    }
    for (int d = 0; d < 5; ++d) {
      const int colours = kDepths[d];
      CellLook look = LookOf(sgr, colours);
      EXPECT_EQ(Describe(look, colours), c.want[d]) << c.what << " on " << colours << " colours";
      // Never black, never in its own background's colour; a background
      // that cannot be shown is reverse video.
      EXPECT_NE(look.fg, 0) << c.what << " on " << colours;
      EXPECT_NE(look.bg, 0) << c.what << " on " << colours;
      if (look.fg >= 0) {
        EXPECT_NE(look.fg, look.bg) << c.what << " on " << colours;
      }
      if (sgr.bg >= 0) {
        EXPECT_TRUE(look.bg >= 0 || look.reverse) << c.what << " on " << colours;
      }
    }
  }
}

}  // namespace
}  // namespace tui
