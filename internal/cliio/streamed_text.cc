// Streamed service text: written as it comes, masked as one text.
#include "internal/cliio/streamed_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "internal/cliio/status.h"
#include "internal/cliio/table.h"
#include "internal/core/jsontext.h"
#include "internal/core/masking/masking.h"
#include "internal/core/text.h"
#include "internal/platform/platform.h"

namespace cliio {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What is kept of written text to read the next pieces in: enough for the
// words that give a credential its shape ("Authorization: Bearer ",
// "mysql -u root -p", a URL's "scheme://user:") to be read with it. Each
// piece is masked with this much before it, so more costs every row of a
// long list.
constexpr size_t kStreamContext = 96;
// A word longer than that is kept up to this much: a secret's spelling
// escaped twice over runs to some 30 bytes a character, and a run of it
// the next piece goes on must be read whole.
constexpr size_t kLongWordContext = 2048;
// The end of a text first read for what may begin a secret there: more is
// read only where nearly all of it may.
constexpr size_t kSeamContext = 64;
// What of the rows either side of a seam is read for a secret across it;
// a mask this near the edge of that window may go on past it.
constexpr size_t kSeamReach = 48;
constexpr size_t kSeamEdge = 8;
// A window's edge that falls in a spelling through escapes, which takes up
// to six bytes a character ("&#x56;&#x71;"), moves past it, as far as
// kLongWordContext from the seam, with the few letters a spelling may hold
// beside them: the secret across the seam is read whole. The spelling is
// told by its escapes' leads, each this near the next.
constexpr size_t kEscapeStep = 12;
bool EscapeLead(char c) { return c == '%' || c == '\\' || c == '&'; }

// Where a window that begins at `begin` begins once it takes the escapes
// its edge falls among, from no further back than `limit`.
size_t EscapesBefore(std::string_view text, size_t begin, size_t limit) {
  for (bool moved = false;;) {
    size_t lead = begin;
    for (size_t k = begin; k > limit && begin - k < kEscapeStep && !Blank(text[k - 1]); --k)
      if (EscapeLead(text[k - 1])) lead = k - 1;
    if (lead == begin) {
      if (!moved) return begin;
      for (size_t k = 0; begin > limit && k < kEscapeStep && !Blank(text[begin - 1]); ++k) --begin;
      return begin;
    }
    begin = lead;
    moved = true;
  }
}

// Where a window that ends at `end` ends once it takes the escapes its edge
// falls among, no further than `limit`.
size_t EscapesAfter(std::string_view text, size_t end, size_t limit) {
  for (bool moved = false;;) {
    size_t lead = std::string_view::npos;
    for (size_t k = end; k < limit && k - end < kEscapeStep && !Blank(text[k]); ++k)
      if (EscapeLead(text[k])) lead = k;
    if (lead == std::string_view::npos) {
      if (!moved) return end;
      for (size_t k = 0; end < limit && k < kEscapeStep && !Blank(text[end]); ++k) ++end;
      return end;
    }
    end = lead + 1;
    moved = true;
  }
}

// Between two windows read as one text: blanks and a mark, where no
// spelling of a secret goes on.
constexpr std::string_view kSeamGap = " \x7f | \x7f ";

// Where the context of written text [0, cut) starts: after a blank, so its
// first word is a whole one; in a word longer than kLongWordContext, at a
// character of it.
size_t ContextStart(std::string_view text, size_t cut) {
  for (size_t window : {kStreamContext, kLongWordContext}) {
    if (cut <= window) return 0;
    size_t from = cut - window;
    while (from < cut && !Blank(text[from - 1])) ++from;
    if (from < cut || Blank(text[cut - 1])) return from;
  }
  size_t from = cut - kLongWordContext;
  while (from < cut && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return from;
}

}  // namespace

namespace {

// `text` [from, to) with the masks of `ranges` over it. A mask whose secret
// began before `from` stands again for its rest: nothing of it is shown.
std::string Shown(std::string_view text, const std::vector<core::MaskedRange>& ranges, size_t from, size_t to) {
  std::string out;
  size_t at = from;
  for (const auto& r : ranges) {
    if (r.end <= at) continue;
    if (r.begin >= to) break;
    if (r.begin > at) out.append(text.substr(at, r.begin - at));
    out += r.with;
    at = std::min(r.end, to);
  }
  if (at < to) out.append(text.substr(at, to - at));
  return out;
}

// A line that shows its piece writes it as a JSON string (the debug line's
// payload), escaped after it was masked, and escaping can lengthen a run of
// a secret: one that holds backslashes or quotes is more of itself once
// each is doubled. So the escaped reading is masked and held back too, in
// the text's terms.
struct Escaped {
  std::string text;
  std::vector<size_t> at;  // where each byte of the text begins in `text`, and its end
  explicit Escaped(std::string_view plain) {
    at.reserve(plain.size() + 1);
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : plain) {
      at.push_back(text.size());
      switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\b': text += "\\b"; break;
        case '\f': text += "\\f"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            text += "\\u00";
            text += kHex[(c >> 4) & 0xF];
            text += kHex[c & 0xF];
          } else {
            text += c;
          }
      }
    }
    at.push_back(text.size());
  }
  // The last byte of the text that begins at or before `pos` of `text`.
  size_t Before(size_t pos) const {
    return static_cast<size_t>(std::upper_bound(at.begin(), at.end(), pos) - at.begin()) - 1;
  }
  // The first byte of the text that begins at or after `pos` of `text`.
  size_t After(size_t pos) const {
    return static_cast<size_t>(std::lower_bound(at.begin(), at.end(), pos) - at.begin());
  }
};

}  // namespace

