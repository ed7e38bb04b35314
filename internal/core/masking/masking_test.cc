#include "internal/core/masking/masking.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <random>
#include <thread>

#include "fuzz/ordinary_text.h"
#include "internal/core/json.h"
#include "internal/core/jsontext.h"
#include "internal/core/masking/spelled_test.h"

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

TEST(MaskShown, HidesTheTokenAfterBearer) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"({"header":"Bearer abc.DEF-1_~+/=="})", R"({"header":"Bearer [REDACTED]"})"},
      {"bearer  t1 and BEARER\tt2", "bearer  [REDACTED] and BEARER\t[REDACTED]"},
      {"no token after it: Bearer", "no token after it: Bearer"},
      {"Bearer \"quoted\"", "Bearer \"quoted\""},
      {"Bearerx y, unbearer z", "Bearerx y, unbearer z"},
      {R"("Bearer x\/y rest")", R"("Bearer [REDACTED] rest")"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskShown(c.in), c.want) << c.in;
}

// Text of ids and words full of "b"s: a token after "bearer", in any
// letter case and wherever it is planted, is found; without the word,
// nothing is hidden.
TEST(MaskShown, FindsATokenAfterBearerAmongTheLettersOfTheWord) {
  const std::vector<std::string> pieces = {"66a1b2c3", "b", "B", "be", "BE", "bea", "bear",   "beare",
                                           "earer",    "r", " ", "-",  "x",  "Bb",  "ebearer"};
  std::mt19937 rng(11);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (size_t n = pick(10); n > 0; --n) text += pieces[pick(pieces.size())];
    if (round % 2 == 0) {
      std::string folded = text;
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (folded.find("bearer") == std::string::npos) {
        EXPECT_EQ(MaskShown(text), text) << text;
      }
      continue;
    }
    std::string word = "bearer";
    for (char& c : word)
      if (pick(2)) c = static_cast<char>(c - 'a' + 'A');
    const std::string token = "t0K-" + std::to_string(round);
    text += " " + word + " " + token + (pick(2) ? " after" : "");
    const std::string shown = MaskShown(text);
    EXPECT_EQ(shown.find(token), std::string::npos) << text;
    EXPECT_NE(shown.find("[REDACTED]"), std::string::npos) << text;
  }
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
      // Glued to another secret, it stands alone once that one is masked;
      // glued to a word on its other side, it does not.
      {"(tests3cr/t+k\u00e9y) s3cr/t+k\u00e9ytest.", "([REDACTED][REDACTED]) [REDACTED][REDACTED]."},
      {"te%73ts3cr%2Ft%2Bk%C3%A9y \\u0074estS3cr", "[REDACTED][REDACTED] \\u0074estS3cr"},
      {"latests3cr/t+k\u00e9y tests3cr/t+k\u00e9ytest1", "latest[REDACTED] [REDACTED][REDACTED]test1"},
      {"harmless text: 100% done, C:\\\\new\\\\path", "harmless text: 100% done, C:\\\\new\\\\path"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in, known), c.want) << c.in;
}

