// Process start, locale, temporary files, memory advice and UUIDs on POSIX.
#include <fcntl.h>
#include <langinfo.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "internal/platform/platform.h"
#include "internal/platform/posix_internal.h"

namespace platform {

namespace {
// Stays 0 until HoldStandardStreams has run, so ClosedAtStart answers false for every descriptor
// before that.
std::atomic<unsigned> g_closed_at_start = 0;  // bit n: descriptor n
}  // namespace

namespace posix {

// A standard descriptor left closed would be given to the next file opened, and output meant for
// the stream would land in that file.
void HoldStandardStreams() {
  static std::once_flag once;
  std::call_once(once, [] {
    unsigned closed = 0;
    for (int fd = 0; fd < 3; ++fd) {
      if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      closed |= 1u << fd;
      // Every lower number is taken by now, so this one is what open gives.
      // Not closed on exec: what the program starts finds the place held too.
      int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      // A higher number means something else took fd after the check; the spare descriptor is not
      // needed.
      if (held > fd) close(held);
    }
    g_closed_at_start = closed;
  });
}

// With 0 and 2 closed the mask is 5, and 5 >> 2 leaves bit 0 set for fd 2. The range check comes
// first, as a negative shift is undefined.
bool ClosedAtStart(int fd) { return fd >= 0 && fd < 3 && ((g_closed_at_start.load() >> fd) & 1u) != 0; }

}  // namespace posix

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void InitStreams() { posix::HoldStandardStreams(); }

std::optional<bool> ConsoleShowsStyles(int) { return std::nullopt; }

void UseUTF8CharacterLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs != nullptr && std::strcmp(cs, "UTF-8") == 0) return;
  // A setlocale that fails changes nothing, so with neither name installed the environment's
  // locale stays.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

core::Result<std::unique_ptr<ConsoleScreen>> OpenConsoleScreen() {
  return core::Fail("no console screen on this system");
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// The caller owns the stream and the file's removal; `path` is set only on success.
std::FILE* CreateTempFile(const std::string& prefix, std::string* path) {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string tmpl = (dir / (prefix + "XXXXXX")).string();
  // Replaces the X's in place, so tmpl then holds the real name.
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) {
    // Saved because close and unlink may overwrite it.
    int e = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    errno = e;
    return nullptr;
  }
  *path = tmpl;
  return f;
}

void AdviseHugePages([[maybe_unused]] char* p, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (size < 4 * kHuge) return;
  // Start rounds up and end down, keeping the advice to whole 2 MiB pages inside the buffer: 8 MiB
  // at address 5 MiB gives 6 to 12 MiB.
  auto start = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on, which can be fewer than those online.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

bool LocalTime(std::time_t t, std::tm* out) { return localtime_r(&t, out) != nullptr; }

std::string NewUUID() {
  uuid_t u;
  uuid_generate_random(u);
  // 36 characters and the terminating NUL.
  char out[37];
  uuid_unparse_lower(u, out);
  return out;
}

}  // namespace platform
