// Text measuring, cutting and the shared frame, drawn to plain text.
#include <gtest/gtest.h>

#include <random>

#include "clients/mirel/model_mirel_status.h"
#include "clients/mirel/model_task_agent_status.h"
#include "clients/tamsel/model_changeset_status.h"
#include "internal/core/masking/masking.h"
#include "internal/core/shown_error_cases_test.h"
#include "internal/tui/details.h"
#include "internal/tui/lists.h"
#include "internal/tui/styles.h"
#include "internal/tui/test_support.h"
#include "internal/tui/text.h"

namespace tui {
namespace {

using testing::Plain;

TEST(TextTest, CutsCountCellsAndNeverSplitACharacter) {
  struct Case {
    std::string in;
    int limit;
    std::string want;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abc..."},
      {"abcdefgh", 2, "a..."},                       // the limit is raised to 4
      {"日本語のテキスト", 16, "日本語のテキスト"},  // 16 cells fit exactly
      {"日本語のテキスト", 10, "日本語..."},         // 7 cells for text: 3 wide characters
      {"日本語のテキスト", 9, "日本語..."},
      {"héllo wörld", 8, "héllo..."},                   // accents are one cell each, whole characters kept
      {"\x1b[1mbold\x1b[0m", 4, "\x1b[1mbold\x1b[0m"},  // escapes take no cells
  };
  for (const auto& c : cases) {
    std::string got = Truncate(c.in, c.limit);
    EXPECT_EQ(got, c.want) << c.in << " / " << c.limit;
    EXPECT_LE(Width(got), std::max(c.limit, 4)) << c.in;
  }
}

TEST(TextTest, PaddingAndWidths) {
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("日本", 5), "日本 ");
  EXPECT_EQ(PadRight(std::string(20, 'x'), 18), std::string(20, 'x'));  // never cut
  EXPECT_EQ(Width("\x1b[38;5;10m✓\x1b[0m 日"), 4);
  // A cut inside styled text keeps the escapes and resets at the end.
  EXPECT_EQ(CutToWidth("\x1b[1m日本語\x1b[0m", 3), "\x1b[1m日\x1b[0m");
  // Joined emoji are cut whole: none of them stands alone at the end.
  const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  EXPECT_EQ(CutToWidth("ab" + family + "c", 9), "ab");
  EXPECT_EQ(CutToWidth("ab" + family + "c", 10), "ab" + family);
  EXPECT_EQ(Truncate("ab" + family + "cdefg", 10), "ab...");
}

TEST(TextTest, ServiceTextLosesControlCharacters) {
  struct Case {
    std::string in, clean, line;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"red\x1b[31mtext\x1b]0;title\x07", "red[31mtext]0;title", "red[31mtext]0;title"},
      {"a\tb\nc\r", "a b\nc", "a b c"},
      {"bad\xff byte", "bad\xef\xbf\xbd byte", "bad\xef\xbf\xbd byte"},
      {"c1\xc2\x9b"
       "2J",
       "c12J", "c12J"},  // the one-byte CSI of C1
      // The password of a URL is masked, also one a control character split.
      {"https://bob:hunter2@host/org/repo.git", "https://bob:xxxxx@host/org/repo.git",
       "https://bob:xxxxx@host/org/repo.git"},
      {"clone https://bob:hun\x1bter2@h/x\nhttps://h/y", "clone https://bob:xxxxx@h/x\nhttps://h/y",
       "clone https://bob:xxxxx@h/x https://h/y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Clean(c.in), c.clean) << c.in;
    EXPECT_EQ(CleanLine(c.in), c.line) << c.in;
  }
}

// What the screen draws is masked by the rule every shown text passes, the
// printer's: no part of a secret shows, whatever controls it holds, and
// text that holds none is drawn as it came.
TEST(TextTest, TheScreenMasksAsThePrinterDoes) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::string> hidden;
    std::string shown;  // in the cleaned line
  } cases[] = {
      {"a CR in a URL password", "clone https://bob:SEKRET\rXYZ@host/r", {"SEKRET", "XYZ"}, "https://bob:xxxxx@host/r"},
      {"a VT in a URL password", "clone https://bob:SEKRET\vXYZ@host/r", {"SEKRET", "XYZ"}, "https://bob:xxxxx@host/r"},
      {"an FF in a URL password",
       "clone https://bob:SEKRET\fXYZ@host/r",
       {"SEKRET", "XYZ"},
       "https://bob:xxxxx@host/r"},
      {"a bearer value", "sent Authorization: Bearer tok-abcdef-0123", {"tok-abcdef"}, "sent Authorization: "},
      // A name masks nothing on the screen either.
      {"a password field",
       "connect password=hunter2-secret failed",
       {"[REDACTED]"},
       "connect password=hunter2-secret failed"},
      {"an api_key line", "api_key: sk-live-abcdef0123", {"[REDACTED]"}, "api_key: sk-live-abcdef0123"},
      {"a client secret in JSON",
       R"({"client_secret":"cs-abcdef0123"})",
       {"[REDACTED]"},
       R"({"client_secret":"cs-abcdef0123"})"},
      {"an access token in a query",
       "GET /cb?access_token=at-abcdef0123&x=1",
       {"[REDACTED]"},
       "GET /cb?access_token=at-abcdef0123&x=1"},
      {"a row after a count",
       "Used tokens: 1532\nRefactored cache.go: added LRU eviction",
       {"[REDACTED]"},
       "Refactored cache.go: added LRU eviction"},
      {"a GitHub token",
       "push refused for ghp_aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5",
       {"aB3dE5fG7hJ9"},
       "push refused for [REDACTED]"},
      {"a private key block",
       "key -----BEGIN PRIVATE KEY-----\nMIIEvQ1x\n-----END PRIVATE KEY-----",
       {"MIIEvQ1x"},
       "-----END PRIVATE KEY-----"},
      {"a value after =", "password=xq9Pw1 failed for user bob", {"[REDACTED]"}, "password=xq9Pw1 failed for user bob"},
      {"plain prose",
       "the latest tests of max_tokens: 12 passed",
       {"[REDACTED]", "xxxxx"},
       "the latest tests of max_tokens: 12 passed"},
      {"a scheme's and a flag's names",
       "Bearer scheme required\nmysql --password option is deprecated",
       {"[REDACTED]"},
       "mysql --password option is deprecated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& shown : {Clean(c.in), CleanLine(c.in)}) {
      EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
      for (const auto& h : c.hidden) EXPECT_EQ(shown.find(h), std::string::npos) << h << " in " << shown;
    }
  }
}

