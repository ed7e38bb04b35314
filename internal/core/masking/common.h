// What the files of the masking share: the classes of bytes, a text's
// readings through its escapes, the sets of the run's secrets, and the
// rules each file gives the others.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/core/masking/masking.h"
#include "internal/core/strconv.h"

namespace core::masking {

inline constexpr std::string_view kURLMask = "xxxxx";

// Shorter values would hide unrelated text.
inline constexpr std::size_t kMinSecretLength = 4;

inline bool IsAlnumByte(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A run of this many characters of a known secret is masked wherever it
// stands, as is one of more than half of it that stands whole: "invalid key
// KEYzq81-Hidden..." has shown most of the key.
inline constexpr size_t kSecretRun = 12;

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
  // For a base64 spelling too short to stand for its secret alone (a
  // secret of four bytes): the secret's index in `given` and where in a
  // group of three bytes it starts; such a spelling is a secret only where
  // the characters beside it hold the rest of its bits (see SpellsGiven).
  struct Short {
    size_t given, lead;
  };
  std::vector<std::optional<Short>> short_spelling;
  // For a base64 spelling: whether the character before it (kFront) and
  // the one after it (kBack) hold bits of its secret too, as they do where
  // the secret does not start (end) at a character's first (last) bit.
  enum : unsigned char { kFront = 1, kBack = 2 };
  std::vector<unsigned char> edges;
  // For a base64 spelling: the places in a group of three bytes its secret
  // may start at (bit `lead` set for each), which tell how long the
  // encoding is where the spelling ends, and so how much padding it needs.
  std::vector<unsigned char> leads;
  std::vector<Classes> classes;

  explicit SecretSet(std::vector<std::string> s) : given(std::move(s)), secrets(given) {
    encoded.assign(secrets.size(), false);
    short_spelling.assign(secrets.size(), std::nullopt);
    edges.assign(secrets.size(), 0);
    leads.assign(secrets.size(), 0);
    for (size_t g = 0; g < given.size(); ++g) AddBase64(g);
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
  void AddBase64(size_t g) {
    static constexpr std::string_view kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string_view secret = given[g];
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
      const unsigned char edge = (from % 6 != 0 ? kFront : 0) | (to % 6 != 0 ? kBack : 0);
      for (auto* spelling : {&std_spelling, &url_spelling}) {
        const bool checked = spelling->size() < kMinBase64;
        // A short spelling is checked for its own secret at its own place
        // in a group: another's that reads the same ("VVVVV" of "UUUU" at
        // the first place and at the third) is kept beside it.
        bool known = false;
        for (size_t k = 0; k < secrets.size() && !known; ++k) {
          known = secrets[k] == *spelling &&
                  (!checked || (short_spelling[k] && short_spelling[k]->given == g && short_spelling[k]->lead == lead));
          if (known) {
            edges[k] |= edge;
            leads[k] |= static_cast<unsigned char>(1u << lead);
          }
        }
        if (spelling->empty() || known) continue;
        secrets.push_back(std::move(*spelling));
        encoded.push_back(true);
        short_spelling.push_back(checked ? std::optional<Short>(Short{g, lead}) : std::nullopt);
        edges.push_back(edge);
        leads.push_back(static_cast<unsigned char>(1u << lead));
      }
    }
  }

 public:
  // Whether the short base64 spelling secrets[i], found at `at` of `t`,
  // stands there for its secret: the characters around it, as base64 read
  // from the group it starts in, hold the secret's every bit.
  bool SpellsGiven(size_t i, std::string_view t, size_t at) const {
    const Short& sh = *short_spelling[i];
    const std::string_view secret = given[sh.given];
    const size_t from = 8 * sh.lead, to = 8 * (sh.lead + secret.size());
    // The characters from the one holding the secret's first bit to the
    // one holding its last, counted from the group's first character.
    const size_t first = from / 6, last = (to - 1) / 6, decided = (from + 5) / 6;
    if (at < decided - first || at - (decided - first) + (last - first) >= t.size()) return false;
    const size_t begin = at - (decided - first);
    uint64_t bits = 0;
    for (size_t k = 0; k <= last - first; ++k) {
      const int v = Base64Value(t[begin + k]);
      if (v < 0) return false;
      bits = (bits << 6) | static_cast<uint64_t>(v);
    }
    // The secret's bits, as they stand among those read.
    const size_t read = 6 * (last - first + 1), skip = from - 6 * first;
    for (size_t b = 0; b < to - from; ++b) {
      const unsigned bit = (bits >> (read - 1 - skip - b)) & 1u;
      if (bit != ((static_cast<unsigned char>(secret[b / 8]) >> (7 - b % 8)) & 1u)) return false;
    }
    return true;
  }

 private:
  static int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  }
  // Shorter spellings stand for too little of a secret to tell alone: ids
  // and hashes hold them by chance.
  static constexpr size_t kMinBase64 = 6;
};

