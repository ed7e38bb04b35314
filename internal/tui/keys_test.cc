// The key reader's side that needs no terminal: what the bytes after an
// escape character name.
#include <gtest/gtest.h>

#include <string>

#include "internal/tui/terminal.h"

namespace tui {
namespace {

// The key `typed` (its bytes after the escape) names, and what of it was
// left unread.
std::pair<std::string, std::string> Decode(std::string_view typed) {
  size_t at = 0;
  std::string name = EscapeKeyName([&]() -> int {
    if (at >= typed.size()) return kNoInput;
    return static_cast<unsigned char>(typed[at++]);
  });
  return {name, std::string(typed.substr(at))};
}

TEST(EscapeKeyNameTest, NamesTheSequencesTerminalsSend) {
  struct Case {
    const char* typed;  // after the escape
    const char* name;
  } cases[] = {
      {"", "esc"},
      // Home and End as xterm (both cursor modes), VT220, rxvt and the Linux console send them.
      {"[H", "home"},
      {"[F", "end"},
      {"OH", "home"},
      {"OF", "end"},
      {"[1~", "home"},
      {"[4~", "end"},
      {"[7~", "home"},
      {"[8~", "end"},
      {"[5~", "pgup"},
      {"[6~", "pgdown"},
      {"[3~", "delete"},
      {"[A", "up"},
      {"OB", "down"},
      {"[1C", "right"},
      {"[D", "left"},
      {"[Z", "shift+tab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.typed), std::make_pair(std::string(c.name), std::string())) << c.typed;
}

TEST(EscapeKeyNameTest, AltWithAKeyAndUnknownSequencesAreIgnoredWhole) {
  const char* cases[] = {
      "j",        // Alt+j
      "q",        // Alt+q does not quit
      "\x7f",     // Alt+Backspace
      "[",        // Alt+[
      "O",        // Alt+O
      "OP",       // F1
      "[15~",     // F5
      "[2~",      // Insert
      "[1;5A",    // Ctrl+Up
      "[1;3H",    // Alt+Home
      "[>0;95c",  // a terminal's report
      "[[A",      // F1 on the Linux console
      "\x1b[A",   // Alt+Up as some terminals send it
  };
  for (const char* typed : cases) EXPECT_EQ(Decode(typed), std::make_pair(std::string(), std::string())) << typed;
}

TEST(EscapeKeyNameTest, ReadsNoFurtherThanItsSequence) {
  EXPECT_EQ(Decode("[4~j"), std::make_pair(std::string("end"), std::string("j")));
  EXPECT_EQ(Decode("OHk"), std::make_pair(std::string("home"), std::string("k")));
  EXPECT_EQ(Decode("jk"), std::make_pair(std::string(), std::string("k")));
  // A broken sequence ends where it breaks; what follows is typed anew.
  EXPECT_EQ(Decode("[1\x03q"), std::make_pair(std::string(), std::string("q")));
  // A key the screen named itself inside a sequence ends it.
  int calls = 0;
  EXPECT_EQ(EscapeKeyName([&] { return ++calls == 1 ? '[' : kOtherKey; }), "");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tui
