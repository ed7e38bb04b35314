// What the printer masks in a service text.
#include "internal/cliio/masking.h"

#include <algorithm>

#include "internal/core/text.h"

namespace cliio {

namespace {

std::vector<core::MaskedRange> RangesBy(std::string_view text,
                                        std::vector<core::MaskedRange> (*rule)(std::string_view)) {
  auto masks = rule(text);
  if (!core::HasControls(text)) return masks;
  std::string bare;
  std::vector<size_t> at;  // where each byte of `bare` stands in `text`
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A C1 control (U+0080 to U+009F) is two bytes in UTF-8, 0xc2 then 0x80 to 0x9f, so both are
    // dropped together.
    const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (c1) {
      i += 2;
      continue;
    }
    if ((c >= 0x20 && c != 0x7f) || c == '\n' || c == '\t') {
      bare += text[i];
      at.push_back(i);
    }
    ++i;
  }
  std::vector<core::MaskedRange> more;
  // A range's end maps back as its last byte's place plus one, so controls inside it are covered:
  // for "a\rbc", `at` is {0, 2, 3} and [0, 2) becomes [0, 3). An empty range has no last byte and
  // is skipped.
  for (const auto& r : rule(bare))
    if (r.end > r.begin) more.push_back({at[r.begin], at[r.end - 1] + 1, r.with});
  return JoinRanges(std::move(masks), more);
}

}  // namespace

std::vector<core::MaskedRange> JoinRanges(std::vector<core::MaskedRange> masks,
                                          const std::vector<core::MaskedRange>& more) {
  // With nothing to add, `masks` goes back unsorted, so it must already be ascending.
  if (more.empty()) return masks;
  masks.insert(masks.end(), more.begin(), more.end());
  std::sort(masks.begin(), masks.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
  std::vector<core::MaskedRange> merged;
  for (const auto& m : masks) {
    // The joined range keeps the `with` of the one sorted first: [2, 6) and [4, 9) give [2, 9).
    // Ranges that only touch stay apart.
    if (!merged.empty() && m.begin < merged.back().end) {
      merged.back().end = std::max(merged.back().end, m.end);
    } else {
      merged.push_back(m);
    }
  }
  return merged;
}

std::vector<core::MaskedRange> ShownRanges(std::string_view text) { return RangesBy(text, core::ShownSecretRanges); }
std::vector<core::MaskedRange> ContentRanges(std::string_view text) {
  return RangesBy(text, core::ContentSecretRanges);
}

}  // namespace cliio
