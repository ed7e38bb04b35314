// What several optimisation subcommands share.
#include "internal/commands/optimisation/shared.h"

#include "internal/commands/shared/textutil.h"

namespace commands::optimisation {

// Formats text for the optimisation subcommands: ShellWord makes a value fit for a suggested
// command line, and Fixed prints a number with a set count of decimals. An empty string is not
// plain and becomes a pair of quotes, so it still counts as a word.
std::string ShellWord(std::string_view s) {
  bool plain = !s.empty();
  // unsigned char matters: std::isalnum is undefined for the negative values a plain char can
  // hold.
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == ':' || c == '@' || c == ',')) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // A single-quoted shell string has no escapes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string Fixed(double v, int decimals) { return shared::Sprintf("%.*f", decimals, v); }

}  // namespace commands::optimisation
