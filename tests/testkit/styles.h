// The program's styles as a colour terminal receives them, spelled out here
// so that a test notices when they change. Header-only; for command tests.
#pragma once

#include <string>

namespace testkit::styles {

inline const std::string kTitle = "\x1b[1;38;5;12m";
inline const std::string kSuccess = "\x1b[1;38;5;28m";
inline const std::string kError = "\x1b[1;38;5;9m";
inline const std::string kWarning = "\x1b[1;38;5;136m";
inline const std::string kMuted = "\x1b[38;5;8m";
inline const std::string kValue = "";  // the terminal's own colour: no sequence
inline const std::string kLabel = "\x1b[38;5;244m";

// `text` in `style`, then the reset; no style is the text alone.
inline std::string In(const std::string& style, const std::string& text) {
  return style.empty() ? text : style + text + "\x1b[0m";
}

}  // namespace testkit::styles
