#include "internal/core/masking/shapes.h"

#include <algorithm>
#include <array>

namespace core::shapes {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAlnum(char c) { return IsDigit(c) || IsUpper(c) || IsLower(c); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool LineEnd(char c) { return c == '\n' || c == '\r'; }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }

bool Alnum(char c) { return IsAlnum(c); }
bool AlnumUnder(char c) { return IsAlnum(c) || c == '_'; }
bool TokenByte(char c) { return IsAlnum(c) || c == '_' || c == '-'; }
bool Base64Byte(char c) { return IsAlnum(c) || c == '+' || c == '/'; }

template <class Pred>
size_t RunEnd(std::string_view t, size_t i, Pred pred) {
  while (i < t.size() && pred(t[i])) ++i;
  return i;
}

bool StartsFolded(std::string_view t, size_t at, std::string_view what) {
  if (at > t.size() || t.size() - at < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (Lower(t[at + i]) != what[i]) return false;
  return true;
}

// Whether a token's body reads as a random one: letters and digits both.
bool Mixed(std::string_view body) {
  return std::any_of(body.begin(), body.end(), IsDigit) &&
         std::any_of(body.begin(), body.end(), [](char c) { return IsUpper(c) || IsLower(c); });
}

void Mask(size_t b, size_t e, std::vector<MaskedRange>& out) {
  if (e > b) out.push_back({b, e, kSecretMask});
}

// The providers' token formats: a prefix, then a body of at least
// `min_body` bytes of its class.
struct ProviderShape {
  std::string_view prefix;
  size_t min_body;
  bool (*body)(char);
};
constexpr std::array<ProviderShape, 17> kProviderShapes{{
    {"ghp_", 30, Alnum},
    {"gho_", 30, Alnum},
    {"ghu_", 30, Alnum},
    {"ghs_", 30, Alnum},
    {"ghr_", 30, Alnum},
    {"github_pat_", 20, AlnumUnder},
    {"glpat-", 20, TokenByte},
    {"gldt-", 20, TokenByte},
    {"glptt-", 20, TokenByte},
    {"gloas-", 20, TokenByte},
    {"xoxb-", 10, TokenByte},
    {"xoxp-", 10, TokenByte},
    {"xoxa-", 10, TokenByte},
    {"xoxs-", 10, TokenByte},
    {"xoxr-", 10, TokenByte},
    {"sk-", 20, TokenByte},
    {"AIza", 35, TokenByte},
}};

// A provider's token at `at` ("ghp_", "glpat-", "xoxb-", "sk-", "AIza"):
// its end, or `at` when none stands there.
size_t ProviderToken(std::string_view t, size_t at) {
  const std::string_view rest = t.substr(at);
  // Every prefix is three bytes or more and starts "gh", "gl", "xo", "sk",
  // "AI" or is "github_pat_": most words that start with one of its letters
  // go no further ("github.com" neither).
  if (rest.size() < 3) return at;
  const char a = rest[0], b = rest[1];
  if (!((a == 'g' && (b == 'h' || b == 'l')) || (a == 'x' && b == 'o') || (a == 's' && b == 'k') ||
        (a == 'A' && b == 'I') || rest.starts_with("github_pat_")))
    return at;
  for (const auto& s : kProviderShapes) {
    // By the first two bytes, so a word that starts no prefix costs little.
    if (rest.size() < s.prefix.size() || rest[1] != s.prefix[1] || !rest.starts_with(s.prefix)) continue;
    const size_t b = at + s.prefix.size();
    const size_t e = RunEnd(t, b, s.body);
    if (e - b < s.min_body || !Mixed(t.substr(b, e - b))) continue;
    return e;
  }
  return at;
}

// An AWS access key id ("AKIA" or "ASIA" and 16 capitals or digits): its
// end, or `at`.
size_t AccessKeyId(std::string_view t, size_t at) {
  if (t.compare(at, 4, "AKIA") != 0 && t.compare(at, 4, "ASIA") != 0) return at;
  const size_t e = RunEnd(t, at + 4, [](char c) { return IsUpper(c) || IsDigit(c); });
  if (e - at != 20 || (e < t.size() && AlnumUnder(t[e]))) return at;
  return e;
}

// The secret access key beside an access key id: a run of exactly 40
// base64 characters within a few lines of it.
void SecretBeside(std::string_view t, size_t id_begin, size_t id_end, std::vector<MaskedRange>& out) {
  constexpr size_t kNear = 400;
  const size_t from = id_begin > kNear ? id_begin - kNear : 0;
  const size_t to = std::min(t.size(), id_end + kNear);
  for (size_t i = from; i < to;) {
    if (!Base64Byte(t[i]) || (i > 0 && Base64Byte(t[i - 1]))) {
      ++i;
      continue;
    }
    size_t e = RunEnd(t, i, Base64Byte);
    if (e - i == 40 && Mixed(t.substr(i, e - i)) && (e >= t.size() || t[e] != '=')) {
      Mask(id_begin, id_end, out);
      Mask(i, e, out);
    }
    i = e;
  }
}

// A JSON web token: three base64url parts, the first a JSON object's
// ("eyJ").
size_t WebToken(std::string_view t, size_t at) {
  if (t.compare(at, 3, "eyJ") != 0) return at;
  const auto part = [&](size_t b, size_t min) {
    size_t e = RunEnd(t, b, TokenByte);
    return e - b >= min ? e : std::string_view::npos;
  };
  size_t e = part(at, 10);
  if (e == std::string_view::npos || e >= t.size() || t[e] != '.') return at;
  e = part(e + 1, 4);
  if (e == std::string_view::npos || e >= t.size() || t[e] != '.') return at;
  e = part(e + 1, 10);
  return e == std::string_view::npos ? at : e;
}

// A private key block: what stands between its BEGIN and END lines (to the
// text's end when cut), the lines' own words kept.
size_t PrivateKeyBlock(std::string_view t, size_t at, std::vector<MaskedRange>& out) {
  if (t.compare(at, 11, "-----BEGIN ") != 0) return at;
  size_t close = t.find("-----", at + 11);
  if (close == std::string_view::npos || close - at > 80) return at;
  std::string_view label = t.substr(at + 11, close - at - 11);
  if (label.find("PRIVATE KEY") == std::string_view::npos) return at;
  const size_t body = close + 5;
  size_t end = t.find("-----END", body);
  const size_t stop = end == std::string_view::npos ? t.size() : end;
  size_t b = body, e = stop;
  const auto space = [](char c) { return IsBlank(c) || LineEnd(c); };
  const auto mark = [](char c) { return c == '+' || c == '-' || c == '"' || c == '>'; };
  while (b < e && (space(t[b]) || (mark(t[b]) && b > 0 && LineEnd(t[b - 1])))) ++b;
  // A diff's or a quote's mark before the END line is the line's, not the key's.
  while (e > b && (space(t[e - 1]) || (mark(t[e - 1]) && e - 1 > b && LineEnd(t[e - 2])))) --e;
  Mask(b, e, out);
  return end == std::string_view::npos ? t.size() : end + 8;
}

// "Basic <base64>" where the base64 reads as "user:password".
void BasicCredential(std::string_view t, size_t at, std::vector<MaskedRange>& out) {
  if (!StartsFolded(t, at, "basic")) return;
  size_t b = at + 5;
  if (b >= t.size() || !IsBlank(t[b])) return;
  while (b < t.size() && IsBlank(t[b])) ++b;
  size_t e = RunEnd(t, b, Base64Byte);
  size_t pad = e;
  // Padding, as much as the value's length needs: a "=" beyond it is the
  // text's own.
  const size_t need = (e - b) % 4 >= 2 ? 4 - (e - b) % 4 : 0;
  while (pad < t.size() && pad - e < need && t[pad] == '=') ++pad;
  // What is glued after the value ends it ("...Q==ptu", "...Q_re"): the
  // decoded "user:password" below is what tells a credential from a word.
  if (e - b < 6) return;
  // Decoded: printable text with a colon in it.
  std::string decoded;
  unsigned bits = 0;
  int have = 0;
  for (size_t i = b; i < e; ++i) {
    const char c = t[i];
    const int v = IsUpper(c) ? c - 'A' : IsLower(c) ? c - 'a' + 26 : IsDigit(c) ? c - '0' + 52 : c == '+' ? 62 : 63;
    bits = (bits << 6) | static_cast<unsigned>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      decoded += static_cast<char>((bits >> have) & 0xff);
    }
  }
  if (decoded.find(':') == std::string::npos) return;
  if (!std::all_of(decoded.begin(), decoded.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; }))
    return;
  Mask(b, pad, out);
}

