#include "internal/tui/projects.h"

#include <algorithm>
#include <utility>

#include "internal/core/context.h"
#include "internal/tui/details.h"
#include "internal/tui/text.h"

namespace tui {

ProjectListModel::ProjectListModel(corvane::ProjectService service, std::string userID, Styles styles)
    : styles_(std::move(styles)), service_(std::move(service)), userID_(std::move(userID)) {}

Cmd ProjectListModel::Init() { return LoadProjects(1, false); }

Cmd ProjectListModel::LoadProjects(std::int64_t page, bool append) const {
  return Cmd{[service = service_, userID = userID_, page, append, gen = gen_]() -> Msg {
    corvane::ListProjectsParams params;
    params.Page = page;
    params.PerPage = 20;
    if (!userID.empty()) params.UserIDs = {userID};
    auto res = service.ListProjects(core::Context::Background(), params);
    if (!res) return ProjectsErrorMsg{res.error(), gen, ScreenError(res.error())};
    ProjectsLoadedMsg m{
        std::move(res->Docs), res->Page, res->TotalPages, res->TotalDocs, res->HasNextPage, append, gen};
    // The texts are prepared here, off the screen's thread, once per reply.
    for (const auto& p : m.Projects) m.Drawn.push_back(std::make_shared<const corvane::Project>(ShownRecord(p)));
    return m;
  }};
}

std::optional<corvane::Project> ProjectListModel::SelectedProject() const {
  if (cursor_ < 0 || cursor_ >= static_cast<int>(projects_.size())) return std::nullopt;
  return projects_[static_cast<size_t>(cursor_)];
}

Cmd ProjectListModel::Announce() {
  ++announced_;
  auto p = SelectedProject();
  if (!p) return {};
  announcedID_ = p->ID;
  return Return(ProjectSelectedMsg{*p, announced_, shown_[static_cast<size_t>(cursor_)]});
}

Cmd ProjectListModel::Update(const Msg& msg) {
  if (auto* m = msg.As<ProjectsErrorMsg>()) {
    if (!Current(m->Gen)) return {};
    loading_ = false;
    appending_ = false;
    heldMoves_ = 0;
    err_ = m->Err;
    errLine_ = SaidOf(*m);
    return {};
  }
  if (auto* m = msg.As<ProjectsLoadedMsg>()) {
    if (!Current(m->Gen)) return {};
    loading_ = false;
    appending_ = false;
    err_.reset();
    errLine_.clear();
    // The project the cursor was on, found again in a reloaded first page.
    std::string was = m->Append ? std::string() : announcedID_;
    // Prepared here when the reply came without them.
    std::vector<Shown<corvane::Project>> drawn = m->Drawn;
    drawn.resize(m->Projects.size());
    for (size_t i = 0; i < drawn.size(); ++i) drawn[i] = ShownOf(m->Projects[i], drawn[i]);
    if (m->Append) {
      projects_.insert(projects_.end(), m->Projects.begin(), m->Projects.end());
      shown_.insert(shown_.end(), drawn.begin(), drawn.end());
    } else {
      projects_ = m->Projects;
      shown_ = std::move(drawn);
    }
    page_ = m->Page;
    totalPages_ = m->TotalPages;
    totalDocs_ = m->TotalDocs;
    hasNextPage_ = m->HasNextPage;
    // A further page leaves the cursor on the project it named: announced
    // again, the project's panels would empty, reload and lose their
    // cursors. The moves that waited for it are made now.
    if (m->Append) {
      const int held = std::exchange(heldMoves_, 0);
      if (held > 0) return MoveDown(held);
      if (auto p = SelectedProject(); p && p->ID == announcedID_) return {};
    } else {
      auto same = std::find_if(projects_.begin(), projects_.end(),
                               [&](const corvane::Project& p) { return !was.empty() && p.ID == was; });
      cursor_ = same == projects_.end() ? 0 : static_cast<int>(same - projects_.begin());
    }
    return Announce();
  }
  auto* key = msg.As<KeyMsg>();
  if (key == nullptr || !focused_) return {};
  const std::string& k = key->key;
  if (k == "r") {
    err_.reset();
    errLine_.clear();
    loading_ = true;
    appending_ = false;
    heldMoves_ = 0;
    ++announced_;  // what is under way names a list being replaced
    ++gen_;
    return LoadProjects(1, false);
  }
  // The error stands in place of every row: none is moved over.
  if (err_) return {};
  if (k == "j" || k == "down") return MoveDown(1);
  if (k == "k" || k == "up") {
    // A move down still waiting is taken back first, as typed.
    if (heldMoves_ > 0) {
      --heldMoves_;
      return {};
    }
    if (cursor_ <= 0) return {};
    --cursor_;
    return Announce();
  }
  return {};
}

Cmd ProjectListModel::MoveDown(int n) {
  const int count = static_cast<int>(projects_.size());
  const int moved = std::clamp(count - 1 - cursor_, 0, n);
  cursor_ += moved;
  std::vector<Cmd> cmds;
  if (moved > 0) cmds.push_back(Announce());
  if (cursor_ >= count - 3 && hasNextPage_ && !loading_) {
    loading_ = true;
    appending_ = true;
    cmds.push_back(LoadProjects(page_ + 1, true));
  }
  // Past the last row while the next page loads, the moves wait for it.
  if (appending_) heldMoves_ += n - moved;
  return Batch(std::move(cmds));
}

std::string ProjectListModel::View() const {
  std::string title = "Projects";
  // The count is told of rows that are drawn.
  if (totalDocs_ > 0 && !err_) title = "Projects (" + std::to_string(totalDocs_) + ")";
  std::string body;
  if (err_) {
    body = styles_.Muted.Render("Error: " + errLine_);
  } else if (loading_ && projects_.empty()) {
    body = styles_.Muted.Render("Loading...");
  } else if (projects_.empty()) {
    body = styles_.Muted.Render("No projects found");
  } else {
    // A collapsed panel too shows the row under its cursor.
    int visible = std::max(1, height_ - 3);
    int first = cursor_ < visible ? 0 : cursor_ - visible + 1;
    for (int i = first; i < static_cast<int>(projects_.size()) && i < first + visible; ++i) {
      std::string row = PadRight(Truncate(shown_[static_cast<size_t>(i)]->Name, width_ - 6), width_ - 4);
      body += (i == cursor_ && focused_ ? styles_.SelectedItem : styles_.UnselectedItem).Render(row) + "\n";
    }
    if (loading_) body += styles_.Muted.Render("Loading more...");
  }
  return RenderPanelWithTitle(body, title, width_, height_, focused_, styles_);
}

}  // namespace tui
