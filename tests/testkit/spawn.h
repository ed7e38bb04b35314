// Internal to the testkit: what the portable runner and the system-specific
// halves (runner_posix.cc, runner_windows.cc) share.
#pragma once

#include <string>

#include "tests/testkit/fake_deployment.h"

namespace testkit {

Pairs MergeEnv(Pairs base, const Pairs& extra);

// A new, empty folder only this user can enter, below the system's folder
// for temporary files; empty with `error` set when none can be made.
std::string MakeTempDir(std::string* error);

}  // namespace testkit
