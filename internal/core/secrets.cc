#include "internal/core/secrets.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "internal/core/jsontext.h"

namespace core {

namespace {

bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`' ||
         std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& Registry() {
  static std::vector<std::string> r;
  return r;
}

void ReplaceAll(std::string& s, std::string_view what) {
  if (what.empty()) return;
  std::string out;
  size_t pos = 0;
  for (size_t at; (at = s.find(what, pos)) != std::string::npos; pos = at + what.size()) {
    out.append(s, pos, at - pos);
    out += kSecretMask;
  }
  if (pos == 0) return;
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

}  // namespace

namespace {

bool StartsFolded(std::string_view text, size_t at, std::string_view what) {
  if (text.size() - at < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != what[i]) return false;
  }
  return true;
}

// The next "scheme://" at or after `from`: as written, with JSON's escaped
// slashes, or percent-encoded (a URL inside a query). Gives its position and
// length (0: none). Each spelling is looked for with a plain search, so long
// texts without one cost little.
struct SchemeSeparators {
  std::string_view text;
  size_t next[3] = {0, 0, 0};
  bool searched[3] = {false, false, false};

  size_t Find(size_t i, size_t from) const {
    if (i == 0) return text.find("://", from);
    if (i == 1) return text.find(":\\/\\/", from);
    for (size_t at = text.find('%', from); at != std::string_view::npos; at = text.find('%', at + 1)) {
      if (StartsFolded(text, at, "%3a%2f%2f")) return at;
    }
    return std::string_view::npos;
  }
  size_t Next(size_t from, size_t& len, bool& encoded) {
    static constexpr size_t kLen[3] = {3, 5, 9};
    size_t best = std::string_view::npos;
    for (size_t i = 0; i < 3; ++i) {
      if (!searched[i] || (next[i] != std::string_view::npos && next[i] < from)) {
        next[i] = Find(i, from);
        searched[i] = true;
      }
      if (next[i] < best) {
        best = next[i];
        len = kLen[i];
        encoded = i == 2;
      }
    }
    return best;
  }
};

// The last spelling of `c` in `s` ("@" or "%40"), or npos; `len` its length.
size_t FindLast(std::string_view s, char c, std::string_view coded, size_t& len) {
  len = 1;
  if (size_t at = s.rfind(c); at != std::string_view::npos) return at;
  len = coded.size();
  for (size_t at = s.size(); at >= coded.size(); --at) {
    if (StartsFolded(s, at - coded.size(), coded)) return at - coded.size();
  }
  return std::string_view::npos;
}

size_t FindFirst(std::string_view s, char c, std::string_view coded, size_t& len) {
  len = 1;
  if (size_t at = s.find(c); at != std::string_view::npos) return at;
  len = coded.size();
  for (size_t at = 0; at + coded.size() <= s.size(); ++at) {
    if (StartsFolded(s, at, coded)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string MaskURLPasswords(std::string_view text) {
  std::string out;
  size_t copied = 0;
  SchemeSeparators seps{text};
  size_t sep = 0;
  bool encoded = false;
  for (size_t at = seps.Next(0, sep, encoded); at != std::string_view::npos; at = seps.Next(at + 1, sep, encoded)) {
    size_t start = at + sep;
    size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end])) {
      // A URL written inside another's query has its own slashes encoded.
      if (encoded && (text[end] == '&' || StartsFolded(text, end, "%2f") || StartsFolded(text, end, "%3f") ||
                      StartsFolded(text, end, "%23")))
        break;
      ++end;
    }
    std::string_view authority = text.substr(start, end - start);
    at = end > at ? end - 1 : at;
    // The user information ends at its last "@"; its password starts after
    // its first ":". Either may be percent-encoded.
    size_t at_len = 0;
    size_t atsign = FindLast(authority, '@', "%40", at_len);
    if (atsign == std::string_view::npos) continue;
    size_t colon_len = 0;
    size_t colon = FindFirst(authority.substr(0, atsign), ':', "%3a", colon_len);
    if (colon == std::string_view::npos) continue;
    out.append(text.substr(copied, start + colon + colon_len - copied));
    out += "xxxxx";
    copied = start + atsign;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string MaskBearerValues(std::string_view text) {
  constexpr std::string_view kWord = "bearer";
  auto tokenChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' || c == '~' ||
           c == '+' || c == '/' || c == '=';
  };
  std::string out;
  size_t copied = 0;
  for (size_t at = 0; at + kWord.size() < text.size(); ++at) {
    bool word = true;
    for (size_t i = 0; i < kWord.size() && word; ++i) {
      word = std::tolower(static_cast<unsigned char>(text[at + i])) == kWord[i];
    }
    if (!word || (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0)) continue;
    size_t start = at + kWord.size();
    size_t blank = start;
    while (blank < text.size() && (text[blank] == ' ' || text[blank] == '\t')) ++blank;
    size_t end = blank;
    while (end < text.size() && tokenChar(text[end])) ++end;
    if (blank == start || end == blank) continue;
    out.append(text.substr(copied, blank - copied));
    out += kSecretMask;
    copied = end;
    at = end - 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

namespace {

// The endings that name a secret, compared with the name folded to lower
// case without separators; "key" alone and "tokens" (counts) are not among
// them.
constexpr std::string_view kSecretEndings[] = {
    "token",      "secret",     "secrets",     "password",  "passwords", "passwd",
    "passphrase", "credential", "credentials", "cookie",    "cookies",   "authorization",
    "apikey",     "apikeys",    "privatekey",  "secretkey", "accesskey", "serviceaccountjson",
    "sslcert"};

// Words that make a name a measure of secrets rather than one
// ("costPerToken", "max_token").
constexpr std::string_view kMeasureWords[] = {"per",   "cost",  "count", "counts", "max",    "min", "num",
                                              "limit", "usage", "used",  "total",  "length", "size"};

bool NameSeparator(char c) { return c == '_' || c == '-' || c == '.' || c == ' '; }

}  // namespace

bool IsSecretName(std::string_view name) {
  std::string folded;
  std::string word;
  bool measure = false;
  auto endWord = [&] {
    if (!word.empty() && std::find(std::begin(kMeasureWords), std::end(kMeasureWords), word) != std::end(kMeasureWords))
      measure = true;
    word.clear();
  };
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (NameSeparator(c)) {
      endWord();
      continue;
    }
    // camelCase: an upper-case letter after a lower-case one starts a word.
    if (i > 0 && std::isupper(static_cast<unsigned char>(c)) != 0 &&
        std::islower(static_cast<unsigned char>(name[i - 1])) != 0)
      endWord();
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    folded.push_back(l);
    word.push_back(l);
  }
  endWord();
  if (measure) return false;
  return std::any_of(std::begin(kSecretEndings), std::end(kSecretEndings),
                     [&](std::string_view e) { return std::string_view(folded).ends_with(e); });
}

namespace {

bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.'; }

// The quote at `at`: a plain or single quote, or an escaped one inside a
// JSON text; its length, 0 when none.
size_t QuoteAt(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  if (text[at] == '"' || text[at] == '\'') return 1;
  if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '"') return 2;
  return 0;
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// Where the value starting at `at` ends. A quoted one ends at its closing
// quote; an unquoted one after ":" (a header line) at the end of its line or
// of the text around it, after "=" (a query or an assignment) at the next
// blank or delimiter.
size_t ValueEnd(std::string_view text, size_t at, std::string_view quote, char sep) {
  if (!quote.empty()) {
    for (size_t i = at; i < text.size(); ++i) {
      if (quote == "\"" && text[i] == '\\') {
        ++i;
        continue;
      }
      if (text.compare(i, quote.size(), quote) == 0) return i;
    }
    return text.size();
  }
  size_t i = at;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n' || c == '"' || c == '\\') break;
    if (sep == '=' && (c == ' ' || c == '\t' || c == '&' || c == ';' || c == ',' || c == '\'' || c == '<' || c == '>' ||
                       c == ')' || c == ']' || c == '}'))
      break;
  }
  return i;
}

}  // namespace

std::string MaskSecretFields(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < text.size();) {
    if (!NameChar(text[i]) || (i > 0 && NameChar(text[i - 1]))) {
      ++i;
      continue;
    }
    size_t name_end = i;
    while (name_end < text.size() && NameChar(text[name_end])) ++name_end;
    size_t next = name_end;
    size_t p = name_end + QuoteAt(text, name_end);
    p = SkipBlanks(text, p);
    if (p < text.size() && (text[p] == ':' || text[p] == '=')) {
      char sep = text[p];
      size_t v = SkipBlanks(text, p + 1);
      size_t qlen = QuoteAt(text, v);
      std::string_view quote = text.substr(v, qlen);
      size_t start = v + qlen;
      size_t end = ValueEnd(text, start, quote, sep);
      // Trailing blanks of a line are no part of its value.
      while (quote.empty() && end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
      std::string_view value = text.substr(start, end - start);
      if (!value.empty() && !text.substr(start).starts_with(kSecretMask) &&
          IsSecretName(text.substr(i, name_end - i))) {
        out.append(text.substr(copied, start - copied));
        out += kSecretMask;
        copied = end;
        next = end;
      }
    }
    i = next > i ? next : i + 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string MaskSecretText(std::string_view text) {
  return MaskURLPasswords(MaskBearerValues(MaskSecretFields(MaskSecrets(text))));
}

void RegisterSecret(std::string_view value) {
  if (value.size() < kMinSecretLength) return;
  std::lock_guard<std::mutex> l(RegistryMutex());
  auto& r = Registry();
  if (std::find(r.begin(), r.end(), value) == r.end()) r.emplace_back(value);
}

std::vector<std::string> RegisteredSecrets() {
  std::lock_guard<std::mutex> l(RegistryMutex());
  return Registry();
}

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extra) {
  std::vector<std::string> all = RegisteredSecrets();
  for (const auto& e : extra) {
    if (e.size() >= kMinSecretLength) all.push_back(e);
  }
  // Longer values first, so a secret that contains another is masked whole.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string out(text);
  for (const auto& s : all) {
    ReplaceAll(out, s);
    std::string quoted;
    AppendJSONString(quoted, s);
    std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
    if (escaped != s) ReplaceAll(out, escaped);
  }
  return out;
}

std::string MaskShown(std::string_view text) { return MaskURLPasswords(MaskSecrets(text)); }

std::string CutText(std::string_view text, std::size_t max_chars) {
  size_t chars = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == max_chars) break;
    ++chars;
  }
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "... (cut, " + std::to_string(text.size()) + " bytes in all)";
}

}  // namespace core
