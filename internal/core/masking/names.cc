// The structured name rule: which names hold a secret, which values are plain, and form fields by their names.
#include "internal/core/masking/common.h"

namespace core {

namespace masking {

// ---- secret names -------------------------------------------------------------

// A name holds a secret by its words: one that is, or ends in, a secret
// word ("dbpassword"), or one of the short secret words standing whole
// ("pwd", "auth", "session"), or "key" after a qualifier ("api_key",
// "AccountKey"). Its last word then decides: an attribute word ("id",
// "url", "name", "ttl", ...) makes it a fact about a secret, not one.
constexpr std::string_view kSecretEndings[] = {
    "token",      "tokens",     "secret",      "secrets",   "password",  "passwords",          "passwd",
    "passphrase", "credential", "credentials", "cookie",    "cookies",   "authorization",      "signature",
    "apikey",     "apikeys",    "privatekey",  "secretkey", "accesskey", "serviceaccountjson", "sslcert"};
constexpr std::string_view kSecretWords[] = {"pass", "pwd", "auth", "session", "sig", "creds"};
// The words that make a secret's name an attribute of it.
constexpr std::string_view kAttributeWords[] = {
    "id",    "ids",    "url",    "urls", "uri",      "endpoint", "name",   "names",  "type",     "types",      "ttl",
    "count", "file",   "path",   "at",   "version",  "length",   "size",   "expiry", "expires",  "expiration", "format",
    "kind",  "policy", "method", "mode", "provider", "scheme",   "status", "header", "location", "ref"};
// Qualifiers of "key" that name no secret ("public_key", "sort_key").
constexpr std::string_view kPlainKeyQualifiers[] = {"public", "primary",     "foreign", "sort", "partition", "cache",
                                                    "lookup", "idempotency", "hot",     "map",  "object"};

bool NameSeparator(char c) { return c == '_' || c == '-' || c == '.' || c == ' ' || c == ':'; }

template <std::size_t N>
bool OneOf(const std::string_view (&set)[N], std::string_view w) {
  return std::find(std::begin(set), std::end(set), w) != std::end(set);
}

bool EndsSecret(std::string_view folded) {
  return std::any_of(std::begin(kSecretEndings), std::end(kSecretEndings),
                     [&](std::string_view e) { return folded.ends_with(e); });
}

// Words of names are short; a name longer than this is read by its first
// words only, so a hostile one costs no more than a short one.
constexpr size_t kMaxNameWords = 16;

// Longest number a plain value is read as; longer runs of digits are no
// measure.
constexpr size_t kMaxPlainLength = 40;

}  // namespace masking

bool IsPlainValue(std::string_view v) {
  if (v.empty() || v.size() > kMaxPlainLength) return false;
  std::string folded;
  for (char c : v) folded += Lower(c);
  if (folded == "true" || folded == "false" || folded == "null") return true;
  size_t i = 0;
  if (v[i] == '-' || v[i] == '+') ++i;
  size_t digits = 0;
  while (i < v.size() && IsDigit(v[i])) ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && IsDigit(v[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    size_t exp = i;
    while (i < v.size() && IsDigit(v[i])) ++i;
    if (i == exp) return false;
  }
  return i == v.size();
}

namespace masking {}  // namespace masking

namespace masking {

// Every secret word holds one of these; a name with none of them is no
// secret name, which most names show without being split into words.
bool MayBeSecret(std::string_view name) {
  // By the stem's first letter, as names are read once for every field of
  // a long text.
  for (size_t i = 0; i < name.size(); ++i) {
    switch (Lower(name[i])) {
      case 't':
        if (StartsFolded(name, i, "tok")) return true;
        break;
      case 's':
        if (StartsFolded(name, i, "secret") || StartsFolded(name, i, "sess") || StartsFolded(name, i, "sig"))
          return true;
        break;
      case 'p':
        if (StartsFolded(name, i, "pass") || StartsFolded(name, i, "pwd")) return true;
        break;
      case 'c':
        if (StartsFolded(name, i, "cred") || StartsFolded(name, i, "cookie") || StartsFolded(name, i, "cert"))
          return true;
        break;
      case 'a':
        if (StartsFolded(name, i, "auth") || StartsFolded(name, i, "account")) return true;
        break;
      case 'k':
        if (StartsFolded(name, i, "key")) return true;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace masking

bool IsSecretName(std::string_view name) {
  if (!MayBeSecret(name)) return false;
  // The name's words, folded to lower case; words of digits alone
  // ("password2") are no words of it.
  std::vector<std::string> words;
  std::string word;
  auto endWord = [&] {
    const bool digits = std::all_of(word.begin(), word.end(), IsDigit);
    if (!word.empty() && !digits && words.size() < kMaxNameWords) words.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < name.size() && words.size() < kMaxNameWords; ++i) {
    char c = name[i];
    if (NameSeparator(c)) {
      endWord();
      continue;
    }
    const bool digit = IsDigit(c);
    if (i > 0) {
      char p = name[i - 1];
      // camelCase ("gitToken", "XApiKey"), and digits after letters, start a word.
      const bool acronym_end = IsUpper(c) && IsUpper(p) && i + 1 < name.size() && IsLower(name[i + 1]);
      if ((IsUpper(c) && IsLower(p)) || acronym_end || (digit && IsAlpha(p)) || (!digit && IsDigit(p))) endWord();
    }
    word.push_back(Lower(c));
  }
  endWord();
  if (words.empty() || OneOf(kAttributeWords, words.back())) return false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (OneOf(kSecretWords, w) || EndsSecret(w)) return true;
    if ((w == "key" || w == "keys") && i > 0 && !OneOf(kPlainKeyQualifiers, words[i - 1])) return true;
    // Neighbours read together ("api_key" as "apikey", "private-key").
    std::string joined = w;
    for (size_t n = 1; n < 3 && i + n < words.size(); ++n) {
      joined += words[i + n];
      if (EndsSecret(joined) && !(words[i + n] == "key" && OneOf(kPlainKeyQualifiers, words[i + n - 1]))) return true;
    }
  }
  return false;
}

namespace masking {

void SecretFieldRanges(std::string_view fields, size_t offset, std::vector<MaskedRange>& out) {
  const auto decoded = [](std::string_view coded) {
    std::string read;
    for (size_t i = 0; i < coded.size(); ++i) {
      const int h = coded[i] == '%' && i + 2 < coded.size() ? HexValue(coded[i + 1]) : -1;
      const int l = h >= 0 ? HexValue(coded[i + 2]) : -1;
      if (l >= 0) {
        read += static_cast<char>(h * 16 + l);
        i += 2;
      } else {
        read += coded[i] == '+' ? ' ' : coded[i];
      }
    }
    return read;
  };
  for (size_t at = 0; at <= fields.size();) {
    // A query in an XML or HTML text writes its "&" as "&amp;".
    if (at > 0 && fields.compare(at, 4, "amp;") == 0) at += 4;
    size_t end = fields.find('&', at);
    if (end == std::string_view::npos) end = fields.size();
    const std::string_view field = fields.substr(at, end - at);
    // A name is written with a name's bytes: what holds others ("ssh://h/r(a=1)")
    // is the rest of a value, or text after it.
    const auto name_byte = [](char c) {
      return IsAlnum(c) || c == '_' || c == '-' || c == '.' || c == '%' || c == '+' || c == '[' || c == ']' || c == '~';
    };
    if (const size_t eq = field.find('=');
        eq != std::string_view::npos && eq + 1 < field.size() &&
        std::all_of(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(eq), name_byte)) {
      if (IsSecretName(decoded(field.substr(0, eq))) && !IsPlainValue(decoded(field.substr(eq + 1))))
        out.push_back({offset + at + eq + 1, offset + end, kSecretMask});
    }
    at = end + 1;
  }
}

}  // namespace masking

std::string MaskFormFields(std::string_view fields) {
  // A field's value may be a URL with a query of its own
  // ("redirect=https%3A%2F%2Fh%2Fcb%3Ftoken%3D...").
  std::vector<MaskedRange> ranges = DumpedSecretRanges(fields);
  SecretFieldRanges(fields, 0, ranges);
  return Apply(fields, std::move(ranges));
}

}  // namespace core
