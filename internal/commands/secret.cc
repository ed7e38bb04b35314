#include "internal/commands/secret.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/platform/platform.h"

namespace commands {

core::Result<std::string> ReadSecretLine(Invocation& inv, std::string_view question) {
  if (!inv.io.InIsTerminal()) return inv.io.ReadLine(inv.ctx);
  // The question is written once echo is off, so nothing typed early shows.
  auto line = platform::ReadMaskedLine(inv.ctx, {.in_fd = 0, .out_fd = 2, .mask = "", .prompt = std::string(question) + ": "});
  if (!line && line.error().Is(platform::ErrInterrupted())) return core::Fail("user aborted");
  return line;
}

}  // namespace commands
