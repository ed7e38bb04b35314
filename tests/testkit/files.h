// What tests look at of files beside their content. Windows keeps no owner,
// group and other bits (only whether a file is read-only), so checks of
// modes such as 0600 are made where kFileModes says they mean something.
#pragma once

#include <string>

namespace testkit {

#ifdef _WIN32
inline constexpr bool kFileModes = false;
#else
inline constexpr bool kFileModes = true;
#endif

// The permission bits of `path` (following links); 0 when it has none.
unsigned ModeOf(const std::string& path);

// Whether permissions are no obstacle to this process (root on POSIX).
bool RunningAsRoot();

}  // namespace testkit
