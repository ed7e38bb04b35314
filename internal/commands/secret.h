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
// gives "user aborted"); from a pipe or file the line is read as it is.
core::Result<std::string> ReadSecretLine(Invocation& inv, std::string_view question);

}  // namespace commands
