// The messages of the dashboard's update loop and the commands that produce
// them. A message is a plain value; a command is a function the loop runs on
// a thread of its own, whose one message it then hands to Update.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/planning_records.h"
#include "internal/corvane/records.h"

namespace tui {

// Copies share the one value, which nobody changes once it is made: a
// message that holds a record of megabytes is not copied on its way.
class Msg {
 public:
  Msg() = default;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Msg>)
  Msg(T v) : v_(std::make_shared<const std::any>(std::move(v))) {}  // NOLINT: any message converts
  template <class T>
  const T* As() const {
    return v_ ? std::any_cast<T>(v_.get()) : nullptr;
  }
  bool Empty() const { return !v_ || !v_->has_value(); }

 private:
  std::shared_ptr<const std::any> v_;
};

struct Cmd {
  std::function<Msg()> run;
  // The loop waits this long before running it (one-shot timers).
  std::chrono::milliseconds delay{0};
  explicit operator bool() const { return static_cast<bool>(run); }
};

// Several commands to run concurrently, in no fixed order.
struct BatchMsg {
  std::vector<Cmd> cmds;
};
struct QuitMsg {};
// A key by its name: "a", "enter", "tab", "shift+tab", "up", "ctrl+c", ...
struct KeyMsg {
  std::string key;
};
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// Empty commands dropped; none, the one, or a batch.
Cmd Batch(std::vector<Cmd> cmds);
Cmd Quit();
Cmd Return(Msg m);
Cmd Tick(std::chrono::milliseconds delay, Msg m);

enum class Panel { Projects = 0, Discovery = 1, Changesets = 2, Plans = 3, Tasks = 4 };
inline constexpr Panel kPanelOrder[] = {Panel::Projects, Panel::Discovery, Panel::Changesets, Panel::Plans,
                                        Panel::Tasks};

// A record as the screen draws it: each text of it that the dashboard shows,
// cleaned once, where the reply is read, and cut to what a screen can hold,
// so that no redraw cleans or measures the service's text again; what the
// dashboard does not show is left empty. Null where nobody prepared it.
template <class Record>
using Shown = std::shared_ptr<const Record>;

// Loads carry what they were asked for, so that a late reply for an earlier
// project, or from before a reload, is recognised and dropped: `ProjectID`
// and `Gen`, the panel's load generation when the load was made. A
// project's list is one page; its `Total` is the service's count of all
// the records, 0 when the service gives none.
struct ProjectsLoadedMsg {
  std::vector<corvane::Project> Projects;
  std::int64_t Page = 0, TotalPages = 0, TotalDocs = 0;
  bool HasNextPage = false, Append = false;
  std::uint64_t Gen = 0;
  std::vector<Shown<corvane::Project>> Drawn;  // by record, as prepared on the load's thread
};
// Error messages carry `Line`, the error as the screen says it, prepared on
// the load's thread (empty when the sender did not).
struct ProjectsErrorMsg {
  core::Error Err;
  std::uint64_t Gen = 0;
  std::string Line;
};
// Selections carry `Seq`, the number of the panel's announcement: several
// may be under way at once (a burst of keys), and only the panel's latest
// is applied, so the record shown is the one under the cursor.
struct ProjectSelectedMsg {
  corvane::Project Project;
  std::uint64_t Seq = 0;
  Shown<corvane::Project> Drawn;
};

struct DiscoveryRunsLoadedMsg {
  std::vector<corvane::DiscoveryRun> Runs;
  std::string ProjectID;
  std::uint64_t Gen = 0;
  std::int64_t Total = 0;
  std::vector<Shown<corvane::DiscoveryRun>> Drawn;  // by record, as prepared on the load's thread
};
struct DiscoveryRunsErrorMsg {
  core::Error Err;
  std::string ProjectID;
  std::uint64_t Gen = 0;
  std::string Line;
};
struct DiscoveryRunSelectedMsg {
  corvane::DiscoveryRun Run;
  std::uint64_t Seq = 0;
  Shown<corvane::DiscoveryRun> Drawn;
};
struct ChangesetsLoadedMsg {
  std::vector<corvane::Changeset> Changesets;
  std::string ProjectID;
  std::uint64_t Gen = 0;
  std::int64_t Total = 0;
  std::vector<Shown<corvane::Changeset>> Drawn;  // by record, as prepared on the load's thread
};
struct ChangesetsErrorMsg {
  core::Error Err;
  std::string ProjectID;
  std::uint64_t Gen = 0;
  std::string Line;
};
struct ChangesetSelectedMsg {
  corvane::Changeset Changeset;
  std::uint64_t Seq = 0;
  Shown<corvane::Changeset> Drawn;
};

struct PlansLoadedMsg {
  std::vector<corvane::Plan> Plans;
  std::string ProjectID;
  std::uint64_t Gen = 0;
  std::int64_t Total = 0;
  std::vector<Shown<corvane::Plan>> Drawn;  // by record, as prepared on the load's thread
};
struct PlansErrorMsg {
  core::Error Err;
  std::string ProjectID;
  std::uint64_t Gen = 0;
  std::string Line;
};
struct PlanSelectedMsg {
  corvane::Plan Plan;
  std::uint64_t Seq = 0;
  Shown<corvane::Plan> Drawn;
};
struct TasksLoadedMsg {
  std::vector<corvane::Task> Tasks;
  std::string ProjectID;
  std::uint64_t Gen = 0;
  std::int64_t Total = 0;
  std::vector<Shown<corvane::Task>> Drawn;  // by record, as prepared on the load's thread
};
struct TasksErrorMsg {
  core::Error Err;
  std::string ProjectID;
  std::uint64_t Gen = 0;
  std::string Line;
};
struct TaskSelectedMsg {
  corvane::Task Task;
  std::uint64_t Seq = 0;
  Shown<corvane::Task> Drawn;
};

// One page of a project's list as a load reads and caches it.
template <class Record>
struct ListPage {
  std::vector<Record> Docs;
  std::int64_t Total = 0;
};

struct DebounceTickMsg {
  std::string ProjectID;
};
struct LoadProjectDataMsg {
  std::string ProjectID;
};
// `Seq` numbers the root's focus changes: two focus keys in one read make
// two of these at once, and only the latest is applied.
struct FocusChangedMsg {
  Panel panel = Panel::Projects;
  std::uint64_t Seq = 0;
};
struct RefreshMsg {};
struct CloseAgentRunMsg {};
struct CloseDiscoveryRunMsg {};

}  // namespace tui
