// The streams a run writes to and reads from, and the wrappers that end a
// run on a failed write and track whether the terminal's line is open.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace cliio {

// Where a run writes and reads its standard input: the process's own, or
// buffers (the in-process test runner).
class Streams {
 public:
  virtual ~Streams() = default;
  // Whether the text was written; a failure tells why as WriteStd does
  // (the reader gone, interrupted, or the system's reason).
  virtual core::Status Out(std::string_view text) = 0;
  virtual core::Status Err(std::string_view text) = 0;
  // Writes what standard output holds back (the process's own writes a
  // pipe or a file in blocks); fails as Out does.
  virtual core::Status Flush() { return core::Ok(); }
  // One line of standard input without its line end; fails at the end of
  // input when nothing was read, or when the context ends.
  virtual core::Result<std::string> ReadLine(const core::Context& ctx) = 0;
  // As ReadLine, but a line of more than `max` bytes fails (an error that
  // Is(platform::ErrTooLarge())) once its first max+1 are read, so input
  // without line ends is not read forever. The default reads the line first,
  // which suits streams that hold their whole input.
  virtual core::Result<std::string> ReadLineWithin(const core::Context& ctx, std::size_t max);
  // The rest of standard input, unchanged; more than `max` bytes fail (an
  // error that Is(platform::ErrTooLarge())). The default joins ReadLine's
  // lines, each with "\n", so it cannot tell "\r\n" or a missing last
  // newline; the process's and the test runner's streams read it exactly.
  virtual core::Result<std::string> ReadAll(const core::Context& ctx, std::size_t max);
  // A line typed at the process's terminal with echo off, after `prompt`
  // (bytes as they go to standard error) and with `mask` echoed per
  // character; the terminal's line is ended on every way out.
  virtual core::Result<std::string> ReadMasked(const core::Context& ctx, std::string_view prompt,
                                               std::string_view mask);
  // As ReadMasked, each character typed shown as itself: a question whose
  // answer may be seen, edited by the same keys. `example` is shown after
  // the prompt until the first key.
  virtual core::Result<std::string> ReadShown(const core::Context& ctx, std::string_view prompt,
                                              std::string_view example = {});
  virtual bool InIsTerminal() const = 0;
  virtual bool OutIsTerminal() const = 0;
  virtual bool ErrIsTerminal() const { return false; }
  // How many columns the terminal on standard output shows; 0 when it is
  // no terminal or cannot tell.
  virtual int OutColumns() const { return 0; }
  // True when standard error is a terminal whose line the program left open
  // (see LineTracking); streams that keep no track say false.
  virtual bool ErrLineOpen() const { return false; }
  // The failed write to standard output that the run has to name, if any
  // (see EndingStreams); streams that keep no track say none.
  virtual std::optional<core::Error> OutFailure() const { return std::nullopt; }
  // Calls `failed` (on a thread of its own) when output held back failed to
  // go out with no write asking for it, so that Flush tells the failure;
  // null stops it. Streams that hold nothing back never call it.
  virtual void WatchLateFailure(std::function<void()> failed) { (void)failed; }
};

// Standard input, output and error of the process.
Streams& ProcessStreams();

// Other streams as a run of the program ends them. After the first failed
// write to standard output nothing more is written to it, every later write
// there fails, and `closed` runs once so that the run ends. A reader that has
// gone leaves nothing to tell: standard error is closed too. Any other
// failure is kept for the run (OutFailure): a signal that stopped a write
// nobody took ends it as an interrupted run, and the rest are named in
// place of the run's own error, since that is what the user needs. Output
// held back that fails later counts as soon as it fails. After
// Interrupted() (Ctrl-C, which the terminal echoed where its cursor stood)
// the next text written to a terminal starts on a line of its own. Standard
// output and standard error that are both terminals are taken as one
// terminal.
class EndingStreams final : public Streams {
 public:
  // A late failure of `inner` counts as a failed write at once, so a run
  // that only waits still ends.
  EndingStreams(Streams& inner, std::function<void()> closed) : inner_(&inner), closed_(std::move(closed)) {
    inner_->WatchLateFailure([this] { (void)Flush(); });
  }
  ~EndingStreams() override { inner_->WatchLateFailure(nullptr); }