void StreamedText::Out(std::string_view text) {
  if (text.empty() || !text_) return;
  out_->io_->Out(out_->io_->OutIsTerminal() ? core::EscapeControls(text) : std::string(text));
  open_ = text.back() != '\n';
}

size_t StreamedText::Emit(std::string_view text, const std::vector<core::MaskedRange>& ranges, size_t from, size_t to) {
  // Lines are held in held_'s terms; held_ starts at `from`.
  size_t at = from, done = 0;
  for (; done < lines_.size(); ++done) {
    const Line& l = lines_[done];
    const size_t begin = from + l.begin, end = from + l.end;
    if (end > to) {
      to = std::min(to, begin);
      break;
    }
    if (text_) Out(Shown(text, ranges, at, begin));
    at = begin;
    if (open_) Out("\n");
    std::string shown;
    if (text_) {
      shown = Shown(text, ranges, begin, end);
      l.write(shown);
    } else {
      // The rows beside it, as far as the text read holds them.
      const size_t before = done > 0 ? from + lines_[done - 1].begin : 0;
      const size_t after = done + 1 < lines_.size() ? from + lines_[done + 1].end : text.size();
      l.write(Row(text, ranges, {before, begin, end, std::min(after, text.size())}, shown));
    }
    open_ = false;
  }
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(done));
  if (text_ && at < to) Out(Shown(text, ranges, at, to));
  for (auto& l : lines_) {
    l.begin -= to - from;
    l.end -= to - from;
  }
  return std::max(at, to);
}

namespace {

// Whether every byte of `text` [from, to) but blanks lies in one of
// `ranges` (ascending, none overlapping).
bool Covered(std::string_view text, const std::vector<core::MaskedRange>& ranges, size_t from, size_t to) {
  auto r = ranges.begin();
  for (size_t i = from; i < to; ++i) {
    if (Blank(text[i])) continue;
    while (r != ranges.end() && r->end <= i) ++r;
    if (r == ranges.end() || r->begin > i) return false;
  }
  return true;
}

bool Base64Char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' || c == '-' || c == '_';
}

}  // namespace

