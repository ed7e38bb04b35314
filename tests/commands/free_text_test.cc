// Rows of ordinary developer text in a message list: every row is shown as
// the service wrote it, in text (colour on and off) and in JSON mode,
// whatever the rows before it name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz/ordinary_text.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace free_text_test {

using nlohmann::json;
using testkit::Reply;

// Rows a name-reading rule used to destroy, each beside the next: a value
// after a secret word ran on over the rows after it.
const std::vector<std::string> kRows = {
    "Used tokens: 1532",
    "Refactored cache.go: added LRU eviction",
    "max_output_tokens: 4096",
    "All 42 tests pass",
    "password: (not set)",
    "session = requests.Session()",
    "auth = HTTPBasicAuth(user, pw)",
    "--token <token> to register a key",
    "password_hash = $1",
    "DB_PASSWORD: see the vault entry",
    "token: refreshed",
    "Updated README.md with the install steps",
    // Words a credential's shape starts with, before a word of prose.
    "Bearer scheme required",
    "mysql --password option is deprecated",
};

std::vector<std::string> AllRows() {
  std::vector<std::string> rows = kRows;
  for (std::string_view line : ordinary_text::kOutput) {
    if (line.find('\n') == std::string_view::npos) rows.emplace_back(line);
  }
  for (std::string_view line : ordinary_text::kCode) {
    if (line.find('\n') == std::string_view::npos) rows.emplace_back(line);
  }
  return rows;
}

class FreeText : public testfixture::DeploymentTest {
 protected:
  void CheckRows(const std::vector<std::string>& args, const std::string& path, bool with_more) {
    const std::vector<std::string> rows = AllRows();
    json docs = json::array();
    for (const auto& t : rows)
      docs.push_back({{"eventId", "e"}, {"type", "assistant.delta"}, {"agentRunId", "r"}, {"payload", {{"delta", t}}}});
    json page = {{"docs", docs}};
    if (with_more) page["hasMore"] = false;
    fake_.On("GET", path, Reply::Json(200, page));
    struct Mode {
      const char* name;
      bool json, terminal;
    } modes[] = {{"text", false, false}, {"text on a terminal, in colour", false, true}, {"JSON", true, false}};
    for (const auto& m : modes) {
      SCOPED_TRACE(m.name);
      std::vector<std::string> a = args;
      if (m.json) a.insert(a.begin(), {"--output-format", "json"});
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake_, "own-key-0123456789abcdef");
      o.terminal = m.terminal;
      auto r = testkit::RunInProcess(a, o);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_EQ(r.out.find("[REDACTED]"), std::string::npos) << r.out;
      if (m.json) {
        auto doc = testkit::ParseOneJSON(r.out);
        ASSERT_TRUE(doc) << r.out;
        const std::string all = doc->dump();
        for (const auto& row : rows) EXPECT_NE(all.find(json(row).dump()), std::string::npos) << row;
        continue;
      }
      const std::string shown = testkit::StripAnsi(r.out);
      for (const auto& row : rows) EXPECT_NE(shown.find(row + "\n"), std::string::npos) << row << "\n" << shown;
    }
  }
};

TEST_F(FreeText, TaskLogsShowEveryRowAsSent) {
  CheckRows({"task", "logs", "t1"}, "/movrindel-mirel-api/v1/tasks/t1/messages", true);
}

TEST_F(FreeText, ChatMessagesShowEveryRowAsSent) {
  CheckRows({"chat", "messages", "c1"}, "/movrindel-ravelin/api/v1/agents/runs/c1/messages", false);
}

}  // namespace free_text_test
