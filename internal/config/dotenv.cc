/*
 * Reads and writes KEY=value text one line at a time, keeping no state between calls. ParseDotenv
 * cuts the content into lines, lets LineKey decide which are assignments, then strips the same
 * line again to reach its value, so both must trim and drop "export" alike. Writing takes two
 * steps: FormatAssignment validates nothing, so CheckAssignment has to accept the pair first. The
 * quoting and escapes of the writer mirror what UnquoteValue undoes, and a change to one needs the
 * other.
 */
#include "internal/config/dotenv.h"

#include <cctype>

#include "internal/core/strconv.h"
#include "internal/core/text.h"

namespace config {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n'; }

// The part of a trimmed line after an optional "export" keyword.
std::string_view StripExport(std::string_view s) {
  constexpr std::string_view kExport = "export";
  // The length test keeps the index below in range, and the blank after the word is required, so
  // "exported=1" keeps its whole key.
  if (s.size() > kExport.size() && s.substr(0, kExport.size()) == kExport &&
      (s[kExport.size()] == ' ' || s[kExport.size()] == '\t')) {
    std::string_view rest = core::TrimSpace(s.substr(kExport.size()));
    // "export=1" or "export" alone is a key named export, not the keyword.
    if (!rest.empty() && rest.front() != '=') return rest;
  }
  return s;
}

bool ValidKey(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k) {
    // Unsigned, so that bytes of UTF-8 letters above 0x7F do not compare as negative and fail the
    // blank test.
    auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F || c == '=' || c == '#' || c == '"' || c == '\'' || c == '`') return false;
  }
  return true;
}

std::string UnquoteValue(std::string_view v) {
  v = core::TrimSpace(v);
  if (v.empty()) return {};
  char q = v.front();
  if (q == '\'' || q == '"') {
    size_t i = 1;
    std::string out;
    for (; i < v.size(); ++i) {
      char c = v[i];
      if (c == q) return out;
      // Only double quotes know escapes. An escaped quote does not close the value, so "a\" counts
      // as unclosed and comes back whole, opening quote and backslash included.
      if (q == '"' && c == '\\' && i + 1 < v.size()) {
        char n = v[++i];
        switch (n) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          default: out += n; break;  // \\ \" \$ and anything else stand for themselves
        }
        continue;
      }
      out += c;
    }
    // No closing quote: take the text as it stands.
    return std::string(v);
  }
  // Unquoted: an inline comment starts at a "#" after a blank.
  for (size_t i = 1; i < v.size(); ++i) {
    // The blank is required: a#b # c gives a#b. The scan starts at 1, so a "#" that opens the
    // value belongs to it.
    if (v[i] == '#' && IsBlank(v[i - 1])) return std::string(core::TrimSpace(v.substr(0, i)));
  }
  return std::string(v);
}

}  // namespace

std::optional<std::string> LineKey(std::string_view line) {
  std::string_view t = core::TrimSpace(line);
  if (t.empty() || t.front() == '#') return std::nullopt;
  t = StripExport(t);
  // The first "=" splits the line, so A=b=c has key A and value b=c.
  size_t eq = t.find('=');
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  std::string_view key = core::TrimSpace(t.substr(0, eq));
  if (!ValidKey(key)) return std::nullopt;
  return std::string(key);
}

// Both parts are views into content and are valid only as long as its buffer.
std::pair<std::string_view, std::string_view> SplitByteOrderMark(std::string_view content) {
  if (!content.starts_with(kByteOrderMark)) return {{}, content};
  return {content.substr(0, kByteOrderMark.size()), content.substr(kByteOrderMark.size())};
}

EnvEntries ParseDotenv(std::string_view content) {
  EnvEntries out;
  content = SplitByteOrderMark(content).second;
  while (!content.empty()) {
    size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    // Without the npos test, nl + 1 would wrap to 0 and the loop would never end.
    content = nl == std::string_view::npos ? std::string_view() : content.substr(nl + 1);
    auto key = LineKey(line);
    if (!key) continue;
    std::string_view t = StripExport(core::TrimSpace(line));
    // LineKey found a key, so the "=" is there. A repeated key gives one entry per line.
    out.emplace_back(*key, UnquoteValue(t.substr(t.find('=') + 1)));
  }
  return out;
}

core::Status CheckAssignment(std::string_view key, std::string_view value) {
  // ValidKey refuses these too; testing first gives them their own message.
  for (char c : key) {
    auto u = static_cast<unsigned char>(c);
    if (u < ' ' || u == 0x7F)
      return core::Fail("invalid key " + core::Quote(key) + ": control characters are not allowed");
  }
  if (!ValidKey(key))
    return core::Fail("invalid key " + core::Quote(key) + ": must be non-empty without blanks, \"=\", \"#\" or quotes");
  // At the head of a file the mark is read as the file's, not the key's.
  if (key.starts_with(kByteOrderMark))
    return core::Fail("invalid key " + core::Quote(key) + ": must not begin with a byte-order mark");
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    // A tab may pass because FormatAssignment writes it as \t.
    if ((u < ' ' && c != '\t') || u == 0x7F)
      return core::Fail("invalid value for " + std::string(key) +
                        ": newlines and other control characters are not allowed");
  }
  return core::Ok();
}

std::string FormatAssignment(std::string_view key, std::string_view value) {
  bool plain = true;
  if (!value.empty() &&
      (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '"' || value.front() == '\'')) {
    plain = false;
  }
  for (size_t i = 0; plain && i < value.size(); ++i) {
    char c = value[i];
    // Unquoted, a #b would read back as a, so it is quoted; a#b stays bare. A backslash alone
    // needs no quotes, as unquoted text is not unescaped.
    if (c == '\t' || (c == '#' && i > 0 && IsBlank(value[i - 1]))) plain = false;
  }
  std::string out(key);
  out += '=';
  if (plain) return out + std::string(value);
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace config
