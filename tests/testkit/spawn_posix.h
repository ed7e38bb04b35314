// Internal to the testkit on POSIX: starting a child from a prepared image,
// shared by the plain runner and the pseudo-terminal driver.
#pragma once

#include <string>
#include <vector>

#include "tests/testkit/spawn.h"

namespace testkit {

// argv/envp built before fork, so the child only makes async-signal-safe calls.
struct ExecImage {
  ExecImage(const std::string& binary, const std::vector<std::string>& args, const Pairs& env, std::string dir);
  // chdir + execve; on failure writes errno to error_fd and exits with 127.
  [[noreturn]] void ExecInChild(int error_fd) const;

  std::vector<std::string> strings;
  std::vector<char*> argv, envp;
  std::string workdir;
};

// The errno the child reported through its close-on-exec pipe, 0 when exec worked.
int ReadExecError(int error_fd);
void IgnoreSigpipe();

}  // namespace testkit
