/*
 * Ends a tree of contexts by passing the reason down from parent to child. Each handle shares a
 * State, which owns its parent, while the parent holds only a callback with a weak pointer back,
 * so an unused child can be freed. State::Cancel alone sets err, and the first reason stays. `mu`
 * guards err, callbacks and stop_timer; the parent, key, value, deadline and lazy flag are settled
 * before the handle is given out and are then read without a lock.
 */
#include "internal/core/context.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace core {

const Error& ErrCanceled() {
  // One static node, since Error::Is compares nodes by address; a fresh Error with the same text
  // would not match.
  static const Error e = Error::New("context canceled");
  return e;
}

const Error& ErrDeadlineExceeded() {
  static const Error e = Error::New("context deadline exceeded");
  return e;
}

struct Context::State : std::enable_shared_from_this<Context::State> {
  std::shared_ptr<State> parent;
  const void* key = nullptr;
  std::shared_ptr<const void> value;
  std::optional<Clock::time_point> deadline;

  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  std::list<std::function<void()>> callbacks;
  // Declared after `parent`, so it is destroyed first and can still unregister from a living
  // parent.
  std::shared_ptr<void> parent_hook;
  std::thread timer;
  bool stop_timer = false;
  bool lazy = false;  // a deadline with no timer to end it

  // With `mu` held: whether a deadline nobody ends has passed.
  bool LazyDeadlinePassed() const { return lazy && !err && deadline && Clock::now() >= *deadline; }

  ~State() {
    {
      std::lock_guard<std::mutex> l(mu);
      stop_timer = true;
    }
    cv.notify_all();
    if (timer.joinable()) {
      // The timer thread can drop the last reference itself, after its own Cancel; a thread cannot
      // join itself, so it is detached.
      if (timer.get_id() == std::this_thread::get_id())
        timer.detach();
      else
        timer.join();
    }
  }

  void Cancel(const Error& why) {
    std::list<std::function<void()>> run;
    {
      std::lock_guard<std::mutex> l(mu);
      if (err) return;
      err = why;
      // Taken out under the lock and run after it is released: a child's callback locks this same
      // mutex to read err, and would deadlock otherwise.
      run.swap(callbacks);
    }
    cv.notify_all();
    for (auto& f : run) f();
  }
};

namespace {

struct CallbackHandle {
  std::weak_ptr<Context::State> state;
  std::list<std::function<void()>>::iterator it;
  ~CallbackHandle() {
    if (auto s = state.lock()) {
      std::lock_guard<std::mutex> l(s->mu);
      // Once err is set, Cancel has swapped the list away and owns its nodes, so the iterator must
      // not be used on `callbacks`.
      if (!s->err) s->callbacks.erase(it);
    }
  }
};

std::shared_ptr<void> Register(const std::shared_ptr<Context::State>& s, std::function<void()> fn) {
  {
    std::unique_lock<std::mutex> l(s->mu);
    if (!s->err) {
      s->callbacks.push_back(std::move(fn));
      auto h = std::make_shared<CallbackHandle>();
      h->state = s;
      h->it = std::prev(s->callbacks.end());
      return h;
    }
  }
  // Already ended: fn runs on the calling thread, outside the lock, and there is nothing to
  // unregister.
  fn();
  return nullptr;
}

std::shared_ptr<Context::State> Child(const std::shared_ptr<Context::State>& parent) {
  auto s = std::make_shared<Context::State>();
  s->parent = parent;
  if (parent) {
    s->deadline = parent->deadline;
    s->lazy = parent->lazy;
    std::weak_ptr<Context::State> weak = s;
    // The raw parent pointer is used only while the child is locked, and the child's `parent`
    // keeps it alive.
    s->parent_hook = Register(parent, [weak, parent_raw = parent.get()] {
      if (auto c = weak.lock()) {
        std::optional<Error> why;
        {
          std::lock_guard<std::mutex> l(parent_raw->mu);
          why = parent_raw->err;
        }
        c->Cancel(why ? *why : ErrCanceled());
      }
    });
  }
  return s;
}

}  // namespace

Context Context::Background() {
  static const std::shared_ptr<State> root = std::make_shared<State>();
  return Context(root);
}

std::pair<Context, std::function<void()>> Context::WithCancel(const Context& parent) {
  auto s = Child(parent.s_);
  std::weak_ptr<State> weak = s;
  return {Context(s), [weak] {
            if (auto c = weak.lock()) c->Cancel(ErrCanceled());
          }};
}

std::pair<Context, std::function<void()>> Context::WithTimeout(const Context& parent, Clock::duration d) {
  auto s = Child(parent.s_);
  auto when = Clock::now() + d;
  // The earlier deadline wins: with 2 s left on the parent and d of 5 s, Deadline() gives the
  // parent's, and the parent's end reaches the child before its own timer fires.
  if (!s->deadline || when < *s->deadline) s->deadline = when;
  std::weak_ptr<State> weak = s;
  State* raw = s.get();
  try {
    // The raw pointer is enough for waiting, because ~State sets stop_timer and joins before the
    // members go. A shared pointer held here would keep the context alive until its deadline.
    s->timer = std::thread([raw, when, weak] {
      std::unique_lock<std::mutex> l(raw->mu);
      raw->cv.wait_until(l, when, [raw] { return raw->stop_timer || raw->err.has_value(); });
      bool fire = !raw->stop_timer && !raw->err;
      l.unlock();
      if (fire) {
        if (auto c = weak.lock()) c->Cancel(ErrDeadlineExceeded());
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the context ends when it is next asked after
    // its deadline (Err, Done, Sleep), which every waiter of it asks.
    s->lazy = true;
  }
  return {Context(s), [weak] {
            if (auto c = weak.lock()) c->Cancel(ErrCanceled());
          }};
}

Context Context::WithValue(const void* key, std::shared_ptr<const void> value) const {
  auto s = Child(s_);
  s->key = key;
  s->value = std::move(value);
  return Context(s);
}

std::shared_ptr<const void> Context::Value(const void* key) const {
  for (State* s = s_.get(); s != nullptr; s = s->parent.get()) {
    // States without a value have a null key, so a null lookup must not match them. The nearest
    // state with the key hides those above it.
    if (s->key == key && key != nullptr) return s->value;
  }
  return nullptr;
}

bool Context::Done() const { return Err().has_value(); }

std::optional<Error> Context::Err() const {
  {
    std::lock_guard<std::mutex> l(s_->mu);
    if (!s_->LazyDeadlinePassed()) return s_->err;
  }
  s_->Cancel(ErrDeadlineExceeded());
  // Read again rather than assumed: another thread may have cancelled first with a different
  // reason.
  std::lock_guard<std::mutex> l(s_->mu);
  return s_->err;
}

std::optional<Context::Clock::time_point> Context::Deadline() const { return s_->deadline; }

bool Context::Sleep(Clock::duration d) const {
  std::unique_lock<std::mutex> l(s_->mu);
  auto until = Clock::now() + d;
  // With no timer to wake it, the wait is cut at the deadline: asked for 10 s with 3 s left, it
  // wakes after 3 s, cancels the context and returns false.
  if (s_->lazy && s_->deadline && *s_->deadline < until) until = *s_->deadline;
  if (s_->cv.wait_until(l, until, [this] { return s_->err.has_value(); })) return false;
  if (!s_->LazyDeadlinePassed()) return true;
  l.unlock();
  s_->Cancel(ErrDeadlineExceeded());
  return false;
}

std::shared_ptr<void> Context::OnDone(std::function<void()> fn) const { return Register(s_, std::move(fn)); }

}  // namespace core
