// A delete's summary and outcome lines hold a name the service sent or an id
// as typed: each stays one line whatever it holds, its line breaks escaped,
// on a terminal and in a pipe, with the run's secrets masked first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace delete_lines_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kKey = "Kq7mZ2xP9wLr4Tn8Vb3cYh6Jd1Fs5Ga0";

// Every line break a reader of a pipe may end a line at, and beside them an
// escape sequence and a right-to-left override, which only a terminal has
// escaped.
const std::string kBroken =
    "shop\nrm -rf \xe2\x80\xae"
    "evil\x1b[2J\r\v\f\xc2\x85"
    "a\xe2\x80\xa8"
    "b\xe2\x80\xa9"
    "end";
const std::string kOnTerminal = "shop\\x0arm -rf \\u202eevil\\x1b[2J\\x0d\\x0b\\x0c\\u0085a\\u2028b\\u2029end";
const std::string kOnPipe =
    "shop\\x0arm -rf \xe2\x80\xae"
    "evil\x1b[2J\\x0d\\x0b\\x0c\\u0085a\\u2028b\\u2029end";

// One record every fetched delete reads as its own (a project, a plan, a
// task, a model entry, a context, a profile), named `name` (a model entry's
// id is `name`).
json Record(const std::string& name) {
  json r = testkit::TaskRecord("x1", kProject, {{"name", name}, {"planningPrompt", "p"}});
  r.update(testkit::ModelEntry("x1", name, name));
  r.update({{"body", "b"},
            {"availability", "always_on"},
            {"source", "user"},
            {"provider", "openai"},
            {"baseUrl", nullptr},
            {"sslVerify", true},
            {"sslCert", nullptr},
            {"cacheTtl", nullptr},
            {"credentials", {{"type", "none"}}},
            {"modelCount", 2}});
  r["affordances"].update(testkit::PlanAffordances());
  return r;
}

struct Mode {
  const char* name;
  bool terminal, json, asks;
};
constexpr Mode kModes[] = {
    {"terminal", true, false, false},
    {"pipe", false, false, false},
    {"pipe, asked", false, false, true},
    {"JSON", false, true, false},
};

// `args` run in mode `m`; with --force but where it asks, when `asking`.
testkit::RunResult RunIn(testkit::FakeDeployment& fake, const Mode& m, std::vector<std::string> args,
                         bool asking = true) {
  if (m.json) args.insert(args.begin(), {"--output-format", "json"});
  if (asking && !m.asks) args.push_back("--force");
  testkit::RunOptions o;
  o.env = testkit::DeploymentEnv(fake, kKey);
  o.terminal = m.terminal;
  if (m.asks) o.stdin_text = "yes\n";
  return testkit::RunInProcess(args, o);
}

