// The JSON text rules every writer of the tree shares: string escapes and
// the shortest number forms, as the services' other clients write them.
#pragma once

#include <string>
#include <string_view>

namespace core {

// `s` as a JSON string: quotes, backslash and control characters escaped,
// "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 written as U+FFFD.
void AppendJSONString(std::string& out, std::string_view s);

// Shortest text that reads back as the same float, plain or in exponent form
// at the given thresholds (JSON: below 1e-6 or from 1e21; parameters use %g
// rules: exponent below -4 or from 6). Finite values only, except
// FormatFloat32Param, which writes "NaN", "+Inf" and "-Inf".
std::string FormatFloat32JSON(float v);
std::string FormatFloat64JSON(double v);
std::string FormatFloat32Param(float v);

}  // namespace core
