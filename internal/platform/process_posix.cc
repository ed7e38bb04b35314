#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/platform/platform.h"

extern char** environ;

namespace platform {

core::Status RunAttached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return core::Fail("no command given");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::fflush(nullptr);  // what we printed must come before the child's output
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    if (rc == ENOENT && argv[0].find('/') == std::string::npos) {
      return core::Fail("exec: \"" + argv[0] + "\": executable file not found in $PATH");
    }
    return core::Fail(MakeOSError("fork/exec", argv[0], rc));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return core::Fail(MakeOSError("wait", argv[0], errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return core::Ok();
    return core::Fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    std::string name = strsignal(WTERMSIG(status));
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return core::Fail("signal: " + name);
  }
  return core::Fail("exit status unknown");
}

}  // namespace platform
