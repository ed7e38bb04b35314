// The maskers on texts built from the input, in two ways. Built: known
// secrets, URL passwords, token user names and secret-named fields planted
// among harmless words, with random joins, JSON escapes ("\/", "\uXXXX"),
// percent-encodings and positions around the cut; a text with nothing
// planted comes out unchanged. Shaped: the input's front is a reply (a JSON
// or XML body, a log line; the seeds are such) whose "$" each stand for a
// planted form. Ordinary: developer text with credentials planted in part of
// it comes out as it went in but for them. No planted secret survives, in any spelling or in part, any
// entry point meant to mask it (shown text, error lines cut after masking,
// debug dumps of text, JSON and XML bodies). With CORVANE_FUZZ_OWN_SECRETS
// set, the own-secrets mode below runs instead.
#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "clients/runtime/call.h"
#include "fuzz/ordinary_text.h"
#include "internal/cliio/buffers_test.h"
#include "internal/cliio/cliio.h"
#include "internal/core/masking/masking.h"
#include "internal/core/strconv.h"
#include "internal/tui/text.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view secret, std::string_view in, std::string_view out) {
  // Written whole: the texts may hold NUL bytes.
  std::fprintf(stderr, "secrets oracle: %s\nsecret: ", what);
  std::fwrite(secret.data(), 1, secret.size(), stderr);
  std::fputs("\nin:  ", stderr);
  std::fwrite(in.data(), 1, in.size(), stderr);
  std::fputs("\nout: ", stderr);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fputs("\n", stderr);
  std::abort();
}

// The run's known secrets: a long one with characters that are escaped in
// JSON and encoded in URLs, one with a letter outside ASCII, and a short one
// that must mask only where it stands alone.
const std::vector<std::string>& Known() {
  static const std::vector<std::string> k = {"QZXK-WVPQ_JMRT-LNBD", "GHJ/KL+MN=PQ", "\xc3\x89TRXYZWV", "SHRT",
                                             // The deployment URL's password, given as part of its URL.
                                             "Pw/dePLoy+ZQ7RK"};
  return k;
}
constexpr std::string_view kDeploymentURL = "https://u:Pw/dePLoy+ZQ7RK@deploy.example";

// Harmless pieces: measure words, cursors, plain user names, URLs without
// passwords, words that hold a short secret inside them. Upper-case runs are
// kept below five letters so no planted value can be read out of them.
constexpr std::string_view kHarmless[] = {"latest",
                                          "tests",
                                          "max_tokens=5",
                                          "tokens_used: 7",
                                          "author: ann",
                                          "https://host.example/path?q=1",
                                          "amqp://h1,amqp://h2",
                                          "amqp://h1,amqp://h2&ns:Key;git@host:o/r",
                                          "ssh://git@github.com/o/r.git",
                                          "https://bob@h/r",
                                          "100 per cent",
                                          "key=value",
                                          "passwordless",
                                          "SHRTX",
                                          "A_SHRT",
                                          "SHRT9",
                                          "token_count=3",
                                          "['http://localhost:3000','ops@example.com']",
                                          "https://contoso-engineering-2023@dev.azure.com/o/_git/r",
                                          "{\"max_tokens\":1024,\"tokens\":null}",
                                          "passwordSet=true",
                                          "C:/dir/file",
                                          "x-y",
                                          "ok",
                                          "\xc3\xa9t\xc3\xa9",
                                          "<b>bold</b>",
                                          "[1,2]",
                                          "{\"n\":1}",
                                          "page=2",
                                          "the reply",
                                          "broker down",
                                          "git@host:o/r",
                                          "ns:Key"};

// Joins: never a character of a word, never one that starts an escape.
constexpr std::string_view kJoins[] = {" ", ",", ";",  "&", "=",  "+",  "|",  "(",  ")",   "[", "]", "{", "}",
                                       "<", ">", "\"", "'", "\n", "\t", ": ", ", ", " - ", "!", "*", "$", "^"};

// Joins after a number under a secret-looking name ("max_tokens=5"): what
// may follow a number that is shown. Not a lone blank, which a piece that
// starts with a digit may follow ("password: 1234 5678" is no number).
constexpr std::string_view kAfterNumber[] = {",", ";", "&", ")", "]", "}", "\n", ", ", " - "};

constexpr std::string_view kSecretNames[] = {"password",
                                             "api_key",
                                             "gitToken",
                                             "DB_PASSWORD_PROD",
                                             "password_confirmation",
                                             "passwordHash",
                                             "private_key_pem",
                                             "secret_key_base",
                                             "password2",
                                             "token_value",
                                             "apiKeyValue",
                                             "client_secret",
                                             "SessionToken",
                                             "x-api-key",
                                             "auth_token",
                                             "passwd",
                                             "id_token",
                                             "STRIPE_ENDPOINT_SECRET",
                                             "page_access_token",
                                             "NEXT_AUTH_SECRET",
                                             "tokens",
                                             "nextPageToken"};

constexpr std::string_view kTokenPrefixes[] = {"ghp_", "github_pat_", "glpat-", "gho_"};

std::string Hex(unsigned char c, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  return {d[c >> 4], d[c & 15]};
}

// `s` written in one of the spellings a reply can use.
enum class Spelling { kRaw, kJSON, kUnicode, kPercent, kJSONPercent };

std::string Spell(std::string_view s, Spelling how, FuzzedDataProvider& in) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    const bool upper = in.ConsumeBool();
    switch (how) {
      case Spelling::kRaw: out += static_cast<char>(c); break;
      case Spelling::kJSON:
        if (c == '/') {
          out += "\\/";
        } else if (c < 0x80 && in.ConsumeBool()) {
          out += "\\u00" + Hex(c, upper);
        } else {
          out += static_cast<char>(c);
        }
        break;
      case Spelling::kUnicode:
        if (c < 0x80) {
          out += "\\u00" + Hex(c, upper);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
          unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
          out += "\\u0" + Hex(static_cast<unsigned char>(cp >> 8), upper).substr(1) + Hex(cp & 0xFF, upper);
          ++i;
        } else {
          out += static_cast<char>(c);
        }
        break;
      case Spelling::kPercent:
      case Spelling::kJSONPercent:
        if (!std::isalnum(c) || in.ConsumeBool()) {
          std::string e = "%" + Hex(c, upper);
          out += how == Spelling::kJSONPercent && c == '/' ? "\\/" : e;
        } else {
          out += static_cast<char>(c);
        }
        break;
    }
  }
  return out;
}

// A value of a planted password or field: upper-case letters and characters
// a value may hold, never a run a harmless piece has.
std::string Value(FuzzedDataProvider& in, size_t piece, std::string_view extra) {
  // Each piece's values start with their own mark, so none holds another.
  std::string v = "QV" + std::string(piece + 1, 'O') + "I";
  const std::string alphabet = std::string("ABCDEFGHJKLMNPRSTUWXYZ") + std::string(extra);
  size_t n = in.ConsumeIntegralInRange<size_t>(6, 18);
  for (size_t i = 0; i < n; ++i) v += alphabet[in.ConsumeIntegralInRange<size_t>(0, alphabet.size() - 1)];
  return v;
}

