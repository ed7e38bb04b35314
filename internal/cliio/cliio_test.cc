// Tests of the printer, the styles, the streams and the streamed text.
#include "internal/cliio/cliio.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "internal/cliio/buffers_test.h"
#include "internal/cliio/status.h"
#include "internal/cliio/table.h"
#include "internal/core/secrets.h"
#include "internal/core/shown_error_cases_test.h"
#include "internal/platform/platform.h"

namespace cliio {
namespace {

using testing::Buffers;

// What PrintLabelValue writes to standard output.
std::string LabelValueLine(bool color, Literal label, std::string_view value) {
  Buffers io;
  Printer(io, color).PrintLabelValue(label, value);
  return io.out;
}

TEST(Printer, LabelValuePadsToTwentyColumns) {
  EXPECT_EQ(LabelValueLine(false, "Timeout", "2m0s"), "  Timeout:             2m0s\n");
  // Display columns, not bytes: "é" is one column, "日本" four.
  EXPECT_EQ(LabelValueLine(false, "Caf\xc3\xa9", "x"), "  Caf\xc3\xa9:" + std::string(15, ' ') + " x\n");
  EXPECT_EQ(LabelValueLine(false, "\xe6\x97\xa5\xe6\x9c\xac", "x"),
            "  \xe6\x97\xa5\xe6\x9c\xac:" + std::string(15, ' ') + " x\n");
  // Longer labels wrap inside the column.
  EXPECT_EQ(LabelValueLine(false, "A rather long label here", "v"), "  A rather long label \nhere:                v\n");
  // Indented labels keep their indentation.
  EXPECT_EQ(LabelValueLine(false, "    ID", "p1"), "      ID:" + std::string(13, ' ') + " p1\n");
}

TEST(Printer, ColourKeepsPaddingOutsideEscapes) {
  EXPECT_EQ(LabelValueLine(true, "Timeout", "2m0s"), "  \x1b[38;5;244mTimeout:\x1b[0m             2m0s\n");
  Buffers io;
  Printer p(io, true);
  p.Println(p.Render(TitleStyle, "T"));
  EXPECT_EQ(io.out, "\x1b[1;38;5;12mT\x1b[0m\n");
  EXPECT_EQ(p.Render(TitleStyle, "T\xc3\xa9").Width(), 2);
}

// Text reads on a white terminal as on a black one: values in the
// terminal's own colour, every other style at least 3:1 against both of
// xterm's backgrounds (its palette's RGB values, bold brightening the
// eight basic colours).
TEST(Styles, EveryStyleReadsOnLightAndDarkTerminals) {
  auto rgb = [](int c) {
    static constexpr int kBasic[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
                                       0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    if (c < 16) return kBasic[c];
    if (c >= 232) return (8 + 10 * (c - 232)) * 0x010101;
    static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
    const int i = c - 16;
    return kLevel[i / 36] << 16 | kLevel[(i / 6) % 6] << 8 | kLevel[i % 6];
  };
  auto luminance = [](int v) {
    double l = 0;
    for (auto [shift, weight] : {std::pair{16, 0.2126}, std::pair{8, 0.7152}, std::pair{0, 0.0722}}) {
      const double c = ((v >> shift) & 0xff) / 255.0;
      l += weight * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return l;
  };
  auto contrast = [&](int a, int b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  EXPECT_EQ(ValueStyle.fg, -1) << "values are drawn in the terminal's own colour";
  EXPECT_TRUE(ValueStyle.None());
  const std::pair<const char*, Style> styles[] = {{"title", TitleStyle}, {"success", SuccessStyle},
                                                  {"error", ErrorStyle}, {"warning", WarningStyle},
                                                  {"muted", MutedStyle}, {"label", LabelStyle}};
  for (const auto& [name, style] : styles) {
    ASSERT_GE(style.fg, 0) << name;
    const int fg = rgb(style.bold && style.fg < 8 ? style.fg + 8 : style.fg);
    EXPECT_GE(contrast(fg, 0xffffff), 3.0) << name << " on white";
    EXPECT_GE(contrast(fg, 0x000000), 3.0) << name << " on black";
  }
}

TEST(Printer, StatusBadgeClasses) {
  struct Case {
    const char* word;
    std::string want;
  } cases[] = {
      {"running", "\x1b[1;38;5;28mrunning\x1b[0m"},
      {"ok", "\x1b[1;38;5;28mok\x1b[0m"},
      {"failed", "\x1b[1;38;5;9mfailed\x1b[0m"},
      {"warning", "\x1b[1;38;5;136mwarning\x1b[0m"},
      {"stopped", "\x1b[38;5;8mstopped\x1b[0m"},
      {"OK", "OK"},
      {"completed", "completed"},
  };
  for (const auto& c : cases) {
    Buffers io;
    Printer(io, true).Println(Printer::StatusBadge(c.word));
    EXPECT_EQ(io.out, c.want + "\n") << c.word;
    Buffers plain;
    Printer(plain, false).Println(Printer::StatusBadge(c.word));
    EXPECT_EQ(plain.out, std::string(c.word) + "\n");
  }
}

// On a colour terminal the program's styles are written as sequences and
// only the text of each span is escaped, once; a label-value line keeps the
// badge's own style inside the value style.
TEST(Printer, StylesAreWrittenAndTextEscapedOnce) {
  Buffers io(std::nullopt, true);
  Printer p(io, true);
  const std::string hostile = "n\x1b[31m\x07\xc2\x9b";
  p.Println(p.Render(ValueStyle, hostile) + "  " + p.StatusBadge("failed") + " " + hostile);
  p.PrintLabelValue("Status", p.StatusBadge("ok") + " reachable");
  EXPECT_EQ(io.out,
            "n\\x1b[31m\\x07\\u009b  \x1b[1;38;5;9mfailed\x1b[0m n\\x1b[31m\\x07\\u009b\n"
            "  \x1b[38;5;244mStatus:\x1b[0m" +
                std::string(13, ' ') + " \x1b[1;38;5;28mok\x1b[0m reachable\n");
}

// One reading per place: the same word can read differently in each.
TEST(StatusVocabulary, EachPlaceReadsItsOwnWay) {
  struct Case {
    StatusView view;
    const char* word;
    Tone want;
  } cases[] = {
      {StatusView::kBadge, "running", Tone::kGood},
      {StatusView::kRunMark, "running", Tone::kAttention},
      {StatusView::kRunMark, "Running", Tone::kIdle},
      {StatusView::kDashboard, "Running", Tone::kAttention},
      {StatusView::kDashboard, "COMPLETED", Tone::kGood},
      {StatusView::kBadge, "completed", Tone::kValue},
      {StatusView::kJobMark, "done", Tone::kGood},
      {StatusView::kRunMark, "done", Tone::kIdle},
      {StatusView::kTaskStatus, "in_progress", Tone::kAttention},
      {StatusView::kTaskStatus, "open", Tone::kNone},
      {StatusView::kAgentStatus, "ready_for_review", Tone::kNotice},
      {StatusView::kDashboard, "", Tone::kIdle},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusTone(c.view, c.word), c.want) << c.word;
}

// Two printers over two sets of streams: nothing one run decides (colour,
// mode) reaches the other.
TEST(Printer, RunsDoNotShareDecisions) {
  Buffers a, b;
  Printer pa(a, true), pb(b, false);
  pa.SetJSONOutput(true);
  pa.PrintWarning("w");
  pb.PrintWarning("w");
  EXPECT_EQ(a.out, "");
  EXPECT_EQ(a.err, "\x1b[1;38;5;136mw\x1b[0m\n");
  EXPECT_EQ(b.out, "w\n");
  EXPECT_FALSE(pb.JSONOutput());
}

// On a terminal, control characters of the text a printer is given are
// escaped (C1 included); a pipe gets the text unchanged.
TEST(Printer, ServiceTextIsTerminalSafe) {
  const std::string hostile =
      "a\x1b]0;x\x07"
      "b\xc2\x9b"
      "c\td\n";
  struct Case {
    bool terminal;
    std::string want;
  } cases[] = {
      {true, "a\\x1b]0;x\\x07b\\u009bc\td\n"},
      {false, hostile},
  };
  for (const auto& c : cases) {
    Buffers io(std::nullopt, c.terminal);
    Printer p(io, false);
    p.PrintMuted(hostile);
    p.Progress(hostile);
    p.PrintError(hostile);
    EXPECT_EQ(io.out, c.want + "\n") << c.terminal;
    EXPECT_EQ(io.err, c.want + "\n" + c.want + "\n") << c.terminal;
    EXPECT_EQ(p.Safe(hostile), c.want);
  }
}

// Every way of printing masks the service text it is given, as one text per
// line or cell, and only the program's literal texts are left as they are.
TEST(Printer, EveryPrintMasksServiceTextButNotLiterals) {
  core::RegisterSecret("printer-known-0123456789");
  const std::string url = "clone https://bob:pw-printer-1@host/r";
  const std::string masked = "clone https://bob:xxxxx@host/r";
  std::string rule;
  for (size_t i = 0; i < masked.size() + 2; ++i) rule += "─";
  const std::string table = "┌" + rule + "┐\n│ URL" + std::string(masked.size() - 3, ' ') + " │\n├" + rule + "┤\n│ " +
                            masked + " │\n└" + rule + "┘\n";
  struct Case {
    const char* name;
    std::function<void(Printer&)> print;
    std::string out, err;
  } cases[] = {
      {"Println", [&](Printer& p) { p.Println(url); }, masked + "\n", ""},
      {"a styled line, the secret across two styles",
       [](Printer& p) { p.Println(p.Render(ValueStyle, "key printer-kno") + "wn-0123456789 ok"); },
       "key [REDACTED] ok\n", ""},
      {"a title", [&](Printer& p) { p.PrintTitle(url); }, masked + "\n", ""},
      {"a success line", [&](Printer& p) { p.PrintSuccess("Set " + url); }, "Set " + masked + "\n", ""},
      {"a muted line", [&](Printer& p) { p.PrintMuted(url); }, masked + "\n", ""},
      {"a label's value", [&](Printer& p) { p.PrintLabelValue("Git URL", url); },
       "  Git URL:             " + masked + "\n", ""},
      {"a label of service text", [](Printer& p) { p.PrintLabelValue(StyledText() + "printer-known-0123456789", "v"); },
       "  [REDACTED]:          v\n", ""},
      {"written as it is", [&](Printer& p) { p.WriteStdout(url); }, masked, ""},
      {"a table's cells",
       [&](Printer& p) { p.PrintTable({.headers = {Table::Cell("URL")}, .rows = {{Table::Cell(url)}}}); }, table, ""},
      {"a table's rows as they come",
       [&](Printer& p) {
         (void)p.PrintTableRows({Table::Cell("URL")}, 0, [&](const Printer::TableRowSink& sink) {
           sink({Table::Cell(url)});
           return core::Ok();
         });
       },
       table, ""},
      {"an error line", [&](Printer& p) { p.PrintError(url); }, "", masked + "\n"},
      {"a CR inside a URL password", [](Printer& p) { p.Println("x https://bob:SEK\rRET@host y"); },
       "x https://bob:xxxxx@host y\n", ""},
      // The program's own text is its own: a label that reads like a field
      // name, and help that shows how a setting is written.
      {"a literal label", [](Printer& p) { p.PrintLabelValue("API Key", "cvp...1234"); },
       "  API Key:             cvp...1234\n", ""},
      {"literal help", [](Printer& p) { p.WriteLiteral("CORVANE_API_KEY=<key>\n"); }, "CORVANE_API_KEY=<key>\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffers io;
    Printer p(io, false);
    c.print(p);
    EXPECT_EQ(io.out, c.out);
    EXPECT_EQ(io.err, c.err);
  }
}

// A reply that comes in pieces is masked as one text: a secret cut by the
// pieces is held back until it is whole, and nothing is lost at the end.
TEST(StreamedText, ASecretAcrossPiecesIsMaskedWhole) {
  core::RegisterSecret("streamed-known-0123456789");
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string want;
  } cases[] = {
      {"plain", {"Hel", "lo ", "world"}, "Hello world"},
      {"a known secret in two", {"a streamed-kn", "own-0123456789 b"}, "a [REDACTED] b"},
      {"a known secret byte by byte", {"x s", "t", "reamed-known-012345678", "9", " y"}, "x [REDACTED] y"},
      {"a known secret at the end", {"k streamed-known-01234", "56789"}, "k [REDACTED]"},
      {"a URL password before its @",
       {"see https://bob:pw-str", "eamed-9@host/r ok"},
       "see https://bob:xxxxx@host/r ok"},
      {"a URL at the end", {"see https://bob:pw-x"}, "see https://bob:pw-x"},
      {"text in many languages", {"d\xc3", "\xa9j\xc3\xa0 vu"}, "d\xc3\xa9j\xc3\xa0 vu"},
      // Read on from a word longer than the context of short ones.
      {"a run of one after a long word",
       {"see " + std::string(300, 'x') + "known-0123", "456789 now"},
       "see " + std::string(300, 'x') + "known-0123[REDACTED] now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffers io;
    Printer p(io, false);
    p.RunSecret("streamed-known-0123456789");
    StreamedText t(p);
    for (const auto& piece : c.pieces) t.Write(piece);
    t.Flush();
    EXPECT_EQ(io.out, c.want);
  }
  // What is not held back is written at once.
  Buffers io;
  Printer p(io, false);
  StreamedText t(p);
  t.Write("Hello ");
  EXPECT_EQ(io.out, "Hello ");
}

// A line that shows its piece as a JSON string (a debug line) doubles each
// backslash, and a secret of many backslashes is then more of itself than
// the text held: the escaped reading is masked too, across the lines.
TEST(StreamedText, ARunLongerOnceEscapedIsMaskedInTheLinesThatEscapeIt) {
  const std::string secret = R"(zMKzuqqKqqqqq\\\\\\\N4q2~K~b+KRNEZJH%-VY)";
  core::ForgetSecrets();
  core::RegisterSecret(secret);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      // Five backslashes and six more of its characters: eleven, as the text
      // holds them; escaped, seven of its backslashes and the six.
      {"backslashes doubled", {R"(see \\\\\N4q)", "2~K", "~b+KR now"}},
      {"in one piece", {R"(see \\\\\N4q2~K now)"}},
      {"byte by byte", {"see ", "\\", "\\", "\\", "\\", "\\", "N4q2", "~K", " now"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffers io;
    Printer p(io, false);
    p.RunSecret(secret);
    StreamedText t(p);
    std::string escaped;
    for (const auto& piece : c.pieces) {
      t.Write(piece, [&](std::string_view shown) {
        const std::string e = core::Json(std::string(shown)).dump();
        escaped += e.substr(1, e.size() - 2);
      });
    }
    t.Flush();
    for (size_t at = 0; at + 12 <= secret.size(); ++at) {
      EXPECT_EQ(escaped.find(secret.substr(at, 12)), std::string::npos) << escaped;
      EXPECT_EQ(io.out.find(secret.substr(at, 12)), std::string::npos) << io.out;
    }
  }
  core::ForgetSecrets();
}

// An error line starts on a line of its own when the terminal's line was
// left open: by either stream, and not closed by an answer typed there.
TEST(Printer, ErrorAfterAnOpenLineStartsItsOwn) {
  const core::Context ctx = core::Context::Background();
  struct Case {
    const char* name;
    bool terminal;
    std::optional<std::string> typed;  // a line read after the writes; none: no read
    bool out_partial, err_partial;
    std::string want;
  } cases[] = {
      {"reply cut short", true, std::nullopt, true, false, "\nboom\n"},
      {"progress cut short", true, std::nullopt, false, true, "\nboom\n"},
      {"line ended", true, std::nullopt, false, false, "boom\n"},
      {"question answered", true, "yes\n", true, false, "boom\n"},
      {"input ended at the question", true, "", true, false, "\nboom\n"},
      {"pipes", false, std::nullopt, true, true, "boom\n"},
  };
  for (const auto& c : cases) {
    Buffers raw(c.typed, c.terminal);
    raw.in_terminal = c.terminal;
    LineTracking io(raw);
    Printer p(io, false);
    p.WriteStderr("Waiting...\n");
    p.WriteStdout(c.out_partial ? "the " : "the\n");
    if (c.err_partial) p.WriteStderr("Waiting");
    if (c.typed) (void)io.ReadLine(ctx);
    raw.err.clear();
    p.PrintError("boom");
    EXPECT_EQ(raw.err, c.want) << c.name;
  }
}

// An error line, in text and in JSON mode: a service's credentials by their
// shape and the run's key in its spellings go; words that name a secret,
// the program's and the service's, stay as written.
TEST(Printer, AnErrorLineMasksEachPartByItsKind) {
  namespace cases = core::shown_error_cases;
  core::RegisterSecret(cases::kRunKey);
  for (const auto& c : cases::Cases()) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json ? ", JSON mode" : ""));
      Buffers raw;
      Printer p(raw, false);
      p.SetJSONOutput(json);
      p.PrintErrorLine(c.parts);
      EXPECT_EQ(raw.out, "");
      for (const auto& h : c.hidden) EXPECT_EQ(raw.err.find(h), std::string::npos) << h << " in " << raw.err;
      for (const auto& k : c.kept) EXPECT_NE(raw.err.find(k), std::string::npos) << k << " in " << raw.err;
      if (!c.hidden.empty()) {
        EXPECT_NE(raw.err.find(core::kSecretMask), std::string::npos) << raw.err;
      }
      // The same masking for a line of another style.
      EXPECT_EQ(Printer::ErrorText(c.parts).Plain() + "\n", raw.err);
    }
  }
  core::ForgetSecrets();
}

TEST(Printer, AMaskedAnswerEndsTheOpenLine) {
  const core::Context ctx = core::Context::Background();
  Buffers raw("s3cret\n", true);
  raw.in_terminal = true;
  LineTracking io(raw);
  Printer p(io, false);
  p.WriteStderr("Waiting");
  auto typed = p.ReadMasked(ctx, StyledText() + "Key: ", "");
  ASSERT_TRUE(typed);
  EXPECT_EQ(*typed, "s3cret");
  EXPECT_EQ(raw.err, "WaitingKey: \n");
  raw.err.clear();
  p.PrintError("boom");
  EXPECT_EQ(raw.err, "boom\n");
}

TEST(EndingStreams, AReaderThatLeftEndsTheRunAndSilencesIt) {
  Buffers inner;
  int ended = 0;
  EndingStreams io(inner, [&] { ++ended; });
  Printer p(io, false);
  p.Println("one");
  p.Progress("Fetching...");
  inner.out_gone = true;
  p.Println("two");
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(io.OutClosed());
  // Nothing more anywhere, not even the error that the run ends with.
  p.Println("three");
  p.PrintError("failed to list projects: context canceled");
  EXPECT_FALSE(p.EmitJSON(Json::Array()));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(inner.out, "one\n");
  EXPECT_EQ(inner.err, "Fetching...\n");
}

// Why standard output stopped decides what is left to tell: nothing for a
// reader that has gone; for a signal that stopped the write, or anything
// else, the failure is kept for the run and standard error stays open.
TEST(EndingStreams, AFailedWriteIsKeptToBeNamedOnce) {
  const core::Error full = platform::StdWriteFailure(ENOSPC);
  const struct {
    const char* name;
    core::Error failure;
    bool kept;  // for the run, with standard error still open
  } cases[] = {
      {"reader gone", platform::ErrReaderGone(), false},
      {"interrupted", platform::ErrInterrupted(), true},
      {"disk full", full, true},
  };
  // Met by a write, or by the flush of what the stream held back.
  for (const bool flushed : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (flushed ? ", at a flush" : ", at a write"));
      Buffers inner;
      int ended = 0;
      EndingStreams ending(inner, [&] { ++ended; });
      LineTracking io(ending);
      Printer p(io, false);
      p.Println("one");
      if (flushed) {
        inner.flush_failure = c.failure;
        EXPECT_FALSE(io.Flush());
        inner.flush_failure.reset();
        EXPECT_TRUE(io.Flush());  // told once
      } else {
        inner.out_failure = c.failure;
        p.Println("two");
        inner.out_failure.reset();
      }
      p.Println("three");  // taken by the stream again, but never written
      p.Progress("Fetching...");
      EXPECT_EQ(ended, 1);
      EXPECT_TRUE(ending.OutClosed());
      EXPECT_EQ(inner.out, "one\n");
      EXPECT_EQ(inner.err, c.kept ? "Fetching...\n" : "");
      ASSERT_EQ(io.OutFailure().has_value(), c.kept);
      if (c.kept) {
        EXPECT_EQ(io.OutFailure()->Text(), c.failure.Text());
      }
    }
}

// What standard output holds back goes out before any question is read.
TEST(EndingStreams, EveryReadFlushesFirst) {
  const struct {
    const char* name;
    std::function<void(Streams&)> read;
  } cases[] = {
      {"a line", [](Streams& s) { (void)s.ReadLine(core::Context::Background()); }},
      {"a line within a size", [](Streams& s) { (void)s.ReadLineWithin(core::Context::Background(), 10); }},
      {"all of it", [](Streams& s) { (void)s.ReadAll(core::Context::Background(), 10); }},
      {"a masked line", [](Streams& s) { (void)s.ReadMasked(core::Context::Background(), "> ", "*"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffers inner("answer\n");
    inner.in_terminal = true;
    EndingStreams io(inner, nullptr);
    c.read(io);
    EXPECT_EQ(inner.flushes, 1);
  }
}

TEST(EndingStreams, AfterAnInterruptATerminalsNextTextStartsALine) {
  const struct {
    bool terminal;
    bool interrupted;
    const char* want_err;
    const char* want_out;
  } cases[] = {
      {true, true, "\nFetching page 2...\nfailed\n", "more\n"},
      {true, false, "Fetching page 2...\nfailed\n", "more\n"},
      {false, true, "Fetching page 2...\nfailed\n", "more\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal" : "pipe") + (c.interrupted ? ", interrupted" : ""));
    Buffers inner(std::nullopt, c.terminal);
    EndingStreams io(inner, nullptr);
    Printer p(io, false);
    if (c.interrupted) io.Interrupted();
    p.Progress("Fetching page 2...");
    p.PrintError("failed");
    p.Println("more");  // the same terminal: its line was started already
    EXPECT_EQ(inner.err, c.want_err);
    EXPECT_EQ(inner.out, c.want_out);
  }
  // A line left open is ended once, not twice.
  Buffers inner(std::nullopt, true);
  EndingStreams ending(inner, nullptr);
  LineTracking io(ending);
  Printer p(io, false);
  p.WriteStderr("> ");
  ending.Interrupted();
  p.PrintError("user aborted");
  EXPECT_EQ(inner.err, "> \nuser aborted\n");
}

// The interrupt is asked for at the write itself: a waiter that the signal's
// context woke may write before any callback of that context has run.
TEST(EndingStreams, AnInterruptSeenAtTheWriteStartsOneLine) {
  Buffers inner(std::nullopt, true);
  EndingStreams io(inner, nullptr);
  bool signalled = false;
  int asked = 0;
  io.WatchInterrupt([&] {
    ++asked;
    return signalled;
  });
  Printer p(io, false);
  p.Progress("Checking...");
  signalled = true;
  p.Progress("Fetching projects...");
  p.PrintError("failed to list projects: context canceled");
  EXPECT_EQ(inner.err, "Checking...\n\nFetching projects...\nfailed to list projects: context canceled\n");
  EXPECT_EQ(asked, 2);  // not asked again once it said yes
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
    EXPECT_EQ(DecideColor(e), c.want) << c.tty << " " << c.no_color.value_or("-") << " " << c.force.value_or("-") << " "
                                      << c.term.value_or("-");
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

TEST(JSON, EscapesMarkupAndLineSeparators) {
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

TEST(JSON, NumbersInTheirShortestForm) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {{1.0, "1"}, {0.1, "0.1"}, {1e-7, "1e-7"}, {1e21, "1e+21"}, {123456789.0, "123456789"}, {-2.5, "-2.5"}};
  for (const auto& c : cases) EXPECT_EQ(FormatJSON(Json(c.in)), c.want);
  EXPECT_EQ(FormatJSON(Json(std::int64_t{-9007199254740993})), "-9007199254740993");
  EXPECT_EQ(FormatJSON(Json(std::uint64_t{18446744073709551615ULL})), "18446744073709551615");
}

// The edges of the lines the printer writes as they are: a label at the
// column's width and one past it, blanks the wrap folds, a wide label, a
// secret split over two spans, and a code point split over two spans on a
// terminal, whose second half is a control there.
TEST(Printer, LinesAtTheEdgesOfWritingThemAsTheyAre) {
  core::RegisterSecret("edge-known-secret-0123");
  struct Case {
    const char* name;
    bool terminal, color;
    std::function<void(Printer&)> print;
    std::string want;
  } cases[] = {
      {"a label that fills the column", false, true, [](Printer& p) { p.PrintLabelValue("nineteen-characters", "v"); },
       "  \x1b[38;5;244mnineteen-characters:\x1b[0m v\n"},
      {"a label one past it", false, false, [](Printer& p) { p.PrintLabelValue("exactly-twenty-chars", "v"); },
       "  exactly-twenty-chars\n:                    v\n"},
      {"blanks the wrap folds", false, true, [](Printer& p) { p.PrintLabelValueMuted("two  spaces", "v"); },
       "  \x1b[38;5;244mtwo spaces:\x1b[0m          \x1b[38;5;8mv\x1b[0m\n"},
      {"a wide label", false, false, [](Printer& p) { p.PrintLabelValue("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "v"); },
       "  \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e:" + std::string(13, ' ') + " v\n"},
      {"a secret over two spans", false, false,
       [](Printer& p) { p.PrintLabelValue("Key", p.Render(MutedStyle, "k edge-known-") + "secret-0123 ok"); },
       "  Key:                 k [REDACTED] ok\n"},
      {"a code point over two spans", true, false,
       [](Printer& p) { p.Println(p.Render(MutedStyle, "a\xc3") + "\x80z"); }, "a\xc3\\x80z\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Buffers io(std::nullopt, c.terminal);
    Printer p(io, c.color);
    c.print(p);
    EXPECT_EQ(io.out, c.want);
  }
}

// ---- The printer's text path as it was before it wrote clean lines as
// they are: the model the printer is compared with over generated lines.

namespace before {

std::string Sgr(const Style& s) {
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

std::string RenderStyle(const Style& style, std::string_view text, bool color) {
  const int width = style.width;
  if (width <= 0 && !color) return std::string(text);
  std::vector<std::string> lines;
  if (width > 0) {
    lines = WrapToWidth(text, width);  // the same breaking then as now
  } else {
    size_t start = 0;
    while (true) {
      size_t nl = text.find('\n', start);
      lines.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  }
  std::string sgr = color ? Sgr(style) : std::string();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    const std::string& l = lines[i];
    if (!sgr.empty() && !l.empty()) {
      out += sgr + l + "\x1b[0m";
    } else {
      out += l;
    }
    if (width > 0) {
      int pad = width - core::DisplayWidth(l);
      if (pad > 0) out.append(static_cast<size_t>(pad), ' ');
    }
  }
  return out;
}

template <class F>
void Walk(std::string_view s, F&& emit) {
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      auto c = static_cast<unsigned char>(s[i]);
      emit(s.substr(i, 1), -1, c >= 0x80 && c <= 0x9f);
      ++i;
      continue;
    }
    bool control = (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7f && cp <= 0x9f);
    emit(s.substr(i, static_cast<std::size_t>(n)), cp, control);
    i += static_cast<std::size_t>(n);
  }
}

bool HasControls(std::string_view s) {
  bool found = false;
  Walk(s, [&](std::string_view, utf8proc_int32_t, bool control) { found = found || control; });
  return found;
}

std::string EscapeControls(std::string_view s) {
  if (!HasControls(s)) return std::string(s);
  std::string out;
  Walk(s, [&](std::string_view piece, utf8proc_int32_t cp, bool control) {
    if (!control) {
      out += piece;
      return;
    }
    constexpr char kHex[] = "0123456789abcdef";
    const unsigned v = cp >= 0x80 ? static_cast<unsigned>(cp) : static_cast<unsigned char>(piece[0]);
    out += cp >= 0x80 ? "\\u00" : "\\x";
    out += kHex[(v >> 4) & 0xf];
    out += kHex[v & 0xf];
  });
  return out;
}

// A styled text as StyledText held it: its spans as Add joined them.
using Spans = std::vector<Span>;

void Add(Spans& spans, const Style& style, std::string_view text, bool literal = false) {
  if (text.empty()) return;
  if (!spans.empty()) {
    Span& last = spans.back();
    if (last.style.bold == style.bold && last.style.fg == style.fg && last.style.bg == style.bg &&
        last.style.width == 0 && style.width == 0 && last.literal == literal) {
      last.text += text;
      return;
    }
  }
  spans.push_back({style, std::string(text), literal});
}

std::vector<core::MaskedRange> ShownRanges(std::string_view text) {
  auto masks = core::ShownSecretRanges(text);
  if (!HasControls(text)) return masks;
  std::string bare;
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (c1) {
      i += 2;
      continue;
    }
    if ((c >= 0x20 && c != 0x7f) || c == '\n' || c == '\t') {
      bare += text[i];
      at.push_back(i);
    }
    ++i;
  }
  const auto more = core::ShownSecretRanges(bare);
  if (more.empty()) return masks;
  for (const auto& r : more)
    if (r.end > r.begin) masks.push_back({at[r.begin], at[r.end - 1] + 1, r.with});
  std::sort(masks.begin(), masks.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
  std::vector<core::MaskedRange> merged;
  for (const auto& m : masks) {
    if (!merged.empty() && m.begin < merged.back().end) {
      merged.back().end = std::max(merged.back().end, m.end);
    } else {
      merged.push_back(m);
    }
  }
  return merged;
}

std::optional<Spans> Masked(const Spans& spans) {
  std::optional<Spans> out;
  std::string joined;
  for (size_t i = 0; i < spans.size();) {
    if (spans[i].literal) {
      if (out) Add(*out, spans[i].style, spans[i].text, true);
      ++i;
      continue;
    }
    size_t last = i + 1;
    while (last < spans.size() && !spans[last].literal) ++last;
    std::string_view whole = spans[i].text;
    if (last > i + 1) {
      joined.clear();
      for (size_t k = i; k < last; ++k) joined += spans[k].text;
      whole = joined;
    }
    const auto masks = ShownRanges(whole);
    if (masks.empty()) {
      if (out)
        for (size_t k = i; k < last; ++k) Add(*out, spans[k].style, spans[k].text);
      i = last;
      continue;
    }
    if (!out) {
      out.emplace();
      for (size_t k = 0; k < i; ++k) Add(*out, spans[k].style, spans[k].text, spans[k].literal);
    }
    size_t offset = 0, next = 0;
    for (size_t k = i; k < last; ++k) {
      const std::string& st = spans[k].text;
      std::string t;
      const size_t end = offset + st.size();
      for (size_t at = offset; at < end;) {
        while (next < masks.size() && masks[next].end <= at) ++next;
        if (next == masks.size() || masks[next].begin >= end) {
          t.append(st, at - offset, end - at);
          break;
        }
        const auto& m = masks[next];
        if (m.begin > at) {
          t.append(st, at - offset, m.begin - at);
          at = m.begin;
        }
        if (m.begin == at) t += m.with;
        at = std::min(m.end, end);
      }
      offset = end;
      Add(*out, spans[k].style, t);
    }
    i = last;
  }
  return out;
}

Spans TerminalSafe(Spans text) {
  bool controls = false;
  for (const auto& s : text) controls = controls || HasControls(s.text);
  if (!controls) return text;
  Spans safe;
  for (const auto& s : text) Add(safe, s.style, EscapeControls(s.text), s.literal);
  return safe;
}

std::string Paint(const Spans& text, const Style& line, bool color) {
  std::string out;
  for (const auto& s : text) out += RenderStyle(s.style.None() ? line : s.style, s.text, color);
  return out;
}

std::string Format(const Spans& text, const Style& line, bool terminal, bool color) {
  auto masked = Masked(text);
  if (!terminal) return Paint(masked ? *masked : text, line, color);
  return Paint(TerminalSafe(masked ? std::move(*masked) : text), line, color);
}

Spans LabelValue(std::string_view label, const Spans& value, bool muted) {
  Spans line;
  Add(line, Style{}, "  ", true);
  Add(line, LabelStyle, std::string(label) + ":", true);
  Add(line, Style{}, " ", true);
  const Style& fill = muted ? MutedStyle : ValueStyle;
  for (const auto& s : value) Add(line, s.style.None() ? fill : s.style, s.text, s.literal);
  return line;
}

}  // namespace before

// Every way the printer writes a line, compared with the model above over
// generated lines of every kind a reply holds: URL passwords, secret
// fields, the run's own secret (whole, split over spans, around a
// literal), controls inside and beside secrets, wide characters, labels
// at the wrap width and past it, and long lines, on a pipe and on a
// terminal, in colour and not. Every difference is a fault.
TEST(Printer, WritesWhatItWroteBeforeOverGeneratedLines) {
  core::RegisterSecret("model-known-secret-0123");
  const std::vector<std::string> pieces = {
      "https://bob:pw-9x@host/r",
      "token=abc123",
      "password: hunter2",
      " Bearer abcdefXYZ",
      "model-known-secret-0123",
      "model-known-",
      "secret-0123",
      "\x1b[31m",
      "\r",
      "\x07",
      "\xc2\x9b",
      "\xc3",
      "\x80",
      "\xc2",
      "\x85",
      "\x7f",
      "\n",
      "\t",
      "\xe6\x97\xa5\xe6\x9c\xac",
      "caf\xc3\xa9",
      " ",
      "  ",
      "alpha",
      "b",
      "earer",
      "5",
      "%3A%2F%2F",
      "\\u0041",
      "<password>x</password>",
      ":",
      "=",
      "66a1b2c3d4e5f6a7b8c90000",
      "abcdefghijklmnopqrstuvwxyz0123",
      "https://github.com/org/repo.git",
      "-",
      "ab ",
      " cd",
  };
  const std::vector<std::string> labels = {
      "ID",
      "    Languages",
      "",
      "A rather long label here",
      "exactly-twenty-chars",
      "nineteen-characters",
      "eighteen-character",
      " lead",
      "two  spaces",
      "trail ",
      "\xe6\x97\xa5\xe6\x9c\xac",
      "   ",
      "tab\there",
      "token",
  };
  const Style styles[] = {Style{},
                          ValueStyle,
                          MutedStyle,
                          LabelStyle,
                          Style{.width = 5},
                          Style{.bold = true},
                          Style{.fg = 3, .width = 8},
                          Style{.bold = true, .fg = 1, .bg = 2, .width = 12},
                          TitleStyle,
                          Style{.bg = 200}};
  std::mt19937 rng(20261218);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto text = [&] {
    std::string t;
    for (size_t k = pick(5); k > 0; --k) t += pieces[pick(pieces.size())];
    if (pick(20) == 0) t = std::string(300, 'w') + " " + t;  // a long line
    return t;
  };
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    StyledText styled;
    before::Spans spans;
    for (size_t k = pick(4); k > 0; --k) {
      const Style& st = styles[pick(std::size(styles))];
      // A code point may be cut where one span ends and the next begins.
      const std::string t = (pick(6) == 0 ? "\x80" : "") + text() + (pick(6) == 0 ? "\xc3" : "");
      const bool literal = pick(4) == 0;
      styled += literal ? StyledText::Own(st, Literal::Own(t)) : StyledText(st, t);
      before::Add(spans, st, t, literal);
    }
    // The spans as Add joined them before.
    ASSERT_EQ(styled.spans().size(), spans.size());
    for (size_t k = 0; k < spans.size(); ++k) {
      const Span &a = styled.spans()[k], &b = spans[k];
      ASSERT_TRUE(a.text == b.text && a.literal == b.literal && a.style.bold == b.style.bold &&
                  a.style.fg == b.style.fg && a.style.bg == b.style.bg && a.style.width == b.style.width);
    }
    const std::string plain = text();
    const before::Spans plain_spans = plain.empty() ? before::Spans{} : before::Spans{{Style{}, plain, false}};
    const std::string label = labels[pick(labels.size())];
    for (bool terminal : {false, true}) {
      for (bool color : {false, true}) {
        auto want = [&](const before::Spans& s, const Style& line) { return before::Format(s, line, terminal, color); };
        struct Print {
          const char* name;
          std::function<void(Printer&)> print;
          std::string out, err;
        } prints[] = {
            {"Println", [&](Printer& p) { p.Println(styled); }, want(spans, Style{}) + "\n", ""},
            {"Println plain", [&](Printer& p) { p.Println(plain); }, want(plain_spans, Style{}) + "\n", ""},
            {"PrintTitle", [&](Printer& p) { p.PrintTitle(plain); }, want(plain_spans, TitleStyle) + "\n", ""},
            {"PrintSuccess", [&](Printer& p) { p.PrintSuccess(styled); }, want(spans, SuccessStyle) + "\n", ""},
            {"PrintLabelValue", [&](Printer& p) { p.PrintLabelValue(Literal::Own(label), styled); },
             want(before::LabelValue(label, spans, false), Style{}) + "\n", ""},
            {"PrintLabelValueMuted", [&](Printer& p) { p.PrintLabelValueMuted(Literal::Own(label), plain); },
             want(before::LabelValue(label, plain_spans, true), Style{}) + "\n", ""},
            {"WriteStdout", [&](Printer& p) { p.WriteStdout(styled); }, want(spans, Style{}), ""},
            {"Progress", [&](Printer& p) { p.Progress(plain); }, "", want(plain_spans, MutedStyle) + "\n"},
        };
        for (const auto& pr : prints) {
          testing::Buffers io(std::nullopt, terminal);
          Printer p(io, color);
          pr.print(p);
          ASSERT_EQ(io.out, pr.out) << pr.name << " terminal " << terminal << " colour " << color << " round " << round;
          ASSERT_EQ(io.err, pr.err) << pr.name << " terminal " << terminal << " colour " << color << " round " << round;
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 3000 * 4 * 8);
}

}  // namespace
}  // namespace cliio
