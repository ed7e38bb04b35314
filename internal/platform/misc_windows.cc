// Process start (UTF-8 arguments, binary streams, the console's UTF-8 and
// virtual-terminal modes), temporary files and UUIDs on Windows.
#include <fcntl.h>
#include <io.h>
#include <rpc.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <random>

#include "internal/platform/platform.h"
#include "internal/platform/windows_internal.h"

namespace platform {
namespace {

// The console as the program found it, put back by the restore hook.
struct ConsoleOutputs {
  std::mutex mu;
  bool started = false;
  UINT output_cp = 0;
  HANDLE handle[2] = {nullptr, nullptr};  // standard output, standard error
  DWORD mode[2] = {0, 0};
  bool console[2] = {false, false};
  bool styles[2] = {false, false};
};

ConsoleOutputs& Outputs() {
  static ConsoleOutputs* c = new ConsoleOutputs;
  return *c;
}

void RestoreOutputs() {
  ConsoleOutputs& c = Outputs();
  std::lock_guard<std::mutex> l(c.mu);
  for (int i = 1; i >= 0; --i) {
    if (c.console[i]) SetConsoleMode(c.handle[i], c.mode[i]);
  }
  if (c.output_cp != 0) SetConsoleOutputCP(c.output_cp);
}

void RestoreAtExit() { win::RunRestoreHooks(); }

// An exception nobody catches and std::terminate skip the exit handlers:
// the console is put back here, then the previous handler ends the process.
std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void RestoreAndTerminate() {
  win::RunRestoreHooks();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(win::Narrow(wide[i]));
  LocalFree(wide);
  return out;
}

void InitStreams() {
  ConsoleOutputs& c = Outputs();
  {
    std::lock_guard<std::mutex> l(c.mu);
    if (c.started) return;
    c.started = true;
    // The same bytes as on POSIX: no "\r\n" for "\n", no end at a Ctrl-Z.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    bool any_console = false;
    for (int i = 0; i < 2; ++i) {
      HANDLE h = win::HandleOf(i + 1);
      DWORD mode = 0;
      if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) continue;
      any_console = true;
      c.handle[i] = h;
      c.mode[i] = mode;
      c.console[i] = true;
      DWORD want = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
      DWORD now = 0;
      const bool taken =
          (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
          (SetConsoleMode(h, want) && GetConsoleMode(h, &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);
      // A console may take the mode and still keep the sequences as text,
      // each byte a cell: styles only where they are seen carried out.
      c.styles[i] = taken && win::CarriesOutSequences(h);
      if (taken && !c.styles[i]) SetConsoleMode(h, mode);
    }
    if (any_console) {
      c.output_cp = GetConsoleOutputCP();
      SetConsoleOutputCP(CP_UTF8);
    }
  }
  win::AddRestoreHook(RestoreOutputs);
  std::atexit(RestoreAtExit);
  win::InstallControlHandler();
  g_previous_terminate = std::set_terminate(RestoreAndTerminate);
}

std::optional<bool> ConsoleShowsStyles(int fd) {
  if (fd != 1 && fd != 2) return std::nullopt;
  ConsoleOutputs& c = Outputs();
  std::lock_guard<std::mutex> l(c.mu);
  int i = fd - 1;
  if (!c.console[i]) return std::nullopt;
  return c.styles[i];
}

// The console screen decodes UTF-8 itself; the C library's locale plays no part.
void UseUTF8CharacterLocale() {}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  std::wstring wmode = win::Wide(mode);
  return _wfopen(win::Wide(path).c_str(), wmode.c_str());
}

std::FILE* CreateTempFile(const std::string& prefix, std::string* path) {
  wchar_t dir[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH + 1) {
    errno = ENOENT;
    return nullptr;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[rd() % (sizeof kLetters - 1)];
    std::wstring full = std::wstring(dir, n) + win::Wide(name);
    HANDLE h =
        CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      errno = win::ErrnoOf(GetLastError());
      return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      CloseHandle(h);
      DeleteFileW(full.c_str());
      errno = EMFILE;
      return nullptr;
    }
    std::FILE* f = _fdopen(fd, "w+b");
    if (f == nullptr) {
      int e = errno;
      _close(fd);
      DeleteFileW(full.c_str());
      errno = e;
      return nullptr;
    }
    *path = win::Narrow(full);
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

// Large pages need a privilege ordinary users lack; nothing to ask for.
void AdviseHugePages(char*, std::size_t) {}

unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

bool LocalTime(std::time_t t, std::tm* out) { return localtime_s(out, &t) == 0; }

std::string NewUUID() {
  UUID u;
  UuidCreate(&u);
  char out[37];
  std::snprintf(out, sizeof out, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(u.Data1), u.Data2, u.Data3, u.Data4[0], u.Data4[1], u.Data4[2], u.Data4[3],
                u.Data4[4], u.Data4[5], u.Data4[6], u.Data4[7]);
  return out;
}

}  // namespace platform
