// UUID text checks; making new ones needs the system's randomness and is
// platform::NewUUID.
#pragma once

#include <string_view>

namespace core {

// Whether `s` is a UUID in its 36-character text form
// ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", hex digits in either case).
bool IsUUIDText(std::string_view s);

}  // namespace core