bool StreamedText::Beside(std::string_view text, const core::MaskedRange& r, RowAt at, size_t from, size_t to) const {
  const bool at_start = r.begin < at.begin;
  // The text beyond the row shows its part of the mask by a reading of
  // its own: the secret is whole there.
  const size_t other_begin = at_start ? r.begin - std::min<size_t>(r.begin, kSeamContext) : at.end,
               other_end = at_start ? at.begin : std::min(text.size(), r.end + kSeamContext);
  const std::string_view other = text.substr(other_begin, other_end - other_begin);
  auto other_masks = core::ShownSecretRanges(other);
  const auto other_known = core::KnownSecretRanges(other, out_->run_secrets_);
  other_masks.insert(other_masks.end(), other_known.begin(), other_known.end());
  const size_t part_begin = at_start ? r.begin - other_begin : 0,
               part_end = at_start ? other.size() : r.end - other_begin;
  if (!Covered(other, core::MergeMasks(std::move(other_masks)), part_begin, part_end)) return false;
  // Other letters in place of this row's part are masked the same.
  const size_t wb = std::min(r.begin, at.begin + from);
  const size_t b = wb - std::min<size_t>(wb, kSeamContext),
               e = std::min(text.size(), std::max(r.end, at.begin + to) + kSeamContext);
  std::string window(text.substr(b, e - b));
  bool changed = false;
  for (size_t i = at.begin + from - b; i < at.begin + to - b; ++i) {
    char& c = window[i];
    if (!Base64Char(c)) continue;
    c = c == 'z'   ? 'a'
        : c == 'Z' ? 'A'
        : c == '9' ? '0'
        : c == '+' ? '/'
        : c == '/' ? '+'
        : c == '-' ? '_'
        : c == '_' ? '-'
                   : static_cast<char>(c + 1);
    changed = true;
  }
  if (!changed) return false;
  const size_t pb = at.begin + from - b, pe = at.begin + to - b;
  const auto known = core::MergeMasks(core::KnownSecretRanges(window, out_->run_secrets_));
  auto again = shapes_ ? core::ShownSecretRanges(window) : std::vector<core::MaskedRange>();
  again.insert(again.end(), known.begin(), known.end());
  if (!Covered(window, core::MergeMasks(std::move(again)), pb, pe)) return false;
  // What the reading of the run's own secrets masks there is theirs, unless
  // it masks it whatever the letters.
  const std::string_view sent = text.substr(b, e - b);
  for (const auto& k : core::MergeMasks(core::KnownSecretRanges(sent, out_->run_secrets_))) {
    const size_t kb = std::max(k.begin, pb), ke = std::min(k.end, pe);
    if (kb < ke && !Covered(window, known, kb, ke)) return false;
  }
  return true;
}

std::string_view StreamedText::Row(std::string_view text, const std::vector<core::MaskedRange>& ranges, RowAt at,
                                   std::string& shown) const {
  const size_t begin = at.begin, end = at.end;
  const std::string_view row = text.substr(begin, end - begin);
  auto first = std::find_if(ranges.begin(), ranges.end(), [&](const core::MaskedRange& r) { return r.end > begin; });
  if (first == ranges.end() || first->begin >= end) return row;
  // The row is masked whole where its line is written, as a row of its own
  // is: a mask of the text the rows join adds only what that reading does
  // not, a secret that other rows complete.
  const auto own = core::ShownSecretRanges(row);
  size_t content = row.size();
  while (content > 0 && (row[content - 1] == '\n' || row[content - 1] == '\r')) --content;
  std::vector<core::MaskedRange> forced;
  for (auto r = first; r != ranges.end() && r->begin < end; ++r) {
    const size_t from = std::max(r->begin, begin) - begin, to = std::min(std::min(r->end, end) - begin, content);
    if (from >= to || Covered(row, own, from, to)) continue;
    // A mask that another row's secret reaches this row's edge with, where
    // that row shows the secret whole and the letters here hold none of it
    // (others in their place are masked the same): the character beside a
    // base64 spelling, which holds bits of the bytes beside the secret, or
    // the word after a credential with no blank before it. The row keeps
    // them, as it shows them alone.
    const bool at_start = r->begin < begin && r->end <= end && from == 0;
    const bool at_end = r->end > end && r->begin >= begin && to == content;
    if ((at_start || at_end) && Beside(text, *r, at, from, to)) continue;
    forced.push_back({from, to, r->with});
  }
  if (forced.empty()) return row;
  // A mask over part of a credential of the row takes the whole of it: the
  // letters glued to it (a provider's prefix, the rest of an encoding), and
  // a credential the row's own reading knows by its shape.
  for (auto& f : forced) {
    while (f.begin > 0 && Base64Char(row[f.begin - 1])) --f.begin;
    while (f.end < content && Base64Char(row[f.end])) ++f.end;
    for (const auto& o : own) {
      if (o.begin < f.end && o.end > f.begin) {
        f.begin = std::min(f.begin, o.begin);
        f.end = std::max(f.end, o.end);
      }
    }
  }
  shown = core::ApplyMasks(row, core::MergeMasks(std::move(forced)));
  return shown;
}

