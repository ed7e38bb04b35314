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

#ifndef _WIN32
// For a run as nobody (uid 65534) started by root: opens `root` and all
// below it to everyone and copies the program under test there, since the
// build tree may sit under a folder only its owner can enter. The copy's
// path, or "" when a folder above `root` is closed to nobody too.
std::string ProgramOpenToNobody(const std::string& root);
#endif

}  // namespace testkit
