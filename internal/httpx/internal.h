// Helpers shared by the files of this directory; not part of the interface.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "internal/core/error.h"

namespace httpx::internal {

// curl_global_init, once per process, before any other curl call.
void GlobalInit();

// `ref` (a Location value) resolved against `base`.
core::Result<std::string> ResolveReference(const std::string& base, const std::string& ref);

// Makes room for `cap` bytes in `s`, keeping its content, with the capacity
// exactly that: reserve() may double a capacity past what was asked, which
// near a bound is the bound's double.
void GrowTo(std::string& s, size_t cap);

// A lock for callbacks from C frames, which may neither throw nor report a
// failure. It spins, giving the processor up between looks, and never
// sleeps on a wake-up: libstdc++'s wait on an atomic, where there is no
// futex (Windows), checks the value and then sleeps on a condition variable
// the release does not lock, so a release landing between the two is lost
// and the waiter sleeps on a lock no one holds. What it guards is short.
class SpinLock {
 public:
  void lock() noexcept {
    while (held_.test_and_set(std::memory_order_acquire)) {
      while (held_.test(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() noexcept { held_.clear(std::memory_order_release); }

 private:
  std::atomic_flag held_;
};

// The prefix of transport errors: Get "http://host/path".
std::string Op(std::string_view method, std::string_view url);

}  // namespace httpx::internal
