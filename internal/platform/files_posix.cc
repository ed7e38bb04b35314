/*
 * Paths, folders and whole-file reads and writes on POSIX calls, with failures returned as errors
 * built from errno. The core is the atomic write: links are resolved to the real target, its
 * folder is made, the data goes into a temporary file beside it, and a rename puts that in place,
 * so a reader opening the name finds the old content or the new, not a part. The path helpers work
 * on text alone, while the file queries ask the system afresh on each call and keep no state
 * between them.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "internal/platform/platform.h"
#include "internal/platform/shared.h"

namespace platform {
namespace {

// Cuts at the last slash by text alone: "/etc/x" gives "/etc", "/x" gives "/" and "x" gives ".". A
// trailing slash counts, so "a/b/" gives "a/b".
std::string DirName(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links at `path` (also dangling ones) to the name that is
// really written, so an atomic replace keeps a dotfile link intact.
core::Result<std::string> ResolveLinks(std::string path) {
  // The cap ends a cycle such as a -> b -> a, which comes out as ELOOP after 40 links.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // A failed lstat is no error here: a name that doesn't exist yet is the one the write will
    // create.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) return core::Fail(MakeOSError("readlink", path, errno));
    // readlink adds no terminating NUL, so the length has to come from n.
    std::string target(buf, static_cast<size_t>(n));
    // A relative target counts from the link's own folder, not the working directory:
    // "/home/u/.env" holding "dots/env" leads to "/home/u/dots/env".
    path = (!target.empty() && target[0] == '/') ? target : DirName(path) + "/" + target;
  }
  return core::Fail(MakeOSError("open", path, ELOOP));
}

// write may take only part of the data or be interrupted by a signal, so it loops until nothing is
// left. `name` serves only for the error, which lets callers report the target instead of the
// temporary.
core::Status WriteAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Fail(MakeOSError("write", name, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return core::Ok();
}

}  // namespace

const core::Error& ErrNoConfigDir() {
  static const core::Error e = core::Error::New("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return e;
}

core::Result<std::string> UserConfigDirFrom(const std::optional<std::string>& xdg,
                                            const std::optional<std::string>& home) {
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and
  // is ignored rather than resolved against whatever the working directory is.
  if (xdg && !xdg->empty() && (*xdg)[0] == '/') return *xdg;
  // Also reached when xdg is set but relative: xdg "conf" with home "/home/u" gives
  // "/home/u/.config".
  if (home && !home->empty()) return *home + "/.config";
  return core::Fail(ErrNoConfigDir());
}

core::Result<std::string> UserConfigDirIn(const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  return UserConfigDirFrom(lookup("XDG_CONFIG_HOME"), lookup("HOME"));
}

std::string DefaultConfigFileDisplay() { return "~/.config/corvane/.env"; }

char PathSeparator() { return '/'; }

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

// An absolute path ignores the base, and an empty one stays empty. Dots are not collapsed: base
// "/w" with "../x" gives "/w/../x".
std::string ResolvePath(const std::string& base, const std::string& path) {
  if (base.empty() || path.empty() || IsAbsolutePath(path)) return path;
  return JoinPath(base, path);
}

core::Result<std::string> Getwd() {
  std::string buf(PATH_MAX, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return core::Fail(MakeOSError("getwd", "", errno));
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// Makes missing parents first by calling itself on DirName, with the same mode for each folder it
// creates. Folders already there keep their mode, and a file in the way gives ENOTDIR.
core::Status MkdirAll(const std::string& path, unsigned mode) {
  if (path.empty()) return core::Fail(MakeOSError("mkdir", path, ENOENT));
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return core::Ok();
    return core::Fail(MakeOSError("mkdir", path, ENOTDIR));
  }
  std::string parent = DirName(path);
  // "." and "/" end the recursion.
  if (parent != path && parent != "." && parent != "/") {
    if (auto s = MkdirAll(parent, mode); !s) return s;
  }
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    // Saved because the stat below may overwrite errno, and the error should tell why mkdir
    // failed.
    int e = errno;
    // Lost a race with another creator, or a trailing "/" in the path.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return core::Ok();
    return core::Fail(MakeOSError("mkdir", path, e));
  }
  return core::Ok();
}

namespace {

// Removes what earlier writes of `target` that never finished left beside
// it; a name that cannot be removed stays, and the write goes on.
void RemoveStaleTemporaries(const std::string& dir, const std::string& target) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const std::string base = BaseName(target);
  std::vector<std::string> stale;
  while (struct dirent* e = readdir(d)) {
    if (shared::IsTemporaryOf(e->d_name, base, false)) stale.emplace_back(e->d_name);
  }
  // Deleted only after the scan, since changing a folder while readdir walks it leaves open which
  // entries are still returned. Names are taken relative to the open folder.
  for (const auto& name : stale) unlinkat(dirfd(d), name.c_str(), 0);
  closedir(d);
}

}  // namespace

core::Result<std::string> WrittenPath(const std::string& path) { return ResolveLinks(path); }

// Up to the rename the old target stays untouched, and each failure after the temporary exists
// goes through `fail`, which removes it. Errors name the target, as the temporary's name would
// mean nothing to the caller.
core::Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& opts) {
  auto resolved = ResolveLinks(path);
  if (!resolved) return core::Fail(resolved.error());
  const std::string& target = *resolved;
  const std::string dir = DirName(target);
  if (auto s = MkdirAll(dir, opts.dir_mode); !s) return s;

  mode_t mode = static_cast<mode_t>(opts.mode);
  if (opts.keep_existing_mode || opts.refuse_read_only) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
      // Must be asked explicitly: rename needs write permission on the folder, not on the file it
      // replaces, so a read-only file would otherwise be replaced without complaint.
      if (opts.refuse_read_only && (st.st_mode & S_IWUSR) == 0) return core::Fail(MakeOSError("open", target, EACCES));
      if (opts.keep_existing_mode) mode = st.st_mode & 07777;
    }
  }

  // Runs before mkostemp, so this write's own temporary cannot be among those removed.
  if (opts.remove_stale_temporaries) RemoveStaleTemporaries(dir, target);
  // In the target's folder because rename cannot cross file systems. mkostemp replaces the six X's
  // in place, so `tmp` then holds the real name.
  std::string tmp = dir + "/." + BaseName(target) + ".tmp-XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return core::Fail(MakeOSError("open", target, errno));
  auto fail = [&](core::Error e) -> core::Status {
    if (fd >= 0) close(fd);
    unlink(tmp.c_str());
    return core::Fail(std::move(e));
  };
  // Permission first, so the content is never readable by others, not even briefly.
  if (fchmod(fd, mode) != 0) return fail(MakeOSError("chmod", target, errno));
  if (auto s = WriteAll(fd, data, target); !s) return fail(s.error());
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // empty or partial file.
  if (fsync(fd) != 0) return fail(MakeOSError("sync", target, errno));
  int c = close(fd);
  // Keeps `fail` from closing the descriptor a second time, when its number may already belong to
  // another thread's file.
  fd = -1;
  if (c != 0) return fail(MakeOSError("close", target, errno));
  if (rename(tmp.c_str(), target.c_str()) != 0) return fail(MakeOSError("rename", target, errno));
  // Make the rename itself durable; a folder that cannot be synced is no failure.
  if (int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return core::Ok();
}

core::Result<std::string> ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(MakeOSError("open", path, errno));
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may change errno.
      int e = errno;
      close(fd);
      return core::Fail(MakeOSError("read", path, e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

core::Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return core::Fail(MakeOSError("open", path, errno));
  auto fail = [&](core::Error e) -> core::Result<std::string> {
    close(fd);
    return core::Fail(std::move(e));
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(MakeOSError("stat", path, errno));
  // Checked on the open descriptor rather than the path, so the file judged is the very one read
  // below.
  if (!S_ISREG(st.st_mode)) return fail(core::WrapText(ErrNotRegular(), "open " + path + ": not a regular file"));
  std::string out;
  char buf[16384];
  for (;;) {
    // One byte past the limit is enough to tell that the file is too long.
    std::size_t room = limit - out.size();
    // With limit 10 the first read asks for 11 bytes: getting 11 means too long, while a file of
    // exactly 10 leaves room 0, and the next read asks for 1 and meets the end. The subtraction
    // cannot wrap, as a larger `out` has already returned.
    std::size_t want = room < sizeof buf ? room + 1 : sizeof buf;
    ssize_t n = read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(MakeOSError("read", path, errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > limit)
      return fail(core::WrapText(ErrTooLarge(), "read " + path + ": larger than " + std::to_string(limit) + " bytes"));
  }
  close(fd);
  return out;
}

core::Status Chmod(const std::string& path, unsigned mode) {
  if (chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return core::Fail(MakeOSError("chmod", path, errno));
  return core::Ok();
}

// kSymlink can come out only when links are not followed; with follow_links a dangling link counts
// as kMissing.
core::Result<FileKind> KindOf(const std::string& path, bool follow_links) {
  struct stat st;
  int r = follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (r != 0) {
    // ENOTDIR means that a part of the path leading to the name is a file, so nothing can exist
    // there either.
    if (errno == ENOENT || errno == ENOTDIR) return FileKind::kMissing;
    return core::Fail(MakeOSError(follow_links ? "stat" : "lstat", path, errno));
  }
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  if (S_ISLNK(st.st_mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

// Follows links, so a link and its target are the same file, as are two hard links. If either is
// missing the answer is false, even for two equal paths.
core::Result<bool> SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return core::Fail(MakeOSError("stat", a, errno));
  }
  if (stat(b.c_str(), &sb) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return core::Fail(MakeOSError("stat", b, errno));
  }
  // Inode numbers are unique only within one device, so both must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
