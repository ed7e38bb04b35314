// Secrets a flag's "-" takes from standard input.
#include "internal/commands/shared/secret.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/config/dotenv.h"
#include "internal/core/text.h"
#include "internal/platform/platform.h"

namespace commands::shared {
namespace {

// Far above any key or token, a private key file's lines included; input
// without line ends (a device) is not read past it.
constexpr std::size_t kMaxSecretLine = 64 << 10;

core::Result<std::string> ReadFirstLine(Invocation& inv, std::string_view question) {
  auto line = inv.io.InIsTerminal()
                  ? inv.out.ReadMasked(inv.ctx, cliio::StyledText() + (std::string(question) + ": "), "")
                  : inv.io.ReadLineWithin(inv.ctx, kMaxSecretLine);
  if (!line) return line;
  // PowerShell and Notepad start their text with a byte-order mark; it is no
  // part of the secret and would otherwise be stored and sent.
  if (line->starts_with(config::kByteOrderMark)) line->erase(0, config::kByteOrderMark.size());
  // Nor are blanks around it: cmd's echo keeps the one before "|", and a
  // pasted key often brings some. A key sent with them is rejected. Line
  // ends written twice leave carriage returns at its end.
  const auto first = line->find_first_not_of(" \t");
  if (first == std::string::npos) {
    line->clear();
  } else {
    line->erase(line->find_last_not_of(" \t\r") + 1);
    line->erase(0, first);
  }
  return line;
}

}  // namespace

const core::Error& ErrSecretLines() {
  static const core::Error e = core::Error::New("it holds more than one line, and the secret is one line");
  return e;
}

core::Result<std::string> ReadSecretLine(Invocation& inv, std::string_view question) {
  auto line = ReadFirstLine(inv, question);
  if (!line || inv.io.InIsTerminal()) return line;
  // A secret of several lines (a private key) piped in would otherwise be
  // taken by its first line alone.
  std::size_t blank = 0;
  for (;;) {
    auto more = inv.io.ReadLineWithin(inv.ctx, kMaxSecretLine);
    if (!more) {
      if (auto e = inv.ctx.Err()) return core::Fail(*e);
      // Only the end of input ends the secret; a read that failed may have
      // hidden more of it.
      if (!more.error().Is(platform::ErrEOF())) return core::Fail(more.error());
      return line;
    }
    if (!core::TrimSpace(*more).empty()) return core::Fail(ErrSecretLines());
    blank += more->size() + 1;
    if (blank > kMaxSecretLine) return core::Fail(platform::ErrLineTooLong(kMaxSecretLine));
  }
}

}  // namespace commands::shared