// Where a planted value must be masked: in every output that shows it (the
// run's secrets and credential shapes), or only where a debug dump parses
// the text and reads the name it stands under (a JSON member, an XML
// element); free text has no name rule.
enum Needs : unsigned { kShown = 1, kByName = 2 };
struct Planted {
  std::string value;  // as it reads
  unsigned needs;
  std::string name = {};  // the name it stands under, for kByName
  bool element = false;   // an XML element's, not a JSON member's
};

// The text as a reader sees it after undoing `percent` and JSON escapes.
std::string Decode(std::string_view s, bool json, bool percent) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (json && s[i] == '\\' && i + 1 < s.size()) {
      char c = s[i + 1];
      if (c == 'u' && i + 5 < s.size()) {
        unsigned cp = std::strtoul(std::string(s.substr(i + 2, 4)).c_str(), nullptr, 16);
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        i += 5;
        continue;
      }
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      ++i;
      continue;
    }
    if (percent && s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::strtoul(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

// The readings a person (or a program) can make of a text.
std::vector<std::string> Readings(std::string_view s) {
  std::vector<std::string> out;
  for (bool json : {false, true}) {
    for (bool percent : {false, true}) out.push_back(Decode(Decode(s, json, false), false, percent));
  }
  return out;
}

// What a short secret must stand between to be masked: any character but a
// letter, a digit, "-", "_", "." and "/" (inside a path, an id, a hyphenated
// word or a host name it is shown). Bytes of other scripts count as letters.
bool Delimiter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && std::isalnum(u) == 0 && std::string_view("-_./").find(c) == std::string_view::npos;
}
// Whether a short secret ending at `end` stands whole there.
bool StandsBackAt(std::string_view r, size_t end) { return end >= r.size() || Delimiter(r[end]); }

// No part of `p` (any eight bytes of it) in any reading of `out`; a shorter
// one not as a whole token. A part that the input holds elsewhere too (in a
// value this entry point need not mask, across a join) proves nothing and
// is skipped.
void CheckGone(const char* what, const Planted& p, std::string_view in, std::string_view out) {
  const size_t n = std::min<size_t>(p.value.size(), 8);
  const auto inputs = Readings(in);
  for (const auto& r : Readings(out)) {
    for (size_t at = 0; at + n <= p.value.size(); ++at) {
      const std::string part = p.value.substr(at, n);
      // A part that the input holds outside the value (another planted
      // value, or the text around it) is no sign of the value when shown:
      // a reading where it stands but not inside the value, whether the
      // value is in that reading or only in one further decoded.
      bool elsewhere = false;
      for (const auto& i : inputs) {
        for (size_t f = i.find(part); f != std::string::npos && !elsewhere; f = i.find(part, f + 1)) {
          bool inside = false;
          for (size_t v = i.find(p.value); v != std::string::npos && v <= f && !inside; v = i.find(p.value, v + 1))
            inside = f + n <= v + p.value.size();
          elsewhere = !inside;
        }
      }
      if (elsewhere) continue;
      for (size_t f = r.find(part); f != std::string::npos; f = r.find(part, f + 1)) {
        const bool whole = (f == 0 || Delimiter(r[f - 1])) && StandsBackAt(r, f + n);
        if (p.value.size() >= 8 || whole) Fail(what, p.value, in, out);
      }
    }
  }
}

// `text` as a JSON string, its slashes escaped or not.
std::string JSONString(std::string_view text, bool slashes) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '/' && slashes) {
      out += "\\/";
    } else if (u < 0x20) {
      out += "\\u00" + Hex(u, false);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string DumpText(const std::string& body, const char* type) {
  httpx::Response r;
  r.status = 500;
  r.headers.Set("Content-Type", type);
  r.body = body;
  return clients::runtime::DumpResponse(r);
}

bool NameByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.'; }

// `v` as a URL inside another's query writes it: "%25XX" for every byte
// but letters and digits, which the inner URL encoded already.
std::string Base64(std::string_view s, bool url, bool pad);

std::string PercentTwice(std::string_view v) {
  std::string out;
  for (char c : v) out += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : "%25" + Hex(c, true);
  return out;
}

constexpr int kForms = 11;

// The text of planted form `kind` (1 to kForms - 1), its values added to
// `planted`.
std::string Plant(int kind, FuzzedDataProvider& in, size_t i, std::vector<Planted>& planted) {
  const auto spelling = static_cast<Spelling>(in.ConsumeIntegralInRange<int>(0, 4));
  auto name = [&] {
    return std::string(kSecretNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kSecretNames) - 1)]);
  };
  switch (kind) {
    case 1: {
      const std::string& k = Known()[in.ConsumeIntegralInRange<size_t>(0, Known().size() - 1)];
      planted.push_back({k, kShown});
      return Spell(k, spelling, in);
    }
    case 2: {
      // A password, written as it is or escaped; a quote, characters an
      // authority holds, and controls that are no line end are in it.
      std::string pw = Value(in, i, "'!*()~_-.,;=+&$");
      if (spelling == Spelling::kRaw && in.ConsumeBool()) {
        static constexpr char kControls[] = {'\r', '\v', '\f'};
        pw.insert(in.ConsumeIntegralInRange<size_t>(3, pw.size() - 1), 1,
                  kControls[in.ConsumeIntegralInRange<size_t>(0, 2)]);
      }
      std::string sep = spelling == Spelling::kJSON ? ":\\/\\/" : "://";
      planted.push_back({pw, kShown});
      return "amqp" + sep + "svc:" + (spelling == Spelling::kPercent ? Spell(pw, spelling, in) : pw) + "@h" +
             std::to_string(i) + (in.ConsumeBool() ? "/r.git" : "");
    }
    case 3: {
      const std::string_view prefix =
          kTokenPrefixes[in.ConsumeIntegralInRange<size_t>(0, std::size(kTokenPrefixes) - 1)];
      std::string user = std::string(prefix) + Value(in, i, "0123456789");
      planted.push_back({user.substr(prefix.size()), kShown});
      return "https://" + user + "@github.com/org/repo.git";
    }
    case 4: {
      // A value of one word or of several.
      std::string v = Value(in, i, "0123456789/");
      for (int w = in.ConsumeIntegralInRange<int>(0, 2); w > 0; --w) v += " " + Value(in, i, "0123456789");
      std::string shown = spelling == Spelling::kRaw ? v : Spell(v, Spelling::kJSON, in);
      planted.push_back({v, kByName});
      const int form = in.ConsumeIntegralInRange<int>(0, 3);
      const std::string n = name();
      planted.back().name = n;
      switch (form) {
        // After "=" a value ends at its first blank unless quoted.
        case 0: return n + (v.find(' ') == std::string::npos ? "=" + shown : "='" + shown + "'");
        case 1: return n + ": " + shown;
        case 2: return "'" + n + "': '" + shown + "'";
        default: return "\"" + n + "\":\"" + shown + "\"";
      }
    }
    case 5: {
      // A known secret glued to a word.
      const std::string& k = Known()[in.ConsumeIntegralInRange<size_t>(0, 2)];
      planted.push_back({k, kShown});
      return in.ConsumeBool() ? "key " + k + "_revoked" : "x" + k + "y";
    }
    case 6: {
      // A token as the user name, with no known prefix.
      std::string user = Value(in, i, "0123456789") + "7";
      while (user.size() < 20) user += "K9";
      planted.push_back({user, kShown});
      return "https://" + user + "@h" + std::to_string(i) + "/r";
    }
    case 7: {
      std::string pw = Value(in, i, "/+=&:@");
      planted.push_back({pw, kShown});
      return "https://h/cb?to=https%3A%2F%2Fsvc%3A" + PercentTwice(pw) + "%40h%2Fr&x=1";
    }
    case 8: {
      std::string v = Value(in, i, "0123456789+/=");
      const int form = in.ConsumeIntegralInRange<int>(0, 3);
      // A Basic credential is a user and a password in base64; the word
      // before anything else is a word of free text ("Basic authentication").
      if (form == 0) v = Base64("svc:" + v, false, true);
      // A cookie's value is free text's; Basic and Bearer credentials are
      // shapes, masked everywhere.
      planted.push_back({v, form == 2 ? 0u : kShown});
      switch (form) {
        // A header's line end ends it: base64 glued to more base64
        // ("...QUFB+https") is one word, which no rule can cut.
        case 0: return "Authorization: Basic " + v + "\r\n";
        case 1: return "Authorization: Bearer " + v;
        case 2: return "Cookie: sid=" + v + "; theme=dark";
        // The word twice over, as clients that add it to a value that has
        // it already send it.
        default: return in.ConsumeBool() ? "Bearer " + v : "Bearer Bearer " + v;
      }
    }
    case 9: {
      std::string n = name(), v = Value(in, i, "0123456789");
      planted.push_back({v, kByName, n, true});
      if (spelling == Spelling::kJSON) return "\\u003c" + n + "\\u003e" + v + "\\u003c/" + n + "\\u003e";
      return "<" + n + ">" + v + "</" + n + ">";
    }
    default: {
      std::string v = Value(in, i, "0123456789");
      planted.push_back({v, kByName});
      return in.ConsumeBool() ? "\"" + name() + "\":[\"" + v + "\"]" : "\"" + name() + "\":{\"a\":\"" + v + "\"}";
    }
  }
}