// The run's key however a reply decorates it: the screen reads it whole
// after dropping what it does not draw, so the key is masked before that.
TEST(TextTest, TheScreenShowsNoneOfTheRunsKey) {
  core::RegisterSecret("KEYzq81-Hidden/Own+Key=9x");
  struct Case {
    const char* name;
    std::string in;
  } cases[] = {
      {"a zero-width space", "key KEYzq81-Hid\u200Bden/Own+Key=9x ok"},
      {"an escape sequence", "key KEYzq81-Hid\x1b[1mden/Own+Key=9x ok"},
      {"a soft hyphen and a word joiner", "key KEYzq81-\u00ADHid\u2060den/Own+Key=9x ok"},
      {"a combining mark", "key KEYzq81-Hid\u0301den/Own+Key=9x ok"},
      {"JSON-escaped twice", R"(key KEYzq81-Hidden\\\/Own+Key=9x ok)"},
      {"most of it", "key KEYzq81-Hidden/Own+Ke ok"},
      {"HTML's references", "key KEYzq81&#x2D;Hidden&#47;Own&plus;Key=9x ok"},
      {"base64", "key S0VZenE4MS1IaWRkZW4vT3duK0tleT05eA== ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& shown : {Clean(c.in), CleanLine(c.in)}) {
      EXPECT_NE(shown.find("key [REDACTED] ok"), std::string::npos) << shown;
      for (const char* h : {"KEYzq81", "Hidden", "Own+Key", "enE4MS1IaWRk"})
        EXPECT_EQ(shown.find(h), std::string::npos) << shown;
    }
  }
}

