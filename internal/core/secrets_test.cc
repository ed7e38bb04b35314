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
      // As a JSON text writes it, with its slashes escaped.
      {R"({"url":"https:\/\/bot:pw1@h\/r.git"})", R"({"url":"https:\/\/bot:xxxxx@h\/r.git"})"},
      // Percent-encoded: a URL inside another's query, or a colon written %3A.
      {"/cb?to=https%3A%2F%2Fbot%3Apw2%40h%2Fr&x=1", "/cb?to=https%3A%2F%2Fbot%3Axxxxx%40h%2Fr&x=1"},
      {"/cb?to=https%3a%2f%2fbot%3apw3%40h", "/cb?to=https%3a%2f%2fbot%3axxxxx%40h"},
      {"https://bot%3Apw4@h/r", "https://bot%3Axxxxx@h/r"},
      {"https://user%40mail.example@h/r", "https://user%40mail.example@h/r"},
      {"/cb?to=https%3A%2F%2Fh%2Fa%40b", "/cb?to=https%3A%2F%2Fh%2Fa%40b"},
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
  for (const char* n : {"token",
                        "api_key",
                        "API-Key",
                        "password",
                        "credentials",
                        "client_secret",
                        "Secret",
                        "auth_token",
                        "github_token",
                        "gitToken",
                        "db_password",
                        "sessionToken",
                        "passwd",
                        "aws_secret_access_key",
                        "x-api-key",
                        "X-Api-Key",
                        "Authorization",
                        "Proxy-Authorization",
                        "Cookie",
                        "Set-Cookie",
                        "DB_PASSWORD",
                        "privateKey",
                        "secret_key",
                        "credential",
                        "service_account_json",
                        "db.password"})
    EXPECT_TRUE(IsSecretName(n)) << n;
  for (const char* n : {"name", "tokens_used", "provider", "key", "author", "authorId", "token_count", "max_tokens",
                        "max_token", "tokens", "inputCostPerToken", "token_type", "public_key", "keyName",
                        "credential_id", "password_length", "account", ""})
    EXPECT_FALSE(IsSecretName(n)) << n;
}

TEST(MaskSecretFields, MasksTheValuesOfSecretNamesInText) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"GET /x?page=2&api_key=k1&q=1", "GET /x?page=2&api_key=[REDACTED]&q=1"},
      {"DB_PASSWORD=p1 HOST=db", "DB_PASSWORD=[REDACTED] HOST=db"},
      {"Authorization: Basic dXNlcjpwdw==\r\nAccept: */*", "Authorization: [REDACTED]\r\nAccept: */*"},
      {"Cookie: a=1; b=2  \nnext", "Cookie: [REDACTED]  \nnext"},
      {R"(password = "p 2" kept)", R"(password = "[REDACTED]" kept)"},
      {"'gitToken': 'g3', 'x': 1", "'gitToken': '[REDACTED]', 'x': 1"},
      // JSON written inside a JSON text, and a line end that is an escape.
      {R"({\"sessionToken\":\"s4\",\"n\":1})", R"({\"sessionToken\":\"[REDACTED]\",\"n\":1})"},
      {R"(passwd: p5\nmore)", R"(passwd: [REDACTED]\nmore)"},
      // Already masked, empty, or no secret name: left as it is.
      {"token=[REDACTED]&x=1", "token=[REDACTED]&x=1"},
      {"token=&token: ", "token=&token: "},
      {"author: ann, tokens_used=5, max_tokens: 9, mytokenx=1",
       "author: ann, tokens_used=5, max_tokens: 9, mytokenx=1"},
      {"https://u:p@h", "https://u:p@h"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecretFields(c.in), c.want) << c.in;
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
