// The agent-run view against a fake agent service: which reads a run gets,
// late replies, scrolling, and the event lines drawn to text.
#include "internal/tui/agent_view.h"

#include <gtest/gtest.h>

#include "internal/core/masking/masking.h"
#include "internal/tui/test_support.h"
#include "internal/tui/text.h"

namespace tui {
namespace {

using corvane::AgentEventPayload;
using corvane::AgentRunEvent;
using corvane::Json;
using testing::Plain;
using testing::RunCmd;

// Answers the reads of one run at a time and counts them.
class FakeRavelin : public corvane::Ravelin {
 public:
  // The default is a finished status, so a test that leaves it alone goes through the messages
  // read.
  std::string status = "completed";
  std::vector<AgentRunEvent> events;
  // When set, the matching read fails with this text; the run read failing means the events are
  // never asked for.
  std::optional<std::string> runFails, eventsFail;
  // Each run read in order, as "run r1" then "messages r1" or "stream r1", logged before a failure
  // is returned so that failed reads count too.
  std::vector<std::string> calls;

  core::Result<corvane::AgentRun> GetAgentRun(const core::Context&, const std::string& id) override {
    calls.push_back("run " + id);
    if (runFails) return core::Fail(*runFails);
    return corvane::AgentRun{.ID = id, .Status = status};
  }
  core::Result<std::vector<AgentRunEvent>> GetAgentRunMessages(const core::Context&, const std::string& id) override {
    calls.push_back("messages " + id);
    return Events();
  }
  core::Result<std::vector<AgentRunEvent>> GetAgentRunEventsStream(const core::Context&,
                                                                   const std::string& id) override {
    calls.push_back("stream " + id);
    return Events();
  }
  core::Status CancelAgentRun(const core::Context&, const std::string&) override { return Unused(); }
  core::Status CancelChat(const core::Context&, const std::string&) override { return Unused(); }
  core::Result<corvane::Chat> CreateChat(const core::Context&, const corvane::CreateChatRequest&) override {
    return Unused();
  }
  core::Result<corvane::Chat> GetChat(const core::Context&, const std::string&) override { return Unused(); }
  core::Result<corvane::PaginatedChats> ListChats(const core::Context&, const corvane::ListChatsParams&) override {
    return Unused();
  }
  core::Result<corvane::Chat> SendChatMessage(const core::Context&, const std::string&, const std::string&) override {
    return Unused();
  }

 private:
  // Both event reads answer from here with the same data, so only the call log tells which one the
  // view chose.
  core::Result<std::vector<AgentRunEvent>> Events() {
    if (eventsFail) return core::Fail(*eventsFail);
    return events;
  }
  // One failure value that converts to the Status and to each Result type the unused overrides
  // return. ADD_FAILURE marks the test failed without stopping it, so a value still has to be
  // returned.
  std::unexpected<core::Error> Unused() {
    ADD_FAILURE() << "the view calls only the run reads";
    return core::Fail("unused");
  }
};

corvane::Task TaskWithRun(const std::string& name, std::optional<std::string> run) {
  corvane::Task t;
  t.ID = "t-" + name;
  t.Name = name;
  t.AgentStatus = "running";
  t.LastRunID = std::move(run);
  return t;
}

// Without a second argument the payload is present but an empty object; an event with no payload
// at all has to be built by hand, as EventLines does.
AgentRunEvent Event(const std::string& type, Json payload = Json::Object()) {
  return AgentRunEvent{.EventID = "e", .Type = type, .Payload = AgentEventPayload(std::move(payload))};
}

std::vector<AgentRunEvent> Deltas(int n) {
  std::vector<AgentRunEvent> out;
  for (int i = 1; i <= n; ++i) out.push_back(Event("assistant.delta", {{"delta", "line " + std::to_string(i)}}));
  return out;
}

class AgentRunViewTest : public ::testing::Test {
 protected:
  // Opens the view on `task` and delivers what its load yields.
  void Open(std::optional<corvane::Task> task) {
    // SetTask runs first and resets the view, then its command is run and each message goes to
    // Update, so the view is past loading when this returns.
    for (const auto& m : RunCmd(view_.SetTask(std::move(task)))) view_.Update(m);
  }
  void Key(const std::string& k) { view_.Update(KeyMsg{k}); }
  std::string Screen() const { return Plain(view_.View()); }
  // The frame's inner text of every line, without the padding.
  std::vector<std::string> Body() const {
    // Keeps only lines that begin with the side border, which leaves out the top and bottom ones.
    // The border sign takes several bytes in UTF-8, hence the sizes taken from strings instead of
    // a count of 1. A blank line has no last non-space, and npos + 1 wraps to 0, which gives an
    // empty string.
    std::vector<std::string> out;
    for (auto line : SplitLines(Screen())) {
      if (line.rfind("│ ", 0) != 0) continue;
      line = line.substr(std::string("│ ").size());
      line = line.substr(0, line.size() - std::string("│").size());
      out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return out;
  }
  // The event lines shown, by their text.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (const auto& l : Body()) {
      // Header and count lines do not begin with a bracket, so this picks out the events by their
      // label.
      if (l.rfind("[", 0) == 0) out.push_back(l);
    }
    return out;
  }

