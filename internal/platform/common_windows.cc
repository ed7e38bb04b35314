// Text conversion, error codes and the console and byte writers shared by
// the Windows files.
#include <io.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/platform.h"
#include "internal/platform/windows_internal.h"

namespace platform::win {

// The first call measures and the second fills. Lengths are passed explicitly, so no terminator is
// counted. Empty text returns early because the conversion treats a length of zero as an error.
// With no flags set, malformed UTF-8 becomes replacement characters rather than a failure.
std::wstring Wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Many codes fold into one errno, and an unlisted one becomes EIO, so the detail is lost here; a
// caller that wants it in a message must keep the original code.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
    case ERROR_ENVVAR_NOT_FOUND: return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_BAD_EXE_FORMAT: return ENOEXEC;
    case ERROR_NOT_READY:
    case ERROR_BUSY: return EBUSY;
    case ERROR_OPERATION_ABORTED: return EINTR;
    default: return EIO;
  }
}

// Reads the thread's last error, so call it before any other system call can overwrite that.
core::Error LastError(std::string op, std::string path) {
  return MakeOSError(std::move(op), std::move(path), ErrnoOf(GetLastError()));
}

std::string FullPath(std::string_view path) {
  const std::wstring wpath = Wide(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(wpath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // On success the call returns the length without the terminator, but when the buffer is too
  // small, the size needed with it. A 300-character result first gives 301, and the second call
  // then gives 300.
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(wpath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  // Failure gives an empty string, also when the path outgrew the second buffer because the
  // current directory changed in between.
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  return Narrow(full);
}

// Grants full access to the current user and the local system account, and to nobody else. attrs_
// points to sd_, which points into acl_, so the object must stay in place as long as attrs_ is in
// use.
core::Status OwnerOnly::Build(bool folder) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return core::Fail(LastError("token", ""));
  DWORD n = 0;
  // This call is meant to fail: it only reports the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &n);
  user_.resize(n);
  const bool got = n > 0 && GetTokenInformation(token, TokenUser, user_.data(), n, &n);
  CloseHandle(token);
  if (!got) return core::Fail(LastError("token", ""));
  PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
  DWORD system_size = sizeof system_;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &system_size)) return core::Fail(LastError("sid", ""));
  const DWORD inherit = folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
  // Each entry's last DWORD is already the start of its SID, so it is subtracted to avoid counting
  // it twice. With a 28-byte user SID and the 12-byte system SID this is 8 + 2 * (12 - 4) + 28 +
  // 12 = 64.
  const DWORD size =
      sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(user) + GetLengthSid(system_);
  acl_.assign(size, 0);
  ACL* acl = reinterpret_cast<ACL*>(acl_.data());
  // The protected flag keeps the parent folder's inheritable entries from being added to this
  // list.
  if (!InitializeAcl(acl, size, ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, user) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, system_) ||
      !InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return core::Fail(LastError("acl", ""));
  attrs_ = {sizeof attrs_, &sd_, FALSE};
  return core::Ok();
}

HANDLE HandleOf(int fd) {
  switch (fd) {
    case 0: return GetStdHandle(STD_INPUT_HANDLE);
    case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2: return GetStdHandle(STD_ERROR_HANDLE);
    default: return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  }
}

// The mode query succeeds only on console handles, so files and pipes give false.
bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The system allocates the buffer and stores its address in buf, hence the cast and LocalFree.
// Inserts are ignored because no arguments are passed for them. "Access is denied." with its line
// break comes out as "Access is denied".
std::string SystemText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n > 0 ? Narrow(std::wstring_view(buf, n)) : std::string();
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

core::Error WriteFailureOf(DWORD code) {
  switch (code) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED: return ErrReaderGone();  // Wine's word for a pipe whose reader left
    case ERROR_OPERATION_ABORTED: return ErrInterrupted();
    // Keeps the system's own text beside the errno, as a code such as ERROR_WRITE_FAULT would
    // otherwise be a bare EIO.
    default: return WriteError(ErrnoOf(code), SystemText(code));
  }
}

