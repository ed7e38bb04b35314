// The run's known secrets in every spelling a text may hold them in.
#include "internal/core/masking/common.h"

#include <cstring>
#include <memory>

namespace core {

namespace masking {

// ---- registered secrets --------------------------------------------------------

// A known secret this long is masked wherever it stands ("<KEY>_revoked");
// a shorter one only where it stands whole (see InWord), so a key "test"
// leaves "latest" and a password "main" leaves "acme/main-2.git".
constexpr size_t kGluedSecretLength = 8;

// The marks that end a word: blanks, quotes, "=", ":", "@", ",", brackets,
// ";" and line ends. Not "/", ".", "-", "_", "#", "+", "%" or a letter: a
// path, an id, a hyphenated word, a sum or an escape holds it.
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

// What a part of a secret stands whole between: what Delimits, and a
// query's "?" and "&" ("?t=<part>&a=b").
bool Bounds(char c) { return c == '&' || c == '?' || Delimits(c); }
// Whether what stands at `at` ends a part of a secret before it. A
// character reference ends it as the character it spells would: "&amp;"
// and "&#63;" do, "&#x41;" goes on with the word.
bool EndsPart(std::string_view t, size_t at) {
  if (t[at] != '&') return Bounds(t[at]);
  const std::string_view after = t.substr(at + 1);
  if (!after.starts_with('#')) {
    const NamedReference* named = NamedReferenceAt(after);
    return named == nullptr || Bounds(named->c);
  }
  const bool hex = after.size() > 1 && (after[1] == 'x' || after[1] == 'X');
  const size_t digits = hex ? 2 : 1;
  size_t j = digits;
  std::uint32_t cp = 0;
  for (; j < after.size() && j - digits < 7; ++j) {
    const int v = hex ? HexValue(after[j]) : IsDigit(after[j]) ? after[j] - '0' : -1;
    if (v < 0) break;
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
  }
  // No number a reference reads: the "&" is written as itself.
  if (j == digits || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return true;
  return cp < 0x80 && Bounds(static_cast<char>(cp));
}

// What a short secret is not masked beside: a letter, a digit (any byte of
// a character outside ASCII too), "-", "_", "." or "/", which make it part
// of a word, an id or a path ("acme/main-2.git"); between anything else
// ("?t=Qz9xW2&a=b") it is masked.
bool InWord(char c) {
  return IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || static_cast<unsigned char>(c) >= 0x80;
}
bool ShortStandsFront(std::string_view t, size_t at) { return at == 0 || !InWord(t[at - 1]); }

namespace {

// U+2026, the ellipsis as one mark.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The dots and ellipsis marks that `t` ends in: their length in bytes, and
// how many marks they are.
std::pair<size_t, size_t> EllipsisTail(std::string_view t) {
  size_t k = t.size(), marks = 0;
  for (; k > 0; ++marks) {
    if (t[k - 1] == '.') {
      --k;
    } else if (t.substr(0, k).ends_with(kEllipsis)) {
      k -= kEllipsis.size();
    } else {
      break;
    }
  }
  return {t.size() - k, marks};
}

// The length of the ellipsis at `at` that a service cuts a text short with
// ("Pw7qLm2xR...", or U+2026 after it): three dots or more, or U+2026 with
// dots beside it or not; 0 for none.
size_t EllipsisAt(std::string_view t, size_t at) {
  size_t end = at, dots = 0;
  bool mark = false;
  while (end < t.size()) {
    if (t[end] == '.') {
      ++end, ++dots;
    } else if (t.substr(end).starts_with(kEllipsis)) {
      end += kEllipsis.size();
      mark = true;
    } else {
      break;
    }
  }
  return mark || dots >= 3 ? end - at : 0;
}

}  // namespace

// A sentence's last mark is no part of a word: "the password is main."
// Nor is an ellipsis that cuts a text short, unless a word goes on after
// it ("main...feature", a range of commits).
bool ShortStandsBack(std::string_view t, size_t end) {
  if (end >= t.size() || !InWord(t[end])) return true;
  if (const size_t n = EllipsisAt(t, end); n > 0) return end + n == t.size() || !InWord(t[end + n]);
  return t[end] == '.' && (end + 1 == t.size() || !InWord(t[end + 1]));
}
// A sentence's last mark is no part of a word: "the password is main."
bool StandsBack(std::string_view t, size_t end) {
  if (end >= t.size() || EndsPart(t, end)) return true;
  const char c = t[end];
  return (c == '.' || c == '!') && (end + 1 == t.size() || EndsPart(t, end + 1));
}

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

// The pieces of `r`'s reading that are more than half of `s` but not all
// of it, shorter than a run SecretRuns masks, and stand whole: after what
// Bounds (or at the start), and before what ends it (see EndsPart), a
// sentence's last mark or the ellipsis that cut it short. A piece is the
// secret's characters, so it goes on through a mark that Bounds where the
// secret holds that mark there ("Pw7q@m2xR..." of "Pw7q@m2xRabc").
void SecretHalves(const Reading& r, std::string_view s, std::vector<MaskedRange>& out) {
  if (s.size() >= 2 * kSecretRun) return;
  const std::string_view t = r.text();
  // A short secret's part stands where the secret itself would (see
  // InWord): "rV%" of "+rV%-" before a "\" or an "&" shows it as much as
  // before a blank. Such a secret has a handful of parts.
  if (s.size() < kGluedSecretLength) {
    for (size_t m = s.size() - 1; 2 * m > s.size(); --m) {
      for (size_t j = 0; j + m <= s.size(); ++j) {
        const std::string_view part = s.substr(j, m);
        for (size_t at = t.find(part); at != std::string_view::npos; at = t.find(part, at + 1)) {
          if (ShortStandsFront(t, at) && ShortStandsBack(t, at + m)) out.push_back(r.Source(at, at + m, kSecretMask));
        }
      }
    }
    return;
  }
  const size_t most = std::min(s.size() - 1, kSecretRun - 1);
  const auto stands_back = [&](size_t p) {
    if (StandsBack(t, p)) return true;
    const size_t n = EllipsisAt(t, p);
    return n > 0 && (p + n == t.size() || EndsPart(t, p + n));
  };
  for (size_t at = 0; at < t.size(); ++at) {
    if (at > 0 && !Bounds(t[at - 1])) continue;
    // The longest piece of `s` that starts here.
    size_t longest = 0;
    for (size_t j = s.find(t[at]); j != std::string_view::npos && longest < most; j = s.find(t[at], j + 1)) {
      size_t k = 1;
      while (k < most && at + k < t.size() && j + k < s.size() && t[at + k] == s[j + k]) ++k;
      longest = std::max(longest, k);
    }
    for (size_t m = longest; 2 * m > s.size(); --m) {
      if (stands_back(at + m)) {
        out.push_back(r.Source(at, at + m, kSecretMask));
        break;
      }
    }
  }
}

// Whether `t` has a run of bytes, each one that the secret holds (`c`), as
// long as the least that a rule below masks: all of it, a run of
// kSecretRun, or more than half of it (`c.need`). A text without one shows
// nothing of the secret, and costs a look at a few bytes of each window of
// that length instead of a search for each piece: the window is read from
// its end, and a byte the secret does not hold moves the next window past
// it. Each byte is looked at once at most.
bool MayShowPart(std::string_view t, const SecretSet::Classes& c) {
  const auto held = [&](size_t i) { return c.of[static_cast<unsigned char>(t[i])] == SecretSet::kHeld; };
  for (size_t from = 0; from + c.need <= t.size();) {
    size_t k = from + c.need;
    while (k > from && held(k - 1)) --k;
    if (k == from) return true;
    from = k;
  }
  return false;
}

bool Base64Char(char c) { return IsAlnum(c) || c == '+' || c == '/' || c == '-' || c == '_'; }

// How many "=" pad a base64 encoding that ends `length` characters after
// a spelling of its secret starts, the secret at one of `leads` (see
// SecretSet::leads): what its length in the last group of four lacks, the
// most of the places it may start at.
size_t PaddingAfter(unsigned char leads, size_t length) {
  size_t most = 0;
  for (unsigned lead = 0; lead < 3; ++lead) {
    if (!((leads >> lead) & 1u)) continue;
    // The spelling's first character stands at this place in its group.
    const size_t in_group = (8 * lead + 5) / 6;
    const size_t rest = (in_group + length) % 4;
    // A group of one character is no encoding's end.
    if (rest >= 2) most = std::max(most, 4 - rest);
  }
  return most;
}

// Whether bytes `i` and `i` + 1 of `r`'s reading stand side by side as
// written, with nothing the reading left out between them.
bool Beside(const Reading& r, size_t i) { return r.Source(i, i + 1, "").end == r.Source(i + 1, i + 2, "").begin; }

// Each of `secrets` in `r`'s reading, and the parts that show most of one.

void KnownRanges(const Reading& r, const SecretSet& set, std::vector<MaskedRange>& out, std::vector<Glued>& glued) {
  const std::string_view t = r.text();
  for (size_t i = 0; i < set.secrets.size(); ++i) {
    const std::string& s = set.secrets[i];
    if (s.empty() ||
        (set.encoded[i] ? t.find(set.classes[i].probe) == std::string_view::npos : !MayShowPart(t, set.classes[i])))
      continue;
    const bool coded = set.encoded[i];
    const bool whole = !coded && s.size() < kGluedSecretLength;
    const bool word_front = whole && InWord(s.front()), word_back = whole && InWord(s.back());
    for (size_t at = t.find(s); at != std::string_view::npos; at = t.find(s, at + 1)) {
      if (set.short_spelling[i] && !set.SpellsGiven(i, t, at)) continue;
      size_t begin = at, end = at + s.size();
      // A base64 spelling's edges hold bits of the bytes beside the secret:
      // the characters of the encoding around it go too.
      // Across what the reading left out (a line end) only one that holds
      // bits of the secret goes, and after it only one that ends its word
      // there: "QQ1" on the line before keeps its "1", "hello" on the line
      // after its "h". Nor does the last letter of an escape ("\n", "%2F"),
      // which the reading that reads the escape reads.
      if (coded) {
        const size_t k = begin - 1;
        const bool escape =
            begin > 0 && ((k >= 1 && t[k - 1] == '\\') ||
                          (k >= 2 && t[k - 2] == '%' && HexValue(t[k - 1]) >= 0 && HexValue(t[k]) >= 0));
        if (begin > 0 && !escape && Base64Char(t[k]) && (Beside(r, k) || (set.edges[i] & SecretSet::kFront))) --begin;
        if (end < t.size() && Base64Char(t[end]) &&
            (Beside(r, end - 1) ||
             ((set.edges[i] & SecretSet::kBack) && (end + 1 == t.size() || !Base64Char(t[end + 1])))))
          ++end;
        // Padding, as much as the encoding needs where it ends here: a "="
        // beyond that is the text's own ("=== next ===" on the next line).
        const size_t pad = PaddingAfter(set.leads[i], end - at);
        for (size_t k = 0; k < pad && end < t.size() && t[end] == '='; ++k) ++end;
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

// How many bytes of `next` finish an escape or a character reference begun
// at the end of `t` (0: none): "%3" by "2", "\u00" by "6D", "\" by
// "u006D", "&#x" by "6D;", "&comm" by "at;". What would read otherwise
// ("\" before "\u0053", a path's "\" before a word) finishes none.
std::pair<size_t, size_t> EscapeGoesOn(std::string_view t, std::string_view next) {
  using Ends = std::pair<size_t, size_t>;
  const auto hex = [&](size_t from, size_t n) {
    return next.size() >= from + n &&
           std::all_of(next.begin() + static_cast<std::ptrdiff_t>(from),
                       next.begin() + static_cast<std::ptrdiff_t>(from + n), [](char c) { return HexValue(c) >= 0; });
  };
  // The digits of a number reference from `from` of `next`, and its ";".
  const auto number = [&](size_t from, bool is_hex) {
    size_t j = from;
    while (j < next.size() && j - from < 7 && (is_hex ? HexValue(next[j]) >= 0 : IsDigit(next[j]))) ++j;
    if (j < next.size() && next[j] == ';') ++j;
    return j;
  };
  if (next.empty()) return {};
  for (size_t k = 1; k <= 5 && k <= t.size(); ++k) {
    const std::string_view end = t.substr(t.size() - k);
    if (end[0] == '\\') {
      if (k == 1) return next[0] == 'u' && hex(1, 4) ? Ends{k, 5} : Ends{};
      if (end[1] == 'u' && std::all_of(end.begin() + 2, end.end(), [](char c) { return HexValue(c) >= 0; }))
        return hex(0, 6 - k) ? Ends{k, 6 - k} : Ends{};
    }
    if (end[0] == '%' && k <= 2 && (k == 1 || HexValue(end[1]) >= 0)) return hex(0, 3 - k) ? Ends{k, 3 - k} : Ends{};
  }
  for (size_t k = 1; k <= 18 && k <= t.size(); ++k) {
    const std::string_view end = t.substr(t.size() - k);
    if (end[0] != '&') continue;
    if (k == 1 && next[0] == '#') {
      const bool is_hex = next.size() > 1 && (next[1] == 'x' || next[1] == 'X');
      const size_t from = is_hex ? 2 : 1, to = number(from, is_hex);
      return to > from && (to - from > 1 || next[to - 1] != ';') ? Ends{k, to} : Ends{};
    }
    if (k == 1 || end[1] != '#') {
      const std::string joined = std::string(end.substr(1)) + std::string(next.substr(0, 18));
      const NamedReference* named = NamedReferenceAt(joined);
      return named != nullptr && named->name.size() > k - 1 ? Ends{k, named->name.size() - (k - 1)} : Ends{};
    }
    const bool is_hex = k > 2 && (end[2] == 'x' || end[2] == 'X');
    // A number of up to seven digits, the most a reference reads.
    if (k - (is_hex ? 3 : 2) > 7) return {};
    for (size_t j = is_hex ? 3 : 2; j < k; ++j)
      if (is_hex ? HexValue(end[j]) < 0 : !IsDigit(end[j])) return {};
    if (k == 2) {
      if (IsDigit(next[0])) return {k, number(0, false)};
      const bool x = next[0] == 'x' || next[0] == 'X';
      return x && next.size() > 1 && HexValue(next[1]) >= 0 ? Ends{k, number(1, true)} : Ends{};
    }
    // Its digits go on, or its ";" ends it.
    const size_t to = number(0, is_hex);
    return to > 0 && (k > (is_hex ? 3u : 2u) || next[0] != ';') ? Ends{k, to} : Ends{};
  }
  return {};
}

// The runs that `drawn` (a reading of `t` with what a terminal does not
// draw left out) leaves out and that stand inside an escape of `t` (a
// row's line end in "%3|2", "&#x|6D;"): each reading undoes only escapes
// that stand whole, so the text is read again with these left out first,
// and only these: a path's "\\" at a line's end stays apart from an escape
// that starts the next.
// With each, how many bytes after it finish the escape.
struct EscapeCut {
  size_t begin, end, head, tail;  // the run [begin, end), the escape's bytes before and after it
};
std::vector<EscapeCut> EscapeCuts(std::string_view t, const Reading& drawn) {
  std::vector<EscapeCut> cuts;
  drawn.EachLeftOutInWord([&](size_t begin, size_t end) {
    // What ends an open escape is its lead, a letter or a digit, or "#":
    // a line of a document ends in none (",", "{", a quote), and costs a
    // look.
    if (begin == 0) return;
    const char last = t[begin - 1];
    if (!IsAlnum(last) && last != '\\' && last != '%' && last != '&' && last != '#') return;
    const auto [head, tail] = EscapeGoesOn(t.substr(0, begin), t.substr(end, std::min<size_t>(t.size() - end, 18)));
    if (tail > 0) cuts.push_back({begin, end, head, tail});
  });
  return cuts;
}

// Every reading a known secret is looked for in: as written; with each
// level of JSON's backslash escapes (up to kJSONLevels: a JSON text quoted
// in a JSON text, written as JSON again) and of "%XX" (up to
// kPercentLevels) undone, in any order; and each of these with what a
// terminal does not draw left out. A reading with an escape cut by what is
// not drawn is read with that left out too, and its escapes undone after.
class Readings {
 public:
  explicit Readings(std::string_view text) : plain_(Plain(text) ? text : std::string_view()) {
    if (!plain_.empty()) return;
    all_.push_back({std::make_unique<Reading>(text), 0, 0});
    Undo(0);
    // Each with what a terminal does not draw left out; where that stood
    // inside an escape, read again with it left out there alone, and the
    // escapes undone after.
    const size_t read = all_.size();
    std::vector<const Reading*> drawn(read, nullptr);
    for (size_t i = 0; i < read; ++i) drawn[i] = Draw(i);
    const size_t joined_from = all_.size();
    for (size_t i = 0; i < read; ++i) {
      if (drawn[i] == nullptr) continue;
      const auto cuts = EscapeCuts(all_[i].reading->text(), *drawn[i]);
      if (cuts.empty()) continue;
      std::vector<std::pair<size_t, size_t>> left;
      for (const EscapeCut& c : cuts) {
        left.emplace_back(c.begin, c.end);
        const MaskedRange at = all_[i].reading->Source(c.begin, c.end, "");
        const MaskedRange head = all_[i].reading->Source(c.begin - c.head, c.begin, "");
        const MaskedRange tail = all_[i].reading->Source(c.end, c.end + c.tail, "");
        cuts_.push_back({at.begin, at.end, at.begin - head.begin, tail.end - at.end});
      }
      const size_t from = all_.size();
      all_.push_back(
          {std::make_unique<Reading>(*all_[i].reading, Reading::Joined{}, left), all_[i].json, all_[i].percent, true});
      Undo(from);
    }
    const size_t joined_to = all_.size();
    for (size_t i = joined_from; i < joined_to; ++i) Draw(i);
  }
  // Each reading, and whether it reads an escape across a run it left out.
  template <class F>
  void Each(const F& f) const {
    if (!plain_.empty()) {
      const Reading only(plain_);
      f(only, false);
      return;
    }
    for (const auto& r : all_) f(*r.reading, r.joined);
  }
  // The runs left out inside an escape, in the text's terms, in order.
  const std::vector<EscapeCut>& cuts() const { return cuts_; }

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
  // all_[i] with what a terminal does not draw left out, added unless it
  // is the same.
  const Reading* Draw(size_t i) {
    auto drawn = std::make_unique<Reading>(*all_[i].reading, Reading::Drawn{});
    if (drawn->Same()) return nullptr;
    all_.push_back({std::move(drawn), kJSONLevels, kPercentLevels, all_[i].joined});
    return all_.back().reading.get();
  }
  // The readings from all_[from] on with their escapes undone, level by
  // level, and then their character references.
  void Undo(size_t from) {
    for (size_t i = from; i < all_.size(); ++i) {
      for (bool percent : {false, true}) {
        const Level& at = all_[i];
        if ((percent ? at.percent : at.json) == (percent ? kPercentLevels : kJSONLevels)) continue;
        if (at.reading->text().find(percent ? '%' : '\\') == std::string_view::npos) continue;
        auto next = std::make_unique<Reading>(*at.reading, percent);
        if (!next->Same()) all_.push_back({std::move(next), at.json + !percent, at.percent + percent, at.joined});
      }
    }
    // Character references, over each reading so far: a page quotes a text
    // that may be escaped already.
    const size_t escaped = all_.size();
    for (size_t i = from; i < escaped; ++i) {
      if (all_[i].reading->text().find('&') == std::string_view::npos) continue;
      auto html = std::make_unique<Reading>(*all_[i].reading, Reading::HTML{});
      if (!html->Same()) all_.push_back({std::move(html), kJSONLevels, kPercentLevels, all_[i].joined});
    }
  }
  std::string_view plain_;
  static constexpr int kJSONLevels = 5, kPercentLevels = 2;
  struct Level {
    std::unique_ptr<Reading> reading;
    int json, percent;    // the levels of each undone
    bool joined = false;  // under a reading that left out runs inside escapes
  };
  std::vector<Level> all_;
  std::vector<EscapeCut> cuts_;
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

Marks MarksOf(std::string_view text) {
  enum : unsigned char { kNamed = 1, kLead = 2, kOpen = 4, kAmp = 8, kB = 16, kPassed = 32 };
  static constexpr auto kOf = [] {
    std::array<unsigned char, 256> m{};
    for (unsigned c = 0; c < 256; ++c)
      if ((c < 0x20 && c != '\t') || c >= 0x7F) m[c] |= kPassed;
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
  return {(seen & kNamed) != 0, (seen & kLead) != 0, (seen & kOpen) != 0, (seen & kAmp) != 0, (seen & kPassed) != 0};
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

namespace {

// Whether no run of a secret's bytes as long as `c.need` (as ShowsNoneKnown
// counts them) lies in [from, to) of `text`, where a run of `run` leads
// into it; `run` becomes the run that reaches `to`, for what follows.
bool NoRunIn(std::string_view text, const SecretSet::Classes& c, size_t from, size_t to, size_t& run) {
  enum : unsigned char { kEnds = SecretSet::kEnds, kHeld = SecretSet::kHeld };
  const auto of = [&](size_t i) { return c.of[static_cast<unsigned char>(text[i])]; };
  // The run that goes on from before `from`, to the first byte that ends it.
  size_t k = from;
  for (; k < to && of(k) != kEnds; ++k)
    if (of(k) == kHeld && ++run >= c.need) return false;
  if (k == to) return true;
  const size_t ended = k;
  // No run that begins before `from` is long enough. A long enough run
  // spans `need` bytes none of which ends it, so the window of that many
  // from `from` is read from its end: a byte that ends runs there moves
  // `from` past it, and most windows cost a look or two.
  from = k + 1;
  while (from + c.need <= to) {
    k = from + c.need;
    while (k > from && of(k - 1) != kEnds) --k;
    if (k > from) {
      from = k;
      continue;
    }
    size_t held = 0;
    for (k = from; k < to && of(k) != kEnds; ++k)
      if (of(k) == kHeld && ++held >= c.need) return false;
    from = k + 1;
  }
  // The run that reaches `to`, after the last byte that ends one.
  run = 0;
  for (k = to; k > ended && of(k - 1) != kEnds; --k) run += of(k - 1) == kHeld;
  return true;
}

// Whether a byte is one SecretSet's classes pass over: one a terminal may
// not draw (a control but the tab, a line end) or a byte outside ASCII.
bool Passed(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c < 0x20 && c != '\t') || c >= 0x7F;
}

using Spans = std::vector<std::pair<size_t, size_t>>;

// Whether `p` [j, end) stands in `text` from `i` on, over what may read as
// nothing between its characters: bytes that Passed, and escape spans
// (`spans`, in order), which may read as a line end. What such a span
// reads as is not known, nor how many of its bytes it takes: after each
// of its bytes the rest of it may be read as it is written (up to
// `literal`, so).
bool GoesOn(std::string_view text, std::string_view p, size_t j, size_t i, size_t literal, const Spans& spans) {
  while (j < p.size()) {
    if (i >= text.size()) return false;
    if (Passed(text[i])) {
      ++i;
      continue;
    }
    if (i >= literal) {
      auto s = std::upper_bound(spans.begin(), spans.end(), i,
                                [](size_t v, const std::pair<size_t, size_t>& x) { return v < x.first; });
      if (s != spans.begin() && (--s)->second > i) {
        for (size_t q = i + 1; q <= s->second; ++q)
          if (GoesOn(text, p, j, q, s->second, spans)) return true;
        return false;
      }
    }
    if (text[i] != p[j]) return false;
    ++i, ++j;
  }
  return true;
}

// Whether a base64 spelling's probe (of `c`) stands in `text` cut at `a`,
// where bytes that Passed or an escape span begin, as a spelling cut
// across lines does: it begins in the bytes before and goes on after.
bool ProbeAcross(std::string_view text, const SecretSet::Classes& c, size_t a, const Spans& spans) {
  const std::string_view p = c.probe;
  const auto held = [&](size_t i) { return c.of[static_cast<unsigned char>(text[i])] == SecretSet::kHeld; };
  for (size_t k = 1; k < p.size() && k <= a && held(a - k); ++k) {
    if (text.compare(a - k, k, p.substr(0, k)) == 0 && GoesOn(text, p, k, a, 0, spans)) return true;
  }
  return false;
}

// Whether one of the base64 spellings of `set` stands cut in `text` (see
// ProbeAcross), by a line end or by an escape of one.
bool CutSpelling(std::string_view text, const SecretSet& set, const Spans& spans) {
  size_t span = 0;
  for (size_t at = 0; at < text.size();) {
    size_t a = DrawnRun(text, at);
    while (span < spans.size() && spans[span].first < at) ++span;
    if (span < spans.size()) a = std::min(a, spans[span].first);
    if (a >= text.size()) break;
    for (size_t i = 0; a > 0 && i < set.secrets.size(); ++i) {
      if (set.encoded[i] && !set.secrets[i].empty() && ProbeAcross(text, set.classes[i], a, spans)) return true;
    }
    // A spelling's bytes are ASCII: one cut in a run of bytes that Passed is
    // cut at its first, and no probe begins inside the run. Passing it here
    // keeps a long text outside ASCII at one look a run, not one a byte.
    at = a + 1;
    while (at < text.size() && Passed(text[at])) ++at;
  }
  return false;
}

}  // namespace

// Whether no reading of `text` can show any part of `secrets` that KnownRanges
// masks, told in about one look at each byte; false when it cannot tell. The
// text holds none of kOpens; `leads` tells whether it holds one of kLeads, and
// `passed` whether it may hold a byte that Passed. Every byte of a reading is
// then a byte of the text as written, one that an escape span (see EscapeSpans)
// reads as, or none that what is not drawn leaves out: no drawn byte goes with
// it. So a run of a secret's bytes in any reading is no longer than the run
// counted here, where an escape span counts as long as it is and a byte that
// the secret does not hold and a terminal may not draw (a control, a line end,
// a byte of a character outside ASCII) is passed over rather than ending the
// run. A text (a JSON document's lines) with no run as long as MayShowPart
// needs shows nothing of the secret in any reading.
bool ShowsNoneKnown(std::string_view text, const SecretSet& set, bool leads, bool passed) {
  std::vector<std::pair<size_t, size_t>> spans;
  if (leads && !EscapeSpans(text, spans)) return false;
  bool coded = false;
  for (size_t at = 0; at < set.secrets.size(); ++at) {
    if (set.secrets[at].empty()) continue;
    const SecretSet::Classes& c = set.classes[at];
    if (set.encoded[at]) {
      if (text.find(c.probe) != std::string_view::npos) return false;
      coded = true;
      continue;
    }
    // The text between spans is read a window at a time; each span counts
    // whole, a run going on through it.
    size_t run = 0, from = 0;
    for (const auto& [begin, end] : spans) {
      if (!NoRunIn(text, c, from, begin, run)) return false;
      run += end - begin;
      if (run >= c.need) return false;
      from = end;
    }
    if (!NoRunIn(text, c, from, text.size(), run)) return false;
  }
  // A base64 spelling cut by a line end, or by an escape of one: a text
  // with neither has no place one is cut at.
  return !coded || (!passed && spans.empty()) || !CutSpelling(text, set, spans);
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
  if (!opens && !HoldsReference(text) && ShowsNoneKnown(text, set, leads, marks ? marks->passed : true)) return;
  const Readings readings(text);
  std::vector<MaskedRange> joined;
  readings.Each([&](const Reading& r, bool across) { KnownRanges(r, set, across ? joined : out, glued); });
  if (joined.empty()) return;
  // A mask that reads an escape across a line end and goes past it only by
  // the letters that end the escape ("%5" before "All 42 tests pass") ends
  // with the line end: those letters spell nothing without the escape's
  // start, which is masked, and may be a row of their own.
  const auto& cuts = readings.cuts();
  for (MaskedRange m : joined) {
    const EscapeCut* c = nullptr;
    for (const EscapeCut& k : cuts)
      if (m.begin < k.begin && m.end > k.end) c = &k;
    if (c != nullptr && m.end <= c->end + c->tail) {
      m.end = c->begin;
      if (text.substr(m.end).starts_with("\r\n")) {
        m.end += 2;
      } else if (LineEnd(text[m.end])) {
        ++m.end;
      }
    }
    out.push_back(m);
  }
}

// The bytes at the end of `t` that an escape or a character has begun and
// the next piece of the text would end: "\", "\u00", "%2", a UTF-8 lead,
// an escape sequence, and dots.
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
  // An ellipsis, or two dots that may become one: what the next piece adds
  // to it may move where a part of a secret before it ends ("Pw7q." before
  // "..\u2026"). One dot is a sentence's last mark, before which a part
  // stands already.
  if (const auto [bytes, marks] = EllipsisTail(t); marks >= 2) n = std::max(n, bytes);
  // An escape sequence begun, whose final byte has not come: what a
  // terminal does not draw may go on in the next piece, and a part of a
  // secret after it.
  for (size_t k = 1; k <= 32 && k <= t.size(); ++k) {
    const size_t at = t.size() - k;
    const bool esc = t[at] == '\x1b', c1 = t.substr(at).starts_with("\xC2\x9B");
    if (!esc && !c1) continue;
    size_t j = at + (esc ? 1 : 2);
    if (esc && j < t.size() && t[j] == '[') ++j;
    while (j < t.size() && t[j] >= 0x20 && t[j] <= 0x3F) ++j;
    if (j == t.size()) n = std::max(n, k);
    break;
  }
  // A character reference begun: "&", "&#", "&#x2", "&so", "&Diacritical".
  for (size_t k = 1; k <= 18 && k <= t.size(); ++k) {
    const std::string_view end = t.substr(t.size() - k);
    if (end[0] != '&') continue;
    bool open = true;
    if (k > 1 && end[1] == '#') {
      open = k <= 9;
      const bool hex = k > 2 && (end[2] == 'x' || end[2] == 'X');
      for (size_t j = hex ? 3 : 2; j < k && open; ++j) open = hex ? HexValue(end[j]) >= 0 : IsDigit(end[j]);
    } else {
      for (size_t j = 1; j < k && open; ++j) open = k <= 9 && IsLower(end[j]);
      open = open || BeginsNamedReference(end.substr(1));
    }
    if (open) n = std::max(n, k);
  }
  return n;
}

}  // namespace masking

namespace masking {
namespace {

// The bytes at the end of `t` that a terminal does not draw and that join
// what stands before them to what comes next: escape sequences whole and
// undrawn code points (zero-width ones, joiners, combining marks), not
// line ends or other controls.
size_t UndrawnAtEnd(std::string_view t) {
  size_t k = t.size();
  for (;;) {
    size_t lead = k;
    while (lead > 0 && k - lead < 4 && (static_cast<unsigned char>(t[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0 && k - lead < 4 && static_cast<unsigned char>(t[lead - 1]) >= 0xC0) {
      --lead;
      const size_t n = UndrawnLength(t, lead);
      if (n == k - lead && static_cast<unsigned char>(t[lead]) != 0xC2) {
        k = lead;
        continue;
      }
    }
    // A CSI sequence that ends here.
    if (k >= 3 && t[k - 1] >= 0x40 && t[k - 1] <= 0x7E) {
      size_t j = k - 1;
      while (j > 0 && k - j < 32 && t[j - 1] >= 0x20 && t[j - 1] <= 0x3F) --j;
      if (j >= 2 && t[j - 1] == '[' && t[j - 2] == '\x1b') {
        k = j - 2;
        continue;
      }
    }
    return t.size() - k;
  }
}

}  // namespace
}  // namespace masking

std::size_t KnownSecretOpenAtEnd(std::string_view text, const std::vector<std::string>& extra) {
  const KnownSecrets known(extra);
  const std::vector<std::string>& secrets = known.secrets();
  if (text.empty() || secrets.empty()) return 0;
  size_t from = text.size();
  Readings(text).Each([&](const Reading& r, bool) {
    const std::string_view t = r.text();
    size_t open = UnfinishedAtEnd(t);
    // What is not drawn at the end is as open: a part of a secret before it
    // may go on after it in the next piece.
    if (open == 0) open = UndrawnAtEnd(t);
    // What an open escape still spells may finish what is open before it:
    // a character's last byte ("%E2%8"), an escape's last digit ("%\u0").
    for (int round = 0; round < 3 && open > 0; ++round) {
      const std::string_view rest = t.substr(0, t.size() - open);
      size_t more = UnfinishedAtEnd(rest);
      // Dots and ellipsis marks before an open escape may be the ellipsis
      // a part stands before, if the escape ends the word.
      if (more == 0 && EllipsisTail(rest).first < rest.size()) more = EllipsisTail(rest).first;
      if (more == 0) break;
      open += more;
    }
    const std::string_view before = t.substr(0, t.size() - open);
    // The longest end of `b` that begins a secret; before an open escape
    // also one that is enough of a secret to be masked, which the escape
    // may end as a word of its own, and one that begins such a part, which
    // what the escape spells (a character not drawn) and the next piece
    // may go on ("ra" of "+raan" before "%E2%81%").
    const auto begun = [&](std::string_view b) {
      size_t k = 0;
      for (size_t i = 0; i < secrets.size(); ++i) {
        const std::string& s = secrets[i];
        if (s.empty()) continue;
        if (open == 0) {
          // The longest end of `b` that `s` starts with starts at one of
          // s's first byte: only those are compared, from the furthest.
          for (size_t from = b.size() - std::min(s.size(), b.size());
               (from = b.find(s[0], from)) != std::string_view::npos && b.size() - from > k; ++from) {
            if (s.starts_with(b.substr(from))) {
              k = b.size() - from;
              break;
            }
          }
          // A word that is a piece of a secret whose halves are masked, at
          // half of it or less, where the rest of the secret after it would
          // make it more: the next piece may go on with that rest ("E~VKnUca"
          // before "@N" of "!CUAE~VKnUca@Nx:"), the mark that ends a word
          // included.
          if (s.size() < 2 * kSecretRun && !known.set().encoded[i]) {
            for (size_t n = std::min(s.size() / 2, b.size()); n > k; --n) {
              const size_t at = b.size() - n;
              if (at > 0 && !Bounds(b[at - 1])) continue;
              const size_t in = s.find(b.substr(at));
              if (in != std::string::npos && 2 * (s.size() - in) > s.size()) {
                k = n;
                break;
              }
            }
          }
          continue;
        }
        const size_t part = std::min(kSecretRun, s.size() / 2 + 1);
        for (size_t n = std::min(s.size(), b.size()); n > k; --n) {
          const std::string_view end = b.substr(b.size() - n);
          const size_t in = s.find(end);
          if (s.starts_with(end) || (open > 0 && n >= part && in != std::string::npos) ||
              (open > 0 && !known.set().encoded[i] && in != std::string::npos && s.size() - in >= part)) {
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

}  // namespace core