// Names that hold a secret word beyond doubt, under which a dump masks a
// value.
constexpr std::string_view kClearNames[] = {"password", "api_key",   "client_secret",    "auth_token",
                                            "passwd",   "x-api-key", "DB_PASSWORD_PROD", "secret_key_base"};

// A value planted under a secret name is masked where a dump parses that
// name: as a JSON body's member, or an XML body's element.
void CheckByName(const Planted& p, FuzzedDataProvider& in) {
  if (std::find(std::begin(kClearNames), std::end(kClearNames), p.name) == std::end(kClearNames)) return;
  const std::string body = p.element ? "<r><" + p.name + ">" + p.value + "</" + p.name + "></r>"
                                     : "{\"" + p.name + "\":" + JSONString(p.value, in.ConsumeBool()) + ",\"n\":1}";
  const std::string dump = DumpText(body, p.element ? "application/xml" : "application/json");
  CheckGone(p.element ? "an XML dump's element" : "a JSON dump's member", p, body, dump);
}

// The checks every planted text passes.
void CheckPlanted(const std::string& text, const std::vector<Planted>& planted, FuzzedDataProvider& in) {
  const std::string shown = core::MaskShown(text);
  const std::string cut = core::CutText(shown, 1000);
  const std::string dump = DumpText(text, "text/plain"), xml = DumpText(text, "application/xml");
  const std::string quoted =
      core::MaskErrorParts({"failed: status 500, body: ", core::ServiceText(text)}, 2 * core::kMaxErrorChars);
  for (const auto& p : planted) {
    if (p.needs & kByName) CheckByName(p, in);
    if (!(p.needs & kShown)) continue;
    CheckGone("MaskShown", p, text, shown);
    // A cut may end a harmless word in a short secret's letters.
    if (p.value.size() >= 8) {
      CheckGone("MaskShown cut", p, text, cut);
      CheckGone("quoted in an error line", p, text, quoted);
    }
    CheckGone("text dump", p, text, dump);
    CheckGone("XML dump", p, text, xml);
  }
  // The same text as a JSON reply's member, sent as JSON or as HTML; one
  // level of escapes only, so a text that has its own is left out.
  if (text.find('\\') == std::string::npos) {
    const std::string body = "{\"detail\":" + JSONString(text, in.ConsumeBool()) + "}";
    for (const char* type : {"application/json", "text/html"}) {
      const std::string d = DumpText(body, type);
      for (const auto& p : planted) {
        if (p.needs & kShown) CheckGone("JSON dump", p, body, d);
      }
    }
  }
}

// ---- The run's own secrets -------------------------------------------------
//
// With CORVANE_FUZZ_OWN_SECRETS set, each input is one secret of the run (4
// to 64 printable characters, "/+=%\@:" among them) planted in one spelling
// (raw, percent-encoded, JSON-escaped, or two of these), whole or a part
// that shows it (cut short with an ellipsis or not), with characters a terminal does not draw put inside it, in
// a text cut into pieces at the input's offsets, and shown on every path:
// streamed text with and without debug lines, a stored message list, an
// error line, the JSON writer and the dashboard's clean step; with input
// left, once more in base64 (of any length) or HTML character references
// (numbers, and every name of an ASCII character), the base64 cut across a
// line end at the input's offset or not. No output,
// read as it is drawn and in every spelling, and a text of pieces read
// joined, may hold it, nor a run of 12 of its characters or of more than
// half of it, whichever is shorter.

// What a terminal does not draw, put inside the secret.
constexpr std::string_view kUndrawn[] = {"\u200B", "\u00AD", "\u2060", "\uFEFF", "\u0301", "\x1b[1m", "\u200D"};

std::string OwnSecret(FuzzedDataProvider& in) {
  static constexpr std::string_view kChars = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789/+=%\\-_.~!*@:";
  const size_t n = in.ConsumeIntegralInRange<size_t>(4, 64);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += kChars[in.ConsumeIntegralInRange<size_t>(0, kChars.size() - 1)];
  return s;
}

std::string PercentAll(std::string_view s, FuzzedDataProvider& in) {
  std::string out;
  for (char c : s) {
    if (std::isalnum(static_cast<unsigned char>(c)) && in.ConsumeBool()) {
      out += c;
    } else {
      out += "%" + Hex(static_cast<unsigned char>(c), in.ConsumeBool());
    }
  }
  return out;
}

// The inside of a JSON string: `s` escaped, "/" and some others in the
// escapes a service may choose.
std::string JSONInside(std::string_view s, FuzzedDataProvider& in) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || (u < 0x80 && in.ConsumeIntegralInRange<int>(0, 7) == 0)) {
      out += "\\u00" + Hex(u, in.ConsumeBool());
    } else if (c == '/' && in.ConsumeBool()) {
      out += "\\/";
    } else {
      out += c;
    }
  }
  return out;
}

