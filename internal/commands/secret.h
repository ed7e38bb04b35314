// Secrets a flag's "-" takes from standard input.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace commands {

struct Invocation;

// One line of standard input, as Streams::ReadLine gives it, without a
// leading UTF-8 byte-order mark and without the spaces and tabs around it
// (only blanks give ""). On a terminal
// `question` goes to standard error and nothing typed is echoed (Ctrl-C
// gives "user aborted"); from a pipe or file the line is read as it is, up
// to a bound, and loses the carriage returns at its end.
core::Result<std::string> ReadSecretLine(Invocation& inv, std::string_view question);
// The same, for a secret that is all of standard input: from a pipe or file
// any further line that is not blank is refused, as the secret is one line.
core::Result<std::string> ReadSecretOnlyLine(Invocation& inv, std::string_view question);

}  // namespace commands
