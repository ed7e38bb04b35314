// Summary statistics of one metric's samples in one observation, computed
// on the client from the recorded values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/corvane/records.h"

namespace corvane {

struct DiscoveryMetricStats {
  std::string MetricID;
  std::string MetricName;  // omitted when empty
  std::string ObservationID;
  double Mean = 0;
  std::optional<double> Std;  // sample deviation (n - 1); two or more samples
  std::optional<double> Ste;  // standard error of the mean; two or more samples
  double Min = 0;
  double Max = 0;
  std::int64_t Count = 0;
};

// Mean, Std, Ste, Min, Max and Count of the samples, in the order given.
DiscoveryMetricStats ComputeStats(const std::vector<double>& samples);

Json ToJSON(const DiscoveryMetricStats& s);

}  // namespace corvane
