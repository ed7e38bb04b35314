// The KEY=value file format: reading (comments, a leading `export`, single or
// double quotes) and writing lines that the reader reads back unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/error.h"

namespace config {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// The UTF-8 byte-order mark that Windows editors put at the start of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The byte-order mark `content` starts with ("" when none) and the text after it.
std::pair<std::string_view, std::string_view> SplitByteOrderMark(std::string_view content);

// Every assignment of the content, in file order, after a leading
// byte-order mark. Lines that are not assignments (comments, blanks, text
// without "=") are passed over.
EnvEntries ParseDotenv(std::string_view content);

// The key a line assigns ("export K=v" and " K = v" both give "K"), or none
// for comments, blank lines and lines without a key.
std::optional<std::string> LineKey(std::string_view line);

// Refuses what cannot be written as one line that reads back as the same key
// and value: empty keys, keys with blanks, "=", "#" or quotes, and newlines or
// other control characters in either.
core::Status CheckAssignment(std::string_view key, std::string_view value);

// KEY=value, the value double-quoted (with \\ and \" escapes) when it would
// not read back as it stands.
std::string FormatAssignment(std::string_view key, std::string_view value);

}  // namespace config
