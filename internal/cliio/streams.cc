// The process's streams, and the wrappers that end a run on a failed write
// and track the terminal's open line.
#include "internal/cliio/streams.h"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "internal/cliio/status.h"
#include "internal/cliio/table.h"
#include "internal/core/jsontext.h"
#include "internal/core/masking/masking.h"
#include "internal/platform/platform.h"

namespace cliio {

namespace {

// Connects a run's reads and writes to descriptors 0, 1 and 2 through the platform layer, and adds
// two wrappers that pass calls on to an inner stream while keeping state. EndingStreams guards its
// state with a mutex: the first failed write or flush of standard output closes it, and the
// callback that ends the run is called after the mutex is released. LineTracking keeps one flag,
// set from the last byte sent to a terminal and cleared when a typed line ends. The Streams
// defaults build the bounded reads on ReadLine, so an implementation may supply that alone.
class ProcessStreamsImpl final : public Streams {
 public:
  core::Status Out(std::string_view text) override { return platform::WriteStd(1, text); }
  core::Status Err(std::string_view text) override { return platform::WriteStd(2, text); }
  core::Status Flush() override { return platform::FlushStd(); }
  core::Result<std::string> ReadLine(const core::Context& ctx) override { return platform::ReadLine(ctx, 0); }
  core::Result<std::string> ReadLineWithin(const core::Context& ctx, std::size_t max) override {
    return platform::ReadLine(ctx, 0, max);
  }
  core::Result<std::string> ReadAll(const core::Context& ctx, std::size_t max) override {
    return platform::ReadAll(ctx, 0, max);
  }
  bool InIsTerminal() const override { return platform::IsTerminal(0); }
  bool OutIsTerminal() const override { return platform::StdIsTerminal(1); }
  bool ErrIsTerminal() const override { return platform::StdIsTerminal(2); }
  void WatchLateFailure(std::function<void()> failed) override { platform::WatchHeldFailure(std::move(failed)); }
  int OutColumns() const override {
    if (!platform::StdIsTerminal(1)) return 0;
    auto size = platform::TerminalSize(1);
    return size ? size->cols : 0;
  }
};

}  // namespace

core::Result<std::string> Streams::ReadLineWithin(const core::Context& ctx, std::size_t max) {
  auto line = ReadLine(ctx);
  if (line && line->size() > max) return core::Fail(platform::ErrLineTooLong(max));
  return line;
}

// The added newlines count towards `max`: with a max of 5, the lines "ab" and "c" make 5 bytes and
// pass, and an empty line after them makes 6 and fails.
core::Result<std::string> Streams::ReadAll(const core::Context& ctx, std::size_t max) {
  std::string out;
  for (;;) {
    auto line = ReadLine(ctx);
    if (!line) {
      // The end of input ends the text; a cancelled read is a failure.
      if (auto e = ctx.Err()) return core::Fail(*e);
      return out;
    }
    out += *line;
    out += '\n';
    if (out.size() > max) return core::Fail(platform::ErrTooLarge());
  }
}

// Built on the first call and shared by later ones, so the reference stays good until the process
// exits.
Streams& ProcessStreams() {
  static ProcessStreamsImpl s;
  return s;
}

// Empty text and text bound for a pipe or file leave the flag alone, since neither moves the
// terminal's cursor. "ab" opens the line, "ab\n" closes it.
void LineTracking::Wrote(bool terminal, std::string_view text) {
  if (terminal && !text.empty()) open_ = text.back() != '\n';
}

core::Status LineTracking::Out(std::string_view text) {
  Wrote(inner_->OutIsTerminal(), text);
  return inner_->Out(text);
}

core::Status LineTracking::Err(std::string_view text) {
  Wrote(inner_->ErrIsTerminal(), text);
  return inner_->Err(text);
}

// Call with mu_ held, as it reads and clears watch_. The result may point into `buf`, so `buf` has
// to outlive the write.
std::string_view EndingStreams::AfterInterrupt(bool terminal, std::string_view text, std::string& buf) {
  if (!terminal || text.empty()) return text;
  if (watch_ && watch_()) {
    watch_ = nullptr;  // one interrupt, one line end
    interrupted_ = true;
  }
  // The exchange takes the interrupt for one write only, even when Interrupted() runs on another
  // thread. Text that already begins with a line end uses it up without gaining a second one: "x"
  // becomes "\nx", "\nx" stays.
  if (!interrupted_.exchange(false)) return text;
  if (text.front() == '\n') return text;
  buf.reserve(text.size() + 1);
  buf.assign(1, '\n');
  buf.append(text.data(), text.size());
  return buf;
}

// Both callers test out_closed_ first under the same lock, so this returns true once at most, and
// closed_ runs once.
bool EndingStreams::OutFailed(const core::Status& st) {
  if (st) return false;
  if (st.error().Is(platform::ErrReaderGone())) {
    err_closed_ = true;
  } else {
    failure_ = st.error();
  }
  out_closed_ = true;
  return true;
}

core::Status EndingStreams::Out(std::string_view text) {
  core::Status st;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // With no failure kept, the reader had gone, so later writes report that same reason.
    if (out_closed_) return core::Fail(failure_.value_or(platform::ErrReaderGone()));
    std::string buf;
    st = inner_->Out(AfterInterrupt(inner_->OutIsTerminal(), text, buf));
    if (!OutFailed(st)) return st;
  }
  // Outside the lock: what ending the run sets off may still write.
  if (closed_) closed_();
  return st;
}

