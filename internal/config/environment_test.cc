// The process's variables as a load sees them.
#include <gtest/gtest.h>

#include <string>

#include "internal/config/config.h"
#include "internal/platform/platform.h"

namespace config {
namespace {

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// Each row sets one spelling and looks up the program's own, so a row passes by being found where
// names ignore case and by being absent elsewhere.
TEST(EnvironmentFromProcess, FindsTheProgramsVariablesAsTheSystemMatchesNames) {
  struct Case {
    const char* set;  // the spelling the user gave
    const char* read;
  } cases[] = {
      {"corvane_api_key", "CORVANE_API_KEY"},
      {"Corvane_Base_Url", "CORVANE_BASE_URL"},
      {"No_Color", "NO_COLOR"},
      {"CORVANE_DEBUG", "CORVANE_DEBUG"},
  };
  for (const auto& c : cases) {
    // A variable already set in the shell running the test would satisfy the lookup whatever the
    // row did, so the canonical names go first.
    for (const char* name : {"CORVANE_API_KEY", "CORVANE_BASE_URL", "NO_COLOR", "CORVANE_DEBUG"})
      ASSERT_TRUE(platform::Unsetenv(name));
    ASSERT_TRUE(platform::Setenv(c.set, "v"));
    Environment env = Environment::FromProcess();
    // True for the CORVANE_DEBUG row alone, which must be found on both kinds of system.
    const bool same = std::string(c.set) == c.read;
    auto it = env.vars.find(c.read);
    if (same || kNamesIgnoreCase) {
      ASSERT_NE(it, env.vars.end()) << c.set;
      EXPECT_EQ(it->second, "v") << c.set;
    } else {
      EXPECT_EQ(it, env.vars.end()) << c.set;  // distinct names here
      EXPECT_EQ(env.vars.at(c.set), "v");
    }
    ASSERT_TRUE(platform::Unsetenv(c.set));
  }
}

}  // namespace
}  // namespace config
