// The dashboard's root model: the five list panels, the details panel, the
// full-screen run views, the shared cache and the help overlay. It routes
// every message, maps the global keys, debounces project selection before
// the project-scoped loads and lays the screen out.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "internal/corvane/services.h"
#include "internal/tui/agent_view.h"
#include "internal/tui/cache.h"
#include "internal/tui/details.h"
#include "internal/tui/discovery_view.h"
#include "internal/tui/lists.h"
#include "internal/tui/msg.h"
#include "internal/tui/projects.h"
#include "internal/tui/styles.h"

namespace tui {

// What the terminal loop drives.
class Program {
 public:
  virtual ~Program() = default;
  virtual Cmd Init() = 0;
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
};

enum class ViewMode { Dashboard = 0, AgentRun = 1, DiscoveryRun = 2 };

struct PanelSizes {
  int listWidth = 0;
  int listHeights[5] = {0, 0, 0, 0, 0};
  int detailsWidth = 0, detailsHeight = 0;
};

// The smallest terminal the layout is drawn on; below it a short message.
inline constexpr int kMinWidth = 40;
inline constexpr int kMinHeight = 16;
inline constexpr std::chrono::milliseconds kDebounce{250};
inline constexpr std::chrono::minutes kCacheTTL{10};

class Model : public Program {
 public:
  // The panels keep the services they load through; `svc` need not outlive
  // the model.
  Model(const corvane::Services& svc, std::string userID, std::shared_ptr<Cache> cache = nullptr);

  Cmd Init() override;
  Cmd Update(const Msg& msg) override;
  std::string View() const override;

  // For tests and the status bar.
  ViewMode Mode() const { return viewMode_; }
  Panel Focused() const { return focusedPanel_; }
  bool HelpShown() const { return showHelp_; }
  const std::string& PendingProjectID() const { return pendingProjectID_; }
  PanelSizes Sizes() const { return sizes_; }
  const std::optional<core::Error>& Err() const { return err_; }
  const ProjectListModel& Projects() const { return projectList_; }
  const DiscoveryListModel& DiscoveryList() const { return discoveryList_; }
  const ChangesetListModel& ChangesetList() const { return changesetList_; }
  const DetailsModel& Details() const { return details_; }
  const PlanListModel& PlanList() const { return planList_; }
  const TaskListModel& TaskList() const { return taskList_; }
  const AgentRunModel& AgentRunView() const { return agentRun_; }

 private:
  Cmd UpdateDashboard(const Msg& msg);
  // An announcement its panel, or a focus change the root, has since
  // followed with another.
  bool Superseded(const Msg& msg) const;
  Cmd UpdateDiscoveryRunView(const Msg& msg);
  Cmd UpdateAgentRunView(const Msg& msg);
  // The key map; true when it consumed the key.
  bool HandleKey(const std::string& key, Cmd* cmd);
  void CycleFocus(int delta);
  void SetFocusedPanel(Panel p);
  Cmd EmitFocusChanged();
  Cmd OpenDiscoveryRunView(const corvane::DiscoveryRun& run, Shown<corvane::DiscoveryRun> drawn);
  Cmd OpenAgentRunView(const corvane::Task& task, Shown<corvane::Task> drawn);
  void LayoutPanels();
  // A size is known and below the smallest layout.
  bool TooSmall() const;
  std::string TooSmallMessage() const;

  // The error of panel `p`'s load stands until its load succeeds again or
  // its project is left; the status bar shows the latest one standing.
  void SetErr(Panel p, const core::Error& e, std::string line);
  void ClearErr(Panel p);
  void ClearProjectErrs();

  std::string RenderStatusBar() const;
  // The status bar's error text: the latest standing error, and the lists
  // that failed when several did; empty when none stands.
  std::string ErrorSummary() const;
  std::string CacheAge() const;
  std::string RenderHelpOverlay() const;
  std::string ViewDiscoveryRun() const;
  std::string ViewAgentRun() const;

  ViewMode viewMode_ = ViewMode::Dashboard;
  Styles styles_;
  std::shared_ptr<Cache> cache_;
  ProjectListModel projectList_;
  DiscoveryListModel discoveryList_;
  ChangesetListModel changesetList_;
  PlanListModel planList_;
  TaskListModel taskList_;
  DetailsModel details_;
  AgentRunModel agentRun_;
  DiscoveryRunModel discoveryRun_;
  bool showHelp_ = false;
  std::string pendingProjectID_;
  // The projects panel's announcement that set pendingProjectID_.
  std::uint64_t pendingSeq_ = 0;
  Panel focusedPanel_ = Panel::Projects;
  // The number of the latest focus change announced.
  std::uint64_t focusSeq_ = 0;
  int width_ = 0, height_ = 0;
  PanelSizes sizes_;
  std::optional<core::Error> err_;
  // By panel: its load's standing error, as the screen says it, and when it
  // came, in errors seen.
  std::optional<core::Error> errs_[5];
  std::string errLines_[5];
  std::uint64_t errAt_[5] = {};
  std::uint64_t errsSeen_ = 0;
};

// The sizes of the list panels and the details panel on a terminal of
// `width` by `height` cells with `focused` the tall list panel.
PanelSizes LayoutFor(int width, int height, Panel focused);

}  // namespace tui
