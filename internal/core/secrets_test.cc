#include "internal/core/secrets.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(MaskURLPasswords, HidesOnlyThePassword) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"http://user:secret@host", "http://user:xxxxx@host"},
      {"Get \"https://u:p%40ss@example.com:8443/api?x=1\": refused",
       "Get \"https://u:xxxxx@example.com:8443/api?x=1\": refused"},
      {"two http://a:b1@h1/x and https://c:d2@h2", "two http://a:xxxxx@h1/x and https://c:xxxxx@h2"},
      {"http://user@host/path", "http://user@host/path"},
      {"http://host:8080/a@b", "http://host:8080/a@b"},
      {"no url here: a:b@c", "no url here: a:b@c"},
      {"http://u:p:q@host", "http://u:xxxxx@host"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskURLPasswords(c.in), c.want) << c.in;
}

TEST(MaskBearerValues, HidesTheTokenAfterTheWord) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"({"auth":"Bearer abc.DEF-1_~+/=="})", R"({"auth":"Bearer [REDACTED]"})"},
      {"bearer  t1 and BEARER\tt2", "bearer  [REDACTED] and BEARER\t[REDACTED]"},
      {"no token after it: Bearer", "no token after it: Bearer"},
      {"Bearer \"quoted\"", "Bearer \"quoted\""},
      {"Bearerx y, unbearer z", "Bearerx y, unbearer z"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskBearerValues(c.in), c.want) << c.in;
}

TEST(MaskSecrets, ReplacesEveryOccurrenceAndItsEscapedForm) {
  RegisterSecret("key-registered-1");
  RegisterSecret("abc");  // too short to mask
  std::string text = R"(a key-registered-1 b "tok\"en-77" c tok"en-77 abc)";
  EXPECT_EQ(MaskSecrets(text, {"tok\"en-77"}), R"(a [REDACTED] b "[REDACTED]" c [REDACTED] abc)");
  EXPECT_EQ(MaskSecrets("x long-secret-value y", {"secret-value", "long-secret-value"}), "x [REDACTED] y");
}

TEST(IsSecretName, FoldsCaseAndSeparators) {
  for (const char* n : {"token", "api_key", "API-Key", "password", "credentials", "client_secret", "Secret"})
    EXPECT_TRUE(IsSecretName(n)) << n;
  for (const char* n : {"name", "tokens_used", "provider", "key"}) EXPECT_FALSE(IsSecretName(n)) << n;
}

TEST(CutText, CutsAtACodePointBoundaryWithAMarker) {
  EXPECT_EQ(CutText("short", 10), "short");
  EXPECT_EQ(CutText("abcdef", 3), "abc... (cut, 6 bytes in all)");
  // Two-byte characters: the cut never splits one.
  std::string e = "\xc3\xa9\xc3\xa9\xc3\xa9";
  EXPECT_EQ(CutText(e, 2), "\xc3\xa9\xc3\xa9... (cut, 6 bytes in all)");
  EXPECT_EQ(CutText(e, 3), e);
  std::string big(50u << 20, 'x');
  EXPECT_LT(CutText(big).size(), 1100u);
}

}  // namespace
}  // namespace core
