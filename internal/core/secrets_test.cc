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
      // URLs without a path, joined by characters an authority may hold.
      {"broker down: amqp://svc:pw1@h1,amqp://svc:pw2@h2", "broker down: amqp://svc:xxxxx@h1,amqp://svc:xxxxx@h2"},
      {"a://u:p1@h;b://u:p2@h&c://u:p3@h=d://u:p4@h+e://u:p5@h",
       "a://u:xxxxx@h;b://u:xxxxx@h&c://u:xxxxx@h=d://u:xxxxx@h+e://u:xxxxx@h"},
      {"amqp://h1,amqp://svc:pw2@h2", "amqp://h1,amqp://svc:xxxxx@h2"},
      // A quote in the password.
      {"https://bob:it's-secret@host/r.git", "https://bob:xxxxx@host/r.git"},
      // A token as the user name; plain names stay.
      {"https://ghp_abcdefghijklmnopqrst@github.com/org/repo.git", "https://xxxxx@github.com/org/repo.git"},
      {"https://github_pat_11AB_cdef@github.com/o/r", "https://xxxxx@github.com/o/r"},
      {"https://glpat-Xy12zz@gitlab.com/o/r", "https://xxxxx@gitlab.com/o/r"},
      {"https://0123456789abcdef0123456789abcdef@h/r", "https://xxxxx@h/r"},
      {"https://ghp_tok1:x-oauth-basic@h/r", "https://xxxxx:xxxxx@h/r"},
      {"ssh://git@github.com/o/r https://bob@h/r https://deploy-bot@h/r",
       "ssh://git@github.com/o/r https://bob@h/r https://deploy-bot@h/r"},
      // Escapes inside a JSON text: the password as it reads.
      {R"("https:\/\/bot:p\u00e4ss@h\/r")", R"("https:\/\/bot:xxxxx@h\/r")"},
      {R"("https://bot:it\u0027s\\x@h/r")", R"("https://bot:xxxxx@h/r")"},
      {R"("https://bot:pw\u0040h/r")", R"("https://bot:xxxxx\u0040h/r")"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskURLPasswords(c.in), c.want) << c.in;
}

TEST(MaskTypedURL, MasksAURLWithOrWithoutItsScheme) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"bob:pw@host", "bob:xxxxx@host"},
      {"bob:pw@host:8443/base", "bob:xxxxx@host:8443/base"},
      {"ghp_abcdefghijklmnopqrst@host", "xxxxx@host"},
      {"https://bob:pw@host", "https://bob:xxxxx@host"},
      {"bob@host", "bob@host"},
      {"host:8080/a@b", "host:8080/a@b"},
      {"prod", "prod"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskTypedURL(c.in), c.want) << c.in;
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
      {R"("Bearer x\/y rest")", R"("Bearer [REDACTED] rest")"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskBearerValues(c.in), c.want) << c.in;
}

TEST(MaskSecrets, FindsAKnownSecretInEverySpellingAsAWholeToken) {
  const std::vector<std::string> known = {"s3cr/t+k\u00e9y", "test"};
  struct Case {
    std::string in, want;
  } cases[] = {
      {"key s3cr/t+k\u00e9y refused", "key [REDACTED] refused"},
      {R"({"k":"s3cr\/t+k\u00e9y"})", R"({"k":"[REDACTED]"})"},
      {R"({"k":"\u0073\u0033cr\/t\u002bk\u00E9y"})", R"({"k":"[REDACTED]"})"},
      {"?k=s3cr%2Ft%2Bk%C3%A9y&x=1", "?k=[REDACTED]&x=1"},
      {"?k=s3cr%2ft%2bk%c3%a9y", "?k=[REDACTED]"},
      {R"({"u":"a?k=s3cr%2Ft%2Bk%C3%A9y"})", R"({"u":"a?k=[REDACTED]"})"},
      // A short key masks where it stands alone, never inside a word.
      {"key test refused; the latest tests ran", "key [REDACTED] refused; the latest tests ran"},
      {"test_x xtest test1 (test) \"test\"", "test_x xtest test1 ([REDACTED]) \"[REDACTED]\""},
      {R"(a\ntest\n)", R"(a\n[REDACTED]\n)"},
      {"harmless text: 100% done, C:\\\\new\\\\path", "harmless text: 100% done, C:\\\\new\\\\path"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in, known), c.want) << c.in;
}

