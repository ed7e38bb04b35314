#include "internal/core/jsonstream.h"

#include <charconv>
#include <cstring>

#include "internal/core/jsontext.h"

namespace core {
namespace {

constexpr char kSpaces[] = "                ";
constexpr std::size_t kFewSpaces = sizeof kSpaces - 1;

// A line break and `indent` spaces at p, which has room for the break and
// max(indent, kFewSpaces) spaces.
char* Break(char* p, std::size_t indent) {
  *p++ = '\n';
  if (indent <= kFewSpaces)
    std::memcpy(p, kSpaces, kFewSpaces);
  else
    std::memset(p, ' ', indent);
  return p + indent;
}

}  // namespace

JSONStream::JSONStream(std::function<bool(std::string_view)> sink, std::size_t buffer)
    : sink_(std::move(sink)), limit_(buffer) {
  buf_.bytes.resize(limit_ + 4096);
}

void JSONStream::Next() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  Open& o = open_.back();
  const std::size_t indent = open_.size() * 2;
  char* p = buf_.Room(2 + indent + kFewSpaces);
  *p++ = o.count++ ? ',' : (o.object ? '{' : '[');
  buf_.size = static_cast<std::size_t>(Break(p, indent) - buf_.bytes.data());
}

void JSONStream::BeginObject() {
  Next();
  open_.push_back({true, 0});
}

void JSONStream::BeginArray() {
  Next();
  open_.push_back({false, 0});
}

void JSONStream::Key(std::string_view key) {
  Next();
  AppendJSONString(buf_, key);
  char* p = buf_.Room(2);
  p[0] = ':';
  p[1] = ' ';
  buf_.size += 2;
  after_key_ = true;
}

void JSONStream::Name(std::string_view plain) {
  Next();
  char* p = buf_.Room(plain.size() + 4);
  p[0] = '"';
  std::memcpy(p + 1, plain.data(), plain.size());
  std::memcpy(p + 1 + plain.size(), "\": ", 3);
  buf_.size += plain.size() + 4;
}

void JSONStream::Member(JSONName name, std::string_view s) {
  Name(name.text());
  AppendJSONString(buf_, s);
}

void JSONStream::Member(JSONName name, std::int64_t v) {
  Name(name.text());
  after_key_ = true;
  Int(v);
}

void JSONStream::Value(const Json& v) {
  Next();
  text_.clear();
  AppendFormattedJSON(text_, v, static_cast<int>(open_.size()));
  std::memcpy(buf_.Room(text_.size()), text_.data(), text_.size());
  buf_.size += text_.size();
  EndValue();
}

void JSONStream::String(std::string_view s) {
  Next();
  AppendJSONString(buf_, s);
}

void JSONStream::Int(std::int64_t v) {
  Next();
  constexpr std::size_t digits = 24;
  char* p = buf_.Room(digits);
  buf_.size = static_cast<std::size_t>(std::to_chars(p, p + digits, v).ptr - buf_.bytes.data());
}

void JSONStream::End() {
  Open o = open_.back();
  open_.pop_back();
  if (o.count == 0) {
    char* p = buf_.Room(2);
    p[0] = o.object ? '{' : '[';
    p[1] = o.object ? '}' : ']';
    buf_.size += 2;
    return;
  }
  const std::size_t indent = open_.size() * 2;
  char* p = Break(buf_.Room(2 + indent + kFewSpaces), indent);
  *p++ = o.object ? '}' : ']';
  buf_.size = static_cast<std::size_t>(p - buf_.bytes.data());
}

void JSONStream::Flush(bool whole) {
  // A full buffer goes out up to its last line end: the line begun (a
  // value's closing brace, before the comma that follows it) stays for its
  // end, so what went out never ends inside a line while the next values
  // are made, or fetched.
  std::size_t n = buf_.size;
  if (!whole) {
    const std::string_view text = buf_.Text();
    const std::size_t nl = text.rfind('\n');
    if (nl != std::string_view::npos) n = nl + 1;
  }
  if (!failed_ && n != 0 && !sink_(buf_.Text().substr(0, n))) failed_ = true;
  std::memmove(buf_.bytes.data(), buf_.bytes.data() + n, buf_.size - n);
  buf_.size -= n;
}

core::Status JSONStream::Finish() {
  *buf_.Room(1) = '\n';
  buf_.size += 1;
  Flush(true);
  if (failed_) return core::Fail("failed to write JSON output");
  return core::Ok();
}

}  // namespace core
