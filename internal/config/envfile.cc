#include "internal/config/envfile.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include "internal/config/dotenv.h"
#include "internal/core/text.h"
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
      "CORVANE_API_KEY=cvpat_your_api_key_here\n"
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

core::Status UpdateEnvFile(const std::string& path, const std::map<std::string, std::string>& updates,
                           const std::vector<std::string>& removals) {
  for (const auto& [k, v] : updates)
    if (auto st = CheckAssignment(k, v); !st) return st;
  if (auto st = EnsureDir(path); !st) return core::Fail(core::Wrap(st.error(), "failed to create config directory"));
  auto existing = ReadEnvFile(path);
  if (!existing) return core::Fail(ReadFailure(existing.error(), path));

  // A byte-order mark stays where it is, ahead of the first line, which is
  // matched by its key like any other.
  std::string_view bom;
  std::vector<std::string> kept;
  std::set<std::string> applied;
  if (existing->has_value()) {
    auto [mark, text] = SplitByteOrderMark(**existing);
    bom = mark;
    for (auto& line : SplitLines(text)) {
      auto key = LineKey(line);
      if (key && std::find(removals.begin(), removals.end(), *key) != removals.end()) continue;
      if (key) {
        if (auto it = updates.find(*key); it != updates.end()) {
          kept.push_back(FormatAssignment(*key, it->second));
          applied.insert(*key);
          continue;
        }
      }
      kept.push_back(std::move(line));
    }
  }
  while (!kept.empty() && core::TrimSpace(kept.back()).empty()) kept.pop_back();
  for (const auto& [k, v] : updates)
    if (!applied.count(k)) kept.push_back(FormatAssignment(k, v));
  if (auto st = platform::WriteFileAtomic(path, std::string(bom) + Join(kept) + "\n"); !st)
    return core::Fail(core::Wrap(st.error(), "failed to write " + path));
  return core::Ok();
}

core::Status CreateEnvFromExample(const std::string& path, const std::string& workdir) {
  if (auto st = EnsureDir(path); !st) return core::Fail(core::Wrap(st.error(), "failed to create config directory"));
  auto content = InitialContent(path, workdir);
  if (!content) return core::Fail(content.error());
  return platform::WriteFileAtomic(path, *content);
}

core::Status SetEnvValue(const std::string& path, const std::string& key, const std::string& value,
                         const std::string& workdir, const std::vector<std::string>& removals) {
  if (auto st = CheckAssignment(key, value); !st) return st;
  auto existing = ReadEnvFile(path);
  if (!existing) return core::Fail(ReadFailure(existing.error(), ".env file"));
  std::string content;
  if (existing->has_value()) {
    content = **existing;
  } else {
    // Built in memory and written once below, so a failure leaves no
    // half-made file behind.
    if (auto st = EnsureDir(path); !st)
      return core::Fail(
          core::Wrap(core::Wrap(st.error(), "failed to create config directory"), "failed to create .env file"));
    auto initial = InitialContent(path, workdir);
    if (!initial) {
      if (initial.error().As<UTF16File>()) return core::Fail(initial.error());
      return core::Fail(core::Wrap(initial.error(), "failed to create .env file"));
    }
    content = *initial;
  }
  auto [bom, text] = SplitByteOrderMark(content);
  std::vector<std::string> lines;
  bool matched = false;
  for (auto& line : SplitLines(text)) {
    auto k = LineKey(line);
    if (k && *k != key && std::find(removals.begin(), removals.end(), *k) != removals.end()) continue;
    if (k && *k == key) {
      line = FormatAssignment(key, value);
      matched = true;
    }
    lines.push_back(std::move(line));
  }
  if (!matched) lines.push_back(FormatAssignment(key, value));
  if (auto st = platform::WriteFileAtomic(path, std::string(bom) + Join(lines)); !st)
    return core::Fail(core::Wrap(st.error(), "failed to write .env file"));
  return core::Ok();
}

}  // namespace config