// The details of a project or changeset never show a URL's password.
TEST(DetailsTest, URLsAreShownWithoutTheirPasswords) {
  DetailsModel details(DefaultStyles());
  details.SetSize(70, 20);
  corvane::Project p;
  p.ID = "p1";
  p.Name = "shop";
  p.GitURL = "https://bob:hunter2@host/org/repo.git";
  details.Update(ProjectSelectedMsg{p});
  std::string project = Plain(details.View());
  EXPECT_NE(project.find("Git URL:         https://bob:xxxxx@host/org/repo.git"), std::string::npos) << project;
  corvane::Changeset c;
  c.ID = "cs1";
  c.PRUrl = "https://bob:hunter2@host/org/repo/pull/4";
  details.Update(ChangesetSelectedMsg{c});
  details.Update(FocusChangedMsg{Panel::Changesets});
  std::string changeset = Plain(details.View());
  EXPECT_NE(changeset.find("PR URL:          https://bob:xxxxx@host/org/repo/pull/4"), std::string::npos) << changeset;
  EXPECT_EQ((project + changeset).find("hunter2"), std::string::npos);
}

// The focus may reach a panel before the project, or the panel's list, has
// loaded: once its record arrives the details describe it, not the project.
TEST(DetailsTest, APanelFocusedBeforeItsListLoadedIsShownOnceItsRecordArrives) {
  corvane::Project p;
  p.ID = "p1";
  p.Name = "shop";
  corvane::DiscoveryRun run;
  run.ID = "r1";
  corvane::Changeset c;
  c.ID = "cs1";
  corvane::Plan plan;
  plan.ID = "pl1";
  corvane::Task task;
  task.ID = "t1";
  const struct {
    Panel panel;
    Msg selected;
    DetailType want;
  } cases[] = {
      {Panel::Discovery, DiscoveryRunSelectedMsg{run}, DetailType::DiscoveryRun},
      {Panel::Changesets, ChangesetSelectedMsg{c}, DetailType::Changeset},
      {Panel::Plans, PlanSelectedMsg{plan}, DetailType::Plan},
      {Panel::Tasks, TaskSelectedMsg{task}, DetailType::Task},
  };
  for (const auto& k : cases) {
    DetailsModel details(DefaultStyles());
    details.SetSize(70, 20);
    details.Update(FocusChangedMsg{k.panel});
    details.Update(ProjectSelectedMsg{p});
    EXPECT_EQ(details.Type(), DetailType::Project) << static_cast<int>(k.panel);
    details.Update(k.selected);
    EXPECT_EQ(details.Type(), k.want) << static_cast<int>(k.panel);
    // Focus back on the projects shows the project again.
    details.Update(FocusChangedMsg{Panel::Projects});
    EXPECT_EQ(details.Type(), DetailType::Project) << static_cast<int>(k.panel);
  }
}

