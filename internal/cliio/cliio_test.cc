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
#include <thread>
#include <vector>

#include "internal/cliio/buffers_test.h"
#include "internal/cliio/status.h"
#include "internal/cliio/table.h"
#include "internal/core/masking/masking.h"
#include "internal/core/masking/spelled_test.h"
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
// Printing and masking on threads that then end, many at once and round
// after round, as the dashboard's loads do: every line comes out masked, and
// no thread's end frees what another write still uses or faults on what it
// left (the lines are long, so what a write keeps is on the heap, which the
// threads still at work reuse as others end).
TEST(Printer, MasksOnThreadsThatEnd) {
  core::RegisterSecret("thread-known-0123456789");
  const std::string pad(200, ' ');
  for (int round = 0; round < 10; ++round) {
    std::vector<std::string> printed(32), shown(32);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < printed.size(); ++i) {
      threads.emplace_back([&, i] {
        Buffers io;
        Printer p(io, false);
        // More lines for later threads, so they end one after another.
        for (size_t line = 0; line <= i; ++line) {
          p.Println("key thread-known-0123456789 at https://bob:pw-" + std::to_string(i) + "-secret@host/r" + pad);
          shown[i] = core::MaskShown("token=thread-known-0123456789 " + std::to_string(i) + pad);
        }
        printed[i] = io.out.substr(0, io.out.find('\n') + 1);
      });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < printed.size(); ++i) {
      EXPECT_EQ(printed[i], "key [REDACTED] at https://bob:xxxxx@host/r" + pad + "\n") << round;
      EXPECT_EQ(shown[i].find("thread-known"), std::string::npos) << shown[i];
      EXPECT_NE(shown[i].find(" " + std::to_string(i) + " "), std::string::npos) << shown[i];
    }
  }
}

// What a stream shows of `pieces`, written one by one with `secret` the
// run's.
std::string StreamedOut(const std::string& secret, const std::vector<std::string>& pieces) {
  Buffers io;
  Printer p(io, false);
  p.RunSecret(secret);
  StreamedText t(p);
  for (const auto& piece : pieces) t.Write(piece);
  t.Flush();
  return io.out;
}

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
    EXPECT_EQ(StreamedOut("streamed-known-0123456789", c.pieces), c.want);
  }
  // What is not held back is written at once.
  Buffers io;
  Printer p(io, false);
  StreamedText t(p);
  t.Write("Hello ");
  EXPECT_EQ(io.out, "Hello ");
}

// A word that is half of a short secret or less, at the end of a piece,
// waits for the next: what that piece goes on with (a mark of the secret
// too) may make it more than half, which is masked whole.
TEST(StreamedText, APieceOfAShortSecretWaitsForWhatMayMakeItMore) {
  const std::string key = "!CUAE~VKnUca@Nx:";
  core::RegisterSecret(key);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string want;
  } cases[] = {
      {"as written", {"see E~VKnUca", "@N now"}, "see [REDACTED] now"},
      {"escaped twice over, cut in an escape",
       {R"(see E~VK\\u0\u00306eUc\u00)", "61", R"(\\u00\u00340N)", " now"},
       "see [REDACTED] now"},
      {"a piece that goes no further", {"see E~VKnUca", " now"}, "see E~VKnUca now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StreamedOut(key, c.pieces), c.want);
  }
  core::ForgetSecrets();
}

