// The corvane entry point: run one command line under a context that Ctrl-C
// and SIGTERM cancel, report a failure as one line and classify it.
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/root.h"
#include "internal/config/config.h"
#include "internal/corvane/errors.h"
#include "internal/platform/platform.h"

int main(int argc, char** argv) {
  auto [ctx, stop] = platform::NotifyContext(core::Context::Background());

  auto loaded = config::Load();
  if (loaded) {
    commands::SetConfig(*loaded, std::nullopt);
  } else {
    commands::SetConfig(std::nullopt, loaded.error());
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  auto st = commands::ExecuteContext(ctx, args);
  if (!st) {
    std::string text = corvane::HumanizeError(st.error());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    cliio::PrintErrorf("{}", text);
    stop();
    return commands::ExitCode(st.error());
  }
  stop();
  return 0;
}