// The word after `at` on its line (quoted or not) as a password given to a
// command: none when it is a flag or a variable.
void GivenValue(std::string_view t, size_t at, std::vector<MaskedRange>& out) {
  if (at >= t.size()) return;
  char q = t[at];
  if (q == '"' || q == '\'') {
    size_t close = t.find(q, at + 1);
    if (close == std::string_view::npos) close = t.size();
    // A quote that ends the string the flag stands in ("...--password "}")
    // opens no value: what follows it to the next quote holds no letter or
    // digit.
    const bool word = std::any_of(t.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                  t.begin() + static_cast<std::ptrdiff_t>(close), Alnum);
    if (close > at + 1 && t[at + 1] != '$' && word) Mask(at + 1, close, out);
    return;
  }
  if (q == '-' || q == '$' || q == '<' || IsBlank(q) || LineEnd(q)) return;
  size_t e = at;
  while (e < t.size() && !IsBlank(t[e]) && !LineEnd(t[e]) && t[e] != '"' && t[e] != '\'' && t[e] != '`') ++e;
  // Controls alone are no value: they end the line a piece of text is
  // shown on ("--password \x01").
  if (std::all_of(t.begin() + static_cast<std::ptrdiff_t>(at), t.begin() + static_cast<std::ptrdiff_t>(e),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return;
  Mask(at, e, out);
}

// The words of prose that follow a flag's name where a text speaks of the
// flag ("the --password option is deprecated", "--password or -p"): what
// a flag is called, and the words a sentence goes on with. People choose
// passwords that are words, so only these are read as prose, and none of
// them is a word a password is made of ("secret", "admin", "changeme").
constexpr std::string_view kFlagProse[] = {
    "option",  "options", "flag",       "flags",   "argument", "arguments", "arg",      "args",     "parameter",
    "params",  "param",   "switch",     "setting", "value",    "prompt",    "field",    "form",     "variant",
    "alias",   "instead", "is",         "was",     "are",      "were",      "has",      "had",      "have",
    "and",     "or",      "nor",        "not",     "but",      "with",      "without",  "for",      "from",
    "of",      "on",      "in",         "to",      "at",       "by",        "as",       "if",       "when",
    "then",    "than",    "the",        "a",       "an",       "it",        "its",      "that",     "which",
    "only",    "also",    "must",       "should",  "can",      "cannot",    "may",      "might",    "will",
    "would",   "could",   "does",       "did",     "do",       "requires",  "required", "needs",    "needed",
    "expects", "takes",   "accepts",    "asks",    "prompts",  "reads",     "given",    "supplied", "provided",
    "missing", "ignored", "deprecated", "removed", "here",     "twice",     "again"};

// Whether the word at `at` (to a blank, a quote, a control or the text's
// end; a stop, comma, colon or semicolon after it left out) is one of
// kFlagProse. A piece of a text shown on a line of its own ends where the
// piece does, at its line's end, a control or the quote of the string it
// is shown in ("{"delta":"the --password o"}"): a word cut there that
// begins one of them reads as it.
bool FlagProse(std::string_view t, size_t at) {
  size_t e = at;
  while (e < t.size() && IsLower(t[e])) ++e;
  const std::string_view word = t.substr(at, e - at);
  if (word.empty()) return false;
  const auto control = [&](size_t i) { return static_cast<unsigned char>(t[i]) < 0x20; };
  const auto ends = [&](size_t i) { return i >= t.size() || IsBlank(t[i]) || control(i) || t[i] == '"'; };
  const bool cut = e >= t.size() || control(e) || t[e] == '"';
  if (e < t.size() && (t[e] == '.' || t[e] == ',' || t[e] == ':' || t[e] == ';')) ++e;
  if (!ends(e)) return false;
  return std::any_of(std::begin(kFlagProse), std::end(kFlagProse),
                     [&](std::string_view p) { return p == word || (cut && p.starts_with(word)); });
}

// "--password X", "--password=X" (and "--passwd", "--pass"); after a blank,
// a word of prose about the flag is no password.
void PasswordFlag(std::string_view t, size_t at, std::vector<MaskedRange>& out) {
  for (std::string_view flag : {"--password", "--passwd", "--pass"}) {
    if (t.compare(at, flag.size(), flag) != 0) continue;
    size_t v = at + flag.size();
    if (v < t.size() && (TokenByte(t[v]))) continue;
    if (v < t.size() && t[v] == '=') {
      GivenValue(t, v + 1, out);
    } else if (v < t.size() && IsBlank(t[v])) {
      while (v < t.size() && IsBlank(t[v])) ++v;
      if (!FlagProse(t, v)) GivenValue(t, v, out);
    }
    return;
  }
}

// A MySQL client's "-pPASSWORD" on the line of its command.
void MySQLPassword(std::string_view t, size_t at, std::vector<MaskedRange>& out) {
  static constexpr std::string_view kCommands[] = {"mysqldump", "mysqladmin", "mysql", "mariadb"};
  size_t e = at;
  for (auto c : kCommands) {
    if (t.compare(at, c.size(), c) == 0 && (at + c.size() >= t.size() || !AlnumUnder(t[at + c.size()]))) {
      e = at + c.size();
      break;
    }
  }
  if (e == at) return;
  for (size_t i = e; i + 2 < t.size() && !LineEnd(t[i]); ++i) {
    if (IsBlank(t[i]) && t[i + 1] == '-' && t[i + 2] == 'p' && i + 3 < t.size() && !IsBlank(t[i + 3]) &&
        !LineEnd(t[i + 3]) && t.compare(i + 1, 6, "-port=") != 0)
      GivenValue(t, i + 3, out);
  }
}

// The bytes a shape starts with: most bytes of a long text are none, and
// cost a look each.
constexpr std::array<bool, 256> kStarts = [] {
  std::array<bool, 256> s{};
  for (unsigned char c : std::string_view("-gxsAebBm")) s[c] = true;
  return s;
}();

}  // namespace

void Ranges(std::string_view t, std::vector<MaskedRange>& out) {
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (!kStarts[static_cast<unsigned char>(c)]) continue;
    if (c == '-') {
      if (i + 1 < t.size() && t[i + 1] == '-') {
        if (t.compare(i, 11, "-----BEGIN ") == 0) {
          size_t end = PrivateKeyBlock(t, i, out);
          if (end > i) i = end - 1;
          continue;
        }
        if (i == 0 || IsBlank(t[i - 1]) || t[i - 1] == '"' || t[i - 1] == '\'') PasswordFlag(t, i, out);
      }
      continue;
    }
    // The other shapes start a word.
    if (!IsAlnum(c) || (i > 0 && (AlnumUnder(t[i - 1]) || t[i - 1] == '-'))) continue;
    size_t end = i;
    switch (c) {
      case 'g':
      case 'x':
      case 's': end = ProviderToken(t, i); break;
      case 'A':
        end = ProviderToken(t, i);
        if (end == i && (end = AccessKeyId(t, i)) > i) SecretBeside(t, i, end, out);
        if (end > i && t.compare(i, 4, "AIza") != 0) {
          i = end - 1;
          continue;
        }
        break;
      case 'e': end = WebToken(t, i); break;
      case 'b':
      case 'B': BasicCredential(t, i, out); break;
      case 'm': MySQLPassword(t, i, out); break;
      default: break;
    }
    if (end > i) {
      Mask(i, end, out);
      i = end - 1;
    }
  }
}

void TakeProviderPrefixes(std::string_view t, std::vector<MaskedRange>& masks) {
  // A token's body before the secret is as long as a token's at most.
  constexpr size_t kLongestBefore = 128;
  for (auto& m : masks) {
    if (m.with != kSecretMask || m.begin == 0 || m.begin > t.size() || !TokenByte(t[m.begin - 1])) continue;
    size_t word = m.begin;
    while (word > 0 && m.begin - word < kLongestBefore && TokenByte(t[word - 1])) --word;
    if (word > 0 && TokenByte(t[word - 1])) continue;
    for (const auto& s : kProviderShapes) {
      if (t.compare(word, s.prefix.size(), s.prefix) != 0) continue;
      const size_t body = std::min(word + s.prefix.size(), m.begin);
      if (std::all_of(t.begin() + static_cast<std::ptrdiff_t>(body), t.begin() + static_cast<std::ptrdiff_t>(m.begin),
                      s.body)) {
        m.begin = word;
        break;
      }
    }
  }
}

}  // namespace core::shapes
