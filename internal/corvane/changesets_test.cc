// Naming and acceptance rules of pushed branches.
#include <gtest/gtest.h>

#include <string>

#include "internal/corvane/changesets.h"

namespace corvane {
namespace changesets_test {

TEST(GitProvider, FollowsTheRepositoryHost) {
  struct Case {
    const char* url;
    const char* provider;
  } cases[] = {
      {"https://github.com/acme/shop.git", "github"},
      {"git@github.com:acme/shop.git", "github"},
      {"https://GitLab.com/acme/shop", "gitlab"},
      {"https://gitlab.example.org/acme/shop", "gitlab"},
      {"ssh://git@gitlab.acme.io:2222/team/shop.git", "gitlab"},
      {"https://user@bitbucket.org/acme/shop.git", "bitbucket"},
      {"https://dev.azure.com/acme/shop/_git/shop", "azure_devops"},
      {"https://acme.visualstudio.com/shop/_git/shop", "azure_devops"},
      // Look-alikes are not the hosted services.
      {"https://mygitlab.com/acme/shop", "github"},
      {"https://bitbucket.org.evil.test/acme", "github"},
      {"https://git.example.com/acme/shop", "github"},
      {"", "github"},
  };
  for (const auto& c : cases) EXPECT_EQ(GitProviderForURL(c.url), c.provider) << c.url;
}

// The suffixes show both padding and wrapping: 7 is filled up to 00007, 99999 is the largest value
// the modulo leaves alone, and 1234567890123 keeps only its last five digits, 90123.
TEST(Branch, SuffixIsFiveDigits) {
  struct Case {
    const char* stem;
    std::uint64_t suffix;
    const char* want;
  } cases[] = {
      {"corvane-1234abcd", 7, "corvane-1234abcd-00007"},
      {"my-fix", 99999, "my-fix-99999"},
      {"x", 1234567890123ull, "x-90123"},
  };
  for (const auto& c : cases) EXPECT_EQ(BranchWithSuffix(c.stem, c.suffix), c.want);
  EXPECT_EQ(ShortID("0123456789abcdef"), "01234567");
  EXPECT_EQ(ShortID("abc"), "abc");
}

// The second row pairs status "success" with a conflict, so it fails if CheckPush ever looks at
// the status before the conflict flag.
TEST(Push, OnlyAConflictFreeSuccessIsAccepted) {
  struct Case {
    PushResult push;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {{"success", "b", false, {}, "", ""}, nullptr},
      {{"success", "b", true, {"a.go"}, "https://x/pr/1", "conflicts"},
       "push was not accepted (merge conflict: conflicts)"},
      {{"failed", "b", false, {}, "", "denied"}, "push was not accepted (status failed: denied)"},
      {{"", "b", false, {}, "", ""}, "push was not accepted (status unknown)"},
  };
  for (const auto& c : cases) {
    auto st = CheckPush(c.push);
    if (!c.error) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on an accepted push.
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      // ASSERT leaves the test here if the push was accepted, because the next line needs an error
      // to read.
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
  }
}

}  // namespace changesets_test
}  // namespace corvane
