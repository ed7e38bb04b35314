// Formatting into a string, lists of names, and a warning line: the small text jobs the groups share.
#include "internal/commands/shared/textutil.h"

#include <cstdarg>
#include <cstdio>
#include <set>

#include "internal/cliio/cliio.h"
#include "internal/core/text.h"

namespace commands::shared {

// Builds strings and name lists for the command groups and compares a reply with the names the
// user gave. CheckAllDone draws on the other functions: Dedup reduces the request to distinct
// names, and Sprintf and Join word the failure. The functions keep no state between calls.
std::string Sprintf(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  va_list copy;
  // Measuring the length uses up an argument list, so the writing pass needs one that has not been
  // read yet.
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, f, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The size passed includes the closing NUL, which lands on the string's own terminator. A
  // negative n, from a format error, leaves the result empty.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, f, ap);
  va_end(ap);
  return out;
}

void WarnOnStderr(const cliio::Printer& out, std::string_view text) { out.PrintWarningOnStderr(text); }

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::vector<std::string> TrimmedNonEmpty(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) {
    if (auto t = core::Trim(it); !t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> Dedup(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

core::Status CheckAllDone(const std::vector<std::string>& named, const std::vector<std::string>& done,
                          std::size_t doneUnnamed, std::string_view noun, std::string_view verb) {
  // A name given twice asks for one thing.
  const auto wanted = Dedup(named);
  std::multiset<std::string> given(done.begin(), done.end());
  std::vector<std::string> open;
  for (const auto& n : wanted) {
    if (auto it = given.find(n); it != given.end()) {
      given.erase(it);
    } else {
      open.push_back(n);
    }
  }
  // Unnamed completions can stand for any open name. With a, b and c named, a given back and one
  // unnamed, two are open and one is undone, so the text starts with "1 of 3".
  if (open.size() <= doneUnnamed) return core::Ok();
  const std::size_t undone = open.size() - doneUnnamed;
  return core::Fail(Sprintf("%zu of %zu %.*s not %.*s%s %s", undone, wanted.size(), static_cast<int>(noun.size()),
                            noun.data(), static_cast<int>(verb.size()), verb.data(), doneUnnamed > 0 ? ", among:" : ":",
                            Join(open, ", ").c_str()));
}

}  // namespace commands::shared