// A record as the screen draws it holds each one-line text exactly as
// cleaning it whole gives it (the model), cut only past more cells than a
// screen has and then marked; no secret planted anywhere in it, a cut
// falling in the middle of one included, reaches what it holds.
TEST(DetailsTest, AShownRecordHoldsTheCleanedTextsCutOnlyPastAScreen) {
  core::RegisterSecret("k-live-5e7a90c3d1");
  std::mt19937 rng(88);
  const std::vector<std::string> pieces = {"word ",
                                           "日本",
                                           "é",
                                           "\x1b[31m",
                                           "\r",
                                           "\n",
                                           "\t",
                                           "\x07",
                                           "\xc2\x9b",
                                           "\xff",
                                           "https://ann:s3cr3tpw@git.example/r",
                                           " Bearer k-live-5e7a90c3d1 ",
                                           "token=k-live-5e7a90c3d1",
                                           std::string(1000, 'x'),
                                           "\u200b",
                                           "e\u0301"};
  int cut = 0;
  for (int round = 0; round < 400; ++round) {
    std::string raw;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) raw += pieces[rng() % pieces.size()];
    corvane::Project p;
    p.Name = raw;
    p.GitURL = raw;
    const corvane::Project shown = ShownRecord(p);
    const std::string model = CleanLine(raw);
    if (Width(model) <= 4096) {
      EXPECT_EQ(shown.Name, model) << round;
    } else {
      ++cut;
      EXPECT_TRUE(shown.Name.ends_with("…")) << round;
      EXPECT_EQ(Width(shown.Name), 4096) << round;
      const std::string kept = shown.Name.substr(0, shown.Name.size() - std::string("…").size());
      EXPECT_TRUE(model.starts_with(kept)) << round;
    }
    EXPECT_EQ(shown.GitURL, shown.Name);
    for (const char* secret : {"s3cr3tpw", "5e7a90c3"}) {
      EXPECT_EQ(shown.Name.find(secret), std::string::npos) << round << ": " << secret;
    }
  }
  EXPECT_GT(cut, 5);  // both sides of the cap were met
}

// Texts the details cut (a task's description, a plan's prompt) are masked
// whole first: a cut that falls between a password and its "@" still hides
// it, as does one through a secret the run sent. Each text ends its 500th
// cell with the password.
TEST(DetailsTest, TextsAreMaskedWholeBeforeTheyAreCut) {
  core::RegisterSecret("k-live-8f2c91d4e7");
  std::string filler;
  for (int i = 0; i < 11; ++i) filler += std::string(40, 'a') + "\n";
  const std::string url = std::string(38, 'b') + "https://bob:hunter2";
  ASSERT_EQ(Width(filler + url), 497);
  const std::string cut = filler + url + "@host/org/repo.git";
  const std::string echoed = "401 Unauthorized: invalid Bearer k-live-8f2c91d4e7";
  corvane::Task task;
  task.ID = "t1";
  task.Description = cut;
  task.ErrorMessage = echoed;
  corvane::Plan plan;
  plan.ID = "pl1";
  plan.PlanningPrompt = cut;
  const struct {
    const char* what;
    Msg selected;
    Panel panel;
    std::vector<std::string> want;
  } cases[] = {
      {"task", TaskSelectedMsg{task}, Panel::Tasks, {"https://bob:xxxxx@h...", "invalid Bearer [REDACTED]"}},
      {"plan", PlanSelectedMsg{plan}, Panel::Plans, {"https://bob:xxxxx@h..."}},
  };
  for (const auto& c : cases) {
    DetailsModel details(DefaultStyles());
    details.SetSize(90, 40);
    details.Update(c.selected);
    details.Update(FocusChangedMsg{c.panel});
    std::string screen = Plain(details.View());
    EXPECT_EQ(screen.find("hunter2"), std::string::npos) << c.what << "\n" << screen;
    EXPECT_EQ(screen.find("8f2c91d4"), std::string::npos) << c.what << "\n" << screen;
    for (const auto& w : c.want) EXPECT_NE(screen.find(w), std::string::npos) << c.what << ": " << w << "\n" << screen;
  }
}

