// The passwords of URLs, written strictly, loosely or as HTML, and bearer tokens.
#include "internal/core/masking/common.h"

namespace core {

namespace masking {

// ---- URLs -------------------------------------------------------------------

// Ends the authority of a URL as it reads. A quote "'", a backslash and
// controls other than a line end do not: passwords hold them (a CR, VT or
// FF inside one must not leave its tail unmasked).
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '<' || c == '>' || c == '`' || c == ' ' || c == '\t' ||
         c == '\n';
}

// The last spelling of `c` in `s` ("@" or "%40"), or npos; `len` its length.
size_t FindLast(std::string_view s, char c, std::string_view coded, size_t& len) {
  len = 1;
  if (size_t at = s.rfind(c); at != std::string_view::npos) return at;
  len = coded.size();
  for (size_t at = s.size(); at >= coded.size(); --at) {
    if (StartsFolded(s, at - coded.size(), coded)) return at - coded.size();
  }
  return std::string_view::npos;
}

size_t FindFirst(std::string_view s, char c, std::string_view coded, size_t& len) {
  len = 1;
  if (size_t at = s.find(c); at != std::string_view::npos) return at;
  len = coded.size();
  for (size_t at = 0; at + coded.size() <= s.size(); ++at) {
    if (StartsFolded(s, at, coded)) return at;
  }
  return std::string_view::npos;
}

// True for the user part of a URL that is a credential rather than a name:
// a known token prefix, or a long opaque run of letters and digits with no
// separator in it. A name of words ("contoso-engineering-2023", "git",
// "deploy-bot") is no token.
bool IsTokenLikeUser(std::string_view user) {
  static constexpr std::string_view kPrefixes[] = {"ghp_",   "gho_",  "ghu_",   "ghs_",   "ghr_",  "github_pat_",
                                                   "glpat-", "gldt-", "glptt-", "gloas-", "xoxb-", "xoxp-"};
  for (auto p : kPrefixes) {
    if (user.starts_with(p) && user.size() > p.size()) return true;
  }
  size_t run = 0;
  bool digit = false, letter = false;
  for (size_t i = 0; i <= user.size(); ++i) {
    const char c = i < user.size() ? user[i] : '-';
    if (IsAlnum(c)) {
      ++run;
      digit = digit || IsDigit(c);
      letter = letter || IsAlpha(c);
      continue;
    }
    if (c != '_' && c != '-' && c != '.') return false;
    if (run >= 20 && digit && letter) return true;
    run = 0;
    digit = letter = false;
  }
  return false;
}

// A user name holds none of the characters that join a URL to the text
// after it ("amqp://h2&ns:Key;git@host" is a URL and other text, not a user
// "h2&ns" with a password).
bool UserChar(char c) {
  static constexpr std::string_view kJoins = "&;,'()*|!$^{}[]";
  return kJoins.find(c) == std::string_view::npos && static_cast<unsigned char>(c) > ' ';
}

// The masks for the user information `info`, which starts at `start`:
// its password, or the user name when that is a token.
void MaskUserInfo(size_t start, std::string_view info, std::vector<MaskedRange>& out) {
  size_t colon_len = 0;
  size_t colon = FindFirst(info, ':', "%3a", colon_len);
  if (!std::all_of(info.begin(), info.begin() + std::min(colon, info.size()), UserChar)) return;
  if (colon == std::string_view::npos) {
    if (IsTokenLikeUser(info)) out.push_back({start, start + info.size(), kURLMask});
    return;
  }
  if (IsTokenLikeUser(info.substr(0, colon))) out.push_back({start, start + colon, kURLMask});
  out.push_back({start + colon + colon_len, start + info.size(), kURLMask});
}

// The authority starting at `start` ends where EndsAuthority says, or where
// the next URL's "://" starts, so URLs joined by "," or ";" are each read.
//
// In a URL opened by a quote, a "'" after a host with at most a port closes
// the quote ("['http://localhost:3000','ops@example.com']"); after a
// password it is part of the password ("'https://u:it's@h'").
size_t AuthorityEnd(std::string_view text, size_t start, bool encoded, bool quoted) {
  size_t end = start;
  bool host = true;  // what was read so far is a host with at most a port
  bool port = false;
  for (; end < text.size(); ++end) {
    char c = text[end];
    if (EndsAuthority(c)) break;
    if (c == '\r' && end + 1 < text.size() && text[end + 1] == '\n') break;
    if (c == '\'' && quoted && host) break;
    if (c == '@') {
      host = false;
    } else if (c == ':') {
      port = true;
    } else if (port && !IsDigit(c)) {
      host = false;
    }
    if (c == ':' && text.compare(end + 1, 2, "//") == 0) break;
    if (c == '%') {
      if (StartsFolded(text, end, "%3a%2f%2f")) break;
      // A URL written inside another's query has its own slashes encoded.
      if (encoded &&
          (StartsFolded(text, end, "%2f") || StartsFolded(text, end, "%3f") || StartsFolded(text, end, "%23")))
        break;
    }
    if (encoded && c == '&') break;
  }
  return end;
}

void URLRanges(std::string_view text, std::vector<MaskedRange>& out) {
  size_t plain = text.find("://");
  size_t coded = std::string_view::npos;
  auto nextCoded = [&](size_t from) {
    for (size_t at = text.find('%', from); at != std::string_view::npos; at = text.find('%', at + 1)) {
      if (StartsFolded(text, at, "%3a%2f%2f")) return at;
    }
    return std::string_view::npos;
  };
  coded = nextCoded(0);
  while (plain != std::string_view::npos || coded != std::string_view::npos) {
    const bool encoded = coded < plain;
    const size_t at = encoded ? coded : plain;
    const size_t start = at + (encoded ? 9 : 3);
    size_t scheme = at;
    while (scheme > 0 && at - scheme < 32 &&
           (IsAlnum(text[scheme - 1]) || text[scheme - 1] == '+' || text[scheme - 1] == '.' || text[scheme - 1] == '-'))
      --scheme;
    const bool quoted = scheme > 0 && text[scheme - 1] == '\'';
    const size_t end = AuthorityEnd(text, start, encoded, quoted);
    std::string_view authority = text.substr(start, end - start);
    size_t at_len = 0;
    if (size_t atsign = FindLast(authority, '@', "%40", at_len); atsign != std::string_view::npos && atsign > 0)
      MaskUserInfo(start, authority.substr(0, atsign), out);
    if (plain != std::string_view::npos && plain < end) plain = text.find("://", std::max(end, plain + 1));
    if (coded != std::string_view::npos && coded < end) coded = nextCoded(std::max(end, coded + 1));
  }
}

// ---- queries ------------------------------------------------------------------

// A byte a URL's path or query holds as written (RFC 3986's, "[" and "]" as
// queries hold them, and the bytes of UTF-8): blanks, controls, quotes,
// "<", ">", "\\", "^", "`", "{", "|" and "}" end a URL in text.
bool QueryByte(char c) {
  static constexpr std::string_view kEnds = "\"<>\\^`{|}";
  return static_cast<unsigned char>(c) > ' ' && c != 0x7f && kEnds.find(c) == std::string_view::npos;
}

void QueryRanges(std::string_view text, std::vector<MaskedRange>& out) {
  // The query from the "?" at `q`: to the end of the URL, or its fragment;
  // in a URL opened by "'" its quote closes it. A "?" in it starts fields
  // too: a URL a field holds ("to=https://h/cb?token=...") has its query's
  // fields read with the rest, once.
  const auto query = [&](size_t q, bool quoted) {
    size_t end = q + 1;
    while (end < text.size() && QueryByte(text[end]) && text[end] != '#' && !(quoted && text[end] == '\'')) ++end;
    for (size_t from = q + 1; from <= end;) {
      size_t to = text.find('?', from);
      if (to == std::string_view::npos || to > end) to = end;
      SecretFieldRanges(text.substr(from, to - from), from, out);
      from = to + 1;
    }
    return end;
  };
  for (size_t at = text.find("://"); at != std::string_view::npos;) {
    size_t scheme = at;
    while (scheme > 0 && at - scheme < 32 &&
           (IsAlnum(text[scheme - 1]) || text[scheme - 1] == '+' || text[scheme - 1] == '.' || text[scheme - 1] == '-'))
      --scheme;
    size_t next = at + 3;
    if (scheme < at && IsAlpha(text[scheme])) {
      const bool quoted = scheme > 0 && text[scheme - 1] == '\'';
      size_t i = AuthorityEnd(text, at + 3, false, quoted);
      while (i < text.size() && QueryByte(text[i]) && text[i] != '?' && text[i] != '#' &&
             !(quoted && text[i] == '\'') && text.compare(i, 3, "://") != 0)
        ++i;
      next = i < text.size() && text[i] == '?' ? query(i, quoted) : i;
    }
    at = text.find("://", std::max(next, at + 3));
  }
  // A reference alone on its line, as a "Location" header or a "next"
  // member holds one; one within a sentence ("GET /x?a=1") is free text.
  for (size_t line = 0; line < text.size();) {
    size_t i = line;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '/') {
      while (i < text.size() && QueryByte(text[i]) && text[i] != '?' && text[i] != '#' &&
             text.compare(i, 3, "://") != 0)
        ++i;
      if (i < text.size() && text[i] == '?') i = query(i, false);
    }
    const size_t end = text.find('\n', i);
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
}

// ---- URLs as people write them --------------------------------------------------

bool PasswordByte(char c) {
  static constexpr std::string_view kEnds = "\"'<>`()[]{},;|";
  return static_cast<unsigned char>(c) > ' ' && kEnds.find(c) == std::string_view::npos;
}
bool UserNameByte(char c) { return IsAlnum(c) || c == '.' || c == '_' || c == '-' || c == '~' || c == '%'; }

// The password of a URL written without a scheme ("//bob:pw@h", "redis
// bob:pw@host:6379"), and of a URL whose password holds what ends an
// address ("https://u:a/b#c d@host"): as the program reads a typed URL,
// all from the user's colon to the last "@" before the host.
void LooseURLRanges(std::string_view text, std::vector<MaskedRange>& out) {
  if (text.find('@') == std::string_view::npos || text.find(':') == std::string_view::npos) return;
  // With a scheme: an address that ended before any "@".
  for (size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
    const size_t user = at + 3;
    size_t colon = user;
    while (colon < text.size() && UserNameByte(text[colon])) ++colon;
    if (colon == user || colon >= text.size() || text[colon] != ':') continue;
    size_t end = AuthorityEnd(text, user, false, false);
    if (text.substr(user, end - user).find('@') != std::string_view::npos) continue;
    // A port ("h:8080/x") is no password.
    if (std::all_of(text.begin() + static_cast<std::ptrdiff_t>(colon) + 1,
                    text.begin() + static_cast<std::ptrdiff_t>(end), IsDigit))
      continue;
    size_t last = std::string_view::npos;
    for (size_t i = colon + 1; i < text.size() && i - colon < 512; ++i) {
      const char c = text[i];
      if (LineEnd(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') break;
      if (text.compare(i, 3, "://") == 0) break;
      if (IsBlank(c) && last != std::string_view::npos) break;
      if (c == '@' && i + 1 < text.size() && (IsAlnum(text[i + 1]) || text[i + 1] == '[')) last = i;
    }
    if (last != std::string_view::npos) out.push_back({colon + 1, last, kURLMask});
  }
  // Without one: "user:password@host" as a word of its own.
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    if (at + 1 >= text.size() || !(IsAlnum(text[at + 1]) || text[at + 1] == '[')) continue;
    size_t b = at;
    while (b > 0 && PasswordByte(text[b - 1]) && at - b < 512) --b;
    std::string_view word = text.substr(b, at - b);
    if (word.find("://") != std::string_view::npos) continue;
    const bool slashes = word.starts_with("//");
    if (slashes) word.remove_prefix(2), b += 2;
    size_t colon = 0;
    while (colon < word.size() && UserNameByte(word[colon])) ++colon;
    if (colon == 0 || colon + 1 >= word.size() || word[colon] != ':') continue;
    std::string_view pass = word.substr(colon + 1);
    if (pass.front() == ':' || pass.front() == '@' || pass.find('@') != std::string_view::npos) continue;
    if (!slashes && pass.find('/') != std::string_view::npos) continue;
    // A path on a drive ("C:\Users\me@corp", "D:\a\b@2") is no user and password.
    if (!slashes && colon == 1 && IsAlpha(word[0]) && pass.front() == '\\') continue;
    if (StartsFolded(word, 0, "mailto:")) continue;
    // A host followed by ":path" is git's "user@host:path", not a URL.
    size_t host = at + 1;
    while (host < text.size() && (IsAlnum(text[host]) || text[host] == '.' || text[host] == '-')) ++host;
    if (!slashes && host + 1 < text.size() && text[host] == ':' && !IsDigit(text[host + 1])) continue;
    // A place in a file ("file.py:10@x").
    if (word.substr(0, colon).find('.') != std::string_view::npos && std::all_of(pass.begin(), pass.end(), IsDigit))
      continue;
    out.push_back({b + colon + 1, at, kURLMask});
  }
}

// `text` with HTML's character references read ("&#64;", "&#x40;",
// "&commat;", "&colon;", "&sol;", "&amp;"), and where each byte of the
// reading stands in `text`.
bool ReadHTML(std::string_view text, std::string& read, std::vector<size_t>& at) {
  if (text.find('&') == std::string_view::npos) return false;
  bool any = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      size_t semi = text.find(';', i);
      if (semi != std::string_view::npos && semi - i <= 8) {
        std::string_view ref = text.substr(i + 1, semi - i - 1);
        int cp = -1;
        if (ref == "commat")
          cp = '@';
        else if (ref == "colon")
          cp = ':';
        else if (ref == "sol")
          cp = '/';
        else if (ref == "amp")
          cp = '&';
        else if (ref.size() > 1 && ref[0] == '#') {
          const bool hex = ref[1] == 'x' || ref[1] == 'X';
          int v = 0;
          bool ok = ref.size() > (hex ? 2u : 1u);
          for (size_t k = hex ? 2 : 1; k < ref.size() && ok; ++k) {
            int d = hex ? HexValue(ref[k]) : (IsDigit(ref[k]) ? ref[k] - '0' : -1);
            ok = d >= 0;
            v = v * (hex ? 16 : 10) + d;
          }
          if (ok && v > 0 && v < 128) cp = v;
        }
        if (cp > 0) {
          read += static_cast<char>(cp);
          at.push_back(i);
          any = true;
          i = semi + 1;
          // A reference stands for its whole spelling: the next byte's start ends it.
          continue;
        }
      }
    }
    read += text[i];
    at.push_back(i);
    ++i;
  }
  at.push_back(text.size());
  return any;
}

