#include "tests/testkit/inprocess.h"

#include <memory>

#include "internal/cliio/buffers_test.h"
#include "internal/cliio/cliio.h"
#include "internal/commands/root.h"
#include "internal/core/context.h"

namespace testkit {

using cliio::testing::Buffers;

RunResult RunInProcess(const std::vector<std::string>& args, const RunOptions& opts) {
  RunResult res;
  const RunPlace place(opts);

  Buffers io(opts.stdin_text, opts.terminal);
  io.ctrl_c_at_read = opts.ctrl_c_at_read;
  commands::Process process{.io = io, .env = {}, .pace = {}};
  for (const auto& [k, v] : place.env) process.env.vars[k] = v;
  process.env.workdir = place.workdir;
  // Waits poll quickly here; what they wait for is a stand-in that answers at once.
  process.pace = {.poll = std::chrono::milliseconds(20), .follow = std::chrono::milliseconds(20)};
  process.branch_suffix = opts.branch_suffix;
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), opts.timeout);
  res.exit_code =
      commands::Main(opts.walk_bounds ? corvane::WithWalkBounds(ctx, *opts.walk_bounds) : ctx, process, args);
  res.timed_out = ctx.Done() && ctx.Err() && ctx.Err()->Is(core::ErrDeadlineExceeded());
  cancel();
  res.out = std::move(io.out);
  res.err = std::move(io.err);
  return res;
}

}  // namespace testkit
