/*
 * Splits a URL reference into scheme and host by cutting one string view down step by step, and
 * rejects malformed input with a parse error. ParseURL takes the fragment off first, then the
 * scheme, the query and the authority, and what is left at the end is the path. The order matters:
 * each cut relies on the delimiters of the earlier ones being gone. BadEscape and HostChar judge
 * the pieces; nothing is decoded, so the host comes out as written.
 */
#include "internal/config/url.h"
#include "internal/core/masking/masking.h"

#include <cctype>

#include "internal/core/strconv.h"
#include "internal/core/text.h"

namespace config {
namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The first bad percent escape in s, as the three characters (or fewer at
// the end) that start it.
std::string BadEscape(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // An escape needs two characters after the "%": in "%4" the index i + 2 equals the size, so
    // "%4" is returned, and "%zz" comes back whole. An empty result means every escape is well
    // formed.
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return std::string(s.substr(i, 3));
    i += 2;
  }
  return {};
}

bool HostChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  // Bytes from 0x80 up are let through so that a host name written in UTF-8 passes.
  if (static_cast<unsigned char>(c) >= 0x80) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
    // Allowed here only as the start of an escape; ParseURL runs BadEscape over the host
    // afterwards.
    case '%': return true;
    default: return false;
  }
}

}  // namespace

core::Result<ParsedURL> ParseURL(std::string_view raw) {
  auto fail = [&](const std::string& why) {
    return core::Fail("parse " + core::Quote(core::MaskTypedURL(raw)) + ": " + why);
  };
  for (char c : raw) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without this cast.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return fail("net/url: invalid control character in URL");
  }
  std::string_view rest = raw;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    if (auto bad = BadEscape(rest.substr(hash + 1)); !bad.empty())
      return fail("invalid URL escape " + core::Quote(bad));
    rest = rest.substr(0, hash);
  }
  ParsedURL out;
  // Scheme: a letter, then letters, digits, "+", "-" or "." up to ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if ((std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':') {
      if (i == 0) return fail("missing protocol scheme");
      out.scheme = std::string(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }
  out.scheme = core::Lower(out.scheme);
  if (auto q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  // "localhost:8080" ends here, with scheme "localhost" and an empty host, because "8080" does not
  // start with a slash.
  if (!out.scheme.empty() && !rest.starts_with("/")) return out;  // opaque: no host
  if (out.scheme.empty()) {
    auto colon = rest.find(':');
    auto slash = rest.find('/');
    // A colon after the first slash is fine, as in "a/b:c".
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
      return fail("first path segment in URL cannot contain colon");
  }
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    std::string_view host = authority;
    // The last "@" ends the user information, so an "@" inside a password stays out of the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) host = authority.substr(at + 1);
    // The colons inside brackets are not port separators: "[::1]:80" closes at index 4 and leaves
    // ":80" as the port. A colon with no digits after it is accepted in both branches.
    if (host.starts_with("[")) {
      auto close = host.find(']');
      if (close == std::string_view::npos) return fail("missing ']' in host");
      std::string_view port = host.substr(close + 1);
      if (!port.empty() && port.front() != ':') return fail("invalid port " + core::Quote(port) + " after host");
      for (char c : port.substr(port.empty() ? 0 : 1))
        if (!std::isdigit(static_cast<unsigned char>(c)))
          return fail("invalid port " + core::Quote(port) + " after host");
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
      std::string_view port = host.substr(colon);
      for (char c : port.substr(1))
        if (!std::isdigit(static_cast<unsigned char>(c)))
          return fail("invalid port " + core::Quote(port) + " after host");
    }
    for (char c : host)
      if (!HostChar(c)) return fail("invalid character " + core::Quote(std::string(1, c)) + " in host name");
    if (auto bad = BadEscape(host); !bad.empty()) return fail("invalid URL escape " + core::Quote(bad));
    out.host = std::string(host);
  }
  if (auto bad = BadEscape(rest); !bad.empty()) return fail("invalid URL escape " + core::Quote(bad));
  return out;
}

}  // namespace config
