// Standard output and error on POSIX: the C library's streams, flushed on
// every write.
#include <cstdio>
#include <mutex>

#include "internal/platform/platform.h"

namespace platform {

bool WriteStd(int fd, std::string_view text) {
  std::FILE* f = fd == 1 ? stdout : fd == 2 ? stderr : nullptr;
  if (f == nullptr) return false;
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  std::size_t n = std::fwrite(text.data(), 1, text.size(), f);
  return std::fflush(f) == 0 && n == text.size();
}

bool StdIsTerminal(int fd) { return IsTerminal(fd); }

}  // namespace platform
