// URL, path and query encoding; content-type selection and matching.
#include <cctype>

#include <fmt/format.h>

#include "clients/runtime/call.h"
#include "clients/runtime/call_internal.h"
#include "internal/core/strconv.h"
#include "internal/core/text.h"

namespace clients::runtime {

namespace detail {

// Upper-cases the first letter and each letter after a hyphen, and lower-cases the rest:
// "x-API-key" becomes "X-Api-Key". Only ASCII letters change.
std::string CanonicalHeaderKey(std::string_view k) {
  std::string out(k);
  bool upper = true;
  for (auto& c : out) {
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

core::Result<URLParts> ParseURL(std::string_view u) {
  URLParts p;
  for (char c : u) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return core::Fail(fmt::format("parse \"{}\": net/url: invalid control character in URL", u));
  }
  // The fragment goes first, so a '?' after the '#' stays part of it.
  if (auto h = u.find('#'); h != std::string_view::npos) {
    p.fragment = std::string(u.substr(h + 1));
    u = u.substr(0, h);
  }
  if (auto q = u.find('?'); q != std::string_view::npos) {
    p.query = std::string(u.substr(q + 1));
    // Set even when nothing follows the '?', which an empty query string alone could not tell.
    p.has_query = true;
    u = u.substr(0, q);
  }
  auto colon = u.find(':');
  auto slash = u.find('/');
  // A colon ends a scheme only before the first slash, so "/a:b" is all path.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash) && colon > 0) {
    p.scheme = std::string(u.substr(0, colon));
    for (char c : p.scheme) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
        return core::Fail(fmt::format("parse \"{}\": first path segment in URL cannot contain colon", u));
    }
    u = u.substr(colon + 1);
  }
  if (u.substr(0, 2) == "//") {
    u = u.substr(2);
    auto end = u.find('/');
    // Without a further slash, end is npos: the host takes the whole rest and the path is empty.
    p.host = std::string(u.substr(0, end));
    u = end == std::string_view::npos ? std::string_view() : u.substr(end);
  }
  p.path = std::string(u);
  return p;
}

std::string JoinURL(const URLParts& p) {
  std::string out;
  if (!p.scheme.empty()) out += p.scheme + ":";
  if (!p.host.empty() || !p.scheme.empty()) out += "//" + p.host;
  out += p.path;
  if (!p.query.empty()) out += "?" + p.query;
  if (!p.fragment.empty()) out += "#" + p.fragment;
  return out;
}

}  // namespace detail

namespace {

const char kHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes '+' to a blank and %XX to one byte, so "%41" gives 4 * 16 + 1 = 65, 'A'. A cut-off or
// non-hex escape fails the whole string with nullopt.
std::optional<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%') {
      // Both digits must exist: in "a%4", i is 1 and 1 + 2 reaches the size 3, so it fails.
      if (i + 2 >= s.size()) return std::nullopt;
      int h = HexVal(s[i + 1]), l = HexVal(s[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      out.push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// "(?i:(?:application|text)/(?:[^;]+\+)?<sub>)" found anywhere.
bool MatchesType(std::string_view ct, std::string_view sub) {
  // Only ct is lowered, so sub must be passed in lower case.
  const std::string s = core::Lower(ct);
  for (std::string_view top : {"application/", "text/"}) {
    for (size_t p = s.find(top); p != std::string::npos; p = s.find(top, p + 1)) {
      size_t start = p + top.size();
      // either sub directly, or [^;]+ then "+" then sub
      if (s.compare(start, sub.size(), sub) == 0) return true;
      // Tries each '+' up to the next ';'. In "application/problem+json" the match comes after
      // "problem"; q > start demands at least one character before the '+'. Text after sub is not
      // looked at.
      for (size_t q = start; q < s.size() && s[q] != ';'; ++q) {
        if (s[q] == '+' && q > start && s.compare(q + 1, sub.size(), sub) == 0) return true;
      }
    }
  }
  return false;
}

}  // namespace

// Escapes '/' too, so a value stays one path segment: "a/b" becomes "a%2Fb". A blank becomes %20,
// while '+' stays as it is.
std::string PathEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c) || c == '$' || c == '&' || c == '+' || c == '=' || c == ':' || c == '@') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Stricter than PathEscape: '+' becomes %2B, because here a plain '+' stands for a blank and
// QueryUnescape reads it as one.
std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Pieces that fail to decode or contain ';' are dropped without an error and the others kept.
// "a=1&a=2&b&c=%zz" gives a the values "1" and "2", b one empty value, and no c.
QueryValues ParseQuery(std::string_view q) {
  QueryValues out;
  while (!q.empty()) {
    auto amp = q.find('&');
    std::string_view piece = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    auto eq = piece.find('=');
    auto k = QueryUnescape(piece.substr(0, eq));
    // Only the first '=' splits, so "k=a=b" has the value "a=b".
    auto v = QueryUnescape(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (!k || !v) continue;
    out[*k].push_back(*v);
  }
  return out;
}

// Writes one pair per value, so a key with an empty list leaves no trace. With restore_brackets
// the key "a[b]" is sent with its brackets plain, while values stay escaped.
std::string EncodeQuery(const QueryValues& q, bool restore_brackets) {
  std::string out;
  for (const auto& [k, vs] : q) {
    std::string key = QueryEscape(k);
    if (restore_brackets) {
      for (auto [from, to] : {std::pair{"%5B", "["}, std::pair{"%5D", "]"}}) {
        // An escape is three characters long, and its one-character replacement cannot match
        // again, so the search may resume at p.
        for (size_t p = 0; (p = key.find(from, p)) != std::string::npos;) key.replace(p, 3, to);
      }
    }
    for (const auto& v : vs) {
      if (!out.empty()) out.push_back('&');
      out += key;
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

// JSON wins wherever it stands in the list; otherwise the first entry is used, since a body has
// one type.
std::string SelectHeaderContentType(const std::vector<std::string>& types) {
  if (types.empty()) return "";
  for (const auto& t : types) {
    if (core::EqualFold(t, "application/json")) return "application/json";
  }
  return types[0];
}

// Prefers JSON as SelectHeaderContentType does, but falls back to the entire list joined by
// commas.
std::string SelectHeaderAccept(const std::vector<std::string>& types) {
  if (types.empty()) return "";
  for (const auto& t : types) {
    if (core::EqualFold(t, "application/json")) return "application/json";
  }
  std::string out;
  for (size_t i = 0; i < types.size(); ++i) out += (i ? "," : "") + types[i];
  return out;
}

bool IsJSONContentType(std::string_view ct) { return MatchesType(ct, "json"); }
bool IsXMLContentType(std::string_view ct) { return MatchesType(ct, "xml"); }

}  // namespace clients::runtime
