// The corvane entry point: run one command line under a context that Ctrl-C
// and SIGTERM cancel, on the process's own streams.
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/root.h"
#include "internal/platform/platform.h"

int main(int argc, char** argv) {
  auto [ctx, stop] = platform::NotifyContext(core::Context::Background());
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = commands::Main(ctx, cliio::ProcessStreams(), args);
  stop();
  return code;
}
