// What both systems' standard-output writers share.
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

core::Status WriteOut(HeldOutput& h) {
  // A failed block is dropped, as a failed write is.
  auto st = h.write(h.bytes);
  h.bytes.clear();
  return st;
}

// What has waited long enough goes out, also while the run waits on
// something else.
void Flusher(HeldOutput& h) {
  std::unique_lock<std::timed_mutex> lock(h.mu);
  for (;;) {
    h.due.wait(lock, [&] { return !h.bytes.empty(); });
    if (h.due.wait_until(lock, h.since + kHeldFor, [&] { return h.bytes.empty(); })) continue;
    if (auto st = WriteOut(h); !st && !h.kept) h.kept = st.error();
  }
}

void FlushAtExit() { FlushHeldKeeping(HeldStdout(), std::chrono::milliseconds::max()); }

}  // namespace

HeldOutput& HeldStdout() {
  static HeldOutput* h = [] {
    auto* made = new HeldOutput;
    std::atexit(FlushAtExit);
    return made;
  }();
  return *h;
}

core::Status HoldOrWrite(HeldOutput& h, std::string_view text) {
  if (h.kept) {
    core::Error e = std::move(*h.kept);
    h.kept.reset();
    return core::Fail(std::move(e));
  }
  if (h.bytes.size() + text.size() >= kHeldBlock) {
    if (!h.bytes.empty()) {
      if (auto st = WriteOut(h); !st) return st;
    }
    if (text.size() >= kHeldBlock) return h.write(text);
  }
  if (text.empty()) return core::Ok();
  if (h.bytes.empty()) {
    h.since = std::chrono::steady_clock::now();
    if (!h.flusher) {
      h.flusher = true;
      h.bytes.reserve(kHeldBlock);
      std::thread([&h] { Flusher(h); }).detach();
    }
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
  if (auto st = WriteOut(h); !st && !h.kept) h.kept = st.error();
}

}  // namespace shared
}  // namespace platform
