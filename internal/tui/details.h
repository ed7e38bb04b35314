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
  // Panel `p` of the selected project has nothing under its cursor: the
  // record it last announced is forgotten (it may be another project's),
  // and while its panel is shown the details show `state`, the line the
  // panel itself shows (loading, empty, an error).
  void Absent(Panel p, std::string state);

 private:
  std::string RenderProject() const;
  std::string RenderDiscoveryRun() const;
  std::string RenderChangeset() const;
  std::string RenderPlan() const;
  std::string RenderTask() const;
  std::string Field(std::string_view label, std::string_view value) const;
  std::string Row(std::string_view label, std::string_view value) const;
  // A prepared text under its label, wrapped to the panel.
  std::string Block(std::string_view label, std::string_view text) const;
  // Text `i` of the selected record's prepared texts.
  static const std::string& TextOf(const Shown& shown, size_t i);

  DetailType type_ = DetailType::None;
  std::optional<corvane::Project> project_;
  std::optional<corvane::DiscoveryRun> discoveryRun_;
  std::optional<corvane::Changeset> changeset_;
  std::optional<corvane::Plan> plan_;
  std::optional<corvane::Task> task_;
  Shown discoveryRunTexts_, changesetTexts_, planTexts_, taskTexts_;
  // By panel: the line shown in place of an absent record, empty when the
  // panel has never been told of one.
  std::string absent_[5];
  int width_ = 0, height_ = 0;
  Styles styles_;
};

// The long texts the details panel shows of a record, cleaned whole and
// then cut: a task's error and description, a plan's prompt, a changeset's
// description, a discovery run's task description and agent notes.
ShownTexts PrepareTexts(const corvane::Task& t);
ShownTexts PrepareTexts(const corvane::Plan& p);
ShownTexts PrepareTexts(const corvane::Changeset& c);
ShownTexts PrepareTexts(const corvane::DiscoveryRun& r);
// The prepared texts as a message carries them: `shown`, or prepared now
// when the sender had none.
template <class Record>
Shown ShownOf(const Record& r, const Shown& shown) {
  return shown ? shown : std::make_shared<const ShownTexts>(PrepareTexts(r));
}

// "█" for the used share of `width` cells, "░" for the rest.
std::string ProgressBar(std::int64_t used, std::int64_t total, int width);
// The date part of a time stamp text.
std::string FormatTimestamp(const std::string& stamp);

}  // namespace tui
