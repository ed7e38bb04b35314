// Reading the generated models' optional fields (an accessor's value pointer
// and presence pair) and writing a record's optional fields.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/corvane/records.h"
#include "internal/corvane/timefmt.h"

namespace corvane {

// The text of an optional text or enum field; empty when absent.
template <class Ok>
std::string textOf(const Ok& ok) {
  if (!ok.first) return {};
  if constexpr (std::is_constructible_v<std::string, decltype(*ok.first)>) {
    return std::string(*ok.first);
  } else {
    return ok.first->String();
  }
}

// The text of an optional enum field; empty when absent.
template <class Ok>
std::string enumOf(const Ok& ok) {
  return ok.first ? ok.first->String() : std::string();
}

// An optional number field as a double.
template <class Ok>
std::optional<double> floatOf(const Ok& ok) {
  if (!ok.first) return std::nullopt;
  return static_cast<double>(*ok.first);
}

// An optional time as the records write it; empty when absent.
template <class Ok>
std::string timeOf(const Ok& ok) {
  return ok.first ? FmtTime(*ok.first) : std::string();
}

// Empty texts are left out of a written record.
inline void putText(Json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

inline void putList(Json& j, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) j[key] = v;
}

}  // namespace corvane
