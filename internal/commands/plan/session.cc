// The live planning session: the planning agent's event stream read as it
// arrives, its questions answered from the terminal, the stream opened again
// after every answer until the agent's session ends with no question open.
#include <algorithm>
#include <chrono>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/plan/subcommands.h"
#include "internal/commands/shared/live_session.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/agent_events.h"
#include "internal/corvane/planning.h"

namespace commands::plan {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAutoAnswer = "Yes, proceed";
// Reconnects after a stream that ended without bringing anything wait 1s,
// 2s, 4s, ... and give up after this many in a row.
constexpr int kMaxIdleReconnects = 5;
constexpr std::chrono::seconds kFirstBackoff{1};
constexpr std::chrono::seconds kMaxBackoff{30};

// How one connection ended.
enum class Next { SessionOver, Reconnect, Paused };

class Session {
 public:
  Session(Invocation& inv, const config::Config& cfg, const std::string& planID, corvane::Mirel& mirel, bool skip,
          const std::optional<std::string>& model)
      : inv_(inv), cfg_(cfg), planID_(planID), mirel_(mirel), skip_(skip), model_(model), reply_(inv.out) {}

  core::Status Run() {
    auto st = Loop();
    reply_.EndLine();
    return st;
  }

 private:
  core::Status Loop() {
    int idle = 0;
    auto backoff = std::chrono::duration_cast<std::chrono::nanoseconds>(kFirstBackoff);
    for (;;) {
      auto next = Connect();
      if (!next) return core::Fail(next.error());
      if (*next == Next::SessionOver) return core::Ok();
      if (progressed_) {
        idle = 0;
        backoff = kFirstBackoff;
      } else if (++idle > kMaxIdleReconnects) {
        return core::Fail("planning stream made no progress after " + std::to_string(kMaxIdleReconnects) +
                          " reconnects");
      }
      // An answer moves the session on, so its stream opens at once; a
      // paused plan, or a stream that brought nothing, waits and backs off.
      if (*next == Next::Paused || !progressed_) {
        if (!inv_.ctx.Sleep(std::chrono::duration_cast<core::Context::Clock::duration>(backoff))) {
          return core::Fail(*inv_.ctx.Err());
        }
        if (!progressed_) backoff = std::min<std::chrono::nanoseconds>(backoff * 2, kMaxBackoff);
      }
    }
  }

  core::Result<Next> Connect() {
    pending_ = false;
    progressed_ = false;
    if (cfg_.APIKey.empty()) return core::Fail("no API key configured, please set CORVANE_API_KEY");
    std::optional<Next> decided;
    std::optional<core::Error> failed;
    corvane::AgentStreamHandlers on;
    on.OnEvent = [&](const corvane::AgentStreamEvent& ev) {
      progressed_ = true;
      auto r = Handle(ev);
      if (!r) {
        failed = r.error();
        return false;
      }
      if (*r) {
        decided = **r;
        return false;
      }
      return true;
    };
    on.OnBadEvent = [&](const std::string& why) { shared::WarnOnStderr(inv_.out, why); };
    // The stream lasts as long as the agent works: silence beyond the
    // configured time-out ends it, and so does Ctrl-C or SIGTERM.
    auto st = mirel_.StreamPlanningEvents(inv_.ctx, planID_, on);
    if (failed) return core::Fail(*failed);
    if (!st) return core::Fail(st.error());
    if (decided) return *decided;
    return StreamEnded();
  }

  // What an event asks for: nothing (read on), or how the connection ends.
  core::Result<std::optional<Next>> Handle(const corvane::AgentStreamEvent& ev) {
    const std::string& t = ev.Type;
    if (t != "assistant.delta") reply_.Flush();
    if (cfg_.Debug && t != "assistant.delta") {
      reply_.EndLine();
      inv_.out.PrintMuted(corvane::EventDebugLine(ev));
    }
    if (t == "assistant.delta") {
      if (cfg_.Debug) {
        reply_.WriteWithDebugLine(ev);
      } else if (ev.Delta) {
        reply_.Write(*ev.Delta);
      }
    } else if (t == "assistant.end") {
      inv_.out.WriteStdout("\n\n");
      reply_.LineEnded();
    } else if (t == "tool.start") {
      if (!ev.ToolName) return std::optional<Next>();
      if (*ev.ToolName == "AskUser") {
        ShowQuestion(ev);
      } else {
        inv_.out.PrintMuted(corvane::ToolLabel(ev));
        reply_.LineEnded();
      }
    } else if (t == "user.start") {
      inv_.out.Println();
      reply_.LineEnded();
      inv_.out.PrintTitle("Your input required:");
      pending_ = true;
    } else if (t == "tool.end") {
      if (ev.ToolName && *ev.ToolName == "AskUser") {
        if (auto st = Answer("Enter a number to select an option, or type your own response:"); !st) {
          return core::Fail(st.error());
        }
        return std::optional<Next>(Next::Reconnect);
      }
    } else if (t == "session.end") {
      if (auto failed = shared::FailedEnd(ev, "the planning session")) return core::Fail(*failed);
      if (!pending_) return std::optional<Next>(Next::SessionOver);
      if (auto st = Answer("Enter your response:"); !st) return core::Fail(st.error());
      return std::optional<Next>(Next::Reconnect);
    } else {
      shared::ShowAgentError(inv_.out, ev);
    }
    return std::optional<Next>();
  }

