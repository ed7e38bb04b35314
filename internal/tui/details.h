// The details panel: the full record of what the list panels announce,
// switching to the record of the panel that takes the focus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
  // The projects panel's failed load, said whole while it stands (empty:
  // none): its panel shows the error in place of the rows, and so do the
  // details in place of the project.
  void ProjectsFailed(std::string state) { projectsError_ = std::move(state); }

 private:
  // Shows panel `p`'s record, or why it has none, when it has either.
  void Show(Panel p);
  std::string RenderProject() const;
  std::string RenderDiscoveryRun() const;
  std::string RenderChangeset() const;
  std::string RenderPlan() const;
  std::string RenderTask() const;
  std::string Field(std::string_view label, std::string_view value) const;
  std::string Row(std::string_view label, std::string_view value) const;
  // A prepared text under its label, wrapped to the panel.
  std::string Block(std::string_view label, std::string_view text) const;
  // A line the panel says in place of a record, wrapped to the panel.
  std::string Said(std::string_view state) const;

  DetailType type_ = DetailType::None;
  Panel focused_ = Panel::Projects;
  // The records as the screen draws them (ShownRecord); null until reported.
  Shown<corvane::Project> project_;
  Shown<corvane::DiscoveryRun> discoveryRun_;
  Shown<corvane::Changeset> changeset_;
  Shown<corvane::Plan> plan_;
  Shown<corvane::Task> task_;
  // By panel: the line shown in place of an absent record, empty when the
  // panel has never been told of one.
  std::string absent_[5];
  std::string projectsError_;
  int width_ = 0, height_ = 0;
  Styles styles_;
};

// The record as the dashboard draws it (see Shown): every text it shows
// cleaned whole (and so masked) and then cut, a one-line text to more cells
// than a screen holds, a task's description and a plan's prompt to 500, a
// run's agent notes to 600; lists it shows only the size of keep only their
// size. A project's languages come as one text, joined as they are shown.
corvane::Project ShownRecord(const corvane::Project& p);
corvane::Task ShownRecord(const corvane::Task& t);
corvane::Plan ShownRecord(const corvane::Plan& p);
corvane::Changeset ShownRecord(const corvane::Changeset& c);
corvane::DiscoveryRun ShownRecord(const corvane::DiscoveryRun& r);
// The cleaning of every text a record shows, for the views that draw texts
// of their own too: cleaned whole (and so masked), then cut past `cells`
// cells; a text keeps its line breaks, a line has them as spaces and marks
// its cut with "…". The defaults hold more than any panel, or any line, of a
// screen.
inline constexpr int kShownCells = 1 << 16;
inline constexpr int kLineCells = 1 << 12;
std::string ShownText(std::string_view raw, int cells = kShownCells);
std::string ShownLine(std::string_view raw, int cells = kLineCells);
// The record as a message carries it: `shown`, or prepared now when the
// sender had none.
template <class Record>
Shown<Record> ShownOf(const Record& r, const Shown<Record>& shown) {
  return shown ? shown : std::make_shared<const Record>(ShownRecord(r));
}

// "█" for the used share of `width` cells, "░" for the rest.
std::string ProgressBar(std::int64_t used, std::int64_t total, int width);
// The date part of a time stamp text.
std::string FormatTimestamp(const std::string& stamp);

}  // namespace tui