// How often `part` stands in `text`.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(DeleteLines, ANameOrIdThatBreaksALineStaysOnOne) {
  struct Case {
    std::vector<std::string> args;  // the id last but for a served name
    bool served;                    // the name shown is the service's, kBroken; else the id typed is kBroken
    std::string json_id;            // the JSON document's field for the id
    bool forced_shows = true;       // --force still shows the name or id
    bool asking = true;             // it has a question (and --force)
    // How its question shows the name: as the other lines do, quoted as a
    // string is (every control escaped, on a pipe too), or both.
    enum { kPlain, kQuoted, kBoth } form = kPlain;
  } cases[] = {
      {{"project", "delete", kProject}, true, "project_id"},
      {{"plan", "delete", "pl1"}, true, "plan_id"},
      {{"task", "delete", "t1"}, true, "task_id"},
      {{"discovery", "delete", kBroken}, false, "run_id"},
      {{"target", "delete", kBroken}, false, "target_id"},
      {{"maintain", "rules", "delete", "-p", kProject, kBroken}, false, "rule_id"},
      {{"optimisation", "solutions", "delete", kBroken}, false, "solution_id"},
      {{"key", "delete", kBroken}, false, "key_id", true, false},
      {{"model", "delete", "e1"}, true, "model_id", false, true, Case::kBoth},
      {{"context", "delete", "c1"}, true, "context_id", false, true, Case::kQuoted},
      {{"profile", "delete", "p1"}, true, "profile_id", false, true, Case::kQuoted},
  };
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.SetDefault([](const testkit::RecordedRequest& q) {
    json rec = Record(kBroken);
    if (q.path.find("/v1/mirels") != std::string::npos) rec["status"] = "completed";  // a plan's word for it
    return Reply::Json(200, rec);
  });
  // Any path, one holding a line break too; a key's delete replies with the key.
  fake.OnRegex("DELETE", "[\\s\\S]*",
               Reply::Json(200, {{"id", "k1"}, {"name", "n"}, {"userId", "u1"}, {"type", "github_pat"}}));
  for (const auto& c : cases) {
    for (const auto& m : kModes) {
      if (m.asks && !c.asking) continue;
      SCOPED_TRACE(c.args[0] + " " + c.args[1] + ", " + m.name);
      auto r = RunIn(fake, m, c.args, c.asking);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      const std::string all = r.out + r.err;
      // Never the name's second line as a line of its own, nor a break raw;
      // a JSON document is data, kept as sent.
      const std::string lines = m.json ? r.err : all;
      for (const char* raw : {"\nrm -rf", "\r", "\v", "\f", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"})
        EXPECT_EQ(lines.find(raw), std::string::npos) << testing::PrintToString(raw) << "\n" << lines;
      if (m.json) {
        const json doc = json::parse(r.out);
        // The document keeps the id as typed.
        if (!c.served) {
          EXPECT_EQ(doc[c.json_id], kBroken);
        }
      }
      // Where it is shown, shown whole on one line: a terminal has its
      // controls escaped; a pipe only its line breaks.
      const std::string& shown = m.terminal ? kOnTerminal : kOnPipe;
      if (!m.json && (m.asks || c.forced_shows)) {
        if (c.form != Case::kQuoted) {
          EXPECT_GE(Count(all, shown), 1) << all;
        }
        // A quoted name writes its breaks as every other line does.
        if (c.form != Case::kPlain) {
          EXPECT_GE(Count(all, '"' + kOnTerminal + '"'), 1) << all;
        }
      }
      if (m.terminal) {
        EXPECT_EQ(all.find("\x1b[2J"), std::string::npos) << all;
        EXPECT_EQ(all.find("\xe2\x80\xae"), std::string::npos) << all;
      }
    }
  }
}

// The run's key typed as an id is masked, cut by a line break too: masked
// before its break is escaped, so the escape cannot hide it.
TEST(DeleteLines, TheRunsKeyInAnIdIsMaskedWhole) {
  struct Case {
    std::string id, shown;
  } cases[] = {
      {kKey, "[REDACTED]"},
      {"x" + kKey.substr(0, 16) + "\n" + kKey.substr(16) + "y", "x[REDACTED]y"},
      {"x" + kKey.substr(0, 16) + "\r\n" + kKey.substr(16) + "\ny", "x[REDACTED]\\x0ay"},
  };
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  // Any path, one holding a line break too.
  fake.OnRegex("DELETE", "[\\s\\S]*", Reply::Json(200, json::object()));
  for (const auto& c : cases) {
    for (const auto& m : kModes) {
      SCOPED_TRACE(testing::PrintToString(c.id) + ", " + m.name);
      auto r = RunIn(fake, m, {"discovery", "delete", c.id});
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      const std::string all = r.out + r.err;
      for (const std::string& half : {kKey.substr(0, 16), kKey.substr(16)})
        EXPECT_EQ(all.find(half), std::string::npos) << all;
      if (!m.json) {
        EXPECT_GE(Count(all, "Discovery run " + c.shown + " deleted."), 1) << all;
      }
      if (m.asks) {
        EXPECT_GE(Count(all, "Discovery run: " + c.shown + "\n"), 1) << all;
      }
    }
  }
}

}  // namespace delete_lines_test
