// Rules of the optimisation records: construct filters in the service's
// form and the free-form best-solution map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/corvane/optimisations.h"

namespace corvane {
namespace optimisations_test {

// Builds a filter in the order type, params; the expected wire text has them the other way round,
// which shows that the model rewrote it.
Json filter(const char* type, Json params) {
  Json f = Json::object();
  f["type"] = type;
  f["params"] = std::move(params);
  return f;
}

// Covers an empty list, two accepted filters, an unknown type, a filter without params and an
// element that is not an object.
TEST(OptimisationFilter, OnlyFiltersTheServiceReadsGoOut) {
  struct Case {
    std::vector<Json> in;
    std::string wire;  // empty: refused
    std::string why;
  } cases[] = {
      {{}, "[]", ""},
      {{filter("validated", Json{{"passed", Json::array()}, {"failed", Json::array()}, {"notFailed", true}}),
        filter("snippets", Json{{"enabledOnly", true}})},
       R"([{"params":{"failed":[],"notFailed":true,"passed":[]},"type":"validated"},)"
       R"({"params":{"enabledOnly":true},"type":"snippets"}])",
       ""},
      {{filter("file", Json{{"in", Json::array()}})}, "", "file is not a valid"},
      {{Json{{"type", "snippets"}}}, "", ""},
      {{Json("snippets")}, "", ""},
  };
  for (const auto& c : cases) {
    auto got = OptimisationFilterWire(c.in);
    if (c.wire.empty()) {
      ASSERT_FALSE(got) << *got;
      EXPECT_TRUE(got.error().Text().starts_with("failed to convert optimisation filter: ")) << got.error().Text();
      // Where a case gives no reason, why is empty and find returns 0, so only the prefix is
      // really checked for it.
      EXPECT_NE(got.error().Text().find(c.why), std::string::npos) << got.error().Text();
    } else {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, c.wire);
    }
  }
}

// One document covers a filled entry with an unknown key, a null entry and an empty object. The
// last two must give the same zero record and must not drop out of the map.
TEST(BestSolutions, EntriesReadAsRecords) {
  auto got = DecodeBestSolutions(
      R"({"cpu":{"solutionId":"s1","solutionNumber":2,"cpu":0.5,"other":[1]},"memory":null,"runtime":{}})");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(ToJSON(*got).dump(),
            R"({"bestSolutions":{"cpu":{"solutionId":"s1","solutionNumber":2,"runtime":0,"cpu":0.5,"memory":0,)"
            R"("totalImprovement":0},"memory":{"solutionId":"","solutionNumber":0,"runtime":0,"cpu":0,"memory":0,)"
            R"("totalImprovement":0},"runtime":{"solutionId":"","solutionNumber":0,"runtime":0,"cpu":0,"memory":0,)"
            R"("totalImprovement":0}}})");
  // In turn: an entry that is a number, a number as the id, text as a measure, and a solution
  // number with a fraction. Each must fail the whole decode.
  for (const char* bad : {R"({"overall":3})", R"({"overall":{"solutionId":7}})", R"({"overall":{"runtime":"x"}})",
                          R"({"overall":{"solutionNumber":1.5}})"}) {
    auto e = DecodeBestSolutions(bad);
    ASSERT_FALSE(e) << bad;
    EXPECT_TRUE(e.error().Text().starts_with("failed to decode best solution response: ")) << e.error().Text();
  }
}

}  // namespace optimisations_test
}  // namespace corvane
