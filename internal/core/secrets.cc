#include "internal/core/secrets.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "internal/core/secrets_shapes.h"
#include "internal/core/strconv.h"
#include "internal/core/text.h"

namespace core {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
constexpr std::string_view kURLMask = "xxxxx";

// Shorter values would hide unrelated text.
constexpr std::size_t kMinSecretLength = 4;

bool IsAlnumByte(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A run of this many characters of a known secret is masked wherever it
// stands, as is one of more than half of it that stands whole: "invalid key
// KEYzq81-Hidden..." has shown most of the key.
constexpr size_t kSecretRun = 12;

// The run's secrets as one registration left them, with what the quick
// look for them needs worked out once: a masker runs for every cell of a
// long table.
struct SecretSet {
  enum : unsigned char { kEnds, kHeld, kPassed };
  // Each secret's classes of bytes: held by it, passed over (a byte a
  // terminal may not draw), or ending a run of its bytes.
  struct Classes {
    size_t need;
    std::array<unsigned char, 256> of;
    // For a base64 spelling, which is looked for whole: its longest run of
    // letters and digits, which no escape spells otherwise, so a text
    // without it holds no such spelling. A run of base64's characters as
    // long as the spelling stands in any document of ids and hashes.
    std::string probe;
  };
  std::vector<std::string> given;    // as registered
  std::vector<std::string> secrets;  // each given one, then their base64 spellings
  std::vector<bool> encoded;         // whether secrets[i] is a base64 spelling
  std::vector<Classes> classes;

  explicit SecretSet(std::vector<std::string> s) : given(std::move(s)), secrets(given) {
    encoded.assign(secrets.size(), false);
    for (const auto& secret : given) AddBase64(secret);
    classes.reserve(secrets.size());
    for (size_t i = 0; i < secrets.size(); ++i) {
      const std::string& secret = secrets[i];
      Classes c{std::min({secret.size(), kSecretRun, secret.size() / 2 + 1}), {}, {}};
      for (unsigned b = 0; b < 256; ++b) c.of[b] = (b < 0x20 && b != '\t') || b >= 0x7F ? kPassed : kEnds;
      for (char b : secret) c.of[static_cast<unsigned char>(b)] = kHeld;
      if (encoded[i]) {
        for (size_t at = 0; at < secret.size();) {
          size_t end = at;
          while (end < secret.size() && IsAlnumByte(secret[end])) ++end;
          if (end - at > c.probe.size()) c.probe = secret.substr(at, end - at);
          at = end + 1;
        }
        if (c.probe.empty()) c.probe = secret;
      }
      classes.push_back(std::move(c));
    }
  }

 private:
  // The characters of `secret` in base64 (standard and URL alphabets) that
  // its bytes alone decide, at each of the three places in a group of
  // three bytes it may start at: "Basic " + base64("user:" + secret) holds
  // one of them, whatever the user's name.
  void AddBase64(std::string_view secret) {
    static constexpr std::string_view kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t lead = 0; lead < 3; ++lead) {
      const size_t from = 8 * lead, to = 8 * (lead + secret.size());
      std::string std_spelling, url_spelling;
      for (size_t bit = (from + 5) / 6 * 6; bit + 6 <= to; bit += 6) {
        unsigned v = 0;
        for (size_t b = bit; b < bit + 6; ++b) {
          const auto byte = static_cast<unsigned char>(secret[b / 8 - lead]);
          v = (v << 1) | ((byte >> (7 - b % 8)) & 1u);
        }
        std_spelling += kStd[v];
        url_spelling += v == 62 ? '-' : v == 63 ? '_' : kStd[v];
      }
      for (auto* spelling : {&std_spelling, &url_spelling}) {
        if (spelling->size() < kMinBase64 || std::find(secrets.begin(), secrets.end(), *spelling) != secrets.end())
          continue;
        secrets.push_back(std::move(*spelling));
        encoded.push_back(true);
      }
    }
  }
  // Shorter spellings would stand for too little of a secret to tell.
  static constexpr size_t kMinBase64 = 6;
};

// Each registration publishes a new set and keeps the ones before it for
// the process (registrations are few), so a masker on any thread reads the
// current one through a plain pointer: no lock, and nothing per thread
// that a thread's exit would have to free.
std::atomic<const SecretSet*>& Current() {
  static std::atomic<const SecretSet*> current{new SecretSet({})};
  return current;
}
std::vector<const SecretSet*>& Retired() {
  static auto* retired = new std::vector<const SecretSet*>();
  return *retired;
}
// Under RegistryMutex.
void Publish(std::vector<std::string> secrets) {
  Retired().push_back(Current().exchange(new SecretSet(std::move(secrets)), std::memory_order_acq_rel));
}

const SecretSet& Registered() { return *Current().load(std::memory_order_acquire); }

// ASCII classes, without the C library's locale look-ups: these run once or
// twice for every byte of a long text.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAlpha(char c) { return IsUpper(c) || IsLower(c); }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool LineEnd(char c) { return c == '\r' || c == '\n'; }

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

// Whether `text` may hold an HTML character reference: an "&" before "#"
// or a letter.
bool HoldsReference(std::string_view text) {
  for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    if (at + 1 < text.size() && (text[at + 1] == '#' || IsAlpha(text[at + 1]))) return true;
  }
  return false;
}

// A code point a terminal does not draw between the characters beside it:
// C1 controls, the soft hyphen, combining marks, zero-width spaces and
// joiners, direction marks, variation selectors and the byte-order mark.
bool Undrawn(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) || cp == 0x61C || cp == 0x180E ||
         (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0xFEFF;
}

// The length of an escape sequence's parameters and final byte from `at`
// (a CSI's), or to the end of the text when it has none yet.
size_t SequenceRest(std::string_view in, size_t at) {
  size_t j = at;
  while (j < in.size() && !(in[j] >= 0x40 && in[j] <= 0x7E)) ++j;
  return j < in.size() ? j + 1 - at : in.size() - at;
}