core::Status WriteConsoleText(HANDLE h, std::string_view text) {
  std::wstring w = Wide(text);
  std::wstring_view rest = w;
  while (!rest.empty()) {
    DWORD n = 0;
    if (!WriteConsoleW(h, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr))
      return core::Fail(WriteFailureOf(GetLastError()));
    // A write that succeeds without taking anything would otherwise loop forever.
    if (n == 0) return core::Fail(WriteFailureOf(ERROR_WRITE_FAULT));
    rest.remove_prefix(n);
  }
  return core::Ok();
}

core::Status WriteBytes(HANDLE h, std::string_view text, bool refuse_after_interrupt) {
  if (refuse_after_interrupt && ControlEventCame()) return core::Fail(ErrInterrupted());
  CancellableIO cancellable;
  while (!text.empty()) {
    if (refuse_after_interrupt && cancellable.Interrupted()) return core::Fail(ErrInterrupted());
    DWORD n = 0;
    // WriteFile takes a 32-bit length, so a plain cast would turn 4 GiB into 0. At most 1 GiB goes
    // out per call: 2.5 GiB takes at least three.
    DWORD chunk = text.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(text.size());
    if (!WriteFile(h, text.data(), chunk, &n, nullptr)) return core::Fail(WriteFailureOf(GetLastError()));
    if (n == 0) return core::Fail(WriteFailureOf(ERROR_WRITE_FAULT));
    text.remove_prefix(n);
  }
  return core::Ok();
}

core::Status WriteText(HANDLE h, std::string_view text) {
  return IsConsole(h) ? WriteConsoleText(h, text) : WriteBytes(h, text);
}

// Writes a four-character reset sequence and looks at the cursor: it stays put if the console acts
// on the sequence and moves four columns if it prints it. Rows of four columns or fewer are
// refused, as the printed text could wrap.
bool CarriesOutSequences(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  static constexpr wchar_t kReset[] = L"\x1b[0m";
  constexpr DWORD n = 4;
  if (!GetConsoleScreenBufferInfo(out, &info) || info.dwSize.X <= static_cast<SHORT>(n)) return false;
  // At the start of the cursor's row, so that a sequence kept as text moves
  // the cursor along that row: no wrap, no scroll.
  const COORD start{0, info.dwCursorPosition.Y};
  wchar_t chars[n] = {};
  WORD attrs[n] = {};
  DWORD got_chars = 0, got_attrs = 0, done = 0;
  ReadConsoleOutputCharacterW(out, chars, n, start, &got_chars);
  ReadConsoleOutputAttribute(out, attrs, n, start, &got_attrs);
  if (!SetConsoleCursorPosition(out, start)) return false;
  CONSOLE_SCREEN_BUFFER_INFO after;
  const bool carried = WriteConsoleW(out, kReset, n, &done, nullptr) && GetConsoleScreenBufferInfo(out, &after) &&
                       after.dwCursorPosition.X == start.X && after.dwCursorPosition.Y == start.Y;
  // The sequence was printed as text, so the cells it covered get back their saved characters and
  // colours.
  if (!carried) {
    WriteConsoleOutputCharacterW(out, chars, got_chars, start, &done);
    WriteConsoleOutputAttribute(out, attrs, got_attrs, start, &done);
  }
  SetConsoleCursorPosition(out, info.dwCursorPosition);
  // A reset that was carried out also cleared the current colours, so they are set again.
  SetConsoleTextAttribute(out, info.wAttributes);
  return carried;
}

WORD CellAttributes(const ConsoleCell& cell, WORD own) {
  // ANSI numbers red, green, blue in bits 0-2; the console's in bits 2-0.
  auto console = [](int ansi) {
    // Swaps bits 0 and 2 and keeps bits 1 and 3: ANSI red 1 becomes 4, yellow 3 becomes 6, bright
    // blue 12 becomes 9.
    return static_cast<WORD>((ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2));
  };
  WORD fg = cell.fg >= 0 ? console(cell.fg) : static_cast<WORD>(own & 0x0F);
  WORD bg = cell.bg >= 0 ? console(cell.bg) : static_cast<WORD>((own >> 4) & 0x0F);
  if (cell.bold) fg |= FOREGROUND_INTENSITY;
  // The swap comes after bold, so the brightness moves to the background: own colours 0x07 with
  // bold and reverse give 0xF0.
  if (cell.reverse) std::swap(fg, bg);
  return static_cast<WORD>(fg | bg << 4);
}

}  // namespace platform::win