  // Declared before the view because members are initialised in order and the view's initialiser
  // copies this pointer.
  std::shared_ptr<FakeRavelin> fake_ = std::make_shared<FakeRavelin>();
  AgentRunModel view_{fake_, DefaultStyles()};
};

TEST_F(AgentRunViewTest, ATaskWithoutARunShowsAnErrorAtOnce) {
  struct Case {
    std::optional<corvane::Task> task;
    std::string title;
  } cases[] = {
      {TaskWithRun("plain", std::nullopt), "Agent Run - plain"},
      {TaskWithRun("blank", ""), "Agent Run - blank"},
      {std::nullopt, "Agent Run"},
  };
  view_.SetSize(60, 20);
  for (const auto& c : cases) {
    // An empty command converts to false: with no run id, or an empty one, there is nothing to
    // load and the error is set by SetTask itself.
    EXPECT_FALSE(view_.SetTask(c.task)) << c.title;
    std::string screen = Screen();
    EXPECT_NE(screen.find("Error: no agent run available for this task"), std::string::npos) << screen;
    EXPECT_NE(SplitLines(screen)[0].find(c.title + " "), std::string::npos) << screen;
  }
  EXPECT_TRUE(fake_->calls.empty());
}

TEST_F(AgentRunViewTest, FinishedRunsReadTheirMessagesOthersTheirStream) {
  struct Case {
    std::string status, read;
  } cases[] = {
      {"completed", "messages"}, {"success", "messages"}, {"failed", "messages"},
      {"cancelled", "messages"}, {"running", "stream"},   {"pending", "stream"},
  };
  view_.SetSize(80, 30);
  fake_->events = Deltas(2);
  for (const auto& c : cases) {
    fake_->status = c.status;
    fake_->calls.clear();
    Open(TaskWithRun("t", "r1"));
    // The run read must come first, since its status decides which of the two event reads follows.
    EXPECT_EQ(fake_->calls, (std::vector<std::string>{"run r1", c.read + " r1"})) << c.status;
    EXPECT_EQ(Shown(), (std::vector<std::string>{"[asst.delta] line 1", "[asst.delta] line 2"})) << c.status;
  }
}

TEST_F(AgentRunViewTest, LoadFailuresAreShown) {
  struct Case {
    std::optional<std::string> runFails, eventsFail;
    std::string want;
  } cases[] = {
      {"boom", std::nullopt, "Error: failed to get run info: boom"},
      {std::nullopt, "no\x1b[2Jway", "Error: no[2Jway"},
      // A reply that echoes the key the run sent shows it masked, as the
      // command line prints the same reply.
      {"401 Unauthorized: invalid Bearer k-echo-5d1e0a77c2", std::nullopt,
       "Error: failed to get run info: 401 Unauthorized: invalid Bearer [REDACTED]"},
  };
  // Registered before any load, because the error line is prepared while the command runs and is
  // not masked again on drawing.
  core::RegisterSecret("k-echo-5d1e0a77c2");
  view_.SetSize(100, 30);
  for (const auto& c : cases) {
    fake_->runFails = c.runFails;
    fake_->eventsFail = c.eventsFail;
    // The same view serves every case, so this also checks that a new opening clears the error
    // before. Only a failed run read carries the "failed to get run info" prefix.
    Open(TaskWithRun("t", "r1"));
    EXPECT_NE(Screen().find(c.want), std::string::npos) << Screen();
    EXPECT_FALSE(view_.Loading());
  }
}

TEST_F(AgentRunViewTest, LateRepliesOfAnEarlierOpeningAreDropped) {
  view_.SetSize(80, 30);
  fake_->events = Deltas(1);
  // The three commands carry the counts 1, 2 and 3, and only the last is current. The first names
  // the same run as the third, so the run id alone would let its reply through.
  Cmd first = view_.SetTask(TaskWithRun("a", "r1"));
  Cmd second = view_.SetTask(TaskWithRun("b", "r2"));
  // Reopened on the first task: the same run, but a newer opening.
  Cmd third = view_.SetTask(TaskWithRun("a", "r1"));
  // The fake is asked when a command runs, not when it is made, so the first command yields an
  // error message and the second a loaded one: both kinds of late reply are tried.
  fake_->eventsFail = "late failure";
  for (const auto& m : RunCmd(first)) view_.Update(m);
  fake_->eventsFail.reset();
  for (const auto& m : RunCmd(second)) view_.Update(m);
  // Neither late reply may end the loading state, or the view would show an error or another
  // task's events.
  EXPECT_TRUE(view_.Loading());
  EXPECT_NE(Screen().find("Loading agent run events..."), std::string::npos) << Screen();
  for (const auto& m : RunCmd(third)) view_.Update(m);
  EXPECT_EQ(Shown(), std::vector<std::string>{"[asst.delta] line 1"});
  EXPECT_NE(Screen().find("Run: r1"), std::string::npos);
}

TEST_F(AgentRunViewTest, ScrollsWithinTheEvents) {
  // With 100 events at height 30 there are 20 rows and a last offset of 80, so "G" puts event 81
  // first and two steps up put 79 there. Ten events at height 12 have 3 rows and a last offset of
  // 7, so event 8 comes first.
  struct Case {
    int events, height;
    std::vector<std::string> keys;
    int first, count;  // the first event shown (from 1) and how many
    std::string countLine;
  } cases[] = {
      {100, 30, {}, 1, 20, "1-20 of 100 events"},
      {100, 30, {"G"}, 81, 20, "81-100 of 100 events"},
      {100, 30, {"end", "j", "down"}, 81, 20, "81-100 of 100 events"},
      {100, 30, {"G", "k", "up"}, 79, 20, "79-98 of 100 events"},
      {100, 30, {"j", "j", "g"}, 1, 20, "1-20 of 100 events"},
      {100, 30, {"down", "home", "k"}, 1, 20, "1-20 of 100 events"},
      {5, 30, {"G"}, 1, 5, ""},
      {5, 30, {"j"}, 1, 5, ""},
      // A short view still takes three events; the frame drops what does not fit.
      {10, 12, {"G"}, 8, 3, "8-10 of 10 events"},
      {10, 8, {"G"}, 8, 3, ""},
  };
  for (const auto& c : cases) {
    fake_->events = Deltas(c.events);
    // The height is set before the keys, since the scroll limit is worked out from it at each key
    // press.
    view_.SetSize(80, c.height);
    Open(TaskWithRun("t", "r1"));
    for (const auto& k : c.keys) Key(k);
    std::string what =
        std::to_string(c.events) + "/" + std::to_string(c.height) + " " + ::testing::PrintToString(c.keys);
    EXPECT_EQ(view_.Scroll(), c.first - 1) << what;
    auto shown = Shown();
    // The frame takes 2 lines and the text above the events 5: task, status, blank, "Events (n):",
    // blank. Height 8 leaves room for 1 of the 3 events, height 12 for all 3.
    ASSERT_EQ(static_cast<int>(shown.size()), std::min(c.count, c.height - 2 - 5)) << what << "\n" << Screen();
    EXPECT_EQ(shown[0], "[asst.delta] line " + std::to_string(c.first)) << what;
    // The count line comes after a blank line under the last event shown.
    auto body = Body();
    // The search text has a leading space and a small e, so the "Events (n):" heading does not
    // match and only the count line can.
    size_t at = 0;
    while (at < body.size() && body[at].find(" events") == std::string::npos) ++at;
    if (c.countLine.empty()) {
      EXPECT_EQ(at, body.size()) << what << "\n" << Screen();
    } else {
      ASSERT_LT(at, body.size()) << what << "\n" << Screen();
      EXPECT_EQ(body[at], c.countLine) << what;
      EXPECT_EQ(body[at - 1], "") << what;
      EXPECT_EQ(body[at - 2], shown.back()) << what;
    }
    // However many events there are, the panel fills exactly the height it was given.
    EXPECT_EQ(static_cast<int>(SplitLines(Screen()).size()), c.height) << what;
  }
}

TEST_F(AgentRunViewTest, EventLines) {
  // The pattern is put first on purpose: the file path must still win, which shows that the lookup
  // order decides and not the order in the input.
  Json both = {{"name", "Read"}, {"input", {{"pattern", "TODO"}, {"file_path", "/src/a.cc"}}}};
  struct Case {
    AgentRunEvent event;
    int width;
    std::string want;
  } cases[] = {
      {Event("tool.start", both), 80, "[tool.start] Read: /src/a.cc"},
      {Event("tool.start", {{"name", "Grep"}, {"input", {{"pattern", "TODO"}}}}), 80, "[tool.start] Grep: TODO"},
      {Event("tool.start", {{"name", "Bash"}, {"input", "ls"}}), 80, "[tool.start] Bash"},
      {Event("tool.start", {{"name", 7}}), 80, "[tool.start]"},
      {Event("tool.end", {{"name", "Edit"}}), 80, "[tool.end  ] Edit [done]"},
      {Event("tool.end", {{"name", "Edit"}, {"status", "error"}}), 80, "[tool.end  ] Edit [error]"},
      {Event("assistant.start"), 80, "[asst.start]"},
      {Event("assistant.delta", {{"delta", "  \n thinking \t\n"}}), 80, "[asst.delta] thinking"},
      {Event("assistant.delta", {{"delta", " \n "}}), 80, "[asst.delta]"},
      {Event("assistant.end"), 80, "[asst.end  ]"},
      {Event("session.end", {{"status", "completed"}}), 80, "[session   ] completed"},
      {AgentRunEvent{.Type = "session.end"}, 80, "[session   ]"},
      {Event("workflow.checkpoint", {{"status", "x"}}), 80, "[workflow.c]"},
      {Event("x"), 80, "[x         ]"},
      {Event("日本語のイベント"), 80, "[日本語のイ]"},
      // Messages are cut to the width less 20 cells, never inside a character.
      {Event("assistant.delta", {{"delta", std::string(50, 'a')}}), 60, "[asst.delta] " + std::string(37, 'a') + "..."},
      {Event("assistant.delta", {{"delta", std::string(40, 'a')}}), 60, "[asst.delta] " + std::string(40, 'a')},
      {Event("assistant.delta", {{"delta", Repeat("語", 25)}}), 60, "[asst.delta] " + Repeat("語", 18) + "..."},
      {Event("assistant.delta", {{"delta", "red\x1b[31m\x07 text"}}), 80, "[asst.delta] red[31m text"},
  };
  for (const auto& c : cases) {
    fake_->events = {c.event};
    // At width 60 a message gets 40 cells: 40 letters fit whole, 50 become 37 and three dots. The
    // wide characters take two cells each, so 18 of them and the dots make 39, as a 19th would
    // need 41.
    view_.SetSize(c.width, 20);
    Open(TaskWithRun("t", "r1"));
    auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u) << c.want << "\n" << Screen();
    EXPECT_EQ(shown[0], c.want);
  }
}