// ASCII classes, without the C library's locale look-ups: these run once or
// twice for every byte of a long text.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool IsAlpha(char c) { return IsUpper(c) || IsLower(c); }
inline bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
inline char Lower(char c) { return IsUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool LineEnd(char c) { return c == '\r' || c == '\n'; }

inline bool StartsFolded(std::string_view text, size_t at, std::string_view what) {
  if (at > text.size() || text.size() - at < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    if (Lower(text[at + i]) != what[i]) return false;
  }
  return true;
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// HTML's named character references that stand for one ASCII character,
// every one the standard names ("&ast;", "&midast;", "&AMP;", "&UnderBar;"),
// and the names it reads without their ";". A page or a mail that quotes a
// text may write any of its marks so.
struct NamedReference {
  std::string_view name;  // after the "&"
  char c;
};
inline constexpr NamedReference kNamedReferences[] = {
    {"AMP;", '&'},
    {"AMP", '&'},
    {"DiacriticalGrave;", '`'},
    {"GT;", '>'},
    {"GT", '>'},
    {"Hat;", '^'},
    {"LT;", '<'},
    {"LT", '<'},
    {"NewLine;", '\n'},
    {"QUOT;", '"'},
    {"QUOT", '"'},
    {"Tab;", '\t'},
    {"UnderBar;", '_'},
    {"VerticalLine;", '|'},
    {"amp;", '&'},
    {"amp", '&'},
    {"apos;", '\''},
    {"ast;", '*'},
    {"bsol;", '\\'},
    {"colon;", ':'},
    {"comma;", ','},
    {"commat;", '@'},
    {"dollar;", '$'},
    {"equals;", '='},
    {"excl;", '!'},
    {"grave;", '`'},
    {"gt;", '>'},
    {"gt", '>'},
    {"lbrace;", '{'},
    {"lbrack;", '['},
    {"lcub;", '{'},
    {"lowbar;", '_'},
    {"lpar;", '('},
    {"lsqb;", '['},
    {"lt;", '<'},
    {"lt", '<'},
    {"midast;", '*'},
    {"num;", '#'},
    {"percnt;", '%'},
    {"period;", '.'},
    {"plus;", '+'},
    {"quest;", '?'},
    {"quot;", '"'},
    {"quot", '"'},
    {"rbrace;", '}'},
    {"rbrack;", ']'},
    {"rcub;", '}'},
    {"rpar;", ')'},
    {"rsqb;", ']'},
    {"semi;", ';'},
    {"sol;", '/'},
    {"verbar;", '|'},
    {"vert;", '|'},
};

// The named reference whose name starts `after` (the text after an "&"),
// or null: each letter's names only are compared, as most "&"s a page
// holds start one of a few ("&amp;", "&lt;"). A name read without its ";"
// is one only before what cannot go on a name.
inline const NamedReference* NamedReferenceAt(std::string_view after) {
  struct Span {
    unsigned char begin = 0, end = 0;
  };
  static constexpr auto kByLetter = [] {
    std::array<Span, 128> by{};
    for (unsigned char i = 0; i < std::size(kNamedReferences); ++i) {
      Span& s = by[static_cast<unsigned char>(kNamedReferences[i].name[0])];
      if (s.begin == s.end) s.begin = i;
      s.end = static_cast<unsigned char>(i + 1);
    }
    return by;
  }();
  if (after.empty() || static_cast<unsigned char>(after[0]) >= 128) return nullptr;
  const Span s = kByLetter[static_cast<unsigned char>(after[0])];
  for (unsigned i = s.begin; i < s.end; ++i) {
    const NamedReference& r = kNamedReferences[i];
    if (!after.starts_with(r.name)) continue;
    const bool ended = r.name.back() == ';' || after.size() == r.name.size() ||
                       !(IsAlnumByte(after[r.name.size()]) || after[r.name.size()] == ';');
    if (ended) return &r;
  }
  return nullptr;
}

// Whether `letters` (after an "&") may still become a named reference.
inline bool BeginsNamedReference(std::string_view letters) {
  for (const NamedReference& r : kNamedReferences) {
    if (r.name.size() > letters.size() && r.name.starts_with(letters)) return true;
  }
  return false;
}

// Whether `text` may hold an HTML character reference: an "&" before "#"
// or a letter, the "&" written as itself, as JSON's "\u0026" (as a JSON
// writer spells it) or as "%26".
inline bool HoldsReference(std::string_view text) {
  const auto opens = [&](size_t after) { return after < text.size() && (text[after] == '#' || IsAlpha(text[after])); };
  for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    if (opens(at + 1)) return true;
  }
  for (size_t at = text.find("26"); at != std::string_view::npos; at = text.find("26", at + 1)) {
    const bool json = at >= 4 && text.substr(at - 4, 4) == "\\u00";
    const bool percent = at >= 1 && text[at - 1] == '%';
    if ((json || percent) && opens(at + 2)) return true;
  }
  return false;
}

// A code point a terminal does not draw between the characters beside it:
// C1 controls, the soft hyphen, combining marks, zero-width spaces and
// joiners, direction marks, variation selectors and the byte-order mark.
inline bool Undrawn(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) || cp == 0x61C || cp == 0x180E ||
         (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0xFEFF;
}

// The length of an escape sequence's parameters and final byte from `at`
// (a CSI's), or to the end of the text when it has none yet.
inline size_t SequenceRest(std::string_view in, size_t at) {
  size_t j = at;
  while (j < in.size() && !(in[j] >= 0x40 && in[j] <= 0x7E)) ++j;
  return j < in.size() ? j + 1 - at : in.size() - at;
}

// The length of what at `at` a terminal does not draw (0: it draws it): a
// control other than the tab (a line end too, so a secret wrapped over two
// lines reads as one), an escape sequence whole, or an Undrawn code point.
inline size_t UndrawnLength(std::string_view in, size_t at) {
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

// Where from `at` the first byte that is neither printable ASCII nor a tab
// stands (the size of `in` when none does): only such a byte may begin
// what a terminal does not draw (see UndrawnLength).
inline size_t DrawnRun(std::string_view in, size_t at) {
  const auto drawn = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c < 0x7F);
  };
#if defined(__SSE2__)
  // Sixteen bytes at a time: signed, a byte below 0x20 or from 0x80 is
  // below 0x20; the tab is left out of those and 0x7F put in.
  for (; at + 16 <= in.size(); at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + at));
    const __m128i low =
        _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    const __m128i marked = _mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    if (const auto m = static_cast<unsigned>(_mm_movemask_epi8(marked)); m != 0)
      return at + static_cast<size_t>(std::countr_zero(m));
  }