// `s` in base64, in the URL alphabet or the standard one, padded or not.
std::string Base64(std::string_view s, bool url, bool pad) {
  const std::string_view abc = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                   : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < s.size(); i += 3) {
    unsigned v = 0;
    const size_t n = std::min<size_t>(3, s.size() - i);
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(s[i + k]) : 0);
    for (size_t k = 0; k <= n; ++k) out += abc[(v >> (18 - 6 * k)) & 63];
    if (pad) out.append(3 - n, '=');
  }
  return out;
}

// The names HTML gives ASCII characters, each with its character: every
// one of the standard's that stands for one.
constexpr std::pair<std::string_view, char> kHTMLNames[] = {{"Tab", '\t'},         {"NewLine", '\n'},
                                                            {"excl", '!'},         {"quot", '"'},
                                                            {"QUOT", '"'},         {"num", '#'},
                                                            {"dollar", '$'},       {"percnt", '%'},
                                                            {"amp", '&'},          {"AMP", '&'},
                                                            {"apos", '\''},        {"lpar", '('},
                                                            {"rpar", ')'},         {"ast", '*'},
                                                            {"midast", '*'},       {"plus", '+'},
                                                            {"comma", ','},        {"period", '.'},
                                                            {"sol", '/'},          {"colon", ':'},
                                                            {"semi", ';'},         {"lt", '<'},
                                                            {"LT", '<'},           {"equals", '='},
                                                            {"gt", '>'},           {"GT", '>'},
                                                            {"quest", '?'},        {"commat", '@'},
                                                            {"lsqb", '['},         {"lbrack", '['},
                                                            {"bsol", '\\'},        {"rsqb", ']'},
                                                            {"rbrack", ']'},       {"Hat", '^'},
                                                            {"lowbar", '_'},       {"UnderBar", '_'},
                                                            {"grave", '`'},        {"DiacriticalGrave", '`'},
                                                            {"lcub", '{'},         {"lbrace", '{'},
                                                            {"verbar", '|'},       {"vert", '|'},
                                                            {"VerticalLine", '|'}, {"rcub", '}'},
                                                            {"rbrace", '}'}};

// `s` with characters written as HTML character references: hexadecimal,
// decimal, or by one of its names; marks more often than letters. What is
// no printable ASCII stays as it is.
std::string HTMLReferences(std::string_view s, FuzzedDataProvider& in) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E || in.ConsumeIntegralInRange<int>(0, std::isalnum(u) ? 7 : 1) != 0) {
      out += c;
      continue;
    }
    std::vector<std::string_view> names;
    for (const auto& [name, of] : kHTMLNames) {
      if (of == c) names.push_back(name);
    }
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        if (!names.empty()) {
          out += "&" + std::string(names[in.ConsumeIntegralInRange<size_t>(0, names.size() - 1)]) + ";";
          break;
        }
        [[fallthrough]];
      case 1: out += "&#" + std::string(in.ConsumeBool() ? "x" : "X") + Hex(u, in.ConsumeBool()) + ";"; break;
      default: out += "&#" + std::to_string(u) + ";"; break;
    }
  }
  return out;
}

std::string SpellOwn(std::string_view s, int how, FuzzedDataProvider& in) {
  switch (how) {
    case 0: return std::string(s);
    case 1: return PercentAll(s, in);
    case 2: return JSONInside(s, in);
    case 3: return JSONInside(JSONInside(s, in), in);
    case 4: return JSONInside(PercentAll(s, in), in);
    default: return PercentAll(PercentAll(s, in), in);
  }
}

// `s` with one level of escapes undone: JSON's backslash escapes (`percent`
// false) or "%XX" (`percent` true). What is no whole escape stays.
std::string OwnDecode(std::string_view s, bool percent) {
  const auto hex = [&](size_t at, size_t n) {
    unsigned v = 0;
    for (size_t k = at; k < at + n; ++k) {
      if (k >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[k]))) return -1;
      v = v * 16 +
          static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(s[k])) ? s[k] - '0' : (s[k] | 0x20) - 'a' + 10);
    }
    return static_cast<int>(v);
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (percent) {
      if (s[i] == '%' && hex(i + 1, 2) >= 0) {
        out += static_cast<char>(hex(i + 1, 2));
        i += 2;
      } else {
        out += s[i];
      }
      continue;
    }
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
    if (size_t k = kFrom.find(s[i + 1]); k != std::string_view::npos) {
      out += kTo[k];
      ++i;
      continue;
    }
    int cp = s[i + 1] == 'u' ? hex(i + 2, 4) : -1;
    if (cp < 0) {
      out += s[i];
      continue;
    }
    i += 5;
    if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' &&
        hex(i + 3, 4) >= 0xDC00 && hex(i + 3, 4) < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (hex(i + 3, 4) - 0xDC00);
      i += 6;
    }
    core::AppendUTF8(out, static_cast<char32_t>(cp));
  }
  return out;
}

// `s` as a terminal or the dashboard draws it: controls, escape sequences
// and the code points drawn as nothing (zero-width ones, joiners, the soft
// hyphen, combining marks, the byte-order mark, direction marks) left out.
std::string Drawn(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b) {
      size_t j = i + 1;
      if (j < s.size() && s[j] == '[') {
        for (++j; j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E); ++j) {
        }
      }
      i = std::min(j + 1, s.size());
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      ++i;
      continue;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A lead that its continuation bytes do not follow is drawn (as a
    // replacement), and what follows it is read on its own.
    for (size_t k = 1; k < n; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 1;
    }
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    const bool undrawn = (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) ||
                         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
                         (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF;
    if (!undrawn) out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

// `s` with HTML character references undone: "&#x2F;", "&#47;" and the
// names of ASCII characters ending in ";". What is no whole reference stays.
std::string HTMLDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t end = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
    if (end == std::string_view::npos || end - i > 20) {
      out += s[i];
      continue;
    }
    const std::string_view ref = s.substr(i + 1, end - i - 1);
    char32_t cp = 0;
    bool ok = false;
    for (const auto& [name, c] : kHTMLNames) {
      if (ref == name) cp = static_cast<unsigned char>(c), ok = true;
    }
    if (!ok && ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const std::string digits(ref.substr(hex ? 2 : 1));
      ok = !digits.empty() && digits.size() <= 6 &&
           digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos;
      if (ok) cp = static_cast<char32_t>(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10));
      ok = ok && cp > 0 && cp < 0x110000;
    }
    if (!ok) {
      out += s[i];
      continue;
    }
    core::AppendUTF8(out, cp);
    i = end;
  }
  return out;
}

// The bytes that the base64 words of `s` (six characters or more, of
// either alphabet: a four-byte secret's) spell, read from their `offset`th character (0 to 3), a
// line end after each: what is left of a base64 spelling shows whatever it
// still spells, from wherever its whole quartets begin.
std::string Base64Decode(std::string_view s, size_t offset) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    while (j < s.size() && value(s[j]) >= 0) ++j;
    if (j - i >= 6) {
      unsigned v = 0;
      int bits = 0;
      for (size_t k = i + offset; k < j; ++k) {
        v = (v << 6) | static_cast<unsigned>(value(s[k]));
        bits += 6;
        if (bits >= 8) {
          bits -= 8;
          out += static_cast<char>((v >> bits) & 0xFF);
        }
      }
      out += '\n';
    }
    i = j == i ? i + 1 : j;
  }
  return out;
}

