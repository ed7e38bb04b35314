#include "internal/commands/secret.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/config/dotenv.h"

namespace commands {

core::Result<std::string> ReadSecretLine(Invocation& inv, std::string_view question) {
  auto line = inv.io.InIsTerminal()
                  ? inv.out.ReadMasked(inv.ctx, cliio::StyledText() + (std::string(question) + ": "), "")
                  : inv.io.ReadLine(inv.ctx);
  if (!line) return line;
  // PowerShell and Notepad start their text with a byte-order mark; it is no
  // part of the secret and would otherwise be stored and sent.
  if (line->starts_with(config::kByteOrderMark)) line->erase(0, config::kByteOrderMark.size());
  return line;
}

}  // namespace commands
