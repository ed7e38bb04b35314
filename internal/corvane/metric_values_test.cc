// The whole-collection metric reads of the Tamsel facade against a loopback
// server: pages asked for, the order kept, and where the paging stops.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/walks.h"
#include "internal/httpx/loopback_server_test.h"

namespace corvane {
namespace metric_values_test {

using namespace std::chrono_literals;
using nlohmann::json;

// One scripted reply of the fake server. The cases fill it by position, so the order of the fields
// matters.
struct Page {
  int status = 200;
  std::vector<std::string> ids;
  int page = 0;  // 0: the page asked for
  int totalPages = 9;
  bool hasNext = false;
};

// One request as it arrived. The paging values stay text, to be compared with the exact characters
// sent.
struct Seen {
  std::string path;
  std::string page, perPage, body;
};

// Serves scripted pages to a DiscoveryService over a real local connection. A test fills pages_,
// clears seen_, makes a call and then compares seen_ with the requests it expected.
class MetricReads : public ::testing::Test {
 protected:
  void SetUp() override {
    auto handle = [this](const httplib::Request& q, httplib::Response& s) {
      // The handler runs on a thread of the server, not on that of the test.
      std::lock_guard<std::mutex> l(mu_);
      seen_.push_back({q.path, q.get_param_value("page"), q.get_param_value("perPage"), q.body});
      // stoi throws on a missing or non-numeric page, so a request must carry one; numbering
      // starts at 1.
      const int asked = std::stoi(q.get_param_value("page"));
      // Requests past the script get its last page again: with one page scripted, page 2 maps to
      // min(2, 1) - 1 = index 0. An empty script gives a default page with no records.
      const Page p = pages_.empty() ? Page{} : pages_[std::min<size_t>(asked, pages_.size()) - 1];
      json docs = json::array();
      for (const auto& id : p.ids) {
        // Each record has the fields of both a metric value and a metric, so the same handler can
        // answer both reads under test.
        docs.push_back({{"id", id},
                        {"metricId", "m-" + id},
                        {"observationId", "o1"},
                        {"observation", {{"id", "o1"}}},
                        {"value", 0.1},
                        {"createdAt", "2026-01-02T03:04:05Z"},
                        {"projectId", "p1"},
                        {"name", "name of " + id},
                        {"description", nullptr},
                        {"updatedAt", "2026-01-02T03:04:05Z"}});
      }
      s.status = p.status;
      // totalDocs is 99 whatever the script holds, so a read that trusted it would not match the
      // expected requests. The page number echoes the request unless the script pins it.
      s.set_content(json{{"docs", docs},
                         {"totalDocs", 99},
                         {"totalPages", p.totalPages},
                         {"page", p.page ? p.page : asked},
                         {"hasPrevPage", asked > 1},
                         {"hasNextPage", p.hasNext},
                         {"pagingCounter", 1}}
                        .dump(),
                    "application/json");
    };
    // Both methods share the handler, so the tests check path, paging and body but not the method.
    srv_.server.Get(R"(/tamsel/(.*))", handle);
    srv_.server.Post(R"(/tamsel/(.*))", handle);
    srv_.Start();
    auto cfg = std::make_shared<config::Config>();
    cfg->TamselURL = srv_.URL("/tamsel");
    cfg->Timeout = 5s;
    auto conn = NewClientFactory(cfg).TamselConnection();
    // The service needs a connection, which needs the address of the server; the optional lets it
    // be built here, once the server is up.
    discovery_.emplace(conn);
  }