// An emoji joined of pictographs, cut into pieces at each of its code
// points: a terminal shows it whole, its joiners as sent, wherever the cut;
// a joiner that joins no pictograph is escaped there too, and a pipe gets
// the bytes.
TEST(StreamedText, AnEmojiCutIntoPiecesKeepsItsJoiners) {
  const std::string woman = "\xf0\x9f\x91\xa9", zwj = "\xe2\x80\x8d", laptop = "\xf0\x9f\x92\xbb",
                    tone = "\xf0\x9f\x8f\xbd";
  struct Case {
    std::vector<std::string> parts;  // cut into pieces between any two
    std::string shown;               // on a terminal
  } cases[] = {
      {{"hi ", woman, zwj, laptop, " ok"}, "hi " + woman + zwj + laptop + " ok"},
      {{"hi ", woman, tone, zwj, laptop, zwj, woman}, "hi " + woman + tone + zwj + laptop + zwj + woman},
      {{"end ", woman, zwj, laptop}, "end " + woman + zwj + laptop},
      {{"hi ", woman, zwj, "a"}, "hi " + woman + "\\u200da"},
      {{"hi ", woman, zwj}, "hi " + woman + "\\u200d"},
      {{"a", zwj, laptop}, "a\\u200d" + laptop},
  };
  for (const auto& c : cases) {
    std::string whole;
    for (const auto& p : c.parts) whole += p;
    // Every way of cutting between the parts: bit k cuts after part k.
    for (unsigned cuts = 0; cuts < (1u << (c.parts.size() - 1)); ++cuts) {
      std::vector<std::string> pieces(1);
      for (size_t k = 0; k < c.parts.size(); ++k) {
        pieces.back() += c.parts[k];
        if (k + 1 < c.parts.size() && (cuts >> k & 1)) pieces.emplace_back();
      }
      for (bool terminal : {true, false}) {
        SCOPED_TRACE(::testing::PrintToString(pieces) + (terminal ? " on a terminal" : " to a pipe"));
        Buffers io(std::nullopt, terminal);
        Printer p(io, false);
        StreamedText t(p);
        for (const auto& piece : pieces) t.Write(piece);
        t.Flush();
        EXPECT_EQ(io.out, terminal ? c.shown : whole);
      }
    }
  }
}

