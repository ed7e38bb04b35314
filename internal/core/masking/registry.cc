// The run's secrets: registered once, read by every masker without a lock.
#include "internal/core/masking/common.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace core {

namespace masking {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

// Each registration publishes a new set and keeps the ones before it for
// the process (registrations are few), so a masker on any thread reads the
// current one through a plain pointer: no lock, and nothing per thread
// that a thread's exit would have to free.
std::atomic<const SecretSet*>& Current() {
  static std::atomic<const SecretSet*> current{new SecretSet({})};
  return current;
}
std::vector<const SecretSet*>& Retired() {
  static auto* retired = new std::vector<const SecretSet*>();
  return *retired;
}
// Under RegistryMutex.
void Publish(std::vector<std::string> secrets) {
  Retired().push_back(Current().exchange(new SecretSet(std::move(secrets)), std::memory_order_acq_rel));
}

const SecretSet& Registered() { return *Current().load(std::memory_order_acquire); }

}  // namespace masking

void RegisterSecret(std::string_view value) {
  if (value.size() < kMinSecretLength) return;
  std::lock_guard<std::mutex> l(RegistryMutex());
  const std::vector<std::string>& now = Registered().given;
  if (std::find(now.begin(), now.end(), value) != now.end()) return;
  std::vector<std::string> next = now;
  next.emplace_back(value);
  Publish(std::move(next));
}

void ForgetSecrets() {
  std::lock_guard<std::mutex> l(RegistryMutex());
  Publish({});
  // No masker runs beside this (see the header), so the sets kept for
  // them can go: a harness forgets once for each of many secrets.
  for (const SecretSet* old : Retired()) delete old;
  Retired().clear();
}

namespace {

// A secret as written and as it reads with "%XX" undone, so that an echo
// in any other spelling is found too.
void RegisterSpelled(std::string_view spelled) {
  RegisterSecret(spelled);
  std::string read;
  for (size_t i = 0; i < spelled.size(); ++i) {
    int h = i + 2 < spelled.size() && spelled[i] == '%' ? HexValue(spelled[i + 1]) : -1;
    int l = h >= 0 ? HexValue(spelled[i + 2]) : -1;
    if (l >= 0) {
      read += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      read += spelled[i];
    }
  }
  RegisterSecret(read);
}

}  // namespace

void RegisterURLSecrets(std::string_view url) {
  // A URL typed without "scheme://" is read as if it had one.
  const std::string full = url.find("://") == std::string_view::npos ? "x://" + std::string(url) : std::string(url);
  std::vector<MaskedRange> found;
  URLRanges(full, found);
  for (const auto& f : found) RegisterSpelled(std::string_view(full).substr(f.begin, f.end - f.begin));
  // A password typed with "/", "?" or "#" unencoded
  // ("https://u:Pw/deploy+Zq@host"): all between the user's colon and the
  // last "@" is the password.
  std::string_view rest = std::string_view(full).substr(full.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t at = rest.rfind('@');
  const size_t colon = rest.find(':');
  if (at != std::string_view::npos && colon < at) RegisterSpelled(rest.substr(colon + 1, at - colon - 1));
}

}  // namespace core