void StreamedText::Write(std::string_view piece, std::function<void(std::string_view shown)> line) {
  // A line of no piece waits with the rest, for the next piece or Flush.
  if (!text_ && gathered_.empty()) {
    // The batch is read after what it is read with, so it is gathered there.
    gathered_.reserve(seen_.size() + held_.size() + 2 * std::max(kGathered, piece.size()));
    gathered_ = seen_;
    gathered_ += held_;
    gathered_from_ = gathered_.size();
  }
  const size_t begin = text_ ? held_.size() : gathered_.size() - seen_.size();
  // A row of its own ends in a line end, read and shown with it.
  const bool row = !shapes_;
  lines_.push_back({begin, begin + piece.size() + (row ? 1 : 0), std::move(line)});
  if (text_) return Write(piece);
  // Pieces shown in their lines alone are read a batch at a time: each
  // reading of the text reads the context before it again, which for the
  // short rows of a long message list cost more than the rows themselves.
  const size_t seam = std::max(gathered_from_, gathered_.size() > 10 ? gathered_.size() - 10 : 0);
  gathered_.append(piece);
  if (row) gathered_ += '\n';
  // A key block whose END has not come is masked to where the text read
  // ends, which row by row was the first row to end in a blank: read there.
  block_ = block_ || (shapes_ && gathered_.find("-----BEGIN ", seam) != std::string::npos);
  if (gathered_.size() - gathered_from_ >= kGathered || (block_ && !piece.empty() && Blank(piece.back())))
    WriteGathered();
}

void StreamedText::WriteGathered() {
  if (gathered_.empty()) return;
  std::string text = std::move(gathered_);
  gathered_.clear();
  if (text.size() > gathered_from_) WriteText(std::move(text));
  block_ =
      shapes_ && (held_.find("-----BEGIN ") != std::string::npos || seen_.find("-----BEGIN ") != std::string::npos);
}

std::vector<core::MaskedRange> StreamedText::Ranges(std::string_view text, size_t from, size_t* open_in_lines) const {
  if (!shapes_) return AcrossSeams(text, from);
  auto ranges = core::ShownSecretRanges(text);
  if (lines_.empty()) return ranges;
  if (!lines_escape_) {
    // A list's rows show the text as it is: the run's secrets are read in
    // it alone, as reading it escaped as well cost every row of a long list.
    auto own = core::KnownSecretRanges(text, out_->run_secrets_);
    ranges.insert(ranges.end(), own.begin(), own.end());
    return core::MergeMasks(std::move(ranges));
  }
  const Escaped esc(text);
  std::vector<core::MaskedRange> more;
  for (const auto& r : core::KnownSecretRanges(esc.text, out_->run_secrets_))
    if (r.end > r.begin) more.push_back({esc.Before(r.begin), esc.After(r.end), r.with});
  if (open_in_lines != nullptr)
    *open_in_lines =
        text.size() - esc.Before(esc.text.size() - core::KnownSecretOpenAtEnd(esc.text, out_->run_secrets_));
  ranges.insert(ranges.end(), more.begin(), more.end());
  return core::MergeMasks(std::move(ranges));
}