  httpx::testing::LoopbackServer srv_;
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::vector<Page> pages_;
  std::optional<DiscoveryService> discovery_;
  core::Context ctx_ = core::Context::Background();
};

// One script and its outcome. When a read is to fail, ids stays empty, and an empty said means
// that only the failure itself is checked.
struct PagingCase {
  const char* name;
  std::vector<Page> pages;
  size_t requests;
  std::vector<std::string> ids;  // gathered, in order
  bool fails = false;
  std::string said;        // the error of a read that fails, when it is the walk's own
  std::int64_t bound = 0;  // pages a walk reads at most, when not the program's
};

// Shared by both tests, since the two reads must page alike. In "the same page again and again"
// the single page is pinned to number 1 and served twice; the second time "a" is not new, so the
// read fails after 2 requests. The two cases with a bound of 3 differ only in what page 3 says:
// promising more makes the read fail, ending there makes it succeed.
const std::vector<PagingCase>& pagingCases() {
  static const std::vector<PagingCase> cases = {
      {"three pages",
       {{200, {"a", "b"}, 0, 3, true}, {200, {"c"}, 0, 3, true}, {200, {"d"}, 0, 3, false}},
       3,
       {"a", "b", "c", "d"}},
      {"no values", {{200, {}, 0, 0, false}}, 1, {}},
      {"a failure on page 2", {{200, {"a"}, 0, 3, true}, {500, {}, 0, 3, true}}, 2, {}, true},
      // The rest of the collection is never read: what was read is not it.
      {"an empty page that claims more",
       {{200, {"a"}, 0, 9, true}, {200, {}, 0, 9, true}},
       2,
       {},
       true,
       "the list is incomplete: page 2 brought no new records but says there are more"},
      {"the same page again and again",
       {{200, {"a"}, 1, 9, true}},
       2,
       {},
       true,
       "the list is incomplete: page 2 brought no new records but says there are more"},
      // Only the next-page flag ends the read: a page count of 0 is not
      // given, and one that is reached while more is promised understates.
      {"a page count of 0",
       {{200, {"a", "b"}, 0, 0, true}, {200, {"c", "d"}, 0, 0, true}, {200, {"e", "f"}, 0, 0, false}},
       3,
       {"a", "b", "c", "d", "e", "f"}},
      {"a page count reached while more is promised",
       {{200, {"a"}, 0, 2, true}, {200, {"b"}, 0, 2, true}, {200, {"c"}, 0, 2, false}},
       3,
       {"a", "b", "c"}},
      {"a page count of 1 on every page", {{200, {"a"}, 0, 1, true}, {200, {"b"}, 0, 1, false}}, 2, {"a", "b"}},
      {"the bound reached while more is promised",
       {{200, {"a"}, 0, 9, true}, {200, {"b"}, 0, 9, true}, {200, {"c"}, 0, 9, true}, {200, {"d"}, 0, 9, false}},
       3,
       {},
       true,
       "the list is incomplete: page 3 says there are more, but a walk reads at most 3 pages",
       3},
      {"the last page the bound allows",
       {{200, {"a"}, 0, 9, true}, {200, {"b"}, 0, 9, true}, {200, {"c"}, 0, 9, false}},
       3,
       {"a", "b", "c"},
       false,
       "",
       3},
  };
  return cases;
}

core::Context contextOf(const PagingCase& c) {
  const auto ctx = core::Context::Background();
  // A bound of 0 leaves the context alone, so the walk keeps its usual limit.
  return c.bound ? WithWalkBounds(ctx, {.pages = c.bound}) : ctx;
}

TEST_F(MetricReads, AllMetricValuesOfARun) {
  for (const auto& c : pagingCases()) {
    SCOPED_TRACE(c.name);
    pages_ = c.pages;
    // seen_ gathers over the life of the fixture; without clearing it, the counts of earlier cases
    // would add up.
    seen_.clear();
    auto values = discovery_->SearchAllDiscoveryMetricValues(contextOf(c), "r1");
    // Checked before the outcome, so that failing reads too are held to their number of requests.
    ASSERT_EQ(seen_.size(), c.requests);
    for (size_t i = 0; i < seen_.size(); ++i) {
      EXPECT_EQ(seen_[i].path, "/tamsel/api/code/discovery/runs/r1/metric/values/search");
      EXPECT_EQ(seen_[i].page, std::to_string(i + 1));
      EXPECT_EQ(seen_[i].perPage, "200");
      // With no filter the body is an empty object, not an empty text, which would not parse.
      EXPECT_EQ(json::parse(seen_[i].body), json::object());
    }
    // A failed read gives no partial list: the values of the pages read before the failure are not
    // handed out.
    if (c.fails) {
      ASSERT_FALSE(values);
      if (!c.said.empty()) {
        EXPECT_EQ(values.error().Text(), c.said);
      }
      continue;
    }
    ASSERT_TRUE(values) << values.error().Text();
    std::vector<std::string> ids;
    // Collected in the order returned, so the comparison also proves that pages are joined in
    // sequence.
    for (const auto& v : *values) ids.push_back(v.ID);
    EXPECT_EQ(ids, c.ids);
  }
  // No name until a caller gives one; the 32-bit value widened as it is.
  pages_ = {{200, {"a"}, 0, 1, false}};
  // The reply's 0.1 prints as 0.10000000149011612, the nearest 32-bit float shown as a double. The
  // name in the reply must not reach the printed value.
  auto values = discovery_->SearchAllDiscoveryMetricValues(ctx_, "r1");
  ASSERT_TRUE(values && values->size() == 1u);
  EXPECT_EQ(ToJSON(values->front()).dump(),
            R"({"id":"a","metricId":"m-a","observationId":"o1","value":0.10000000149011612,)"
            R"("createdAt":"2026-01-02T03:04:05Z"})");
}

// Repeats the paging cases for the read that returns a map from metric id to name.
TEST_F(MetricReads, MetricNamesOfAProject) {
  for (const auto& c : pagingCases()) {
    SCOPED_TRACE(c.name);
    pages_ = c.pages;
    seen_.clear();
    auto names = discovery_->ListProjectMetricNames(contextOf(c), "p1");
    ASSERT_EQ(seen_.size(), c.requests);
    for (size_t i = 0; i < seen_.size(); ++i) {
      EXPECT_EQ(seen_[i].path, "/tamsel/api/code/projects/p1/metrics");
      EXPECT_EQ(seen_[i].page, std::to_string(i + 1));
      EXPECT_EQ(seen_[i].perPage, "200");
    }
    if (c.fails) {
      ASSERT_FALSE(names);
      if (!c.said.empty()) {
        EXPECT_EQ(names.error().Text(), c.said);
      }
      continue;
    }
    ASSERT_TRUE(names) << names.error().Text();
    // Keyed by id, so unlike the values above, the order of arrival is not checked: ids "a" and
    // "b" just have to map to "name of a" and "name of b".
    std::map<std::string, std::string> want;
    for (const auto& id : c.ids) want[id] = "name of " + id;
    EXPECT_EQ(*names, want);
  }
}

}  // namespace metric_values_test
}  // namespace corvane