// What a mask reads as in the readings below: no character of a secret the
// harness draws (OwnSecret), or the mark would lengthen a part of a secret
// that holds it next to its mask ("WWW@" of "...WWW@@@@").
constexpr std::string_view kMaskMark = "|#";

// Every reading of `out` a person or a program can make: each level of
// JSON escapes (up to five) and of percent-encoding (up to two) undone, in
// any order, each also as it is drawn.
std::vector<std::string> OwnReadings(std::string_view out, bool base64) {
  // A mask stands as a mark that no escape or sequence reads on past: a
  // "%1B" left before "[REDACTED]" would start one with its "[". The "|"
  // ends a sequence begun before it, the "#" stays.
  std::string marked(out);
  for (size_t at = marked.find(core::kSecretMask); at != std::string::npos; at = marked.find(core::kSecretMask, at))
    marked.replace(at, core::kSecretMask.size(), kMaskMark);
  std::vector<std::pair<std::string, std::pair<int, int>>> all = {{marked, {0, 0}}};
  std::vector<std::string> seen = {marked};
  for (size_t i = 0; i < all.size(); ++i) {
    for (bool percent : {false, true}) {
      auto [json, pct] = all[i].second;
      if ((percent ? pct : json) == (percent ? 2 : 5)) continue;
      if (all[i].first.find(percent ? '%' : '\\') == std::string::npos) continue;
      std::string next = OwnDecode(all[i].first, percent);
      if (std::find(seen.begin(), seen.end(), next) != seen.end()) continue;
      seen.push_back(next);
      all.push_back({std::move(next), {json + !percent, pct + percent}});
    }
  }
  // Each also with its HTML references undone, and as the bytes its base64
  // words spell.
  const auto add = [&](std::string r) {
    if (std::find(seen.begin(), seen.end(), r) == seen.end()) seen.push_back(std::move(r));
  };
  for (size_t i = 0, n = seen.size(); i < n; ++i) {
    if (seen[i].find('&') != std::string::npos) add(HTMLDecode(seen[i]));
  }
  // A spelling cut by a line end or what else is not drawn is read
  // joined, as drawn.
  if (base64) {
    for (size_t i = 0, n = seen.size(); i < n; ++i) {
      const std::string drawn = Drawn(seen[i]);
      for (size_t offset = 0; offset < 4; ++offset) {
        add(Base64Decode(seen[i], offset));
        add(Base64Decode(drawn, offset));
      }
    }
  }
  for (size_t i = 0, n = seen.size(); i < n; ++i) add(Drawn(seen[i]));
  return seen;
}

// The least of a secret that shows it: a run of 12 of its characters, or
// more than half of it, whichever is shorter.
size_t ShowsPart(size_t size) { return std::min<size_t>({12, size / 2 + 1, size}); }

// For each byte of `r`, the escape ("%XX", "\uXXXX", "\n") it is a byte
// of, counted from 1; 0 for none.
std::vector<size_t> Escapes(std::string_view r) {
  std::vector<size_t> of(r.size());
  size_t id = 0;
  for (size_t i = 0; i < r.size();) {
    size_t n = 0;
    const auto hex = [&](size_t at, size_t k) {
      for (size_t j = at; j < at + k; ++j)
        if (j >= r.size() || !std::isxdigit(static_cast<unsigned char>(r[j]))) return false;
      return true;
    };
    if (r[i] == '%' && hex(i + 1, 2)) n = 3;
    if (r[i] == '\\' && i + 1 < r.size()) n = r[i + 1] == 'u' ? (hex(i + 2, 4) ? 6 : 0) : 2;
    // An escape whose rest a mask took ("\u00" before the mask's mark) is
    // what is left of a spelling too.
    const auto cut = [&](size_t at, size_t most) {
      size_t k = 0;
      while (k < most && hex(at + k, 1)) ++k;
      return r.substr(at + k).starts_with(kMaskMark) ? at + k - i : 0;
    };
    // Its rest goes on in the mask, so a part that ends where the mask
    // begins ends inside it too ("rV%" of "rV%C2%AD" whose "C2%AD" a mask
    // took).
    const size_t whole = n;
    if (n == 0 && r[i] == '%') n = cut(i + 1, 1);
    if (n == 0 && r.substr(i).starts_with("\\u")) n = cut(i + 2, 3);
    if (n == 0) {
      ++i;
      continue;
    }
    const size_t into_mask = whole == 0 ? 1 : 0;
    ++id;
    for (size_t j = i; j < i + n + into_mask; ++j) of[j] = id;
    i += n;
  }
  return of;
}

// Whether an escape whose rest the mask took begins at `at`: "%", "\",
// "\u" or "%\u" and up to three hex digits, then the mask.
bool CutEscapeAt(std::string_view r, size_t at) {
  for (std::string_view lead : {"%\\u", "\\u", "%", "\\"}) {
    if (!r.substr(at).starts_with(lead)) continue;
    size_t k = at + lead.size();
    for (size_t most = 3; most > 0 && k < r.size() && std::isxdigit(static_cast<unsigned char>(r[k])); --most) ++k;
    if (r.substr(k).starts_with(kMaskMark)) return true;
  }
  return false;
}

// Whether an ellipsis that cuts a text short stands at `at` of `r` ("...",
// "\u2026", and dots beside it), and then no word.
bool EllipsisEnds(std::string_view r, size_t at) {
  size_t end = at, dots = 0;
  bool mark = false;
  for (;;) {
    if (end < r.size() && r[end] == '.') {
      ++end, ++dots;
    } else if (r.substr(end).starts_with("\u2026")) {
      end += 3;
      mark = true;
    } else {
      break;
    }
  }
  return (mark || dots >= 3) && StandsBackAt(r, end);
}

