// A JSON document written as it is produced: containers opened and closed
// one at a time, values handed over one by one, the text going out through
// a buffer of a fixed size. The bytes are FormatJSON's for the same
// document, so a long list needs neither the whole tree nor the whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/jsontext.h"

namespace core {

// A member name the program fixes, checked as it is compiled to need no
// escape, so it is written as it stands.
class JSONName {
 public:
  consteval JSONName(const char* name) : text_(name) {
    for (const char c : text_)
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') NeedsAnEscape();
  }
  std::string_view text() const { return text_; }

 private:
  static void NeedsAnEscape() {}  // not constexpr: a name that needs one does not compile
  std::string_view text_;
};

class JSONStream {
 public:
  // `sink` takes each full buffer; false from it is a write failure.
  explicit JSONStream(std::function<bool(std::string_view)> sink, std::size_t buffer = 64 * 1024);

  void BeginObject();
  void BeginArray();
  // The key of the next value of the open object.
  void Key(std::string_view key);
  // One value of the open container (after Key in an object), or the whole
  // document when nothing is open.
  void Value(const Json& v);
  // A string or integer value inside a value written piece by piece (a
  // record's members without a tree of them): the buffer goes out only at
  // EndValue, so it leaves at the same places as with Value of the whole.
  void String(std::string_view s);
  void Int(std::int64_t v);
  // Key and String, or Key and Int, for a member the program names.
  void Member(JSONName name, std::string_view s);
  void Member(JSONName name, std::int64_t v);
  // The end of a value written in pieces, at its outermost level.
  void EndValue() {
    if (buf_.size >= limit_) Flush();
  }
  // Closes the innermost open container ("{}" or "[]" when it got nothing).
  void End();
  // A newline after the document, and the rest of the buffer out; the first
  // write failure, if any.
  core::Status Finish();

 private:
  struct Open {
    bool object;
    std::size_t count;
  };
  // Before a value or key: the opener or comma, and the line break.
  void Next();
  void Name(std::string_view plain);
  // The buffer out: all of it, or up to its last line end when it has one.
  void Flush(bool whole = false);

  std::function<bool(std::string_view)> sink_;
  std::size_t limit_;
  TextBuffer buf_;
  std::string text_;  // a whole value's text on its way into the buffer
  std::vector<Open> open_;
  bool after_key_ = false;
  bool failed_ = false;
};

}  // namespace core
