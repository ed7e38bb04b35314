/*
 * Builds JSON values and prints them in two layouts, indented or compact. A value's kind decides
 * which of its stores counts, members for an object and items for an array, and both printers walk
 * the tree recursively by that kind. Members are kept in the order they were added and are printed
 * in it. The compact printer handles containers itself and hands scalars to the indented one, so
 * their spelling is decided in one place.
 */
#include "internal/core/json.h"

#include <cmath>

#include "internal/core/jsontext.h"

namespace core {

// Repeated keys are all kept and printed; operator[] finds the first of them.
Json::Json(std::initializer_list<Member> members) : kind_(Kind::Object), members_(members) {}

Json Json::Array(std::vector<Json> items) {
  Json j;
  j.kind_ = Kind::Array;
  j.items_ = std::move(items);
  return j;
}

// The text is printed as given, without quotes or a check, so it must already be a valid JSON
// number. This keeps spellings a double would lose, such as "1.10".
Json Json::Number(std::string text) {
  Json j;
  j.kind_ = Kind::Number;
  j.s_ = std::move(text);
  return j;
}

Json Json::Object() {
  Json j;
  j.kind_ = Kind::Object;
  return j;
}

// Looking up a missing key adds it with a null value, so even a read can change the object. Only a
// null value turns into an object here; other kinds keep their kind.
Json& Json::operator[](std::string_view key) {
  if (kind_ == Kind::Null) kind_ = Kind::Object;
  for (auto& m : members_)
    if (m.first == key) return m.second;
  members_.emplace_back(std::string(key), Json());
  return members_.back().second;
}

void Json::push_back(Json v) {
  if (kind_ == Kind::Null) kind_ = Kind::Array;
  items_.push_back(std::move(v));
}

// Counts children only: a scalar gives 0, even a string with text in it.
std::size_t Json::size() const {
  if (kind_ == Kind::Array) return items_.size();
  if (kind_ == Kind::Object) return members_.size();
  return 0;
}

namespace {

using core::AppendJSONString;

// The shared number rules; a value JSON cannot hold is written as null.
void AppendFloat(std::string& out, double f) {
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  out += core::FormatFloat64JSON(f);
}

// `depth` is the level of the line the value starts on; that first line is not indented here. For
// {"a":[1]} at depth 0, the key gets 2 spaces, the 1 gets 4, the "]" gets 2 and the "}" none.
void AppendJSON(std::string& out, const Json& v, int depth) {
  auto indent = [&](int d) {
    out += '\n';
    out.append(static_cast<size_t>(d) * 2, ' ');
  };
  switch (v.kind()) {
    case Json::Kind::Object: {
      // Without this, an empty object would be split over two lines by the closing indent.
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.Members()) {
        if (!first) out += ',';
        first = false;
        indent(depth + 1);
        AppendJSONString(out, key);
        out += ": ";
        AppendJSON(out, value, depth + 1);
      }
      indent(depth);
      out += '}';
      return;
    }
    case Json::Kind::Array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v.Items()) {
        if (!first) out += ',';
        first = false;
        indent(depth + 1);
        AppendJSON(out, e, depth + 1);
      }
      indent(depth);
      out += ']';
      return;
    }
    case Json::Kind::String: AppendJSONString(out, v.AsString()); return;
    case Json::Kind::Bool: out += v.AsBool() ? "true" : "false"; return;
    case Json::Kind::Int: out += std::to_string(v.AsInt()); return;
    case Json::Kind::Uint: out += std::to_string(v.AsUint()); return;
    case Json::Kind::Float: AppendFloat(out, v.AsFloat()); return;
    case Json::Kind::Number: out += v.AsString(); return;
    case Json::Kind::Null: out += "null"; return;
  }
}

void AppendCompact(std::string& out, const Json& v) {
  switch (v.kind()) {
    case Json::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.Members()) {
        if (!first) out += ',';
        first = false;
        AppendJSONString(out, key);
        out += ':';
        AppendCompact(out, value);
      }
      out += '}';
      return;
    }
    case Json::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.Items()) {
        if (!first) out += ',';
        first = false;
        AppendCompact(out, e);
      }
      out += ']';
      return;
    }
    // Containers must not reach this, or they would come out indented inside compact text.
    default: AppendJSON(out, v, 0);  // scalars print the same either way
  }
}

}  // namespace

std::string Json::dump() const {
  std::string out;
  AppendCompact(out, *this);
  return out;
}

std::string FormatJSON(const Json& v) {
  std::string out;
  AppendJSON(out, v, 0);
  return out;
}

// For placing a value inside text that is already indented: at depth 2 the members get 6 spaces
// and the closing brace 4, while the caller writes whatever precedes the first character.
void AppendFormattedJSON(std::string& out, const Json& v, int depth) { AppendJSON(out, v, depth); }

}  // namespace core
