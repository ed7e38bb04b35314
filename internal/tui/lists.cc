/*
 * Fetches, holds and draws the dashboard's project-scoped lists, one template serving plans,
 * tasks, discovery runs and changesets through their traits. Update drives it: choosing a project
 * empties the list, and a data request or refresh raises gen_ and returns the command made by
 * Load. That command reads the cache or calls the service, and its reply comes back to Update,
 * which drops it unless its project and generation are still current. An accepted reply or a
 * cursor move goes on to Announce, which names the record under the cursor. View draws from this
 * state alone and fetches nothing.
 */
#include "internal/tui/lists.h"

#include <algorithm>

#include "internal/cliio/cliio.h"
#include "internal/tui/details.h"
#include "internal/tui/text.h"

namespace tui {

// The command holds copies of what it needs and not the list itself, since the list may change
// before it runs. It takes gen_ as it stands now, so a caller must raise gen_ before calling Load,
// not after.
template <class Traits>
Cmd ScopedList<Traits>::Load(const std::string& projectID, bool forceRefresh) const {
  // Begin is called when the command is made, not when it runs, so loads are numbered in the order
  // they were asked for. The 0 for an empty project is never stored: that command returns before
  // SetLatest.
  std::uint64_t load = projectID.empty() ? 0 : cache_->Begin(Traits::Key(projectID));
  return Cmd{[service = service_, cache = cache_, projectID, forceRefresh, gen = gen_, load]() -> Msg {
    using Loaded = typename Traits::Loaded;
    using Error = typename Traits::Error;
    if (projectID.empty()) {
      auto err = core::Error::New("project ID is empty");
      return Error{err, projectID, gen, ScreenError(err)};
    }
    std::string key = Traits::Key(projectID);
    // The texts are prepared here, off the screen's thread, once per reply.
    auto loaded = [&](std::vector<Record> docs, std::int64_t total) {
      Loaded m{std::move(docs), projectID, gen, total};
      // Drawn follows the order of Traits::List, which Update also uses to fill items_, so index i
      // means the same record in both.
      for (const auto& r : Traits::List(m)) m.Drawn.push_back(std::make_shared<const Record>(ShownRecord(r)));
      return m;
    };
    // A forced refresh skips only the reading of the cache; its result is still stored below.
    if (!forceRefresh) {
      if (auto hit = cache->Get(key)) {
        // The pointer form of any_cast gives null for a value of another type, and the load then
        // falls through to the service.
        if (auto* page = std::any_cast<ListPage<Record>>(&hit->Value)) return loaded(page->Docs, page->Total);
      }
    }
    auto res = Traits::Fetch(service, projectID);
    // A failed fetch returns before SetLatest, so it stores nothing in the cache.
    if (!res) return Error{res.error(), projectID, gen, ScreenError(res.error())};
    // A load made after this one has the newer list: it alone is kept.
    cache->SetLatest(key, load, *res);
    // Docs may be moved out only now: before SetLatest, the cache would be handed the emptied
    // list.
    return loaded(std::move(res->Docs), res->Total);
  }};
}

// The number goes up even when no record is under the cursor, so an earlier announcement does not
// keep the latest number when the list turns out empty.
template <class Traits>
Cmd ScopedList<Traits>::Announce() {
  ++announced_;
  const Record* r = CursorRecord();
  if (r == nullptr) return {};
  return Return(typename Traits::Selected{*r, announced_, shown_[static_cast<size_t>(cursor_)]});
}

template <class Traits>
Cmd ScopedList<Traits>::Update(const Msg& msg) {
  // This only clears the list and shows it as loading; the fetch waits for LoadProjectDataMsg.
  // Raising gen_ outdates replies still under way, even when the same project is chosen again.
  if (auto* m = msg.As<ProjectSelectedMsg>()) {
    projectID_ = m->Project.ID;
    items_.clear();
    shown_.clear();
    total_ = 0;
    cursor_ = 0;
    err_.reset();
    errLine_.clear();
    loading_ = true;
    ++gen_;
    ++announced_;  // the list it named is gone
    return {};
  }
  if (auto* m = msg.As<LoadProjectDataMsg>()) {
    // A request for a project that has been left since is dropped.
    if (m->ProjectID != projectID_) return {};
    ++gen_;
    return Load(projectID_, false);
  }
  // The records and the cursor stay in place during a refresh, so that the reply can find the same
  // record again.
  if (msg.As<RefreshMsg>() != nullptr) {
    if (projectID_.empty()) return {};
    err_.reset();
    errLine_.clear();
    loading_ = true;
    ++gen_;
    return Load(projectID_, true);
  }
  if (auto* m = msg.As<typename Traits::Loaded>()) {
    if (!Current(m->ProjectID, m->Gen)) return {};
    loading_ = false;
    err_.reset();
    errLine_.clear();
    // The record the cursor was on, found again in the new list below.
    std::string was;
    // Must be read before items_ is replaced. It stays empty when the old list had no record at
    // the cursor.
    if (cursor_ >= 0 && cursor_ < static_cast<int>(items_.size())) was = items_[static_cast<size_t>(cursor_)].ID;
    items_ = Traits::List(*m);
    shown_ = m->Drawn;
    // Prepared here when the reply came without them.
    shown_.resize(items_.size());
    // From here shown_ runs parallel to items_; Announce and View index it by a record's place in
    // items_.
    for (size_t i = 0; i < items_.size(); ++i) shown_[i] = ShownOf(items_[i], shown_[i]);
    total_ = m->Total;
    auto same = std::find_if(items_.begin(), items_.end(), [&](const Record& r) { return r.ID == was; });
    // Without the check for an empty ID, a first load could match a record that has none.
    if (!was.empty() && same != items_.end()) {
      // When the record is gone, a list that keeps its cursor holds the same place if it still
      // exists: cursor 4 stays with five records and goes to 0 with four.
      cursor_ = static_cast<int>(same - items_.begin());
    } else if (!Traits::kKeepCursorOnLoad || cursor_ >= static_cast<int>(items_.size())) {
      cursor_ = 0;
    }
    // Also where the cursor stays: the record under it may be another one
    // now, or another project's list may have been shown before.
    return Announce();
  }
  // The old records are kept, but StateLine puts the error before them.
  if (auto* m = msg.As<typename Traits::Error>()) {
    if (!Current(m->ProjectID, m->Gen)) return {};
    loading_ = false;
    err_ = m->Err;
    errLine_ = SaidOf(*m);
    return {};
  }
  auto* key = msg.As<KeyMsg>();
  // Rows not drawn are not moved over.
  if (key == nullptr || !focused_ || !DrawsRows()) return {};
  int count = static_cast<int>(items_.size());
  if (key->key == "j" || key->key == "down") {
    // An empty list gives count - 1 = -1, so the cursor at 0 does not move.
    if (cursor_ >= count - 1) return {};
    ++cursor_;
    return Announce();
  }
  if (key->key == "k" || key->key == "up") {
    if (cursor_ <= 0) return {};
    --cursor_;
    return Announce();
  }
  return {};
}

// The first state that applies wins, so an error hides the loading text and both hide rows already
// held. An empty result tells View to draw the rows.
template <class Traits>
std::string ScopedList<Traits>::StateLine() const {
  if (projectID_.empty()) return Traits::kNoProject;
  if (err_) return "Error: " + errLine_;
  if (loading_) return Traits::kLoading;
  if (items_.empty()) return Traits::kEmpty;
  return {};
}

template <class Traits>
std::string ScopedList<Traits>::View() const {
  std::string title = Traits::kWord;
  // The counts and the cursor's place are told of rows that are drawn.
  if (!items_.empty() && DrawsRows()) {
    std::string count = std::to_string(items_.size());
    // A first page of a longer list says so.
    if (total_ > static_cast<std::int64_t>(items_.size())) count += " of " + std::to_string(total_);
    // With the cursor at 2, 50 records and a total of 120, the title ends in "3/50 of 120" when
    // focused and "(50 of 120)" when not.
    title += focused_ ? " " + std::to_string(cursor_ + 1) + "/" + count : " (" + count + ")";
  }
  std::string body;
  if (std::string state = StateLine(); !state.empty()) {
    body = styles_.Muted.Render(state);
  } else {
    // A collapsed panel too shows the row under its cursor.
    int visible = std::max(1, height_ - 3);
    // Scrolls just far enough to keep the cursor on the last visible line. At height 10 there are
    // 7 rows, so cursor 9 gives first = 3 and last = 10, drawing rows 3 to 9.
    int first = cursor_ < visible ? 0 : cursor_ - visible + 1;
    int last = std::min(static_cast<int>(items_.size()), first + visible);
    for (int i = first; i < last; ++i) {
      bool selected = i == cursor_ && focused_;
      std::string row = PadRight(Traits::Row(*shown_[static_cast<size_t>(i)], width_, selected, styles_), width_ - 4);
      body += (selected ? styles_.SelectedItem : styles_.UnselectedItem).Render(row);
      if (Traits::kBreakAfterEveryRow || i + 1 < last) body += "\n";
    }
  }
  return RenderPanelWithTitle(body, title, width_, height_, focused_, styles_);
}

namespace {

// A reply's records and the service's count of them all.
template <class Paginated>
auto PageOf(Paginated p) {
  std::int64_t total = 0;
  // Some replies nest the total under Pagination and others carry it themselves; the choice is
  // made at compile time.
  if constexpr (requires { p.Pagination; }) {
    total = p.Pagination.TotalDocs;
  } else {
    total = p.TotalDocs;
  }
  return ListPage<typename decltype(p.Docs)::value_type>{std::move(p.Docs), total};
}

// A selected row's tag gets no colour of its own, leaving its look to the style View puts on the
// whole row.
std::string Tag(const std::string& label, int colour, bool selected) {
  std::string tag = "[" + label + "]";
  return selected ? tag : Style{.fg = Readable(colour)}.Render(tag);
}

}  // namespace

std::string FormatChangesetStatus(const std::string& status, const std::string& prStatus, bool selected) {
  namespace palette = cliio::palette;
  if (status == "creating") return Tag("new", palette::kDarkGrey, selected);
  if (status == "published") return Tag("pub", palette::kGreen, selected);
  if (status == "unpublished") return Tag("draft", palette::kDarkGrey, selected);
  // prStatus counts only for this status. A value not listed, or an empty one, falls back to the
  // plain "PR".
  if (status == "pull_request") {
    if (prStatus == "draft") return Tag("PR-d", palette::kDarkGrey, selected);
    if (prStatus == "closed") return Tag("clsd", palette::kRed, selected);
    if (prStatus == "merged") return Tag("mrgd", palette::kGreen, selected);
    // Conflicts wait for the user, as with the status that says so.
    if (prStatus == "conflicts") return Tag("PR-c", palette::kYellow, selected);
    return Tag("PR", palette::kBlue, selected);
  }
  if (status == "published_with_conflicts") return Tag("conf", palette::kYellow, selected);
  if (status == "pull_request_with_conflicts") return Tag("PR-c", palette::kYellow, selected);
  return Tag("?", palette::kDarkGrey, selected);
}

core::Result<ListPage<corvane::DiscoveryRun>> DiscoveryTraits::Fetch(const corvane::DiscoveryService& s,
                                                                     const std::string& projectID) {
  corvane::ListDiscoveryParams p;
  p.Page = 1;
  p.PerPage = 50;
  auto res = s.ListDiscoveryRuns(core::Context::Background(), projectID, p);
  if (!res) return std::unexpected(res.error());
  return PageOf(std::move(*res));
}

std::string DiscoveryTraits::Row(const Record& r, int width, bool selected, const Styles& styles) {
  // A dash stands for a count that is not set; a count of zero is printed as 0.
  std::string counts =
      (r.VersionCount ? std::to_string(*r.VersionCount) : std::string("-")) + "/" + std::to_string(r.NumVersions);
  // The description gives way to the counts: at width 40, "3/10" takes 4 columns and leaves it 24.
  return StatusGlyph(r.Status, selected, styles) + " " + Truncate(r.TaskDescription, width - Width(counts) - 12) + " " +
         styles.Muted.Render(counts);
}

core::Result<ListPage<corvane::Changeset>> ChangesetTraits::Fetch(const corvane::ChangesetService& s,
                                                                  const std::string& projectID) {
  corvane::ListChangesetsParams p;
  p.Page = 0;
  p.PerPage = 20;
  auto res = s.ListProjectChangesets(core::Context::Background(), projectID, p);
  if (!res) return std::unexpected(res.error());
  return PageOf(std::move(*res));
}

std::string ChangesetTraits::Row(const Record& r, int width, bool selected, const Styles&) {
  // View pads rows to width - 4, and the longest tag, "[draft]", takes 8 columns with its space,
  // hence the 12. At width 40 the name gets 28 columns, filling the row's 36. A longer tag needs a
  // larger number here.
  return FormatChangesetStatus(r.Status, r.PRStatus, selected) + " " + Truncate(r.Name, width - 12);
}

std::string FormatPlanStatus(const std::string& status, bool selected) {
  if (status == "created") return Tag("new", 8, selected);
  if (status == "in_progress") return Tag("plan", 11, selected);
  if (status == "completed") return Tag("done", 10, selected);
  if (status == "failed") return Tag("fail", 9, selected);
  return Tag("?", 8, selected);
}

std::string FormatAgentStatus(const std::string& status, bool selected) {
  // The planning service's words for a task's agent; "?" is kept for a
  // word it does not define.
  if (status == "pending") return Tag("pend", 8, selected);
  if (status == "queued") return Tag("queue", 8, selected);
  if (status == "running") return Tag("run", 11, selected);
  if (status == "ready_for_review") return Tag("rev", 12, selected);
  if (status == "agent_done") return Tag("done", 10, selected);
  if (status == "stopped") return Tag("stop", 8, selected);
  if (status == "failed") return Tag("fail", 9, selected);
  return Tag("?", 8, selected);
}

// The pointer is used unchecked, so it must not be null.
core::Result<ListPage<corvane::Plan>> PlanTraits::Fetch(const std::shared_ptr<corvane::Mirel>& s,
                                                        const std::string& projectID) {
  corvane::ListPlansParams p;
  p.ProjectID = projectID;
  p.Page = 0;
  p.PerPage = 50;
  auto res = s->ListPlans(core::Context::Background(), p);
  if (!res) return std::unexpected(res.error());
  return PageOf(std::move(*res));
}

std::string PlanTraits::Row(const Record& r, int width, bool selected, const Styles&) {
  return FormatPlanStatus(r.Status, selected) + " " + Truncate(r.Name, width - 12);
}

core::Result<ListPage<corvane::Task>> TaskTraits::Fetch(const std::shared_ptr<corvane::Mirel>& s,
                                                        const std::string& projectID) {
  corvane::ListTasksParams p;
  p.Page = 0;
  p.PerPage = 50;
  p.ProjectID = projectID;
  auto res = s->ListTasks(core::Context::Background(), p);
  if (!res) return std::unexpected(res.error());
  return PageOf(std::move(*res));
}

std::string TaskTraits::Row(const Record& r, int width, bool selected, const Styles&) {
  // "[queue]" is the longest tag here, so the 12 again fits exactly.
  return FormatAgentStatus(r.AgentStatus, selected) + " " + Truncate(r.Name, width - 12);
}

// The template's members are defined in this source file, so a list over new traits needs its own
// line here, or other files using it will not link.
template class ScopedList<PlanTraits>;
template class ScopedList<TaskTraits>;
template class ScopedList<DiscoveryTraits>;
template class ScopedList<ChangesetTraits>;

}  // namespace tui