  void ShowQuestion(const corvane::AgentStreamEvent& ev) {
    pending_ = true;
    if (!ev.HasInput) return;
    inv_.out.WriteStdout("\n\n");
    reply_.LineEnded();
    if (ev.Question) {
      inv_.out.PrintTitle(*ev.Question);
      inv_.out.Println();
    }
    if (ev.Options.empty()) return;
    inv_.out.PrintMuted("Select one of the following, or write your own response:");
    inv_.out.Println();
    for (const auto& o : ev.Options) {
      inv_.out.Println("  " + std::to_string(o.Number) + ". " + o.Label);
      if (o.Description) inv_.out.PrintMuted("     " + *o.Description);
    }
    inv_.out.Println();
  }

  // One line from standard input, trimmed. The end of input with a question
  // open ends the session: an empty answer would only bring the question back.
  core::Result<std::string> PromptUserInput() {
    inv_.out.WriteStdout("\n> ");
    auto line = inv_.io.ReadLine(inv_.ctx);
    if (!line) {
      if (auto err = inv_.ctx.Err()) return core::Fail(*err);
      return core::Fail("standard input ended while the planning agent was waiting for an answer");
    }
    return core::Trim(*line);
  }

  core::Status Answer(const char* prompt) {
    inv_.out.Println();
    reply_.LineEnded();
    std::string answer;
    if (skip_) {
      inv_.out.PrintMuted(std::string("Auto-responding: ") + kAutoAnswer);
      answer = kAutoAnswer;
    } else {
      inv_.out.PrintMuted(prompt);
      auto typed = PromptUserInput();
      if (!typed) return core::Fail(typed.error());
      answer = std::move(*typed);
    }
    if (auto st = mirel_.RespondToPlanning(inv_.ctx, planID_, answer, skip_, model_); !st) {
      return core::Fail(core::Wrap(st.error(), "failed to send response"));
    }
    if (!skip_) inv_.out.PrintMuted("Response sent, continuing planning...");
    inv_.out.Println();
    return core::Ok();
  }

  core::Result<Next> StreamEnded() {
    if (pending_) {
      if (auto st = Answer("Enter your response:"); !st) return core::Fail(st.error());
      return Next::Reconnect;
    }
    if (!skip_) return Next::SessionOver;
    auto plan = mirel_.GetPlan(inv_.ctx, planID_);
    if (!plan || plan->Status != "in_progress") return Next::SessionOver;
    inv_.out.Println();
    reply_.LineEnded();
    inv_.out.PrintMuted("Planning session paused, sending response...");
    if (auto st = mirel_.RespondToPlanning(inv_.ctx, planID_, kAutoAnswer, true, model_); !st) {
      return core::Fail(core::Wrap(st.error(), "failed to send response"));
    }
    return Next::Paused;
  }

  Invocation& inv_;
  const config::Config& cfg_;
  const std::string& planID_;
  corvane::Mirel& mirel_;
  const bool skip_;
  const std::optional<std::string>& model_;
  shared::Reply reply_;
  bool pending_ = false;     // a question waits for its answer
  bool progressed_ = false;  // this connection brought at least one event
};

}  // namespace

core::Status streamPlanningSession(Invocation& inv, const config::Config& cfg, const std::string& planID,
                                   corvane::Mirel& mirel, bool skip, const std::optional<std::string>& modelType) {
  return Session(inv, cfg, planID, mirel, skip, modelType).Run();
}

}  // namespace commands::plan
