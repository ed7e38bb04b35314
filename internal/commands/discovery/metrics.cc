// discovery metrics: list recorded metric values for a run.
#include <map>
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/metric_stats.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

using shared::Sprintf;

// Prints the metric values recorded for a discovery run, one line per sample or, with --stats, one
// line of statistics per observation and metric. AddMetricsCmd binds the flags to these options
// and registers runMetrics, which builds the Labels look-up first and then takes one of the two
// paths. The stats path walks the run's values in a callback and does not use the paging options;
// the other path reads through ReadListPage. In text mode both group by observation in the order
// first met and print the same group heading.
struct MetricsOptions {
  int page = 1;
  int per_page = 20;
  bool all = false;
  bool stats = false;
};

// Best effort: what can't be read leaves ids shown as they are.
struct Labels {
  std::map<std::string, std::string> observation;  // observation id -> "baseline" / "v3"
  std::map<std::string, std::string> metric;       // metric id -> name

  std::string Of(const std::string& obs) const {
    auto it = observation.find(obs);
    return it == observation.end() ? "unknown version" : it->second;
  }
  // An empty result means the name is not known; callers then fall back to the metric id.
  std::string Name(const std::string& metricID) const {
    auto it = metric.find(metricID);
    return it == metric.end() ? "" : it->second;
  }
};

// Failed look-ups are dropped without an error, so the command still runs with fewer labels. If
// the run can't be read, metric names and the baseline label are missing, but the versions are
// still tried.
Labels readLabels(const Invocation& inv, const corvane::Services& svc, const std::string& runID) {
  Labels l;
  if (auto run = svc.Discovery().GetDiscoveryRun(inv.ctx, runID); run) {
    if (auto names = svc.Discovery().ListProjectMetricNames(inv.ctx, run->ProjectID); names) {
      l.metric = std::move(*names);
    }
    // Set before the versions are read: a version with the same observation id replaces "baseline"
    // with its number.
    if (!run->BaselineObservationID.empty()) l.observation[run->BaselineObservationID] = "baseline";
  }
  // One request with a page size of 200 and no follow-up; an observation whose version is not in
  // the reply is shown as "unknown version".
  if (auto versions = svc.Discovery().ListDiscoveryVersions(inv.ctx, runID, {"", "", 0, 200}); versions) {
    for (const auto& v : versions->Docs) {
      if (!v.ObservationID.empty()) {
        l.observation[v.ObservationID] = Sprintf("v%lld", static_cast<long long>(v.VersionNumber));
      }
    }
  }
  return l;
}

// The observation id is printed next to the label, so two groups that both read "unknown version"
// can still be told apart.
void printGroupLabel(const Invocation& inv, const Labels& labels, const std::string& obs) {
  inv.out.PrintLabelValueMuted(cliio::StyledText() + labels.Of(obs), "observation " + obs);
}

// Std and Ste are optional and their parts are left out when absent: mean, min and max of 2 with a
// count of 1 and neither of them gives "mean 2.0000  min 2.0000  max 2.0000  n=1".
std::string formatStats(const corvane::DiscoveryMetricStats& s) {
  std::string out = Sprintf("mean %.4f", s.Mean);
  if (s.Std) out += Sprintf("  std %.4f", *s.Std);
  if (s.Ste) out += Sprintf("  ste %.4f", *s.Ste);
  return out + Sprintf("  min %.4f  max %.4f  n=%lld", s.Min, s.Max, static_cast<long long>(s.Count));
}

core::Status showMetricStats(const Invocation& inv, const corvane::Services& svc, const std::string& runID,
                             const Labels& labels) {
  // Only the samples are kept, grouped by observation and metric in the
  // order first met, not the values read.
  struct Metric {
    std::string id;
    std::vector<double> samples;
  };
  struct Group {
    std::string obs;
    std::vector<Metric> metrics;
    // Metric id to its index in metrics, which itself keeps the order first met.
    std::map<std::string, size_t> at;
  };
  std::vector<Group> groups;
  std::map<std::string, size_t> groupAt;
  auto read = svc.Discovery().EachDiscoveryMetricValue(inv.ctx, runID, [&](const corvane::DiscoveryMetricValue& v) {
    // The size before the push is the index the new group will get; for a known id try_emplace
    // leaves the stored index alone. Observations A, B, A give 0, 1 and 0 again.
    auto [g, freshGroup] = groupAt.try_emplace(v.ObservationID, groups.size());
    if (freshGroup) groups.push_back({v.ObservationID, {}, {}});
    // Taken after the push_back, which may move the vector's elements and would leave an earlier
    // reference dangling.
    auto& group = groups[g->second];
    auto [m, freshMetric] = group.at.try_emplace(v.MetricID, group.metrics.size());
    if (freshMetric) group.metrics.push_back({v.MetricID, {}});
    group.metrics[m->second].samples.push_back(v.Value);
    return core::Ok();
  });
  // Checked before anything is printed, so a failed read leaves no partial table.
  if (!read) return core::Fail(core::Wrap(read.error(), "failed to fetch metric values"));
  if (groups.empty()) {
    if (inv.JSON()) return inv.out.EmitJSON(corvane::Json::array());
    inv.out.PrintMuted("No metric values found.");
    return core::Ok();
  }
  std::vector<std::vector<corvane::DiscoveryMetricStats>> perObs;
  std::vector<corvane::DiscoveryMetricStats> all;
  for (auto& group : groups) {
    // One entry per group, pushed in step, so perObs[i] belongs to groups[i] in the print loop.
    perObs.emplace_back();
    for (auto& metric : group.metrics) {
      auto s = corvane::ComputeStats(metric.samples);
      s.MetricID = metric.id;
      s.MetricName = labels.Name(metric.id);
      s.ObservationID = group.obs;
      perObs.back().push_back(s);
      all.push_back(s);
      // Swapping with an empty vector releases the samples' memory as soon as they are summed up;
      // clear() would keep the capacity.
      std::vector<double>().swap(metric.samples);
    }
  }
  // JSON gets one flat list in group order; each entry carries its observation id, so the grouping
  // is not lost.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSONList(all));
  inv.out.PrintTitle(Sprintf("Metric Stats (%zu metrics across %zu observations)", all.size(), groups.size()));
  inv.out.Println();
  for (size_t i = 0; i < groups.size(); ++i) {
    printGroupLabel(inv, labels, groups[i].obs);
    for (const auto& s : perObs[i]) {
      // Built whole first: an interrupt stops it between two lines.
      if (auto e = inv.ctx.Err()) return core::Fail(*e);
      const std::string& name = s.MetricName.empty() ? s.MetricID : s.MetricName;
      inv.out.WriteStdout("    " + inv.out.Column(name, 34) + " " + formatStats(s) + "\n");
    }
    inv.out.Println();
  }
  return core::Ok();
}

