// Styled text: joining spans of one style, and their plain text.
#include "internal/cliio/styled_text.h"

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
#include "internal/core/masking/masking.h"
#include "internal/platform/platform.h"

namespace cliio {

// Builds a run of spans in which neighbours that print and mask alike are stored as one. Appending
// another text sends its spans through Add again, so the seam between the two texts is joined by
// the same rule.
StyledText& StyledText::operator+=(const StyledText& more) {
  for (const auto& s : more.spans_) Add(s.style, s.text, s.literal, s.content);
  return *this;
}

void StyledText::Add(const Style& style, std::string_view text, bool literal, bool content) {
  if (text.empty()) return;
  if (!spans_.empty()) {
    Span& last = spans_.back();
    // Literal and content flags must match, or text would change how it is masked. A span with a
    // width stays apart: "ab" then "c" give one span "abc" at width 0, but two if either has width
    // 5.
    if (last.style.bold == style.bold && last.style.fg == style.fg && last.style.bg == style.bg &&
        last.style.width == 0 && style.width == 0 && last.literal == literal && last.content == content) {
      last.text += text;
      return;
    }
  }
  spans_.emplace_back(style, std::string(text), literal, content);
}

std::string StyledText::Plain() const {
  std::string out;
  for (const auto& s : spans_) out += s.text;
  return out;
}

int StyledText::Width() const { return DisplayWidth(Plain()); }

}  // namespace cliio
