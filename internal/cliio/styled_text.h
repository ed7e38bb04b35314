// Styled text: the program's own words (Literal) and runs of styled spans,
// the only way styled bytes reach the printer.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cliio/styles.h"

namespace cliio {

// The program's own text (a heading, a label, help): the one kind of text
// the printer writes unmasked. A string literal converts to it; any other
// text becomes one only by naming it so (Literal::Own), so service text
// never passes for one by accident.
class Literal {
 public:
  consteval Literal(const char* text) : text_(text) {}  // NOLINT: a string literal is the program's own
  // Text the program made at run time (help, a name from its own table).
  static Literal Own(std::string_view text) { return Literal(text, 0); }
  std::string_view text() const { return text_; }

 private:
  Literal(std::string_view text, int) : text_(text) {}
  std::string_view text_;
};

// Text the platform made for the user to use (code, a diff, a file, a
// prompt, a plan, a description, an agent's reply): shown byte for byte but
// for the run's own secrets, URL passwords, the token after "Bearer" and
// the credentials known by their shape
// (core::ShownSecretRanges), each replaced alone. A text becomes one only
// by naming it so, as the program's own words do.
class Content {
 public:
  explicit Content(std::string_view text) : text_(text) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// One piece of a styled text. A span without a style of its own takes the
// style of the line it is printed in. A literal span holds the program's
// own text and is not masked; a content span is masked as Content is.
struct Span {
  Style style;
  std::string text;
  bool literal = false;
  bool content = false;
};

// Text the program styled: a run of spans, each a style and plain text. Only
// the program makes it (Render, the badges, every styled value); a plain
// string handed to a printer is service text. When printed, each span's
// style becomes the terminal's sequence and only its text is escaped, once.
// There is no conversion from a string: text without a style is added with
// "+" and printed as service text.
class StyledText {
 public:
  StyledText() = default;
  StyledText(const Style& style, std::string_view text) { Add(style, text); }

  StyledText& operator+=(const StyledText& more);
  StyledText& operator+=(std::string_view plain) {
    Add(Style{}, plain);
    return *this;
  }
  // Each returns its result by name, so it is moved, not copied: a chain
  // of "+" on a row of a long list copied every span at each step.
  friend StyledText operator+(StyledText a, const StyledText& b) {
    a += b;
    return a;
  }
  friend StyledText operator+(StyledText a, std::string_view b) {
    a += b;
    return a;
  }
  friend StyledText operator+(std::string_view a, const StyledText& b) {
    StyledText t;
    t.spans_.reserve(1 + b.spans_.size());
    t += a;
    t += b;
    return t;
  }

  // The program's own text in `style`: a literal span, not masked.
  static StyledText Own(const Style& style, Literal text) {
    StyledText t;
    t.Add(style, text.text(), true);
    return t;
  }
  // Content in `style`.
  StyledText(const Style& style, Content text) { Add(style, text.text(), false, true); }
  StyledText& operator+=(Content more) {
    Add(Style{}, more.text(), false, true);
    return *this;
  }

  const std::vector<Span>& spans() const { return spans_; }
  bool empty() const { return spans_.empty(); }
  // The text without its styles.
  std::string Plain() const;
  int Width() const;

 private:
  friend class Printer;
  void Add(const Style& style, std::string_view text, bool literal = false, bool content = false);
  std::vector<Span> spans_;
};

}  // namespace cliio
