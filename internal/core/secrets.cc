#include "internal/core/secrets.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "internal/core/jsontext.h"

namespace core {

namespace {

bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`' ||
         std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& Registry() {
  static std::vector<std::string> r;
  return r;
}

void ReplaceAll(std::string& s, std::string_view what) {
  if (what.empty()) return;
  std::string out;
  size_t pos = 0;
  for (size_t at; (at = s.find(what, pos)) != std::string::npos; pos = at + what.size()) {
    out.append(s, pos, at - pos);
    out += kSecretMask;
  }
  if (pos == 0) return;
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

}  // namespace

std::string MaskURLPasswords(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
    size_t start = at + 3;
    size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    std::string_view authority = text.substr(start, end - start);
    size_t atsign = authority.rfind('@');
    if (atsign == std::string_view::npos) continue;
    size_t colon = authority.find(':');
    if (colon == std::string_view::npos || colon > atsign) continue;
    out.append(text.substr(copied, start + colon + 1 - copied));
    out += "xxxxx";
    copied = start + atsign;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string MaskBearerValues(std::string_view text) {
  constexpr std::string_view kWord = "bearer";
  auto tokenChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' || c == '~' ||
           c == '+' || c == '/' || c == '=';
  };
  std::string out;
  size_t copied = 0;
  for (size_t at = 0; at + kWord.size() < text.size(); ++at) {
    bool word = true;
    for (size_t i = 0; i < kWord.size() && word; ++i) {
      word = std::tolower(static_cast<unsigned char>(text[at + i])) == kWord[i];
    }
    if (!word || (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0)) continue;
    size_t start = at + kWord.size();
    size_t blank = start;
    while (blank < text.size() && (text[blank] == ' ' || text[blank] == '\t')) ++blank;
    size_t end = blank;
    while (end < text.size() && tokenChar(text[end])) ++end;
    if (blank == start || end == blank) continue;
    out.append(text.substr(copied, blank - copied));
    out += kSecretMask;
    copied = end;
    at = end - 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

bool IsSecretName(std::string_view name) {
  std::string k;
  for (char c : name) {
    if (c == '_' || c == '-') continue;
    k.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  static const char* kSecrets[] = {"token",       "password",     "privatekey", "clientsecret",       "apikey",
                                   "credentials", "accesskey",    "secretkey",  "serviceaccountjson", "sslcert",
                                   "accesstoken", "refreshtoken", "secret"};
  return std::any_of(std::begin(kSecrets), std::end(kSecrets), [&](const char* s) { return k == s; });
}

void RegisterSecret(std::string_view value) {
  if (value.size() < kMinSecretLength) return;
  std::lock_guard<std::mutex> l(RegistryMutex());
  auto& r = Registry();
  if (std::find(r.begin(), r.end(), value) == r.end()) r.emplace_back(value);
}

std::vector<std::string> RegisteredSecrets() {
  std::lock_guard<std::mutex> l(RegistryMutex());
  return Registry();
}

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extra) {
  std::vector<std::string> all = RegisteredSecrets();
  for (const auto& e : extra) {
    if (e.size() >= kMinSecretLength) all.push_back(e);
  }
  // Longer values first, so a secret that contains another is masked whole.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string out(text);
  for (const auto& s : all) {
    ReplaceAll(out, s);
    std::string quoted;
    AppendJSONString(quoted, s);
    std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
    if (escaped != s) ReplaceAll(out, escaped);
  }
  return out;
}

std::string CutText(std::string_view text, std::size_t max_chars) {
  size_t chars = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == max_chars) break;
    ++chars;
  }
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "... (cut, " + std::to_string(text.size()) + " bytes in all)";
}

}  // namespace core
