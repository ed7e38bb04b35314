// The run's own secret spelled through escapes and cut across two rows,
// inside an escape as well as between two, and a base64 spelling whose
// next row starts with "=": on every path that streams rows (a log's page,
// the pages of --all, a follow's polls, a task's and a chat's events), the
// secret is masked whole and every word around it, the next row's too,
// shows as sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/commands/streamed_paths.h"
#include "tests/testkit/testkit.h"

namespace cut_spellings_test {

// A password of the base URL, as it is written there.
const std::string kPassword = "Zu8%26Kp2%2BWd5%2FRn";

struct Case {
  const char* name;
  std::string key;  // the run's API key
  std::vector<std::string> rows, shown;
  // The first row as a follow shows it, where that differs: the poll ends
  // before the next row comes, and what the first holds of the secret alone
  // is too little to mask.
  std::string polled = {};
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // The password "Zu8&Kp2+Wd5/Rn" written in "%XX".
      {"a percent escape cut between its digits",
       "api-key-for-qa-1",
       {"QQ1 q=%5A%75%38%26%4B%70%3", "2%2B%57%64%35%2F%52%6E&x=1 QQ2"},
       {"QQ1 q=[REDACTED]", "[REDACTED]&x=1 QQ2"},
       "QQ1 q=%5A%75%38%26%4B%70%3"},
      {"a percent escape cut after its lead",
       "api-key-for-qa-1",
       {"QQ1 q=%5A%75%38%26%4B%70%", "32%2B%57%64%35%2F%52%6E&x=1 QQ2"},
       {"QQ1 q=[REDACTED]", "[REDACTED]&x=1 QQ2"},
       "QQ1 q=%5A%75%38%26%4B%70%"},
      {"a percent escape cut between two",
       "api-key-for-qa-1",
       {"QQ1 q=%5A%75%38%26%4B%70", "%32%2B%57%64%35%2F%52%6E&x=1 QQ2"},
       {"QQ1 q=[REDACTED]", "[REDACTED]&x=1 QQ2"},
       "QQ1 q=%5A%75%38%26%4B%70"},
      // The key in HTML's character references.
      {"a hex reference cut after its x",
       "Vq3-Lm8Zt2",
       {"QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&#x", "6D;&#x38;&#x5A;&#x74;&#x32; QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&#x"},
      {"a hex reference cut before its end",
       "Vq3-Lm8Zt2",
       {"QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&#x6", "D;&#x38;&#x5A;&#x74;&#x32; QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&#x6"},
      {"a decimal reference cut after its lead",
       "Vq3-Lm8Zt2",
       {"QQ3 &#86;&#113;&#51;&#45;&#76;&", "#109;&#56;&#90;&#116;&#50; QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 &#86;&#113;&#51;&#45;&#76;&"},
      {"a hex reference cut after its lead",
       "Vq3-Lm8Zt2",
       {"QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&", "#x6D;&#x38;&#x5A;&#x74;&#x32; QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 &#x56;&#x71;&#x33;&#x2D;&#x4C;&"},
      {"a named reference of a mark cut inside its name",
       "Pw7q@m2xRabc",
       {"QQ3 Pw7q&comm", "at;m2xRabc QQ4"},
       {"QQ3 [REDACTED]", "[REDACTED] QQ4"},
       "QQ3 Pw7q&comm"},
      // The key in JSON's "\u" escapes.
      {"a JSON escape cut inside its digits",
       "Vq3-Lm8Zt2",
       {"QQ5 \\u0056\\u0071\\u0033\\u002D\\u004C\\u00", "6D\\u0038\\u005A\\u0074\\u0032 QQ6"},
       {"QQ5 [REDACTED]", "[REDACTED] QQ6"},
       "QQ5 \\u0056\\u0071\\u0033\\u002D\\u004C\\u00"},
      {"a JSON escape cut after its backslash",
       "Vq3-Lm8Zt2",
       {"QQ5 \\u0056\\u0071\\u0033\\u002D\\u004C\\", "u006D\\u0038\\u005A\\u0074\\u0032 QQ6"},
       {"QQ5 [REDACTED]", "[REDACTED] QQ6"},
       "QQ5 \\u0056\\u0071\\u0033\\u002D\\u004C\\"},
      // base64 of the key, of "alice:" and the key, which need no padding:
      // the "=" that starts the next row is its own.
      {"a row of marks after a base64 spelling",
       "Pw7q@m2xRabc",
       {"payload UHc3cUBtMnhSYWJj", "=== next ==="},
       {"payload [REDACTED]", "=== next ==="}},
      {"a mark after a Basic credential",
       "Pw7q@m2xRabc",
       {"Authorization: Basic YWxpY2U6UHc3cUBtMnhSYWJj", "= sign"},
       {"Authorization: Basic [REDACTED]", "= sign"}},
      // base64 of a longer key, of "alice:" and another key, which need
      // two: the next row's first two are padding, a third is not.
      {"the padding a spelling needs on the next row",
       "Pw7q@m2xRabcd",
       {"payload UHc3cUBtMnhSYWJjZA", "=== next"},
       {"payload [REDACTED]", "[REDACTED]= next"}},
      {"the padding a Basic credential needs on the next row",
       "Vq3-Lm8Zt2",
       {"Authorization: Basic YWxpY2U6VnEzLUxtOFp0Mg", "== sign"},
       {"Authorization: Basic [REDACTED]", "[REDACTED] sign"}},
  };
  return cases;
}

using CutSpellings = testfixture::DeploymentTest;

TEST_F(CutSpellings, TheSecretIsMaskedAndTheRowsAroundItShowAsSent) {
  for (const auto& c : Cases()) {
    const auto served = streamed_paths::For(c.rows);
    for (const auto& p : served.paths) {
      SCOPED_TRACE(std::string(c.name) + ", " + p.name);
      streamed_paths::Serve(fake_, p, served.events);
      testkit::RunOptions o;
      o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake_, c.key),
                                {{"CORVANE_BASE_URL", "http://qa:" + kPassword + "@" + fake_.BaseURL().substr(7)}});
      o.env.push_back({"NO_COLOR", "1"});
      auto r = testkit::RunInProcess(p.args, o);
      EXPECT_EQ(r.exit_code, p.exit) << testkit::Describe(r);
      std::vector<std::string> want = c.shown;
      if (streamed_paths::Follows(p) && !c.polled.empty()) want[0] = c.polled;
      for (const auto& shown : want)
        EXPECT_NE(r.out.find(" " + shown + "\n"), std::string::npos) << shown << "\n" << r.out;
    }
  }
}

}  // namespace cut_spellings_test