size_t StreamedText::OpenBefore(std::string_view text, size_t at) const {
  // Read from a short end first: one that may begin a secret nearly whole
  // may begin one that started further back, so a longer one is read then.
  for (size_t window = kSeamContext;; window = std::min(window * 4, kLongWordContext)) {
    const size_t from = at > window ? at - window : 0;
    const size_t open = core::KnownSecretOpenAtEnd(text.substr(from, at - from), out_->run_secrets_);
    if (from == 0 || open + kSeamContext / 4 < at - from || window == kLongWordContext) return open;
  }
}

std::vector<core::MaskedRange> StreamedText::AcrossSeams(std::string_view text, size_t from) const {
  std::vector<size_t> seams;
  if (from > 0) seams.push_back(from);
  for (const auto& l : lines_)
    if (const size_t s = from + l.end; s > from && s < text.size() && (seams.empty() || s != seams.back()))
      seams.push_back(s);
  // Each row is masked whole where it is written: what is left is a secret
  // that crosses a seam, read in a window around it (around the seams of
  // short rows, one window). The windows are read as one text, each after
  // a gap no reading goes on across; one that a mask reaches the edge of,
  // where the secret may go on past it, is read again wider.
  struct Window {
    size_t first, last;  // its seams, [first, last)
    size_t begin, end;   // in `text`
    size_t at;           // in the text read
  };
  std::vector<Window> windows;
  for (size_t i = 0; i < seams.size();) {
    size_t j = i + 1;
    while (j < seams.size() && seams[j] - seams[j - 1] <= 2 * kSeamReach) ++j;
    const size_t begin = seams[i] - std::min(seams[i], kSeamReach),
                 end = std::min(text.size(), seams[j - 1] + kSeamReach);
    windows.push_back({i, j, EscapesBefore(text, begin, seams[i] - std::min(seams[i], kLongWordContext)),
                       EscapesAfter(text, end, std::min(text.size(), seams[j - 1] + kLongWordContext)), 0});
    i = j;
  }
  // One window (the seams of short rows) is read where it stands.
  std::string joined;
  std::string_view read;
  if (windows.size() == 1) {
    read = text.substr(windows[0].begin, windows[0].end - windows[0].begin);
  } else {
    for (auto& w : windows) {
      if (!joined.empty()) joined += kSeamGap;
      w.at = joined.size();
      joined.append(text.substr(w.begin, w.end - w.begin));
    }
    read = joined;
  }
  std::vector<core::MaskedRange> out;
  // The masks of `ranges`, read at `at` of a window [begin, end), that
  // cross one of its seams.
  const auto crossing = [&](const Window& w, const std::vector<core::MaskedRange>& ranges, size_t at, size_t begin,
                            size_t end) {
    for (auto r : ranges) {
      if (r.end <= at || r.begin >= at + (end - begin)) continue;
      r.begin = std::max(r.begin, at) - at + begin;
      r.end = std::min(r.end - at + begin, end);
      const auto first = seams.begin() + static_cast<std::ptrdiff_t>(w.first),
                 last = seams.begin() + static_cast<std::ptrdiff_t>(w.last);
      const auto seam = std::upper_bound(first, last, r.begin);
      // One that ends with a row's line end reads the rows across it: it
      // masks the end of an escape the next row's first letters finish.
      if (seam != last && (*seam < r.end || (*seam == r.end && text[r.end - 1] == '\n'))) out.push_back(r);
    }
  };
  const auto wide = [&](const std::vector<core::MaskedRange>& ranges, size_t at, size_t begin, size_t end) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const core::MaskedRange& r) {
      return r.end > at && r.begin < at + (end - begin) &&
             ((begin > 0 && r.begin < at + kSeamEdge) || (end < text.size() && r.end + kSeamEdge > at + (end - begin)));
    });
  };
  const auto ranges =
      read.empty() ? std::vector<core::MaskedRange>() : core::KnownSecretRanges(read, out_->run_secrets_);
  for (const auto& w : windows) {
    if (!wide(ranges, w.at, w.begin, w.end)) {
      crossing(w, ranges, w.at, w.begin, w.end);
      continue;
    }
    for (size_t reach = kSeamReach * 4;; reach = std::min(reach * 4, kLongWordContext)) {
      const size_t begin = seams[w.first] - std::min(seams[w.first], reach),
                   end = std::min(text.size(), seams[w.last - 1] + reach);
      const auto again = core::KnownSecretRanges(text.substr(begin, end - begin), out_->run_secrets_);
      if (reach < kLongWordContext && wide(again, 0, begin, end)) continue;
      crossing(w, again, 0, begin, end);
      break;
    }
  }
  return core::MergeMasks(std::move(out));
}

