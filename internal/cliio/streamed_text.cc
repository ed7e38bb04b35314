// Streamed service text: written as it comes, masked as one text.
#include "internal/cliio/streamed_text.h"
#include "internal/cliio/masking.h"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "internal/cliio/status.h"
#include "internal/cliio/table.h"
#include "internal/core/jsontext.h"
#include "internal/core/secrets.h"
#include "internal/platform/platform.h"

namespace cliio {

namespace {

// How many bytes at the end of `text` may be the start of one of `secrets`:
// the longest end that one of them begins with.
size_t SecretPrefixAtEnd(std::string_view text, const std::vector<std::string>& secrets) {
  size_t n = 0;
  for (const auto& s : secrets) {
    for (size_t k = std::min(s.size(), text.size()); k > n; --k) {
      if (text.substr(text.size() - k) == std::string_view(s).substr(0, k)) {
        n = k;
        break;
      }
    }
  }
  return n;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What is kept of written text to read the next pieces in: enough for a
// name and its separator ("password: ") to be seen before the value.
constexpr size_t kStreamContext = 256;

}  // namespace

void StreamedText::Emit(std::string_view text, const std::vector<core::MaskedRange>& ranges, size_t from, size_t to) {
  if (from >= to) return;
  std::string out;
  size_t at = from;
  for (const auto& r : ranges) {
    if (r.end <= at) continue;
    if (r.begin >= to) break;
    if (r.begin > at) out.append(text.substr(at, r.begin - at));
    // A mask whose secret began in text already written stands again for
    // its rest: nothing of it is shown.
    out += r.with;
    at = std::min(r.end, to);
  }
  if (at < to) out.append(text.substr(at, to - at));
  out_->io_->Out(out_->io_->OutIsTerminal() ? core::EscapeControls(out) : out);
}

std::vector<core::MaskedRange> StreamedText::Ranges(std::string_view text) const {
  return content_ ? ContentRanges(text) : ShownRanges(text);
}

void StreamedText::Write(std::string_view piece) {
  if (piece.empty()) return;
  std::string text = seen_ + held_;
  text += piece;
  const size_t start = seen_.size();
  const auto ranges = Ranges(text);
  // Held back: the end that may begin a secret of the run (no more than the
  // longest one's length); a URL whose address has not ended, whose
  // password shows only at its "@"; and a secret that reaches the end,
  // which the next piece may go on.
  size_t cut = text.size() - SecretPrefixAtEnd(text, out_->run_secrets_);
  size_t word = text.size();
  while (word > start && !Blank(text[word - 1])) --word;
  if (text.find("://", word) != std::string::npos || text.find("%3A%2F%2F", word) != std::string::npos)
    cut = std::min(cut, word);
  for (const auto& r : ranges)
    if (r.end >= text.size()) cut = std::min(cut, static_cast<size_t>(r.begin));
  while (cut > start && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // A secret the cut falls in is written whole, as its mask.
  for (const auto& r : ranges)
    if (r.begin < cut && r.end > cut && r.end < text.size()) cut = r.end;
  cut = std::max(cut, start);
  Emit(text, ranges, start, cut);
  held_ = text.substr(cut);
  // The context starts after a blank, so its first word is a whole one.
  size_t from = cut > kStreamContext ? cut - kStreamContext : 0;
  if (from > 0) {
    while (from < cut && !Blank(text[from - 1])) ++from;
  }
  seen_ = text.substr(from, cut - from);
}

void StreamedText::Flush() {
  if (held_.empty()) return;
  std::string text = seen_ + held_;
  Emit(text, Ranges(text), seen_.size(), text.size());
  seen_.clear();
  held_.clear();
}

}  // namespace cliio
