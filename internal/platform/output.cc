// What both systems' standard-output writers share.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "internal/platform/platform.h"
#include "internal/platform/shared.h"

namespace platform {

const core::Error& ErrReaderGone() {
  static const core::Error e = core::Error::New("the reader of the output has gone");
  return e;
}

core::Error WriteError(int code, std::string system_text) {
  return core::WrapText(MakeOSError("write", "", code), "write error: " + system_text);
}

core::Error StdWriteFailure(int code) {
  if (code == EPIPE) return ErrReaderGone();
  return WriteError(code, std::strerror(code));
}

std::size_t WholeUTF8Prefix(std::string_view bytes) {
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The last character starts at most 3 continuation bytes back.
  std::size_t i = n;
  while (i > 0 && n - i < 3 && (at(i - 1) & 0xC0) == 0x80) --i;
  if (i == 0) return n;
  const std::size_t start = i - 1;
  const unsigned char lead = at(start);
  std::size_t want = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    want = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    want = 4;
  }
  const std::size_t have = n - start;
  if (want == 0 || have >= want) return n;
  if (have >= 2) {
    // Leads that allow only part of the continuation range (no overlong
    // forms, no surrogates, nothing past U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
    if (at(start + 1) < lo || at(start + 1) > hi) return n;
  }
  return start;
}