// No reading of `out` holds the secret, nor ShowsPart of it in a row, the
// marks it holds ("=", "@") among them. A part that begins or ends inside an escape
// of the reading ("25E" of "%25E2"), or that escapes' own characters spell,
// may be what is left of a spelling, not of the secret; one of dots alone
// ("..." of "Jx...") is an ellipsis as much as a part.
void CheckOwnGone(const char* path, const std::string& secret, std::string_view text, std::string_view in,
                  std::string_view out) {
  const size_t n = ShowsPart(secret.size());
  // A secret shorter than 8 is masked only where it stands between
  // characters that end a word, and so is a run of it.
  const bool short_secret = secret.size() < 8;
  const auto word = [](std::string_view r, size_t at, size_t size) {
    return (at == 0 || Delimiter(r[at - 1])) && (StandsBackAt(r, at + size) || EllipsisEnds(r, at + size));
  };
  // Whether `part`, or the whole secret, stands as a word in a reading of
  // the text shown (as drawn too), its base64 ones left out: there the
  // secret's bytes stand between the bytes of other characters.
  std::vector<std::string> texts;
  const auto stands_in_text = [&](const std::string& part) {
    if (texts.empty()) {
      texts = OwnReadings(text, false);
      for (size_t i = 0, k = texts.size(); i < k; ++i) texts.push_back(Drawn(texts[i]));
    }
    for (const auto& t : texts) {
      for (const std::string* what : {&part, &secret}) {
        for (size_t f = t.find(*what); f != std::string::npos; f = t.find(*what, f + 1))
          if (word(t, f, what->size())) return true;
      }
    }
    return false;
  };
  for (const auto& r : OwnReadings(out, true)) {
    // Before an escape the mask cut ("rV%" of "rV%\u|#"), what the part
    // stood before is not known: it may have been a letter. Beside a mask
    // too: the mask may have taken the rest of the word the part stood in
    // ("dTp" of "dTpkVHBkIQ==", a base64 word whose last characters spell
    // the secret), so there the part shows it only where the text shown
    // holds it, or the secret, as a word.
    const auto stands = [&](size_t at, const std::string& part) {
      if (!word(r, at, n) || CutEscapeAt(r, at + n)) return false;
      const bool masked_beside = r.substr(at + n).starts_with(kMaskMark) || (at > 0 && r[at - 1] == kMaskMark.back());
      return !masked_beside || stands_in_text(part);
    };
    const auto escapes = Escapes(r);
    const auto inside = [&](size_t at) {
      return at > 0 && at < r.size() && escapes[at] && escapes[at] == escapes[at - 1];
    };
    for (size_t at = 0; at + n <= secret.size(); ++at) {
      const std::string part = secret.substr(at, n);
      if (n < secret.size() && part.find_first_not_of("0123456789abcdefABCDEF%\\u") == std::string::npos) continue;
      if (n < secret.size() && part.find_first_not_of('.') == std::string::npos) continue;
      size_t f = r.find(part);
      while (f != std::string::npos && (inside(f) || inside(f + n) || (short_secret && !stands(f, part)))) {
        f = r.find(part, f + 1);
      }
      if (f != std::string::npos) {
        const std::string what = std::string(path) + ": shows \"" + part + "\" in: " + r;
        Fail(what.c_str(), secret, in, out);
      }
    }
  }
}

// `out` split into the texts a person reads joined: what each line after
// `lead` shows (to `tail`, which is left out), joined as the one text the
// pieces make; and the other lines, joined as the text they write.
std::pair<std::string, std::string> Joined(std::string_view out, std::string_view lead, std::string_view tail) {
  std::string led, rest;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string_view::npos) end = out.size();
    std::string_view line = out.substr(at, end - at);
    if (line.starts_with(lead)) {
      line.remove_prefix(lead.size());
      if (line.ends_with(tail)) line.remove_suffix(tail.size());
      led += line;
    } else {
      rest += line;
    }
    at = end + 1;
  }
  return {led, rest};
}