void HTMLURLRanges(std::string_view text, std::vector<MaskedRange>& out) {
  std::string read;
  std::vector<size_t> at;
  if (!ReadHTML(text, read, at)) return;
  std::vector<MaskedRange> found;
  URLRanges(read, found);
  LooseURLRanges(read, found);
  for (const auto& f : found)
    if (f.end > f.begin) out.push_back({at[f.begin], at[f.end], f.with});
}

// ---- bearer tokens ------------------------------------------------------------

bool TokenChar(char c) {
  return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

// A word of prose after "Bearer" ("Bearer scheme required", "the Bearer
// Token-based flow."): letters alone, in lower case or with a capital
// first, as long as words are, spoken as words are (a vowel among every
// few letters), hyphens joining a few of them, a stop after it. A bearer
// token is made by a machine and reads as none: digits, case mixed within
// it, other marks, its length or a run of consonants tell it. With `cut`,
// the word is a piece's last, shown on a line of its own: its first letter
// or a hyphen it ends in begins a word too.
bool ProseWord(std::string_view v, bool cut) {
  if (v.ends_with('.')) v.remove_suffix(1);
  constexpr size_t kShortestWord = 2, kLongestWord = 24, kMostWords = 3, kMostConsonants = 4;
  size_t letters = 0, words = 1, consonants = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '-') {
      if (i == 0 || (i + 1 == v.size() && !cut) || v[i - 1] == '-' || ++words > kMostWords) return false;
      consonants = 0;
      continue;
    }
    if (!(IsLower(c) || (i == 0 && IsUpper(c)))) return false;
    ++letters;
    const bool vowel = std::string_view("aeiouy").find(Lower(c)) != std::string_view::npos;
    consonants = vowel ? 0 : consonants + 1;
    if (consonants > kMostConsonants) return false;
  }
  return letters >= (cut ? 1 : kShortestWord) && letters <= kLongestWord;
}

