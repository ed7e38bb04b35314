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
#include "internal/core/masking/masking.h"

namespace cliio {

// Service text that arrives in pieces (an agent's reply as it streams),
// written to standard output as it comes but masked as one text: what may
// still turn out to be part of a secret is held back until the next piece
// shows (an end that begins one of the run's secrets, a URL whose address
// is still open, a secret value still open), and written at Flush.
class StreamedText {
 public:
  explicit StreamedText(const Printer& out) : out_(&out) {}
  // Pieces shown only in their lines (Write with a line), not as a text of
  // their own: the rows of a message list, masked as the one text they join.
  // Those lines show each piece as it is, never escaped.
  struct InLinesOnly {};
  StreamedText(const Printer& out, InLinesOnly) : out_(&out), text_(false), lines_escape_(false) {}
  // The same for rows each masked whole where it is written (a log's
  // lines): the run's own secrets alone are read across them. Each piece
  // is one row; it is read, and given to its line, ending in a line end.
  struct OwnSecretsAcross {};
  StreamedText(const Printer& out, InLinesOnly, OwnSecretsAcross) : StreamedText(out, InLinesOnly{}) {
    shapes_ = false;
  }
  // Content that streams (an agent's reply), masked as Content is.
  static StreamedText OfContent(const Printer& out) {
    StreamedText t(out);
    t.content_ = true;
    return t;
  }
  void Write(std::string_view piece);
  // `piece`, after a line that shows it too (the debug line of the event
  // that carried it). `line` writes that line, given the piece as the whole
  // text masks it there; it is called, on a line of its own, once what the
  // pieces after it may change of that is known, and the text after it
  // waits for it.
  void Write(std::string_view piece, std::function<void(std::string_view shown)> line);
  // Writes what was held back; before anything else is written, and at the end.
  void Flush();
  // Writes what was held back, as Flush does, but reads the pieces that come
  // after with what was written before them: for a list written in batches
  // (a log follow's polls), so that a secret the next batch completes is
  // masked there too.
  void FlushKeepingContext();

 private:
  // A line waiting for the piece it shows, at [begin, end) of held_.
  struct Line {
    size_t begin, end;
    std::function<void(std::string_view)> write;
  };
  // Writes `text` [from, to) with `ranges` over it, and the lines whose
  // piece ends by `to` where they stand; returns where it stopped (before
  // the first line whose piece goes on past `to`).
  size_t Emit(std::string_view text, const std::vector<core::MaskedRange>& ranges, size_t from, size_t to);
  void Out(std::string_view text);
  // Writes the pieces gathered for their lines.
  void WriteGathered();
  // The masks of `text`; with lines waiting that escape their pieces, those
  // of the escaped reading too, and how much of its end that reading holds
  // back. Rows each masked whole where they are written (shapes_ false) are
  // read only around their seams after `from`: the masks that cross one.
  std::vector<core::MaskedRange> Ranges(std::string_view text, size_t from, size_t* open_in_lines = nullptr) const;
  // How much of `text` before `at` may begin one of the run's secrets.
  size_t OpenBefore(std::string_view text, size_t at) const;
  // The masks of the run's secrets that cross a seam between rows of `text`
  // after `from`, each read in a bounded window around the seam.
  std::vector<core::MaskedRange> AcrossSeams(std::string_view text, size_t from) const;
  // The row [begin, end) of `text` as its line shows it.
  // The row [begin, end) of `text` as its line shows it (in `shown` where
  // that is not the row as it is).
  struct RowAt {
    size_t before, begin, end, after;  // the row [begin, end) and the rows beside it
  };
  std::string_view Row(std::string_view text, const std::vector<core::MaskedRange>& ranges, RowAt at,
                       std::string& shown) const;
  // Whether the mask `r` that crosses an edge of the row at `at` reaches
  // the row's [from, to) only beside a secret the row beyond shows whole.
  bool Beside(std::string_view text, const core::MaskedRange& r, RowAt at, size_t from, size_t to) const;
  // Reads and writes `text`, what was held back and the pieces after it,
  // with the end of what was written (seen_) before them.
  void WriteText(std::string text);
  const Printer* out_;
  bool content_ = false;
  std::string seen_;  // the end of what was written, read again before the next piece
  std::string held_;
  // Pieces of lines not read yet (pieces shown in their lines alone), after
  // seen_ and held_, which gathered_ begins with (to gathered_from_).
  std::string gathered_;
  size_t gathered_from_ = 0;
  static constexpr size_t kGathered = 16 * 1024;
  bool block_ = false;  // a key block's BEGIN is in what is read next
  std::vector<Line> lines_;
  bool text_ = true;  // the pieces are written as text too
  // The lines show their pieces JSON-escaped (the debug line's payload).
  bool lines_escape_ = true;
  bool open_ = false;   // what was written last left its line open
  bool shapes_ = true;  // credentials known by their shape are read across pieces too
};

}  // namespace cliio