void OwnSecrets(FuzzedDataProvider& in) {
  const std::string secret = OwnSecret(in);
  core::ForgetSecrets();
  // A secret the program's own words spell proves nothing, in the JSON
  // writer's escapes too.
  static constexpr std::string_view kOwnWords =
      "see now [REDACTED] xxxxx [DEBUG] Event: assistant.delta | Payload: {\"delta\":\"\"} failed: "
      "Authorization: Basic "
      R"({"log": "doc": "{\"k\":\"see now\"}" {\\\"k\\\":\\\"see now\\\"}})";
  for (size_t n = ShowsPart(secret.size()), at = 0; at + n <= secret.size(); ++at) {
    if (kOwnWords.find(secret.substr(at, n)) != std::string_view::npos) return;
  }
  core::RegisterSecret(secret);
  // All of it, or a part that shows it, as a service that cut it writes
  // ("invalid key KEYzq81-Hidden"). A part shorter than 12 is masked only as
  // a word of its own; the marks the secret holds ("=", "@", ":") are its
  // characters there, not the ends of a word.
  std::string planted = secret;
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    const size_t n = in.ConsumeIntegralInRange<size_t>(ShowsPart(secret.size()), secret.size() - 1);
    planted = secret.substr(in.ConsumeIntegralInRange<size_t>(0, secret.size() - n), n);
  }
  // Undrawn characters inside it, at the input's offsets: between two of
  // its characters, never inside another's sequence, which would change
  // what is drawn.
  std::vector<std::string> between(planted.size());
  for (int k = in.ConsumeIntegralInRange<int>(0, 3); k > 0; --k) {
    between[in.ConsumeIntegralInRange<size_t>(1, planted.size() - 1)] +=
        kUndrawn[in.ConsumeIntegralInRange<size_t>(0, std::size(kUndrawn) - 1)];
  }
  std::string drawn;
  for (size_t i = 0; i < planted.size(); ++i) drawn += between[i] + planted[i];
  // A part cut short as a service cuts one, with an ellipsis after it.
  if (planted.size() < secret.size() && in.ConsumeBool()) {
    static constexpr std::string_view kEllipses[] = {"...", "\u2026", "....", "..\u2026"};
    drawn += kEllipses[in.ConsumeIntegralInRange<size_t>(0, std::size(kEllipses) - 1)];
  }
  // `text` cut into pieces at the input's offsets and shown on every path.
  const auto show = [&](const std::string& text) {
    // The pieces a stream cuts it into, at character boundaries.
    std::vector<std::string> pieces;
    size_t at = 0;
    for (int k = in.ConsumeIntegralInRange<int>(0, 3); k >= 0 && at < text.size(); --k) {
      size_t cut = k == 0 ? text.size() : in.ConsumeIntegralInRange<size_t>(at + 1, text.size());
      while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
      pieces.push_back(text.substr(at, cut - at));
      at = cut;
    }
    // The text as a failure reports it, with the cuts marked.
    std::string cuts = text + "\npieces:";
    for (const auto& piece : pieces) cuts += " [" + piece + "]";
    // Each path's output is read as the texts a person reads there: a text
    // shown in pieces (lines of a list, debug lines of a stream) is read as
    // the pieces joined.
    const auto run = [&](const char* path, auto&& show, std::string_view lead = {}, std::string_view tail = {}) {
      cliio::testing::Buffers io;
      cliio::Printer p(io, false);
      p.RunSecret(secret);
      show(p);
      if (lead.empty()) {
        CheckOwnGone(path, secret, text, cuts, io.out + io.err);
        return;
      }
      const auto [led, rest] = Joined(io.out, lead, tail);
      CheckOwnGone(path, secret, text, cuts, led);
      CheckOwnGone(path, secret, text, cuts, rest + io.err);
    };
    run("streamed text", [&](cliio::Printer& p) {
      cliio::StreamedText t(p);
      for (const auto& piece : pieces) t.Write(piece);
      t.Flush();
    });
    static constexpr std::string_view kDebugLead = "[DEBUG] Event: assistant.delta | Payload: {\"delta\":\"";
    run(
        "streamed text with debug lines",
        [&](cliio::Printer& p) {
          cliio::StreamedText t(p);
          for (const auto& piece : pieces) {
            t.Write(piece, [&p](std::string_view shown) {
              p.PrintMuted("[DEBUG] Event: assistant.delta | Payload: {\"delta\":" + JSONString(shown, false) + "}");
            });
          }
          t.Flush();
        },
        kDebugLead, "\"}");
    run(
        "a stored message list",
        [&](cliio::Printer& p) {
          cliio::StreamedText t(p, cliio::StreamedText::InLinesOnly{});
          for (const auto& piece : pieces) {
            t.Write(piece,
                    [&p](std::string_view shown) { p.WriteStdout("assistant.delta  " + std::string(shown) + "\n"); });
          }
          t.Flush();
        },
        "assistant.delta  ");
    run("an error line", [&](cliio::Printer& p) { p.PrintErrorLine({"failed: ", core::ServiceText(text)}); });
    run("the JSON writer", [&](cliio::Printer& p) {
      (void)p.EmitJSON(core::Json{{"log", text}, {"doc", "{\"k\":" + JSONString(text, true) + "}"}});
    });
    CheckOwnGone("the dashboard's clean step", secret, text, cuts, tui::Clean(text));
  };
  show("see " + SpellOwn(drawn, in.ConsumeIntegralInRange<int>(0, 5), in) + " now");
  // With input left, the secret once more in a spelling that writes it
  // otherwise: base64 (of the whole secret, at each alignment, in either
  // alphabet, as a Basic credential too) or HTML character references.
  if (in.remaining_bytes() == 0) return;
  const int how = in.ConsumeIntegralInRange<int>(0, 3);
  if (how == 3) {
    show("see " + HTMLReferences(drawn, in) + " now");
    return;
  }
  static constexpr std::string_view kBefore[] = {"", "x", "ab", "bob:", "u:", "ann.k:"};
  static constexpr std::string_view kAfter[] = {"", "!", "\n", "@h"};
  const std::string whole = std::string(kBefore[in.ConsumeIntegralInRange<size_t>(0, std::size(kBefore) - 1)]) +
                            secret + std::string(kAfter[in.ConsumeIntegralInRange<size_t>(0, std::size(kAfter) - 1)]);
  std::string b64 = Base64(whole, how == 1, in.ConsumeBool());
  // Cut across two lines, as a log's rows may hold it.
  if (b64.size() > 1 && in.ConsumeBool()) b64.insert(in.ConsumeIntegralInRange<size_t>(1, b64.size() - 1), "\n");
  show(how == 2 ? "Authorization: Basic " + b64 : "see " + b64 + " now");
}

// ---- Ordinary text on every path -----------------------------------------
//
// Service text with no credential in it is shown as the service sent it on
// every path that shows service text: shown text, an error line, streamed
// text with and without debug lines, a stored message list, the JSON
// writer, the dashboard's clean step and a text dump.

void ShownAsSent(const char* path, std::string_view text, std::string_view out) {
  if (out != text) Fail((std::string(path) + " changed ordinary text").c_str(), "", text, out);
}

void ShownEverywhere(const std::string& text, const std::vector<std::string>& pieces) {
  ShownAsSent("MaskShown", text, core::MaskShown(text));
  const std::string line = core::MaskErrorParts({"failed: ", core::ServiceText(text)}, text.size() + 100);
  ShownAsSent("an error line", "failed: " + text, line);
  std::string dump = DumpText(text, "text/plain");
  if (!dump.ends_with("\r\n\r\n" + text)) Fail("a text dump changed ordinary text", "", text, dump);
  // The dashboard draws a tab as a blank, as it draws no control.
  std::string drawn = text;
  std::replace(drawn.begin(), drawn.end(), '\t', ' ');
  ShownAsSent("the dashboard's clean step", drawn, tui::Clean(text));
  const auto run = [&](auto&& show) {
    cliio::testing::Buffers io;
    cliio::Printer p(io, false);
    show(p);
    return std::pair{io.out, io.err};
  };
  auto [out, err] = run([&](cliio::Printer& p) {
    cliio::StreamedText t(p);
    for (const auto& piece : pieces) t.Write(piece);
    t.Flush();
  });
  ShownAsSent("streamed text", text, out + err);
  static constexpr std::string_view kLead = "[DEBUG] Event: assistant.delta | Payload: {\"delta\":";
  std::tie(out, err) = run([&](cliio::Printer& p) {
    cliio::StreamedText t(p);
    for (const auto& piece : pieces) {
      t.Write(piece,
              [&p](std::string_view shown) { p.WriteStdout(std::string(kLead) + JSONString(shown, false) + "}\n"); });
    }
    t.Flush();
  });
  // Each debug line on a line of its own shows its piece; the text is what
  // stays once they are taken out, but for the line end the stream writes
  // before a debug line when the text left its line open. Such a line end
  // and the text's own are the same byte, and where the text's next byte is
  // a line end too both readings of it hold up to the next debug line: each
  // segment's every reading is kept, and the text is what one of them spells.
  std::string shown_pieces;
  std::vector<std::string_view> segments;
  for (size_t at = 0; at < out.size();) {
    const size_t lead = out.find(kLead, at);
    if (lead == std::string::npos) {
      segments.push_back(std::string_view(out).substr(at));
      break;
    }
    const size_t end = out.find("}\n", lead);
    if (end == std::string::npos) Fail("a debug line was not ended", "", text, out);
    segments.push_back(std::string_view(out).substr(at, lead - at));
    const auto piece =
        nlohmann::json::parse(out.substr(lead + kLead.size(), end - lead - kLead.size()), nullptr, false);
    if (!piece.is_string()) Fail("a debug line is not JSON", "", text, out);
    shown_pieces += piece.get<std::string>();
    at = end + 2;
  }
  // How much of the text each reading so far spells, and what it kept.
  std::map<size_t, std::string> spelt{{0, ""}};
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    std::map<size_t, std::string> next;
    for (const auto& [at, kept] : spelt) {
      std::vector<std::string_view> readings{segment};
      // A line end the stream wrote ends a debug line's segment that the
      // text left open: one with more before it than the line end.
      if (i + 1 < segments.size() && segment.size() > 1 && segment.ends_with('\n') &&
          segment[segment.size() - 2] != '\n')
        readings.push_back(segment.substr(0, segment.size() - 1));
      for (const std::string_view r : readings) {
        if (std::string_view(text).substr(at).starts_with(r)) next.try_emplace(at + r.size(), kept + std::string(r));
      }
    }
    if (next.empty()) {
      // No reading spells the text: show what the segments spell as shown.
      std::string all = spelt.rbegin()->second;
      for (size_t j = i; j < segments.size(); ++j) all += segments[j];
      next = {{all.size(), all}};
      spelt = std::move(next);
      break;
    }
    spelt = std::move(next);
  }
  const std::string rest = spelt.contains(text.size()) ? spelt[text.size()] : spelt.rbegin()->second;
  ShownAsSent("debug lines of streamed text", text, shown_pieces);
  ShownAsSent("streamed text with debug lines", text, rest + err);
  std::tie(out, err) = run([&](cliio::Printer& p) {
    cliio::StreamedText t(p, cliio::StreamedText::InLinesOnly{});
    for (const auto& piece : pieces) {
      t.Write(piece, [&p](std::string_view shown) { p.WriteStdout(std::string(shown) + "\x01\n"); });
    }
    t.Flush();
  });
  // Each line ends as a list's rows end, after a mark that tells the line
  // end from the text's own.
  std::string rows;
  for (size_t at = 0; at < out.size(); ++at) {
    if (out.compare(at, 2, "\x01\n") == 0) {
      ++at;
      continue;
    }
    rows += out[at];
  }
  out = std::move(rows);
  ShownAsSent("a stored message list", text, out + err);
  std::tie(out, err) = run([&](cliio::Printer& p) { (void)p.EmitJSON(core::Json{{"log", text}}); });
  const auto doc = nlohmann::json::parse(out, nullptr, false);
  ShownAsSent("the JSON writer", text,
              doc.is_object() && doc["log"].is_string() ? doc["log"].get<std::string>() : out + err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool own = std::getenv("CORVANE_FUZZ_OWN_SECRETS") != nullptr;
  if (own) {
    FuzzedDataProvider in(data, size);
    OwnSecrets(in);
    return 0;
  }
  static const bool registered = [] {
    for (const auto& k : Known()) {
      if (k != "Pw/dePLoy+ZQ7RK") core::RegisterSecret(k);
    }
    core::RegisterURLSecrets(kDeploymentURL);
    // Every row of ordinary text by itself, whole and in one-byte pieces.
    for (std::string_view row : ordinary_text::kRows) {
      std::vector<std::string> bytes;
      for (char c : row) bytes.emplace_back(1, c);
      ShownEverywhere(std::string(row), {std::string(row)});
      ShownEverywhere(std::string(row), bytes);
    }
    return true;
  }();
  (void)registered;
  FuzzedDataProvider in(data, size);
  std::vector<Planted> planted;
  std::string text;
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    // Ordinary developer text, credentials planted in part of it: they are
    // masked, every other byte is kept (code by the rule for content).
    const bool code = in.ConsumeBool();
    const auto b = ordinary_text::Build([&](size_t n) { return in.ConsumeIntegralInRange<size_t>(0, n - 1); }, code);
    if (core::MaskShown(b.text) != b.want) Fail("MaskShown changed ordinary text", "", b.text, core::MaskShown(b.text));
    // Rows with no credential, joined by line ends and cut into pieces at
    // the input's offsets, on every path.
    std::string rows;
    for (size_t n = in.ConsumeIntegralInRange<size_t>(1, 6); n > 0; --n) {
      if (!rows.empty()) rows += '\n';
      rows += ordinary_text::kRows[in.ConsumeIntegralInRange<size_t>(0, std::size(ordinary_text::kRows) - 1)];
    }
    std::vector<std::string> pieces;
    for (size_t at = 0; at < rows.size();) {
      const size_t cut = in.remaining_bytes() ? in.ConsumeIntegralInRange<size_t>(at + 1, rows.size()) : rows.size();
      pieces.push_back(rows.substr(at, cut - at));
      at = cut;
    }
    ShownEverywhere(rows, pieces);
    return 0;
  }
  if (in.ConsumeBool()) {
    // Shaped like a reply: the input's front is the text, each "$" in it a
    // planted form, the rest of the input the choices. Its own words may
    // hold anything, so only what was planted is checked.
    const std::string shape = in.ConsumeBytesAsString(in.remaining_bytes() * 3 / 4);
    size_t i = 0;
    for (char c : shape) {
      if (c != '$' || i >= 10) {
        text += c;
        continue;
      }
      // A form stands on its own, not glued to the word before it.
      if (!text.empty() && (NameByte(text.back()) || text.back() == '\\' || text.back() == '%')) text += ' ';
      text += Plant(in.ConsumeIntegralInRange<int>(1, kForms - 1), in, i++, planted);
    }
    // A value the shape spells itself (the fuzzer copies what it sees
    // compared) stands there as ordinary text.
    const auto readings = Readings(shape);
    std::erase_if(planted, [&](const Planted& p) {
      const size_t n = std::min<size_t>(p.value.size(), 8);
      for (size_t at = 0; at + n <= p.value.size(); ++at) {
        for (const auto& r : readings) {
          if (r.find(p.value.substr(at, n)) != std::string::npos) return true;
        }
      }
      return false;
    });
    if (!planted.empty()) CheckPlanted(text, planted, in);
    return 0;
  }
  const bool plant = in.ConsumeBool();
  // Put the first planted piece astride the cut of an error line.
  if (in.ConsumeBool()) text.assign(in.ConsumeIntegralInRange<size_t>(980, 1000), ' ');
  const size_t pieces = in.ConsumeIntegralInRange<size_t>(1, 10);
  bool number = false;  // the last piece ends in a number under a secret-looking name
  for (size_t i = 0; i < pieces && in.remaining_bytes() > 0; ++i) {
    if (i > 0 || !text.empty()) {
      text += number ? kAfterNumber[in.ConsumeIntegralInRange<size_t>(0, std::size(kAfterNumber) - 1)]
                     : kJoins[in.ConsumeIntegralInRange<size_t>(0, std::size(kJoins) - 1)];
    }
    const int kind = plant ? in.ConsumeIntegralInRange<int>(0, kForms - 1) : 0;
    if (kind == 0) {
      const std::string_view piece = kHarmless[in.ConsumeIntegralInRange<size_t>(0, std::size(kHarmless) - 1)];
      // After "&" a "key=" is a query's key parameter, which is masked; in
      // a URL's query a dump reads any field by its name, and a join that
      // does not end the query ("[" of "?q=1&a[max_tokens=5]b=1") makes
      // the piece part of a field whose value is no number.
      const bool in_query = piece.find('=') != std::string_view::npos && text.find('?') != std::string::npos;
      if ((piece.starts_with("key=") && text.ends_with('&')) ||
          (in_query && !text.empty() && !std::isspace(static_cast<unsigned char>(text.back()))))
        text.back() = ' ';
      text += piece;
      number = piece.find_first_of("=:") != std::string_view::npos &&
               (std::isdigit(static_cast<unsigned char>(piece.back())) || piece.ends_with("true"));
      continue;
    }
    number = false;
    text += Plant(kind, in, i, planted);
  }
  if (!plant) {
    if (core::MaskShown(text) != text) Fail("MaskShown changed a text with no secret", "", text, core::MaskShown(text));
    std::string dump = DumpText(text, "text/plain");
    if (!dump.ends_with("\r\n\r\n" + text)) Fail("a text dump changed a text with no secret", "", text, dump);
    const std::string body = "{\"detail\":" + JSONString(text, in.ConsumeBool()) + "}";
    for (const char* type : {"application/json", "text/html"}) {
      dump = DumpText(body, type);
      if (!dump.ends_with("\r\n\r\n" + body)) Fail("a JSON dump changed a text with no secret", "", body, dump);
    }
    return 0;
  }
  CheckPlanted(text, planted, in);
  return 0;
}
