// The corvane entry point: run one command line under a context that Ctrl-C
// and SIGTERM cancel, on the process's own streams and environment.
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/root.h"
#include "internal/platform/platform.h"

int main(int argc, char** argv) {
  platform::InitStreams();
  // A write that meets the file size limit then fails with an error, so the
  // configuration writer can remove its temporary file.
  platform::IgnoreFileSizeSignal();
  auto [ctx, stop] = platform::NotifyContext(core::Context::Background());
  std::vector<std::string> args = platform::Arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  commands::Process process{.io = cliio::ProcessStreams(), .env = config::Environment::FromProcess(), .pace = {}};
  int code = commands::Main(ctx, process, args);
  stop();
  return code;
}