TEST_F(AgentRunViewTest, HeaderAndTitle) {
  fake_->events = {};
  view_.SetSize(80, 20);
  // A 40-letter name tells the title from the header: the title cuts it to 30 cells, 27 letters
  // and three dots, while the task line shows it whole.
  corvane::Task t = TaskWithRun(std::string(40, 'n'), "r9");
  t.AgentStatus = "ready_for_review";
  Open(t);
  auto lines = SplitLines(Screen());
  EXPECT_EQ(lines[0].rfind("╭─ Agent Run - " + std::string(27, 'n') + "... ─", 0), 0u) << lines[0];
  auto body = Body();
  ASSERT_GE(body.size(), 4u);
  EXPECT_EQ(body[0], "Task: " + std::string(40, 'n'));
  EXPECT_EQ(body[1], "Agent Status: ready_for_review | Run: r9");
  // Index 2 is skipped because it is the blank line between the header and the content.
  EXPECT_EQ(body[3], "No events found for this agent run");
  for (const char* k : {"esc", "backspace"}) {
    // The view does not close itself: it only yields a message asking for that, and its own state
    // stays as it was.
    auto out = RunCmd(view_.Update(KeyMsg{k}));
    ASSERT_EQ(out.size(), 1u) << k;
    EXPECT_NE(out[0].As<CloseAgentRunMsg>(), nullptr) << k;
  }
  // A key the view does not handle gives an empty command.
  EXPECT_FALSE(view_.Update(KeyMsg{"q"}));
}

}  // namespace
}  // namespace tui
