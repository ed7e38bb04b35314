// The details panel: the full record of what the list panels announce,
// switching to the record of the panel that takes the focus.
#pragma once

#include <optional>
#include <string>

#include "internal/tui/msg.h"
#include "internal/tui/styles.h"

namespace tui {

enum class DetailType { None = 0, Project, DiscoveryRun, Changeset, Plan, Task };

class DetailsModel {
 public:
  explicit DetailsModel(Styles styles) : styles_(std::move(styles)) {}
  Cmd Init() { return {}; }
  // Never returns a command.
  Cmd Update(const Msg& msg);
  std::string View() const;
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  DetailType Type() const { return type_; }

 private:
  std::string RenderProject() const;
  std::string RenderDiscoveryRun() const;
  std::string RenderChangeset() const;
  std::string RenderPlan() const;
  std::string RenderTask() const;
  std::string Field(std::string_view label, std::string_view value) const;
  std::string Row(std::string_view label, std::string_view value) const;
  std::string Block(std::string_view label, std::string_view text) const;

  DetailType type_ = DetailType::None;
  std::optional<corvane::Project> project_;
  std::optional<corvane::DiscoveryRun> discoveryRun_;
  std::optional<corvane::Changeset> changeset_;
  std::optional<corvane::Plan> plan_;
  std::optional<corvane::Task> task_;
  int width_ = 0, height_ = 0;
  Styles styles_;
};

// "█" for the used share of `width` cells, "░" for the rest.
std::string ProgressBar(std::int64_t used, std::int64_t total, int width);
// The date part of a time stamp text.
std::string FormatTimestamp(const std::string& stamp);

}  // namespace tui
