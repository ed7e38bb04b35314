// Files by their wide names. Of the permission modes, read-only is an
// attribute; an owner-only mode (nothing for group and others) becomes a
// protected DACL for the user and SYSTEM, on the files written and the
// folders made, so a file's privacy does not hang on the folder it is in.
#include <io.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "internal/platform/platform.h"
#include "internal/platform/shared.h"
#include "internal/platform/windows_internal.h"
// After <windows.h>, whose types it uses.
#include <winioctl.h>

namespace platform {
namespace {

bool IsSep(char c) { return shared::IsWindowsSeparator(c); }
size_t RootLength(std::string_view p) { return shared::WindowsRootLength(p); }

std::string DirName(const std::string& path) {
  size_t root = RootLength(path);
  size_t end = path.size();
  while (end > root && IsSep(path[end - 1])) --end;
  size_t slash = end;
  while (slash > root && !IsSep(path[slash - 1])) --slash;
  if (slash <= root) return root > 0 ? path.substr(0, root) : ".";
  size_t cut = slash - 1;
  while (cut > root && IsSep(path[cut - 1])) --cut;
  return path.substr(0, cut);
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

HANDLE OpenRead(const std::string& path, DWORD flags = 0) {
  return CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

bool Missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
         code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE || code == ERROR_DIRECTORY;
}

bool OwnerOnlyMode(unsigned mode) { return (mode & 077) == 0; }

core::Result<std::string> ReadHandle(HANDLE h, const std::string& path, std::size_t limit) {
  std::string out;
  char buf[16384];
  for (;;) {
    std::size_t room = limit - out.size();
    DWORD want = room < sizeof buf ? static_cast<DWORD>(room + 1) : static_cast<DWORD>(sizeof buf);
    DWORD n = 0;
    if (!::ReadFile(h, buf, want, &n, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) break;
      return core::Fail(win::LastError("read", path));
    }
    if (n == 0) break;
    out.append(buf, n);
    if (out.size() > limit)
      return core::Fail(
          core::WrapText(ErrTooLarge(), "read " + path + ": larger than " + std::to_string(limit) + " bytes"));
  }
  return out;
}

}  // namespace

const core::Error& ErrNoConfigDir() {
  static const core::Error e = core::Error::New("%AppData% is not defined");
  return e;
}

core::Result<std::string> UserConfigDirFrom(const std::optional<std::string>& xdg,
                                            const std::optional<std::string>& home) {
  // The POSIX rule, kept for callers that name those variables themselves.
  if (xdg && !xdg->empty() && IsAbsolutePath(*xdg)) return *xdg;
  if (home && !home->empty()) return JoinPath(*home, ".config");
  return core::Fail(ErrNoConfigDir());
}

core::Result<std::string> UserConfigDirIn(const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  auto appdata = lookup("APPDATA");
  if (appdata && !appdata->empty()) return *appdata;
  return core::Fail(ErrNoConfigDir());
}

std::string DefaultConfigFileDisplay() { return "%APPDATA%\\corvane\\.env"; }

char PathSeparator() { return '\\'; }

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return IsSep(dir.back()) ? dir + name : dir + "\\" + name;
}

bool IsAbsolutePath(std::string_view path) {
  size_t root = RootLength(path);
  // "C:x" and "\x" depend on a current drive or folder.
  return root >= 3 || (root > 0 && path.size() >= 2 && IsSep(path[0]) && IsSep(path[1]));
}

std::string ResolvePath(const std::string& base, const std::string& path) {
  const bool drive_relative = RootLength(path) == 2;
  const bool on_base_drive =
      drive_relative && RootLength(base) >= 2 && base[1] == ':' &&
      std::tolower(static_cast<unsigned char>(base[0])) == std::tolower(static_cast<unsigned char>(path[0]));
  if (!base.empty() && drive_relative && !on_base_drive) {
    // Another drive's current folder is known to the process alone.
    if (std::string full = win::FullPath(path); !full.empty()) return full;
  }
  return ResolveWindowsPath(base, path);
}

core::Result<std::string> Getwd() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  if (n == 0) return core::Fail(win::LastError("getwd", ""));
  buf.resize(n);
  return win::Narrow(buf);
}

core::Status MkdirAll(const std::string& path, unsigned mode) {
  if (path.empty()) return core::Fail(MakeOSError("mkdir", path, ENOENT));
  DWORD attrs = GetFileAttributesW(win::Wide(path).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return core::Ok();
    return core::Fail(MakeOSError("mkdir", path, ENOTDIR));
  }
  std::string parent = DirName(path);
  if (parent != path && parent != "." && RootLength(parent) != parent.size()) {
    if (auto s = MkdirAll(parent, mode); !s) return s;
  }
  win::OwnerOnly owner_only;
  SECURITY_ATTRIBUTES* attrs_for_new = nullptr;
  if (OwnerOnlyMode(mode)) {
    if (auto s = owner_only.Build(true); !s) return core::Fail(core::Wrap(s.error(), "mkdir " + path));
    attrs_for_new = owner_only.attrs();
  }
  if (!CreateDirectoryW(win::Wide(path).c_str(), attrs_for_new)) {
    DWORD code = GetLastError();
    attrs = GetFileAttributesW(win::Wide(path).c_str());
    // Lost a race with another creator, or a trailing separator in the path.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return core::Ok();
    return core::Fail(MakeOSError("mkdir", path, win::ErrnoOf(code)));
  }
  return core::Ok();
}

