// The run's own key in the texts a message list shows: cut across its
// events, decorated with characters a terminal does not draw, or escaped
// once more inside a JSON text. No line shows it, nor most of it.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace own_secrets_test {

using nlohmann::json;
using testkit::Reply;

const std::string kKey = "KEYzq81-Hidden/Own+Key=9x";
// What of the key no line of text may hold,
// and what of it no JSON document may hold: the document is the service's
// data but for the run's secrets, whole or 12 characters of one.
const std::vector<std::string> kParts = {"KEYzq81", "Hidden", "Own+Key", "9x\\"};
const std::vector<std::string> kInJSON = {"KEYzq81-Hidden", "Hidden/Own", "Hidden\\/Own", "Hid\u200Bden", "Own+Key=9x"};

class OwnSecrets : public testfixture::DeploymentTest {
 protected:
  testkit::RunResult RunWithKey(std::vector<std::string> args, bool json_mode) {
    if (json_mode) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake_, kKey);
    return testkit::RunInProcess(args, o);
  }
  void CheckLists(const std::vector<std::string>& args, const std::string& path,
                  const std::function<nlohmann::json(nlohmann::json docs)>& page);
};

struct ListCase {
  const char* name;
  std::vector<std::string> texts;  // the events' texts, in order
  std::vector<std::string> shown;  // lines of the text output
};

const ListCase kLists[] = {
    {"the key cut in two events",
     {"see KEYzq81-Hi", "dden/Own+Key=9x now"},
     {"assistant.delta  see [REDACTED]\n", "assistant.delta  [REDACTED] now\n"}},
    // A service's password is its own text, not the run's secret.
    {"a named value cut in two events",
     {"password: Hunt", "er2Pass"},
     {"assistant.delta  password: Hunt\n", "assistant.delta  er2Pass\n"}},
    {"a zero-width space inside the key",
     {"key KEYzq81-Hid\u200Bden/Own+Key=9x ok"},
     {"assistant.delta  key [REDACTED] ok\n"}},
    {"the key escaped inside a JSON text",
     {R"({"k":"KEYzq81-Hidden\/Own+Key=9x"})"},
     {"assistant.delta  {\"k\":\"[REDACTED]\"}\n"}},
    {"the key's end as a line ends", {"see KEYzq81-Hidden/Own+Ke"}, {"assistant.delta  see [REDACTED]\n"}},
    // A run of the key that no row holds whole, nor begins with the key's start.
    {"a run of the key cut in two events",
     {"echo Hidden/O", "wn+K back"},
     {"assistant.delta  echo [REDACTED]\n", "assistant.delta  [REDACTED] back\n"}},
    // A credential's shape is read across the rows that hold it, and none
    // shows its beginning.
    {"a provider token cut in three events",
     {"see ghp_aB3dE5fG", "7hJ9kL1mN3pQ5rS7", "tU9vW1xY3zA5 now"},
     {"assistant.delta  see [REDACTED]\n", "assistant.delta  [REDACTED]\n", "assistant.delta  [REDACTED] now\n"}},
};

// Each list of kLists as `path` replies it (its page made by `page`), shown
// by `args` in text and in JSON mode.
void OwnSecrets::CheckLists(const std::vector<std::string>& args, const std::string& path,
                            const std::function<json(json docs)>& page) {
  for (const auto& c : kLists) {
    SCOPED_TRACE(c.name);
    json docs = json::array();
    for (const auto& t : c.texts)
      docs.push_back({{"eventId", "e"}, {"type", "assistant.delta"}, {"agentRunId", "r"}, {"payload", {{"delta", t}}}});
    fake_.On("GET", path, Reply::Json(200, page(docs)));
    for (bool json_mode : {false, true}) {
      auto r = RunWithKey(args, json_mode);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      for (const auto& p : json_mode ? kInJSON : kParts)
        EXPECT_EQ(r.out.find(p), std::string::npos) << p << "\n" << r.out;
      if (json_mode) continue;
      for (const auto& want : c.shown) EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    }
  }
}

TEST_F(OwnSecrets, TaskLogsShowNoneOfTheKey) {
  CheckLists({"task", "logs", "t1"}, "/movrindel-mirel-api/v1/tasks/t1/messages",
             [](json docs) { return json{{"docs", docs}, {"hasMore", false}}; });
}

TEST_F(OwnSecrets, ChatMessagesShowNoneOfTheKey) {
  CheckLists({"chat", "messages", "c1"}, "/movrindel-ravelin/api/v1/agents/runs/c1/messages",
             [](json docs) { return json{{"docs", docs}}; });
}

// A JSON document with the key masked in it is still a document: the mask
// takes whole the escape it meets ("\r" before the rest of a key that
// starts with "r") and leaves whole the one before it.
TEST_F(OwnSecrets, AMaskedDocumentIsStillOne) {
  const std::string key = "rQ7mZ2xP9wLr4Tn8Vb3c";
  const std::vector<std::string> texts = {"x\r" + key.substr(1) + " y", "\"" + key.substr(1) + "\" now", "x\\" + key};
  json docs = json::array(), entries = json::array();
  for (const auto& t : texts) {
    docs.push_back({{"eventId", "e"}, {"type", "assistant.delta"}, {"agentRunId", "r"}, {"payload", {{"delta", t}}}});
    entries.push_back({{"timestamp", "2026-08-07T10:00:01Z"}, {"line", t}});
  }
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks/t1/messages", Reply::Json(200, {{"docs", docs}, {"hasMore", false}}));
  fake_.On("GET", "/movrindel-tamsel/api/logs", Reply::Json(200, {{"entries", entries}, {"count", texts.size()}}));
  for (const auto& args : std::vector<std::vector<std::string>>{{"task", "logs", "t1"}, {"logs", "tamsel"}}) {
    SCOPED_TRACE(args[0]);
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake_, key);
    std::vector<std::string> argv = {"--output-format", "json"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testkit::RunInProcess(argv, o);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    const auto doc = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    const std::string all = doc.dump();
    EXPECT_EQ(all.find(key.substr(1, 12)), std::string::npos) << r.out;
    EXPECT_EQ(all.find(key.substr(8)), std::string::npos) << r.out;
    for (const auto& kept : {"\"x[REDACTED] y\"", "\\\"[REDACTED]\\\" now", "x\\\\[REDACTED]"})
      EXPECT_NE(r.out.find(kept), std::string::npos) << kept << "\n" << r.out;
  }
}

}  // namespace own_secrets_test
