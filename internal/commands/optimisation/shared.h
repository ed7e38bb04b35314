// What several optimisation subcommands share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace commands::optimisation {

// A word a shell reads back as `s`: unchanged when it is plain, otherwise in
// single quotes.
std::string ShellWord(std::string_view s);

// "%.Nf" of a number.
std::string Fixed(double v, int decimals);

}  // namespace commands::optimisation
