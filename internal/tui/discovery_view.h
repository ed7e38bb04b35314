// The full-screen view of one discovery run: its experiments above its
// versions on the left, the run's summary and the record under the cursor
// on the right.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/corvane/discovery.h"
#include "internal/tui/msg.h"
#include "internal/tui/styles.h"

namespace tui {

// An experiment and a version as the view draws them, each text cleaned
// once (ShownText, ShownLine) where the reply is read; a line the view draws
// of several fields is cleaned as that one line. A version's metrics are its
// lines, in the order of its metric ids.
struct DrawnExperiment {
  std::string Title, Byline, Hypothesis, Conclusion;
  std::vector<std::string> Notes;
};
struct DrawnVersion {
  std::string Lifecycle, Byline, Rationale;
  std::vector<std::string> Metrics;
};

// The view's own load result; `runID` is the run it was asked for and
// `gen` the view's load it answers, so that only the latest load's reply
// (after "r", or the run opened again) is shown. The totals are the
// service's counts of all the run's experiments and versions, of which the
// lists are the first page; 0 when it gives none.
struct DiscoveryRunLoadedMsg {
  std::string runID;
  std::uint64_t gen = 0;
  std::optional<corvane::DiscoveryRun> run;
  std::vector<corvane::DiscoveryExperiment> experiments;
  std::vector<corvane::DiscoveryVersion> versions;
  std::optional<std::map<std::string, std::string>> metricName;
  std::optional<core::Error> err;
  std::int64_t experimentTotal = 0, versionTotal = 0;
  // As prepared on the load's thread: the run, by record the experiments
  // and versions, and the error as the view says it.
  Shown<corvane::DiscoveryRun> drawnRun;
  std::vector<DrawnExperiment> drawnExperiments;
  std::vector<DrawnVersion> drawnVersions;
  std::string errLine;
};

class DiscoveryRunModel {
 public:
  DiscoveryRunModel(corvane::DiscoveryService discovery, Styles styles)
      : styles_(std::move(styles)), discovery_(std::move(discovery)) {}

  // `drawn` is the run as the dashboard draws it, prepared now when not given.
  Cmd SetRun(const corvane::DiscoveryRun& run, Shown<corvane::DiscoveryRun> drawn = nullptr);
  Cmd Update(const Msg& msg);
  std::string View() const;
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  // The next load of `run`; replies of earlier loads are dropped.
  Cmd Load(const corvane::DiscoveryRun& run);

 private:
  enum class Pane { Experiments = 0, Versions = 1 };
  std::string RenderExperiments(int width, int height) const;
  std::string RenderVersions(int width, int height) const;
  std::string RenderDetail(int width, int height) const;
  std::string RenderExperimentDetail(int width, size_t i) const;
  std::string RenderVersionDetail(int width, size_t i) const;

  corvane::DiscoveryRun run_;
  std::vector<corvane::DiscoveryExperiment> experiments_;
  std::vector<corvane::DiscoveryVersion> versions_;
  // The same as the view draws them: no redraw cleans.
  Shown<corvane::DiscoveryRun> runShown_;
  std::vector<DrawnExperiment> drawnExperiments_;
  std::vector<DrawnVersion> drawnVersions_;
  std::string errLine_;
  std::int64_t experimentTotal_ = 0, versionTotal_ = 0;
  Pane pane_ = Pane::Experiments;
  int expCursor_ = 0, verCursor_ = 0;
  bool loading_ = false;
  std::optional<core::Error> err_;
  int width_ = 0, height_ = 0;
  Styles styles_;
  corvane::DiscoveryService discovery_;
  // The number of the latest load.
  std::uint64_t gen_ = 0;
};

}  // namespace tui
