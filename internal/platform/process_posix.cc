/*
 * Runs a child program in the foreground and turns the way it ended into a core::Status.
 * RunAttached builds the argument and environment arrays, has Lookup resolve the program against
 * the child's PATH, flushes pending output, spawns, then blocks until the child ends. No file
 * actions redirect descriptors, so the child shares this process's standard streams.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "internal/platform/platform.h"

extern char** environ;

namespace platform {

namespace {

// The program `name` names, looked up in `path` (a PATH value) when it has no
// slash; the child's own PATH decides, not this process's.
std::string Lookup(const std::string& name, const std::string& path) {
  if (name.find('/') != std::string::npos) return name;
  std::size_t start = 0;
  // With `<=`, an empty PATH or a trailing colon still yields one last empty entry, read as the
  // current directory: "/a::/b" tries /a, then ".", then /b.
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

}  // namespace

core::Status RunAttached(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env, const std::string& dir) {
  if (argv.empty() || argv[0].empty()) return core::Fail("no command given");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> entries;
  std::string path_var;
  for (const auto& [k, v] : env) {
    entries.push_back(k + "=" + v);
    // If PATH is given twice, the last one decides the lookup, though both entries reach the
    // child.
    if (k == "PATH") path_var = v;
  }
  std::vector<char*> envp;
  // These pointers go into the strings of `entries`, so it must be complete by now: growing it
  // later could move them.
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = Lookup(argv[0], path_var);
  if (program.empty())
    return core::Fail(core::Error(
        std::make_shared<ProgramNotFound>("exec: \"" + argv[0] + "\": executable file not found in $PATH")));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The directory changes in the child only; this process keeps its own.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // What we printed must come before the child's output.
  std::fflush(nullptr);
  FlushStdKeeping();
  pid_t pid = 0;
  // The error comes back as the return value, so `rc` is used below, not errno.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (rc == ENOENT && argv[0].find('/') == std::string::npos) {
      return core::Fail(core::Error(
          std::make_shared<ProgramNotFound>("exec: \"" + argv[0] + "\": executable file not found in $PATH")));
    }
    return core::Fail(MakeOSError("fork/exec", argv[0], rc));
  }
  int status = 0;
  // A signal handler can interrupt the wait; retrying keeps the child from being left unreaped and
  // `status` from being read unset.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return core::Fail(MakeOSError("wait", argv[0], errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return core::Ok();
    return core::Fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    std::string name = strsignal(WTERMSIG(status));
    // Lowercases the first letter, so "Killed" is reported as "signal: killed".
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return core::Fail("signal: " + name);
  }
  return core::Fail("exit status unknown");
}

}  // namespace platform