// The length of what at `at` a terminal does not draw (0: it draws it): a
// control other than the tab (a line end too, so a secret wrapped over two
// lines reads as one), an escape sequence whole, or an Undrawn code point.
size_t UndrawnLength(std::string_view in, size_t at) {
  const auto c = static_cast<unsigned char>(in[at]);
  if (c == '\t' || (c >= 0x20 && c < 0x7F)) return 0;
  if (c == 0x1B) {
    if (at + 1 >= in.size()) return 1;
    const char k = in[at + 1];
    if (k == '[') return 2 + SequenceRest(in, at + 2);
    if (k == ']' || k == 'P' || k == '_' || k == '^') {
      // A string up to BEL or ESC "\\", or to the end.
      for (size_t j = at + 2; j < in.size(); ++j) {
        if (in[j] == '\a') return j + 1 - at;
        if (in[j] == '\x1b' && j + 1 < in.size() && in[j + 1] == '\\') return j + 2 - at;
      }
      return in.size() - at;
    }
    return k >= 0x20 && k < 0x7F ? 2 : 1;
  }
  if (c < 0x80) return 1;
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || at + n > in.size()) return 0;
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(in[at + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (!Undrawn(cp)) return 0;
  // A C1 CSI takes its parameters with it.
  return cp == 0x9B ? n + SequenceRest(in, at + n) : n;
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
  // `base` with what a terminal does not draw left out (see UndrawnLength),
  // so a secret broken by it reads whole.
  struct Drawn {};
  Reading(const Reading& base, Drawn) : base_(&base), text_(base.text_) {
    const std::string_view in = base.text_;
    if (in.size() >= std::numeric_limits<uint32_t>::max()) return;
    size_t copied = 0;
    for (size_t at = 0; at < in.size();) {
      const size_t n = UndrawnLength(in, at);
      if (n == 0) {
        ++at;
        continue;
      }
      if (escapes_.empty()) own_.reserve(in.size());
      own_.append(in.substr(copied, at - copied));
      // What is left out together is one escape of nothing.
      if (!escapes_.empty() && escapes_.back().base + escapes_.back().base_len == at) {
        escapes_.back().base_len += static_cast<uint32_t>(n);
      } else {
        escapes_.push_back(
            {static_cast<uint32_t>(own_.size()), 0, static_cast<uint32_t>(at), static_cast<uint32_t>(n)});
      }
      at += n;
      copied = at;
    }
    if (escapes_.empty()) return;
    own_.append(in.substr(copied));
    text_ = own_;
    identity_ = false;
  }
  // `base` with HTML's character references read ("&#x2F;", "&#47;",
  // "&sol;"), as a page or a mail quotes a text.
  struct HTML {};
  Reading(const Reading& base, HTML) : base_(&base), text_(base.text_) {
    const std::string_view in = base.text_;
    if (in.size() >= std::numeric_limits<uint32_t>::max()) return;
    size_t copied = 0;
    for (size_t at = in.find('&'); at != std::string_view::npos; at = in.find('&', at)) {
      const size_t n = Reference(in, at);
      if (n == 0) {
        ++at;
        continue;
      }
      if (escapes_.empty()) own_.reserve(in.size());
      own_.append(in.substr(copied, at - copied));
      escapes_.push_back({static_cast<uint32_t>(own_.size()), static_cast<uint32_t>(decoded_.size()),
                          static_cast<uint32_t>(at), static_cast<uint32_t>(n)});
      own_ += decoded_;
      at += n;
      copied = at;
    }
    if (escapes_.empty()) return;
    own_.append(in.substr(copied));
    text_ = own_;
    identity_ = false;
  }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  std::string_view text() const { return text_; }
  // Whether this reading is its base's text unchanged.
  bool Same() const { return identity_; }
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

  // The length of the character reference at `i` (0: none), its character
  // in decoded_: a number ("&#47;", "&#x2F;", the ";" may be left out) or
  // one of the names of the marks a secret holds.
  size_t Reference(std::string_view in, size_t i) {
    static constexpr std::pair<std::string_view, char> kNames[] = {
        {"amp;", '&'},    {"lt;", '<'},     {"gt;", '>'},     {"quot;", '"'},   {"apos;", '\''}, {"sol;", '/'},
        {"colon;", ':'},  {"equals;", '='}, {"plus;", '+'},   {"percnt;", '%'}, {"num;", '#'},   {"excl;", '!'},
        {"commat;", '@'}, {"dollar;", '$'}, {"lowbar;", '_'}, {"period;", '.'}, {"comma;", ','}, {"quest;", '?'}};
    if (i + 2 >= in.size()) return 0;
    if (in[i + 1] != '#') {
      for (const auto& [name, c] : kNames) {
        if (in.substr(i + 1, name.size()) == name) {
          decoded_.assign(1, c);
          return 1 + name.size();
        }
      }
      return 0;
    }
    const bool hex = in[i + 2] == 'x' || in[i + 2] == 'X';
    size_t j = i + (hex ? 3 : 2);
    std::uint32_t cp = 0;
    const size_t digits = j;
    for (; j < in.size() && j - digits < 7; ++j) {
      const int v = hex ? HexValue(in[j]) : IsDigit(in[j]) ? in[j] - '0' : -1;
      if (v < 0) break;
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
    }
    if (j == digits || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
    if (j < in.size() && in[j] == ';') ++j;
    decoded_.clear();
    AppendUTF8(decoded_, static_cast<char32_t>(cp));
    return j - i;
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
  // Of ranges that start together the longest stands; of equal ones a
  // URL's own mask, so a URL reads as URLs always read.
  std::sort(ranges.begin(), ranges.end(), [](const MaskedRange& a, const MaskedRange& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    if (a.end != b.end) return a.end > b.end;
    return a.with == kURLMask && b.with != kURLMask;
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

// Ends the authority of a URL as it reads. A quote "'", a backslash and
// controls other than a line end do not: passwords hold them (a CR, VT or
// FF inside one must not leave its tail unmasked).
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '<' || c == '>' || c == '`' || c == ' ' || c == '\t' ||
         c == '\n';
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

// True for the user part of a URL that is a credential rather than a name:
// a known token prefix, or a long opaque run of letters and digits with no
// separator in it. A name of words ("contoso-engineering-2023", "git",
// "deploy-bot") is no token.
bool IsTokenLikeUser(std::string_view user) {
  static constexpr std::string_view kPrefixes[] = {"ghp_",   "gho_",  "ghu_",   "ghs_",   "ghr_",  "github_pat_",
                                                   "glpat-", "gldt-", "glptt-", "gloas-", "xoxb-", "xoxp-"};
  for (auto p : kPrefixes) {
    if (user.starts_with(p) && user.size() > p.size()) return true;
  }
  size_t run = 0;
  bool digit = false, letter = false;
  for (size_t i = 0; i <= user.size(); ++i) {
    const char c = i < user.size() ? user[i] : '-';
    if (IsAlnum(c)) {
      ++run;
      digit = digit || IsDigit(c);
      letter = letter || IsAlpha(c);
      continue;
    }
    if (c != '_' && c != '-' && c != '.') return false;
    if (run >= 20 && digit && letter) return true;
    run = 0;
    digit = letter = false;
  }
  return false;
}

// A user name holds none of the characters that join a URL to the text
// after it ("amqp://h2&ns:Key;git@host" is a URL and other text, not a user
// "h2&ns" with a password).
bool UserChar(char c) {
  static constexpr std::string_view kJoins = "&;,'()*|!$^{}[]";
  return kJoins.find(c) == std::string_view::npos && static_cast<unsigned char>(c) > ' ';
}

// The masks for the user information `info`, which starts at `start`:
// its password, or the user name when that is a token.
void MaskUserInfo(size_t start, std::string_view info, std::vector<MaskedRange>& out) {
  size_t colon_len = 0;
  size_t colon = FindFirst(info, ':', "%3a", colon_len);
  if (!std::all_of(info.begin(), info.begin() + std::min(colon, info.size()), UserChar)) return;
  if (colon == std::string_view::npos) {
    if (IsTokenLikeUser(info)) out.push_back({start, start + info.size(), kURLMask});
    return;
  }
  if (IsTokenLikeUser(info.substr(0, colon))) out.push_back({start, start + colon, kURLMask});
  out.push_back({start + colon + colon_len, start + info.size(), kURLMask});
}

// The authority starting at `start` ends where EndsAuthority says, or where
// the next URL's "://" starts, so URLs joined by "," or ";" are each read.
//
// In a URL opened by a quote, a "'" after a host with at most a port closes
// the quote ("['http://localhost:3000','ops@example.com']"); after a
// password it is part of the password ("'https://u:it's@h'").
size_t AuthorityEnd(std::string_view text, size_t start, bool encoded, bool quoted) {
  size_t end = start;
  bool host = true;  // what was read so far is a host with at most a port
  bool port = false;
  for (; end < text.size(); ++end) {
    char c = text[end];
    if (EndsAuthority(c)) break;
    if (c == '\r' && end + 1 < text.size() && text[end + 1] == '\n') break;
    if (c == '\'' && quoted && host) break;
    if (c == '@') {
      host = false;
    } else if (c == ':') {
      port = true;
    } else if (port && !IsDigit(c)) {
      host = false;
    }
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
    size_t scheme = at;
    while (scheme > 0 && at - scheme < 32 &&
           (IsAlnum(text[scheme - 1]) || text[scheme - 1] == '+' || text[scheme - 1] == '.' || text[scheme - 1] == '-'))
      --scheme;
    const bool quoted = scheme > 0 && text[scheme - 1] == '\'';
    const size_t end = AuthorityEnd(text, start, encoded, quoted);
    std::string_view authority = text.substr(start, end - start);
    size_t at_len = 0;
    if (size_t atsign = FindLast(authority, '@', "%40", at_len); atsign != std::string_view::npos && atsign > 0)
      MaskUserInfo(start, authority.substr(0, atsign), out);
    if (plain != std::string_view::npos && plain < end) plain = text.find("://", std::max(end, plain + 1));
    if (coded != std::string_view::npos && coded < end) coded = nextCoded(std::max(end, coded + 1));
  }
}

// ---- URLs as people write them --------------------------------------------------

bool PasswordByte(char c) {
  static constexpr std::string_view kEnds = "\"'<>`()[]{},;|";
  return static_cast<unsigned char>(c) > ' ' && kEnds.find(c) == std::string_view::npos;
}
bool UserNameByte(char c) { return IsAlnum(c) || c == '.' || c == '_' || c == '-' || c == '~' || c == '%'; }

// The password of a URL written without a scheme ("//bob:pw@h", "redis
// bob:pw@host:6379"), and of a URL whose password holds what ends an
// address ("https://u:a/b#c d@host"): as the program reads a typed URL,
// all from the user's colon to the last "@" before the host.
void LooseURLRanges(std::string_view text, std::vector<MaskedRange>& out) {
  if (text.find('@') == std::string_view::npos || text.find(':') == std::string_view::npos) return;
  // With a scheme: an address that ended before any "@".
  for (size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
    const size_t user = at + 3;
    size_t colon = user;
    while (colon < text.size() && UserNameByte(text[colon])) ++colon;
    if (colon == user || colon >= text.size() || text[colon] != ':') continue;
    size_t end = AuthorityEnd(text, user, false, false);
    if (text.substr(user, end - user).find('@') != std::string_view::npos) continue;
    // A port ("h:8080/x") is no password.
    if (std::all_of(text.begin() + static_cast<std::ptrdiff_t>(colon) + 1,
                    text.begin() + static_cast<std::ptrdiff_t>(end), IsDigit))
      continue;
    size_t last = std::string_view::npos;
    for (size_t i = colon + 1; i < text.size() && i - colon < 512; ++i) {
      const char c = text[i];
      if (LineEnd(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') break;
      if (text.compare(i, 3, "://") == 0) break;
      if (IsBlank(c) && last != std::string_view::npos) break;
      if (c == '@' && i + 1 < text.size() && (IsAlnum(text[i + 1]) || text[i + 1] == '[')) last = i;
    }
    if (last != std::string_view::npos) out.push_back({colon + 1, last, kURLMask});
  }
  // Without one: "user:password@host" as a word of its own.
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    if (at + 1 >= text.size() || !(IsAlnum(text[at + 1]) || text[at + 1] == '[')) continue;
    size_t b = at;
    while (b > 0 && PasswordByte(text[b - 1]) && at - b < 512) --b;
    std::string_view word = text.substr(b, at - b);
    if (word.find("://") != std::string_view::npos) continue;
    const bool slashes = word.starts_with("//");
    if (slashes) word.remove_prefix(2), b += 2;
    size_t colon = 0;
    while (colon < word.size() && UserNameByte(word[colon])) ++colon;
    if (colon == 0 || colon + 1 >= word.size() || word[colon] != ':') continue;
    std::string_view pass = word.substr(colon + 1);
    if (pass.front() == ':' || pass.front() == '@' || pass.find('@') != std::string_view::npos) continue;
    if (!slashes && pass.find('/') != std::string_view::npos) continue;
    if (StartsFolded(word, 0, "mailto:")) continue;
    // A host followed by ":path" is git's "user@host:path", not a URL.
    size_t host = at + 1;
    while (host < text.size() && (IsAlnum(text[host]) || text[host] == '.' || text[host] == '-')) ++host;
    if (!slashes && host + 1 < text.size() && text[host] == ':' && !IsDigit(text[host + 1])) continue;
    // A place in a file ("file.py:10@x").
    if (word.substr(0, colon).find('.') != std::string_view::npos && std::all_of(pass.begin(), pass.end(), IsDigit))
      continue;
    out.push_back({b + colon + 1, at, kURLMask});
  }
}

// `text` with HTML's character references read ("&#64;", "&#x40;",
// "&commat;", "&colon;", "&sol;", "&amp;"), and where each byte of the
// reading stands in `text`.
bool ReadHTML(std::string_view text, std::string& read, std::vector<size_t>& at) {
  if (text.find('&') == std::string_view::npos) return false;
  bool any = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      size_t semi = text.find(';', i);
      if (semi != std::string_view::npos && semi - i <= 8) {
        std::string_view ref = text.substr(i + 1, semi - i - 1);
        int cp = -1;
        if (ref == "commat")
          cp = '@';
        else if (ref == "colon")
          cp = ':';
        else if (ref == "sol")
          cp = '/';
        else if (ref == "amp")
          cp = '&';
        else if (ref.size() > 1 && ref[0] == '#') {
          const bool hex = ref[1] == 'x' || ref[1] == 'X';
          int v = 0;
          bool ok = ref.size() > (hex ? 2u : 1u);
          for (size_t k = hex ? 2 : 1; k < ref.size() && ok; ++k) {
            int d = hex ? HexValue(ref[k]) : (IsDigit(ref[k]) ? ref[k] - '0' : -1);
            ok = d >= 0;
            v = v * (hex ? 16 : 10) + d;
          }
          if (ok && v > 0 && v < 128) cp = v;
        }
        if (cp > 0) {
          read += static_cast<char>(cp);
          at.push_back(i);
          any = true;
          i = semi + 1;
          // A reference stands for its whole spelling: the next byte's start ends it.
          continue;
        }
      }
    }
    read += text[i];
    at.push_back(i);
    ++i;
  }
  at.push_back(text.size());
  return any;
}

void HTMLURLRanges(std::string_view text, std::vector<MaskedRange>& out) {
  std::string read;
  std::vector<size_t> at;
  if (!ReadHTML(text, read, at)) return;
  std::vector<MaskedRange> found;
  URLRanges(read, found);
  LooseURLRanges(read, found);
  for (const auto& f : found)
    if (f.end > f.begin) out.push_back({at[f.begin], at[f.end], f.with});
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
    // The token may be the word again ("Bearer Bearer <token>"), so reading
    // goes on after the word, not after its token.
    if (text.compare(blank, kSecretMask.size(), kSecretMask) != 0) out.push_back({blank, end, kSecretMask});
  }
}

// ---- secret names -------------------------------------------------------------

// A name holds a secret by its words: one that is, or ends in, a secret
// word ("dbpassword"), or one of the short secret words standing whole
// ("pwd", "auth", "session"), or "key" after a qualifier ("api_key",
// "AccountKey"). Its last word then decides: an attribute word ("id",
// "url", "name", "ttl", ...) makes it a fact about a secret, not one.
constexpr std::string_view kSecretEndings[] = {
    "token",      "tokens",     "secret",      "secrets",   "password",  "passwords",          "passwd",
    "passphrase", "credential", "credentials", "cookie",    "cookies",   "authorization",      "signature",
    "apikey",     "apikeys",    "privatekey",  "secretkey", "accesskey", "serviceaccountjson", "sslcert"};
constexpr std::string_view kSecretWords[] = {"pass", "pwd", "auth", "session", "sig", "creds"};
// The words that make a secret's name an attribute of it.
constexpr std::string_view kAttributeWords[] = {
    "id",    "ids",    "url",    "urls", "uri",      "endpoint", "name",   "names",  "type",     "types",      "ttl",
    "count", "file",   "path",   "at",   "version",  "length",   "size",   "expiry", "expires",  "expiration", "format",
    "kind",  "policy", "method", "mode", "provider", "scheme",   "status", "header", "location", "ref"};
// Qualifiers of "key" that name no secret ("public_key", "sort_key").
constexpr std::string_view kPlainKeyQualifiers[] = {"public", "primary",     "foreign", "sort", "partition", "cache",
                                                    "lookup", "idempotency", "hot",     "map",  "object"};

bool NameSeparator(char c) { return c == '_' || c == '-' || c == '.' || c == ' ' || c == ':'; }

template <std::size_t N>
bool OneOf(const std::string_view (&set)[N], std::string_view w) {
  return std::find(std::begin(set), std::end(set), w) != std::end(set);
}

bool EndsSecret(std::string_view folded) {
  return std::any_of(std::begin(kSecretEndings), std::end(kSecretEndings),
                     [&](std::string_view e) { return folded.ends_with(e); });
}

// Words of names are short; a name longer than this is read by its first
// words only, so a hostile one costs no more than a short one.
constexpr size_t kMaxNameWords = 16;

// Longest number a plain value is read as; longer runs of digits are no
// measure.
constexpr size_t kMaxPlainLength = 40;

}  // namespace

bool IsPlainValue(std::string_view v) {
  if (v.empty() || v.size() > kMaxPlainLength) return false;
  std::string folded;
  for (char c : v) folded += Lower(c);
  if (folded == "true" || folded == "false" || folded == "null") return true;
  size_t i = 0;
  if (v[i] == '-' || v[i] == '+') ++i;
  size_t digits = 0;
  while (i < v.size() && IsDigit(v[i])) ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && IsDigit(v[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    size_t exp = i;
    while (i < v.size() && IsDigit(v[i])) ++i;
    if (i == exp) return false;
  }
  return i == v.size();
}

namespace {

// ---- registered secrets --------------------------------------------------------

// A known secret this long is masked wherever it stands ("<KEY>_revoked");
// a shorter one only where it stands whole (see InWord), so a key "test"
// leaves "latest" and a password "main" leaves "acme/main-2.git".
constexpr size_t kGluedSecretLength = 8;

// What a short secret (or a part of one) stands whole between: blanks,
// quotes, "=", ":", "@", ",", brackets, ";" and line ends. Not "/", ".",
// "-", "_", "#" or a letter: a path, an id or a hyphenated word holds it.
bool Delimits(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '"':
    case '\'':
    case '`':
    case '=':
    case ':':
    case '@':
    case ',':
    case ';':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '<':
    case '>': return true;
    default: return false;
  }
}

// What a short secret is not masked beside: a letter, a digit (any byte of
// a character outside ASCII too), "-", "_", "." or "/", which make it part
// of a word, an id or a path ("acme/main-2.git"); between anything else
// ("?t=Qz9xW2&a=b") it is masked.
bool InWord(char c) {
  return IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || static_cast<unsigned char>(c) >= 0x80;
}
bool ShortStandsFront(std::string_view t, size_t at) { return at == 0 || !InWord(t[at - 1]); }
// A sentence's last mark is no part of a word: "the password is main."
bool ShortStandsBack(std::string_view t, size_t end) {
  if (end >= t.size() || !InWord(t[end])) return true;
  return t[end] == '.' && (end + 1 == t.size() || !InWord(t[end + 1]));
}
// A sentence's last mark is no part of a word: "the password is main."
bool StandsBack(std::string_view t, size_t end) {
  if (end >= t.size() || Delimits(t[end])) return true;
  const char c = t[end];
  return (c == '.' || c == '!' || c == '?') && (end + 1 == t.size() || Delimits(t[end + 1]));
}

// A short secret found glued to a word, with the word's bytes beside it (in
// the original): once what it is glued to is masked, it stands alone and is
// masked too ("SHRT" before a long secret would read "SHRT***").
struct Glued {
  MaskedRange secret;
  std::optional<MaskedRange> front, back;
};

// The runs of kSecretRun or more characters of `s` in `r`'s reading that
// are not all of it. Every such run holds a whole piece of half that length
// starting at a multiple of it, so only those pieces are looked up, each in
// `s` itself: a secret is short, and most texts printed are too, so a
// look-up table of `s` would cost more than it saves.
void SecretRuns(const Reading& r, std::string_view s, std::vector<MaskedRange>& out) {
  constexpr size_t kPiece = kSecretRun / 2;
  const std::string_view t = r.text();
  if (s.size() <= kSecretRun || t.size() < kSecretRun) return;
  // A small filter of the pieces of `s`, so most pieces of `t` cost a hash.
  std::array<std::uint64_t, 16> filter{};
  const auto slot = [](std::string_view v, size_t i) {
    std::uint64_t x = 0;
    std::memcpy(&x, v.data() + i, kPiece);
    return static_cast<unsigned>((x * 0x9E3779B97F4A7C15ull) >> 54);
  };
  for (size_t j = 0; j + kPiece <= s.size(); ++j) {
    const unsigned k = slot(s, j);
    filter[k >> 6] |= std::uint64_t{1} << (k & 63);
  }
  for (size_t p = 0; p + kPiece <= t.size(); p += kPiece) {
    const unsigned k = slot(t, p);
    if (!((filter[k >> 6] >> (k & 63)) & 1)) continue;
    const std::string_view piece = t.substr(p, kPiece);
    size_t best_begin = 0, best_end = 0;
    for (size_t j = s.find(piece); j != std::string_view::npos; j = s.find(piece, j + 1)) {
      size_t b = p, e = p + kPiece, k = j;
      while (b > 0 && k > 0 && t[b - 1] == s[k - 1]) --b, --k;
      for (size_t sj = j + kPiece; e < t.size() && sj < s.size() && t[e] == s[sj]; ++sj) ++e;
      if (e - b > best_end - best_begin) best_begin = b, best_end = e;
    }
    if (best_end - best_begin < kSecretRun || best_end - best_begin == s.size()) continue;
    out.push_back(r.Source(best_begin, best_end, kSecretMask));
    // The later pieces inside the run would find it again.
    while (p + 2 * kPiece <= best_end) p += kPiece;
  }
}

// The words of `r`'s reading (between what Delimits, a sentence's last mark
// aside) that are more than half of `s` but not all of it, and shorter than
// a run SecretRuns masks.
void SecretHalves(const Reading& r, std::string_view s, std::vector<MaskedRange>& out) {
  if (s.size() >= 2 * kSecretRun) return;
  const std::string_view t = r.text();
  for (size_t at = 0; at < t.size();) {
    if (Delimits(t[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < t.size() && !Delimits(t[end])) ++end;
    // The word, or the word without its sentence mark.
    for (size_t e = end; e > at && e + 1 >= end; --e) {
      if (e < end && !StandsBack(t, e)) break;
      const size_t m = e - at;
      if (2 * m > s.size() && m < s.size() && m < kSecretRun && s.find(t.substr(at, m)) != std::string_view::npos) {
        out.push_back(r.Source(at, e, kSecretMask));
        break;
      }
    }
    at = end;
  }
}

// Whether `t` has a run of bytes, each one that `s` holds, as long as the
// least that a rule below masks: all of `s`, a run of kSecretRun, or more
// than half of it. A text without one shows nothing of `s`, and costs one
// look at each byte instead of a search for each piece.
bool MayShowPart(std::string_view t, std::string_view s) {
  std::array<bool, 256> in{};
  for (char c : s) in[static_cast<unsigned char>(c)] = true;
  const size_t need = std::min({s.size(), kSecretRun, s.size() / 2 + 1});
  size_t run = 0;
  for (char c : t) {
    run = in[static_cast<unsigned char>(c)] ? run + 1 : 0;
    if (run >= need) return true;
  }
  return false;
}

// Each of `secrets` in `r`'s reading, and the parts that show most of one.
bool Base64Char(char c) { return IsAlnum(c) || c == '+' || c == '/' || c == '-' || c == '_'; }

void KnownRanges(const Reading& r, const SecretSet& set, std::vector<MaskedRange>& out, std::vector<Glued>& glued) {
  const std::string_view t = r.text();
  for (size_t i = 0; i < set.secrets.size(); ++i) {
    const std::string& s = set.secrets[i];
    if (s.empty() || (set.encoded[i] ? t.find(set.classes[i].probe) == std::string_view::npos : !MayShowPart(t, s)))
      continue;
    const bool coded = set.encoded[i];
    const bool whole = !coded && s.size() < kGluedSecretLength;
    const bool word_front = whole && InWord(s.front()), word_back = whole && InWord(s.back());
    for (size_t at = t.find(s); at != std::string_view::npos; at = t.find(s, at + 1)) {
      size_t begin = at, end = at + s.size();
      // A base64 spelling's edges hold bits of the bytes beside the secret:
      // the characters of the encoding around it go too.
      if (coded) {
        if (begin > 0 && Base64Char(t[begin - 1])) --begin;
        if (end < t.size() && Base64Char(t[end])) ++end;
        while (end < t.size() && end - at < s.size() + 3 && t[end] == '=') ++end;
      }
      Glued g{r.Source(begin, end, kSecretMask), std::nullopt, std::nullopt};
      if (word_front && !ShortStandsFront(t, at)) g.front = r.Source(at - 1, at, "");
      if (word_back && !ShortStandsBack(t, end)) g.back = r.Source(end, end + 1, "");
      if (g.front || g.back) {
        glued.push_back(g);
      } else {
        out.push_back(g.secret);
      }
    }
    // A base64 spelling is looked for whole: a part of one is no word.
    if (coded) continue;
    SecretRuns(r, s, out);
    SecretHalves(r, s, out);
  }
}

// The glued secrets whose every glued side now touches a masked range,
// until no more are; each pass masks at least one more or ends.
void UnglueMasked(std::vector<Glued>& glued, std::vector<MaskedRange>& out) {
  while (!glued.empty() && !out.empty()) {
    std::vector<MaskedRange> sorted = out;
    std::sort(sorted.begin(), sorted.end(),
              [](const MaskedRange& a, const MaskedRange& b) { return a.begin < b.begin; });
    // The ends so far, so that one look finds any range over a byte.
    std::vector<size_t> reach(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) reach[i] = std::max(sorted[i].end, i > 0 ? reach[i - 1] : 0);
    const auto masked = [&](const std::optional<MaskedRange>& side) {
      if (!side) return true;
      // The ranges that start before the side ends; the furthest of them
      // reaches past its start when one covers it.
      auto it = std::lower_bound(sorted.begin(), sorted.end(), side->end,
                                 [](const MaskedRange& m, size_t v) { return m.begin < v; });
      return it != sorted.begin() && reach[it - sorted.begin() - 1] > side->begin;
    };
    const size_t before = glued.size();
    std::erase_if(glued, [&](const Glued& g) {
      if (!masked(g.front) || !masked(g.back)) return false;
      out.push_back(g.secret);
      return true;
    });
    if (glued.size() == before) break;
  }
}

// The registered secrets and each of `extra` once: a printer's own secrets
// are mostly registered ones too, and each is looked for through the whole
// text. A set of its own is made only for an extra one not registered (a
// key typed at a prompt, before it is stored), and held by the caller.
class KnownSecrets {
 public:
  explicit KnownSecrets(const std::vector<std::string>& extra) : registered_(&Registered()) {
    const auto known = [](const std::vector<std::string>& in, const std::string& s) {
      return std::find(in.begin(), in.end(), s) != in.end();
    };
    std::vector<std::string> all;
    for (const auto& e : extra) {
      if (e.size() < kMinSecretLength || known(registered_->given, e) || known(all, e)) continue;
      all.push_back(e);
    }
    if (all.empty()) return;
    all.insert(all.begin(), registered_->given.begin(), registered_->given.end());
    own_.emplace(std::move(all));
  }
  const SecretSet& set() const { return own_ ? *own_ : *registered_; }
  const std::vector<std::string>& secrets() const { return set().secrets; }

 private:
  const SecretSet* registered_;
  std::optional<SecretSet> own_;
};

// Every reading a known secret is looked for in: as written; with each
// level of JSON's backslash escapes (up to kJSONLevels: a JSON text quoted
// in a JSON text, written as JSON again) and of "%XX" (up to
// kPercentLevels) undone, in any order; and each of these with what a
// terminal does not draw left out.
class Readings {
 public:
  explicit Readings(std::string_view text) : plain_(Plain(text) ? text : std::string_view()) {
    if (!plain_.empty()) return;
    all_.push_back({std::make_unique<Reading>(text), 0, 0});
    for (size_t i = 0; i < all_.size(); ++i) {
      for (bool percent : {false, true}) {
        const Level& at = all_[i];
        if ((percent ? at.percent : at.json) == (percent ? kPercentLevels : kJSONLevels)) continue;
        if (at.reading->text().find(percent ? '%' : '\\') == std::string_view::npos) continue;
        auto next = std::make_unique<Reading>(*at.reading, percent);
        if (!next->Same()) all_.push_back({std::move(next), at.json + !percent, at.percent + percent});
      }
    }
    // Character references, over each reading so far: a page quotes a text
    // that may be escaped already.
    const size_t escaped = all_.size();
    for (size_t i = 0; i < escaped; ++i) {
      if (all_[i].reading->text().find('&') == std::string_view::npos) continue;
      auto html = std::make_unique<Reading>(*all_[i].reading, Reading::HTML{});
      if (!html->Same()) all_.push_back({std::move(html), kJSONLevels, kPercentLevels});
    }
    const size_t decoded = all_.size();
    for (size_t i = 0; i < decoded; ++i) {
      auto drawn = std::make_unique<Reading>(*all_[i].reading, Reading::Drawn{});
      if (!drawn->Same()) all_.push_back({std::move(drawn), kJSONLevels, kPercentLevels});
    }
  }
  template <class F>
  void Each(const F& f) const {
    if (!plain_.empty()) {
      const Reading only(plain_);
      f(only);
      return;
    }
    for (const auto& r : all_) f(*r.reading);
  }

 private:
  // Printable ASCII, blanks and tab alone: no escape to undo and nothing a
  // terminal does not draw, so the text as written is its only reading.
  // Most texts printed are such, and are read without a copy.
  static bool Plain(std::string_view text) {
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '\\' || c == '%' || (c < 0x20 && c != '\t') || c >= 0x7F) return false;
    }
    return !HoldsReference(text);
  }
  std::string_view plain_;
  static constexpr int kJSONLevels = 5, kPercentLevels = 2;
  struct Level {
    std::unique_ptr<Reading> reading;
    int json, percent;  // the levels of each undone
  };
  std::vector<Level> all_;
};

// The bytes that only a reading other than the text as written explains:
// the leads of escapes, and what starts a sequence that takes the bytes
// after it along (ESC, and the second byte of a C1 CSI).
constexpr std::string_view kLeads = "\\%", kOpens = "\x1b\x9b";

bool HoldsAny(std::string_view text, std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [&](char c) { return text.find(c) != std::string_view::npos; });
}

// What one look at each byte tells of a text. `named`: whether it holds
// what every rule but the known secrets' needs: a field's ":" or "=", a
// tag, a URL's "://" (or "%3A"), an escape, or the word "bearer" (spelled
// otherwise only through an escape); most printed lines hold none, and an
// id's hex digits hold a "b" but no "bearer". `leads`, `opens`: one of
// kLeads, of kOpens. `amp`: an "&" that may start an HTML reference.
struct Marks {
  bool named = false, leads = false, opens = false, amp = false;
};

Marks MarksOf(std::string_view text) {
  enum : unsigned char { kNamed = 1, kLead = 2, kOpen = 4, kAmp = 8, kB = 16 };
  static constexpr auto kOf = [] {
    std::array<unsigned char, 256> m{};
    for (unsigned char c : std::string_view(":=<%\\|")) m[c] |= kNamed;
    for (unsigned char c : kLeads) m[c] |= kLead;
    for (unsigned char c : kOpens) m[c] |= kOpen;
    m['&'] |= kAmp;
    m['b'] |= kB;
    m['B'] |= kB;
    return m;
  }();
  unsigned seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char k = kOf[static_cast<unsigned char>(text[i])];
    if (k == kB) {
      if (StartsFolded(text, i, "bearer")) seen |= kNamed;
    } else {
      seen |= k;
    }
  }
  return {(seen & kNamed) != 0, (seen & kLead) != 0, (seen & kOpen) != 0, (seen & kAmp) != 0};
}

// What an escape is spelled with at any level of reading: its lead, the
// letters of JSON's ("\\n", "\\u"), hex digits, and what "\\" stands
// before ("\\\"", "\\/").
bool EscapeByte(char c) {
  switch (c) {
    case '\\':
    case '%':
    case '"':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'u': return true;
    default: return HexValue(c) >= 0;
  }
}

// Where the escapes of `text` may stand, read at any level ("\\u0025",
// "%2541" as a percent escape of an escape): from each of kLeads over the
// escape bytes after it, as [begin, end) in order: what an escape spells
// at one level is the text of these bytes at the level below, or of what
// an escape there spells. Each reads as no more
// bytes than it spans, though as any. False when one may read as ESC or as
// a C1 CSI, which would take drawn bytes after it along: where two digits
// of it read "1b" or "9b" as written, or as a digit or a letter of a hex
// number, which another level may make one of those of ("%31b").
bool EscapeSpans(std::string_view text, std::vector<std::pair<size_t, size_t>>& spans) {
  size_t slash = text.find('\\'), percent = text.find('%');
  while (slash != std::string_view::npos || percent != std::string_view::npos) {
    const size_t b = std::min(slash, percent);
    size_t e = b + 1;
    // A quote, a slash, "n", "r" or "t" in an escape ends it, at any level.
    while (e < text.size() && EscapeByte(text[e])) {
      const char c = text[e++];
      if (c == '"' || c == '/' || c == 'n' || c == 'r' || c == 't') break;
    }
    for (size_t k = b; k + 1 < e; ++k) {
      const char x = text[k], y = text[k + 1];
      if (((x == '1' || x == '9') && (y == 'b' || y == 'B')) || (x == '3' && IsDigit(y)) ||
          ((x == '4' || x == '6') && y >= '1' && y <= '6'))
        return false;
    }
    spans.emplace_back(b, e);
    if (slash != std::string_view::npos) slash = text.find('\\', e);
    if (percent != std::string_view::npos) percent = text.find('%', e);
  }
  return true;
}

// Whether no reading of `text` can show any part of `secrets` that
// KnownRanges masks, told in about one look at each byte; false when it
// cannot tell. The text holds none of kOpens; `leads` tells whether it
// holds one of kLeads. Every byte of a reading is then a byte of the text
// as written, one that an escape span (see EscapeSpans) reads as, or none
// that what is not drawn leaves out: no drawn byte goes with it. So a run
// of a secret's bytes in any reading is no longer than the run counted
// here, where an escape span counts as long as it is and a byte that the
// secret does not hold and a terminal may not draw (a control, a line end,
// a byte of a character outside ASCII) is passed over rather than ending
// the run. A text (a JSON document's lines) with no run as long as
// MayShowPart needs shows nothing of the secret in any reading.
bool ShowsNoneKnown(std::string_view text, const SecretSet& set, bool leads) {
  enum : unsigned char { kEnds = SecretSet::kEnds, kHeld = SecretSet::kHeld };
  std::vector<std::pair<size_t, size_t>> spans;
  if (leads && !EscapeSpans(text, spans)) return false;
  const size_t n = text.size();
  for (size_t at = 0; at < set.secrets.size(); ++at) {
    if (set.secrets[at].empty()) continue;
    const SecretSet::Classes& c = set.classes[at];
    if (set.encoded[at]) {
      if (text.find(c.probe) != std::string_view::npos) return false;
      continue;
    }
    const auto of = [&](size_t i) { return c.of[static_cast<unsigned char>(text[i])]; };
    if (!spans.empty()) {
      // Read byte by byte, each span at once.
      size_t run = 0, next = 0;
      for (size_t i = 0; i < n;) {
        if (next < spans.size() && spans[next].first == i) {
          run += spans[next].second - i;
          i = spans[next++].second;
        } else {
          const unsigned char k = of(i++);
          run = k == kEnds ? 0 : run + (k == kHeld);
        }
        if (run >= c.need) return false;
      }
      continue;
    }
    // No run that begins before `from` is long enough. A long enough run
    // spans `need` bytes none of which ends it, so the window of that many
    // from `from` is read from its end: a byte that ends runs there moves
    // `from` past it, and most windows cost a look or two.
    size_t from = 0;
    while (from + c.need <= n) {
      size_t k = from + c.need;
      while (k > from && of(k - 1) != kEnds) --k;
      if (k > from) {
        from = k;
        continue;
      }
      size_t run = 0;
      for (k = from; k < n && of(k) != kEnds; ++k)
        if (of(k) == kHeld && ++run >= c.need) return false;
      from = k + 1;
    }
  }
  return true;
}

// A secret in every spelling it comes back in (see Readings).
// `marks`, when the text was looked at already, tell whether it holds what
// only another reading explains; else it is searched for that.
void AllKnownRanges(std::string_view text, const SecretSet& set, const Marks* marks, std::vector<MaskedRange>& out,
                    std::vector<Glued>& glued) {
  const std::vector<std::string>& secrets = set.secrets;
  if (secrets.empty()) return;
  const bool opens = marks ? marks->opens : HoldsAny(text, kOpens);
  const bool leads = marks ? marks->leads : HoldsAny(text, kLeads);
  if (!opens && !HoldsReference(text) && ShowsNoneKnown(text, set, leads)) return;
  Readings(text).Each([&](const Reading& r) { KnownRanges(r, set, out, glued); });
}

// The bytes at the end of `t` that an escape or a character has begun and
// the next piece of the text would end: "\", "\u00", "%2", a UTF-8 lead.
size_t UnfinishedAtEnd(std::string_view t) {
  size_t n = 0;
  for (size_t k = 1; k <= 5 && k <= t.size(); ++k) {
    const std::string_view end = t.substr(t.size() - k);
    const auto lead = static_cast<unsigned char>(end[0]);
    bool open = false;
    if (end[0] == '\\') {
      open =
          k == 1 || (end[1] == 'u' && std::all_of(end.begin() + 2, end.end(), [](char c) { return HexValue(c) >= 0; }));
    } else if (end[0] == '%') {
      open = k == 1 || (k == 2 && HexValue(end[1]) >= 0);
    } else if (k <= 3 && (lead & 0xC0) == 0xC0) {
      open = k < (lead >= 0xF0 ? 4u : lead >= 0xE0 ? 3u : 2u);
    }
    if (open) n = k;
  }
  // A character reference begun: "&", "&#", "&#x2", "&so".
  for (size_t k = 1; k <= 9 && k <= t.size(); ++k) {
    const std::string_view end = t.substr(t.size() - k);
    if (end[0] != '&') continue;
    bool open = true;
    if (k > 1 && end[1] == '#') {
      const bool hex = k > 2 && (end[2] == 'x' || end[2] == 'X');
      for (size_t j = hex ? 3 : 2; j < k && open; ++j) open = hex ? HexValue(end[j]) >= 0 : IsDigit(end[j]);
    } else {
      for (size_t j = 1; j < k && open; ++j) open = IsLower(end[j]);
    }
    if (open) n = std::max(n, k);
  }
  return n;
}

}  // namespace

std::size_t KnownSecretOpenAtEnd(std::string_view text, const std::vector<std::string>& extra) {
  const KnownSecrets known(extra);
  const std::vector<std::string>& secrets = known.secrets();
  if (text.empty() || secrets.empty()) return 0;
  size_t from = text.size();
  Readings(text).Each([&](const Reading& r) {
    const std::string_view t = r.text();
    size_t open = UnfinishedAtEnd(t);
    // What an open escape still spells may finish what is open before it:
    // a character's last byte ("%E2%8"), an escape's last digit ("%\u0").
    for (int round = 0; round < 3 && open > 0; ++round) {
      const size_t more = UnfinishedAtEnd(t.substr(0, t.size() - open));
      if (more == 0) break;
      open += more;
    }
    const std::string_view before = t.substr(0, t.size() - open);
    // The longest end of `b` that begins a secret; before an open escape
    // also one that is enough of a secret to be masked, which the escape
    // may end as a word of its own.
    const auto begun = [&](std::string_view b) {
      size_t k = 0;
      for (const auto& s : secrets) {
        const size_t part = std::min(kSecretRun, s.size() / 2 + 1);
        for (size_t n = std::min(s.size(), b.size()); n > k; --n) {
          const std::string_view end = b.substr(b.size() - n);
          if (s.starts_with(end) || (open > 0 && n >= part && s.find(end) != std::string::npos)) {
            k = n;
            break;
          }
        }
      }
      return k;
    };
    size_t begin = before.size() - begun(before);
    // Before an open escape what is not drawn is read through as well: the
    // drawn reading of the whole took the escape's start for part of it.
    if (open > 0) {
      const Reading whole(before);
      const Reading drawn(whole, Reading::Drawn{});
      const std::string_view d = drawn.text();
      if (const size_t k = drawn.Same() ? 0 : begun(d); k > 0)
        begin = std::min(begin, drawn.Source(d.size() - k, d.size(), "").begin);
    }
    if (begin < t.size()) from = std::min(from, r.Source(begin, t.size(), "").begin);
  });
  return text.size() - from;
}

namespace {

// A web address of a host and a path in plain bytes alone
// ("https://github.com/org/repo.git", as a project list prints one a
// project): no user information, query, escape, blank or quote, and no
// ":" but its scheme's, which names no secret. No URL, field, header,
// element or pair rule finds anything in such a text, so it is read as one
// that holds no name; the credential shapes and the known secrets are
// still looked for in it.
bool BareWebAddress(std::string_view text) {
  size_t path = 0;
  if (text.starts_with("https://")) {
    path = 8;
  } else if (text.starts_with("http://")) {
    path = 7;
  } else {
    return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(path), text.end(),
                     [](char c) { return IsAlnum(c) || c == '.' || c == '-' || c == '_' || c == '~' || c == '/'; });
}

// What a rule found in a reading, as ranges of the original.
void AddSource(const Reading& r, const std::vector<MaskedRange>& found, std::vector<MaskedRange>& out) {
  for (const auto& f : found) {
    if (f.end > f.begin) out.push_back(r.Source(f.begin, f.end, f.with));
  }
}

enum Rules : unsigned { kURLs = 1, kBearer = 2, kKnown = 8, kShapes = 16 };

std::vector<MaskedRange> Ranges(std::string_view text, unsigned rules, const std::vector<std::string>& extra = {}) {
  std::vector<MaskedRange> out;
  std::vector<Glued> glued;
  // A text masked for the known secrets alone (a JSON document) is only
  // searched for what its readings need; one masked for more is looked at
  // once for what each rule needs.
  const bool asks = rules & (kURLs | kBearer);
  const Marks marks = rules & ~kKnown ? MarksOf(text) : Marks{};
  if (rules & kKnown) AllKnownRanges(text, KnownSecrets(extra).set(), rules & ~kKnown ? &marks : nullptr, out, glued);
  const bool named = asks && marks.named && !BareWebAddress(text);
  if (named || (rules & kShapes)) {
    Reading raw(text);
    // A text without `named` holds no "\" to read, nor the ":" of a URL
    // written loosely: most cells of a table.
    std::optional<Reading> unescaped;
    const Reading& json = asks && !named ? raw : unescaped.emplace(raw, false);
    std::vector<MaskedRange> found;
    if (rules & kShapes) {
      shapes::Ranges(json.text(), found);
      if (!asks || named) LooseURLRanges(json.text(), found);
      if (marks.amp || !json.Same()) HTMLURLRanges(json.text(), found);
    }
    if (named) {
      if (rules & kBearer) BearerRanges(json.text(), found);
      if (rules & kURLs) URLRanges(json.text(), found);
    }
    AddSource(json, found, out);
    // A credential written percent-encoded ("next=%2F%3Fh%3DBearer%20X").
    if (named && (rules & kBearer) && json.text().find('%') != std::string_view::npos) {
      Reading coded(json, true);
      std::vector<MaskedRange> more;
      if (rules & kBearer) BearerRanges(coded.text(), more);
      AddSource(coded, more, out);
    }
  }
  UnglueMasked(glued, out);
  return Merge(std::move(out));
}

}  // namespace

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

namespace {

// Every secret word holds one of these; a name with none of them is no
// secret name, which most names show without being split into words.
bool MayBeSecret(std::string_view name) {
  // By the stem's first letter, as names are read once for every field of
  // a long text.
  for (size_t i = 0; i < name.size(); ++i) {
    switch (Lower(name[i])) {
      case 't':
        if (StartsFolded(name, i, "tok")) return true;
        break;
      case 's':
        if (StartsFolded(name, i, "secret") || StartsFolded(name, i, "sess") || StartsFolded(name, i, "sig"))
          return true;
        break;
      case 'p':
        if (StartsFolded(name, i, "pass") || StartsFolded(name, i, "pwd")) return true;
        break;
      case 'c':
        if (StartsFolded(name, i, "cred") || StartsFolded(name, i, "cookie") || StartsFolded(name, i, "cert"))
          return true;
        break;
      case 'a':
        if (StartsFolded(name, i, "auth") || StartsFolded(name, i, "account")) return true;
        break;
      case 'k':
        if (StartsFolded(name, i, "key")) return true;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace

bool IsSecretName(std::string_view name) {
  if (!MayBeSecret(name)) return false;
  // The name's words, folded to lower case; words of digits alone
  // ("password2") are no words of it.
  std::vector<std::string> words;
  std::string word;
  auto endWord = [&] {
    const bool digits = std::all_of(word.begin(), word.end(), IsDigit);
    if (!word.empty() && !digits && words.size() < kMaxNameWords) words.push_back(word);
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
      // camelCase ("gitToken", "XApiKey"), and digits after letters, start a word.
      const bool acronym_end = IsUpper(c) && IsUpper(p) && i + 1 < name.size() && IsLower(name[i + 1]);
      if ((IsUpper(c) && IsLower(p)) || acronym_end || (digit && IsAlpha(p)) || (!digit && IsDigit(p))) endWord();
    }
    word.push_back(Lower(c));
  }
  endWord();
  if (words.empty() || OneOf(kAttributeWords, words.back())) return false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (OneOf(kSecretWords, w) || EndsSecret(w)) return true;
    if ((w == "key" || w == "keys") && i > 0 && !OneOf(kPlainKeyQualifiers, words[i - 1])) return true;
    // Neighbours read together ("api_key" as "apikey", "private-key").
    std::string joined = w;
    for (size_t n = 1; n < 3 && i + n < words.size(); ++n) {
      joined += words[i + n];
      if (EndsSecret(joined) && !(words[i + n] == "key" && OneOf(kPlainKeyQualifiers, words[i + n - 1]))) return true;
    }
  }
  return false;
}

std::string MaskFormFields(std::string_view fields) {
  const auto decoded = [](std::string_view coded) {
    std::string read;
    for (size_t i = 0; i < coded.size(); ++i) {
      const int h = coded[i] == '%' && i + 2 < coded.size() ? HexValue(coded[i + 1]) : -1;
      const int l = h >= 0 ? HexValue(coded[i + 2]) : -1;
      if (l >= 0) {
        read += static_cast<char>(h * 16 + l);
        i += 2;
      } else {
        read += coded[i] == '+' ? ' ' : coded[i];
      }
    }
    return read;
  };
  std::vector<MaskedRange> ranges = ShownSecretRanges(fields);
  for (size_t at = 0; at <= fields.size();) {
    size_t end = fields.find('&', at);
    if (end == std::string_view::npos) end = fields.size();
    const std::string_view field = fields.substr(at, end - at);
    if (const size_t eq = field.find('='); eq != std::string_view::npos && eq + 1 < field.size()) {
      if (IsSecretName(decoded(field.substr(0, eq))) && !IsPlainValue(decoded(field.substr(eq + 1))))
        ranges.push_back({at + eq + 1, end, kSecretMask});
    }
    at = end + 1;
  }
  return Apply(fields, std::move(ranges));
}

void RegisterSecret(std::string_view value) {
  if (value.size() < kMinSecretLength) return;
  std::lock_guard<std::mutex> l(RegistryMutex());
  const std::vector<std::string>& now = Registered().given;
  if (std::find(now.begin(), now.end(), value) != now.end()) return;
  std::vector<std::string> next = now;
  next.emplace_back(value);
  Publish(std::move(next));
}

void ForgetSecrets() {
  std::lock_guard<std::mutex> l(RegistryMutex());
  Publish({});
  // No masker runs beside this (see the header), so the sets kept for
  // them can go: a harness forgets once for each of many secrets.
  for (const SecretSet* old : Retired()) delete old;
  Retired().clear();
}

namespace {

// A secret as written and as it reads with "%XX" undone, so that an echo
// in any other spelling is found too.
void RegisterSpelled(std::string_view spelled) {
  RegisterSecret(spelled);
  std::string read;
  for (size_t i = 0; i < spelled.size(); ++i) {
    int h = i + 2 < spelled.size() && spelled[i] == '%' ? HexValue(spelled[i + 1]) : -1;
    int l = h >= 0 ? HexValue(spelled[i + 2]) : -1;
    if (l >= 0) {
      read += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      read += spelled[i];
    }
  }
  RegisterSecret(read);
}

}  // namespace

void RegisterURLSecrets(std::string_view url) {
  // A URL typed without "scheme://" is read as if it had one.
  const std::string full = url.find("://") == std::string_view::npos ? "x://" + std::string(url) : std::string(url);
  std::vector<MaskedRange> found;
  URLRanges(full, found);
  for (const auto& f : found) RegisterSpelled(std::string_view(full).substr(f.begin, f.end - f.begin));
  // A password typed with "/", "?" or "#" unencoded
  // ("https://u:Pw/deploy+Zq@host"): all between the user's colon and the
  // last "@" is the password.
  std::string_view rest = std::string_view(full).substr(full.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t at = rest.rfind('@');
  const size_t colon = rest.find(':');
  if (at != std::string_view::npos && colon < at) RegisterSpelled(rest.substr(colon + 1, at - colon - 1));
}

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extra) {
  return Splice(text, Ranges(text, kKnown, extra));
}

std::vector<MaskedRange> ShownSecretRanges(std::string_view text) {
  constexpr unsigned kShown = kKnown | kBearer | kURLs | kShapes;
  auto masks = Ranges(text, kShown);
  if (!HasControls(text)) return masks;
  // Read again with the controls left out, where each byte stands in `text`.
  std::string bare;
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      i += 2;
      continue;
    }
    if ((c >= 0x20 && c != 0x7f) || c == '\n' || c == '\t') {
      bare += text[i];
      at.push_back(i);
    }
    ++i;
  }
  for (const auto& r : Ranges(bare, kShown))
    if (r.end > r.begin) masks.push_back({at[r.begin], at[r.end - 1] + 1, r.with});
  return Merge(std::move(masks));
}
std::vector<MaskedRange> KnownSecretRanges(std::string_view text, const std::vector<std::string>& extra) {
  return Ranges(text, kKnown, extra);
}
std::string ApplyMasks(std::string_view text, const std::vector<MaskedRange>& ranges) { return Splice(text, ranges); }
std::vector<MaskedRange> MergeMasks(std::vector<MaskedRange> ranges) { return Merge(std::move(ranges)); }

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

std::string MaskErrorParts(const ErrorParts& parts, std::size_t max_chars) {
  // The line as it came, and where the service's parts stand in it.
  std::string line;
  std::vector<std::pair<size_t, size_t>> quoted;
  for (const auto& p : parts) {
    if (p.kind() != ErrorPart::Kind::Own && !p.text().empty())
      quoted.emplace_back(line.size(), line.size() + p.text().size());
    line += p.text();
  }
  // Masked whole, so that no part's edge hides what stands across it.
  const std::vector<MaskedRange> merged = ShownSecretRanges(line);
  // Each piece, a quote or the words between, with the masks over it.
  const auto masked = [&](size_t from, size_t to) {
    std::vector<MaskedRange> in;
    for (const auto& r : merged) {
      if (r.end > from && r.begin < to)
        in.push_back({std::max(r.begin, from) - from, std::min(r.end, to) - from, r.with});
    }
    return Splice(std::string_view(line).substr(from, to - from), in);
  };
  std::string shown;
  size_t at = 0;
  for (const auto& [begin, end] : quoted) {
    shown += masked(at, begin);
    shown += CutText(masked(begin, end), kMaxErrorChars);
    at = end;
  }
  shown += masked(std::min(at, line.size()), line.size());
  // Once more: what one pass masks can leave its neighbour standing alone
  // ("<key>Bearer <token>"), which the next finds.
  return CutText(MaskShown(MaskShown(shown)), max_chars);
}

}  // namespace core
