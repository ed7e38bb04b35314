// A small JSON value for the documents the command line writes (the
// facade builds them, the output layer prints them): objects keep
// their keys in insertion order (assigning an existing key keeps its place),
// so a record's document lists its fields in declaration order. Built only
// from our own records, never from a service's text, so nothing here reads
// untrusted input.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

class Json {
 public:
  // Number: a JSON number kept as its exact source text (digits no 64-bit
  // integer or double holds), written unchanged.
  enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object, Number };
  using Member = std::pair<std::string, Json>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : kind_(Kind::Bool), b_(b) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, bool>)
  Json(T v) : kind_(Kind::Int), i_(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Json(T v) : kind_(Kind::Uint), u_(v) {}
  Json(double v) : kind_(Kind::Float), f_(v) {}
  Json(const char* s) : kind_(Kind::String), s_(s) {}
  Json(std::string s) : kind_(Kind::String), s_(std::move(s)) {}
  Json(std::string_view s) : kind_(Kind::String), s_(s) {}
  template <class T>
  Json(const std::vector<T>& items) : kind_(Kind::Array) {
    for (const auto& it : items) items_.emplace_back(it);
  }
  // An object from key/value pairs: {{"id", id}, {"status", "deleted"}}.
  Json(std::initializer_list<Member> members);

  // `text` must be a valid JSON number; it is written as it is.
  static Json Number(std::string text);
  static Json Array(std::vector<Json> items = {});
  static Json Object();
  // The same, under the names other JSON libraries use.
  static Json array(std::vector<Json> items = {}) { return Array(std::move(items)); }
  static Json object() { return Object(); }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }

  // Object member, added (as null) when missing; a null value becomes an object.
  Json& operator[](std::string_view key);
  // Appends to an array; a null value becomes an array.
  void push_back(Json v);

  bool AsBool() const { return b_; }
  std::int64_t AsInt() const { return i_; }
  std::uint64_t AsUint() const { return u_; }
  double AsFloat() const { return f_; }
  const std::string& AsString() const { return s_; }  // a Number's text, too
  const std::vector<Json>& Items() const { return items_; }
  const std::vector<Member>& Members() const { return members_; }
  // Compact text (no spaces), escaped like the indented form.
  std::string dump() const;
  // Elements of an array or members of an object.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double f_ = 0;
  std::string s_;
  std::vector<Json> items_;
  std::vector<Member> members_;
};

// Two-space indentation, keys in the value's order (records keep declaration
// order, std::map-built objects come sorted), "<", ">", "&", U+2028 and U+2029
// escaped, invalid UTF-8 as \ufffd, numbers as the shortest text that reads
// back to the same double (exponent form from 1e21), exact numbers as their
// text. No trailing newline.
std::string FormatJSON(const Json& v);
// FormatJSON's text of `v` standing `depth` levels inside a document,
// appended to `out`.
void AppendFormattedJSON(std::string& out, const Json& v, int depth);

}  // namespace core
