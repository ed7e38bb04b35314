#include "internal/config/envfile.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include "internal/config/config.h"
#include "internal/config/dotenv.h"
#include "internal/core/text.h"
#include "internal/platform/lock.h"
#include "internal/platform/platform.h"

namespace config {
namespace {

std::vector<std::string> SplitLines(std::string_view content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = content.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(content.substr(start));
      return lines;
    }
    lines.emplace_back(content.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Either byte-order mark of UTF-16; neither byte occurs in UTF-8 text.
bool IsUTF16(std::string_view content) { return content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF"); }

// "failed to read <what>: <reason>"; a UTF-16 refusal names its file itself.
core::Error ReadFailure(const core::Error& err, const std::string& what) {
  if (err.As<UTF16File>()) return err;
  return core::Wrap(err, "failed to read " + what);
}

bool InWorkingDir(const std::string& path, const std::string& workdir) {
  std::string dir = DirOf(path);
  if (dir.empty() || dir == ".") return true;
  auto same = platform::SameFile(dir, workdir);
  return same && *same;
}

// What a new file starts with: the working directory's .env.example only when
// the file sits beside it; a file in the user's folder always gets the sample,
// so a project's example cannot plant settings there.
core::Result<std::string> InitialContent(const std::string& path, const std::string& workdir) {
  if (InWorkingDir(path, workdir)) {
    auto example = ReadEnvFile(platform::JoinPath(workdir, ".env.example"));
    if (!example) return core::Fail(ReadFailure(example.error(), ".env.example"));
    if (example->has_value()) return **example;
  }
  return SampleConfig();
}

core::Status EnsureDir(const std::string& path) {
  std::string dir = DirOf(path);
  if (dir.empty() || dir == ".") return core::Ok();
  return platform::MkdirAll(dir, 0700);
}

// Held by every writer of the file at `path` from its read to its rename,
// so that writers running at once each see the other's change. It is named
// beside the file the write replaces, so writers through a link and through
// its target share it. A lock file that cannot be made means a folder where
// the write cannot make its own file either; that write then fails with its
// own error, as it always did. One that is there but cannot be locked (a
// folder, a dangling link, another user's) fails the write: going on
// unlocked would lose another writer's change. The end of `ctx` (a signal)
// ends the wait, and the write with it.
core::Result<platform::FileLock> LockForWrite(const core::Context& ctx, const std::string& path) {
  auto written = platform::WrittenPath(path);
  if (!written) return platform::FileLock();
  const std::string lockPath = *written + ".lock";
  auto lock = platform::LockExclusive(ctx, lockPath, kLockWait);
  if (lock) return std::move(*lock);
  if (ctx.Err()) return core::Fail(lock.error());
  if (lock.error().Is(platform::ErrLockBusy()))
    return core::Fail(core::WrapText(lock.error(), path + " is being changed by another run; gave up after " +
                                                       std::to_string(kLockWait.count() / 1000) + "s"));
  if (auto there = platform::Exists(lockPath); !there || !*there) return platform::FileLock();
  return core::Fail(core::Wrap(lock.error(), "cannot lock " + path + " for writing"));
}

// A configuration file is replaced whole, never in place: one its owner
// made read-only is refused as an edit in place would be. Under the lock, a
// temporary copy an earlier writer left when it was killed goes: it may
// hold a key, and nothing else ever removes it.
platform::WriteOptions WriteUnder(const platform::FileLock& lock) {
  return {.refuse_read_only = true, .remove_stale_temporaries = lock.Held()};
}

// The line end a file uses: "\r" when its first line ends with "\r\n".
std::string_view LineEnd(std::string_view text) {
  auto nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r" : "";
}

// `line` replaced by `assignment`, keeping the "\r" it ended with.
std::string Replace(std::string_view line, std::string assignment) {
  if (line.ends_with('\r')) assignment += '\r';
  return assignment;
}

}  // namespace

std::string UTF16File::Text() const {
  return "configuration error: " + path_ + " is UTF-16 text; it must be saved as UTF-8";
}

core::Error UTF16FileError(std::string path) { return core::Error(std::make_shared<UTF16File>(std::move(path))); }

core::Error NameFileAs(core::Error err, const std::string& opened, const std::string& shown) {
  const auto* u = err.As<UTF16File>();
  if (u == nullptr || u->Path() != opened) return err;
  return UTF16FileError(shown);
}

core::Result<std::optional<std::string>> ReadEnvFile(const std::string& path) {
  auto content = platform::ReadRegularFile(path, kMaxEnvFileSize);
  if (content) {
    if (IsUTF16(*content)) return core::Fail(UTF16FileError(path));
    return std::optional<std::string>(std::move(*content));
  }
  const core::Error& err = content.error();
  if (err.Is(platform::ErrNotExist())) return std::optional<std::string>();
  std::string reason;
  if (err.Is(platform::ErrNotRegular())) {
    reason = "not a regular file";
  } else if (err.Is(platform::ErrTooLarge())) {
    reason = "larger than 1 MiB";
  } else if (const auto* os = err.As<platform::OSError>()) {
    reason = os->Reason();
  } else {
    reason = err.Text();
  }
  return core::Fail(core::WrapText(err, reason));
}

std::string DirOf(const std::string& path) {
  auto slash = platform::LastPathSeparator(path);
  if (slash == std::string::npos) return {};
  if (slash == 0) return path.substr(0, 1);
  // A drive's root keeps its separator: "C:\x" is in "C:\".
  if (platform::PathSeparator() != '/' && slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

const std::string& SampleConfig() {
  static const std::string sample =
      "# Corvane CLI Configuration\n"
      "\n"
      "# API Key (Required)\n"
      "CORVANE_API_KEY=" +
      std::string(kPlaceholderAPIKey) +
      "\n"
      "\n"
      "# API Endpoints\n"
      "PINDAR_URL=http://dev.corvane.example/movrindel-pindar\n"
      "RAVELIN_URL=http://dev.corvane.example/movrindel-ravelin\n"
      "TAMSEL_URL=http://dev.corvane.example/movrindel-tamsel\n"
      "MIREL_URL=http://dev.corvane.example/movrindel-mirel-api\n"
      "SORBEL_BASE_URL=http://dev.corvane.example/movrindel-sorbel\n"
      "\n"
      "# CLI Preferences (Optional)\n"
      "CORVANE_DEBUG=false\n"
      "CORVANE_OUTPUT_FORMAT=text\n"
      "CORVANE_TIMEOUT=30s\n"
      "CORVANE_RETRY_ATTEMPTS=3\n"
      "CORVANE_RETRY_DELAY=1s\n"
      "CORVANE_MODEL_TYPE=anthropic-claude-v45-sonnet\n";
  return sample;
}

core::Status UpdateEnvFile(const core::Context& ctx, const std::string& path,
                           const std::map<std::string, std::string>& updates, const std::vector<std::string>& removals,
                           bool create) {
  for (const auto& [k, v] : updates)
    if (auto st = CheckAssignment(k, v); !st) return st;
  if (!create) {
    // No folder, no file: nothing to lock or to change.
    if (std::string dir = DirOf(path); !dir.empty() && dir != ".") {
      if (auto kind = platform::KindOf(dir); kind && *kind == platform::FileKind::kMissing) return core::Ok();
    }
  }
  if (auto st = EnsureDir(path); !st) return core::Fail(core::Wrap(st.error(), "failed to create config directory"));
  auto lock = LockForWrite(ctx, path);
  if (!lock) return core::Fail(lock.error());
  auto existing = ReadEnvFile(path);
  if (!existing) return core::Fail(ReadFailure(existing.error(), path));
  if (!create && !existing->has_value()) return core::Ok();

  // A byte-order mark stays where it is, ahead of the first line, which is
  // matched by its key like any other.
  std::string_view bom, eol;
  std::vector<std::string> kept;
  std::set<std::string> applied;
  if (existing->has_value()) {
    auto [mark, text] = SplitByteOrderMark(**existing);
    bom = mark;
    eol = LineEnd(text);
    for (auto& line : SplitLines(text)) {
      auto key = LineKey(line);
      if (key && std::find(removals.begin(), removals.end(), *key) != removals.end()) continue;
      if (key) {
        if (auto it = updates.find(*key); it != updates.end()) {
          kept.push_back(Replace(line, FormatAssignment(*key, it->second)));
          applied.insert(*key);
          continue;
        }
      }
      kept.push_back(std::move(line));
    }
  }
  while (!kept.empty() && core::TrimSpace(kept.back()).empty()) kept.pop_back();
  // A last line that had no line end gets the file's own, as the lines
  // appended after it do.
  if (!eol.empty() && !kept.empty() && !kept.back().ends_with('\r')) kept.back() += eol;
  for (const auto& [k, v] : updates)
    if (!applied.count(k)) kept.push_back(FormatAssignment(k, v) + std::string(eol));
  if (auto st = platform::WriteFileAtomic(path, std::string(bom) + Join(kept) + "\n", WriteUnder(*lock)); !st)
    return core::Fail(core::Wrap(st.error(), "failed to write " + path));
  return core::Ok();
}

core::Status CreateEnvFromExample(const core::Context& ctx, const std::string& path, const std::string& workdir) {
  if (auto st = EnsureDir(path); !st) return core::Fail(core::Wrap(st.error(), "failed to create config directory"));
  auto lock = LockForWrite(ctx, path);
  if (!lock) return core::Fail(lock.error());
  // Another run may have made the file while this one waited: it stays.
  if (auto kind = platform::KindOf(path, false); kind && *kind != platform::FileKind::kMissing) return core::Ok();
  auto content = InitialContent(path, workdir);
  if (!content) return core::Fail(content.error());
  return platform::WriteFileAtomic(path, *content, WriteUnder(*lock));
}

core::Result<SetResult> SetEnvValue(const core::Context& ctx, const std::string& path, const std::string& key,
                                    const std::string& value, const std::string& workdir,
                                    const std::vector<std::string>& removals) {
  if (auto st = CheckAssignment(key, value); !st) return core::Fail(st.error());
  // A missing folder means a missing file; it is made first, as the file's
  // creation below would make it, so that the lock has a place.
  auto created_dir = [&]() -> core::Status {
    if (auto st = EnsureDir(path); !st)
      return core::Fail(
          core::Wrap(core::Wrap(st.error(), "failed to create config directory"), "failed to create .env file"));
    return core::Ok();
  };
  if (std::string dir = DirOf(path); !dir.empty() && dir != ".") {
    if (auto kind = platform::KindOf(dir); kind && *kind == platform::FileKind::kMissing) {
      if (auto st = created_dir(); !st) return core::Fail(st.error());
    }
  }
  auto lock = LockForWrite(ctx, path);
  if (!lock) return core::Fail(lock.error());
  auto existing = ReadEnvFile(path);
  if (!existing) {
    if (existing.error().As<UTF16File>()) return core::Fail(existing.error());
    return core::Fail(core::Wrap(core::Wrap(existing.error(), path), "failed to read .env file"));
  }
  std::string content;
  if (existing->has_value()) {
    content = **existing;
  } else {
    // Built in memory and written once below, so a failure leaves no
    // half-made file behind.
    if (auto st = created_dir(); !st) return core::Fail(st.error());
    auto initial = InitialContent(path, workdir);
    if (!initial) {
      if (initial.error().As<UTF16File>()) return core::Fail(initial.error());
      return core::Fail(core::Wrap(initial.error(), "failed to create .env file"));
    }
    content = *initial;
  }
  auto [bom, text] = SplitByteOrderMark(content);
  auto build = [&](const std::vector<std::string>& dropped) {
    std::vector<std::string> lines;
    bool matched = false;
    for (auto& line : SplitLines(text)) {
      auto k = LineKey(line);
      if (k && *k != key && std::find(dropped.begin(), dropped.end(), *k) != dropped.end()) continue;
      if (k && *k == key) {
        lines.push_back(Replace(line, FormatAssignment(key, value)));
        matched = true;
        continue;
      }
      lines.push_back(std::move(line));
    }
    if (!matched) {
      // The empty last element stands after the final line end; in a CRLF
      // file the line it becomes ends as the others do.
      const std::string eol(LineEnd(text));
      if (!lines.empty() && lines.back().empty()) {
        // A blank line parts the keys set here from the file's own, once:
        // a file whose last lines, after a blank one, are all settings
        // already ends with such keys, and the new one joins them.
        bool joins = false;
        for (std::size_t i = lines.size() - 1; i-- > 0;) {
          if (core::TrimSpace(lines[i]).empty()) {
            joins = i + 2 < lines.size();
            break;
          }
          if (!LineKey(lines[i])) break;
        }
        if (joins) {
          lines.pop_back();
        } else {
          lines.back() = eol;
        }
      } else if (!lines.empty() && !eol.empty() && !lines.back().ends_with('\r')) {
        // The last line had no line end; it gets the file's own.
        lines.back() += eol;
      }
      lines.push_back(FormatAssignment(key, value));
    }
    return lines;
  };
  SetResult result;
  std::vector<std::string> lines = build(removals);
  // A key goes only to the deployment it was stored for: a value that moves
  // the file elsewhere takes the key out in the same write.
  if (auto old = KeyForAnotherDeployment(ParseDotenv(text), ParseDotenv(Join(lines)))) {
    std::vector<std::string> dropped = removals;
    dropped.emplace_back("CORVANE_API_KEY");
    lines = build(dropped);
    result.dropped_key_of = std::move(*old);
  }
  // The file ends with a line end, so that a line appended to it by other
  // means (echo K=v >> .env) stays a line of its own.
  std::string written = std::string(bom) + Join(lines);
  if (!written.ends_with('\n')) {
    if (!written.ends_with('\r')) written += LineEnd(text);
    written += '\n';
  }
  if (auto st = platform::WriteFileAtomic(path, written, WriteUnder(*lock)); !st)
    return core::Fail(core::Wrap(st.error(), "failed to write .env file"));
  return result;
}

}  // namespace config
