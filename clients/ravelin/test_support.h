// Shared helpers of the Ravelin client tests: decoding a JSON text into a
// model and reporting what it became, so that tables of cases can compare
// one line of expectations per input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "clients/runtime/model.h"

namespace ravelin_test {

// What decoding a text gave: the error text, or the member chosen (unions)
// and the model written back.
struct Outcome {
  std::string error;
  std::string member;
  std::string written;
};

// The name of the first member a union holds, "-" when it holds none.
template <class U>
std::string Chosen(const U& u) {
  const auto& d = U::UnionDescriptor();
  for (uint32_t i = 0; i < d.count; ++i) {
    const void* slot = reinterpret_cast<const char*>(&u) + d.members[i].offset;
    if (d.members[i].ops->present(slot)) return d.members[i].name;
  }
  return "-";
}

// An anyOf union whose first member is itself a union: the inner member's
// name when the inner union holds the body.
template <class U, class Inner>
std::string ChosenThrough(const U& u, const std::optional<Inner> U::* inner) {
  if (u.*inner) return Chosen(*(u.*inner));
  return Chosen(u);
}

template <class T>
Outcome Run(std::string_view json, const std::function<std::string(const T&)>& member = {}) {
  T v;
  Outcome o;
  if (auto st = v.UnmarshalJSON(json); !st) {
    o.error = st.error().Text();
    return o;
  }
  if (member) o.member = member(v);
  auto out = v.MarshalJSON();
  o.written = out ? *out : "marshal error: " + out.error().Text();
  return o;
}

// The same JSON with its keys sorted and no white space, as the models write it.
inline std::string Canonical(std::string_view json) { return nlohmann::json::parse(json).dump(); }

using Decoder = std::function<Outcome(std::string_view)>;

}  // namespace ravelin_test
