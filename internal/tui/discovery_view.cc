/*
 * Shows one discovery run: experiments above versions in a left column, and the record under the
 * active cursor on the right. SetRun and the refresh key both go through Load, whose command
 * fetches the run, its lists and the metric names in turn and prepares their texts before
 * replying. Update accepts a reply only when it answers the newest load, then replaces records and
 * drawn texts together. The two stay parallel, so the render methods use one index for both.
 */
#include "internal/tui/discovery_view.h"

#include <algorithm>
#include <cstdio>

#include "internal/core/context.h"
#include "internal/tui/details.h"
#include "internal/tui/text.h"

namespace tui {
namespace {

// The status a version's mark shows: a lifecycle that failed (in generation
// or in scoring) whatever the execution says, else the execution's.
std::string_view VersionMarkStatus(const corvane::DiscoveryVersion& v) {
  // A substring match in lower case: a lifecycle such as "scoring_failed" is enough.
  if (v.Lifecycle.find("failed") != std::string::npos) return "failed";
  // The view points into `v`, so use it only while the version lives.
  return v.ExecutionStatus;
}

// `fmt` must take exactly one double. snprintf stops at the buffer's size, so a longer result is
// cut, not overrun.
std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// A list's length, and the service's total where the list is only its first page.
std::string CountOf(size_t shown, std::int64_t total) {
  std::string out = std::to_string(shown);
  // 200 rows of 350 read "200 of 350". A total equal to the list, or below it, adds nothing.
  if (total > static_cast<std::int64_t>(shown)) out += " of " + std::to_string(total);
  return out;
}

// The window of list rows: `rows` rows that keep the cursor on screen.
std::pair<int, int> Window(int cursor, int count, int height) {
  // A panel too short for any row still gets 5, so the range is never empty for a list with
  // entries.
  int rows = height - 3;
  if (rows <= 0) rows = 5;
  // The list scrolls only once the cursor passes the last row, and then keeps it there. At height
  // 13 there are 10 rows: cursor 12 of 30 gives first 3 and end 13, so rows 3 to 12 are drawn. The
  // end is exclusive.
  int first = cursor < rows ? 0 : cursor - rows + 1;
  return {first, std::min(count, first + rows)};
}

// The values are given by position and must follow the order of DrawnExperiment's fields.
DrawnExperiment Draw(const corvane::DiscoveryExperiment& e) {
  DrawnExperiment d{ShownLine(e.Title),
                    ShownLine(e.Status + " · by " + e.CreatedBy),
                    ShownText(e.Hypothesis),
                    ShownText(e.Conclusion),
                    {}};
  for (const auto& n : e.ReviewNotes) {
    std::string line = "  · " + n.Model;
    // Confidence is a fraction: 0.85 is written " 85%". A note without one goes straight from the
    // model to its critique.
    if (n.Confidence) line += Format(" %.0f%%", *n.Confidence * 100);
    if (!n.Critique.empty()) line += " — " + n.Critique;
    d.Notes.push_back(ShownText(line));
  }
  return d;
}

DrawnVersion Draw(const corvane::DiscoveryVersion& v, const std::optional<std::map<std::string, std::string>>& names) {
  DrawnVersion d{ShownLine(v.Lifecycle),
                 ShownLine(v.Lifecycle + " · execution " + v.ExecutionStatus),
                 ShownText(v.LlmRationale),
                 {}};
  if (v.MetricValues) {
    for (const auto& [id, value] : *v.MetricValues) {
      std::string name = id;
      if (names) {
        auto it = names->find(id);
        // The id stays as the label when the names are missing as a whole, when this id is not
        // among them, and when its name is empty.
        if (it != names->end() && !it->second.empty()) name = it->second;
      }
      // Four significant digits: 0.123456 becomes 0.1235.
      d.Metrics.push_back(ShownLine("  " + name + ": " + Format("%.4g", value)));
    }
  }
  return d;
}

// The texts of a load's reply as the view draws them.
void DrawReply(DiscoveryRunLoadedMsg& m) {
  if (m.run) m.drawnRun = std::make_shared<const corvane::DiscoveryRun>(ShownRecord(*m.run));
  // Cleared first because the message may already hold part of its texts; appending to them would
  // break the match by index with the records.
  m.drawnExperiments.clear();
  m.drawnVersions.clear();
  for (const auto& e : m.experiments) m.drawnExperiments.push_back(Draw(e));
  for (const auto& v : m.versions) m.drawnVersions.push_back(Draw(v, m.metricName));
  if (m.err) m.errLine = ErrorLine(*m.err);
}

// The same where the reply came without them (prepared elsewhere, or in
// part): whatever is missing is prepared now.
bool Drawn(const DiscoveryRunLoadedMsg& m) {
  // Compares lengths, not contents: one drawn entry per record counts as prepared. An error whose
  // line is empty counts as not prepared.
  return (!m.run || m.drawnRun) && m.drawnExperiments.size() == m.experiments.size() &&
         m.drawnVersions.size() == m.versions.size() && (!m.err || !m.errLine.empty());
}

}  // namespace

// Drops all that belonged to the previous run, so its rows and error cannot show under the new
// one. It also fills runShown_, which RenderDetail reads without a null check, so the run's own
// fields can be drawn before the reply comes.
Cmd DiscoveryRunModel::SetRun(const corvane::DiscoveryRun& run, Shown<corvane::DiscoveryRun> drawn) {
  run_ = run;
  runShown_ = ShownOf(run, drawn);
  experiments_.clear();
  versions_.clear();
  drawnExperiments_.clear();
  drawnVersions_.clear();
  experimentTotal_ = versionTotal_ = 0;
  expCursor_ = verCursor_ = 0;
  pane_ = Pane::Experiments;
  loading_ = true;
  err_.reset();
  errLine_.clear();
  return Load(run_);
}

// The number is taken when the command is made, not when it runs, so the latest request wins
// whatever order the replies come in.
Cmd DiscoveryRunModel::Load(const corvane::DiscoveryRun& run) {
  // Captures copies and not `this`, so the command does not touch the model from another thread;
  // its results come back only through the message.
  return Cmd{[discovery = discovery_, runID = run.ID, gen = ++gen_]() -> Msg {
    auto ctx = core::Context::Background();
    DiscoveryRunLoadedMsg m;
    m.runID = runID;
    m.gen = gen;
    auto fresh = discovery.GetDiscoveryRun(ctx, runID);
    // Each failure ends the load but keeps what came before it: here nothing, after the
    // experiments call the run, after the versions call the run and its experiments. Every exit
    // goes through DrawReply, so the error line is prepared too.
    if (!fresh) {
      m.err = fresh.error();
      DrawReply(m);
      return m;
    }
    m.run = *fresh;
    corvane::ListDiscoveryParams p;
    p.Page = 1;
    // One page serves both lists; their totals are kept apart so the titles can tell when more
    // exist.
    p.PerPage = 200;
    auto exps = discovery.ListDiscoveryExperiments(ctx, runID, p);
    if (!exps) {
      m.err = exps.error();
      DrawReply(m);
      return m;
    }
    m.experiments = std::move(exps->Docs);
    m.experimentTotal = exps->Pagination.TotalDocs;
    auto vers = discovery.ListDiscoveryVersions(ctx, runID, p);
    if (!vers) {
      m.err = vers.error();
      DrawReply(m);
      return m;
    }
    m.versions = std::move(vers->Docs);
    m.versionTotal = vers->Pagination.TotalDocs;
    // Without names the values are labelled with their ids: no reason to
    // fail the whole view.
    if (auto names = discovery.ListProjectMetricNames(ctx, m.run->ProjectID)) m.metricName = std::move(*names);
    // The texts are prepared here, off the screen's thread, once per reply.
    DrawReply(m);
    return m;
  }};
}

Cmd DiscoveryRunModel::Update(const Msg& msg) {
  if (auto* m = msg.As<DiscoveryRunLoadedMsg>()) {
    // Drops replies for another run and those overtaken by a later Load. loading_ then stays set,
    // as the newest reply is still to come.
    if (m->runID != run_.ID || m->gen != gen_) return {};
    loading_ = false;
    // Declared outside the branch because `r` may point to it until the end of the handling. The
    // message is const, so it is copied, but only when something has to be prepared.
    DiscoveryRunLoadedMsg drawn;
    const DiscoveryRunLoadedMsg* r = m;
    if (!Drawn(*m)) {
      drawn = *m;
      DrawReply(drawn);
      r = &drawn;
    }
    err_ = r->err;
    errLine_ = r->errLine;
    // When the run itself could not be fetched, the one already held stays on view. The lists
    // below are replaced regardless, so a failed refresh empties those it did not fetch.
    if (r->run) {
      run_ = *r->run;
      runShown_ = r->drawnRun;
    }
    experiments_ = r->experiments;
    versions_ = r->versions;
    drawnExperiments_ = r->drawnExperiments;
    drawnVersions_ = r->drawnVersions;
    experimentTotal_ = r->experimentTotal;
    versionTotal_ = r->versionTotal;
    // A cursor keeps its position across a refresh while that row exists; at 7 in a list that came
    // back with 5, it returns to the top.
    if (expCursor_ >= static_cast<int>(experiments_.size())) expCursor_ = 0;
    if (verCursor_ >= static_cast<int>(versions_.size())) verCursor_ = 0;
    return {};
  }
  auto* key = msg.As<KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  // A reference, so the moves below change the active pane's cursor and the other keeps its place.
  int& cursor = pane_ == Pane::Experiments ? expCursor_ : verCursor_;
  int count = static_cast<int>(pane_ == Pane::Experiments ? experiments_.size() : versions_.size());
  if (k == "k" || k == "up") {
    if (cursor > 0) --cursor;
  } else if (k == "j" || k == "down") {
    // With an empty list count - 1 is -1, so the cursor stays at 0.
    if (cursor < count - 1) ++cursor;
  } else if (k == "h" || k == "l" || k == "left" || k == "right" || k == "tab" || k == "shift+tab") {
    // With two panes, either direction leads to the other one.
    pane_ = pane_ == Pane::Experiments ? Pane::Versions : Pane::Experiments;
  } else if (k == "r") {
    // The old records are kept meanwhile: the list panels say "Loading...", while the detail still
    // draws the row under the cursor. Pressing it again makes the earlier reply stale.
    loading_ = true;
    return Load(run_);
  } else if (k == "esc") {
    return Return(CloseDiscoveryRunMsg{});
  }
  return {};
}

std::string DiscoveryRunModel::RenderExperiments(int width, int height) const {
  std::string title = "Experiments (" + CountOf(experiments_.size(), experimentTotal_) + ")";
  bool focused = pane_ == Pane::Experiments;
  std::string body;
  if (loading_) {
    body = styles_.Muted.Render("Loading...");
  } else if (err_) {
    // An error takes the place of the rows even when the experiments arrived and only the versions
    // failed.
    body = styles_.Muted.Render("Error: " + errLine_);
  } else if (experiments_.empty()) {
    body = styles_.Muted.Render("No experiments yet");
  } else {
    auto [first, last] = Window(expCursor_, static_cast<int>(experiments_.size()), height);
    for (int i = first; i < last; ++i) {
      const auto& e = experiments_[static_cast<size_t>(i)];
      const auto& d = drawnExperiments_[static_cast<size_t>(i)];
      bool selected = focused && i == expCursor_;
      // Both forms take 4 cells, so the titles line up: 0.85 gives " 85%", 1.0 gives "100%", and
      // no confidence gives blanks.
      std::string conf = e.Confidence ? Format("%3.0f%%", *e.Confidence * 100) : std::string(4, ' ');
      // The title gets what the fixed columns leave, 26 cells in a panel of 40, but at least 4 in
      // a narrow one.
      std::string row = StatusGlyph(e.Status, selected, styles_) + " " + styles_.Muted.Render(conf) + " " +
                        Truncate(d.Title, std::max(width - 14, 4));
      if (i > first) body += "\n";
      // Padded before styling, so the selection's style spans the row and not just its text.
      body += (selected ? styles_.SelectedItem : styles_.UnselectedItem).Render(PadRight(row, width - 4));
    }
  }
  return RenderPanelWithTitle(body, title, width, height, focused, styles_);
}

std::string DiscoveryRunModel::RenderVersions(int width, int height) const {
  std::string title = "Versions (" + CountOf(versions_.size(), versionTotal_) + ")";
  bool focused = pane_ == Pane::Versions;
  std::string body;
  if (loading_) {
    body = styles_.Muted.Render("Loading...");
  } else if (err_ && versions_.empty()) {
    // Left blank because the Experiments panel already says the error.
    body = "";
  } else if (versions_.empty()) {
    body = styles_.Muted.Render("No versions yet");
  } else {
    auto [first, last] = Window(verCursor_, static_cast<int>(versions_.size()), height);
    for (int i = first; i < last; ++i) {
      const auto& v = versions_[static_cast<size_t>(i)];
      const auto& d = drawnVersions_[static_cast<size_t>(i)];
      bool selected = focused && i == verCursor_;
      std::string num = std::to_string(v.VersionNumber);
      // Padded to 3 so the scores line up: 7 becomes "7  ". A longer number is not cut and shifts
      // its row.
      if (num.size() < 3) num.append(3 - num.size(), ' ');
      // The sign is always written, so 0.5 is "+0.500", as wide as the 6 blanks that stand for no
      // score.
      std::string fit = v.FitnessScore ? Format("%+.3f", *v.FitnessScore) : std::string(6, ' ');
      std::string row = StatusGlyph(VersionMarkStatus(v), selected, styles_) + " v" + num + " " +
                        styles_.Muted.Render(fit) + " " + Truncate(d.Lifecycle, std::max(width - 20, 4));
      if (i > first) body += "\n";
      body += (selected ? styles_.SelectedItem : styles_.UnselectedItem).Render(PadRight(row, width - 4));
    }
  }
  return RenderPanelWithTitle(body, title, width, height, focused, styles_);
}

// `i` must be a valid index into both vectors; RenderDetail checks it against the records, whose
// length the drawn ones share.
std::string DiscoveryRunModel::RenderExperimentDetail(int width, size_t i) const {
  const corvane::DiscoveryExperiment& e = experiments_[i];
  const DrawnExperiment& d = drawnExperiments_[i];
  int w = width - 6;
  std::string out = styles_.PanelTitle.Render("Experiment") + "\n" + styles_.Value.Render(d.Title) + "\n" +
                    styles_.Muted.Render(d.Byline) + "\n\n";
  out += styles_.Label.Render("Hypothesis") + "\n" + styles_.Value.Render(Wrap(d.Hypothesis, w)) + "\n";
  // The reviewers' notes hang on this value: without a confidence they are not drawn either. The
  // figure is shown as received, not computed from the notes.
  if (e.Confidence) {
    out += "\n" + styles_.Label.Width(0).Render("Review confidence: ") +
           styles_.Value.Render(Format("%.0f%%", *e.Confidence * 100) + " (median of " +
                                std::to_string(e.ReviewNotes.size()) + " reviewer(s))") +
           "\n";
    for (const auto& note : d.Notes) out += styles_.Muted.Render(Wrap(note, w)) + "\n";
  }
  if (!e.Conclusion.empty()) {
    out += "\n" + styles_.Label.Render("Conclusion") + "\n" + styles_.Value.Render(Wrap(d.Conclusion, w)) + "\n";
  }
  return out;
}

std::string DiscoveryRunModel::RenderVersionDetail(int width, size_t i) const {
  const corvane::DiscoveryVersion& v = versions_[i];
  const DrawnVersion& d = drawnVersions_[i];
  std::string out = styles_.PanelTitle.Render("Version " + std::to_string(v.VersionNumber)) + "\n" +
                    styles_.Muted.Render(d.Byline) + "\n\n";
  if (v.FitnessScore) {
    out += styles_.Label.Width(0).Render("Fitness: ") + styles_.Value.Render(Format("%+.4f", *v.FitnessScore)) + "\n";
  }
  // Only a nonzero code is worth a row; success and a missing code look the same here.
  if (v.ExecutionExitCode && *v.ExecutionExitCode != 0) {
    out += styles_.Label.Width(0).Render("Exit code: ") + styles_.Value.Render(std::to_string(*v.ExecutionExitCode)) +
           "\n";
  }
  if (!v.LlmRationale.empty()) {
    out += "\n" + styles_.Label.Render("Rationale") + "\n" + styles_.Value.Render(Wrap(d.Rationale, width - 6)) + "\n";
  }
  if (v.MetricValues && !v.MetricValues->empty()) {
    out += "\n" + styles_.Label.Render("Metrics") + "\n";
    // These lines carry their own indent from Draw and are not wrapped.
    for (const auto& line : d.Metrics) out += styles_.Muted.Render(line) + "\n";
  }
  return out;
}

std::string DiscoveryRunModel::RenderDetail(int width, int height) const {
  std::string out =
      styles_.PanelTitleActive.Render(Truncate(runShown_->TaskDescription, std::max(width - 6, 4))) + "\n\n";
  // Values as drawn: the run's texts prepared, the budget the view's own.
  auto label = [&](const std::string& l, const std::string& v) {
    return styles_.Label.Width(14).Render(l + ":") + styles_.Value.Render(v) + "\n";
  };
  out += label("Status", runShown_->Status);
  // A missing count reads "- of 40 versions", which keeps unknown apart from a count of 0.
  out += label("Budget", (run_.VersionCount ? std::to_string(*run_.VersionCount) : std::string("-")) + " of " +
                             std::to_string(run_.NumVersions) + " versions");
  // The raw field decides whether there is a row and the prepared one is drawn; SetRun and Update
  // replace the two together.
  if (!run_.Mode.empty()) out += label("Mode", runShown_->Mode);
  if (!run_.RunnerName.empty()) out += label("Runner", runShown_->RunnerName);
  out += "\n";
  // The bound also covers an empty list, where the cursor is 0: the panel then ends after the
  // run's own fields.
  if (pane_ == Pane::Experiments && expCursor_ < static_cast<int>(experiments_.size())) {
    out += RenderExperimentDetail(width, static_cast<size_t>(expCursor_));
  } else if (pane_ == Pane::Versions && verCursor_ < static_cast<int>(versions_.size())) {
    out += RenderVersionDetail(width, static_cast<size_t>(verCursor_));
  }
  return RenderPanelWithTitle(out, "Detail", width, height, false, styles_);
}

std::string DiscoveryRunModel::View() const {
  if (width_ == 0 || height_ == 0) return "Loading...";
  // The detail and the lower panel take the remainders, so rounding loses no cell. At 100 by 31
  // the column is 33 wide with panels 15 and 16 high, and the detail gets 100 - 33 - 1 = 66 beside
  // the one-cell gap.
  int left = width_ / 3;
  std::string column =
      JoinVertical({RenderExperiments(left, height_ / 2), RenderVersions(left, height_ - height_ / 2)});
  return JoinHorizontal({column, " ", RenderDetail(width_ - left - 1, height_)});
}

}  // namespace tui