TEST(MaskShownAndCut, MasksBeforeItCuts) {
  const std::string key = "straddling-key-0123456789";
  RegisterSecret(key);
  for (size_t before : {990u, 995u, 999u, 1000u}) {
    const std::string text = std::string(before, 'a') + " " + key + " and https://u:pw-straddle@h/r";
    const std::string shown = MaskShownAndCut(text, 1000);
    for (size_t n = 4; n <= key.size(); ++n) EXPECT_EQ(shown.find(key.substr(0, n)), std::string::npos) << before;
    EXPECT_NE(shown.find("... (cut, "), std::string::npos);
    EXPECT_EQ(MaskShownAndCut(std::string(before, 'b') + " " + key, 5000).find(key), std::string::npos);
  }
}

TEST(MaskShown, IsTheWholeMaskingOfShownText) {
  RegisterSecret("shown-known-1234");
  struct Case {
    std::string in, want;
  } cases[] = {
      {"x shown-known-1234 https://u:p@h https://ghp_abcdefghijklmnopqrst@h",
       "x [REDACTED] https://u:xxxxx@h https://xxxxx@h"},
      {R"({"detail":"shown\u002dknown-1234"})", R"({"detail":"[REDACTED]"})"},
      // Shown text keeps names and values that hold no known secret.
      {"password=abc token: x Bearer y", "password=abc token: x Bearer y"},
      {"plain text, 50% off, a\\\\b, \u00e9t\u00e9", "plain text, 50% off, a\\\\b, \u00e9t\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskShown(c.in), c.want) << c.in;
  auto ranges = ShownSecretRanges("ab https://u:pw@h");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].begin, 13u);
  EXPECT_EQ(ranges[0].end, 15u);
}

TEST(MaskSecrets, ReplacesEveryOccurrenceAndItsEscapedForm) {
  RegisterSecret("key-registered-1");
  RegisterSecret("abc");  // too short to mask
  std::string text = R"(a key-registered-1 b "tok\"en-77" c tok"en-77 abc)";
  EXPECT_EQ(MaskSecrets(text, {"tok\"en-77"}), R"(a [REDACTED] b "[REDACTED]" c [REDACTED] abc)");
  EXPECT_EQ(MaskSecrets("x long-secret-value y", {"secret-value", "long-secret-value"}), "x [REDACTED] y");
}

TEST(IsSecretName, FoldsCaseAndSeparators) {
  for (const char* n :
       {"token", "api_key", "API-Key", "password", "credentials", "client_secret", "Secret", "auth_token",
        "github_token", "gitToken", "db_password", "sessionToken", "passwd", "aws_secret_access_key", "x-api-key",
        "X-Api-Key", "Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie", "DB_PASSWORD", "privateKey",
        "secret_key", "credential", "service_account_json", "db.password",
        // Names that contain a secret word anywhere.
        "password_confirmation", "passwordHash", "private_key_pem", "secret_key_base", "password2", "token_value",
        "apiKeyValue", "DB_PASSWORD_PROD", "SecretAccessKey", "SessionToken", "ns:Password", "refresh_token_enc",
        "x-auth-token"})
    EXPECT_TRUE(IsSecretName(n)) << n;
  for (const char* n : {"name", "tokens_used", "provider", "key", "author", "authorId", "token_count", "max_tokens",
                        "max_token", "tokens", "inputCostPerToken", "token_type", "public_key", "keyName",
                        "credential_id", "password_length", "account", "",
                        // Cursors, measures and descriptions of a secret.
                        "nextPageToken", "next_token", "page_token", "continuationToken", "cursor_token",
                        "maxTokensPerRequest", "token_limit", "tokenizer", "token_expires_at", "passwordExpiry",
                        "secret_name", "authorization_url", "mytokenx", "keyboard"})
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
      // The value only, not the rest of the line.
      {"invalid token: abc123 for user alice", "invalid token: [REDACTED] for user alice"},
      {"password: hunter2, name: bob", "password: [REDACTED], name: bob"},
      // Escapes of a JSON text are read, and masked whole.
      {R"(DB_PASSWORD=abc\/rest next)", R"(DB_PASSWORD=[REDACTED] next)"},
      // A value that runs over the next field's name masks that field too.
      {"password=a1=password_confirmation: b2 x", "password=[REDACTED] [REDACTED] x"},
      {R"(password: p\u00e4ss\u2026 then)", R"(password: [REDACTED] then)"},
      {R"(password_confirmation=x1&passwordHash=x2&DB_PASSWORD_PROD=x3&nextPageToken=c4)",
       R"(password_confirmation=[REDACTED]&passwordHash=[REDACTED]&DB_PASSWORD_PROD=[REDACTED]&nextPageToken=c4)"},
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