namespace {

// What the symbolic link at `path` holds, made a path on its own: none when
// `path` is no symbolic link (another kind of reparse point, say).
std::optional<std::string> LinkTarget(const std::string& path) {
  Handle f{CreateFileW(win::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (!f.ok()) return std::nullopt;
  // The documented layout of a symbolic link's reparse data; the names are
  // in the path buffer, at byte offsets from its start.
  struct SymlinkData {
    ULONG tag;
    USHORT data_length, reserved;
    USHORT substitute_offset, substitute_length, print_offset, print_length;
    ULONG flags;
  };
  constexpr ULONG kRelative = 1;
  std::vector<unsigned char> buf(16 * 1024);
  DWORD n = 0;
  if (!DeviceIoControl(f.h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()), &n,
                       nullptr) ||
      n < sizeof(SymlinkData))
    return std::nullopt;
  SymlinkData head;
  std::memcpy(&head, buf.data(), sizeof head);
  if (head.tag != IO_REPARSE_TAG_SYMLINK) return std::nullopt;
  auto name = [&](USHORT offset, USHORT length) -> std::optional<std::wstring> {
    if (length == 0 || sizeof head + offset + length > n) return std::nullopt;
    std::wstring w(length / sizeof(wchar_t), L'\0');
    std::memcpy(w.data(), buf.data() + sizeof head + offset, w.size() * sizeof(wchar_t));
    return w;
  };
  auto target = name(head.substitute_offset, head.substitute_length);
  if (!target) target = name(head.print_offset, head.print_length);
  if (!target) return std::nullopt;
  // An absolute target comes in the object manager's form: \??\C:\... or
  // \??\UNC\server\share\...
  if (target->rfind(L"\\?\?\\UNC\\", 0) == 0) {
    *target = L"\\\\" + target->substr(8);
  } else if (target->rfind(L"\\?\?\\", 0) == 0) {
    *target = target->substr(4);
  }
  std::string out = win::Narrow(*target);
  // A relative target is read from the link's folder ("\x" on its drive).
  if (head.flags & kRelative) out = ResolveWindowsPath(DirName(path), out);
  return out;
}

// The file a symbolic link at `path` leads to, so an atomic replace keeps the
// link; `path` itself when it is no link. A link whose target is missing
// leads to that target, which the write then creates.
core::Result<std::string> ResolveLinks(const std::string& path) {
  const std::wstring wpath = win::Wide(path);
  DWORD attrs = GetFileAttributesW(wpath.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  Handle f{CreateFileW(wpath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.ok()) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = GetFinalPathNameByHandleW(f.h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
      if (n == 0) return path;
      if (n < buf.size()) {
        buf.resize(n);
        break;
      }
      buf.resize(n);
    }
    // The name comes as \\?\C:\... or \\?\UNC\server\share\...
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) return win::Narrow(L"\\\\" + buf.substr(8));
    if (buf.rfind(L"\\\\?\\", 0) == 0) return win::Narrow(buf.substr(4));
    return win::Narrow(buf);
  }
  // Nothing to open at the end: the links are followed one by one.
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    attrs = GetFileAttributesW(win::Wide(at).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return at;
    auto next = LinkTarget(at);
    if (!next) return at;
    at = std::move(*next);
  }
  return core::Fail(MakeOSError("open", path, ELOOP));
}

// A replace that meets the target open elsewhere (an antivirus scanner, an
// indexer, an editor) is tried again for about a second.
bool MomentaryConflict(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplacePauseMs = 50;

// Removes what earlier writes of `target` that never finished left beside
// it; a name that cannot be removed (one a process still has open) stays,
// and the write goes on.
void RemoveStaleTemporaries(const std::string& dir, const std::string& target) {
  const std::string base = BaseName(target);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(win::Wide(JoinPath(dir, "." + base + ".tmp-*")).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> stale;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (shared::IsTemporaryOf(win::Narrow(found.cFileName), base, true)) stale.emplace_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  for (const auto& name : stale) DeleteFileW(win::Wide(JoinPath(dir, win::Narrow(name))).c_str());
}

}  // namespace

core::Result<std::string> WrittenPath(const std::string& path) { return ResolveLinks(path); }

core::Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& opts) {
  auto resolved = ResolveLinks(path);
  if (!resolved) return core::Fail(resolved.error());
  const std::string& target = *resolved;
  const std::string dir = DirName(target);
  if (auto s = MkdirAll(dir, opts.dir_mode); !s) return s;

  bool read_only = (opts.mode & 0200) == 0;
  if (opts.refuse_read_only) {
    DWORD attrs = GetFileAttributesW(win::Wide(target).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
      return core::Fail(MakeOSError("open", target, EACCES));
  }
  if (opts.keep_existing_mode) {
    DWORD attrs = GetFileAttributesW(win::Wide(target).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) read_only = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  }

  // Owner-only from its creation on, whatever the folder would pass down or
  // the replaced file carried, so the content is never readable by others.
  win::OwnerOnly owner_only;
  SECURITY_ATTRIBUTES* security = nullptr;
  if (OwnerOnlyMode(opts.mode)) {
    if (auto s = owner_only.Build(false); !s) return core::Fail(core::Wrap(s.error(), "chmod " + target));
    security = owner_only.attrs();
  }

  if (opts.remove_stale_temporaries) RemoveStaleTemporaries(dir, target);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::wstring tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    std::string name = "." + BaseName(target) + ".tmp-";
    for (int i = 0; i < 6; ++i) name += kLetters[rd() % (sizeof kLetters - 1)];
    tmp = win::Wide(JoinPath(dir, name));
    h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return core::Fail(win::LastError("open", target));
  auto fail = [&](core::Error e) -> core::Status {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return core::Fail(std::move(e));
  };
  while (!data.empty()) {
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!WriteFile(h, data.data(), chunk, &n, nullptr)) return fail(win::LastError("write", target));
    data.remove_prefix(n);
  }
  if (!FlushFileBuffers(h)) return fail(win::LastError("sync", target));
  BOOL closed = CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
  if (!closed) return fail(win::LastError("close", target));
  // A read-only target refuses to be replaced; the new file carries the
  // attribute instead.
  std::wstring wtarget = win::Wide(target);
  DWORD old_attrs = GetFileAttributesW(wtarget.c_str());
  if (old_attrs != INVALID_FILE_ATTRIBUTES && (old_attrs & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(wtarget.c_str(), old_attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(tmp.c_str(), wtarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
    const DWORD code = GetLastError();
    if (attempt < kReplaceAttempts && MomentaryConflict(code)) {
      Sleep(kReplacePauseMs);
      continue;
    }
    core::Error e = MakeOSError("rename", target, win::ErrnoOf(code));
    if (old_attrs != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(wtarget.c_str(), old_attrs);
    return fail(std::move(e));
  }
  if (read_only) SetFileAttributesW(wtarget.c_str(), FILE_ATTRIBUTE_READONLY);
  return core::Ok();
}

core::Result<std::string> ReadFile(const std::string& path) {
  Handle f{OpenRead(path)};
  if (!f.ok()) return core::Fail(win::LastError("open", path));
  return ReadHandle(f.h, path, static_cast<std::size_t>(-1) - 1);
}

core::Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
  DWORD attrs = GetFileAttributesW(win::Wide(path).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
    return core::Fail(core::WrapText(ErrNotRegular(), "open " + path + ": not a regular file"));
  Handle f{OpenRead(path)};
  if (!f.ok()) return core::Fail(win::LastError("open", path));
  // Pipes and devices (CON, NUL, \\.\pipe\x) are no files.
  if (GetFileType(f.h) != FILE_TYPE_DISK)
    return core::Fail(core::WrapText(ErrNotRegular(), "open " + path + ": not a regular file"));
  return ReadHandle(f.h, path, limit);
}

core::Result<std::string> ReadFileWithin(const core::Context& ctx, const std::string& path, std::size_t limit) {
  Handle f{OpenRead(path)};
  if (!f.ok()) return core::Fail(win::LastError("open", path));
  auto out = ReadHandle(f.h, path, limit);
  // A cancelled run reports its cancellation, not what was read meanwhile.
  if (auto e = ctx.Err()) return core::Fail(*e);
  return out;
}

core::Status Chmod(const std::string& path, unsigned mode) {
  int pmode = _S_IREAD | ((mode & 0200) ? _S_IWRITE : 0);
  if (_wchmod(win::Wide(path).c_str(), pmode) != 0) return core::Fail(MakeOSError("chmod", path, errno));
  return core::Ok();
}

core::Result<FileKind> KindOf(const std::string& path, bool follow_links) {
  std::wstring w = win::Wide(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (Missing(code)) return FileKind::kMissing;
    return core::Fail(MakeOSError(follow_links ? "stat" : "lstat", path, win::ErrnoOf(code)));
  }
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (!follow_links) return FileKind::kSymlink;
    // What the link points to: opening follows it.
    Handle f{CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!f.ok()) {
      DWORD code = GetLastError();
      if (Missing(code)) return FileKind::kMissing;
      return core::Fail(MakeOSError("stat", path, win::ErrnoOf(code)));
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(f.h, &info)) return core::Fail(win::LastError("stat", path));
    attrs = info.dwFileAttributes;
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kDirectory;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return FileKind::kOther;
  return FileKind::kRegular;
}

core::Result<bool> SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  for (auto [p, info] : {std::pair{&a, &ia}, std::pair{&b, &ib}}) {
    Handle f{CreateFileW(win::Wide(*p).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!f.ok()) {
      DWORD code = GetLastError();
      if (Missing(code)) return false;
      return core::Fail(MakeOSError("stat", *p, win::ErrnoOf(code)));
    }
    if (!GetFileInformationByHandle(f.h, info)) return core::Fail(win::LastError("stat", *p));
  }
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace platform
