/*
 * Routes every message of the terminal dashboard and draws its screen. Update unpacks batches,
 * holds keys back on a screen too small, then hands the message to the open view or the dashboard;
 * whatever a view does not claim goes on to the dashboard, so loads are never lost behind it. The
 * dashboard pass first settles focus, pending project and held errors, then lets the panels handle
 * the message, and last brings the details in line with them. Sequence numbers tie announcements
 * to the cursor or focus that made them, since replies may arrive out of order.
 */
#include "internal/tui/model.h"

#include <algorithm>

#include "internal/cliio/cliio.h"
#include "internal/tui/text.h"

namespace tui {

// Splits the screen into a column of lists and the details, with one row left for the status bar.
// Unfocused lists get 3 rows and the focused one the rest: at height 40 with five panels that is
// 40 - 15 + 2 = 27, and 27 + 4 * 3 = 39.
PanelSizes LayoutFor(int width, int height, Panel focused) {
  PanelSizes s;
  // A third of the width, capped at 48: width 120 gives 40 and leaves 79 for the details, width
  // 200 gives 48 and leaves 151. The column taken off below is the blank one View puts between the
  // two.
  s.listWidth = std::min(width / 3, 48);
  constexpr int n = static_cast<int>(std::size(kPanelOrder));
  // The floor keeps a focused panel no smaller than the others on a short screen; the column is
  // then taller than the height it was given.
  int tall = std::max(height - 3 * n + 2, 3);
  for (int i = 0; i < n; ++i) s.listHeights[i] = kPanelOrder[i] == focused ? tall : 3;
  s.detailsWidth = width - s.listWidth - 1;
  s.detailsHeight = height - 1;
  return s;
}

// A null cache is replaced by a new one, so the four project-scoped lists share one cache either
// way. The project list is given none.
Model::Model(const corvane::Services& svc, std::string userID, std::shared_ptr<Cache> cache)
    : styles_(DefaultStyles()),
      cache_(cache ? std::move(cache) : std::make_shared<Cache>(kCacheTTL)),
      projectList_(svc.Projects(), std::move(userID), styles_),
      discoveryList_(svc.Discovery(), cache_, styles_),
      changesetList_(svc.Changesets(), cache_, styles_),
      planList_(svc.MirelPtr(), cache_, styles_),
      taskList_(svc.MirelPtr(), cache_, styles_),
      details_(styles_),
      agentRun_(svc.AgentsPtr(), styles_),
      discoveryRun_(svc.Discovery(), styles_) {
  SetFocusedPanel(Panel::Projects);
}

Cmd Model::Init() {
  return Batch({projectList_.Init(), discoveryList_.Init(), changesetList_.Init(), planList_.Init(), taskList_.Init(),
                details_.Init()});
}

// The heights come in kPanelOrder's order but are handed out here by fixed index, so that order
// has to stay projects, discovery, changesets, plans, tasks. Runs again on each focus change and
// resize, as both move the heights.
void Model::LayoutPanels() {
  sizes_ = LayoutFor(width_, height_, focusedPanel_);
  projectList_.SetSize(sizes_.listWidth, sizes_.listHeights[0]);
  discoveryList_.SetSize(sizes_.listWidth, sizes_.listHeights[1]);
  changesetList_.SetSize(sizes_.listWidth, sizes_.listHeights[2]);
  planList_.SetSize(sizes_.listWidth, sizes_.listHeights[3]);
  taskList_.SetSize(sizes_.listWidth, sizes_.listHeights[4]);
  details_.SetSize(sizes_.detailsWidth, sizes_.detailsHeight);
}

void Model::SetFocusedPanel(Panel p) {
  focusedPanel_ = p;
  projectList_.SetFocused(p == Panel::Projects);
  discoveryList_.SetFocused(p == Panel::Discovery);
  changesetList_.SetFocused(p == Panel::Changesets);
  planList_.SetFocused(p == Panel::Plans);
  taskList_.SetFocused(p == Panel::Tasks);
  // The focused panel is the tall one.
  LayoutPanels();
}

// Steps through kPanelOrder and wraps at both ends. Adding n keeps the remainder from going
// negative: from index 0 with delta -1 and five panels, (0 - 1 + 5) % 5 is 4, the last one. This
// holds for any delta down to -n.
void Model::CycleFocus(int delta) {
  constexpr int n = static_cast<int>(std::size(kPanelOrder));
  auto it = std::find(std::begin(kPanelOrder), std::end(kPanelOrder), focusedPanel_);
  if (it == std::end(kPanelOrder)) {
    SetFocusedPanel(Panel::Projects);
    return;
  }
  int i = static_cast<int>(it - std::begin(kPanelOrder));
  SetFocusedPanel(kPanelOrder[(i + delta + n) % n]);
}

// Call it after the focus has moved, as it captures the panel focused now. Raising focusSeq_ makes
// Superseded drop any focus message still on its way.
Cmd Model::EmitFocusChanged() { return Return(FocusChangedMsg{focusedPanel_, ++focusSeq_}); }

// The size is set before the run is. One row is kept back for the hint bar ViewDiscoveryRun puts
// underneath. UpdateDiscoveryRunView takes off the same row on a resize, so change both together.
Cmd Model::OpenDiscoveryRunView(const corvane::DiscoveryRun& run, Shown<corvane::DiscoveryRun> drawn) {
  viewMode_ = ViewMode::DiscoveryRun;
  discoveryRun_.SetSize(width_, height_ - 1);
  return discoveryRun_.SetRun(run, std::move(drawn));
}

// The margin of 4 both ways is repeated in UpdateAgentRunView for resizes; the two must agree or
// the view changes size at the first resize.
Cmd Model::OpenAgentRunView(const corvane::Task& task, Shown<corvane::Task> drawn) {
  viewMode_ = ViewMode::AgentRun;
  agentRun_.SetSize(width_ - 4, height_ - 4);
  return agentRun_.SetTask(task, std::move(drawn));
}

// True means the key is used up: UpdateDashboard returns the command at once and no panel sees the
// key. False lets the key go on to the panels, and a command set before returning false is still
// batched with theirs.
bool Model::HandleKey(const std::string& k, Cmd* cmd) {
  // The digit is an index into kPanelOrder: '3' - '1' is 2, the third panel. The upper bound has
  // to follow the number of entries there.
  if (k.size() == 1 && k[0] >= '1' && k[0] <= '5') {
    SetFocusedPanel(kPanelOrder[k[0] - '1']);
    *cmd = EmitFocusChanged();
    return true;
  }
  if (k == "tab" || k == "l" || k == "right") {
    CycleFocus(+1);
    *cmd = EmitFocusChanged();
    return true;
  }
  if (k == "shift+tab" || k == "h" || k == "left") {
    CycleFocus(-1);
    *cmd = EmitFocusChanged();
    return true;
  }
  if (k == "?") {
    showHelp_ = true;
    return true;
  }
  if (k == "q" || k == "ctrl+c") {
    *cmd = Quit();
    return true;
  }
  if (k == "enter") {
    // The cursor has left the project whose records the panels still hold,
    // and its announcement has not arrived: Enter would open one of them.
    if (!projectList_.Latest(pendingSeq_)) return false;
    // Only these two panels open a view. Elsewhere, or with no record under the cursor, Enter
    // falls through to false and is left to the panels.
    if (focusedPanel_ == Panel::Discovery) {
      if (const auto* run = discoveryList_.CursorRecord()) {
        *cmd = OpenDiscoveryRunView(*run, discoveryList_.CursorShown());
        return true;
      }
    }
    if (focusedPanel_ == Panel::Tasks) {
      if (const auto* task = taskList_.CursorRecord()) {
        *cmd = OpenAgentRunView(*task, taskList_.CursorShown());
        return true;
      }
    }
    return false;
  }
  // The four cached lists are dropped before RefreshMsg goes out, so a load it sets off cannot be
  // served the old page. With no project chosen there is nothing to drop and no message is sent.
  if (k == "r") {
    if (!pendingProjectID_.empty()) {
      cache_->Invalidate(DiscoveryRunsKey(pendingProjectID_));
      cache_->Invalidate(ChangesetsKey(pendingProjectID_));
      cache_->Invalidate(PlansKey(pendingProjectID_));
      cache_->Invalidate(TasksKey(pendingProjectID_));
      *cmd = Return(RefreshMsg{});
    }
    return false;
  }
  return false;
}

// Holds one error per panel, a newer one replacing the older. The stamp from errsSeen_ records the
// order of failures across panels, which ClearErr and ErrorSummary use to find the latest.
void Model::SetErr(Panel p, const core::Error& e, std::string line) {
  const auto i = static_cast<size_t>(p);
  errs_[i] = e;
  errLines_[i] = std::move(line);
  errAt_[i] = ++errsSeen_;
  err_ = e;
}

// Drops one panel's error and falls back to the most recent one still held. With plans failed at
// stamp 3 and tasks at 5, clearing tasks makes the plans error err_ again; with none left err_
// stays empty.
void Model::ClearErr(Panel p) {
  const auto i = static_cast<size_t>(p);
  if (!errs_[i]) return;
  errs_[i].reset();
  errLines_[i].clear();
  err_.reset();
  std::uint64_t latest = 0;
  for (size_t k = 0; k < std::size(errs_); ++k) {
    if (errs_[k] && errAt_[k] > latest) {
      latest = errAt_[k];
      err_ = errs_[k];
    }
  }
}

void Model::ClearProjectErrs() {
  for (Panel p : {Panel::Discovery, Panel::Changesets, Panel::Plans, Panel::Tasks}) ClearErr(p);
}

// Only messages that carry a sequence number can be out of date here. Loads and errors pass, and
// are checked by project and generation through Current instead.
bool Model::Superseded(const Msg& msg) const {
  if (auto* m = msg.As<ProjectSelectedMsg>()) return !projectList_.Latest(m->Seq);
  if (auto* m = msg.As<DiscoveryRunSelectedMsg>()) return !discoveryList_.Latest(m->Seq);
  if (auto* m = msg.As<ChangesetSelectedMsg>()) return !changesetList_.Latest(m->Seq);
  if (auto* m = msg.As<PlanSelectedMsg>()) return !planList_.Latest(m->Seq);
  if (auto* m = msg.As<TaskSelectedMsg>()) return !taskList_.Latest(m->Seq);
  if (auto* m = msg.As<FocusChangedMsg>()) return m->Seq != focusSeq_;
  return false;
}

Cmd Model::UpdateDashboard(const Msg& msg) {
  // Announcements and focus changes are delivered in the order their
  // threads end, not the order of the keys: one the cursor or the focus has
  // moved on from reaches no one.
  if (Superseded(msg)) return {};
  Cmd root;
  if (auto* key = msg.As<KeyMsg>()) {
    // Open help takes every key, so nothing moves behind it. Here q and ctrl+c close the help and
    // do not quit.
    if (showHelp_) {
      const std::string& k = key->key;
      if (k == "?" || k == "q" || k == "esc" || k == "ctrl+c") showHelp_ = false;
      return {};
    }
    if (HandleKey(key->key, &root)) return root;
  } else if (auto* m = msg.As<ProjectsErrorMsg>()) {
    // Only errors the panel still wants reach the status bar.
    if (projectList_.Current(m->Gen)) SetErr(Panel::Projects, m->Err, SaidOf(*m));
  } else if (auto* m = msg.As<DiscoveryRunsErrorMsg>()) {
    if (discoveryList_.Current(m->ProjectID, m->Gen)) SetErr(Panel::Discovery, m->Err, SaidOf(*m));
  } else if (auto* m = msg.As<ChangesetsErrorMsg>()) {
    if (changesetList_.Current(m->ProjectID, m->Gen)) SetErr(Panel::Changesets, m->Err, SaidOf(*m));
  } else if (auto* m = msg.As<PlansErrorMsg>()) {
    if (planList_.Current(m->ProjectID, m->Gen)) SetErr(Panel::Plans, m->Err, SaidOf(*m));
  } else if (auto* m = msg.As<TasksErrorMsg>()) {
    if (taskList_.Current(m->ProjectID, m->Gen)) SetErr(Panel::Tasks, m->Err, SaidOf(*m));
  } else if (auto* m = msg.As<ProjectsLoadedMsg>()) {
    if (projectList_.Current(m->Gen)) ClearErr(Panel::Projects);
  } else if (auto* m = msg.As<DiscoveryRunsLoadedMsg>()) {
    if (discoveryList_.Current(m->ProjectID, m->Gen)) ClearErr(Panel::Discovery);
  } else if (auto* m = msg.As<ChangesetsLoadedMsg>()) {
    if (changesetList_.Current(m->ProjectID, m->Gen)) ClearErr(Panel::Changesets);
  } else if (auto* m = msg.As<PlansLoadedMsg>()) {
    if (planList_.Current(m->ProjectID, m->Gen)) ClearErr(Panel::Plans);
  } else if (auto* m = msg.As<TasksLoadedMsg>()) {
    if (taskList_.Current(m->ProjectID, m->Gen)) ClearErr(Panel::Tasks);
  } else if (auto* m = msg.As<ProjectSelectedMsg>()) {
    // What failed for the project left is no longer shown anywhere.
    if (m->Project.ID != pendingProjectID_) ClearProjectErrs();
    // ID and sequence number are kept as a pair: the ID says which project to load, the number
    // whether the cursor is still on it. Enter and the debounce tick both check the number.
    pendingProjectID_ = m->Project.ID;
    pendingSeq_ = m->Seq;
    // Waits before loading so that running down the list does not fetch each project passed.
    // Moving over A and B to C, the ticks for A and B find C pending and load nothing.
    root = Tick(kDebounce, DebounceTickMsg{pendingProjectID_});
  } else if (auto* m = msg.As<DebounceTickMsg>()) {
    // Not while the cursor has moved on and its announcement is still on
    // its way: that project is the one to load.
    if (m->ProjectID == pendingProjectID_ && projectList_.Latest(pendingSeq_)) {
      root = Return(LoadProjectDataMsg{m->ProjectID});
    }
  } else if (auto* m = msg.As<WindowSizeMsg>()) {
    width_ = m->width;
    height_ = m->height;
    LayoutPanels();
  }
  // The panels come after the root's own state and before the checks below, which read the cursors
  // and state lines this message may just have changed.
  Cmd projects = projectList_.Update(msg);
  Cmd discovery = discoveryList_.Update(msg);
  Cmd changesets = changesetList_.Update(msg);
  Cmd plans = planList_.Update(msg);
  Cmd tasks = taskList_.Update(msg);
  details_.Update(msg);
  // What a panel of the selected project last announced is gone once
  // nothing is under its cursor (another project chosen, its list empty or
  // failed): the details show what the panel shows instead.
  auto absent = [&](Panel p, const auto& list) {
    // A list that has no project yet is passed over; only one that follows a project can have lost
    // its record.
    if (!list.ProjectID().empty() && !list.CursorRecord()) details_.Absent(p, list.StateLine());
  };
  absent(Panel::Discovery, discoveryList_);
  absent(Panel::Changesets, changesetList_);
  absent(Panel::Plans, planList_);
  absent(Panel::Tasks, taskList_);
  // Passed on each time, with an empty text when no error is held, so the details also learn that
  // a failure is over.
  details_.ProjectsFailed(projectList_.ErrorText().empty() ? std::string() : "Error: " + projectList_.ErrorText());
  return Batch({root, projects, discovery, changesets, plans, tasks});
}

Cmd Model::UpdateDiscoveryRunView(const Msg& msg) {
  if (msg.As<CloseDiscoveryRunMsg>() != nullptr) {
    viewMode_ = ViewMode::Dashboard;
    return {};
  }
  if (auto* key = msg.As<KeyMsg>()) {
    if (key->key == "q" || key->key == "ctrl+c") return Quit();
    return discoveryRun_.Update(msg);
  }
  if (msg.As<DiscoveryRunLoadedMsg>() != nullptr) return discoveryRun_.Update(msg);
  // No return here: the dashboard needs the new size too, or its panels would have the old layout
  // once the view closes.
  if (auto* m = msg.As<WindowSizeMsg>()) discoveryRun_.SetSize(m->width, m->height - 1);
  // Everything else is the dashboard's: its loads keep reaching their panels
  // while the view is open.
  return UpdateDashboard(msg);
}

Cmd Model::UpdateAgentRunView(const Msg& msg) {
  if (msg.As<CloseAgentRunMsg>() != nullptr) {
    viewMode_ = ViewMode::Dashboard;
    return {};
  }
  if (auto* key = msg.As<KeyMsg>()) {
    if (key->key == "q" || key->key == "ctrl+c") return Quit();
    return agentRun_.Update(msg);
  }
  if (msg.As<AgentRunEventsLoadedMsg>() != nullptr || msg.As<AgentRunEventsErrorMsg>() != nullptr) {
    return agentRun_.Update(msg);
  }
  if (auto* m = msg.As<WindowSizeMsg>()) agentRun_.SetSize(m->width - 4, m->height - 4);
  // As with the discovery-run view, the dashboard's own loads go on.
  return UpdateDashboard(msg);
}

Cmd Model::Update(const Msg& msg) {
  // Unpacked before any routing, so each command's result comes back as a message of its own and
  // is routed by the view open at that time.
  if (auto* batch = msg.As<BatchMsg>()) return Batch(batch->cmds);
  // While the screen is too small the panels are hidden: a key must not
  // move or open what the user cannot see. Quitting still works.
  if (auto* key = msg.As<KeyMsg>(); key != nullptr && TooSmall()) {
    if (key->key == "q" || key->key == "ctrl+c") return Quit();
    return {};
  }
  switch (viewMode_) {
    case ViewMode::DiscoveryRun: return UpdateDiscoveryRunView(msg);
    case ViewMode::AgentRun: return UpdateAgentRunView(msg);
    case ViewMode::Dashboard: break;
  }
  return UpdateDashboard(msg);
}

// The age is read from the changesets entry alone, by the cache's own clock. Units are cut, not
// rounded: 59 seconds gives "59s", 3599 gives "59m" and 7199 gives "1h". Empty without a project
// or an entry.
std::string Model::CacheAge() const {
  if (pendingProjectID_.empty()) return {};
  auto entry = cache_->Get(ChangesetsKey(pendingProjectID_));
  if (!entry) return {};
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(entry->Age(cache_->Now())).count();
  if (secs < 60) return "cached " + std::to_string(secs) + "s ago";
  if (secs >= 3600) return "cached " + std::to_string(secs / 3600) + "h ago";
  return "cached " + std::to_string(secs / 60) + "m ago";
}

std::string Model::RenderStatusBar() const {
  std::vector<Hint> hints{{"←→", "panels"}, {"↑↓", "move"}, {"r", "refresh"}};
  // Enter is offered only where HandleKey would find a record to open, so the hint goes away while
  // a panel shows an error or a load.
  if (focusedPanel_ == Panel::Discovery && discoveryList_.CursorRecord()) hints.push_back({"enter", "open run"});
  if (focusedPanel_ == Panel::Tasks && taskList_.CursorRecord()) hints.push_back({"enter", "view run"});
  hints.push_back({"?", "help"});
  hints.push_back({"q", "quit"});
  std::string line = RenderHints(hints, styles_);
  // The error goes first because the final cut takes the end of the line. It gets at most half the
  // width, 40 columns of 80, so some key hints remain beside it.
  if (std::string said = ErrorSummary(); !said.empty()) {
    line = Style{.fg = cliio::palette::kRed}.Render(CutMarked(said, std::max(width_ / 2, 4))) +
           styles_.Muted.Render(" • ") + line;
  }
  if (auto age = CacheAge(); !age.empty()) line += styles_.Muted.Render(" • " + age);
  // The bar never wraps: what does not fit is cut, and marked so.
  int inner = std::max(width_ - 2, 0);
  line = CutMarked(line, inner);
  return styles_.StatusBar.Width(width_).Render(line);
}

// One failure reads "Error: " and its line. With plans failed at stamp 4 and tasks at 7 the text
// is "Error loading tasks, plans: " and the tasks line. kNames is indexed like errs_, by the value
// of Panel, so its order must match.
std::string Model::ErrorSummary() const {
  static constexpr const char* kNames[] = {"projects", "discovery runs", "changesets", "plans", "tasks"};
  // One past the last index stands for no error found yet.
  size_t latest = std::size(errs_);
  for (size_t i = 0; i < std::size(errs_); ++i) {
    if (errs_[i] && (latest == std::size(errs_) || errAt_[i] > errAt_[latest])) latest = i;
  }
  if (latest == std::size(errs_)) return {};
  // The latest failure's list first: the reason after them is its.
  std::string lists = kNames[latest];
  int failed = 1;
  for (size_t i = 0; i < std::size(errs_); ++i) {
    if (errs_[i] && i != latest) {
      lists += std::string(", ") + kNames[i];
      ++failed;
    }
  }
  if (failed == 1) return "Error: " + errLines_[latest];
  return "Error loading " + lists + ": " + errLines_[latest];
}

std::string Model::RenderHelpOverlay() const {
  // Written by hand, so a key changed in HandleKey has to be changed here as well.
  static const Hint kKeys[] = {
      {"← → or h/l", "move between panels"},
      {"↑ ↓ or j/k", "move selection"},
      {"enter", "open selection (discovery run, task run)"},
      {"r", "refresh current project's data"},
      {"1-5 / tab", "jump / cycle panels"},
      {"?", "toggle this help"},
      {"q / ctrl+c", "quit"},
  };
  std::string content = styles_.PanelTitleActive.Render("Keybindings") + "\n\n";
  for (const auto& [key, desc] : kKeys) {
    content += styles_.HelpKey.Render(PadRight(key, 18)) + styles_.HelpDesc.Render(desc) + "\n";
  }
  return PlaceCenter(width_, height_, RenderBox(content, cliio::palette::kGreen, 1, 3));
}

std::string Model::ViewDiscoveryRun() const {
  std::vector<Hint> hints{{"↑↓", "navigate"}, {"←→", "switch pane"}, {"r", "refresh"}, {"esc", "back"}, {"q", "quit"}};
  return JoinVertical({discoveryRun_.View(), styles_.StatusBar.Render(RenderHints(hints, styles_))});
}

std::string Model::ViewAgentRun() const {
  std::vector<Hint> hints{{"↑↓", "scroll"}, {"g/G", "top/bottom"}, {"esc", "back"}, {"q", "quit"}};
  return JoinVertical({agentRun_.View(), styles_.StatusBar.Render(RenderHints(hints, styles_))});
}

// A size of 0 means none is known yet and does not count as too small; View shows its loading line
// for it. A screen of exactly the minimum is large enough.
bool Model::TooSmall() const { return width_ > 0 && height_ > 0 && (width_ < kMinWidth || height_ < kMinHeight); }

std::string Model::TooSmallMessage() const {
  const std::string need = "need " + std::to_string(kMinWidth) + "x" + std::to_string(kMinHeight);
  const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
  // The size it needs is what the user acts on: it is never cut, the rest
  // gives way first.
  for (const std::string& text :
       {"Terminal too small: " + size + ", " + need, "Too small: " + size + ", " + need, "Too small, " + need, need}) {
    if (Width(text) <= width_) return text;
  }
  return "need\n" + std::to_string(kMinWidth) + "x" + std::to_string(kMinHeight);
}

// The order of the checks matters: an unknown size comes first, and a screen too small hides open
// views and help alike. Help is drawn for the dashboard only.
std::string Model::View() const {
  if (width_ == 0 || height_ == 0) return "Loading...";
  if (TooSmall()) return TooSmallMessage();
  if (viewMode_ == ViewMode::DiscoveryRun) return ViewDiscoveryRun();
  if (viewMode_ == ViewMode::AgentRun) return ViewAgentRun();
  if (showHelp_) return RenderHelpOverlay();
  std::string left = JoinVertical(
      {projectList_.View(), discoveryList_.View(), changesetList_.View(), planList_.View(), taskList_.View()});
  std::string body = JoinHorizontal({left, " ", details_.View()});
  return JoinVertical({body, RenderStatusBar()});
}

}  // namespace tui