#endif
  while (at < in.size() && drawn(in[at])) ++at;
  return at;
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
    Take(in.size());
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
    bool in_word = false;
    for (size_t at = 0; at < in.size();) {
      // Printable ASCII and tabs, most of any text, are drawn: passed
      // without a look at what they may begin.
      at = DrawnRun(in, at);
      if (at == in.size()) break;
      // A control other than ESC, a line end mostly, is one byte left out.
      const auto c = static_cast<unsigned char>(in[at]);
      const size_t n = c < 0x80 && c != 0x1B ? 1 : UndrawnLength(in, at);
      if (n == 0) {
        ++at;
        continue;
      }
      if (escapes_.empty()) Take(in.size());
      own_.append(in.substr(copied, at - copied));
      // What is left out together is one escape of nothing.
      if (!escapes_.empty() && escapes_.back().base + escapes_.back().base_len == at) {
        escapes_.back().base_len += static_cast<uint32_t>(n);
      } else {
        escapes_.push_back(
            {static_cast<uint32_t>(own_.size()), 0, static_cast<uint32_t>(at), static_cast<uint32_t>(n)});
        if (at > 0) in_word |= kMayEndEscape[static_cast<unsigned char>(in[at - 1])];
      }
      at += n;
      copied = at;
    }
    if (escapes_.empty()) return;
    own_.append(in.substr(copied));
    text_ = own_;
    identity_ = false;
    after_escape_byte_ = in_word;
  }
  // `base` with the runs `left` ([begin, end), in order) left out: what a
  // terminal does not draw inside an escape, which then reads whole.
  struct Joined {};
  Reading(const Reading& base, Joined, const std::vector<std::pair<size_t, size_t>>& left)
      : base_(&base), text_(base.text_) {
    const std::string_view in = base.text_;
    if (left.empty() || in.size() >= std::numeric_limits<uint32_t>::max()) return;
    Take(in.size());
    size_t copied = 0;
    for (const auto& [begin, end] : left) {
      own_.append(in.substr(copied, begin - copied));
      escapes_.push_back(
          {static_cast<uint32_t>(own_.size()), 0, static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)});
      copied = end;
    }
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
      if (escapes_.empty()) Take(in.size());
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
  ~Reading() {
    if (own_.capacity() < kKeptBytes) return;
    Spare& spare = Spares();
    if (own_.capacity() <= kKeptBytesAtMost && spare.texts.size() < kKeptSpares) {
      spare.texts.push_back(std::move(own_));
      spare.escapes.push_back(std::move(escapes_));
    }
  }

  std::string_view text() const { return text_; }
  // Each run of bytes of the reading below that this one leaves out (what
  // a terminal does not draw, or a run given to Joined), as [begin, end),
  // that may stand inside an escape: after a letter, a digit, an escape's
  // lead or "#". A document's lines end in none (",", "{", a quote), and
  // are not looked at again.
  template <class F>
  void EachLeftOutInWord(const F& f) const {
    if (!after_escape_byte_) return;
    for (const Escape& e : escapes_)
      if (e.len == 0) f(size_t{e.base}, size_t{e.base} + e.base_len);
  }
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
  // a name of an ASCII character (kNamedReferences).
  size_t Reference(std::string_view in, size_t i) {
    if (i + 2 >= in.size()) return 0;
    if (in[i + 1] != '#') {
      const NamedReference* named = NamedReferenceAt(in.substr(i + 1));
      if (named == nullptr) return 0;
      decoded_.assign(1, named->c);
      return 1 + named->name.size();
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

  // The buffers of readings dropped, for the next ones on this thread: a
  // long document is masked a piece at a time, and the memory of each
  // piece's readings given back to the system and taken again cost more
  // than reading it.
  struct Spare {
    std::vector<std::string> texts;
    std::vector<std::vector<Escape>> escapes;
  };
  static constexpr size_t kKeptBytes = 4096, kKeptBytesAtMost = size_t{1} << 20, kKeptSpares = 8;
  static Spare& Spares() {
    thread_local Spare spare;
    return spare;
  }
  // Room for a reading of `n` bytes, in a dropped reading's buffers when
  // there are some.
  void Take(size_t n) {
    if (n >= kKeptBytes) {
      Spare& spare = Spares();
      if (!spare.texts.empty()) {
        own_ = std::move(spare.texts.back());
        own_.clear();
        spare.texts.pop_back();
        escapes_ = std::move(spare.escapes.back());
        escapes_.clear();
        spare.escapes.pop_back();
      }
    }
    own_.reserve(n);
  }

  // What an escape begun before a run left out may end in (see
  // EachLeftOutInWord).
  static constexpr auto kMayEndEscape = [] {
    std::array<bool, 256> m{};
    for (unsigned c = 0; c < 256; ++c)
      m[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    for (unsigned char c : std::string_view("\\%&#")) m[c] = true;
    return m;
  }();
  const Reading* base_ = nullptr;
  bool identity_ = true;
  bool after_escape_byte_ = false;  // see EachLeftOutInWord
  std::string_view text_;
  std::string own_;
  std::vector<Escape> escapes_;
  std::string decoded_;
};

// The text with `ranges` replaced; the ranges may overlap and come in any
// order (overlapping ones are replaced as one, by the first one's mask).
inline std::vector<MaskedRange> Merge(std::vector<MaskedRange> ranges) {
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

inline std::string Splice(std::string_view text, const std::vector<MaskedRange>& merged) {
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

inline std::string Apply(std::string_view text, std::vector<MaskedRange> ranges) {
  return Splice(text, Merge(std::move(ranges)));
}

// The run's secrets as the last registration left them.
const SecretSet& Registered();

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

// ---- what each file gives the others ------------------------------------------

// urls.cc
bool EndsAuthority(char c);
size_t FindLast(std::string_view s, char c, std::string_view coded, size_t& len);
void MaskUserInfo(size_t start, std::string_view info, std::vector<MaskedRange>& out);
void URLRanges(std::string_view text, std::vector<MaskedRange>& out);
void LooseURLRanges(std::string_view text, std::vector<MaskedRange>& out);
void HTMLURLRanges(std::string_view text, std::vector<MaskedRange>& out);
void BearerRanges(std::string_view text, std::vector<MaskedRange>& out);
// The secret-named fields of the query of every URL in `text`, and of a
// text that is a reference alone ("/cb?token=..."), as SecretFieldRanges
// masks them.
void QueryRanges(std::string_view text, std::vector<MaskedRange>& out);

// names.cc
// The value of each secret-named field of `fields` ("a=1&token=x", a query
// or a form body, the name read with "%XX" and "+" undone) that is not
// plain, as a range `offset` on.
void SecretFieldRanges(std::string_view fields, size_t offset, std::vector<MaskedRange>& out);

// readings.cc
// A short secret found glued to a word, with the word's bytes beside it (in
// the original): once what it is glued to is masked, it stands alone and is
// masked too ("SHRT" before a long secret would read "SHRT***").
struct Glued {
  MaskedRange secret;
  std::optional<MaskedRange> front, back;
};
struct Marks {
  bool named = false, leads = false, opens = false, amp = false;
  bool passed = false;  // a byte that a terminal may not draw (see Passed)
};
Marks MarksOf(std::string_view text);
void AllKnownRanges(std::string_view text, const SecretSet& set, const Marks* marks, std::vector<MaskedRange>& out,
                    std::vector<Glued>& glued);
void UnglueMasked(std::vector<Glued>& glued, std::vector<MaskedRange>& out);

// mask.cc
enum Rules : unsigned { kURLs = 1, kBearer = 2, kKnown = 8, kShapes = 16 };
std::vector<MaskedRange> Ranges(std::string_view text, unsigned rules, const std::vector<std::string>& extra = {});

}  // namespace core::masking

namespace core {
using namespace masking;  // NOLINT: the masking's files share its helpers
}  // namespace core