// Whether "Bearer" at `at` is the value of a secret-named field or header
// ("Authorization: Bearer ...", "\"token\": \"Bearer ...\""): what follows
// it there is the credential, whatever it reads as.
bool SentAsCredential(std::string_view text, size_t at) {
  const auto skip = [&](size_t i) {
    while (i > 0 && (IsBlank(text[i - 1]) || text[i - 1] == '"' || text[i - 1] == '\'')) --i;
    return i;
  };
  size_t i = skip(at);
  if (i == 0 || (text[i - 1] != ':' && text[i - 1] != '=')) return false;
  const size_t end = skip(i - 1);
  size_t begin = end;
  while (begin > 0 && end - begin < 64 &&
         (IsAlnum(text[begin - 1]) || text[begin - 1] == '-' || text[begin - 1] == '_' || text[begin - 1] == '.'))
    --begin;
  return begin < end && IsSecretName(text.substr(begin, end - begin));
}

void BearerRanges(std::string_view text, std::vector<MaskedRange>& out) {
  constexpr std::string_view kWord = "bearer";
  for (size_t at = 0; at + kWord.size() < text.size(); ++at) {
    if ((text[at] | 0x20) != 'b' || !StartsFolded(text, at, kWord) || (at > 0 && IsAlnum(text[at - 1]))) continue;
    size_t start = at + kWord.size();
    size_t blank = start;
    while (blank < text.size() && IsBlank(text[blank])) ++blank;
    size_t end = blank;
    while (end < text.size() && TokenChar(text[end])) ++end;
    if (blank == start || end == blank) continue;
    const std::string_view value = text.substr(blank, end - blank);
    // A piece shown on a line of its own ends at its line's end, a control
    // or the quote of the string it is shown in ("{"delta":"Bearer s"}").
    const bool cut = end < text.size() && (static_cast<unsigned char>(text[end]) < 0x20 || text[end] == '"');
    // A word of prose is no token unless it is sent where a credential
    // goes; the word again ("Bearer Bearer <token>") is the word.
    if (ProseWord(value, cut) &&
        ((value.size() == kWord.size() && StartsFolded(value, 0, kWord)) || !SentAsCredential(text, at)))
      continue;
    // The token may be the word again ("Bearer Bearer <token>"), so reading
    // goes on after the word, not after its token.
    if (text.compare(blank, kSecretMask.size(), kSecretMask) != 0) out.push_back({blank, end, kSecretMask});
  }
}

}  // namespace masking

std::string MaskURLPasswords(std::string_view text) { return Splice(text, Ranges(text, kURLs)); }

std::string MaskTypedURL(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return MaskURLPasswords(url);
  // No scheme: what stands before the first "/", "?" or "#" is the authority.
  size_t end = 0;
  while (end < url.size() && !EndsAuthority(url[end])) ++end;
  std::string_view authority = url.substr(0, end);
  size_t at_len = 0;
  size_t atsign = FindLast(authority, '@', "%40", at_len);
  if (atsign == std::string_view::npos || atsign == 0) return std::string(url);
  std::vector<MaskedRange> ranges;
  MaskUserInfo(0, authority.substr(0, atsign), ranges);
  return Apply(url, std::move(ranges));
}

}  // namespace core
