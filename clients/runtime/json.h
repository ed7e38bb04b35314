// The JSON reader and writer under every generated client. The writer
// produces the exact text the services' other clients produce (escapes,
// shortest float forms, sorted keys); the reader builds a flat tree over the
// source text so decoders can look at a value more than once (required-key
// checks, union members) without copying it.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/jsontext.h"

namespace clients::runtime {

// Deepest nesting of arrays and objects a reply may have; deeper documents
// are refused instead of exhausting the stack.
inline constexpr int kMaxJSONDepth = 512;
// The reader's refusal of a document nested deeper than that.
const core::Error& ErrJSONTooDeep();

enum class JKind : uint8_t { Null, Bool, Number, String, Array, Object };

// A reply's number as an error names it: "number 1e999", quoted whole, when
// it is short enough to read; else "number of 100000 digits", so that a line
// about it stays a line whatever the reply held.
core::ErrorParts NumberQuote(std::string_view text);

// One value of a parsed document. Strings and numbers keep their source
// text; containers index into the document's child list (objects hold key,
// value pairs).
struct JNode {
  JKind kind = JKind::Null;
  bool escaped = false;  // string: holds backslash escapes
  bool truth = false;    // bool
  // A container read but not indexed (an array element of a document read
  // with ParseLazy): count is 0 and text holds it whole, already checked;
  // JDoc::Parse(text) indexes it when it is decoded.
  bool lazy = false;
  uint32_t first = 0;     // containers: index into JDoc::kids
  uint32_t count = 0;     // containers: children (objects: members)
  std::string_view text;  // the value's source text (strings with quotes)
};

class JDoc {
 public:
  // Parses `text`, which must outlive the document.
  static core::Result<JDoc> Parse(std::string_view text);
  // The same checks, but the containers inside arrays are left lazy, so a
  // decoder indexes one list element at a time instead of holding a tree of
  // the whole reply beside it.
  static core::Result<JDoc> ParseLazy(std::string_view text);
  // Parse over this document's storage: one document indexing list elements
  // one after another allocates once.
  core::Status Reparse(std::string_view text);
  // Reparse for text the reader has already taken (a lazy element of a
  // checked reply): the same tree, built without checking it again.
  core::Status Index(std::string_view text);
  // Index without that fallback: false (and the tree not to be used) where
  // the text is not shaped as a taken text is.
  bool IndexUnchecked(std::string_view text);

  const JNode& root() const { return nodes_[0]; }
  const JNode& node(uint32_t i) const { return nodes_[i]; }
  // Array element i / object member i (key and value).
  const JNode& Elem(const JNode& arr, uint32_t i) const { return nodes_[kids_[arr.first + i]]; }
  const JNode& Key(const JNode& obj, uint32_t i) const { return nodes_[kids_[obj.first + 2 * i]]; }
  const JNode& Val(const JNode& obj, uint32_t i) const { return nodes_[kids_[obj.first + 2 * i + 1]]; }
  // The value under `key` (exact), or nullptr.
  const JNode* Find(const JNode& obj, std::string_view key) const;

 private:
  friend class Parser;
  std::vector<JNode> nodes_;
  std::vector<uint32_t> kids_;
};

// The unescaped content of a string node.
std::string StringValue(const JNode& n);
// StringValue into `out`, its storage reused.
void AssignStringValue(const JNode& n, std::string& out);
// True when a string node's content equals `s` (escapes resolved).
bool StringEquals(const JNode& n, std::string_view s);
const char* KindName(JKind k);

// The writer every client shares: "<", ">", "&", U+2028 and U+2029 escaped,
// invalid UTF-8 written as U+FFFD.
class Writer {
 public:
  std::string& out() { return out_; }
  void Raw(std::string_view s) { out_.append(s); }
  void Char(char c) { out_.push_back(c); }
  void Null() { out_.append("null"); }
  void Bool(bool b) { out_.append(b ? "true" : "false"); }
  void Int(int64_t v);
  core::Status Float32(float v);
  core::Status Float64(double v);
  void String(std::string_view s);

 private:
  std::string out_;
};

// The number forms, shared with every other JSON writer of the tree.
using core::FormatFloat32JSON;
using core::FormatFloat32Param;
using core::FormatFloat64JSON;

// Any JSON value, for schema properties of unconstrained type. Absent when it
// holds nothing (JSON null decodes to absent, as the other clients read it).
// It keeps the checked text it was read from, not a tree: a long list of
// records with free values then costs about its reply's size, and the exact
// digits of every number stay.
class Any {
 public:
  Any() = default;
  // The caller vouches for the value's depth; untrusted text goes through
  // FromJSON, which refuses what the JSON reader refuses (kMaxJSONDepth).
  explicit Any(const nlohmann::json& v);
  static core::Result<Any> FromJSON(std::string_view text);
  // A value the depth-limited reader has already read (not null), which is
  // not read again.
  static core::Result<Any> FromReadJSON(std::string_view text);
  // A value FromReadJSON took before (the same text decoded again).
  static Any Verified(std::string_view text) {
    Any a;
    a.text_ = std::string(text);
    return a;
  }

  bool HasValue() const { return !text_.empty(); }
  explicit operator bool() const { return HasValue(); }
  // The value, read from its text; JSON null when absent. Needs
  // <nlohmann/json.hpp> to use.
  nlohmann::json Value() const;
  std::string Dump() const;  // compact text, "null" when absent
  bool operator==(const Any& o) const;
  // The JSON text it holds; empty when absent.
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// A free value as a document value: objects with their keys sorted, numbers
// with the exact digits they arrived with.
core::Json ToJson(const Any& v);
// The same of a value of a parsed document, without reading its text again.
core::Json ToJson(const JDoc& doc, const JNode& n);

// Writes a free JSON value the way the other clients write decoded values
// (numbers as 64-bit floats, keys sorted).
core::Status WriteAny(const nlohmann::json& v, Writer& w);
core::Status WriteAny(const Any& v, Writer& w);  // null when absent

}  // namespace clients::runtime
