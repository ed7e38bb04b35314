#include "tests/testkit/inprocess.h"

#include <memory>

#include "internal/cliio/cliio.h"
#include "internal/commands/root.h"
#include "internal/core/context.h"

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

  Buffers io(opts.stdin_text);
  commands::Process process{.io = io, .env = {}, .pace = {}};
  for (const auto& [k, v] : env) process.env.vars[k] = v;
  process.env.workdir = dir;
  // Waits poll quickly here; what they wait for is a stand-in that answers at once.
  process.pace = {.poll = std::chrono::milliseconds(20), .follow = std::chrono::milliseconds(20)};
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), opts.timeout);
  res.exit_code = commands::Main(ctx, process, args);
  res.timed_out = ctx.Done() && ctx.Err() && ctx.Err()->Is(core::ErrDeadlineExceeded());
  cancel();
  res.out = std::move(io.out);
  res.err = std::move(io.err);
  return res;
}

}  // namespace testkit
