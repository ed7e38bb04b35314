// The project-scoped list panels: one pattern, told once as a template, and
// one traits record per panel for what differs (records, service, texts,
// rows). Each follows the selected project at once, fetches only when the
// root confirms the selection, serves fresh lists from the shared cache and
// drops replies that belong to another project or an earlier load.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/corvane/changesets.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/planning.h"
#include "internal/tui/cache.h"
#include "internal/tui/msg.h"
#include "internal/tui/styles.h"

namespace tui {

template <class Traits>
class ScopedList {
 public:
  using Record = typename Traits::Record;
  using Service = typename Traits::Service;

  ScopedList(Service service, std::shared_ptr<Cache> cache, Styles styles)
      : styles_(std::move(styles)), service_(std::move(service)), cache_(std::move(cache)) {}

  Cmd Init() { return {}; }
  Cmd Update(const Msg& msg);
  std::string View() const;
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  void SetFocused(bool focused) { focused_ = focused; }
  std::optional<Record> Selected() const {
    if (const Record* r = CursorRecord()) return *r;
    return std::nullopt;
  }
  // The same without a copy (a record may hold megabytes of text): null
  // when nothing is under the cursor.
  // While the panel shows a line in place of its rows (an error, a load)
  // no record is under the cursor: keys act on what is drawn alone.
  const Record* CursorRecord() const {
    if (!DrawsRows() || cursor_ < 0 || cursor_ >= static_cast<int>(items_.size())) return nullptr;
    return &items_[static_cast<size_t>(cursor_)];
  }
  // The record under the cursor as the screen draws it; null when none.
  Shown<Record> CursorShown() const {
    if (!DrawsRows() || cursor_ < 0 || cursor_ >= static_cast<int>(shown_.size())) return nullptr;
    return shown_[static_cast<size_t>(cursor_)];
  }
  // Whether a reply made for `projectID` at generation `gen` is still wanted.
  bool Current(const std::string& projectID, std::uint64_t gen) const { return projectID == projectID_ && gen == gen_; }
  // Whether announcement `seq` is the latest, still naming the record under
  // the cursor.
  bool Latest(std::uint64_t seq) const { return seq == announced_; }
  const std::string& ProjectID() const { return projectID_; }
  // The line the panel shows in place of its rows (no project, an error,
  // loading, an empty list); empty when it shows rows.
  std::string StateLine() const;
  // The held error as the screen says it; empty when none is held.
  const std::string& ErrorText() const { return errLine_; }
  // Whether the panel draws its rows, not a line in their place.
  bool DrawsRows() const { return StateLine().empty(); }

  // The load of `projectID`'s records, made from this panel as it stands.
  Cmd Load(const std::string& projectID, bool forceRefresh) const;

 private:
  Cmd Announce();

