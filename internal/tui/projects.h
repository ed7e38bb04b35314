// The projects panel: pages through the projects, 20 at a time, and
// announces the project under its cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/corvane/records.h"
#include "internal/tui/msg.h"
#include "internal/tui/styles.h"

namespace tui {

class ProjectListModel {
 public:
  ProjectListModel(corvane::ProjectService service, std::string userID, Styles styles);

  Cmd Init();
  Cmd Update(const Msg& msg);
  std::string View() const;
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  void SetFocused(bool focused) { focused_ = focused; }
  std::optional<corvane::Project> SelectedProject() const;
  // Whether a reply of load generation `gen` is still wanted.
  bool Current(std::uint64_t gen) const { return gen == gen_; }
  // Whether announcement `seq` is the latest, still naming the project
  // under the cursor.
  bool Latest(std::uint64_t seq) const { return seq == announced_; }

  // The held error as the screen says it; empty when none is held.
  const std::string& ErrorText() const { return errLine_; }

  // The command that loads one page, made from this panel as it stands.
  Cmd LoadProjects(std::int64_t page, bool append) const;

 private:
  Cmd Announce();
  // The cursor `n` rows down (as far as there are rows), announced, and the
  // next page asked for when the cursor nears the end; what is left of `n`
  // waits for that page.
  Cmd MoveDown(int n);

  std::vector<corvane::Project> projects_;
  // By project: the record as the screen draws it.
  std::vector<Shown<corvane::Project>> shown_;
  int cursor_ = 0;
  std::int64_t page_ = 1;
  std::int64_t totalPages_ = 0;
  std::int64_t totalDocs_ = 0;
  bool hasNextPage_ = false;
  bool loading_ = true;
  // Moves down typed past the last row while the next page loads: made
  // once it is there, as they would have been had it come at once.
  int heldMoves_ = 0;
  // The load under way is of the next page.
  bool appending_ = false;
  std::optional<core::Error> err_;
  // err_ as the screen says it (ScreenError).
  std::string errLine_;
  bool focused_ = false;
  int width_ = 0, height_ = 0;
  Styles styles_;
  corvane::ProjectService service_;
  std::string userID_;
  // Bumped by every reload; replies made before it are dropped.
  std::uint64_t gen_ = 0;
  // Bumped by every announcement and every move of the cursor.
  std::uint64_t announced_ = 0;
  // The project the latest announcement named.
  std::string announcedID_;
};

}  // namespace tui
