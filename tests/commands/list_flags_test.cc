// A list flag given "=" and nothing after it (or an empty word) would send
// one empty item; every command refuses it before any request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace list_flags_test {

// Runs several commands in-process, each with a list flag whose value is empty, and expects the
// same refusal from all of them. Each case is run in text and in JSON mode against a fake that is
// cleared first, so the final check for no requests belongs to that run alone.
TEST(ListFlags, AnEmptyItemIsRefusedBeforeAnyRequest) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  // The flag is named in its long form, as the message prints it. Two cases put a good value
  // before the empty one, which must not excuse it.
  struct Case {
    std::vector<std::string> args;
    std::string flag;
  } cases[] = {
      {{"target", "add", "--project", "p1", "--files="}, "--files"},
      {{"target", "add", "--project", "p1", "-f", "a.go", "--files="}, "--files"},
      {{"maintain", "scans", "run", "--project", "p1", "--rule="}, "--rule"},
      {{"maintain", "scans", "run", "--project", "p1", "--rule", "r1", "--rule", ""}, "--rule"},
      {{"maintain", "rules", "import-defaults", "--project", "p1", "--rule="}, "--rule"},
      {{"validation", "run", "--project", "p1", "--runner", "r", "--target="}, "--target"},
      {{"optimisation", "create", "--project", "p1", "--runner", "r", "--target="}, "--target"},
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.args) + (json ? " json" : ""));
      fake.ClearRequests();
      std::vector<std::string> args = c.args;
      if (json) args.insert(args.begin(), {"--output-format", "json"});
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake);
      auto r = testkit::RunInProcess(args, o);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "");
      // The error stays plain text in JSON mode too, and is compared whole.
      EXPECT_EQ(r.err, "invalid argument \"\" for \"" + c.flag + "\" flag: an empty value\n");
      EXPECT_TRUE(fake.Requests().empty());
    }
  }
}

}  // namespace list_flags_test