TEST(TextTest, AnErrorLineSaysItsCauseFirst) {
  const struct {
    std::string text, want;
  } cases[] = {
      {"Get \"http://127.0.0.1:45079/movrindel-mirel-api/v1/tasks?page=1&perPage=50&projectId=p1\": request timed "
       "out after 2s",
       "request timed out after 2s (Get http://127.0.0.1:45079/movrindel-mirel-api/v1/tasks?page=1&perPage=50&"
       "projectId=p1)"},
      {"failed to get run info: Post \"https://h/x\": Empty reply from server",
       "failed to get run info: Empty reply from server (Post https://h/x)"},
      {"reading \"http://h/\": reply larger than 256 MiB", "reply larger than 256 MiB (reading http://h/)"},
      {"500 Internal Server Error", "500 Internal Server Error"},
      {"Get \"http://h/x\" without a cause", "Get \"http://h/x\" without a cause"},
      {"Get \"http://bob:hunter2@h/\": refused\nnow", "refused now (Get http://bob:xxxxx@h/)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorLine(c.text), c.want) << c.text;
}

// The long texts of the details panel are wrapped to it, whole up to the
// 500 cells a description or prompt is given, and a text longer than the
// panel ends on a mark where the panel cuts it.
TEST(DetailsTest, LongTextsAreWrappedAndACutIsMarked) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  const std::string text = words + "the last failing test was parser_test";
  // A record with one field set.
  auto with = [](auto record, auto field, const std::string& value) {
    record.*field = value;
    return record;
  };
  const corvane::Task task = with(corvane::Task{}, &corvane::Task::ErrorMessage, text);
  const corvane::Task described = with(corvane::Task{}, &corvane::Task::Description, text);
  const corvane::Plan plan = with(corvane::Plan{}, &corvane::Plan::PlanningPrompt, text);
  const corvane::Changeset cs = with(corvane::Changeset{}, &corvane::Changeset::Description, text);
  const corvane::Task huge = with(corvane::Task{}, &corvane::Task::ErrorMessage, std::string(5000, 'e') + " end");
  const struct {
    const char* what;
    Msg selected;
    Panel panel;
    const char* want;
    bool cut;
  } cases[] = {
      {"task error", TaskSelectedMsg{task}, Panel::Tasks, "parser_test", false},
      {"task description", TaskSelectedMsg{described}, Panel::Tasks, "parser_test", false},
      {"plan prompt", PlanSelectedMsg{plan}, Panel::Plans, "parser_test", false},
      {"changeset description", ChangesetSelectedMsg{cs}, Panel::Changesets, "parser_test", false},
      {"an error longer than the panel", TaskSelectedMsg{huge}, Panel::Tasks, "eeeeeeeeee", true},
  };
  for (const auto& c : cases) {
    DetailsModel details(DefaultStyles());
    details.SetSize(50, 30);
    details.Update(c.selected);
    details.Update(FocusChangedMsg{c.panel});
    auto lines = SplitLines(Plain(details.View()));
    ASSERT_EQ(lines.size(), 30u) << c.what;
    std::string body;
    for (const auto& l : lines) {
      EXPECT_EQ(Width(l), 50) << c.what << ": " << l;
      body += l + "\n";
    }
    EXPECT_NE(body.find(c.want), std::string::npos) << c.what << "\n" << body;
    const std::string& last = lines[lines.size() - 2];
    EXPECT_EQ(last.find("│ …") == 0, c.cut) << c.what << "\n" << body;
  }
}

// Moving an error's parts never shows a secret the text as it stands hides:
// texts built at random from a request's pieces, secrets and controls in
// every order.
TEST(TextTest, AnErrorLineShowsNoSecretWhateverItsParts) {
  core::RegisterSecret("k-live-77aa91d4e7");
  const std::string pieces[] = {"Get",       " \"",
                                "http://",   "bob:hunter2@",
                                "host/x",    "\": ",
                                "timed out", "k-live-77aa91d4e7",
                                "\n",        "\x1b[31m",
                                ":",         " ",
                                "\"",        "https://u:pw9876@h"};
  std::mt19937 rng(7);
  int reordered = 0;
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    for (int k = 0, len = 1 + static_cast<int>(rng() % 9); k < len; ++k) text += pieces[rng() % std::size(pieces)];
    const std::string line = ErrorLine(text);
    const std::string clean = CleanLine(text);
    // What the masking hides in the text as it stands stays hidden.
    for (const char* secret : {"hunter2", "77aa91d4", "pw9876"}) {
      if (clean.find(secret) != std::string::npos) continue;
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line << " from " << text;
    }
    EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos) << line;
    reordered += line != clean;
  }
  EXPECT_GT(reordered, 0);
}

