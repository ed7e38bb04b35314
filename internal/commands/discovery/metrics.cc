#include <map>
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/paging.h"
#include "internal/commands/textutil.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/metric_stats.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

using workflow::Sprintf;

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
  std::string Name(const std::string& metricID) const {
    auto it = metric.find(metricID);
    return it == metric.end() ? "" : it->second;
  }
};

Labels readLabels(const Invocation& inv, const corvane::Services& svc, const std::string& runID) {
  Labels l;
  if (auto run = svc.Discovery().GetDiscoveryRun(inv.ctx, runID); run) {
    if (auto names = svc.Discovery().ListProjectMetricNames(inv.ctx, run->ProjectID); names) {
      l.metric = std::move(*names);
    }
    if (!run->BaselineObservationID.empty()) l.observation[run->BaselineObservationID] = "baseline";
  }
  if (auto versions = svc.Discovery().ListDiscoveryVersions(inv.ctx, runID, {"", "", 0, 200}); versions) {
    for (const auto& v : versions->Docs) {
      if (!v.ObservationID.empty()) {
        l.observation[v.ObservationID] = Sprintf("v%lld", static_cast<long long>(v.VersionNumber));
      }
    }
  }
  return l;
}

// Items grouped by observation, groups in the order of first appearance.
template <class T, class Key>
std::vector<std::pair<std::string, std::vector<const T*>>> groupBy(const std::vector<T>& items, Key key) {
  std::vector<std::pair<std::string, std::vector<const T*>>> groups;
  std::map<std::string, size_t> at;
  for (const auto& it : items) {
    auto [pos, fresh] = at.try_emplace(key(it), groups.size());
    if (fresh) groups.push_back({key(it), {}});
    groups[pos->second].second.push_back(&it);
  }
  return groups;
}

void printGroupLabel(const Invocation& inv, const Labels& labels, const std::string& obs) {
  inv.out.PrintLabelValueMuted(labels.Of(obs), "observation " + obs);
}

std::string formatStats(const corvane::DiscoveryMetricStats& s) {
  std::string out = Sprintf("mean %.4f", s.Mean);
  if (s.Std) out += Sprintf("  std %.4f", *s.Std);
  if (s.Ste) out += Sprintf("  ste %.4f", *s.Ste);
  return out + Sprintf("  min %.4f  max %.4f  n=%lld", s.Min, s.Max, static_cast<long long>(s.Count));
}

core::Status showMetricStats(const Invocation& inv, const corvane::Services& svc, const std::string& runID,
                             const Labels& labels) {
  auto values = svc.Discovery().SearchAllDiscoveryMetricValues(inv.ctx, runID);
  if (!values) return core::Fail(core::Wrap(values.error(), "failed to fetch metric values"));
  if (values->empty()) {
    if (inv.JSON()) return inv.out.EmitJSON(corvane::Json::array());
    inv.out.PrintMuted("No metric values found.");
    return core::Ok();
  }
  auto byObs = groupBy(*values, [](const corvane::DiscoveryMetricValue& v) { return v.ObservationID; });
  std::vector<std::vector<corvane::DiscoveryMetricStats>> perObs;
  std::vector<corvane::DiscoveryMetricStats> all;
  for (const auto& [obs, vals] : byObs) {
    std::vector<std::pair<std::string, std::vector<double>>> metrics;
    std::map<std::string, size_t> at;
    for (const auto* v : vals) {
      auto [pos, fresh] = at.try_emplace(v->MetricID, metrics.size());
      if (fresh) metrics.push_back({v->MetricID, {}});
      metrics[pos->second].second.push_back(v->Value);
    }
    perObs.emplace_back();
    for (const auto& [metricID, samples] : metrics) {
      auto s = corvane::ComputeStats(samples);
      s.MetricID = metricID;
      s.MetricName = labels.Name(metricID);
      s.ObservationID = obs;
      perObs.back().push_back(s);
      all.push_back(s);
    }
  }
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSONList(all));
  inv.out.PrintTitle(Sprintf("Metric Stats (%zu metrics across %zu observations)", all.size(), byObs.size()));
  inv.out.Println();
  for (size_t i = 0; i < byObs.size(); ++i) {
    printGroupLabel(inv, labels, byObs[i].first);
    for (const auto& s : perObs[i]) {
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
  if (o.stats) return showMetricStats(inv, svc, runID, labels);

  auto read = [&](std::int64_t n) -> core::Result<corvane::PaginatedDiscoveryMetricValues> {
    auto page = svc.Discovery().SearchDiscoveryMetricValues(inv.ctx, runID, n, o.per_page);
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch metric values"));
    return page;
  };
  auto page = read(o.all ? 1 : o.page);
  if (!page) return core::Fail(page.error());
  if (o.all) {
    if (auto st = ReadAllPages(*page, 1, read); !st) return st;
  }
  for (auto& v : page->Docs) {
    if (auto name = labels.Name(v.MetricID); !name.empty()) v.MetricName = name;
  }
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*page));
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No metric values found.");
    return core::Ok();
  }
  inv.out.PrintTitle(Sprintf("Metric Values (%lld total)", static_cast<long long>(page->Pagination.TotalDocs)));
  inv.out.Println();
  for (const auto& [obs, vals] :
       groupBy(page->Docs, [](const corvane::DiscoveryMetricValue& v) { return v.ObservationID; })) {
    printGroupLabel(inv, labels, obs);
    for (const auto* v : vals) {
      const std::string& name = v->MetricName.empty() ? v->MetricID : v->MetricName;
      inv.out.WriteStdout("    " + inv.out.Column(name, 34) + Sprintf(" %.4f\n", v->Value));
    }
    inv.out.Println();
  }
  PrintPageFooter(inv.out, MarkOf(*page), {.hint = NextPageHint(MarkOf(*page)), .severalOnly = true});
  return core::Ok();
}

}  // namespace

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
