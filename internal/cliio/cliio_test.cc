#include "internal/cliio/cliio.h"

#include <gtest/gtest.h>

#include <map>

namespace cliio {
namespace {

class Plain : public ::testing::Test {
 protected:
  void SetUp() override { SetColorEnabled(false); }
};

TEST_F(Plain, LabelValuePadsToTwentyColumns) {
  EXPECT_EQ(LabelValueLine("Timeout", "2m0s"), "  Timeout:             2m0s\n");
  // Display columns, not bytes: "é" is one column, "日本" four.
  EXPECT_EQ(LabelValueLine("Caf\xc3\xa9", "x"), "  Caf\xc3\xa9:" + std::string(15, ' ') + " x\n");
  EXPECT_EQ(LabelValueLine("\xe6\x97\xa5\xe6\x9c\xac", "x"), "  \xe6\x97\xa5\xe6\x9c\xac:" + std::string(15, ' ') + " x\n");
  // Longer labels wrap inside the column.
  EXPECT_EQ(LabelValueLine("A rather long label here", "v"),
            "  A rather long label \nhere:                v\n");
  // Indented labels keep their indentation.
  EXPECT_EQ(LabelValueLine("    ID", "p1"), "      ID:" + std::string(13, ' ') + " p1\n");
}

TEST(Styles, ColourKeepsPaddingOutsideEscapes) {
  SetColorEnabled(true);
  EXPECT_EQ(LabelValueLine("Timeout", "2m0s"),
            "  \x1b[38;5;7mTimeout:\x1b[0m             \x1b[38;5;15m2m0s\x1b[0m\n");
  EXPECT_EQ(TitleStyle.Render("T"), "\x1b[1;38;5;12mT\x1b[0m");
  EXPECT_EQ(DisplayWidth(TitleStyle.Render("T\xc3\xa9")), 2);
  SetColorEnabled(false);
}

TEST_F(Plain, StatusBadgeClasses) {
  SetColorEnabled(true);
  EXPECT_EQ(StatusBadge("running"), SuccessStyle.Render("running"));
  EXPECT_EQ(StatusBadge("ok"), SuccessStyle.Render("ok"));
  EXPECT_EQ(StatusBadge("failed"), ErrorStyle.Render("failed"));
  EXPECT_EQ(StatusBadge("warning"), WarningStyle.Render("warning"));
  EXPECT_EQ(StatusBadge("stopped"), MutedStyle.Render("stopped"));
  EXPECT_EQ(StatusBadge("OK"), ValueStyle.Render("OK"));
  EXPECT_EQ(StatusBadge("completed"), ValueStyle.Render("completed"));
  SetColorEnabled(false);
  EXPECT_EQ(StatusBadge("ok"), "ok");
}

TEST(Color, DecisionTable) {
  struct Case {
    bool tty;
    std::optional<std::string> no_color, clicolor, force, term;
    bool want;
  } cases[] = {
      {true, {}, {}, {}, "xterm-256color", true},
      {false, {}, {}, {}, "xterm-256color", false},
      {true, "1", {}, {}, "xterm-256color", false},
      {true, "", {}, {}, "xterm-256color", true},  // empty NO_COLOR does not count
      {false, {}, {}, "1", "xterm", true},
      {false, {}, {}, "0", "xterm", false},
      {true, "1", {}, "1", "xterm", false},  // NO_COLOR wins over forcing
      {true, {}, {}, {}, "dumb", false},
      {true, {}, {}, {}, {}, false},
      {true, {}, "0", {}, "xterm", false},
      {true, {}, "0", "1", "xterm", true},
  };
  for (const auto& c : cases) {
    ColorEnv e{c.tty, c.no_color, c.clicolor, c.force, c.term};
    EXPECT_EQ(DecideColor(e), c.want) << c.tty << " " << c.no_color.value_or("-") << " "
                                      << c.force.value_or("-") << " " << c.term.value_or("-");
  }
}

TEST(JSON, KeysInInsertionOrder) {
  Json pairs = {{"version", "1"}, {"build_time", "b"}};
  pairs["version"] = "2";  // an existing key keeps its place
  EXPECT_EQ(FormatJSON(pairs), "{\n  \"version\": \"2\",\n  \"build_time\": \"b\"\n}");
  Json rec;
  rec["z"] = 1;
  rec["a"] = Json::Array({true, nullptr, 1.5});
  rec["m"] = Json::Object();
  rec["e"] = Json::Array();
  EXPECT_EQ(FormatJSON(rec),
            "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    1.5\n  ],\n  \"m\": {},\n  \"e\": []\n}");
}

TEST(JSON, EscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"<b>&amp;</b>", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
      {"q\"\\/", R"("q\"\\/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xc3\xa9\xe2\x9c\x93", "\"\xc3\xa9\xe2\x9c\x93\""},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatJSON(Json(c.in)), c.want);
}

TEST(JSON, NumbersLikeGo) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {{1.0, "1"}, {0.1, "0.1"}, {1e-7, "1e-7"}, {1e21, "1e+21"}, {123456789.0, "123456789"}, {-2.5, "-2.5"}};
  for (const auto& c : cases) EXPECT_EQ(FormatJSON(Json(c.in)), c.want);
  EXPECT_EQ(FormatJSON(Json(std::int64_t{-9007199254740993})), "-9007199254740993");
  EXPECT_EQ(FormatJSON(Json(std::uint64_t{18446744073709551615ULL})), "18446744073709551615");
}

}  // namespace
}  // namespace cliio