  core::Status Out(std::string_view text) override;
  core::Status Err(std::string_view text) override;
  // A failure counts as Out's. Every read flushes first: what was written
  // comes before a question.
  core::Status Flush() override;
  core::Result<std::string> ReadLine(const core::Context& ctx) override {
    (void)Flush();
    return inner_->ReadLine(ctx);
  }
  core::Result<std::string> ReadLineWithin(const core::Context& ctx, std::size_t max) override {
    (void)Flush();
    return inner_->ReadLineWithin(ctx, max);
  }
  core::Result<std::string> ReadAll(const core::Context& ctx, std::size_t max) override {
    (void)Flush();
    return inner_->ReadAll(ctx, max);
  }
  core::Result<std::string> ReadMasked(const core::Context& ctx, std::string_view prompt,
                                       std::string_view mask) override {
    (void)Flush();
    return inner_->ReadMasked(ctx, prompt, mask);
  }
  core::Result<std::string> ReadShown(const core::Context& ctx, std::string_view prompt,
                                      std::string_view example = {}) override {
    (void)Flush();
    return inner_->ReadShown(ctx, prompt, example);
  }
  bool InIsTerminal() const override { return inner_->InIsTerminal(); }
  bool OutIsTerminal() const override { return inner_->OutIsTerminal(); }
  bool ErrIsTerminal() const override { return inner_->ErrIsTerminal(); }
  int OutColumns() const override { return inner_->OutColumns(); }
  bool ErrLineOpen() const override { return inner_->ErrLineOpen(); }
  std::optional<core::Error> OutFailure() const override;

  // Safe from any thread (a signal's watcher calls it).
  void Interrupted() { interrupted_ = true; }
  // Asked at each write to a terminal until it first says true, which counts
  // as Interrupted(). A signal's context is done before anything waiting on
  // it goes on, whereas a callback of it may run after such a waiter has
  // written already. Null stops asking.
  void WatchInterrupt(std::function<bool()> done) {
    std::lock_guard<std::mutex> lock(mu_);
    watch_ = std::move(done);
  }
  // True once a write to standard output has failed.
  bool OutClosed() const { return out_closed_; }

 private:
  // A failed write to standard output, with mu_ held: true when the run is
  // to be ended.
  bool OutFailed(const core::Status& st);
  // `text`, starting on a new line when it is the first for a terminal since
  // the interrupt.
  std::string_view AfterInterrupt(bool terminal, std::string_view text, std::string& buf);

  Streams* inner_;
  std::function<void()> closed_;
  std::function<bool()> watch_;
  mutable std::mutex mu_;
  std::atomic<bool> out_closed_ = false;
  std::atomic<bool> err_closed_ = false;
  std::optional<core::Error> failure_;  // guarded by mu_
  std::atomic<bool> interrupted_ = false;
};

// Other streams, remembering whether the terminal's line is open: text was
// written to it without a line end, and no line typed there has ended it
// since (the terminal echoes the Enter). Standard output and standard error
// that are both terminals are taken as one terminal.
class LineTracking final : public Streams {
 public:
  explicit LineTracking(Streams& inner) : inner_(&inner) {}

  core::Status Out(std::string_view text) override;
  core::Status Err(std::string_view text) override;
  core::Status Flush() override { return inner_->Flush(); }
  core::Result<std::string> ReadLine(const core::Context& ctx) override;
  core::Result<std::string> ReadLineWithin(const core::Context& ctx, std::size_t max) override;
  core::Result<std::string> ReadAll(const core::Context& ctx, std::size_t max) override {
    return inner_->ReadAll(ctx, max);
  }
  core::Result<std::string> ReadMasked(const core::Context& ctx, std::string_view prompt,
                                       std::string_view mask) override;
  core::Result<std::string> ReadShown(const core::Context& ctx, std::string_view prompt,
                                      std::string_view example = {}) override;
  bool InIsTerminal() const override { return inner_->InIsTerminal(); }
  bool OutIsTerminal() const override { return inner_->OutIsTerminal(); }
  bool ErrIsTerminal() const override { return inner_->ErrIsTerminal(); }
  int OutColumns() const override { return inner_->OutColumns(); }
  bool ErrLineOpen() const override { return inner_->ErrIsTerminal() && open_; }
  std::optional<core::Error> OutFailure() const override { return inner_->OutFailure(); }

 private:
  void Wrote(bool terminal, std::string_view text);

  Streams* inner_;
  std::atomic<bool> open_ = false;
};

}  // namespace cliio