// The dashboard's error lines mask as the printer does: the run's key and
// credentials by their shape go, words that name a secret stay, in a
// panel's line and in a view's.
TEST(TextTest, AnErrorLineMasksEachPartByItsKind) {
  namespace cases = core::shown_error_cases;
  core::RegisterSecret(cases::kRunKey);
  for (const auto& c : cases::Cases()) {
    const core::Error err = core::Said(c.parts);
    for (const std::string& line : {ScreenError(err), ErrorLine(err)}) {
      SCOPED_TRACE(std::string(c.name) + ": " + line);
      for (const auto& h : c.hidden) EXPECT_EQ(line.find(h), std::string::npos) << h;
      for (const auto& k : c.kept) EXPECT_NE(line.find(k), std::string::npos) << k;
      if (!c.hidden.empty()) {
        EXPECT_NE(line.find(core::kSecretMask), std::string::npos);
      }
    }
  }
  core::ForgetSecrets();
}

TEST(TextTest, WrapCellsBreaksWhatIsWiderThanTheLine) {
  const struct {
    std::string text;
    int width;
    std::string want;
  } cases[] = {
      {"one two six", 10, "one two\nsix"},
      {"abcdefghijklmno", 10, "abcdefghij\nklmno"},
      {"日本語日本語", 5, "日本\n語日\n本語"},
      {"日", 1, "日"},
      {"a b", 0, "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapCells(c.text, c.width), c.want) << c.text << " at " << c.width;
}

TEST(TextTest, WrapLaysWordsOutGreedily) {
  EXPECT_EQ(Wrap("one two six", 10), "one two\nsix");
  EXPECT_EQ(Wrap("abcdefghijklmno", 10), "abcdefghijklmno");
  EXPECT_EQ(Wrap("a  b\n\nc", 0), "a  b\n\nc");
  EXPECT_EQ(Wrap("  a  b\n\nc  ", 80), "a b c");
}

TEST(FrameTest, FramesHaveExactSizes) {
  auto styles = DefaultStyles();
  struct Case {
    std::string title, content;
    int w, h;
    std::string top;
    int lines;
  } cases[] = {
      {"Files", "x", 30, 5, "╭─ Files " + Repeat("─", 20) + "╮", 5},
      {std::string(19, 'T'), "", 20, 4, "╭─ " + std::string(11, 'T') + "... ─╮", 4},
      {"日本語のタイトルです", "", 20, 3, "╭─ 日本語のタ... ──╮", 3},
      {"Title", "a\nb\nc\nd\ne\nf", 10, 4, "╭─ T... ─╮", 4},
  };
  for (const auto& c : cases) {
    auto lines = SplitLines(Plain(RenderPanelWithTitle(c.content, c.title, c.w, c.h, false, styles)));
    ASSERT_EQ(static_cast<int>(lines.size()), c.lines) << c.title;
    EXPECT_EQ(lines[0], c.top);
    for (const auto& l : lines) EXPECT_EQ(Width(l), c.w) << c.title << ": " << l;
    EXPECT_EQ(lines.back(), "╰" + Repeat("─", c.w - 2) + "╯");
  }
  // Content past the rows is dropped; wide lines are cut inside the frame.
  auto lines = SplitLines(Plain(RenderPanelWithTitle("a\nb\nc\nd", "T", 10, 4, true, styles)));
  EXPECT_EQ(lines[1], "│ a      │");
  EXPECT_EQ(lines[2], "│ b      │");
  // A cut is marked.
  lines = SplitLines(Plain(RenderPanelWithTitle("日本語日本語", "T", 10, 3, true, styles)));
  EXPECT_EQ(lines[1], "│ 日本…  │");
  lines = SplitLines(Plain(RenderPanelWithTitle("abcdefghij", "T", 10, 3, true, styles)));
  EXPECT_EQ(lines[1], "│ abcde… │");
  lines = SplitLines(Plain(RenderPanelWithTitle("abcdef", "T", 10, 3, true, styles)));
  EXPECT_EQ(lines[1], "│ abcdef │");
  EXPECT_EQ(RenderPanelWithTitle("x", "T", 3, 5, false, styles), "");
  EXPECT_EQ(RenderPanelWithTitle("x", "T", 10, 1, false, styles), "");
  // A very narrow panel keeps at least four cells of title.
  EXPECT_EQ(SplitLines(Plain(RenderPanelWithTitle("", "Projects", 5, 2, false, styles)))[0], "╭─ P... ╮");
}

TEST(FrameTest, StatusMarksAndTags) {
  auto styles = DefaultStyles();
  struct Case {
    std::string status, mark;
    int colour;
  } cases[] = {
      {"Completed", "✓", 28},
      {"COMPLETED", "✓", 28},
      {"scoring_failed", "✗", 9},
      {"pending_review", "●", 136},
      {"created", "○", 8},
      {"", "○", 8},
      // What waits for the user's approval is marked apart from the idle and the moving.
      {"awaiting_approval", "◆", 12},
      {"waiting_for_approval", "◆", 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusGlyph(c.status, true, styles), c.mark) << c.status;
    EXPECT_EQ(StatusGlyph(c.status, false, styles), "\x1b[38;5;" + std::to_string(c.colour) + "m" + c.mark + "\x1b[0m")
        << c.status;
  }
  struct Tag {
    std::string status, pr, label;
  } tags[] = {
      {"published", "", "[pub]"},
      {"pull_request", "merged", "[mrgd]"},
      {"pull_request", "open", "[PR]"},
      {"creating", "", "[new]"},
      {"pull_request_with_conflicts", "", "[PR-c]"},
      {"odd", "", "[?]"},
      // An open pull request with conflicts waits for the user, as the status that says so does.
      {"pull_request", "conflicts", "[PR-c]"},
  };
  for (const auto& t : tags) EXPECT_EQ(FormatChangesetStatus(t.status, t.pr, true), t.label) << t.status;
}

// Every status word the services' API documents has a tag of its own; "?"
// is for a word it does not define, such as a task agent's "completed".
TEST(FrameTest, EveryStatusTheAPIDefinesHasItsTag) {
  for (const auto& s : clients::mirel::AllowedTaskAgentStatusEnumValues) {
    EXPECT_NE(FormatAgentStatus(s.String(), true), "[?]") << s.String();
  }
  for (const auto& s : clients::mirel::AllowedMirelStatusEnumValues) {
    EXPECT_NE(FormatPlanStatus(s.String(), true), "[?]") << s.String();
  }
  for (const auto& s : clients::tamsel::AllowedChangesetStatusEnumValues) {
    EXPECT_NE(FormatChangesetStatus(s.String(), "", true), "[?]") << s.String();
  }
  const struct {
    std::string status, tag;
  } tasks[] = {{"agent_done", "[done]"}, {"stopped", "[stop]"}, {"queued", "[queue]"},
               {"completed", "[?]"},     {"Running", "[?]"},    {"", "[?]"}};
  for (const auto& t : tasks) EXPECT_EQ(FormatAgentStatus(t.status, true), t.tag) << t.status;
  // Unselected, in its colour: green for done, grey for the two at rest.
  EXPECT_EQ(FormatAgentStatus("agent_done", false), "\x1b[38;5;28m[done]\x1b[0m");
  EXPECT_EQ(FormatAgentStatus("stopped", false), "\x1b[38;5;8m[stop]\x1b[0m");
}

}  // namespace
}  // namespace tui
