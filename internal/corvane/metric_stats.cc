/*
 * Computes in two passes, the first for sum and extremes and the second for squared distances from
 * the finished mean, then prints the result without the keys of absent deviations.
 */
#include "internal/corvane/metric_stats.h"

#include <cmath>

namespace corvane {

DiscoveryMetricStats ComputeStats(const std::vector<double>& x) {
  // The ids stay empty here.
  DiscoveryMetricStats s;
  s.Count = static_cast<std::int64_t>(x.size());
  if (x.empty()) return s;
  double sum = 0;
  // Starting from a sample rather than 0 keeps Min right when all values are positive.
  s.Min = s.Max = x.front();
  for (double v : x) {
    sum += v;
    if (v < s.Min) s.Min = v;
    if (v > s.Max) s.Max = v;
  }
  const double n = static_cast<double>(x.size());
  s.Mean = sum / n;
  // One sample would make the divisor n - 1 zero.
  if (x.size() >= 2) {
    double sq = 0;
    for (double v : x) sq += (v - s.Mean) * (v - s.Mean);
    s.Std = std::sqrt(sq / (n - 1));
    s.Ste = *s.Std / std::sqrt(n);
  }
  return s;
}

Json ToJSON(const DiscoveryMetricStats& s) {
  Json j = Json::object();
  j["metricId"] = s.MetricID;
  if (!s.MetricName.empty()) j["metricName"] = s.MetricName;
  j["observationId"] = s.ObservationID;
  j["mean"] = s.Mean;
  if (s.Std) j["std"] = *s.Std;
  if (s.Ste) j["ste"] = *s.Ste;
  j["min"] = s.Min;
  j["max"] = s.Max;
  j["count"] = s.Count;
  return j;
}

}  // namespace corvane
