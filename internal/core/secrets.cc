#include "internal/core/secrets.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

#include "internal/core/strconv.h"

namespace core {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
// Replaced whole by each registration, so a masker takes the current list
// without copying it.
std::shared_ptr<const std::vector<std::string>>& Registry() {
  static std::shared_ptr<const std::vector<std::string>> r = std::make_shared<std::vector<std::string>>();
  return r;
}
std::shared_ptr<const std::vector<std::string>> Snapshot() {
  std::lock_guard<std::mutex> l(RegistryMutex());
  return Registry();
}

// ASCII classes, without the C library's locale look-ups: these run once or
// twice for every byte of a long text.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAlpha(char c) { return IsUpper(c) || IsLower(c); }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool StartsFolded(std::string_view text, size_t at, std::string_view what) {
  if (at > text.size() || text.size() - at < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    if (Lower(text[at + i]) != what[i]) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A text as it reads after one kind of escape is undone, with each of its
// bytes tied to the bytes of the reading below it (or of the original) that
// spell it, so what a rule finds in the reading is masked where it is
// written. Only the escapes are recorded; a text without the escape is its
// own reading and costs nothing.
class Reading {
 public:
  explicit Reading(std::string_view text) : text_(text) {}

  // `base` with JSON's backslash escapes read (`percent` false) or with
  // "%XX" read (`percent` true).
  Reading(const Reading& base, bool percent) : base_(&base), text_(base.text_) {
    const std::string_view in = base.text_;
    const char lead = percent ? '%' : '\\';
    size_t at = in.find(lead);
    if (at == std::string_view::npos || in.size() >= std::numeric_limits<uint32_t>::max()) {
      identity_ = true;
      return;
    }
    own_.reserve(in.size());
    size_t copied = 0;
    for (; at != std::string_view::npos; at = in.find(lead, at)) {
      size_t n = percent ? Percent(in, at) : Backslash(in, at);
      if (n == 0) {
        ++at;
        continue;
      }
      own_.append(in.substr(copied, at - copied));
      escapes_.push_back({static_cast<uint32_t>(own_.size()), static_cast<uint32_t>(decoded_.size()),
                          static_cast<uint32_t>(at), static_cast<uint32_t>(n)});
      own_ += decoded_;
      at += n;
      copied = at;
    }
    own_.append(in.substr(copied));
    text_ = own_;
    identity_ = escapes_.empty();
  }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  std::string_view text() const { return text_; }
  // A range of the reading, [from, to), as a range of the original.
  MaskedRange Source(size_t from, size_t to, std::string_view with) const {
    size_t b = from, e = to;
    for (const Reading* r = this; r != nullptr; r = r->base_) {
      b = r->BaseBegin(b);
      e = r->BaseEnd(e - 1);
    }
    return {b, e, with};
  }

 private:
  struct Escape {
    uint32_t at, len;         // in the reading
    uint32_t base, base_len;  // in the reading below
  };

  // The last escape that starts at or before `i`, or null.
  const Escape* Before(size_t i) const {
    auto it = std::upper_bound(escapes_.begin(), escapes_.end(), i, [](size_t v, const Escape& e) { return v < e.at; });
    return it == escapes_.begin() ? nullptr : &*(it - 1);
  }
  // Where byte `i` of this reading starts below, and where it ends.
  size_t BaseBegin(size_t i) const {
    if (identity_) return i;
    const Escape* e = Before(i);
    if (e == nullptr) return i;
    if (i < e->at + e->len) return e->base;
    return e->base + e->base_len + (i - e->at - e->len);
  }
  size_t BaseEnd(size_t i) const {
    if (identity_) return i + 1;
    const Escape* e = Before(i);
    if (e != nullptr && i < e->at + e->len) return e->base + e->base_len;
    return BaseBegin(i) + 1;
  }

  // The length of the "%XX" at `i` (0: none), its byte in decoded_.
  size_t Percent(std::string_view in, size_t i) {
    if (i + 2 >= in.size()) return 0;
    int h = HexValue(in[i + 1]), l = HexValue(in[i + 2]);
    if (h < 0 || l < 0) return 0;
    decoded_.assign(1, static_cast<char>(h * 16 + l));
    return 3;
  }

  static int Hex4(std::string_view in, size_t at) {
    if (at + 6 > in.size() || in[at] != '\\' || in[at + 1] != 'u') return -1;
    int v = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
      int h = HexValue(in[k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // The length of the JSON escape at `i` (0: none), its bytes in decoded_.
  size_t Backslash(std::string_view in, size_t i) {
    if (i + 1 >= in.size()) return 0;
    char c = in[i + 1];
    static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
    if (size_t k = kFrom.find(c); k != std::string_view::npos) {
      decoded_.assign(1, kTo[k]);
      return 2;
    }
    int cp = Hex4(in, i);
    if (cp < 0) return 0;
    size_t n = 6;
    if (cp >= 0xD800 && cp < 0xDC00) {
      int lo = Hex4(in, i + 6);
      if (lo >= 0xDC00 && lo < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        n = 12;
      }
    }
    decoded_.clear();
    AppendUTF8(decoded_, static_cast<char32_t>(cp));
    return n;
  }

  const Reading* base_ = nullptr;
  bool identity_ = true;
  std::string_view text_;
  std::string own_;
  std::vector<Escape> escapes_;
  std::string decoded_;
};

// The text with `ranges` replaced; the ranges may overlap and come in any
// order (overlapping ones are replaced as one, by the first one's mask).
std::vector<MaskedRange> Merge(std::vector<MaskedRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const MaskedRange& a, const MaskedRange& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<MaskedRange> out;
  for (const auto& r : ranges) {
    if (r.end <= r.begin) continue;
    if (!out.empty() && r.begin < out.back().end) {
      out.back().end = std::max(out.back().end, r.end);
      continue;
    }
    out.push_back(r);
  }
  return out;
}

std::string Splice(std::string_view text, const std::vector<MaskedRange>& merged) {
  if (merged.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (const auto& r : merged) {
    out.append(text.substr(pos, r.begin - pos));
    out += r.with;
    pos = r.end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string Apply(std::string_view text, std::vector<MaskedRange> ranges) {
  return Splice(text, Merge(std::move(ranges)));
}

// ---- URLs -------------------------------------------------------------------

constexpr std::string_view kURLMask = "xxxxx";

// Ends the authority of a URL as it reads. A quote "'" and a backslash do
// not: passwords hold them.
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '<' || c == '>' || c == '`' || IsSpace(c);
}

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

// The masks for the user information `info`, which starts at `start`:
// its password, or the user name when that is a token.
void MaskUserInfo(size_t start, std::string_view info, std::vector<MaskedRange>& out) {
  size_t colon_len = 0;
  size_t colon = FindFirst(info, ':', "%3a", colon_len);
  if (colon == std::string_view::npos) {
    if (IsTokenLikeUser(info)) out.push_back({start, start + info.size(), kURLMask});
    return;
  }
  if (IsTokenLikeUser(info.substr(0, colon))) out.push_back({start, start + colon, kURLMask});
  out.push_back({start + colon + colon_len, start + info.size(), kURLMask});
}

// The authority starting at `start` ends where EndsAuthority says, or where
// the next URL's "://" starts, so URLs joined by "," or ";" are each read.
size_t AuthorityEnd(std::string_view text, size_t start, bool encoded) {
  size_t end = start;
  for (; end < text.size(); ++end) {
    char c = text[end];
    if (EndsAuthority(c)) break;
    if (c == ':' && text.compare(end + 1, 2, "//") == 0) break;
    if (c == '%') {
      if (StartsFolded(text, end, "%3a%2f%2f")) break;
      // A URL written inside another's query has its own slashes encoded.
      if (encoded &&
          (StartsFolded(text, end, "%2f") || StartsFolded(text, end, "%3f") || StartsFolded(text, end, "%23")))
        break;
    }
    if (encoded && c == '&') break;
  }
  return end;
}

void URLRanges(std::string_view text, std::vector<MaskedRange>& out) {
  size_t plain = text.find("://");
  size_t coded = std::string_view::npos;
  auto nextCoded = [&](size_t from) {
    for (size_t at = text.find('%', from); at != std::string_view::npos; at = text.find('%', at + 1)) {
      if (StartsFolded(text, at, "%3a%2f%2f")) return at;
    }
    return std::string_view::npos;
  };
  coded = nextCoded(0);
  while (plain != std::string_view::npos || coded != std::string_view::npos) {
    const bool encoded = coded < plain;
    const size_t at = encoded ? coded : plain;
    const size_t start = at + (encoded ? 9 : 3);
    const size_t end = AuthorityEnd(text, start, encoded);
    std::string_view authority = text.substr(start, end - start);
    size_t at_len = 0;
    if (size_t atsign = FindLast(authority, '@', "%40", at_len); atsign != std::string_view::npos && atsign > 0)
      MaskUserInfo(start, authority.substr(0, atsign), out);
    if (plain != std::string_view::npos && plain < end) plain = text.find("://", std::max(end, plain + 1));
    if (coded != std::string_view::npos && coded < end) coded = nextCoded(std::max(end, coded + 1));
  }
}

// ---- bearer tokens ------------------------------------------------------------

bool TokenChar(char c) {
  return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

void BearerRanges(std::string_view text, std::vector<MaskedRange>& out) {
  constexpr std::string_view kWord = "bearer";
  for (size_t at = 0; at + kWord.size() < text.size(); ++at) {
    if ((text[at] | 0x20) != 'b' || !StartsFolded(text, at, kWord) || (at > 0 && IsAlnum(text[at - 1]))) continue;
    size_t start = at + kWord.size();
    size_t blank = start;
    while (blank < text.size() && IsBlank(text[blank])) ++blank;
    size_t end = blank;
    while (end < text.size() && TokenChar(text[end])) ++end;
    if (blank == start || end == blank) continue;
    if (text.compare(blank, kSecretMask.size(), kSecretMask) != 0) out.push_back({blank, end, kSecretMask});
    at = end - 1;
  }
}

// ---- secret names -------------------------------------------------------------

// What a word of a name is or ends in when the name holds a secret;
// "tokens" (a count) and "key" alone are not among them.
constexpr std::string_view kSecretEndings[] = {
    "token",      "secret",     "secrets",     "password",  "passwords", "passwd",
    "passphrase", "credential", "credentials", "cookie",    "cookies",   "authorization",
    "apikey",     "apikeys",    "privatekey",  "secretkey", "accesskey", "serviceaccountjson",
    "sslcert"};

// Words that make a name one about secrets rather than of one: measures
// ("costPerToken", "max_tokens"), page cursors ("nextPageToken") and
// descriptions ("token_type", "credential_id").
constexpr std::string_view kAboutWords[] = {
    "per",     "cost",         "count",      "counts", "max",  "min",  "num",     "limit",
    "usage",   "used",         "total",      "length", "size", "page", "next",    "prev",
    "cursor",  "continuation", "type",       "id",     "ids",  "name", "names",   "expiry",
    "expires", "expired",      "expiration", "ttl",    "url",  "uri",  "endpoint"};

bool NameSeparator(char c) { return c == '_' || c == '-' || c == '.' || c == ' ' || c == ':'; }

bool EndsSecret(std::string_view folded) {
  return std::any_of(std::begin(kSecretEndings), std::end(kSecretEndings),
                     [&](std::string_view e) { return folded.ends_with(e); });
}

// Words of names are short; a name longer than this is read by its first
// words only, so a hostile one costs no more than a short one.
constexpr size_t kMaxNameWords = 16;

// ---- fields of free text --------------------------------------------------------

bool NameChar(char c) { return IsAlnum(c) || c == '_' || c == '-' || c == '.'; }

// The quote at `at`: a plain or single quote, or an escaped one inside a
// JSON text; its length, 0 when none.
size_t QuoteAt(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  if (text[at] == '"' || text[at] == '\'') return 1;
  if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '"') return 2;
  return 0;
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// Names whose unquoted value runs to the end of its line: headers whose
// values hold blanks ("Authorization: Basic ...", "Cookie: a=1; b=2").
bool LineValued(std::string_view name) {
  std::string folded;
  for (char c : name.substr(0, 64)) {
    if (!NameSeparator(c)) folded += Lower(c);
  }
  return folded.ends_with("authorization") || folded.ends_with("cookie") || folded.ends_with("cookies");
}

// Where the value starting at `at` ends. A quoted one ends at its closing
// quote; an unquoted one at the end of its line or of the text around it,
// and unless `line` at the next blank or delimiter.
size_t ValueEnd(std::string_view text, size_t at, std::string_view quote, bool line) {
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
    if (c == '\r' || c == '\n' || c == '"') break;
    if (!line && (IsBlank(c) || c == '&' || c == ';' || c == ',' || c == '\'' || c == '<' || c == '>' || c == ')' ||
                  c == ']' || c == '}' || c == '\\'))
      break;
  }
  return i;
}

void FieldRanges(std::string_view text, std::vector<MaskedRange>& out) {
  // Where the last unquoted value ended, for each kind of value: a value
  // that starts inside it ends where it did, so reading the names inside a
  // value (below) never reads its text again.
  size_t ends[2][2] = {{std::string_view::npos, 0}, {std::string_view::npos, 0}};
  for (size_t i = 0; i < text.size();) {
    if (!NameChar(text[i]) || (i > 0 && NameChar(text[i - 1]))) {
      ++i;
      continue;
    }
    size_t name_end = i;
    while (name_end < text.size() && NameChar(text[name_end])) ++name_end;
    size_t next = name_end;
    size_t p = SkipBlanks(text, name_end + QuoteAt(text, name_end));
    if (p < text.size() && (text[p] == ':' || text[p] == '=')) {
      std::string_view name = text.substr(i, name_end - i);
      if (IsSecretName(name)) {
        size_t v = SkipBlanks(text, p + 1);
        size_t qlen = QuoteAt(text, v);
        std::string_view quote = text.substr(v, qlen);
        size_t start = v + qlen;
        if (text.compare(start, kSecretMask.size(), kSecretMask) == 0) {
          i = start + kSecretMask.size();
          continue;
        }
        const bool line = LineValued(name);
        size_t end;
        if (!quote.empty()) {
          end = ValueEnd(text, start, quote, line);
        } else if (auto& known = ends[line];
                   known[0] != std::string_view::npos && start >= known[0] && start <= known[1]) {
          end = known[1];
        } else {
          end = ValueEnd(text, start, quote, line);
          known[0] = start;
          known[1] = end;
        }
        // Trailing blanks of a line are no part of its value.
        while (quote.empty() && end > start && IsBlank(text[end - 1])) --end;
        if (end > start) {
          out.push_back({start, end, kSecretMask});
          // An unquoted value may run over the next field's name
          // ("password=a=token: b"): the names inside it are read too.
          next = quote.empty() ? start : end;
        }
      }
    }
    i = next > i ? next : i + 1;
  }
}

// ---- registered secrets --------------------------------------------------------

bool WordByte(char c) { return IsAlnum(c) || c == '_'; }

// Each of `secrets` where it stands as a whole token in `r`'s reading.
void KnownRanges(const Reading& r, const std::vector<std::string>& secrets, std::vector<MaskedRange>& out) {
  const std::string_view t = r.text();
  for (const auto& s : secrets) {
    if (s.empty()) continue;
    const bool word_front = WordByte(s.front()), word_back = WordByte(s.back());
    for (size_t at = t.find(s); at != std::string_view::npos; at = t.find(s, at + 1)) {
      const size_t end = at + s.size();
      if (word_front && at > 0 && WordByte(t[at - 1])) continue;
      if (word_back && end < t.size() && WordByte(t[end])) continue;
      out.push_back(r.Source(at, end, kSecretMask));
    }
  }
}

std::shared_ptr<const std::vector<std::string>> SecretsWith(const std::vector<std::string>& extra) {
  auto registered = Snapshot();
  if (extra.empty()) return registered;
  auto all = std::make_shared<std::vector<std::string>>(*registered);
  for (const auto& e : extra) {
    if (e.size() >= kMinSecretLength) all->push_back(e);
  }
  return all;
}

// A secret in every spelling it comes back in: as written, JSON-escaped,
// percent-encoded, and percent-encoded inside a JSON text.
void AllKnownRanges(std::string_view text, const std::vector<std::string>& secrets, std::vector<MaskedRange>& out) {
  if (secrets.empty()) return;
  Reading raw(text);
  KnownRanges(raw, secrets, out);
  const bool backslash = text.find('\\') != std::string_view::npos;
  const bool percent = text.find('%') != std::string_view::npos;
  if (backslash) {
    Reading json(raw, false);
    KnownRanges(json, secrets, out);
    if (percent) {
      Reading both(json, true);
      KnownRanges(both, secrets, out);
    }
  }
  if (percent) {
    Reading coded(raw, true);
    KnownRanges(coded, secrets, out);
  }
}

// What a rule found in a reading, as ranges of the original.
void AddSource(const Reading& r, const std::vector<MaskedRange>& found, std::vector<MaskedRange>& out) {
  for (const auto& f : found) {
    if (f.end > f.begin) out.push_back(r.Source(f.begin, f.end, f.with));
  }
}

enum Rules : unsigned { kURLs = 1, kBearer = 2, kFields = 4, kKnown = 8 };

std::vector<MaskedRange> Ranges(std::string_view text, unsigned rules, const std::vector<std::string>& extra = {}) {
  std::vector<MaskedRange> out;
  if (rules & kKnown) AllKnownRanges(text, *SecretsWith(extra), out);
  if (rules & (kURLs | kBearer | kFields)) {
    Reading raw(text);
    Reading json(raw, false);
    std::vector<MaskedRange> found;
    if (rules & kFields) FieldRanges(json.text(), found);
    if (rules & kBearer) BearerRanges(json.text(), found);
    if (rules & kURLs) URLRanges(json.text(), found);
    AddSource(json, found, out);
  }
  return Merge(std::move(out));
}

}  // namespace

bool IsTokenLikeUser(std::string_view user) {
  static constexpr std::string_view kPrefixes[] = {"ghp_",   "gho_",  "ghu_",   "ghs_",   "ghr_",  "github_pat_",
                                                   "glpat-", "gldt-", "glptt-", "gloas-", "xoxb-", "xoxp-"};
  for (auto p : kPrefixes) {
    if (user.starts_with(p) && user.size() > p.size()) return true;
  }
  if (user.size() < 20) return false;
  bool digit = false, letter = false;
  for (char c : user) {
    if (IsDigit(c)) {
      digit = true;
    } else if (IsAlpha(c)) {
      letter = true;
    } else if (c != '_' && c != '-') {
      return false;
    }
  }
  return digit && letter;
}

std::string MaskURLPasswords(std::string_view text) { return Splice(text, Ranges(text, kURLs)); }

std::string MaskTypedURL(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return MaskURLPasswords(url);
  // No scheme: what stands before the first "/", "?" or "#" is the authority.
  size_t end = 0;
  while (end < url.size() && !EndsAuthority(url[end])) ++end;
  std::string_view authority = url.substr(0, end);
  size_t at_len = 0;
  size_t atsign = FindLast(authority, '@', "%40", at_len);
  if (atsign == std::string_view::npos || atsign == 0) return std::string(url);
  std::vector<MaskedRange> ranges;
  MaskUserInfo(0, authority.substr(0, atsign), ranges);
  return Apply(url, std::move(ranges));
}

std::string MaskBearerValues(std::string_view text) { return Splice(text, Ranges(text, kBearer)); }

namespace {

// Every secret word holds one of these; a name with none of them is no
// secret name, which most names show without being split into words.
bool MayBeSecret(std::string_view name) {
  static constexpr std::string_view kStems[] = {"tok",    "secret", "pass", "pwd",     "cred",
                                                "cookie", "auth",   "key",  "account", "cert"};
  for (size_t i = 0; i < name.size(); ++i) {
    for (auto stem : kStems) {
      if (Lower(name[i]) == stem[0] && StartsFolded(name, i, stem)) return true;
    }
  }
  return false;
}

}  // namespace

bool IsSecretName(std::string_view name) {
  if (!MayBeSecret(name)) return false;
  // The name's words, folded to lower case.
  std::vector<std::string> words;
  std::string word;
  auto endWord = [&] {
    if (!word.empty() && words.size() < kMaxNameWords) words.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < name.size() && words.size() < kMaxNameWords; ++i) {
    char c = name[i];
    if (NameSeparator(c)) {
      endWord();
      continue;
    }
    const bool digit = IsDigit(c);
    if (i > 0) {
      char p = name[i - 1];
      // camelCase, and digits after letters ("password2"), start a word.
      if ((IsUpper(c) && IsLower(p)) || (digit && IsAlpha(p)) || (!digit && IsDigit(p))) endWord();
    }
    word.push_back(Lower(c));
  }
  endWord();
  for (const auto& w : words) {
    if (std::find(std::begin(kAboutWords), std::end(kAboutWords), w) != std::end(kAboutWords)) return false;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    std::string joined;
    for (size_t n = 0; n < 3 && i + n < words.size(); ++n) {
      joined += words[i + n];
      if (EndsSecret(joined)) return true;
    }
  }
  return false;
}

std::string MaskSecretFields(std::string_view text) { return Splice(text, Ranges(text, kFields)); }

std::string MaskSecretText(std::string_view text) {
  return Splice(text, Ranges(text, kKnown | kFields | kBearer | kURLs));
}

void RegisterSecret(std::string_view value) {
  if (value.size() < kMinSecretLength) return;
  std::lock_guard<std::mutex> l(RegistryMutex());
  auto& r = Registry();
  if (std::find(r->begin(), r->end(), value) != r->end()) return;
  auto next = std::make_shared<std::vector<std::string>>(*r);
  next->emplace_back(value);
  r = std::move(next);
}

std::vector<std::string> RegisteredSecrets() { return *Snapshot(); }

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extra) {
  return Splice(text, Ranges(text, kKnown, extra));
}

std::vector<MaskedRange> ShownSecretRanges(std::string_view text) { return Ranges(text, kKnown | kURLs); }
std::vector<MaskedRange> SecretTextRanges(std::string_view text) {
  return Ranges(text, kKnown | kFields | kBearer | kURLs);
}
std::vector<MaskedRange> KnownSecretRanges(std::string_view text) { return Ranges(text, kKnown); }
std::string ApplyMasks(std::string_view text, const std::vector<MaskedRange>& ranges) { return Splice(text, ranges); }

std::string MaskShown(std::string_view text) { return Splice(text, ShownSecretRanges(text)); }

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

std::string MaskShownAndCut(std::string_view text, std::size_t max_chars) {
  return CutText(MaskShown(text), max_chars);
}

}  // namespace core
