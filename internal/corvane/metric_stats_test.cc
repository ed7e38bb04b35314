/*
 * Checks the statistics on small hand-computed inputs of three, two, one and no samples, where the
 * optional deviations appear or vanish.
 */
#include "internal/corvane/metric_stats.h"

#include <gtest/gtest.h>

namespace corvane {
namespace metric_stats_test {

TEST(ComputeStats, SampleDeviationAndStandardError) {
  auto three = ComputeStats({1, 2, 3});
  EXPECT_DOUBLE_EQ(three.Mean, 2);
  ASSERT_TRUE(three.Std && three.Ste);
  EXPECT_DOUBLE_EQ(*three.Std, 1);  // divisor n - 1
  // 1 divided by the square root of 3.
  EXPECT_NEAR(*three.Ste, 0.57735, 1e-5);
  EXPECT_EQ(three.Min, 1);
  EXPECT_EQ(three.Max, 3);
  EXPECT_EQ(three.Count, 3);

  // Equal samples give a deviation of 0 that is present, not absent.
  auto same = ComputeStats({5, 5});
  ASSERT_TRUE(same.Std && same.Ste);
  EXPECT_EQ(*same.Std, 0);
  EXPECT_EQ(*same.Ste, 0);

  auto one = ComputeStats({4});
  EXPECT_FALSE(one.Std || one.Ste);
  EXPECT_EQ(one.Min, 4);
  // No std or ste keys, while the empty ids are still written.
  EXPECT_EQ(ToJSON(one).dump(), R"({"metricId":"","observationId":"","mean":4,"min":4,"max":4,"count":1})");

  auto none = ComputeStats({});
  EXPECT_EQ(none.Count, 0);
  EXPECT_EQ(none.Mean, 0);
  EXPECT_FALSE(none.Std);
}

}  // namespace metric_stats_test
}  // namespace corvane