void StreamedText::Write(std::string_view piece) {
  WriteGathered();
  if (piece.empty()) return;
  std::string text;
  text.reserve(seen_.size() + held_.size() + piece.size());
  text += seen_;
  text += held_;
  text += piece;
  WriteText(std::move(text));
}

void StreamedText::WriteText(std::string text) {
  const size_t start = seen_.size();
  size_t open_in_lines = 0;
  const auto ranges = Ranges(text, start, &open_in_lines);
  // Held back: the end that may begin one of the run's secrets in any
  // spelling (as the lines escape it too); a URL whose address has not
  // ended, whose password shows only at its "@"; and a secret that reaches
  // the end, which the next piece may go on.
  const size_t open = shapes_ ? core::KnownSecretOpenAtEnd(text, out_->run_secrets_) : OpenBefore(text, text.size());
  size_t cut = text.size() - std::max(open, open_in_lines);
  size_t word = text.size();
  while (word > start && !Blank(text[word - 1])) --word;
  if (text.find("://", word) != std::string::npos || text.find("%3A%2F%2F", word) != std::string::npos)
    cut = std::min(cut, word);
  for (const auto& r : ranges)
    if (r.end >= text.size()) cut = std::min(cut, static_cast<size_t>(r.begin));
  // On a terminal an emoji that the next piece may join more to is written
  // with that piece: a joiner is escaped but between two pictographs.
  if (text_ && out_->io_->OutIsTerminal())
    cut -= std::min(cut - std::min(cut, start), core::EmojiOpenAtEnd(std::string_view(text).substr(0, cut)));
  while (cut > start && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // A secret the cut falls in is written whole, as its mask.
  for (const auto& r : ranges)
    if (r.begin < cut && r.end > cut && r.end < text.size()) cut = r.end;
  cut = std::max(cut, start);
  cut = Emit(text, ranges, start, cut);
  held_ = text.substr(cut);
  const size_t from = ContextStart(text, cut);
  seen_ = text.substr(from, cut - from);
}

void StreamedText::Flush() {
  WriteGathered();
  if (!held_.empty() || !lines_.empty()) {
    std::string text = seen_ + held_;
    Emit(text, Ranges(text, seen_.size()), seen_.size(), text.size());
  }
  seen_.clear();
  held_.clear();
  // Whoever writes next ends the line as it knows it.
  open_ = false;
}

void StreamedText::FlushKeepingContext() {
  WriteGathered();
  const std::string text = seen_ + held_;
  if (!held_.empty() || !lines_.empty()) Emit(text, Ranges(text, seen_.size()), seen_.size(), text.size());
  const size_t from = ContextStart(text, text.size());
  seen_ = text.substr(from);
  held_.clear();
  open_ = false;
}

}  // namespace cliio
