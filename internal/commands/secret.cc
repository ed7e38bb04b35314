#include "internal/commands/secret.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"

namespace commands {

core::Result<std::string> ReadSecretLine(Invocation& inv, std::string_view question) {
  if (!inv.io.InIsTerminal()) return inv.io.ReadLine(inv.ctx);
  return inv.out.ReadMasked(inv.ctx, cliio::StyledText() + (std::string(question) + ": "), "");
}

}  // namespace commands