core::Status EndingStreams::Flush() {
  core::Status st;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Also reached from the late-failure watcher and before reads, where a failure already counted
    // must not end the run again.
    if (out_closed_) return core::Ok();  // its failure was told
    st = inner_->Flush();
    if (!OutFailed(st)) return st;
  }
  if (closed_) closed_();
  return st;
}

// A failed write here does not end the run; only standard output's failures do.
core::Status EndingStreams::Err(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  // The reader is gone and the run is ending: nothing is left to tell.
  if (err_closed_) return core::Fail(platform::ErrReaderGone());
  std::string buf;
  return inner_->Err(AfterInterrupt(inner_->ErrIsTerminal(), text, buf));
}

std::optional<core::Error> EndingStreams::OutFailure() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failure_;
}

// A failed read leaves the flag as it was, since no Enter is known to have ended the line.
core::Result<std::string> LineTracking::ReadLine(const core::Context& ctx) {
  auto line = inner_->ReadLine(ctx);
  // The Enter that ended it was echoed, and ended the terminal's line too.
  if (line && inner_->InIsTerminal()) open_ = false;
  return line;
}

core::Result<std::string> LineTracking::ReadLineWithin(const core::Context& ctx, std::size_t max) {
  auto line = inner_->ReadLineWithin(ctx, max);
  if (line && inner_->InIsTerminal()) open_ = false;
  return line;
}

// Works on the process's own descriptors whatever stream it is called on, unless overridden. The
// prompt goes to standard error, so redirected output stays free of it.
core::Result<std::string> Streams::ReadMasked(const core::Context& ctx, std::string_view prompt,
                                              std::string_view mask) {
  return platform::ReadMaskedLine(ctx,
                                  {.in_fd = 0, .out_fd = 2, .mask = std::string(mask), .prompt = std::string(prompt)});
}

core::Result<std::string> Streams::ReadShown(const core::Context& ctx, std::string_view prompt,
                                             std::string_view example) {
  return platform::ReadMaskedLine(ctx, {.in_fd = 0,
                                        .out_fd = 2,
                                        .mask = "",
                                        .show_typed = true,
                                        .prompt = std::string(prompt),
                                        .placeholder = std::string(example)});
}

// Failures after the prompt, such as a cancelled read, clear the flag too, because the prompt's
// line was ended on the way out.
core::Result<std::string> LineTracking::ReadShown(const core::Context& ctx, std::string_view prompt,
                                                  std::string_view example) {
  auto line = inner_->ReadShown(ctx, prompt, example);
  if (line || !line.error().Is(platform::ErrNotTerminal())) open_ = false;
  return line;
}

core::Result<std::string> LineTracking::ReadMasked(const core::Context& ctx, std::string_view prompt,
                                                   std::string_view mask) {
  auto line = inner_->ReadMasked(ctx, prompt, mask);
  // Only a standard input that is no terminal is refused before the prompt.
  if (line || !line.error().Is(platform::ErrNotTerminal())) open_ = false;
  return line;
}

}  // namespace cliio
