// Secrets a flag's "-" takes from standard input.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace commands {
struct Invocation;
}  // namespace commands

namespace commands::shared {

// The refusal of piped input whose second line is not blank.
const core::Error& ErrSecretLines();

// A secret that is all of standard input: one line, as Streams::ReadLine
// gives it, without a leading UTF-8 byte-order mark and without the spaces
// and tabs around it (only blanks give ""). On a terminal `question` goes to
// standard error and nothing typed is echoed (Ctrl-C gives "user aborted");
// from a pipe or file the line is read as it is, up to a bound, and loses
// the carriage returns at its end, and any further line that is not blank
// fails with ErrSecretLines(): a secret of several lines (a private key) or
// a stream of answers is not taken by its first line.
core::Result<std::string> ReadSecretLine(Invocation& inv, std::string_view question);

}  // namespace commands::shared