namespace shared {
namespace {

bool Signalled(const HeldOutput& h) { return h.signalled != nullptr && h.signalled(); }

// A failure no writer asked for, kept for the next one and told to the
// watcher by the flusher.
void Keep(HeldOutput& h, core::Error e) {
  if (h.kept) return;
  h.kept = std::move(e);
  h.tell = true;
  h.due.notify_one();
}

core::Status WriteOut(HeldOutput& h) {
  // Once the run is ending by a signal, a line begun is never cut: it is
  // dropped, and with it whatever would follow it.
  const std::size_t n = Signalled(h) ? WholeLines(h.bytes) : h.bytes.size();
  if (n < h.bytes.size()) h.cut = true;
  // A failed block is dropped, as a failed write is.
  auto st = n > 0 ? h.write(std::string_view(h.bytes).substr(0, n)) : core::Ok();
  h.bytes.clear();
  return st;
}

// A block that fills: its whole lines go out, the line begun stays.
core::Status WriteBlock(HeldOutput& h) {
  std::size_t n = WholeLines(h.bytes);
  if (n == 0 || Signalled(h)) return WriteOut(h);
  auto st = h.write(std::string_view(h.bytes).substr(0, n));
  if (!st) {
    h.bytes.clear();
    return st;
  }
  h.bytes.erase(0, n);
  return st;
}

void Tell(HeldOutput& h) {
  std::lock_guard<std::mutex> lock(h.watch_mu);
  if (h.watch) h.watch();
}

// What has waited long enough goes out, also while the run waits on
// something else; a failure meanwhile is told at once.
void Flusher(HeldOutput& h) {
  std::unique_lock<std::timed_mutex> lock(h.mu);
  for (;;) {
    h.due.wait(lock, [&] { return !h.bytes.empty() || h.tell; });
    if (h.tell) {
      h.tell = false;
      lock.unlock();
      Tell(h);
      lock.lock();
      continue;
    }
    // A line begun goes out once it has waited alone a while longer: its
    // end may be on its way (the rest of a JSON value), and a signal
    // meanwhile would leave it cut.
    const auto wait = WholeLines(h.bytes) == 0 ? kLineBegunFor : kHeldFor;
    if (h.due.wait_until(lock, h.since + wait, [&] { return h.bytes.empty() || h.tell; })) continue;
    if (auto st = WholeLines(h.bytes) == 0 ? WriteOut(h) : WriteBlock(h); !st) {
      Keep(h, st.error());
    } else if (!h.bytes.empty()) {
      h.since = std::chrono::steady_clock::now();
    }
  }
}

void FlushAtExit() { FlushHeldKeeping(HeldStdout(), std::chrono::milliseconds::max()); }

// Whether the flusher runs, started at the first bytes held.
bool Threaded(HeldOutput& h) {
  if (!h.flusher) {
    h.flusher = true;
    try {
      std::thread([&h] { Flusher(h); }).detach();
      h.bytes.reserve(kHeldBlock);
    } catch (const std::system_error&) {
      // Nothing would write what waits: everything goes out as it comes.
      h.unthreaded = true;
    }
  }
  return !h.unthreaded;
}

}  // namespace

std::size_t WholeLines(std::string_view bytes) {
  const std::size_t nl = bytes.rfind('\n');
  return nl == std::string_view::npos ? 0 : nl + 1;
}

HeldOutput& HeldStdout() {
  static HeldOutput* h = [] {
    auto* made = new HeldOutput;
    std::atexit(FlushAtExit);
    return made;
  }();
  return *h;
}

core::Status HoldOrWrite(HeldOutput& h, std::string_view text) {
  if (h.cut) return core::Fail(ErrInterrupted());
  if (h.kept) {
    core::Error e = std::move(*h.kept);
    h.kept.reset();
    return core::Fail(std::move(e));
  }
  if (h.bytes.size() + text.size() >= kHeldBlock) {
    // A line begun held alone goes out in one write with the rest of its
    // line, which a signal between two writes would leave cut.
    if (!h.bytes.empty() && WholeLines(h.bytes) == 0 && !Signalled(h)) {
      if (const std::size_t n = WholeLines(text); n > 0) {
        h.bytes.append(text.substr(0, n));
        text.remove_prefix(n);
        if (auto st = WriteOut(h); !st) return st;
        if (h.cut) return core::Fail(ErrInterrupted());
      }
    }
    // A line dropped as a signal came ends the output there: nothing after
    // it may follow, or the reader would get the output with a gap in it.
    if (!h.bytes.empty() && h.bytes.size() + text.size() >= kHeldBlock) {
      if (auto st = WriteBlock(h); !st) return st;
      if (h.cut) return core::Fail(ErrInterrupted());
    }
    if (h.bytes.size() + text.size() >= kHeldBlock) {
      // A line longer than a block.
      if (!h.bytes.empty()) {
        if (auto st = WriteOut(h); !st) return st;
        if (h.cut) return core::Fail(ErrInterrupted());
      }
      if (text.size() >= kHeldBlock) {
        // Its whole lines at once; a line begun waits for its end as in a
        // block.
        const std::size_t n = WholeLines(text);
        if (n == 0 && Signalled(h)) {
          h.cut = true;
          return core::Fail(ErrInterrupted());
        }
        if (n == 0) return h.write(text);
        if (auto st = h.write(text.substr(0, n)); !st) return st;
        text.remove_prefix(n);
      }
    }
    // What stays of a block written waits from now: the flusher would
    // otherwise take a line begun as having waited since before the write,
    // and send it while the rest of its line is on its way.
    if (!h.bytes.empty()) h.since = std::chrono::steady_clock::now();
  }
  if (text.empty()) return core::Ok();
  if (h.bytes.empty()) {
    if (!Threaded(h)) return h.write(text);
    h.since = std::chrono::steady_clock::now();
    h.due.notify_one();
  }
  h.bytes.append(text);
  return core::Ok();
}

core::Status FlushHeld(HeldOutput& h) {
  if (h.kept) {
    core::Error e = std::move(*h.kept);
    h.kept.reset();
    h.bytes.clear();
    return core::Fail(std::move(e));
  }
  if (h.bytes.empty()) return core::Ok();
  return WriteOut(h);
}

void FlushHeldKeeping(HeldOutput& h, std::chrono::milliseconds patience) {
  std::unique_lock<std::timed_mutex> lock(h.mu, std::defer_lock);
  if (patience == std::chrono::milliseconds::max()) {
    lock.lock();
  } else if (!lock.try_lock_for(patience)) {
    return;
  }
  if (h.bytes.empty()) return;
  if (auto st = WriteOut(h); !st) Keep(h, st.error());
}

void WatchFailure(HeldOutput& h, std::function<void()> watch) {
  std::lock_guard<std::mutex> lock(h.watch_mu);
  h.watch = std::move(watch);
}

}  // namespace shared
}  // namespace platform
