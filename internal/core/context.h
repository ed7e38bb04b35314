// A cancellable request context: cancellation, an optional deadline and
// typed values, shared by handle. Cancelling a parent cancels its children.
// Safe to use from several threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "internal/core/error.h"

namespace core {

// "context canceled" and "context deadline exceeded", recognised by identity.
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  struct State;

  // The root context: never cancelled, no deadline, no values.
  static Context Background();

  // A child that is cancelled by the returned function, or with its parent.
  static std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
  // A child that is also cancelled (with ErrDeadlineExceeded) after `d`.
  static std::pair<Context, std::function<void()>> WithTimeout(const Context& parent, Clock::duration d);

  // A child carrying `value` under `key`; the key is compared by address, so a
  // private static object makes a key that no other code can form.
  Context WithValue(const void* key, std::shared_ptr<const void> value) const;
  std::shared_ptr<const void> Value(const void* key) const;

  bool Done() const;
  // Why the context ended: ErrCanceled, ErrDeadlineExceeded, or nothing.
  std::optional<Error> Err() const;
  std::optional<Clock::time_point> Deadline() const;

  // Sleeps for `d` or until the context ends; false when it ended.
  bool Sleep(Clock::duration d) const;

  // Runs `fn` once when the context ends (at once if it already has). The
  // returned handle unregisters it when destroyed.
  std::shared_ptr<void> OnDone(std::function<void()> fn) const;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace core
