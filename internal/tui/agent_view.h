// The full-screen view of what the coding agent did in a task's last run:
// a header with the task, then the run's events one a line, scrollable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/corvane/agents.h"
#include "internal/corvane/planning_records.h"
#include "internal/tui/msg.h"
#include "internal/tui/styles.h"

namespace tui {

// An event as the view draws it: its type and its message, each a line
// cleaned once (ShownLine), where the reply is read.
struct DrawnEvent {
  std::string Type, Message;
};

// The view's own load results. `RunID` and `Gen` (the view's opening count
// when the load was made) tell a late reply of an earlier opening, which is
// dropped.
struct AgentRunEventsLoadedMsg {
  std::vector<corvane::AgentRunEvent> Events;
  std::string RunID;
  std::uint64_t Gen = 0;
  std::vector<DrawnEvent> Drawn;  // by event, as prepared on the load's thread
};
struct AgentRunEventsErrorMsg {
  core::Error Err;
  std::string RunID;
  std::uint64_t Gen = 0;
  std::string Line;  // the error as the view says it, prepared on the load's thread
};

class AgentRunModel {
 public:
  AgentRunModel(std::shared_ptr<corvane::Ravelin> ravelin, Styles styles)
      : styles_(std::move(styles)), ravelin_(std::move(ravelin)) {}

  Cmd Init() const { return {}; }
  // Resets the view for `task` and gives the load of its last run, or none
  // when it has no run. `drawn` is the task as the dashboard draws it,
  // prepared now when not given.
  Cmd SetTask(std::optional<corvane::Task> task, Shown<corvane::Task> drawn = nullptr);
  Cmd Update(const Msg& msg);
  std::string View() const;
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }

  int Scroll() const { return scroll_; }
  bool Loading() const { return loading_; }

 private:
  int Rows() const;
  int MaxScroll() const;
  bool Current(const std::string& runID, std::uint64_t gen) const;
  std::string RenderEvent(size_t i) const;
  std::string FormatEventType(const std::string& type, const std::string& drawn) const;
  std::string WrapInBorder(const std::string& content) const;

  std::optional<corvane::Task> task_;
  // The task and the events as the view draws them: no redraw cleans.
  Shown<corvane::Task> taskShown_;
  std::vector<corvane::AgentRunEvent> events_;
  std::vector<DrawnEvent> drawn_;
  int scroll_ = 0;
  bool loading_ = false;
  std::optional<core::Error> err_;
  std::string errLine_;  // err_ as the view says it
  int width_ = 0, height_ = 0;
  std::uint64_t gen_ = 0;
  Styles styles_;
  std::shared_ptr<corvane::Ravelin> ravelin_;
};

}  // namespace tui
