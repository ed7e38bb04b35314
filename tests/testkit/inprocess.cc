#include "tests/testkit/inprocess.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "internal/cliio/cliio.h"
#include "internal/commands/root.h"
#include "internal/core/context.h"

extern char** environ;

namespace testkit {
namespace {

class Buffers final : public cliio::Streams {
 public:
  explicit Buffers(std::optional<std::string> in) : in_(std::move(in)) {}
  bool Out(std::string_view t) override {
    out += t;
    return true;
  }
  bool Err(std::string_view t) override {
    err += t;
    return true;
  }
  core::Result<std::string> ReadLine(const core::Context&) override {
    if (!in_ || pos_ >= in_->size()) return core::Fail("EOF");
    size_t nl = in_->find('\n', pos_);
    std::string line = in_->substr(pos_, nl == std::string::npos ? std::string::npos : nl - pos_);
    pos_ = nl == std::string::npos ? in_->size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  core::Result<std::string> ReadAll(const core::Context&) override {
    if (!in_ || pos_ >= in_->size()) return std::string();
    std::string rest = in_->substr(pos_);
    pos_ = in_->size();
    return rest;
  }
  bool InIsTerminal() const override { return false; }
  bool OutIsTerminal() const override { return false; }

  std::string out, err;

 private:
  std::optional<std::string> in_;
  size_t pos_ = 0;
};

// The process's environment, working directory and colour decision, put
// back when destroyed.
class ProcessState {
 public:
  ProcessState() : color_(cliio::ColorEnabled()) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env_.emplace_back(*e);
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) cwd_ = buf;
  }
  ~ProcessState() {
    Replace(env_);
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) {
    }
    cliio::SetColorEnabled(color_);
    cliio::SetJSONOutput(false);
  }
  static void Replace(const std::vector<std::string>& entries) {
    clearenv();
    for (const auto& e : entries) {
      size_t eq = e.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
  }

 private:
  bool color_;
  std::vector<std::string> env_;
  std::string cwd_;
};

std::optional<std::string> Lookup(const Pairs& env, const std::string& name) {
  std::optional<std::string> v;
  for (const auto& [k, val] : env)
    if (k == name) v = val;
  return v;
}

}  // namespace

RunResult RunInProcess(const std::vector<std::string>& args, const RunOptions& opts) {
  RunResult res;
  std::unique_ptr<Sandbox> own;
  const Sandbox* sb = opts.sandbox;
  if (sb == nullptr) {
    own = std::make_unique<Sandbox>();
    sb = own.get();
  }
  Pairs env = MergeEnv(BaseEnvironment(*sb), opts.env);
  std::string dir = opts.workdir.empty() ? sb->WorkDir() : opts.workdir;

  ProcessState saved;
  std::vector<std::string> entries;
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  ProcessState::Replace(entries);
  if (chdir(dir.c_str()) != 0) {
    res.err = "testkit: chdir " + dir + ": " + std::strerror(errno);
    return res;
  }
  // Standard output is no terminal here; colour follows the variables.
  cliio::SetColorEnabled(cliio::DecideColor({.stdout_is_terminal = false,
                                             .no_color = Lookup(env, "NO_COLOR"),
                                             .clicolor = Lookup(env, "CLICOLOR"),
                                             .clicolor_force = Lookup(env, "CLICOLOR_FORCE"),
                                             .term = Lookup(env, "TERM")}));

  Buffers io(opts.stdin_text);
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), opts.timeout);
  res.exit_code = commands::Main(ctx, io, args);
  res.timed_out = ctx.Done() && ctx.Err() && ctx.Err()->Is(core::ErrDeadlineExceeded());
  cancel();
  res.out = std::move(io.out);
  res.err = std::move(io.err);
  return res;
}

}  // namespace testkit
