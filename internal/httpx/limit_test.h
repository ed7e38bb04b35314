// Running a test step under an address-space limit: in a child process whose
// limit sits a set amount above what it already maps, so a case can show
// what happens when memory runs out at a size the test chooses. Where no
// such limit can be set (Windows, sanitizer builds, which map far more than
// they use), CORVANE_NO_AS_LIMIT is defined and the cases are skipped.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define CORVANE_NO_AS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CORVANE_NO_AS_LIMIT 1
#endif
#endif

#ifndef CORVANE_NO_AS_LIMIT
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace httpx::testing {

#ifndef CORVANE_NO_AS_LIMIT
inline size_t MappedBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  int got = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  return got == 1 ? pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// `fn(true)` then, under a limit of what the child then maps plus `room`,
// `fn(false)`, in a child process; the second result, or why there is none.
// The first run sets up what the transport sets up once (its handles, the
// allocator's arenas), so that is not counted against the room.
inline std::string UnderLimit(size_t room, const std::function<std::string(bool warm_up)>& fn) {
  int p[2];
  if (::pipe(p) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    ::alarm(60);
    fn(true);
    rlimit lim{MappedBytes() + room, RLIM_INFINITY};
    std::string out = ::setrlimit(RLIMIT_AS, &lim) == 0 ? fn(false) : "setrlimit failed";
    auto w = ::write(p[1], out.data(), out.size());
    (void)w;
    ::_exit(0);
  }
  ::close(p[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return out;
}
#endif

}  // namespace httpx::testing