// Rows whose words follow a credential's mark ("Bearer", "--password"), cut
// into two pieces anywhere: the text and each piece's line (a debug line's
// JSON string, a list's row) show them as sent, though a line ends within a
// word.
TEST(StreamedText, AWordAfterACredentialsMarkCutAnywhereIsShownAsSent) {
  for (const std::string text :
       {"mysql --password option is deprecated", "Bearer scheme required", "use the Bearer Token-based flow."}) {
    for (size_t cut = 1; cut < text.size(); ++cut) {
      SCOPED_TRACE(text.substr(0, cut) + "|" + text.substr(cut));
      const std::string pieces[] = {text.substr(0, cut), text.substr(cut)};
      for (bool list : {false, true}) {
        Buffers io;
        Printer p(io, false);
        std::string shown;
        StreamedText t = list ? StreamedText(p, StreamedText::InLinesOnly{}) : StreamedText(p);
        for (const auto& piece : pieces) {
          t.Write(piece, [&](std::string_view s) {
            const std::string line = list ? std::string(s) + "\n" : "{\"delta\":\"" + std::string(s) + "\"}\n";
            Buffers lio;
            Printer(lio, false).WriteStdout(line);
            EXPECT_EQ(lio.out, line);
            shown += s;
          });
        }
        t.Flush();
        EXPECT_EQ(shown, text);
        EXPECT_EQ(io.out.find("[REDACTED]"), std::string::npos) << io.out;
      }
    }
  }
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

// A list's rows show their pieces as they are: a quote after the start of a
// secret that goes on with a backslash is the text's own there,
// kept as sent, while a line that escapes the piece would show the secret
// and masks it.
TEST(StreamedText, RowsShowAQuoteAfterASecretsStartAsSent) {
  struct Case {
    const char* name;
    std::string secret, piece, row;
  } cases[] = {
      // The secret's start is a part of it either way; the quote is the text's.
      {"the whole secret once escaped", "Xba-3_3\\", "see Xba-3_3\" now", "see [REDACTED]\" now"},
      {"enough of it for a part", "080-5_3\\7aZY-e-", "080-5_3\"Z. 0", "080-5_3\"Z. 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool rows : {true, false}) {
      Buffers io;
      Printer p(io, false);
      p.RunSecret(c.secret);
      std::string lines;
      const auto line = [&](std::string_view shown) {
        std::string one(shown);
        if (rows) {
          std::replace(one.begin(), one.end(), '\n', ' ');
        } else {
          one = core::Json(one).dump();
        }
        lines += one;
      };
      if (rows) {
        StreamedText t(p, StreamedText::InLinesOnly{});
        t.Write(c.piece, line);
        t.Flush();
        EXPECT_EQ(lines, c.row);
      } else {
        StreamedText t(p);
        t.Write(c.piece, line);
        t.Flush();
        EXPECT_NE(lines.find("[REDACTED]"), std::string::npos) << lines;
      }
    }
  }
}

// The lines of `out`, each without its line end.
std::vector<std::string> LinesOf(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The lines a list of rows shows through the stream, each as the printer
// writes it: a log's (each row masked whole where it is written, the run's
// secrets read across the rows, each read ending in a line end) or a
// message list's, its rows whole lines
// or pieces of one text, joined as they come (`pieces`).
std::vector<std::string> StreamedRows(const std::vector<std::string>& rows, bool log, const std::string& key,
                                      bool pieces = false) {
  Buffers io;
  Printer p(io, false);
  p.RunSecret(key);
  StreamedText t = log ? StreamedText(p, StreamedText::InLinesOnly{}, StreamedText::OwnSecretsAcross{})
                       : StreamedText(p, StreamedText::InLinesOnly{});
  for (const auto& row : rows) {
    t.Write(pieces || log ? row : row + "\n", [&](std::string_view shown) {
      if (shown.ends_with('\n')) shown.remove_suffix(1);
      p.Println(std::string(shown));
    });
  }
  t.Flush();
  return LinesOf(io.out);
}

// The row as the printer writes it on a line of its own.
std::string RowAlone(const std::string& row) {
  Buffers io;
  Printer(io, false).Println(row);
  return io.out.substr(0, io.out.size() - 1);
}

constexpr const char* kRowsKey = "Kq7mZ2xP9wLr4Tn8Vb3cYh6Jd1Fs5Ga0";

// Rows that hold the run's key inside a credential: each streamed row is
// shown as the same row alone, the credential masked whole and the words
// around it whole; where the key is cut across two rows, its mask in each
// takes the credential it stands in.
TEST(StreamedText, ARowShowsAsItWouldAlone) {
  core::ForgetSecrets();
  core::RegisterSecret(kRowsKey);
  const std::string key = kRowsKey;
  struct Case {
    const char* name;
    std::vector<std::string> rows, shown;
  } cases[] = {
      {"credentials that hold the key",
       // base64 of "alice.smith@corp.example:" and the key; of the key and ":x"
       {"Authorization: Basic YWxpY2Uuc21pdGhAY29ycC5leGFtcGxlOktxN21aMnhQOXdMcjRUbjhWYjNjWWg2SmQxRnM1R2Ew",
        "token ghp_" + key, "Basic S3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYTA6eA==", "ordinary line"},
       {"Authorization: Basic [REDACTED]", "token [REDACTED]", "Basic [REDACTED]", "ordinary line"}},
      {"a letter before the key's base64",
       {"retry t", "S3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYTA= sent"},
       {"retry t", "[REDACTED] sent"}},
      {"the key cut inside a provider's token",
       {"push token ghp_Kq7m", key.substr(4) + " refused"},
       {"push token [REDACTED]", "[REDACTED] refused"}},
      {"the key cut before its last letter",
       {"see " + key.substr(0, 31), "0 now"},
       {"see [REDACTED]", "[REDACTED] now"}},
      // The first row's part is a whole credential by its shape, and the
      // next row goes on with the rest of the key.
      {"the key cut after a whole provider token",
       {"sk-" + key.substr(0, 23), key.substr(23) + " refused"},
       {"[REDACTED]", "[REDACTED] refused"}},
      {"the key cut after a whole bearer token",
       {"Authorization: Bearer " + key.substr(0, 26), key.substr(26) + "\" }"},
       {"Authorization: Bearer [REDACTED]", "[REDACTED]\" }"}},
      {"ordinary rows",
       {"password=hunter2-secret failed", "+conn = connect(password=get_pw(), host=h)", "Bearer scheme required",
        "Enter your password:"},
       {"password=hunter2-secret failed", "+conn = connect(password=get_pw(), host=h)", "Bearer scheme required",
        "Enter your password:"}},
  };
  for (const auto& c : cases) {
    for (int path = 0; path < 3; ++path) {
      SCOPED_TRACE(std::string(c.name) + (path == 0 ? ", a log" : path == 1 ? ", a message list" : ", pieces"));
      EXPECT_EQ(StreamedRows(c.rows, path == 0, key, path == 2), c.shown);
    }
  }
  core::ForgetSecrets();
}

// Generated lists of rows (fixed seed): ordinary developer text, credentials
// that hold the key whole, and the key cut across two rows inside one. A
// row that holds no part of a cut key shows as it would alone; the two a
// key is cut across show no four of its characters in a row.
TEST(StreamedText, GeneratedRowsShowAsAloneAndACutKeyInNeither) {
  core::ForgetSecrets();
  core::RegisterSecret(kRowsKey);
  const std::string key = kRowsKey;
  const std::vector<std::string> plain = {
      "ordinary line",
      "All 42 tests pass",
      "password=hunter2-secret failed",
      "Bearer scheme required",
      "+conn = connect(password=get_pw(), host=h)",
      "a &amp; b",
      "retry t",
      "src/token.cc:88: warning",
      "ok",
      "token",
      "Basic",
      "sk-",
      "Enter your password:",
      "Q",
      "xyz=",
      "see Kq7",
      "0 now",
      "Authorization: Basic YWxpY2Uuc21pdGhAY29ycC5leGFtcGxlOktxN21aMnhQOXdMcjRUbjhWYjNjWWg2SmQxRnM1R2Ew",
      "token ghp_" + key,
      "Basic S3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYTA6eA==",
      "echo " + key + " ok",
      "sk-" + key,
      "xoxb-" + key,
      "glpat-" + key,
      "Bearer " + key,
      "https://bot:" + key + "@host/r",
      "S3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYTA="};
  const std::vector<std::string> fronts = {"see ", "token ghp_", "sk-", "Authorization: Bearer ", "key=", "x", ""};
  const std::vector<std::string> backs = {" now", "", " refused", "_revoked", "\" }"};
  std::mt19937 rng(20261225);
  const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  int cut_lists = 0;
  for (int list = 0; list < 400; ++list) {
    std::vector<std::string> rows;
    size_t cut_at = std::string::npos;  // the first of the two rows a key is cut across
    const size_t n = 2 + rng() % 6;
    while (rows.size() < n) {
      if (cut_at == std::string::npos && rng() % 3 == 0) {
        const std::string front = pick(fronts), whole = front + key + pick(backs);
        const size_t cut = front.size() + 1 + rng() % (key.size() - 1);
        cut_at = rows.size();
        rows.push_back(whole.substr(0, cut));
        rows.push_back(whole.substr(cut));
        ++cut_lists;
      } else {
        rows.push_back(pick(plain));
      }
    }
    for (bool log : {true, false}) {
      SCOPED_TRACE(::testing::PrintToString(rows) + (log ? ", a log" : ", a message list"));
      const auto shown = StreamedRows(rows, log, key);
      ASSERT_EQ(shown.size(), rows.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        if (i == cut_at || i == cut_at + 1) {
          for (size_t k = 0; k + 4 <= key.size(); ++k)
            EXPECT_EQ(shown[i].find(key.substr(k, 4)), std::string::npos) << shown[i];
        } else {
          EXPECT_EQ(shown[i], RowAlone(rows[i]));
        }
      }
    }
  }
  EXPECT_GT(cut_lists, 100);
  core::ForgetSecrets();
}

// The lines a log's rows show when each row comes in a poll of its own:
// what was written is read again with the next poll, but nothing waits
// for it.
std::vector<std::string> PolledRows(const std::vector<std::string>& rows, const std::string& key) {
  Buffers io;
  Printer p(io, false);
  p.RunSecret(key);
  StreamedText t(p, StreamedText::InLinesOnly{}, StreamedText::OwnSecretsAcross{});
  for (const auto& row : rows) {
    t.Write(row, [&](std::string_view shown) {
      if (shown.ends_with('\n')) shown.remove_suffix(1);
      p.Println(std::string(shown));
    });
    t.FlushKeepingContext();
  }
  t.Flush();
  return LinesOf(io.out);
}

using core::spellings::Spelled;

// The run's secret spelled through escapes and cut across two rows inside
// an escape, at every offset, for generated secrets with marks (fixed
// seed), and a base64 spelling before a row that starts with "=": on a log,
// a message list and pieces of one text, each row shows its part masked and
// the words beside it, the next row's "=" it does not need as sent; across
// polls the next row's part is masked, the first shown as it came or masked.
TEST(StreamedText, ASecretCutInsideAnEscapeIsMaskedAndTheRowsBesideItKept) {
  std::mt19937 rng(2611);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static constexpr std::string_view kChars = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789@:=,!$*+-_./~";
  static constexpr std::string_view kKinds = "p%uxd";
  std::vector<std::pair<std::string, std::string>> spelled = {
      {"Zu8&Kp2+Wd5/Rn", Spelled("Zu8&Kp2+Wd5/Rn", "%")},
      {"Vq3-Lm8Zt2", Spelled("Vq3-Lm8Zt2", "x")},
      {"Pw7q@m2xRabc", Spelled("Pw7q@m2xRabc", "u")},
  };
  std::map<std::string, std::string> kinds_of = {{"Zu8&Kp2+Wd5/Rn", "%"}, {"Vq3-Lm8Zt2", "x"}, {"Pw7q@m2xRabc", "u"}};
  while (spelled.size() < 20) {
    std::string key, kinds;
    for (size_t n = 8 + pick(12); key.size() < n;) key += kChars[pick(kChars.size())];
    for (size_t i = 0; i < key.size(); ++i) kinds += kKinds[pick(kKinds.size())];
    if (!kinds_of.emplace(key, kinds).second) continue;
    spelled.emplace_back(key, Spelled(key, kinds));
  }
  for (const auto& [key, s] : spelled) {
    // Each row is masked whole where it is written, by the registered ones
    // (the run's key, a URL's password).
    core::RegisterSecret(key);
    // Where the cut falls in the last escape, the rows apart show the
    // secret masked but that escape, whose end spells nothing alone: the
    // next row's letters may be a row of their own.
    const size_t last = s.size() - Spelled(key.substr(0, key.size() - 1), kinds_of.at(key)).size();
    for (size_t cut = 1; cut < s.size(); ++cut) {
      const std::vector<std::string> rows = {"QQ1 " + s.substr(0, cut), s.substr(cut) + "&x=1 QQ2"};
      const std::vector<std::string> want = {"QQ1 [REDACTED]", "[REDACTED]&x=1 QQ2"};
      // Each row shows the mask and, beside it, no more than a piece of the
      // last escape.
      const auto holds = [&](const std::vector<std::string>& shown) {
        if (shown == want) return true;
        if (shown.size() != 2 || !shown[0].starts_with(want[0])) return false;
        const std::string first = shown[0].substr(want[0].size());
        if (first.size() >= last || !rows[0].ends_with(first)) return false;
        if (shown[1] == rows[1]) return cut > s.size() - last;
        const std::string second = shown[1].substr(std::min(shown[1].size(), std::string_view("[REDACTED]").size()));
        return shown[1].starts_with("[REDACTED]") && rows[1].ends_with(second) &&
               second.size() < last + std::string_view("&x=1 QQ2").size();
      };
      for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE(key + ": " + ::testing::PrintToString(rows) +
                     (path == 0   ? ", a log"
                      : path == 1 ? ", a message list"
                                  : ", pieces"));
        const auto shown = StreamedRows(rows, path == 0, key, path == 2);
        EXPECT_TRUE(holds(shown)) << ::testing::PrintToString(shown);
      }
      SCOPED_TRACE(key + ": " + ::testing::PrintToString(rows) + ", polls");
      const auto polled = PolledRows(rows, key);
      ASSERT_EQ(polled.size(), 2u);
      // The first row is shown before the next comes: as it came, or masked
      // as it is alone.
      const bool first_alone = polled[0] == rows[0] ||
                               (polled[0].starts_with(want[0]) && rows[0].ends_with(polled[0].substr(want[0].size())));
      EXPECT_TRUE(first_alone) << polled[0];
      EXPECT_TRUE(holds({want[0], polled[1]})) << polled[1];
    }
    core::ForgetSecrets();
  }
  // base64 of the key (no padding); of a longer key (two "=").
  const struct {
    std::string key;
    std::vector<std::string> rows, shown;
  } padded[] = {
      {"Pw7q@m2xRabc", {"payload UHc3cUBtMnhSYWJj", "=== next ==="}, {"payload [REDACTED]", "=== next ==="}},
      {"Pw7q@m2xRabc",
       {"Authorization: Basic YWxpY2U6UHc3cUBtMnhSYWJj", "= sign"},
       {"Authorization: Basic [REDACTED]", "= sign"}},
      {"Pw7q@m2xRabcd", {"payload UHc3cUBtMnhSYWJjZA", "=== next"}, {"payload [REDACTED]", "[REDACTED]= next"}},
  };
  for (const auto& p : padded) {
    // Each row is masked whole where it is written, by the registered ones.
    core::RegisterSecret(p.key);
    for (int path = 0; path < 4; ++path) {
      SCOPED_TRACE(::testing::PrintToString(p.rows) + " path " + std::to_string(path));
      EXPECT_EQ(path == 3 ? PolledRows(p.rows, p.key) : StreamedRows(p.rows, path == 0, p.key, path == 2), p.shown);
    }
    core::ForgetSecrets();
  }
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

// What the printer writes of a line of spans: the service's spans (and a
// run of them) masked as one text for the run's secrets and credential
// shapes, the program's own Literal spans as written, every name's value
// shown, controls escaped on a terminal only; by every way of printing.
TEST(Printer, WritesEachLineMaskedAsOneTextAndOwnWordsAsWritten) {
  core::RegisterSecret("table-known-secret-0123");
  struct Piece {
    std::string text;
    bool literal = false;
  };
  struct Case {
    const char* name;
    std::vector<Piece> line;
    std::string pipe;      // on a pipe
    std::string terminal;  // on a terminal, no colour
  } cases[] = {
      {"plain text", {{"All 42 tests pass"}}, "All 42 tests pass", "All 42 tests pass"},
      {"a name's value is shown",
       {{"password: hunter2 token=abc123 <password>x</password>"}},
       "password: hunter2 token=abc123 <password>x</password>",
       "password: hunter2 token=abc123 <password>x</password>"},
      {"a URL's password",
       {{"clone https://bob:pw-9x@host/r"}},
       "clone https://bob:xxxxx@host/r",
       "clone https://bob:xxxxx@host/r"},
      {"a bearer credential", {{"sent Bearer abcdefXYZ"}}, "sent Bearer [REDACTED]", "sent Bearer [REDACTED]"},
      {"the run's secret split over spans",
       {{"see table-known-"}, {"secret-0123 now"}},
       "see [REDACTED] now",
       "see [REDACTED] now"},
      {"the run's secret beside a literal, each masked alone",
       {{"a table-known-secret-0123"}, {" table-known-secret-0123", true}},
       "a [REDACTED] table-known-secret-0123",
       "a [REDACTED] table-known-secret-0123"},
      {"a control inside a URL's password",
       {{"https://bob:pw\r9x@host/r"}},
       "https://bob:xxxxx@host/r",
       "https://bob:xxxxx@host/r"},
      {"controls escaped on a terminal", {{"red \x1b[31mtext\x07"}}, "red \x1b[31mtext\x07", "red \\x1b[31mtext\\x07"},
      {"wide characters",
       {{"\xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9"}},
       "\xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9",
       "\xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    StyledText styled;
    for (const auto& piece : c.line)
      styled += piece.literal ? StyledText::Own(Style{}, Literal::Own(piece.text)) : StyledText(Style{}, piece.text);
    for (bool terminal : {false, true}) {
      const std::string& want = terminal ? c.terminal : c.pipe;
      struct Print {
        const char* name;
        std::function<void(Printer&)> print;
        std::string out, err;
      } prints[] = {
          {"Println", [&](Printer& p) { p.Println(styled); }, want + "\n", ""},
          {"WriteStdout", [&](Printer& p) { p.WriteStdout(styled); }, want, ""},
          {"PrintSuccess", [&](Printer& p) { p.PrintSuccess(styled); }, want + "\n", ""},
          {"PrintLabelValue", [&](Printer& p) { p.PrintLabelValue(Literal::Own("Name"), styled); },
           "  Name:" + std::string(16, ' ') + want + "\n", ""},
      };
      for (const auto& pr : prints) {
        SCOPED_TRACE(std::string(c.name) + ", " + pr.name + (terminal ? ", on a terminal" : ""));
        testing::Buffers io(std::nullopt, terminal);
        Printer p(io, false);
        pr.print(p);
        EXPECT_EQ(io.out, pr.out);
        EXPECT_EQ(io.err, pr.err);
      }
    }
  }
}

// In colour each span keeps its style, masked or not; a progress line goes
// to standard error, muted.
TEST(Printer, PaintsEachSpanInItsStyleAroundTheMasks) {
  core::RegisterSecret("paint-known-secret-0123");
  const Style bold{.bold = true}, red{.fg = 1};
  struct Case {
    const char* name;
    std::function<void(Printer&)> print;
    std::string out, err;
  } cases[] = {
      {"two styles, a secret across them",
       [&](Printer& p) { p.Println(StyledText(bold, "key paint-known-") + StyledText(red, "secret-0123 ok")); },
       "\x1b[1mkey [REDACTED]\x1b[0m\x1b[38;5;1m ok\x1b[0m\n", ""},
      {"a name's value in its style", [&](Printer& p) { p.Println(StyledText(red, "tokens: 5")); },
       "\x1b[38;5;1mtokens: 5\x1b[0m\n", ""},
      {"progress", [&](Printer& p) { p.Progress("Fetching..."); }, "", "\x1b[38;5;8mFetching...\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Buffers io(std::nullopt, true);
    Printer p(io, true);
    c.print(p);
    EXPECT_EQ(io.out, c.out);
    EXPECT_EQ(io.err, c.err);
  }
}

}  // namespace
}  // namespace cliio
