/*
 * Prepares records for drawing and draws the chosen one as a titled panel. ShownRecord turns a raw
 * record into a copy whose texts are already cleaned and cut, so View does not repeat that work.
 * DetailsModel keeps one such copy per panel: Update stores it as selections arrive, Show derives
 * from the focus which kind type_ names, and View renders that kind or the line saying why it has
 * none. Absent drops a record and keeps the reason, except for projects, whose failure comes
 * through projectsError_.
 */
#include "internal/tui/details.h"

#include <algorithm>

#include "internal/tui/text.h"

namespace tui {

std::string ProgressBar(std::int64_t used, std::int64_t total, int width) {
  if (total <= 0 || width <= 0) return {};
  // Multiplies before dividing, as used / total alone would round to 0 for any unfinished run: 3
  // of 8 in 20 cells is 60 / 8 = 7 filled and 13 empty. The clamp keeps both Repeat counts from
  // going negative when `used` is below 0 or over the total.
  std::int64_t filled = std::clamp<std::int64_t>(used * width / total, 0, width);
  return Repeat("█", static_cast<int>(filled)) + Repeat("░", width - static_cast<int>(filled));
}

std::string ShownText(std::string_view raw, int cells) {
  if (raw.empty()) return {};
  // Cleaned before it is measured or cut, so the limit applies to the text as drawn. The size is
  // capped at INT32_MAX below because a larger one could turn negative in the cast to int and pass
  // as short.
  std::string shown = Clean(raw);
  // A cell takes at least one byte: a text of no more bytes fits.
  if (static_cast<int>(std::min<size_t>(shown.size(), INT32_MAX)) <= cells) return shown;
  return Truncate(shown, cells);
}

std::string ShownLine(std::string_view raw, int cells) {
  if (raw.empty()) return {};
  std::string shown = CleanLine(raw);
  // The byte count is tried first because it is cheap; Width is measured only for a text with more
  // bytes than cells, which may still fit when its characters take several bytes each.
  if (static_cast<int>(std::min<size_t>(shown.size(), INT32_MAX)) <= cells || Width(shown) <= cells) return shown;
  // One cell is held back for the "…", so the result stays within `cells`.
  return CutToWidth(shown, cells - 1) + "…";
}

namespace {

// Keeps an absent value absent instead of turning it into an empty text.
std::optional<std::string> LineOf(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  return ShownLine(*raw);
}

}  // namespace

// Starts from a blank record, so a field not assigned here keeps its default in the copy. A view
// that begins to show another field needs it added here first; the same holds for the overloads
// below.
corvane::Project ShownRecord(const corvane::Project& p) {
  corvane::Project s;
  s.ID = ShownLine(p.ID);
  s.Name = ShownLine(p.Name);
  if (!p.Languages.empty()) {
    std::string langs;
    // Joined before cleaning, so the cut applies to the whole row: "Go" and "C++" become the
    // single element "Go, C++", which RenderProject reads with front(). With no languages the list
    // stays empty and the row is left out.
    for (const auto& l : p.Languages) langs += (langs.empty() ? "" : ", ") + l;
    s.Languages = {ShownLine(langs)};
  }
  s.GitURL = ShownLine(p.GitURL);
  s.NumberOfConstructs = p.NumberOfConstructs;
  s.CreatedAt = ShownLine(p.CreatedAt);
  s.UpdatedAt = ShownLine(p.UpdatedAt);
  return s;
}

corvane::Task ShownRecord(const corvane::Task& t) {
  corvane::Task s;
  s.ID = ShownLine(t.ID);
  s.Name = ShownLine(t.Name);
  s.TaskType = ShownLine(t.TaskType);
  s.TaskStatus = ShownLine(t.TaskStatus);
  s.AgentStatus = ShownLine(t.AgentStatus);
  s.LastRunID = LineOf(t.LastRunID);
  s.ChangesetID = LineOf(t.ChangesetID);
  s.PullRequestStatus = LineOf(t.PullRequestStatus);
  // Left unset when the task has no error, which RenderTask takes as no error block.
  if (t.ErrorMessage) s.ErrorMessage = ShownText(*t.ErrorMessage);
  s.Description = ShownText(t.Description, 500);
  s.Affordances = t.Affordances;
  s.CreatedAt = ShownLine(t.CreatedAt);
  s.UpdatedAt = ShownLine(t.UpdatedAt);
  return s;
}

corvane::Plan ShownRecord(const corvane::Plan& p) {
  corvane::Plan s;
  s.ID = ShownLine(p.ID);
  s.Name = ShownLine(p.Name);
  s.Status = ShownLine(p.Status);
  s.LastAgentRunID = ShownLine(p.LastAgentRunID);
  // Blank tasks that only carry the count RenderPlan prints; do not read their fields.
  s.Tasks.resize(p.Tasks.size());
  s.PlanningPrompt = ShownText(p.PlanningPrompt, 500);
  s.CreatedAt = ShownLine(p.CreatedAt);
  s.UpdatedAt = ShownLine(p.UpdatedAt);
  return s;
}

corvane::Changeset ShownRecord(const corvane::Changeset& c) {
  corvane::Changeset s;
  s.ID = ShownLine(c.ID);
  s.Name = ShownLine(c.Name);
  s.Status = ShownLine(c.Status);
  s.PublishedToBranchName = ShownLine(c.PublishedToBranchName);
  s.PRUrl = ShownLine(c.PRUrl);
  s.PRStatus = ShownLine(c.PRStatus);
  s.PRBaseBranchName = ShownLine(c.PRBaseBranchName);
  s.NumberOfCommitsAhead = c.NumberOfCommitsAhead;
  s.NumberOfCommitsBehind = c.NumberOfCommitsBehind;
  s.Description = ShownText(c.Description);
  s.CreatedAt = ShownLine(c.CreatedAt);
  s.UpdatedAt = ShownLine(c.UpdatedAt);
  return s;
}

corvane::DiscoveryRun ShownRecord(const corvane::DiscoveryRun& r) {
  corvane::DiscoveryRun s;
  // A row of its list and wrapped in the details, which both take its line
  // breaks as spaces.
  s.TaskDescription = ShownLine(r.TaskDescription, kShownCells);
  s.Status = ShownLine(r.Status);
  // Counts are copied as they are, and an absent one stays absent: RenderDiscoveryRun treats a
  // missing VersionCount as 0 but leaves out a missing ExperimentCount.
  s.VersionCount = r.VersionCount;
  s.NumVersions = r.NumVersions;
  s.Mode = ShownLine(r.Mode);
  s.RunnerName = ShownLine(r.RunnerName);
  s.ExperimentCount = r.ExperimentCount;
  s.MetricsSchema.resize(r.MetricsSchema.size());
  s.ReviewModels.resize(r.ReviewModels.size());
  s.CreatedAt = ShownLine(r.CreatedAt);
  s.RunningContext = ShownText(r.RunningContext, 600);
  return s;
}

// Keeps the first ten bytes, the length of a date written YYYY-MM-DD. The text is not parsed, so a
// shorter one, or an empty one, comes back unchanged.
std::string FormatTimestamp(const std::string& stamp) { return stamp.size() > 10 ? stamp.substr(0, 10) : stamp; }

// A selection replaces its panel's record whether or not that panel has the focus, so the record
// is ready when the focus gets there. A message of any other kind returns before Show and leaves
// the view as it was.
Cmd DetailsModel::Update(const Msg& msg) {
  if (auto* m = msg.As<ProjectSelectedMsg>()) {
    project_ = ShownOf(m->Project, m->Drawn);
    // A project fills the panel while nothing else is shown, even when the focus is on a list that
    // is still loading. Once a run, changeset, plan or task is on view, a newly selected project
    // does not push it out here.
    if (type_ == DetailType::None || type_ == DetailType::Project) type_ = DetailType::Project;
  } else if (auto* m = msg.As<DiscoveryRunSelectedMsg>()) {
    discoveryRun_ = ShownOf(m->Run, m->Drawn);
  } else if (auto* m = msg.As<ChangesetSelectedMsg>()) {
    changeset_ = ShownOf(m->Changeset, m->Drawn);
  } else if (auto* m = msg.As<PlanSelectedMsg>()) {
    plan_ = ShownOf(m->Plan, m->Drawn);
  } else if (auto* m = msg.As<TaskSelectedMsg>()) {
    task_ = ShownOf(m->Task, m->Drawn);
  } else if (auto* m = msg.As<FocusChangedMsg>()) {
    focused_ = m->panel;
  } else {
    return {};
  }
  // The focused panel is described as soon as it has something to show,
  // even when the focus came before its list (or the project) had loaded.
  Show(focused_);
  return {};
}

// With neither a record nor a line to say, type_ is left alone and the previous view stays. The
// panel's value indexes absent_, so it must lie between 0 and 4.
void DetailsModel::Show(Panel p) {
  // A panel without a record is shown when it says why (its list is
  // loading, empty or failed): the details never describe a record the
  // focused panel does not hold.
  const bool say = !absent_[static_cast<int>(p)].empty();
  switch (p) {
    case Panel::Projects:
      // Projects have no line in absent_, since Absent returns early for them; their error takes
      // its place.
      if (project_ || !projectsError_.empty()) type_ = DetailType::Project;
      break;
    case Panel::Discovery:
      if (discoveryRun_ || say) type_ = DetailType::DiscoveryRun;
      break;
    case Panel::Changesets:
      if (changeset_ || say) type_ = DetailType::Changeset;
      break;
    case Panel::Plans:
      if (plan_ || say) type_ = DetailType::Plan;
      break;
    case Panel::Tasks:
      if (task_ || say) type_ = DetailType::Task;
      break;
  }
}

// Forgets the record before storing the reason, because View prefers a record to a line. The
// reverse needs no cleanup: when a record arrives later, the old line stays in absent_ but is not
// drawn while the record is there.
void DetailsModel::Absent(Panel p, std::string state) {
  switch (p) {
    // The selected project is kept, and `state` is ignored.
    case Panel::Projects: return;
    case Panel::Discovery: discoveryRun_.reset(); break;
    case Panel::Changesets: changeset_.reset(); break;
    case Panel::Plans: plan_.reset(); break;
    case Panel::Tasks: task_.reset(); break;
  }
  absent_[static_cast<int>(p)] = std::move(state);
  // Only the focused panel may change what is on view; for another one the line waits until it
  // takes the focus.
  if (p == focused_) Show(p);
}

// The values are the shown record's, cleaned and cut when it was prepared.
std::string DetailsModel::Field(std::string_view label, std::string_view value) const {
  return styles_.Label.Render(std::string(label) + ":") + " " + styles_.Value.Render(value) + "\n";
}

// Unlike Field, adds neither a colon nor a space, so any gap before the value has to come from the
// Label style.
std::string DetailsModel::Row(std::string_view label, std::string_view value) const {
  return styles_.Label.Render(label) + styles_.Value.Render(value) + "\n";
}

// The wrap width follows the panel: 80 cells wide gives lines of up to 74. It is worked out at
// each drawing, so a resize needs no new record.
std::string DetailsModel::Block(std::string_view label, std::string_view text) const {
  return "\n" + styles_.Label.Render(label) + "\n" + styles_.Muted.Render(WrapCells(text, width_ - 6)) + "\n";
}

std::string DetailsModel::Said(std::string_view state) const {
  return styles_.Muted.Render(WrapCells(state, width_ - 6));
}

// Name and ID are always given a row; the others appear only when they hold something, so a sparse
// project has no blank rows.
std::string DetailsModel::RenderProject() const {
  const auto& p = *project_;
  std::string out = Field("Name", p.Name) + Field("ID", p.ID);
  if (!p.Languages.empty()) out += Field("Languages", p.Languages.front());
  if (!p.GitURL.empty()) out += Field("Git URL", p.GitURL);
  if (p.NumberOfConstructs > 0) out += Field("Constructs", std::to_string(p.NumberOfConstructs));
  if (!p.CreatedAt.empty()) out += Field("Created", FormatTimestamp(p.CreatedAt));
  if (!p.UpdatedAt.empty()) out += Field("Updated", FormatTimestamp(p.UpdatedAt));
  return out;
}

std::string DetailsModel::RenderChangeset() const {
  const auto& c = *changeset_;
  std::string out = Field("Name", c.Name) + Field("ID", c.ID) + Field("Status", c.Status);
  if (!c.PublishedToBranchName.empty()) out += Field("Branch", c.PublishedToBranchName);
  if (!c.PRUrl.empty()) out += Field("PR URL", c.PRUrl);
  if (!c.PRStatus.empty()) out += Field("PR Status", c.PRStatus);
  if (!c.PRBaseBranchName.empty()) out += Field("Base Branch", c.PRBaseBranchName);
  // Zero commits ahead or behind gets no row.
  if (c.NumberOfCommitsAhead > 0) out += Field("Commits Ahead", std::to_string(c.NumberOfCommitsAhead));
  if (c.NumberOfCommitsBehind > 0) out += Field("Commits Behind", std::to_string(c.NumberOfCommitsBehind));
  if (!c.Description.empty()) out += Block("Description:", c.Description);
  out += Field("Created", FormatTimestamp(c.CreatedAt)) + Field("Updated", FormatTimestamp(c.UpdatedAt));
  return out;
}

// Tasks appear as a number only, and the prompt is the one long text, wrapped in a block of its
// own.
std::string DetailsModel::RenderPlan() const {
  const auto& p = *plan_;
  std::string out = Field("Name", p.Name) + Field("ID", p.ID) + Field("Status", p.Status);
  if (!p.LastAgentRunID.empty()) out += Field("Last Agent Run", p.LastAgentRunID);
  if (!p.Tasks.empty()) out += Field("Tasks", std::to_string(p.Tasks.size()));
  if (!p.PlanningPrompt.empty()) out += Block("Planning Prompt:", p.PlanningPrompt);
  out += Field("Created", FormatTimestamp(p.CreatedAt)) + Field("Updated", FormatTimestamp(p.UpdatedAt));
  return out;
}

std::string DetailsModel::RenderTask() const {
  const auto& t = *task_;
  std::string out = Field("Name", t.Name) + Field("ID", t.ID) + Field("Type", t.TaskType) +
                    Field("Task Status", t.TaskStatus) + Field("Agent Status", t.AgentStatus);
  // Skips a value that is absent and also one that is empty, including one that cleaning left
  // empty, since the test is made on the prepared text.
  auto optional = [&](const char* label, const std::optional<std::string>& v) {
    if (v && !v->empty()) out += Field(label, *v);
  };
  optional("Last Run ID", t.LastRunID);
  optional("Changeset", t.ChangesetID);
  optional("PR Status", t.PullRequestStatus);
  if (t.ErrorMessage && !t.ErrorMessage->empty()) out += Block("Error:", *t.ErrorMessage);
  if (!t.Description.empty()) out += Block("Description:", t.Description);
  // The flags become words in a fixed order: CanStart with CanRetry reads "start, retry". The
  // Actions row is drawn even with no flag set, and then says "none".
  std::vector<std::string> actions;
  const auto& a = t.Affordances;
  if (a.CanStart) actions.push_back("start");
  if (a.CanStop) actions.push_back("stop");
  if (a.CanRetry) actions.push_back("retry");
  if (a.CanResume) actions.push_back("resume");
  if (a.CanCreatePullRequest) actions.push_back("create PR");
  std::string joined;
  for (const auto& s : actions) joined += (joined.empty() ? "" : ", ") + s;
  out += "\n" + styles_.Label.Render("Actions:") + " " +
         (actions.empty() ? styles_.Muted.Render("none") : styles_.Value.Render(joined)) + "\n";
  out += Field("Created", FormatTimestamp(t.CreatedAt)) + Field("Updated", FormatTimestamp(t.UpdatedAt));
  return out;
}

// Lays the run out with Row, not Field, and its task text comes first without a label. Mode,
// runner, lists, creation time and notes take up room only when present.
std::string DetailsModel::RenderDiscoveryRun() const {
  const auto& r = *discoveryRun_;
  int textWidth = width_ - 6;
  std::string out = styles_.Value.Render(Wrap(r.TaskDescription, textWidth)) + "\n\n";
  out += Row("Status", r.Status);
  // A run without a count is drawn as unused. With 10 of 40 versions the bar has 10 * 20 / 40 = 5
  // filled cells and the text says "10/40 versions"; with a budget of 0 the bar is empty and only
  // the numbers remain.
  std::int64_t used = r.VersionCount.value_or(0);
  out += Row("Budget", ProgressBar(used, r.NumVersions, 20) + " " + std::to_string(used) + "/" +
                           std::to_string(r.NumVersions) + " versions");
  if (!r.Mode.empty()) out += Row("Mode", r.Mode);
  if (!r.RunnerName.empty()) out += Row("Runner", r.RunnerName);
  // Tests presence, not size, so a reported count of 0 is still shown.
  if (r.ExperimentCount) out += Row("Experiments", std::to_string(*r.ExperimentCount));
  if (!r.MetricsSchema.empty()) out += Row("Metrics", std::to_string(r.MetricsSchema.size()) + " in schema");
  if (!r.ReviewModels.empty()) out += Row("Reviewers", std::to_string(r.ReviewModels.size()) + " models");
  // The stamp is shown whole here, not shortened to its date as in the other records.
  if (!r.CreatedAt.empty()) out += Row("Created", r.CreatedAt);
  if (!r.RunningContext.empty()) {
    out += "\n" + styles_.Label.Render("Agent notes") + "\n" + styles_.Muted.Render(Wrap(r.RunningContext, textWidth)) +
           "\n";
  }
  // Being the last line, this hint is the first to go when View cuts a panel that is too tall.
  out += "\n" + styles_.Muted.Render("enter: open run (experiments + versions)");
  return out;
}

// Builds the whole panel from the stored state on each call and changes nothing.
std::string DetailsModel::View() const {
  std::string title = "Details";
  std::string content;
  // What the panel says in place of the record it lacks.
  auto orAbsent = [&](bool present, Panel p, std::string (DetailsModel::*render)() const) {
    // The renderers passed in dereference their record unchecked, so presence is tested before the
    // call. This also covers a record that Absent dropped while its kind was on view.
    return present ? (this->*render)() : Said(absent_[static_cast<int>(p)]);
  };
  switch (type_) {
    case DetailType::Project:
      title = "Project Details";
      // The projects panel shows its error in place of every row.
      content = projectsError_.empty() ? RenderProject() : Said(projectsError_);
      break;
    case DetailType::DiscoveryRun:
      title = "Discovery Run";
      content = orAbsent(discoveryRun_ != nullptr, Panel::Discovery, &DetailsModel::RenderDiscoveryRun);
      break;
    case DetailType::Changeset:
      title = "Changeset Details";
      content = orAbsent(changeset_ != nullptr, Panel::Changesets, &DetailsModel::RenderChangeset);
      break;
    case DetailType::Plan:
      title = "Plan Details";
      content = orAbsent(plan_ != nullptr, Panel::Plans, &DetailsModel::RenderPlan);
      break;
    case DetailType::Task:
      title = "Task Details";
      content = orAbsent(task_ != nullptr, Panel::Tasks, &DetailsModel::RenderTask);
      break;
    case DetailType::None:
      // Until something is shown, a failed projects load replaces the prompt, as there may be
      // nothing to select.
      content = projectsError_.empty() ? styles_.Muted.Render("Select an item to view details") : Said(projectsError_);
      break;
  }
  // What the frame has no room for is marked as cut, not dropped unseen.
  auto lines = SplitLines(content);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Two lines of the height are not available to content. At height 10, 12 lines are cut to 7 and
  // the "…" makes 8. The test for more than 2 also keeps height_ - 3 from going negative, which as
  // a size_t would be a huge resize.
  if (height_ > 2 && static_cast<int>(lines.size()) > height_ - 2) {
    lines.resize(static_cast<size_t>(height_ - 3));
    lines.push_back(styles_.Muted.Render("…"));
    content = JoinVertical(lines);
  }
  return RenderPanelWithTitle(content, title, width_, height_, true, styles_);
}

}  // namespace tui