  std::vector<Record> items_;
  // By item: the record as the screen draws it.
  std::vector<Shown<Record>> shown_;
  // The service's count of the project's records, of which items_ is the first page.
  std::int64_t total_ = 0;
  int cursor_ = 0;
  std::string projectID_;
  bool loading_ = false;
  std::optional<core::Error> err_;
  // err_ as the screen says it (ScreenError).
  std::string errLine_;
  bool focused_ = false;
  int width_ = 0, height_ = 0;
  Styles styles_;
  Service service_;
  std::shared_ptr<Cache> cache_;
  // Bumped by every selection and load; replies made before it are dropped.
  std::uint64_t gen_ = 0;
  // Bumped by every announcement and whenever the record under the cursor
  // changes without one.
  std::uint64_t announced_ = 0;
};

struct DiscoveryTraits {
  using Record = corvane::DiscoveryRun;
  using Service = corvane::DiscoveryService;
  using Loaded = DiscoveryRunsLoadedMsg;
  using Error = DiscoveryRunsErrorMsg;
  using Selected = DiscoveryRunSelectedMsg;
  static constexpr const char* kWord = "Discovery";
  static constexpr const char* kNoProject = "Select a project";
  static constexpr const char* kLoading = "Loading...";
  static constexpr const char* kEmpty = "No discovery runs";
  // The discovery panel keeps its cursor on reload.
  static constexpr bool kKeepCursorOnLoad = true;
  static constexpr bool kBreakAfterEveryRow = false;
  static std::string Key(const std::string& projectID) { return DiscoveryRunsKey(projectID); }
  static core::Result<ListPage<Record>> Fetch(const Service& s, const std::string& projectID);
  static const std::vector<Record>& List(const Loaded& m) { return m.Runs; }
  // `r` as the screen draws it (ShownRecord).
  static std::string Row(const Record& r, int width, bool selected, const Styles& styles);
};

struct ChangesetTraits {
  using Record = corvane::Changeset;
  using Service = corvane::ChangesetService;
  using Loaded = ChangesetsLoadedMsg;
  using Error = ChangesetsErrorMsg;
  using Selected = ChangesetSelectedMsg;
  static constexpr const char* kWord = "Changesets";
  static constexpr const char* kNoProject = "Select a project";
  static constexpr const char* kLoading = "Loading...";
  static constexpr const char* kEmpty = "No changesets";
  static constexpr bool kKeepCursorOnLoad = false;
  static constexpr bool kBreakAfterEveryRow = true;
  static std::string Key(const std::string& projectID) { return ChangesetsKey(projectID); }
  static core::Result<ListPage<Record>> Fetch(const Service& s, const std::string& projectID);
  static const std::vector<Record>& List(const Loaded& m) { return m.Changesets; }
  // `r` as the screen draws it (ShownRecord).
  static std::string Row(const Record& r, int width, bool selected, const Styles& styles);
};

struct PlanTraits {
  using Record = corvane::Plan;
  using Service = std::shared_ptr<corvane::Mirel>;
  using Loaded = PlansLoadedMsg;
  using Error = PlansErrorMsg;
  using Selected = PlanSelectedMsg;
  static constexpr const char* kWord = "Plans";
  static constexpr const char* kNoProject = "Select a project to view plans";
  static constexpr const char* kLoading = "Loading plans...";
  static constexpr const char* kEmpty = "No plans found";
  static constexpr bool kKeepCursorOnLoad = false;
  static constexpr bool kBreakAfterEveryRow = true;
  static std::string Key(const std::string& projectID) { return PlansKey(projectID); }
  static core::Result<ListPage<Record>> Fetch(const Service& s, const std::string& projectID);
  static const std::vector<Record>& List(const Loaded& m) { return m.Plans; }
  // `r` as the screen draws it (ShownRecord).
  static std::string Row(const Record& r, int width, bool selected, const Styles& styles);
};

struct TaskTraits {
  using Record = corvane::Task;
  using Service = std::shared_ptr<corvane::Mirel>;
  using Loaded = TasksLoadedMsg;
  using Error = TasksErrorMsg;
  using Selected = TaskSelectedMsg;
  static constexpr const char* kWord = "Tasks";
  static constexpr const char* kNoProject = "Select a project to view tasks";
  static constexpr const char* kLoading = "Loading tasks...";
  static constexpr const char* kEmpty = "No tasks found";
  static constexpr bool kKeepCursorOnLoad = false;
  static constexpr bool kBreakAfterEveryRow = true;
  static std::string Key(const std::string& projectID) { return TasksKey(projectID); }
  static core::Result<ListPage<Record>> Fetch(const Service& s, const std::string& projectID);
  static const std::vector<Record>& List(const Loaded& m) { return m.Tasks; }
  // `r` as the screen draws it (ShownRecord).
  static std::string Row(const Record& r, int width, bool selected, const Styles& styles);
};

using DiscoveryListModel = ScopedList<DiscoveryTraits>;
using ChangesetListModel = ScopedList<ChangesetTraits>;
extern template class ScopedList<DiscoveryTraits>;
extern template class ScopedList<ChangesetTraits>;
using PlanListModel = ScopedList<PlanTraits>;
using TaskListModel = ScopedList<TaskTraits>;
extern template class ScopedList<PlanTraits>;
extern template class ScopedList<TaskTraits>;

// Status tags "[label]", coloured unless the row is selected.
std::string FormatChangesetStatus(const std::string& status, const std::string& prStatus, bool selected);
std::string FormatPlanStatus(const std::string& status, bool selected);
std::string FormatAgentStatus(const std::string& status, bool selected);

}  // namespace tui
