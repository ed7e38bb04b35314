#include "internal/core/jsonstream.h"

#include "internal/core/jsontext.h"

namespace core {

JSONStream::JSONStream(std::function<bool(std::string_view)> sink, std::size_t buffer)
    : sink_(std::move(sink)), limit_(buffer) {
  buf_.reserve(limit_ + 4096);
}

void JSONStream::Next() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  Open& o = open_.back();
  buf_ += o.count++ ? ',' : (o.object ? '{' : '[');
  buf_ += '\n';
  buf_.append(open_.size() * 2, ' ');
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
  buf_ += ": ";
  after_key_ = true;
}

void JSONStream::Value(const Json& v) {
  Next();
  AppendFormattedJSON(buf_, v, static_cast<int>(open_.size()));
  EndValue();
}

void JSONStream::String(std::string_view s) {
  Next();
  AppendJSONString(buf_, s);
}

void JSONStream::Int(std::int64_t v) {
  Next();
  buf_ += std::to_string(v);
}

void JSONStream::EndValue() {
  if (buf_.size() >= limit_) Flush();
}

void JSONStream::End() {
  Open o = open_.back();
  open_.pop_back();
  if (o.count == 0) {
    buf_ += o.object ? "{}" : "[]";
    return;
  }
  buf_ += '\n';
  buf_.append(open_.size() * 2, ' ');
  buf_ += o.object ? '}' : ']';
}

void JSONStream::Flush() {
  if (!failed_ && !buf_.empty() && !sink_(buf_)) failed_ = true;
  buf_.clear();
}

core::Status JSONStream::Finish() {
  buf_ += '\n';
  Flush();
  if (failed_) return core::Fail("failed to write JSON output");
  return core::Ok();
}

}  // namespace core
