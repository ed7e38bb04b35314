// Tests of the confirmation question: the answers that go on, and a read that ends.
#include "internal/commands/shared/confirm.h"

#include <gtest/gtest.h>

#include <optional>

#include "internal/cliio/buffers_test.h"
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"

namespace commands::shared {
namespace {

struct Asked {
  core::Result<bool> yes;
  std::string out, err;
  int reads;
};

Asked ask(std::optional<std::string> line, const ConfirmRule& rule, bool json = false, bool force = false,
          bool interrupted = false, bool outTerminal = true, bool inTerminal = false) {
  cliio::testing::Buffers io(std::move(line), outTerminal);
  io.in_terminal = inTerminal;
  cliio::Printer out(io, false);
  out.SetJSONOutput(json);
  Command root({.use = "tool", .run = [](Invocation&) { return core::Ok(); }});
  GlobalFlags global;
  config::Environment env;
  Pacing pace;
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  if (interrupted) cancel();
  Invocation inv{.ctx = ctx, .io = io, .out = out, .cmd = root, .args = {}, .global = global, .env = env, .pace = pace};
  auto yes = Confirm(inv, force, rule);
  return {std::move(yes), io.out, io.err, io.reads};
}

ConfirmRule rule(Accept accept) {
  return {.what = "delete a thing",
          .warning = "This cannot be undone.",
          .question = "Type 'yes' to confirm deletion: ",
          .declined = "Deletion cancelled.",
          .accept = accept};
}

TEST(Confirm, AnswersUnderEachRule) {
  const std::optional<std::string> eof;
  struct Case {
    std::optional<std::string> line;
    bool exact, anyCase, yOrYes;
  } cases[] = {
      {"yes", true, true, true},         {"y", false, false, true},   {"YES", false, true, true},
      {"Yes", false, true, true},        {"", false, false, false},   {"  yes  ", true, true, true},
      {"yes please", true, true, false}, {"no", false, false, false}, {"yess", false, false, false},
      {eof, false, false, false},
  };
  for (const auto& c : cases) {
    const std::string name = c.line ? "\"" + *c.line + "\"" : "end of input";
    for (auto [accept, want] : {std::pair{Accept::ExactYes, c.exact}, std::pair{Accept::YesAnyCase, c.anyCase},
                                std::pair{Accept::YOrYesAnyCase, c.yOrYes}}) {
      // The question goes where the user looks: standard output on a
      // terminal, else standard error (output sent to a file, say).
      for (bool terminal : {true, false}) {
        auto got = ask(c.line, rule(accept), false, false, false, terminal);
        ASSERT_TRUE(got.yes) << name;
        EXPECT_EQ(*got.yes, want) << name << " under rule " << static_cast<int>(accept);
        const std::string question = "This cannot be undone.\nType 'yes' to confirm deletion: ";
        EXPECT_EQ(got.out, (terminal ? question : "") + (want ? "" : "Deletion cancelled.\n")) << name;
        // In a file the question's line is ended once it is answered.
        EXPECT_EQ(got.err, terminal ? "" : question + "\n") << name;
      }
    }
  }
}

// Typed at a terminal the answer is read key by key, as every question's is,
// its echo going to standard error; where standard error is no terminal
// either, the line is read as from any input.
TEST(Confirm, AtATerminalTheAnswerIsReadKeyByKey) {
  for (bool terminal : {true, false}) {
    auto got = ask("yes", rule(Accept::ExactYes), false, false, false, terminal, /*inTerminal=*/true);
    ASSERT_TRUE(got.yes);
    EXPECT_TRUE(*got.yes);
    EXPECT_EQ(got.reads, 1);
    const std::string question = "This cannot be undone.\nType 'yes' to confirm deletion: ";
    EXPECT_EQ(got.err, terminal ? "yes\n" : question + "\n") << terminal;
  }
}

TEST(Confirm, JSONModeAsksNothingAndNeedsForce) {
  auto got = ask("yes", rule(Accept::ExactYes), /*json=*/true);
  ASSERT_FALSE(got.yes);
  EXPECT_EQ(got.yes.error().Text(), "--force is required in JSON mode to delete a thing");
  EXPECT_EQ(got.reads, 0);
  EXPECT_EQ(got.out + got.err, "");

  for (bool json : {false, true}) {
    auto forced = ask(std::nullopt, rule(Accept::ExactYes), json, /*force=*/true);
    ASSERT_TRUE(forced.yes);
    EXPECT_TRUE(*forced.yes);
    EXPECT_EQ(forced.reads, 0);
    EXPECT_EQ(forced.out + forced.err, "");
  }
}

// Ctrl-C deletes nothing and ends the command as an interrupt does
// anywhere: an error, never the success of a declined answer.
TEST(Confirm, CtrlCFailsUnderEveryRule) {
  for (auto accept : {Accept::ExactYes, Accept::YesAnyCase, Accept::YOrYesAnyCase}) {
    for (bool inTerminal : {false, true}) {
      auto failed = ask("yes", rule(accept), false, false, /*interrupted=*/true, true, inTerminal);
      ASSERT_FALSE(failed.yes) << static_cast<int>(accept);
      EXPECT_EQ(failed.yes.error().Text(), core::ErrCanceled().Text());
      EXPECT_EQ(failed.out.find("Deletion cancelled."), std::string::npos) << failed.out;
    }
  }
  // The end of input is no interruption: it declines.
  auto eof = ask(std::nullopt, rule(Accept::YesAnyCase));
  ASSERT_TRUE(eof.yes);
  EXPECT_FALSE(*eof.yes);
  EXPECT_EQ(eof.out, "This cannot be undone.\nType 'yes' to confirm deletion: Deletion cancelled.\n");
}

// What a question asks about is shown where the question is: with it on
// standard error when standard output goes to a file; on standard output
// when nothing is asked; on standard error in JSON mode.
TEST(Confirm, TheSummaryGoesWhereTheQuestionGoes) {
  struct Case {
    bool asks, json, outTerminal;
    bool onErr;
  } cases[] = {
      {true, false, true, false},   {true, false, false, true}, {false, false, true, false},
      {false, false, false, false}, {false, true, false, true}, {false, true, true, true},
  };
  for (const auto& c : cases) {
    cliio::testing::Buffers io(std::nullopt, c.outTerminal);
    cliio::Printer out(io, false);
    out.SetJSONOutput(c.json);
    Command root({.use = "tool", .run = [](Invocation&) { return core::Ok(); }});
    GlobalFlags global;
    config::Environment env;
    Pacing pace;
    Invocation inv{.ctx = core::Context::Background(),
                   .io = io,
                   .out = out,
                   .cmd = root,
                   .args = {},
                   .global = global,
                   .env = env,
                   .pace = pace};
    PrintSummaryLine(inv, c.asks, "Target: " + cliio::Printer::Render(cliio::ValueStyle, "t1"));
    const std::string line = "Target: t1\n";
    EXPECT_EQ(io.err, c.onErr ? line : "") << c.asks << c.json << c.outTerminal;
    EXPECT_EQ(io.out, c.onErr ? "" : line) << c.asks << c.json << c.outTerminal;
  }
}

}  // namespace
}  // namespace commands::shared
