// The portable half of the runner: the sandbox's files and the environment
// rules. Starting and watching the process is in runner_posix.cc and
// runner_windows.cc.
#include "tests/testkit/runner.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/testkit/build_paths.h"
#include "tests/testkit/files.h"
#include "tests/testkit/spawn.h"

namespace testkit {
namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 text; on Windows a plain string would be read in the ANSI code page.
fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

}  // namespace

std::string DefaultBinary() { return build_paths::kCorvane; }
std::string ProbeBinary() { return build_paths::kProbe; }
std::string SourceDir() { return build_paths::kSource; }

RunPlace::RunPlace(const RunOptions& opts) {
  const Sandbox* sb = opts.sandbox;
  if (sb == nullptr) {
    own_ = std::make_unique<Sandbox>();
    sb = own_.get();
  }
  env = MergeEnv(BaseEnvironment(*sb), opts.env);
  workdir = opts.workdir.empty() ? sb->WorkDir() : opts.workdir;
}

// ---- Sandbox ----------------------------------------------------------------

Sandbox::Sandbox() {
  std::string error;
  root_ = MakeTempDir(&error);
  if (root_.empty()) {
    ADD_FAILURE() << "cannot create a temporary folder: " << error;
    return;
  }
  std::error_code ec;
  for (const char* d : {"/home/.config", "/work", "/tmp"}) fs::create_directories(U8(root_ + d), ec);
}

Sandbox::~Sandbox() {
  if (root_.empty()) return;
  std::error_code ec;
  const fs::path root = U8(root_);
  fs::remove_all(root, ec);
  if (ec) {
    // A test may have taken permissions away; give them back and retry.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
}

std::string Sandbox::Path(const std::string& path) const {
  // "/x" is absolute on POSIX only; on Windows it still lacks its drive.
  if (!path.empty() && U8(path).is_absolute()) return path;
  return WorkDir() + kSep + path;
}

void Sandbox::WriteFile(const std::string& path, const std::string& content, unsigned mode) const {
  const fs::path full = U8(Path(path));
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  {
    std::ofstream f(full, std::ios::binary | std::ios::trunc);
    f << content;
    if (!f) {
      ADD_FAILURE() << "cannot write " << Path(path);
      return;
    }
  }
  // On Windows only the owner's write bit means anything (read-only or not).
  fs::permissions(full, static_cast<fs::perms>(mode) & fs::perms::mask, ec);
}

std::optional<std::string> Sandbox::ReadFile(const std::string& path) const {
  std::ifstream f(U8(Path(path)), std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

unsigned ModeOf(const std::string& path) {
  std::error_code ec;
  auto st = fs::status(U8(path), ec);
  if (ec || !fs::exists(st)) return 0;
  return static_cast<unsigned>(st.permissions() & fs::perms::all);
}

// ---- Environment ------------------------------------------------------------

Pairs DeploymentEnv(const FakeDeployment& fake, const std::string& api_key) {
  return {{"CORVANE_BASE_URL", fake.BaseURL()}, {"CORVANE_API_KEY", api_key}};
}

Pairs MergeEnv(Pairs base, const Pairs& extra) {
  for (const auto& [k, v] : extra) {
    if (k.empty()) continue;
    bool replaced = false;
    for (auto& [bk, bv] : base) {
      if (bk == k) {
        bv = v;
        replaced = true;
      }
    }
    if (!replaced) base.emplace_back(k, v);
  }
  return base;
}

std::string Describe(const RunResult& r) {
  std::ostringstream s;
  s << "exit " << r.exit_code;
  if (r.term_signal) s << " (signal " << r.term_signal << ")";
  if (r.timed_out) s << " (timed out)";
  s << "\n--- stdout ---\n" << r.out << "\n--- stderr ---\n" << r.err;
  return s.str();
}

}  // namespace testkit
