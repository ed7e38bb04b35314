// Service text that arrives in pieces, written as it comes but masked as
// one text.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cliio/printer.h"
#include "internal/core/secrets.h"

namespace cliio {

// Service text that arrives in pieces (an agent's reply as it streams),
// written to standard output as it comes but masked as one text: what may
// still turn out to be part of a secret is held back until the next piece
// shows (an end that begins one of the run's secrets, a URL whose address
// is still open, a secret value still open), and written at Flush.
class StreamedText {
 public:
  explicit StreamedText(const Printer& out) : out_(&out) {}
  // Content that streams (an agent's reply), masked as Content is.
  static StreamedText OfContent(const Printer& out) {
    StreamedText t(out);
    t.content_ = true;
    return t;
  }
  void Write(std::string_view piece);
  // Writes what was held back; before anything else is written, and at the end.
  void Flush();

 private:
  void Emit(std::string_view text, const std::vector<core::MaskedRange>& ranges, size_t from, size_t to);
  std::vector<core::MaskedRange> Ranges(std::string_view text) const;
  const Printer* out_;
  bool content_ = false;
  std::string seen_;  // the end of what was written, read again before the next piece
  std::string held_;
};

}  // namespace cliio
