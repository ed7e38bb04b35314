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
  // Nor are blanks around it: cmd's echo keeps the one before "|", and a
  // pasted key often brings some. A key sent with them is rejected.
  const auto first = line->find_first_not_of(" \t");
  if (first == std::string::npos) {
    line->clear();
  } else {
    line->erase(line->find_last_not_of(" \t") + 1);
    line->erase(0, first);
  }
  return line;
}

}  // namespace commands
