// An error line as it is shown: masked whole, each service part cut.
#include "internal/core/masking/common.h"

namespace core {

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