core::Status runMetrics(Invocation& inv, const corvane::Services& svc, const MetricsOptions& o) {
  const std::string& runID = inv.args.at(0);
  const Labels labels = readLabels(inv, svc, runID);
  // Branches off before any page is read, so --page, --per-page and --all have no effect together
  // with --stats.
  if (o.stats) return showMetricStats(inv, svc, runID, labels);

  auto read = [&](std::int64_t n) {
    auto page = svc.Discovery().StreamDiscoveryMetricValues(inv.ctx, runID, n, o.per_page);
    // The error is wrapped in page's own type because both returns of the lambda must deduce to
    // the same type.
    if (!page) return decltype(page)(core::Fail(core::Wrap(page.error(), "failed to fetch metric values")));
    return page;
  };
  auto page = shared::ReadListPage(inv.out, o.all, 1, [&] { return read(o.page); }, read);
  if (!page) return core::Fail(page.error());
  // Fills in the metric name for JSON on a copy, since the visited value is const; without a known
  // name the record goes out as it came.
  const auto named = [&](const corvane::DiscoveryMetricValue& v) {
    if (auto name = labels.Name(v.MetricID); !name.empty()) {
      auto copy = v;
      copy.MetricName = std::move(name);
      return corvane::ToJSON(copy);
    }
    return corvane::ToJSON(v);
  };
  if (inv.JSON()) return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs, named);
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No metric values found.");
    return core::Ok();
  }
  // The values grouped by observation, in the order first met: only what a
  // line shows is kept of each.
  struct Row {
    std::string metricID;
    double value;
  };
  std::vector<std::pair<std::string, std::vector<Row>>> groups;
  std::map<std::string, size_t> at;
  auto grouped = page->Docs.Each([&](const corvane::DiscoveryMetricValue& v) {
    auto [pos, fresh] = at.try_emplace(v.ObservationID, groups.size());
    if (fresh) groups.push_back({v.ObservationID, {}});
    groups[pos->second].second.push_back({v.MetricID, v.Value});
    return core::Ok();
  });
  // Grouping finishes before the title is printed, so a failure while walking the values shows the
  // error and no half list.
  if (!grouped) return core::Fail(core::Wrap(grouped.error(), "failed to fetch metric values"));
  // The total comes from the page header, not from the rows shown: 20 rows out of 57 still print
  // 57.
  inv.out.PrintTitle(Sprintf("Metric Values (%lld total)", static_cast<long long>(page->Header.Pagination.TotalDocs)));
  inv.out.Println();
  for (const auto& [obs, rows] : groups) {
    printGroupLabel(inv, labels, obs);
    for (const auto& row : rows) {
      // Built whole first: an interrupt stops it between two lines.
      if (auto e = inv.ctx.Err()) return core::Fail(*e);
      const std::string name = labels.Name(row.metricID);
      inv.out.WriteStdout("    " + inv.out.Column(name.empty() ? row.metricID : name, 34) +
                          Sprintf(" %.4f\n", row.value));
    }
    inv.out.Println();
  }
  const auto mark = shared::MarkOf(page->Header);
  shared::PrintPageFooter(inv.out, mark, {.hint = shared::NextPageHint(mark), .severalOnly = true});
  return core::Ok();
}

}  // namespace

// ExactArgs(1) is what lets runMetrics read args.at(0) without a check of its own.
void AddMetricsCmd(Command& group) {
  auto [cmd, o] = group.Add<MetricsOptions>(
      {.use = "metrics <run-id>",
       .short_help = "List recorded metric values for a run",
       .long_help = "List the metric values a run recorded, grouped by version. Metric ids are shown by\n"
                    "name from the project's metric catalogue and observations by version; both look-ups\n"
                    "are best effort (when they fail, the raw ids are shown). Each metric has one sample\n"
                    "per benchmark repetition: the samples are listed by default, --stats shows summary\n"
                    "statistics per version and metric instead.",
       .example = "  corvane discovery metrics <run-id>\n  corvane discovery metrics <run-id> --stats",
       .args = ExactArgs(1)},
      runMetrics);
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch every page and aggregate the results (ignores --page)");
  cmd.Bool("--stats", &o.stats,
           "Show summary statistics per version and metric (mean, sample std, standard error, min, max, n) "
           "instead of raw samples");
}

}  // namespace commands::discovery
