#include "internal/tui/details.h"

#include <algorithm>

#include "internal/tui/text.h"

namespace tui {

std::string ProgressBar(std::int64_t used, std::int64_t total, int width) {
  if (total <= 0 || width <= 0) return {};
  std::int64_t filled = std::clamp<std::int64_t>(used * width / total, 0, width);
  return Repeat("█", static_cast<int>(filled)) + Repeat("░", width - static_cast<int>(filled));
}

namespace {

// More than any details panel holds: a longer text is cut here, once, so
// that a redraw handles no more than it can show.
constexpr int kShownCells = 1 << 16;

// Cleaned (and so masked) whole before it is cut, as every shown text.
std::string PrepareText(std::string_view raw, int cells = kShownCells) {
  if (raw.empty()) return {};
  std::string shown = Clean(raw);
  // A cell takes at least one byte: a text of no more bytes fits.
  if (static_cast<int>(std::min<size_t>(shown.size(), INT32_MAX)) <= cells) return shown;
  return Truncate(shown, cells);
}

}  // namespace

ShownTexts PrepareTexts(const corvane::Task& t) {
  return {{PrepareText(t.ErrorMessage.value_or("")), PrepareText(t.Description, 500)}};
}
ShownTexts PrepareTexts(const corvane::Plan& p) { return {{PrepareText(p.PlanningPrompt, 500)}}; }
ShownTexts PrepareTexts(const corvane::Changeset& c) { return {{PrepareText(c.Description)}}; }
ShownTexts PrepareTexts(const corvane::DiscoveryRun& r) {
  return {{PrepareText(r.TaskDescription), PrepareText(r.RunningContext, 600)}};
}

const std::string& DetailsModel::TextOf(const Shown& shown, size_t i) {
  static const std::string kNone;
  return shown && i < shown->Texts.size() ? shown->Texts[i] : kNone;
}

std::string FormatTimestamp(const std::string& stamp) { return stamp.size() > 10 ? stamp.substr(0, 10) : stamp; }

Cmd DetailsModel::Update(const Msg& msg) {
  if (auto* m = msg.As<ProjectSelectedMsg>()) {
    project_ = m->Project;
    if (type_ == DetailType::None || type_ == DetailType::Project) type_ = DetailType::Project;
  } else if (auto* m = msg.As<DiscoveryRunSelectedMsg>()) {
    discoveryRun_ = m->Run;
    discoveryRunTexts_ = ShownOf(m->Run, m->Texts);
  } else if (auto* m = msg.As<ChangesetSelectedMsg>()) {
    changeset_ = m->Changeset;
    changesetTexts_ = ShownOf(m->Changeset, m->Texts);
  } else if (auto* m = msg.As<PlanSelectedMsg>()) {
    plan_ = m->Plan;
    planTexts_ = ShownOf(m->Plan, m->Texts);
  } else if (auto* m = msg.As<TaskSelectedMsg>()) {
    task_ = m->Task;
    taskTexts_ = ShownOf(m->Task, m->Texts);
  } else if (auto* m = msg.As<FocusChangedMsg>()) {
    // A panel without a record is shown when it says why (its list is
    // loading, empty or failed): the details never describe a record the
    // focused panel does not hold.
    const bool say = !absent_[static_cast<int>(m->panel)].empty();
    switch (m->panel) {
      case Panel::Projects:
        if (project_) type_ = DetailType::Project;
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
  return {};
}

void DetailsModel::Absent(Panel p, std::string state) {
  switch (p) {
    case Panel::Projects: return;
    case Panel::Discovery: discoveryRun_.reset(); break;
    case Panel::Changesets: changeset_.reset(); break;
    case Panel::Plans: plan_.reset(); break;
    case Panel::Tasks: task_.reset(); break;
  }
  absent_[static_cast<int>(p)] = std::move(state);
}

std::string DetailsModel::Field(std::string_view label, std::string_view value) const {
  return styles_.Label.Render(std::string(label) + ":") + " " + styles_.Value.Render(CleanLine(value)) + "\n";
}

std::string DetailsModel::Row(std::string_view label, std::string_view value) const {
  return styles_.Label.Render(label) + styles_.Value.Render(value) + "\n";
}

std::string DetailsModel::Block(std::string_view label, std::string_view text) const {
  return "\n" + styles_.Label.Render(label) + "\n" + styles_.Muted.Render(WrapCells(text, width_ - 6)) + "\n";
}

std::string DetailsModel::RenderProject() const {
  const auto& p = *project_;
  std::string out = Field("Name", p.Name) + Field("ID", p.ID);
  if (!p.Languages.empty()) {
    std::string langs;
    for (const auto& l : p.Languages) langs += (langs.empty() ? "" : ", ") + l;
    out += Field("Languages", langs);
  }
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
  if (c.NumberOfCommitsAhead > 0) out += Field("Commits Ahead", std::to_string(c.NumberOfCommitsAhead));
  if (c.NumberOfCommitsBehind > 0) out += Field("Commits Behind", std::to_string(c.NumberOfCommitsBehind));
  if (!c.Description.empty()) out += Block("Description:", TextOf(changesetTexts_, 0));
  out += Field("Created", FormatTimestamp(c.CreatedAt)) + Field("Updated", FormatTimestamp(c.UpdatedAt));
  return out;
}

std::string DetailsModel::RenderPlan() const {
  const auto& p = *plan_;
  std::string out = Field("Name", p.Name) + Field("ID", p.ID) + Field("Status", p.Status);
  if (!p.LastAgentRunID.empty()) out += Field("Last Agent Run", p.LastAgentRunID);
  if (!p.Tasks.empty()) out += Field("Tasks", std::to_string(p.Tasks.size()));
  if (!p.PlanningPrompt.empty()) out += Block("Planning Prompt:", TextOf(planTexts_, 0));
  out += Field("Created", FormatTimestamp(p.CreatedAt)) + Field("Updated", FormatTimestamp(p.UpdatedAt));
  return out;
}

std::string DetailsModel::RenderTask() const {
  const auto& t = *task_;
  std::string out = Field("Name", t.Name) + Field("ID", t.ID) + Field("Type", t.TaskType) +
                    Field("Task Status", t.TaskStatus) + Field("Agent Status", t.AgentStatus);
  auto optional = [&](const char* label, const std::optional<std::string>& v) {
    if (v && !v->empty()) out += Field(label, *v);
  };
  optional("Last Run ID", t.LastRunID);
  optional("Changeset", t.ChangesetID);
  optional("PR Status", t.PullRequestStatus);
  if (t.ErrorMessage && !t.ErrorMessage->empty()) out += Block("Error:", TextOf(taskTexts_, 0));
  if (!t.Description.empty()) out += Block("Description:", TextOf(taskTexts_, 1));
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

std::string DetailsModel::RenderDiscoveryRun() const {
  const auto& r = *discoveryRun_;
  int textWidth = width_ - 6;
  std::string out = styles_.Value.Render(Wrap(TextOf(discoveryRunTexts_, 0), textWidth)) + "\n\n";
  out += Row("Status", CleanLine(r.Status));
  std::int64_t used = r.VersionCount.value_or(0);
  out += Row("Budget", ProgressBar(used, r.NumVersions, 20) + " " + std::to_string(used) + "/" +
                           std::to_string(r.NumVersions) + " versions");
  if (!r.Mode.empty()) out += Row("Mode", CleanLine(r.Mode));
  if (!r.RunnerName.empty()) out += Row("Runner", CleanLine(r.RunnerName));
  if (r.ExperimentCount) out += Row("Experiments", std::to_string(*r.ExperimentCount));
  if (!r.MetricsSchema.empty()) out += Row("Metrics", std::to_string(r.MetricsSchema.size()) + " in schema");
  if (!r.ReviewModels.empty()) out += Row("Reviewers", std::to_string(r.ReviewModels.size()) + " models");
  if (!r.CreatedAt.empty()) out += Row("Created", CleanLine(r.CreatedAt));
  if (!r.RunningContext.empty()) {
    out += "\n" + styles_.Label.Render("Agent notes") + "\n" +
           styles_.Muted.Render(Wrap(TextOf(discoveryRunTexts_, 1), textWidth)) + "\n";
  }
  out += "\n" + styles_.Muted.Render("enter: open run (experiments + versions)");
  return out;
}

std::string DetailsModel::View() const {
  std::string title = "Details";
  std::string content;
  // What the panel says in place of the record it lacks.
  auto orAbsent = [&](bool present, Panel p, std::string (DetailsModel::*render)() const) {
    return present ? (this->*render)() : styles_.Muted.Render(WrapCells(absent_[static_cast<int>(p)], width_ - 6));
  };
  switch (type_) {
    case DetailType::Project:
      title = "Project Details";
      content = RenderProject();
      break;
    case DetailType::DiscoveryRun:
      title = "Discovery Run";
      content = orAbsent(discoveryRun_.has_value(), Panel::Discovery, &DetailsModel::RenderDiscoveryRun);
      break;
    case DetailType::Changeset:
      title = "Changeset Details";
      content = orAbsent(changeset_.has_value(), Panel::Changesets, &DetailsModel::RenderChangeset);
      break;
    case DetailType::Plan:
      title = "Plan Details";
      content = orAbsent(plan_.has_value(), Panel::Plans, &DetailsModel::RenderPlan);
      break;
    case DetailType::Task:
      title = "Task Details";
      content = orAbsent(task_.has_value(), Panel::Tasks, &DetailsModel::RenderTask);
      break;
    case DetailType::None: content = styles_.Muted.Render("Select an item to view details"); break;
  }
  // What the frame has no room for is marked as cut, not dropped unseen.
  auto lines = SplitLines(content);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (height_ > 2 && static_cast<int>(lines.size()) > height_ - 2) {
    lines.resize(static_cast<size_t>(height_ - 3));
    lines.push_back(styles_.Muted.Render("…"));
    content = JoinVertical(lines);
  }
  return RenderPanelWithTitle(content, title, width_, height_, true, styles_);
}

}  // namespace tui
