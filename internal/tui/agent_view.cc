/*
 * Turns one agent run into a scrollable panel. SetTask clears the state, bumps the opening count
 * and hands back a command that reads the run, then its events, without touching the model; the
 * reply comes back through Update, which takes it only if Current still matches. Texts are cleaned
 * once by Draw or ErrorLine, so View only cuts, pads and styles what is stored. Raw events and
 * drawn events stay parallel by index, since rendering picks the style by the raw type and prints
 * the drawn text.
 */
#include "internal/tui/agent_view.h"

#include <algorithm>

#include "internal/core/text.h"
#include "internal/corvane/agent_events.h"
#include "internal/tui/details.h"
#include "internal/tui/text.h"

namespace tui {
namespace {

using corvane::Json;

// The text under `key`; none when it is missing or not a text.
std::optional<std::string> TextOf(const corvane::JsonMap& m, std::string_view key) {
  const Json* v = m.Find(key);
  if (v == nullptr || v->kind() != Json::Kind::String) return std::nullopt;
  return v->AsString();
}

// Reads the payload by event type; a missing name leaves the whole message empty, while a missing
// status of tool.end becomes "done", as in "Edit [done]".
std::string ExtractEventMessage(const corvane::AgentRunEvent& e) {
  static const corvane::AgentEventPayload kNone;
  const corvane::AgentEventPayload& p = e.Payload ? *e.Payload : kNone;
  if (e.Type == "tool.start") {
    auto name = TextOf(p, "name");
    if (!name) return {};
    std::optional<std::string> hint;
    if (auto input = p.ToolInput()) {
      // The dashboard names a file or a pattern only.
      for (std::string_view key : {"file_path", "pattern"}) {
        // The first key holding a text wins, so an input with both shows its file_path whatever
        // order the keys came in.
        if ((hint = TextOf(*input, key))) break;
      }
    }
    return corvane::ToolText(*name, hint);
  }
  if (e.Type == "tool.end") {
    auto name = TextOf(p, "name");
    if (!name) return {};
    return corvane::ToolText(*name, std::nullopt) + " [" + TextOf(p, "status").value_or("done") + "]";
  }
  if (e.Type == "session.end") return TextOf(p, "status").value_or("");
  if (e.Type == "assistant.delta") return core::Trim(TextOf(p, "delta").value_or(""));
  return {};
}

DrawnEvent Draw(const corvane::AgentRunEvent& e) { return {ShownLine(e.Type), ShownLine(ExtractEventMessage(e))}; }

// Runs that are over have their whole record of messages; the others are
// read from their event stream.
bool Finished(const std::string& status) {
  // A status not listed here, an unknown one included, counts as still running and takes the
  // stream.
  return status == "completed" || status == "success" || status == "failed" || status == "cancelled";
}

}  // namespace

Cmd AgentRunModel::SetTask(std::optional<corvane::Task> task, Shown<corvane::Task> drawn) {
  task_ = std::move(task);
  taskShown_ = task_ ? ShownOf(*task_, drawn) : nullptr;
  events_.clear();
  drawn_.clear();
  scroll_ = 0;
  err_.reset();
  errLine_.clear();
  loading_ = false;
  // Counted before the early return below, so each opening, even one without a run, outdates the
  // loads made before it.
  ++gen_;
  if (!task_ || !task_->LastRunID || task_->LastRunID->empty()) {
    err_ = core::Error::New("no agent run available for this task");
    errLine_ = ErrorLine(err_->Text());
    return {};
  }
  loading_ = true;
  // The command owns copies of the service pointer, run id and count and never captures the model,
  // so it can run on another thread while the view is reset or reopened.
  return Cmd{[ravelin = ravelin_, runID = *task_->LastRunID, gen = gen_]() -> Msg {
    auto ctx = core::Context::Background();
    auto run = ravelin->GetAgentRun(ctx, runID);
    // The texts are prepared here, off the screen's thread, once per reply.
    auto failed = [&](core::Error err) -> Msg {
      std::string line = ErrorLine(err);
      return AgentRunEventsErrorMsg{std::move(err), runID, gen, std::move(line)};
    };
    if (!run) return failed(core::Wrap(run.error(), "failed to get run info"));
    auto events =
        Finished(run->Status) ? ravelin->GetAgentRunMessages(ctx, runID) : ravelin->GetAgentRunEventsStream(ctx, runID);
    if (!events) return failed(events.error());
    AgentRunEventsLoadedMsg m{std::move(*events), runID, gen};
    for (const auto& e : m.Events) m.Drawn.push_back(Draw(e));
    return m;
  }};
}

// The count tells apart two openings of the same run, which the run id alone could not.
bool AgentRunModel::Current(const std::string& runID, std::uint64_t gen) const {
  return gen == gen_ && task_ && task_->LastRunID && *task_->LastRunID == runID;
}

// Ten lines are set aside for the frame, header and count line: height 30 gives 20 events, height
// 12 gives the floor of 3.
int AgentRunModel::Rows() const { return std::max(height_ - 10, 3); }

// With 100 events and 20 rows the last offset is 80, which shows events 81 to 100; a list that
// fits gives 0.
int AgentRunModel::MaxScroll() const { return std::max(static_cast<int>(events_.size()) - Rows(), 0); }

Cmd AgentRunModel::Update(const Msg& msg) {
  if (auto* m = msg.As<AgentRunEventsLoadedMsg>()) {
    if (!Current(m->RunID, m->Gen)) return {};
    loading_ = false;
    events_ = m->Events;
    drawn_ = m->Drawn;
    // Prepared here when the reply came without them.
    if (drawn_.size() != events_.size()) {
      drawn_.clear();
      for (const auto& e : events_) drawn_.push_back(Draw(e));
    }
    return {};
  }
  if (auto* m = msg.As<AgentRunEventsErrorMsg>()) {
    if (!Current(m->RunID, m->Gen)) return {};
    loading_ = false;
    err_ = m->Err;
    errLine_ = m->Line.empty() ? ErrorLine(m->Err) : m->Line;
    return {};
  }
  auto* key = msg.As<KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  if (k == "j" || k == "down") {
    if (scroll_ < MaxScroll()) ++scroll_;
  } else if (k == "k" || k == "up") {
    if (scroll_ > 0) --scroll_;
  } else if (k == "g" || k == "home") {
    scroll_ = 0;
  } else if (k == "G" || k == "end") {
    scroll_ = MaxScroll();
  } else if (k == "esc" || k == "backspace") {
    return Return(CloseAgentRunMsg{});
  }
  return {};
}

std::string AgentRunModel::FormatEventType(const std::string& type, const std::string& drawn) const {
  struct Known {
    const char* type;
    const char* label;
    const Style Styles::* style;
  };
  static const Known kKnown[] = {
      {"tool.start", "tool.start", &Styles::PanelTitleActive},
      {"tool.end", "tool.end", &Styles::Value},
      {"assistant.start", "asst.start", &Styles::PanelTitleActive},
      {"assistant.delta", "asst.delta", &Styles::Value},
      {"assistant.end", "asst.end", &Styles::Muted},
      {"session.end", "session", &Styles::PanelTitleActive},
  };
  // An unknown type shows its first ten cells, muted: "workflow.checkpoint" becomes "workflow.c".
  // Known types are matched on the raw text, not the cleaned one.
  std::string label = CutToWidth(drawn, 10);
  const Style* style = &styles_.Muted;
  for (const auto& k : kKnown) {
    if (type == k.type) {
      label = k.label;
      style = &(styles_.*k.style);
      break;
    }
  }
  return style->Render("[" + PadRight(label, 10) + "]");
}

std::string AgentRunModel::RenderEvent(size_t i) const {
  const DrawnEvent& d = drawn_[i];
  std::string out = FormatEventType(events_[i].Type, d.Type);
  const std::string& message = d.Message;
  // Leaves 20 cells for the label and frame, but never cuts below 20: width 60 allows a message of
  // 40 cells.
  if (!message.empty()) out += " " + styles_.Value.Render(Truncate(message, std::max(width_ - 20, 20)));
  return out + "\n";
}

std::string AgentRunModel::WrapInBorder(const std::string& content) const {
  std::string title = "Agent Run";
  if (taskShown_) title += " - " + Truncate(taskShown_->Name, 30);
  return RenderPanelWithTitle(content, title, width_, height_, true, styles_);
}

std::string AgentRunModel::View() const {
  std::string out;
  if (taskShown_) {
    out += "Task: " + styles_.PanelTitleActive.Render(taskShown_->Name) + "\n";
    out += "Agent Status: " + styles_.Muted.Render(taskShown_->AgentStatus);
    // Reading task_ is sound here because SetTask sets taskShown_ only when there is a task.
    if (task_->LastRunID && !task_->LastRunID->empty()) {
      out += " | Run: " + styles_.Muted.Render(taskShown_->LastRunID.value_or(""));
    }
    out += "\n\n";
  }
  // An error hides the loading and empty texts, so a failed load is not mistaken for a run without
  // events.
  if (err_) {
    out += styles_.Muted.Render("Error: " + errLine_) + "\n";
  } else if (loading_) {
    out += styles_.Muted.Render("Loading agent run events...");
  } else if (events_.empty()) {
    out += styles_.Muted.Render("No events found for this agent run");
  } else {
    int total = static_cast<int>(events_.size());
    int last = std::min(total, scroll_ + Rows());
    out += styles_.Label.Width(0).Render("Events (" + std::to_string(total) + "):") + "\n\n";
    for (int i = scroll_; i < last; ++i) out += RenderEvent(static_cast<size_t>(i));
    if (total > Rows()) {
      out += "\n" + styles_.Muted.Render(std::to_string(scroll_ + 1) + "-" + std::to_string(last) + " of " +
                                         std::to_string(total) + " events");
    }
  }
  return WrapInBorder(out);
}

}  // namespace tui
