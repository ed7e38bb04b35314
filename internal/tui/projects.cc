#include "internal/tui/projects.h"

#include <algorithm>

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
    err_ = m->Err;
    errLine_ = SaidOf(*m);
    return {};
  }
  if (auto* m = msg.As<ProjectsLoadedMsg>()) {
    if (!Current(m->Gen)) return {};
    loading_ = false;
    err_.reset();
    errLine_.clear();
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
    // cursors.
    if (m->Append) {
      if (auto p = SelectedProject(); p && p->ID == announcedID_) return {};
    }
    return Announce();
  }
  auto* key = msg.As<KeyMsg>();
  if (key == nullptr || !focused_) return {};
  const std::string& k = key->key;
  int count = static_cast<int>(projects_.size());
  if (k == "j" || k == "down") {
    if (cursor_ >= count - 1) return {};
    ++cursor_;
    std::vector<Cmd> cmds{Announce()};
    if (cursor_ >= count - 3 && hasNextPage_ && !loading_) {
      loading_ = true;
      cmds.push_back(LoadProjects(page_ + 1, true));
    }
    return Batch(std::move(cmds));
  }
  if (k == "k" || k == "up") {
    if (cursor_ <= 0) return {};
    --cursor_;
    return Announce();
  }
  if (k == "r") {
    err_.reset();
    errLine_.clear();
    loading_ = true;
    cursor_ = 0;
    ++announced_;  // what is under way names a row the cursor has left
    ++gen_;
    return LoadProjects(1, false);
  }
  return {};
}

std::string ProjectListModel::View() const {
  std::string title = "Projects";
  if (totalDocs_ > 0) title = "Projects (" + std::to_string(totalDocs_) + ")";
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