// The run's own secrets however a service spells, cuts or decorates them.
TEST(MaskSecrets, ReadsAKnownSecretThroughEverySpelling) {
  const std::string key = "KEYzq81-Hidden/Own+Key=9x";
  const std::vector<std::string> known = {key, "main"};
  struct Case {
    std::string in, want;
  } cases[] = {
      // What a terminal does not draw, inside the key.
      {"see KEYzq81-Hid\u200Bden/Own+Key=9x now", "see [REDACTED] now"},
      {"see KEYzq81-Hid\u00ADden/Own+Key=9x now", "see [REDACTED] now"},
      {"see KEYzq81-Hid\u2060den/Own+Key=9x now", "see [REDACTED] now"},
      {"see KEYzq81-Hid\uFEFFden/Own+Key=9x now", "see [REDACTED] now"},
      {"see KEYzq81-Hid\u0301den/Own+Key=9x now", "see [REDACTED] now"},
      {"see KEYzq81-Hid\x1b[1mden/Own+Key=9x now", "see [REDACTED] now"},
      {"see KEYzq81-Hid\x1b]0;t\aden/Own+Key=9x now", "see [REDACTED] now"},
      {R"({"m":"KEYzq81-Hid\u200bden\/Own+Key=9x"})", R"({"m":"[REDACTED]"})"},
      {R"({"m":"KEYzq81-Hid\u001b[1mden/Own+Key=9x"})", R"({"m":"[REDACTED]"})"},
      // Wrapped over two lines.
      {"line KEYzq81-Hidden/Own+\nKey=9x end", "line [REDACTED] end"},
      // Every level of escaping, in any order.
      {R"({"log":"{\"k\":\"KEYzq81-Hidden\\\/Own+Key=9x\"}"})", R"({"log":"{\"k\":\"[REDACTED]\"}"})"},
      {R"("KEYzq81-Hidden\\u002fOwn+Key=9x")", R"("[REDACTED]")"},
      {R"("KEYzq81-Hidden%2FOwn%2BKey%3D9x")", R"("[REDACTED]")"},
      {"KEYzq81-Hidden%252FOwn%252BKey%253D9x", "[REDACTED]"},
      {R"(KEYzq81-Hidden\u0025\u0032FOwn%2BKey=9x)", "[REDACTED]"},
      // Most of it: a run of 12 or more, or more than half standing whole.
      {"invalid api key KEYzq81-Hidden...", "invalid api key [REDACTED]..."},
      {"see KEYzq81-Hidden/Own+Ke", "see [REDACTED]"},
      {"tail Own+Key=9x shown", "tail Own+Key=9x shown"},
      {"password mai, ain. again", "password [REDACTED], [REDACTED]. again"},
      {"the domain maintains amain", "the domain maintains amain"},
      // A short secret where it stands whole, not in a path, an id or a
      // hyphenated word.
      {"branch main-2 of acme/main.git", "branch main-2 of acme/main.git"},
      {R"({"gitUrl": "https://github.com/acme/main.git"})", R"({"gitUrl": "https://github.com/acme/main.git"})"},
      {"pw=main, user:main@h 'main' main.", "pw=[REDACTED], user:[REDACTED]@h '[REDACTED]' [REDACTED]."},
      {R"({"password":"main"})", R"({"password":"[REDACTED]"})"},
      {"main_x x-main /main main-2.git acme/main", "main_x x-main /main main-2.git acme/main"},
      // Between anything but a letter, a digit, "-", "_", "." and "/".
      {"main#1 ?t=main&a=b +main+ main|x ~main",
       "[REDACTED]#1 ?t=[REDACTED]&a=b +[REDACTED]+ [REDACTED]|x ~[REDACTED]"},
      // Most of a short secret stands where the secret itself would.
      {R"(mai\ ?t=ain&b +mai+ x#ain)", R"([REDACTED]\ ?t=[REDACTED]&b +[REDACTED]+ x#[REDACTED])"},
      {R"(amai\ mai-2 x/ain ain_ .mai)", R"(amai\ mai-2 x/ain ain_ .mai)"},
      // HTML's character references.
      {"see KEYzq81-Hidden&#x2F;Own&#43;Key&#61;9x now", "see [REDACTED] now"},
      {"<a title=\"KEYzq81&#45;Hidden&sol;Own&plus;Key&equals;9x\">", "<a title=\"[REDACTED]\">"},
      {R"({"h":"KEYzq81-Hidden\u0026#x2F;Own+Key=9x"})", R"({"h":"[REDACTED]"})"},
      {"t=m&#97;in&x", "t=[REDACTED]&x"},
      // Every character a reference, its "&" written by a JSON writer, an
      // undrawn character among them.
      {R"({"h":"\u0026#X4B;\u0026#X45;\u0026#X59;\u0026#X7A;\u0026#X71;\u0026#X38;\u0026#X31;\u0026#X2D;\u0026#X48;\u0026#X69;\u0026#X64;\u0026#X64;​\u0026#X65;\u0026#X6E;\u0026#X2F;\u0026#X4F;\u0026#X77;\u0026#X6E;\u0026#X2B;\u0026#X4B;\u0026#X65;\u0026#X79;\u0026#X3D;\u0026#X39;\u0026#X78;"})",
       R"({"h":"[REDACTED]"})"},
      {"%26#X4B;%26#X45;%26#X59;%26#X7A;%26#X71;%26#X38;%26#X31;%26#X2D;%26#X48;%26#X69;%26#X64;%26#X64;%26#X65;%26#"
       "X6E;",
       "[REDACTED]"},
      {"%26#75;%26#69;%26#89;%26#122;%26#113;%26#56;%26#49;%26#45;%26#72;%26#105;%26#100;%26#100;%26#101;%26#110;",
       "[REDACTED]"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in, known), c.want) << c.in;
}

std::string Base64(std::string_view in, bool url) {
  const std::string_view abc = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                   : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    unsigned v = 0;
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (i + k < in.size() ? static_cast<unsigned char>(in[i + k]) : 0u);
    const size_t chars = std::min<size_t>(4, (in.size() - i) * 8 / 6 + 1);
    for (size_t k = 0; k < 4; ++k) out += k < chars ? abc[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// The longest part of `secret` that any base64 reading of `text` holds:
// every run of base64 characters read from each of its first four.
size_t LongestBase64Part(std::string_view text, std::string_view secret) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  size_t longest = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    for (size_t skip = 0; skip < 4 && at + skip < text.size(); ++skip) {
      std::string bytes;
      unsigned bits = 0;
      int have = 0;
      for (size_t i = at + skip; i < text.size() && value(text[i]) >= 0; ++i) {
        bits = (bits << 6) | static_cast<unsigned>(value(text[i]));
        if ((have += 6) >= 8) bytes += static_cast<char>((bits >> (have -= 8)) & 0xff);
      }
      for (size_t b = 0; b < bytes.size(); ++b)
        for (size_t n = longest + 1; b + n <= bytes.size() && secret.find(bytes.substr(b, n)) != std::string_view::npos;
             ++n)
          longest = n;
    }
  }
  return longest;
}

// The run's secret base64-encoded, in either alphabet, after 0, 1 or 2
// other bytes (a "Basic" credential's user name and colon among them):
// what is shown decodes to no more than a few of its characters.
TEST(MaskSecrets, ReadsAKnownSecretInBase64) {
  const std::string key = "KEYzq81-Hidden/Own+Key=9x";
  for (std::string before : {"", "a", "ab", "bob:", "deploy-bot:"}) {
    for (bool url : {false, true}) {
      const std::string coded = Base64(before + key, url);
      for (const std::string& text : {"sent " + coded + " twice", "Authorization: Basic " + coded,
                                      R"({"auth":")" + coded + R"("})", "x=" + coded + "&y=1"}) {
        SCOPED_TRACE(text);
        ASSERT_GE(LongestBase64Part(text, key), key.size() - 2);
        const std::string shown = MaskSecrets(text, {key});
        EXPECT_NE(shown.find("[REDACTED]"), std::string::npos) << shown;
        EXPECT_LE(LongestBase64Part(shown, key), 2u) << shown;
      }
    }
  }
  // Ordinary base64 (an image, a hash) is kept.
  for (std::string_view text : {"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk",
                                "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="})
    EXPECT_EQ(MaskSecrets(text, {key}), text);
}

// A secret of four bytes is spelt in base64 by four or five characters,
// which ids and hashes hold by chance: it is masked where the characters
// beside them hold its every bit, at any place in a group of three bytes,
// in either alphabet, bare or as a "Basic" credential.
TEST(MaskSecrets, ReadsAFourByteSecretInBase64) {
  // "UUUU" reads "VVVVV" at the first place in a group and at the third.
  for (const std::string pw : {"h#De", "UUUU"}) {
    for (std::string before : {"", "a", "ab", "bob:", "deploy:"}) {
      for (bool url : {false, true}) {
        const std::string coded = Base64(before + pw, url);
        for (const std::string& text :
             {"sent " + coded + " twice", "Authorization: Basic " + coded, R"({"auth":")" + coded + R"("})"}) {
          SCOPED_TRACE(text);
          ASSERT_EQ(LongestBase64Part(text, pw), pw.size());
          const std::string shown = MaskSecrets(text, {pw});
          EXPECT_NE(shown.find("[REDACTED]"), std::string::npos) << shown;
          EXPECT_LE(LongestBase64Part(shown, pw), 2u) << shown;
        }
      }
    }
  }
  const std::string pw = "h#De";
  EXPECT_EQ(MaskSecrets("see Ym9iOmgjRGU= now", {pw}), "see Ym9iO[REDACTED] now");
  // Its characters with other bits beside them, and ordinary base64.
  for (std::string_view text :
       {"aCNEZz", "xCNEZQ", "bob YWJoI0Rm", "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=",
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"})
    EXPECT_EQ(MaskSecrets(text, {pw}), text);
}

// Every name HTML gives a character of ASCII reads as that character: a
// page or a mail that quotes the run's secret may write its marks so.
TEST(MaskSecrets, ReadsEveryHTMLNameOfAnASCIICharacter) {
  const std::pair<char, std::vector<std::string_view>> names[] = {
      {'\t', {"Tab"}},
      {'\n', {"NewLine"}},
      {'!', {"excl"}},
      {'"', {"quot", "QUOT"}},
      {'#', {"num"}},
      {'$', {"dollar"}},
      {'%', {"percnt"}},
      {'&', {"amp", "AMP"}},
      {'\'', {"apos"}},
      {'(', {"lpar"}},
      {')', {"rpar"}},
      {'*', {"ast", "midast"}},
      {'+', {"plus"}},
      {',', {"comma"}},
      {'.', {"period"}},
      {'/', {"sol"}},
      {':', {"colon"}},
      {';', {"semi"}},
      {'<', {"lt", "LT"}},
      {'=', {"equals"}},
      {'>', {"gt", "GT"}},
      {'?', {"quest"}},
      {'@', {"commat"}},
      {'[', {"lsqb", "lbrack"}},
      {'\\', {"bsol"}},
      {']', {"rsqb", "rbrack"}},
      {'^', {"Hat"}},
      {'_', {"lowbar", "UnderBar"}},
      {'`', {"grave", "DiacriticalGrave"}},
      {'{', {"lcub", "lbrace"}},
      {'|', {"verbar", "vert", "VerticalLine"}},
      {'}', {"rcub", "rbrace"}},
  };
  for (const auto& [c, spelt] : names) {
    const std::string key = std::string("Ab1") + c + "Cd2" + c + "Ef3";
    for (std::string_view name : spelt) {
      const std::string ref = "&" + std::string(name) + ";";
      const std::string text = "x Ab1" + ref + "Cd2" + ref + "Ef3 y";
      EXPECT_EQ(MaskSecrets(text, {key}), "x [REDACTED] y") << text;
      EXPECT_EQ(MaskShown(text + " " + key), text + " " + key) << "no secret registered: " << text;
    }
  }
  // The names read without a ";", before what goes on no name; a name
  // spelt in another case is none.
  EXPECT_EQ(MaskSecrets("x Ab1&ampCd2&AMPEf3 y", {"Ab1&Cd2&Ef3"}), "x Ab1&ampCd2&AMPEf3 y");
  EXPECT_EQ(MaskSecrets("x Ab1&amp Cd2", {"Ab1& Cd2"}), "x [REDACTED]");
  EXPECT_EQ(MaskSecrets("x Ab1&Ast;Cd2&Ast;Ef3 y", {"Ab1*Cd2*Ef3"}), "x Ab1&Ast;Cd2&Ast;Ef3 y");
}

// A service that echoes a secret cut short ("Pw7qLm2xR...") has shown
// most of it when more than half stands before the ellipsis.
TEST(MaskSecrets, MasksMostOfASecretBeforeAnEllipsis) {
  const std::vector<std::string> known = {"Pw7qLm2xRt5Vb8Nc", "rV%-q"};
  struct Case {
    std::string in, want;
  } cases[] = {
      {"retry as deploy with Pw7qLm2xR... failed", "retry as deploy with [REDACTED]... failed"},
      {"retry as deploy with Pw7qLm2xR\u2026 failed", "retry as deploy with [REDACTED]\u2026 failed"},
      {"(Pw7qLm2xRt5V....)", "([REDACTED]....)"},
      {R"({"m":"key Pw7qLm2xR\u2026"})", R"({"m":"key [REDACTED]\u2026"})"},
      {"see rV%-... and rV%\u2026", "see [REDACTED]... and [REDACTED]\u2026"},
      // Half of it, two dots, or an ellipsis a word goes on after.
      {"see Pw7qLm2x... now", "see Pw7qLm2x... now"},
      {"see Pw7qLm2xR.. now", "see Pw7qLm2xR.. now"},
      {"see rV%-...x and rV%-..y", "see rV%-...x and rV%-..y"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in, known), c.want) << c.in;
  // The whole of a short one before an ellipsis, not before a range of commits.
  EXPECT_EQ(MaskSecrets("the password is main... and main...feature", {"main"}),
            "the password is [REDACTED]... and main...feature");
}

// A secret's marks are its characters: a part of one that holds a mark
// that ends a word elsewhere ("@", ":", "=", a blank) stands whole as a
// part without one does, before an ellipsis too. A mark the secret holds
// elsewhere, or another mark in its place, still ends a word.
TEST(MaskSecrets, MasksMostOfASecretThatHoldsMarks) {
  struct Case {
    std::string key, in, want;
  } cases[] = {
      {"Pw7q@m2xRabc", "retry with Pw7q@m2xR... failed", "retry with [REDACTED]... failed"},
      {"Pw7q@m2xRabc", "retry with Pw7q@m2xR\u2026 failed", "retry with [REDACTED]\u2026 failed"},
      {"Pw7q@m2xRabc", "key Pw7q@m2xRa failed", "key [REDACTED] failed"},
      {"Pw7q@m2xRabc", "(q@m2xRab)", "([REDACTED])"},
      {"r:4-Xtys", "retry with r:4-Xt... failed", "retry with [REDACTED]... failed"},
      {"fuxF@eeQ9z", "retry with fuxF@ee\u2026 failed", "retry with [REDACTED]\u2026 failed"},
      {"ab=cd ef;gh", "got ab=cd ef... then", "got [REDACTED]... then"},
      {"Zq{9x:y}w2", "got {9x:y}w.", "got [REDACTED]."},
      // Half of it, a word after the ellipsis, a word glued in front, or
      // another mark where the secret holds one.
      {"Pw7q@m2xRabc", "retry with Pw7q@m... failed", "retry with Pw7q@m... failed"},
      {"Pw7q@m2xRabc", "see Pw7q@m2xR...main", "see Pw7q@m2xR...main"},
      {"Pw7q@m2xRabc", "see xPw7q@m2xR... now", "see xPw7q@m2xR... now"},
      {"Pw7q@m2xRabc", "see Pw7q:m2xR... now", "see Pw7q:m2xR... now"},
      {"r:4-Xtys", "see r:4-Xtyx", "see r:4-Xtyx"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in, {c.key}), c.want) << c.key << ": " << c.in;
}

// Random secrets with marks among their characters, and a part of each
// of every length that shows it, planted between words (before an ellipsis
// or not): the part is masked and every other byte kept. Parts as long as
// half of it or shorter stay.
TEST(MaskSecrets, MasksAPlantedPartOfARandomSecretWithMarks) {
  std::mt19937 rng(107);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static constexpr std::string_view kChars = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789@:=,;!#$&*+-_./~";
  static constexpr std::string_view kEllipses[] = {"", "...", "\u2026", "....", "..\u2026"};
  for (int round = 0; round < 3000; ++round) {
    std::string key;
    for (size_t n = 8 + pick(16); key.size() < n;) key += kChars[pick(kChars.size())];
    const size_t len = 1 + pick(key.size() - 1);
    const size_t from = pick(key.size() - len + 1);
    const std::string part = key.substr(from, len);
    const std::string tail(kEllipses[pick(std::size(kEllipses))]);
    const std::string in = "retry with " + part + tail + " failed";
    const std::string shown = MaskSecrets(in, {key});
    SCOPED_TRACE(key + ": " + in);
    // Dots of the secret's own after the part show with it.
    size_t shows = len;
    while (from + shows < key.size() && shows - len < tail.size() && key[from + shows] == '.' &&
           tail[shows - len] == '.')
      ++shows;
    if (2 * shows > key.size()) {
      // The mask may end in dots of the secret's own before the ellipsis.
      ASSERT_TRUE(shown.starts_with("retry with [REDACTED]") && shown.ends_with(" failed")) << shown;
      const std::string rest = shown.substr(21, shown.size() - 28);
      EXPECT_TRUE(tail.ends_with(rest) && (part + tail).ends_with(rest)) << shown;
    } else {
      // Half of it or less shows too little; a run of 12 is masked anyway.
      EXPECT_EQ(shown.find("[REDACTED]") == std::string::npos, shows < 12) << key << ": " << shown;
    }
  }
}

// A query's "&" and "?" end a word as a blank does: more than half of a
// secret between them is masked ("?t=<part>&a=b"), a secret that holds an
// "&" too. An "&" that starts a character reference is read as what it
// spells: "&amp;" ends the word, a letter's reference goes on with it. Half
// of a secret, or a part glued to a word, stays.
TEST(MaskSecrets, MasksMostOfASecretBesideAQuerysMarks) {
  struct Case {
    std::string key, in, want;
  } cases[] = {
      {"Pw7q@m2xRabc", "open ?t=w7q@m2xRabc&a=b", "open ?t=[REDACTED]&a=b"},
      {"Pw7q@m2xRabc", "q=Pw7q@m2xRab&x", "q=[REDACTED]&x"},
      {"Pw7q@m2xRabc", "see w7q@m2xRabc now", "see [REDACTED] now"},
      {"Pw7q@m2xRabc", "/reset?Pw7q@m2x?next", "/reset?[REDACTED]?next"},
      {"Pw7q@m2xRabc", "a=1&w7q@m2xR=2", "a=1&[REDACTED]=2"},
      {"Pw7q@m2xRabc", "t=Pw7q@m2xRab&amp;x=1", "t=[REDACTED]&amp;x=1"},
      {"Pw7q@m2xRabc", "t=Pw7q@m2xRab&#38;x=1", "t=[REDACTED]&#38;x=1"},
      {"Vq3-Lm8Zt2", "q3-Lm8Zt2&x=1", "[REDACTED]&x=1"},
      {"Vq3-Lm8Zt2", "&#x71;&#x33;&#x2D;&#x4C;&#x6D;&#x38;&#x5A;&#x74;&#x32;&amp;x=1", "[REDACTED]&amp;x=1"},
      {"Vq3-Lm8Zt2", "t=q3-Lm8Zt&#x32;&x", "t=[REDACTED]&x"},
      {"Vq3-Lm8Zt2", "q3-Lm8Zt2%26x=1", "[REDACTED]%26x=1"},
      {"Zu8&Kp2+Wd5/Rn", "&Kp2+Wd5/Rn&x=1", "[REDACTED]&x=1"},
      {"Zu8&Kp2+Wd5/Rn", "x=1&Kp2+Wd5/Rn&y", "x=1&[REDACTED]&y"},
      {"Zu8&Kp2+Wd5/Rn", "q=Zu8&Kp2+W&x", "q=[REDACTED]&x"},
      // Half of it, a word glued in front or behind (a letter spelled as a
      // reference too), or the mark a reference starts with.
      {"Pw7q@m2xRabc", "?t=Pw7q@m&a=b", "?t=Pw7q@m&a=b"},
      {"Pw7q@m2xRabc", "?t=xw7q@m2xRab&a=b", "?t=xw7q@m2xRab&a=b"},
      {"Pw7q@m2xRabc", "?t=w7q@m2xRabz&a=b", "?t=w7q@m2xRabz&a=b"},
      {"Vq3-Lm8Zt2", "t=q3-Lm8Zt&#x41;&x", "t=q3-Lm8Zt&#x41;&x"},
      {"Vq3-Lm8Zt2", "see &m8Zt2& and ?m8Zt2?", "see &m8Zt2& and ?m8Zt2?"},
      {"Pw7q@m2xRabc", "fix #123 & a+b?c=d&amp;e 50%&x", "fix #123 & a+b?c=d&amp;e 50%&x"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in, {c.key}), c.want) << c.key << ": " << c.in;
}

// Random secrets with marks among their characters ("&" and "?" too), and
// a part of each, more than half of it, planted before and after each of
// a query's marks (and the references that spell "&"): the part is masked,
// and the mask takes nothing beside it but characters the secret holds.
TEST(MaskSecrets, MasksAPlantedPartBesideEachOfAQuerysMarks) {
  std::mt19937 rng(111);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static constexpr std::string_view kChars =
      "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789@:=,;!#$&?*+-_./~%";
  static constexpr std::string_view kFronts[] = {"?t=", "?", "&", "a=1&", "&amp;", "&#38;"};
  static constexpr std::string_view kBacks[] = {"&a=b", "&", "?x=1", "?", "&amp;b", "&#38;b", "&#x26;"};
  for (int round = 0; round < 1500; ++round) {
    std::string key;
    for (size_t n = 8 + pick(16); key.size() < n;) key += kChars[pick(kChars.size())];
    const size_t len = key.size() / 2 + 1 + pick(key.size() - key.size() / 2 - 1);
    const size_t from = pick(key.size() - len + 1);
    const std::string part = key.substr(from, len);
    for (const auto front : kFronts) {
      for (const auto back : kBacks) {
        // After a mark that ends a word anyway, or at a line's start.
        const std::string before = "retry with " + std::string(pick(2) ? front : "");
        const std::string after = std::string(back) + " failed";
        if (std::string(before).ends_with(' ') && !after.starts_with('&') && !after.starts_with('?')) continue;
        const std::string in = before + part + after;
        const std::string shown = MaskSecrets(in, {key});
        SCOPED_TRACE(key + ": " + in);
        const size_t mask = shown.find("[REDACTED]");
        ASSERT_NE(mask, std::string::npos) << shown;
        const std::string head = shown.substr(0, mask), tail = shown.substr(mask + 10);
        ASSERT_TRUE(in.starts_with(head) && in.ends_with(tail)) << shown;
        ASSERT_LE(head.size(), before.size()) << shown;
        ASSERT_LE(tail.size(), after.size()) << shown;
        std::string taken = in.substr(head.size(), before.size() - head.size()) +
                            in.substr(before.size() + len, after.size() - tail.size());
        // A reference that spells the secret's own "&" is its character.
        if (key.find('&') != std::string::npos) {
          for (const std::string spelled : {"&amp;", "&#38;", "&#x26;"})
            for (size_t at; (at = taken.find(spelled)) != std::string::npos;) taken.replace(at, spelled.size(), "&");
        }
        for (char c : taken) EXPECT_NE(key.find(c), std::string::npos) << shown;
      }
    }
  }
}

// The run's key in base64 cut across two lines, at every offset, bare or
// after a user's name (a "Basic" credential): each side of the cut is
// masked, the words beside it and the line end kept; a text that ends in
// the first half holds it back for the next line.
TEST(MaskSecrets, ReadsABase64SpellingCutAcrossALineEnd) {
  const std::string key = "Kq7mZ2xP9wLr4Tn8Vb3cYh6Jd1Fs5Ga0";
  EXPECT_EQ(MaskSecrets("QQ1 S3E3bVoyeFA5d0xyNFRuOF\nZiM2NZaDZKZDFGczVHYTA= QQ2", {key}), "QQ1 [REDACTED] QQ2");
  // A word on the line before or after is no part of the spelling.
  EXPECT_EQ(MaskSecrets("QQ1\nS3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYTA= QQ2", {key}), "QQ1\n[REDACTED] QQ2");
  EXPECT_EQ(MaskSecrets("S3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYT\nhello", {key}), "[REDACTED]\nhello");
  EXPECT_EQ(MaskSecrets("S3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYT\nA= QQ2", {key}), "[REDACTED] QQ2");
  // The line end escaped, in a JSON document (the JSON writer's), once or
  // twice, the next character a hex digit too.
  for (std::string_view end : {"\\n", "\\u000a", "\\\\u000a", "\\u000A"}) {
    const std::string coded = Base64(key, false);
    for (size_t cut = 1; cut < coded.size(); ++cut) {
      const std::string doc =
          R"({"log":"QQ1 )" + coded.substr(0, cut) + std::string(end) + coded.substr(cut) + R"( QQ2"})";
      EXPECT_EQ(MaskSecrets(doc, {key}), R"({"log":"QQ1 [REDACTED] QQ2"})") << doc;
    }
  }
  // An escape's last letter before a spelling is the reading's that reads
  // it: the escape stays whole.
  EXPECT_EQ(MaskSecrets(R"({"log":"QQ3\nS3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYTA= hello"})", {key}),
            R"({"log":"QQ3\n[REDACTED] hello"})");
  RegisterSecret(key);
  for (std::string before : {"", "a", "ab", "alice.smith@corp.example:"}) {
    for (bool url : {false, true}) {
      const std::string coded = Base64(before + key, url);
      for (size_t cut = 1; cut < coded.size(); ++cut) {
        for (std::string_view end : {"\n", "\r\n", "\n\u200B"}) {
          const std::string first = "QQ1 " + coded.substr(0, cut), second = coded.substr(cut) + " QQ2";
          const std::string text = first + std::string(end) + second;
          SCOPED_TRACE(text);
          for (const std::string& shown : {MaskSecrets(text, {key}), MaskShown(text)}) {
            EXPECT_TRUE(shown.starts_with("QQ1 ") && shown.ends_with(" QQ2")) << shown;
            EXPECT_NE(shown.find("[REDACTED]"), std::string::npos) << shown;
            EXPECT_LE(LongestBase64Part(shown, key), 2u) << shown;
          }
          // What the first line shows before the next comes shows no more.
          const std::string line = first + std::string(end);
          const size_t held = KnownSecretOpenAtEnd(line, {key});
          ASSERT_LE(held, line.size());
          const std::string sure = MaskSecrets(line, {key});
          const std::string shown_now = MaskSecrets(line.substr(0, line.size() - held), {key});
          EXPECT_LE(LongestBase64Part(shown_now, key), 2u) << shown_now << " of " << sure;
        }
      }
    }
  }
  ForgetSecrets();
}

using spellings::Spelled;

// What shows of "QQ1 " + `spelled` + " QQ2" cut at `cut` by `end`: the
// secret masked whole with the line end, or, where the cut falls in its
// last escape (`last` bytes), the secret masked and no more of that escape
// shown than its end, which spells no character alone. The words beside
// it show.
void ExpectMaskedAcross(const std::string& shown, std::string_view spelled, size_t cut, std::string_view end,
                        size_t last) {
  if (cut <= spelled.size() - last) {
    EXPECT_EQ(shown, "QQ1 [REDACTED] QQ2");
    return;
  }
  const std::string_view escape = spelled.substr(spelled.size() - last);
  ASSERT_TRUE(shown.starts_with("QQ1 [REDACTED]") && shown.ends_with(" QQ2")) << shown;
  std::string rest = shown.substr(14, shown.size() - 18);
  // The line end, or what is left of it after the line end the mask took.
  if (const size_t at = rest.find(end); at != std::string::npos) {
    rest.erase(at, end.size());
  } else {
    for (size_t k = 1; k < end.size(); ++k) {
      if (!rest.starts_with(end.substr(k))) continue;
      rest.erase(0, end.size() - k);
      break;
    }
  }
  EXPECT_TRUE(escape.ends_with(rest)) << shown;
}

// The run's secret spelled through escapes and cut across two lines at
// every offset, inside an escape as well as between two: it is masked whole
// with the line end, the words beside it kept; a base64 spelling takes as
// much padding as its encoding needs and no more.
TEST(MaskSecrets, ReadsASecretWhoseEscapeALineEndCuts) {
  const struct {
    const char* name;
    std::string key, kinds;
  } cases[] = {
      {"percent escapes", "Zu8&Kp2+Wd5/Rn", "%"},
      {"hex references", "Vq3-Lm8Zt2", "x"},
      {"decimal references", "Vq3-Lm8Zt2", "d"},
      {"JSON escapes", "Vq3-Lm8Zt2", "u"},
      {"a named reference among letters", "Pw7q@m2xRabc", "n"},
      {"escapes of every kind among letters", "Pw7q@m2x-Rabc", "p%uxdp"},
  };
  for (const auto& c : cases) {
    const std::string spelled = Spelled(c.key, c.kinds);
    const size_t last = spelled.size() - Spelled(c.key.substr(0, c.key.size() - 1), c.kinds).size();
    for (size_t cut = 1; cut < spelled.size(); ++cut) {
      for (std::string_view end : {"\n", "\r\n", "\n\u200B"}) {
        const std::string text = "QQ1 " + spelled.substr(0, cut) + std::string(end) + spelled.substr(cut) + " QQ2";
        SCOPED_TRACE(std::string(c.name) + ": " + text);
        ExpectMaskedAcross(MaskSecrets(text, {c.key}), spelled, cut, end, last);
      }
    }
  }
  // The spelling masked alone (MaskSecrets), and with the credential it
  // stands in (MaskShown).
  const struct {
    std::string key, in, known, shown;
  } padded[] = {
      // base64 of the key, of "alice:" and the key: no padding.
      {"Pw7q@m2xRabc", "payload UHc3cUBtMnhSYWJj\n=== next ===", "payload [REDACTED]\n=== next ===",
       "payload [REDACTED]\n=== next ==="},
      {"Pw7q@m2xRabc", "Basic YWxpY2U6UHc3cUBtMnhSYWJj\n= sign", "Basic YWxpY2U[REDACTED]\n= sign",
       "Basic [REDACTED]\n= sign"},
      {"Pw7q@m2xRabc", "payload UHc3cUBtMnhSYWJj== x", "payload [REDACTED]== x", "payload [REDACTED]== x"},
      // A longer key: two.
      {"Pw7q@m2xRabcd", "payload UHc3cUBtMnhSYWJjZA\n=== next", "payload [REDACTED]= next", "payload [REDACTED]= next"},
      {"Pw7q@m2xRabcd", "payload UHc3cUBtMnhSYWJjZA= next", "payload [REDACTED] next", "payload [REDACTED] next"},
      // Two bytes before the key: one.
      {"Pw7q@m2xRabc", "Basic YTpQdzdxQG0yeFJhYmM=== x", "Basic YT[REDACTED]== x", "Basic [REDACTED]== x"},
  };
  for (const auto& p : padded) {
    EXPECT_EQ(MaskSecrets(p.in, {p.key}), p.known) << p.in;
    RegisterSecret(p.key);
    EXPECT_EQ(MaskShown(p.in), p.shown) << p.in;
    ForgetSecrets();
  }
}

// Generated secrets with marks (fixed seed), each character spelled by an
// escape of a kind drawn for it or as it is, cut by a line end at every
// offset of the spelling: the secret is masked whole, or but its last
// escape where the cut falls in that, and the words beside it show.
TEST(MaskSecrets, MasksAGeneratedSecretWhoseEscapeALineEndCuts) {
  std::mt19937 rng(111);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static constexpr std::string_view kChars = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789@:=,!$*+-_./~";
  static constexpr std::string_view kKinds = "p%uxdn";
  for (int round = 0; round < 150; ++round) {
    std::string key, kinds;
    for (size_t n = 8 + pick(12); key.size() < n;) key += kChars[pick(kChars.size())];
    for (size_t i = 0; i < key.size(); ++i) kinds += kKinds[pick(kKinds.size())];
    const std::string spelled = Spelled(key, kinds);
    const size_t last = spelled.size() - Spelled(key.substr(0, key.size() - 1), kinds).size();
    for (size_t cut = 1; cut < spelled.size(); ++cut) {
      const std::string text = "QQ1 " + spelled.substr(0, cut) + "\n" + spelled.substr(cut) + " QQ2";
      SCOPED_TRACE(key + ": " + text);
      ExpectMaskedAcross(MaskSecrets(text, {key}), spelled, cut, "\n", last);
    }
  }
}

// A long document of lines (a JSON list as printed) holds no escape to
// read, and is looked over at once for the run's secrets: what a line end,
// a control or an undrawn character splits into pieces too short to be
// masked alone still reads whole, and the rest stays as it was.
TEST(MaskSecrets, ReadsASecretSplitAcrossTheLinesOfALongDocument) {
  const std::string key = "KEYzq81-Hidden/Own+Key=9x";
  std::string lines;
  for (int i = 0; i < 2000; ++i)
    lines += "    {\n      \"id\": \"66a1b2c3d4e5f6a7b8c9" + std::to_string(i) + "\",\n      \"name\": \"p-" +
             std::to_string(i) + "\"\n    },\n";
  struct Case {
    std::string planted, want;
  } cases[] = {
      {"KEYzq81-Hid\nden/Own+\nKey=9x", "[REDACTED]"},
      {"KEYzq81-Hid\r\nden/Own+\r\nKey=9x", "[REDACTED]"},
      {"KEYzq81-Hid\u200Bden/Own+\u00ADKey=9x", "[REDACTED]"},
      {"KEYzq81-Hid\x01"
       "den/Own+\xC2\x85Key=9x",
       "[REDACTED]"},
      // A run of 12 of it, split.
      {"had Hidden/\nOwn+K in it", "had [REDACTED] in it"},
      // A sequence an escape starts, which takes what stands after it
      // along, at one level of escapes or two.
      {R"(KEYzq\u001b[1m81-Hidd)", "[REDACTED]"},
      {R"(KEY%1\u0062[1mzq81-Hidd)", "[REDACTED]"},
      // A tab is drawn: it splits the key into pieces that show too little.
      {"KEYzq81-Hid\tden/Own+\tKey=9x", "KEYzq81-Hid\tden/Own+\tKey=9x"},
  };
  for (const auto& c : cases) {
    const std::string doc = "[\n" + lines + "\"" + c.planted + "\",\n" + lines + "]\n";
    EXPECT_EQ(MaskSecrets(doc, {key}), "[\n" + lines + "\"" + c.want + "\",\n" + lines + "]\n") << c.planted;
  }
}

// A JSON document of developer lines as the writer spells them ("&" as
// "\u0026", quotes escaped), where HTML references, escapes and credential
// words start but none ends in a secret, is read in every spelling: a
// secret, or more than half of it, planted at any place in a line and split
// by a line end, an undrawn character or an escape, is masked wherever it
// stands, and the rest of the document stays as it was.
TEST(MaskSecrets, ReadsASecretAnywhereInADocumentOfEscapedDeveloperLines) {
  const std::string key = "bench-rows-key-7f3a9";
  const char* ordinary[] = {"&amp; &lt; &gt; &quot; &#39; entities in template",
                            R"(jwt.decode(token, key, algorithms=["HS256"]))",
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                            "credential helper: osxkeychain",
                            "if a && b || c; then echo ok; fi",
                            "grant_type=client_credentials",
                            "http://user@example.com/path",
                            "mailto:dev@example.com?subject=hi",
                            "state=xyz&nonce=abc",
                            "&#x2F;api&#x2F;v1 in escaped html"};
  std::string lines;
  for (int i = 0; i < 300; ++i) {
    lines += "  {\n    \"line\": ";
    AppendJSONString(lines, std::string(ordinary[i % 10]) + " (" + std::to_string(i) + ")");
    lines += "\n  },\n";
  }
  const std::string doc = "[\n" + lines + "]\n";
  EXPECT_EQ(MaskSecrets(doc, {key}), doc);
  struct Case {
    std::string planted, want;
  } cases[] = {
      {key, "[REDACTED]"},
      {"bench-rows-", "[REDACTED]"},  // more than half of it, standing whole
      {"bench-rows", "bench-rows"},   // half of it shows too little
      {"bench-ro\nws-key-7f3a9", "[REDACTED]"},
      {"bench-rows\u200B-key-7f3a9", "[REDACTED]"},
      {"bench-rows\x7F-key-7f3a9", "[REDACTED]"},
      {R"(bench\u002drows-key-7f3a9)", "[REDACTED]"},
      {"bench&#45;rows-key-7f3a9", "[REDACTED]"},
  };
  for (const auto& c : cases) {
    // At each place of a line and of the sixteen bytes read at once.
    for (size_t lead = 0; lead < 20; ++lead) {
      const std::string before = "[\n" + lines + "  \"" + std::string(lead, 'x') + " ";
      const std::string after = " &amp; \\u0026 once\",\n" + lines + "]\n";
      EXPECT_EQ(MaskSecrets(before + c.planted + after, {key}), before + c.want + after) << c.planted << " " << lead;
    }
  }
}

// A secret registered (or forgotten) between two texts, on one thread, is
// masked (or shown) from the next text on.
TEST(RegisterSecret, HoldsFromTheNextTextOn) {
  ForgetSecrets();
  const std::string first = "first-secret-4kq9", other = "ZOWBMUXAP7Y3VGL2N";
  const std::string one = "a " + first + " b", two = "c " + other + " d";
  EXPECT_EQ(MaskShown(one), one);
  RegisterSecret(first);
  EXPECT_EQ(MaskShown(one), "a [REDACTED] b");
  // Another secret in its place, as long as it was.
  ForgetSecrets();
  RegisterSecret(other);
  EXPECT_EQ(MaskShown(one), one);
  EXPECT_EQ(MaskShown(two), "c [REDACTED] d");
  EXPECT_EQ(MaskSecrets(two), "c [REDACTED] d");
  ForgetSecrets();
  EXPECT_EQ(MaskShown(two), two);
}

// What a text shown in pieces holds back at its end: what the next piece
// may complete into a known secret, in any spelling.
TEST(KnownSecretOpenAtEnd, HoldsWhatMayBeginASecretInAnySpelling) {
  // Only the secrets given here: one another test left registered begins
  // with a digit, which "100%" would hold back.
  ForgetSecrets();
  const std::vector<std::string> known = {"KEYzq81-Hidden/Own+Key=9x", "Own9-Pass/w0rd"};
  struct Case {
    std::string in;
    size_t held;
  } cases[] = {
      {"see KEYzq81-Hi", 10},
      {"see KEYzq81-Hidden%2FOwn%2B", 23},
      {"see KEYzq81-Hidden%2", 16},
      {R"(see KEYzq81-Hidden\u002)", 19},
      {R"(see KEYzq81-Hidden\)", 15},
      {"see KEYzq81-Hid\xE2\x80", 13},
      // A character cut inside its percent-encoding.
      {"see KEYzq81-Hid%E2%8", 16},
      {"see KEYzq81-Hid%E2%80%8", 19},
      // An escape cut inside the JSON escape of its digit.
      {R"(see KEYzq81-Hidden%\u0)", 18},
      // Undrawn characters between the secret and an open escape.
      {"see KEYzq81-Hid%E2%80%8B%1B%5", 25},
      // More than half of one, a word of its own if the escape ends it.
      {R"(see 9-Pass/w\u00)", 12},
      {"see KEYzq81-Hid\x1b[1", 14},
      {"see K\n", 2},
      {"see nothing.", 0},
      {"100%", 1},
      // A name of a character begun, in any case.
      {"see KEYzq81-Hidden&Diacritical", 26},
      // Before an escape that may spell what is not drawn, what begins a
      // part that shows it; two dots, or a dot before an escape, that may
      // begin an ellipsis.
      {"see 9-Pass%E2%81%", 13},
      {"see KEYzq81-Hidden..", 16},
      {"see KEYzq81-Hidden...", 17},
      {"see KEYzq81-Hidden.%", 16},
      // An escape sequence whose final byte has not come.
      {"see 9-Pass\x1b[1", 9},
      // What is not drawn at the end, which the next piece's part goes on.
      {"see 9-Pass\x1b[1m", 10},
      {"see 9-Pass\u200B", 9},
      // Half of one after a query's mark, which the rest would make more.
      {"see a=1&Pass/w", 6},
      {"see a=1?Pass/w", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(KnownSecretOpenAtEnd(c.in, known), c.held) << c.in;
}

// An error line: what it quotes of a service masked before it is cut,
// and no "NAME: value" read by its name, the service's or the program's.
TEST(MaskErrorParts, MasksTheServicePartByTheWholeRuleAndTheRestAsComposed) {
  const std::string body = "db_password=qc1x-pass Bearer qc4x\n" + std::string(990, 'a') + " straddling-qc2x-key-0123";
  RegisterSecret("straddling-qc2x-key-0123");
  const ErrorParts line = {"CORVANE_URL: not set; https://u:qc3x@h said: ", ServiceText(body)};
  const std::string shown = MaskErrorParts(line, 2 * kMaxErrorChars);
  EXPECT_TRUE(
      shown.starts_with("CORVANE_URL: not set; https://u:xxxxx@h said: db_password=qc1x-pass Bearer [REDACTED]"))
      << shown;
  for (const char* hidden : {"qc4x", "qc2x", "qc3x", "strad"})
    EXPECT_EQ(shown.find(hidden), std::string::npos) << hidden;
  EXPECT_NE(shown.find("... (cut, "), std::string::npos);
  // Put behind more words, the service part moves with them.
  ErrorParts prefixed = line;
  prefixed.insert(prefixed.begin(), ErrorPart("Failed: "));
  EXPECT_EQ(MaskErrorParts(prefixed, 2 * kMaxErrorChars), "Failed: " + shown);
  EXPECT_EQ(MaskErrorParts({"plain words", ServiceText("")}, 100), "plain words");
  // The program's words are not read as a service's, however they are named.
  EXPECT_EQ(MaskErrorParts({"token: not set; password=required"}, 100), "token: not set; password=required");
}

// A service's text quoted in an error line is masked before it is cut.
TEST(MaskErrorParts, MasksBeforeItCuts) {
  const std::string key = "straddling-key-0123456789";
  RegisterSecret(key);
  for (size_t before : {990u, 995u, 999u, 1000u}) {
    const std::string text = std::string(before, 'a') + " " + key + " and https://u:pw-straddle@h/r";
    const std::string shown = MaskErrorParts({ServiceText(text)}, 5000);
    for (size_t n = 4; n <= key.size(); ++n) EXPECT_EQ(shown.find(key.substr(0, n)), std::string::npos) << before;
    EXPECT_NE(shown.find("... (cut, "), std::string::npos);
    EXPECT_EQ(MaskErrorParts({ServiceText(std::string(before, 'b') + " " + key)}, 5000).find(key), std::string::npos);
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
      // Credentials by their shape; no name rule.
      {"password=abc token: x Bearer y", "password=abc token: x Bearer [REDACTED]"},
      {"plain text, 50% off, a\\\\b, \u00e9t\u00e9", "plain text, 50% off, a\\\\b, \u00e9t\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskShown(c.in), c.want) << c.in;
  auto ranges = ShownSecretRanges("ab https://u:pw@h");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].begin, 13u);
  EXPECT_EQ(ranges[0].end, 15u);
}

// What a person reads: every form below holds one of the run's secrets or
// a credential known by its shape, and none of it is shown.
TEST(MaskShown, HidesWhatIsNotShownHarmless) {
  RegisterSecret("glued-known-key-42");
  RegisterSecret("sk5Q");
  RegisterURLSecrets("https://u:Pw/deploy+Zq7Rk@host.example");
  RegisterURLSecrets("bob:SEKRET\rXYZ@typed.example");
  struct Case {
    std::string in, want;
  } cases[] = {
      // Credentials by their shape under a credential header's name.
      {"detail: Authorization: Bearer abc.def", "detail: Authorization: Bearer [REDACTED]"},
      {"Authorization: Basic dXNlcjpwdw== was refused", "Authorization: Basic [REDACTED] was refused"},
      {"Authorization: Basic dXNlcjpwdw==ptu", "Authorization: Basic [REDACTED]ptu"},
      {"key Basic dXNlcjpwdzE_revoked", "key Basic [REDACTED]_revoked"},
      {"Authorization: Bearer t1 " + std::string(64, 'x'), "Authorization: Bearer [REDACTED] " + std::string(64, 'x')},
      // A known secret of 8 characters or more is masked glued to a word.
      {"key glued-known-key-42_revoked", "key [REDACTED]_revoked"},
      {"xglued-known-key-42", "x[REDACTED]"},
      {"key sk5Q_revoked sk5Q", "key sk5Q_revoked [REDACTED]"},
      // The deployment URL's password, echoed in any spelling.
      {"bad password Pw/deploy+Zq7Rk", "bad password [REDACTED]"},
      {"u:Pw%2Fdeploy%2BZq7Rk", "u:[REDACTED]"},
      {R"({"m":"Pw\/deploy+Zq7Rk"})", R"({"m":"[REDACTED]"})"},
      // Controls inside a password end nothing.
      {"https://bob:S3KRET\rXYZ@h/r", "https://bob:xxxxx@h/r"},
      {"x://bob:SE\vK\fRET@h", "x://bob:xxxxx@h"},
      {"echo SEKRET\rXYZ", "echo [REDACTED]"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskShown(c.in), c.want) << c.in;
}

// Ordinary data a person reads unchanged.
TEST(MaskShown, KeepsWhatIsHarmless) {
  for (std::string_view in : {
           "max_tokens=5, tokens_used: 7, tokens: 1200",
           R"({"max_tokens":1024,"inputCostPerToken":0.0001,"tokens":null,"passwordSet":true})",
           "token_count=3 per call",
           "['http://localhost:3000','ops@example.com']",
           "('http://h:8080', 'a@b.example')",
           "https://contoso-engineering-2023@dev.azure.com/contoso/_git/r",
           "amqp://h1,amqp://h2&ns:Key;git@host:o/r",
           "ssh://git@github.com/o/r https://deploy-bot@h/r",
           "author: ann, key=value, keyboard: us",
           "the latest tests ran",
       })
    EXPECT_EQ(MaskShown(in), in) << in;
}

// A service's words are shown as it wrote them: a name, however secret it
// sounds, masks nothing after it (a log's "password: (not set)", a row's
// "tokens: 5", a line of code), wherever the text stands.
TEST(MaskShown, ShowsNamedValuesAsTheServiceWroteThem) {
  for (std::string_view in : {
           "password: at least 12 characters",
           "nextPageToken=abc123",
           "Set your API token: see the settings page",
           "GET /x?page=2&api_key=k1&q=1",
           "DB_PASSWORD=p1 HOST=db",
           "DB_PASSWORD=p1\nHOST=db",
           "Cookie: a=1; b=2  \nnext",
           R"(password = "p 2" kept)",
           "'gitToken': 'g3', 'x': 1",
           R"({\"sessionToken\":\"s4\",\"n\":1})",
           R"(passwd: p5\nmore)",
           "token=[REDACTED]&x=1",
           "token=\ntoken: ",
           "author: ann, tokens_used=5, max_tokens: 9, mytokenx=1",
           "invalid token: abc123 for user alice",
           "password: hunter2, name: bob",
           "token: v; expired at 10:00",
           R"(DB_PASSWORD=abc\/rest next\nx)",
           R"(password: p\u00e4ss\u2026 then)",
           R"(/cb?password_confirmation=x1&passwordHash=x2&DB_PASSWORD_PROD=x3&nextPageToken=c4&page=2)",
           "api_key_id: ak_0123",
           "token_endpoint: https://idp.example/token",
           "password_file: /run/secrets/db",
           "secret_name: db-main",
           "passwordUpdatedAt=2024-05-01T10:00:00Z ok",
           "token_ttl=3600s",
           "id_token=e1 next",
           "NEXT_AUTH_SECRET=n1",
           "Server=db;Uid=sa;Pwd=pw1;Database=x",
           "DefaultEndpointsProtocol=https;AccountKey=ak2;EndpointSuffix=core",
           "session=s3 path=/",
           "GET /o?X-Amz-Signature=sig4&X-Amz-Date=1",
           "signing_key: sg5",
           "ENCRYPTION_KEY=ek6",
           "x-api-key: xk7",
           "/maps?key=mk8&q=1",
           "auth=au9 sig=sg0 creds=cr1",
           "password: ********",
           "token: <redacted>",
           "secret: (not set)",
           "password=none",
           "token_expires: 2024-05-01",
           "tokens: 12, max_tokens=4096",
           "passwordSet=true, https://h.example",
           "SECRET=Qv9x+https://h.example",
           "password=xxx failed for user bob, retrying in 5s",
           "auth_token=abc user=ann",
           "password=\"a b\" user=ann",
           "DB_PASSWORD=correct horse battery staple",
           "password: a b c\nuser: ann",
           "password: 2024 Summer X",
           "db:\n  password:\n    Hunter2\n  user: ann",
           "private_key: |\n  line1\n  line2\nname: x",
           "secret = \"\"\"\nab\ncd\"\"\"\nn = 1",
           "src/secret.cc:10:5: error: expected ';'",
           "--- FAIL: TestPasswordHash: hash mismatch",
           "token.go:12: want 3",
           "GET /auth?next=%2Flogin%3Fpassword%3DX1y2 HTTP/1.1",
           "h=Cookie%3A%20sid%3DX3y4",
           "<password><![CDATA[X4 y]]></password>",
           "<password><!-- c --><v>X5</v></password>",
           R"({"env":[{"name":"DB_PASSWORD","value":"X6"},{"name":"HOST","value":"db"}]})",
           R"(<add key="ApiKey" value="X7"/><add key="Mode" value="fast"/>)",
           "| Name | Value |\n| DB_PASSWORD | X8 |\n| HOST | db |",
           // Rows of developer text the name rule used to destroy.
           "Used tokens: 1532",
           "max_output_tokens: 4096",
           "password: (not set)",
           "Refactored cache.go: added LRU eviction",
           "All 42 tests pass",
           "session = requests.Session()",
           "auth = HTTPBasicAuth(user, pw)",
           "--token <token> to register a key",
           "password_hash = $1",
       })
    EXPECT_EQ(MaskShown(in), in) << in;
}

// Credentials by their shape stay masked under any name, and only they.
TEST(MaskShown, MasksCredentialShapesUnderAnyName) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Authorization: Basic dXNlcjpwdw==\r\nAccept: */*", "Authorization: Basic [REDACTED]\r\nAccept: */*"},
      {"detail: Authorization: Bearer abc.def", "detail: Authorization: Bearer [REDACTED]"},
      {"h=Authorization%3A%20Bearer%20X2y3&z=1", "h=Authorization%3A%20Bearer%20[REDACTED]&z=1"},
      {"password=abc token: x Bearer y", "password=abc token: x Bearer [REDACTED]"},
      {"redis://:pw1@db:6379 and token=ghp_aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5",
       "redis://:xxxxx@db:6379 and token=[REDACTED]"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskShown(c.in), c.want) << c.in;
}

// Threads that mask and end, while secrets are registered beside them: each
// sees the secrets registered before it masked, and a thread's end runs no
// clean-up of the masking's (a statically linked Windows program faults in
// one).
TEST(RegisterSecret, ThreadsThatMaskEndCleanly) {
  RegisterSecret("thread-known-secret-0123");
  std::vector<std::string> shown(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < shown.size(); ++i) {
    threads.emplace_back([&shown, i] {
      if (i % 4 == 0) RegisterSecret("thread-secret-" + std::to_string(i) + "-abcdef");
      shown[i] =
          MaskShown("a thread-known-secret-0123 b") + MaskSecrets("c thread-known-secret-0123 d", {"given-9x8y7z"});
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : shown) EXPECT_EQ(s, "a [REDACTED] bc [REDACTED] d");
  EXPECT_EQ(MaskShown("thread-secret-8-abcdef"), "[REDACTED]");
}

TEST(MaskSecrets, ReplacesEveryOccurrenceAndItsEscapedForm) {
  RegisterSecret("key-registered-1");
  RegisterSecret("abc");  // too short to mask
  std::string text = R"(a key-registered-1 b "tok\"en-77" c tok"en-77 abc)";
  EXPECT_EQ(MaskSecrets(text, {"tok\"en-77"}), R"(a [REDACTED] b "[REDACTED]" c [REDACTED] abc)");
  EXPECT_EQ(MaskSecrets("x long-secret-value y", {"secret-value", "long-secret-value"}), "x [REDACTED] y");
}

TEST(MaskSecrets, ASecretGivenAgainOrAlreadyRegisteredIsMaskedAsWhenGivenOnce) {
  // Texts of the secrets in their spellings (as written, JSON-escaped,
  // percent-encoded, cut, glued to words), short ones among them, and
  // what is no secret.
  const std::string registered = "reg/secret-77xq", given = "giv\"en-9z", short_one = "k3y9";
  RegisterSecret(registered);
  const std::vector<std::string> pieces = {registered,
                                           "reg\\/secret-77xq",
                                           "reg%2Fsecret-77xq",
                                           "reg/secret-77x",
                                           given,
                                           "giv\\\"en-9z",
                                           "giv%22en-9z",
                                           short_one,
                                           "ak3y9",
                                           " ",
                                           "word",
                                           "\\",
                                           "%",
                                           "\"",
                                           "\n",
                                           "_"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n)
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    const std::string once = MaskSecrets(text, {given, short_one});
    ASSERT_EQ(MaskSecrets(text, {given, registered, short_one, given, short_one}), once) << text;
    ASSERT_EQ(MaskSecrets(text, {registered}), MaskSecrets(text)) << text;
    ASSERT_EQ(once.find(registered), std::string::npos) << text;
    ASSERT_EQ(once.find(given), std::string::npos) << text;
  }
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
        "x-auth-token",
        // No other word makes a secret word harmless; the value does.
        "id_token", "STRIPE_ENDPOINT_SECRET", "page_access_token", "NEXT_AUTH_SECRET", "nextPageToken", "max_tokens",
        "tokens_used", "tokens", "inputCostPerToken"})
    EXPECT_TRUE(IsSecretName(n)) << n;
  for (const char* n : {"name", "provider", "key", "author", "authorId", "public_key", "keyName", "account", "",
                        "tokenizer", "mytokenx", "keyboard", "passwordless",
                        // A last word that names an attribute of a secret.
                        "token_type", "credential_id", "authorization_url", "secret_name", "password_length"})
    EXPECT_FALSE(IsSecretName(n)) << n;
}

// Credentials known by their shape, wherever they stand: in service text
// and in content alike, each replaced alone.
TEST(MaskShown, MasksCredentialsByTheirShapeAndKeepsTheRest) {
  const std::string ghp = "ghp_" + std::string("aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5"),
                    pat = "github_pat_11ABCDEFG0123456789_abcdefghijKLMNOPQRST",
                    jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"push failed: bad credentials " + ghp + " (401)", "push failed: bad credentials [REDACTED] (401)"},
      {"gho_" + std::string("Zz9Yy8Xx7Ww6Vv5Uu4Tt3Ss2Rr1Qq0Pp9Oo8"), "[REDACTED]"},
      {"GITHUB_TOKEN " + pat + " next", "GITHUB_TOKEN [REDACTED] next"},
      {"use glpat-AbCdEf0123456789xYz_ now", "use [REDACTED] now"},
      {"slack xoxb-1234567890-abcdefGHIJ ok", "slack [REDACTED] ok"},
      {"key sk-proj-Ab12Cd34Ef56Gh78Ij90Kl12 and sk-Ab12Cd34Ef56Gh78Ij90Kl", "key [REDACTED] and [REDACTED]"},
      {"creds AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "creds [REDACTED] [REDACTED]"},
      {"maps AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q ok", "maps [REDACTED] ok"},
      {"Authorization header was " + jwt, "Authorization header was [REDACTED]"},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nIBAAK\n-----END RSA PRIVATE KEY-----\nrest",
       "-----BEGIN RSA PRIVATE KEY-----\n[REDACTED]\n-----END RSA PRIVATE KEY-----\nrest"},
      {"+-----BEGIN OPENSSH PRIVATE KEY-----\n+b3BlbnNz\n+-----END OPENSSH PRIVATE KEY-----",
       "+-----BEGIN OPENSSH PRIVATE KEY-----\n+[REDACTED]\n+-----END OPENSSH PRIVATE KEY-----"},
      {"sent Basic dXNlcjpodW50ZXIy to the proxy", "sent Basic [REDACTED] to the proxy"},
      {"mysql -h db -u root -pHunter2 app", "mysql -h db -u root -p[REDACTED] app"},
      {"run: mysql --password Hunter2 -h db", "run: mysql --password [REDACTED] -h db"},
      {"psql --password=Hunter2 x", "psql --password=[REDACTED] x"},
      // URL passwords as the program reads a typed URL, with or without a
      // scheme, and HTML-escaped.
      {"clone https://bob:a/b#c d@git.example/r.git failed", "clone https://bob:xxxxx@git.example/r.git failed"},
      {"see //bob:pw1@h/x", "see //bob:xxxxx@h/x"},
      {"redis bob:pw2@host:6379 down", "redis bob:xxxxx@host:6379 down"},
      {"<a href=\"https://bob:pw3&#64;h/r\">", "<a href=\"https://bob:xxxxx&#64;h/r\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskShown(c.in), c.want) << c.in;
  // Code and its own words are kept byte for byte.
  for (std::string_view in : {
           "-conn = connect(password=old_pw, host=h)  # keep",
           "+conn = connect(password=get_pw(), host=h, timeout=5)  # faster",
           "+token_count = len(tokens) + 1",
           "+self.api_key = api_key  # store",
           "+client_secret=cfg.secret, scope=all",
           "-pool=5\n+pool=50, timeout=3",
           "+    auth = \"Basic \" + b64(user)",
           "task-runner --skip-tests sk-short",
           "mailto:ops@example.com git@github.com:acme/r.git npm:@types/node@1.2",
           "http://localhost:8080/a and mail ann@example.com",
           "time 10:30 at ann@example.com, file.py:10@x",
           "ns:Key^git@host:o/r",
       })
    EXPECT_EQ(MaskShown(in), in) << in;
}

// A web address (as a project list prints one a project): the shapes of
// credentials, the known secrets and the password in it are masked, and
// nothing by a name.
TEST(MaskShown, ReadsAWebAddressForShapesKnownSecretsAndItsPassword) {
  ForgetSecrets();
  RegisterSecret("kept-secret-7f3a9");
  const std::string ghp = "ghp_" + std::string("aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5");
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://github.com/org-0/repo-0.git", "https://github.com/org-0/repo-0.git"},
      {"http://example.com/a_b/c~d.x-y", "http://example.com/a_b/c~d.x-y"},
      {"https://host/token/password/bearer", "https://host/token/password/bearer"},
      {"https://github.com/" + ghp + "/r.git", "https://github.com/[REDACTED]/r.git"},
      {"https://h/kept-secret-7f3a9/r", "https://h/[REDACTED]/r"},
      {"https://u:pw@github.com/r.git", "https://u:xxxxx@github.com/r.git"},
      {"https://" + ghp + "@h/r", "https://xxxxx@h/r"},
      {"https://github.com/r.git?token=abc", "https://github.com/r.git?token=abc"},
      {"https://h/#token=abc", "https://h/#token=abc"},
      {"https://h/r/token=abc", "https://h/r/token=abc"},
      {"https://h/x;password=abc", "https://h/x;password=abc"},
      {"https://h/r%2Fpassword%3Dabc", "https://h/r%2Fpassword%3Dabc"},
      {"https://h/x password: hunter", "https://h/x password: hunter"},
      {"https://h/x Bearer abc123", "https://h/x Bearer [REDACTED]"},
      {"https://h/<password>x</password>", "https://h/<password>x</password>"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskShown(c.in), c.want) << c.in;
  ForgetSecrets();
}

// Ordinary developer text (code, output and log lines) with credentials
// planted in part of it: the planted ones are masked, every other byte is
// kept.
TEST(MaskShown, KeepsOrdinaryTextAndMasksWhatIsPlantedInIt) {
  std::mt19937 rng(85);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 4000; ++round) {
    const bool code = round % 2 == 0;
    const auto b = ordinary_text::Build(pick, code);
    ASSERT_EQ(MaskShown(b.text), b.want) << b.text;
  }
}

// The characters beside a key's mask are kept: a path on a drive is no
// user and password, so its "\" stays; a provider's prefix before the key
// (shorter than the provider's tokens, or with a mark their body lacks)
// goes into the key's mask, as the provider's own token would, and the
// words around stay. The data-only masking of a document keeps the prefix.
TEST(MaskShown, KeepsTheCharactersBesideASecretsMask) {
  struct Case {
    std::string key, in, want;
  } cases[] = {
      {"Pw7q@m2xRabc", R"(path C:\Pw7q@m2xRabc\bin)", R"(path C:\[REDACTED]\bin)"},
      {"Pw7q@m2xRabc", R"(path D:\a\b\Pw7q@m2xRabc)", R"(path D:\a\b\[REDACTED])"},
      {"Pw7q@m2xRabc", R"({"p":"C:\\Pw7q@m2xRabc\\bin"})", R"({"p":"C:\\[REDACTED]\\bin"})"},
      {"Pw7q@m2xRabc", R"(in C:&#92;Pw7q@m2xRabc&#92;bin)", R"(in C:&#92;[REDACTED]&#92;bin)"},
      {"Pw7q@m2xRabc", R"(path C:/Pw7q@m2xRabc/bin)", R"(path C:/[REDACTED]/bin)"},
      {"", R"(path C:\build@2\out\deploy.exe)", R"(path C:\build@2\out\deploy.exe)"},
      {"", R"(home c:\Users\ann@corp\x and z:\u@h)", R"(home c:\Users\ann@corp\x and z:\u@h)"},
      // Still passwords: a user of more than a letter, or a password with no "\" first.
      {"", "redis ab:\\pw@cache down", "redis ab:xxxxx@cache down"},
      {"", "redis a:pw2@cache down", "redis a:xxxxx@cache down"},
      {"Vq3-Lm8Zt2", "token ghp_Vq3-Lm8Zt2", "token [REDACTED]"},
      {"Vq3-Lm8Zt2", "using sk-Vq3-Lm8Zt2 now", "using [REDACTED] now"},
      {"Vq3-Lm8Zt2", "k=gho_Vq3-Lm8Zt2;x=github_pat_Vq3-Lm8Zt2", "k=[REDACTED];x=[REDACTED]"},
      {"Vq3-Lm8Zt2", "(sk-proj-Vq3-Lm8Zt2) [glpat-Vq3-Lm8Zt2] AIzaVq3-Lm8Zt2.",
       "([REDACTED]) [[REDACTED]] [REDACTED]."},
      {"Vq3-Lm8Zt2", R"({"t":"xoxb-1-2-Vq3-Lm8Zt2"})", R"({"t":"[REDACTED]"})"},
      {"Hv8.Kq2_Zt7", "tok ghp_Hv8.Kq2_Zt7_old", "tok [REDACTED]_old"},
      {"Hv8.Kq2_Zt7", "tok ghp_Ab1Hv8.Kq2_Zt7 end", "tok [REDACTED] end"},
      // A word no prefix begins, or a body the prefix's token does not hold.
      {"Vq3-Lm8Zt2", "ran task-Vq3-Lm8Zt2 and xsk-Vq3-Lm8Zt2", "ran task-[REDACTED] and xsk-[REDACTED]"},
      {"Vq3-Lm8Zt2", "ghp_a-Vq3-Lm8Zt2 ghp-Vq3-Lm8Zt2", "ghp_a-[REDACTED] ghp-[REDACTED]"},
  };
  for (const auto& c : cases) {
    ForgetSecrets();
    if (!c.key.empty()) RegisterSecret(c.key);
    EXPECT_EQ(MaskShown(c.in), c.want) << c.in;
  }
  ForgetSecrets();
  EXPECT_EQ(MaskSecrets("token ghp_Vq3-Lm8Zt2", {"Vq3-Lm8Zt2"}), "token ghp_[REDACTED]");
}

// Keys of every length, with marks, planted inside paths on a drive and
// behind each provider's prefix among words: the key and nothing beside
// it is masked, the path's marks and the words kept.
TEST(MaskShown, KeepsWhatStandsBesideAPlantedKey) {
  std::mt19937 rng(111);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static constexpr std::string_view kChars = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789@:=!*+-_.~/";
  static constexpr std::string_view kPrefixes[] = {"ghp_",   "gho_",  "ghu_",   "ghs_",   "ghr_",  "github_pat_",
                                                   "glpat-", "gldt-", "glptt-", "gloas-", "xoxb-", "xoxp-",
                                                   "xoxa-",  "xoxs-", "xoxr-",  "sk-",    "AIza"};
  static constexpr std::string_view kDirs[] = {"", "Users\\", "a\\b c\\", "build@2\\", "x.y\\"};
  static constexpr std::string_view kWords[] = {"token", "using", "now", "path", "failed", "ok", "(x)", "a,b"};
  for (int round = 0; round < 3000; ++round) {
    std::string key;
    // A letter or a digit at each end: a mark there ends the word it stands in.
    for (size_t n = 8 + pick(24); key.size() < n;) {
      const bool edge = key.empty() || key.size() + 1 == n;
      key += kChars[pick(edge ? 55 : kChars.size())];
    }
    std::string at;
    if (round % 2 == 0) {
      const char drive = static_cast<char>((pick(2) ? 'A' : 'a') + pick(26));
      at = std::string(1, drive) + ":\\" + std::string(kDirs[pick(std::size(kDirs))]);
    }
    const std::string before = std::string(kWords[pick(std::size(kWords))]) + " " + at;
    const std::string prefix = round % 2 ? std::string(kPrefixes[pick(std::size(kPrefixes))]) : "";
    const std::string after = round % 2 ? " " + std::string(kWords[pick(std::size(kWords))]) : "\\bin\\x.exe done";
    ForgetSecrets();
    RegisterSecret(key);
    const std::string in = before + prefix + key + after;
    EXPECT_EQ(MaskShown(in), before + "[REDACTED]" + after) << key << ": " << in;
  }
  ForgetSecrets();
}

// ---- URLs' queries in the dumps, and the words after a credential's mark ----

TEST(MaskDumped, ReadsTheQueryOfEveryURLByItsFieldsNames) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://h.example/cb?token=HvLocT9t7s&page=2", "https://h.example/cb?token=[REDACTED]&page=2"},
      {"https://h.example/cb?sig=HvQrySig77&x=1&access_token=HvQryTok88",
       "https://h.example/cb?sig=[REDACTED]&x=1&access_token=[REDACTED]"},
      // In a text, quoted, before a fragment, escaped as JSON writes it.
      {"moved: see <https://h/cb?api_key=k1x-a&n=2> or 'https://h/cb?password=p w'",
       "moved: see <https://h/cb?api_key=[REDACTED]&n=2> or 'https://h/cb?password=[REDACTED] w'"},
      {"https://h/cb?session=s1x#token=f", "https://h/cb?session=[REDACTED]#token=f"},
      {R"(https:\/\/h\/cb?a=1\u0026client_secret=c1x\u0026b=2)",
       R"(https:\/\/h\/cb?a=1\u0026client_secret=[REDACTED]\u0026b=2)"},
      {"amp https://h/cb?a=1&amp;token=t1x&amp;b=2", "amp https://h/cb?a=1&amp;token=[REDACTED]&amp;b=2"},
      {"<a>https://h/cb?a=1&amp;session=w&amp;sig=s1x</a>",
       "<a>https://h/cb?a=1&amp;session=[REDACTED]&amp;sig=[REDACTED]</a>"},
      // Names read with their escapes undone; the URL of a URL's query.
      {"https://h/cb?access%5Ftoken=t2x&pass+word=p2x", "https://h/cb?access%5Ftoken=[REDACTED]&pass+word=[REDACTED]"},
      {"https://h/login?to=https%3A%2F%2Fh2%2Fcb%3Ftoken%3Dt3x%26page%3D2",
       "https://h/login?to=https%3A%2F%2Fh2%2Fcb%3Ftoken%3D[REDACTED]%26page%3D2"},
      // A reference alone is a URL; a path in a sentence is not read.
      {"/api/x?page=2&auth_token=t4x", "/api/x?page=2&auth_token=[REDACTED]"},
      {"moved:\n  /api/x?pwd=t4y\nnext", "moved:\n  /api/x?pwd=[REDACTED]\nnext"},
      {"GET /api/x?auth_token=t5x", "GET /api/x?auth_token=t5x"},
      // Plain values, attribute names and harmless names are shown.
      {"https://h/cb?max_tokens=5&token_count=abc&key=v&hasPassword=true&token=",
       "https://h/cb?max_tokens=5&token_count=abc&key=v&hasPassword=true&token="},
      {"https://h/token/password?q=secret", "https://h/token/password?q=secret"},
      {"no URL: token=t6x&a=b", "no URL: token=t6x&a=b"},
      {"https://h/p?q=1&ssh://git@h/o/r.git(max_tokens=5x)", "https://h/p?q=1&ssh://git@h/o/r.git(max_tokens=5x)"},
      // What every shown text masks, too.
      {"https://bob:pw7x@h/r?x=1 Bearer b7x9", "https://bob:xxxxx@h/r?x=1 Bearer [REDACTED]"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskDumped(c.in), c.want) << c.in;
  // Shown text keeps a URL's query as sent: a name masks nothing there.
  EXPECT_EQ(MaskShown("https://h/cb?token=t8x&page=2"), "https://h/cb?token=t8x&page=2");
}

// URLs of generated queries in generated text, as a dump shows them: every
// value under a secret name is gone unless plain, every other byte is kept.
TEST(MaskDumped, MasksWhatIsPlantedInAURLsQueryAndKeepsTheRest) {
  const std::vector<std::string> secret_names = {"token",           "access_token",  "sig",      "api_key",
                                                 "X-Amz-Signature", "client_secret", "password", "session"};
  const std::vector<std::string> names = {"page", "x", "token_ttl", "token_count", "key", "author", "q"};
  const std::vector<std::string> plain = {"2", "true", "-1.5", "null"};
  const std::vector<std::string> around = {"see ", "\"next\": \"", "<", "(", "Location: ", ""};
  std::mt19937 rng(20261225);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 3000; ++round) {
    std::string text =
        around[pick(around.size())] + (pick(2) ? "https://h" + std::to_string(round) + ".example/cb" : "");
    if (text.empty() || text.back() != 'b') text += "https://h.example";
    text += "?";
    std::string want = text;
    std::vector<std::string> hidden;
    for (size_t n = 1 + pick(4), i = 0; i < n; ++i) {
      if (i > 0) text += '&', want += '&';
      const bool secret = pick(2) == 0;
      const std::string& name = secret ? secret_names[pick(secret_names.size())] : names[pick(names.size())];
      std::string value = "V" + std::to_string(round) + "q" + std::to_string(i) + "Z";
      if (pick(5) == 0) value = plain[pick(plain.size())];
      text += name + "=" + value;
      const bool masked = secret && !IsPlainValue(value);
      want += name + "=" + (masked ? std::string(kSecretMask) : value);
      if (masked) hidden.push_back(value);
    }
    const std::string tail = pick(2) ? " then more" : "#frag";
    text += tail, want += tail;
    EXPECT_EQ(MaskDumped(text), want) << text;
  }
}

TEST(MaskShown, ACredentialsShapeTakesACredentialNotAWord) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // Words of prose after the marks are shown.
      {"Bearer scheme required", "Bearer scheme required"},
      {"mysql --password option is deprecated", "mysql --password option is deprecated"},
      {"use the Bearer Token-based flow.", "use the Bearer Token-based flow."},
      {"Bearer is expected, got Basic", "Bearer is expected, got Basic"},
      {"Bearer Bearer t0K-9x", "Bearer Bearer [REDACTED]"},
      {"pass --password or -p, not --passwd twice", "pass --password or -p, not --passwd twice"},
      {"the --password flag, as before", "the --password flag, as before"},
      // A piece of such a row on a line of its own, its last word cut.
      {R"({"delta":"mysql --password o"})", R"({"delta":"mysql --password o"})"},
      {R"({"delta":"mysql --password "})", R"({"delta":"mysql --password "})"},
      {"l --password \x01\noption", "l --password \x01\noption"},
      {R"({"delta":"Bearer s"})", R"({"delta":"Bearer s"})"},
      {"t  use the Bearer Token-\nt  based flow", "t  use the Bearer Token-\nt  based flow"},
      // Tokens: digits, mixed case, marks, length, a capitalised word.
      {"Bearer 3f9aK2mQx7Lz", "Bearer [REDACTED]"},
      {"Bearer abc.def", "Bearer [REDACTED]"},
      {"Bearer TOKEN", "Bearer [REDACTED]"},
      {"Bearer aBcDeFgHiJ", "Bearer [REDACTED]"},
      {"Bearer y", "Bearer [REDACTED]"},
      {R"({"delta":"Bearer s1"})", R"({"delta":"Bearer [REDACTED]"})"},
      {R"({"delta":"mysql --password hunter"})", R"({"delta":"mysql --password [REDACTED]"})"},
      {"Bearer abcdefghijklmnopqrstuvwxyz", "Bearer [REDACTED]"},
      {"Bearer qxvbnrtwkpzjh", "Bearer [REDACTED]"},
      {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVPmB92K27uhbUJU1p1r", "Bearer [REDACTED]"},
      // A word sent where a credential goes is one.
      {"Authorization: Bearer changeme", "Authorization: Bearer [REDACTED]"},
      {R"({"auth_token":"Bearer secret"})", R"({"auth_token":"Bearer [REDACTED]"})"},
      {"Basic dXNlcjpodW50ZXIy", "Basic [REDACTED]"},
      // A password given to a command: any word but the flag's prose.
      {"mysql --password hunter2", "mysql --password [REDACTED]"},
      {"mysql --password secret db", "mysql --password [REDACTED] db"},
      {"mysql --password letmein", "mysql --password [REDACTED]"},
      {"mysql --password=option", "mysql --password=[REDACTED]"},
      {"mysql --password 'option'", "mysql --password '[REDACTED]'"},
      {"mysql --password Option", "mysql --password [REDACTED]"},
      {"mysql --password option1", "mysql --password [REDACTED]"},
      {"mysql -u root -poption", "mysql -u root -p[REDACTED]"},
      {"mysql --password \x1b[1mhunter2", "mysql --password [REDACTED]"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskShown(c.in), c.want) << c.in;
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

// A JSON document masked is still a document: the mask keeps to a
// string's inside and takes whole each escape and character it meets, and
// stands for a number as a string.
TEST(KnownSecretRangesInJSON, AMaskedDocumentIsStillJSON) {
  struct Case {
    const char* name;
    std::string key;
    Json doc;
    std::string want;
  } cases[] = {
      {"a line end before a key that starts with its letter", "rPw7q@m2xRabc", Json{{"log", "x\rPw7q@m2xRabc"}},
       "{\n  \"log\": \"x[REDACTED]\"\n}"},
      {"an escaped backslash before the key", "nQ7mZ2xP9wLr4Tn8", Json{{"log", "a\\nQ7mZ2xP9wLr4Tn8"}},
       "{\n  \"log\": \"a\\\\[REDACTED]\"\n}"},
      {"a part of a key whose quote stands before it", "uabc\"def\\ghi/jkl", Json{{"log", "def\\ghi/jk now"}},
       "{\n  \"log\": \"[REDACTED] now\"\n}"},
      {"a key of digits as a number", "31415926535897", Json{{"n", 31415926535897}, {"m", 2}},
       "{\n  \"n\": \"[REDACTED]\",\n  \"m\": 2\n}"},
      {"a key outside ASCII, its first byte left by the rule", "\xc3\x89TRXYZWV",
       Json{{"log", "\xc3\xa9\xc3\x89TRXYZWV."}}, "{\n  \"log\": \"\xc3\xa9[REDACTED].\"\n}"},
      {"a key in a member's name", "Kq7mZ2xP9wLr4Tn8", Json{{"Kq7mZ2xP9wLr4Tn8", true}},
       "{\n  \"[REDACTED]\": true\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = FormatJSON(c.doc);
    const std::string masked = ApplyMasks(text, KnownSecretRangesInJSON(text, {c.key}));
    EXPECT_EQ(masked, c.want);
    EXPECT_FALSE(nlohmann::json::parse(masked, nullptr, false).is_discarded()) << masked;
  }
  // Generated documents: strings of a key's pieces among escapes, marks and
  // characters outside ASCII, numbers, names. Each masked one is a document,
  // and no string of it holds the key; with a key of a kind the document
  // never spells the masks are those of the text.
  std::mt19937 rng(23);
  const std::string keys[] = {"nQ7mZ2xP9wLr4Tn8Vb3cYh6Jd1Fs5Ga0",
                              "rPw7q@m2xRabc",
                              "t:4-Xtys",
                              "uabc\"def\\ghi/jkl",
                              "bQ7mZ2xP9wLr4Tn8",
                              "31415926535897",
                              "\xc3\x89TRXYZWV"};
  const std::string bits[] = {"\n",   "\\",          "\"",    "\t",       "\r",   "/",
                              "\\n",  "\\u00",       "%0A",   "\xc3\xa9", "\x01", " ",
                              "x",    "...",         "&amp;", "\\\\",     "<",    "\xf0\x9f\x98\x80",
                              "\xff", "\xe2\x80\xa8"};
  size_t masked_docs = 0;
  for (int n = 0; n < 20000; ++n) {
    const std::string& key = keys[rng() % std::size(keys)];
    const auto text = [&] {
      std::string t;
      for (int k = static_cast<int>(rng() % 6) + 1; k > 0; --k) {
        if (rng() % 3 == 0) {
          const size_t a = rng() % key.size(), b = a + rng() % (key.size() - a) + 1;
          t += key.substr(rng() % 2 ? 0 : a, b - a);
        } else {
          t += bits[rng() % std::size(bits)];
        }
      }
      return t;
    };
    Json doc = {{text(), text()}, {"list", Json::Array({text(), 7, 31415926535897})}};
    const std::string json = FormatJSON(doc);
    const auto ranges = KnownSecretRangesInJSON(json, {key});
    masked_docs += !ranges.empty();
    const std::string masked = ApplyMasks(json, ranges);
    const auto back = nlohmann::json::parse(masked, nullptr, false);
    ASSERT_FALSE(back.is_discarded()) << json << "\n" << masked;
    for (const auto& [name, value] : back.items()) {
      EXPECT_EQ(name.find(key), std::string::npos) << masked;
      EXPECT_EQ(value.dump().find(key), std::string::npos) << masked;
    }
  }
  EXPECT_GT(masked_docs, 5000u);
}

}  // namespace
}  // namespace core
