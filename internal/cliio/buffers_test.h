// Streams over strings, for tests: what is written is kept, and standard
// input is a text read line by line (none: the end of input at once).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/cliio/cliio.h"
#include "internal/core/context.h"
#include "internal/platform/platform.h"

namespace cliio::testing {

class Buffers final : public Streams {
 public:
  explicit Buffers(std::optional<std::string> in = std::nullopt, bool terminal = false)
      : in_(std::move(in)), terminal_(terminal) {}

  core::Status Out(std::string_view t) override {
    if (out_gone) return core::Fail(platform::ErrReaderGone());
    if (out_failure) return core::Fail(*out_failure);
    out += t;
    return core::Ok();
  }
  core::Status Err(std::string_view t) override {
    err += t;
    return core::Ok();
  }
  core::Status Flush() override {
    ++flushes;
    if (flush_failure) return core::Fail(*flush_failure);
    return core::Ok();
  }
  // As a terminal's read: an ended context (Ctrl-C) ends it first.
  core::Result<std::string> ReadLine(const core::Context& ctx) override {
    ++reads;
    if (auto e = ctx.Err()) return core::Fail(*e);
    if (ctrl_c_at_read) return core::Fail(platform::ErrInterrupted());
    if (!in_ || pos_ >= in_->size()) return core::Fail(platform::ErrEOF());
    size_t nl = in_->find('\n', pos_);
    std::string line = in_->substr(pos_, nl == std::string::npos ? std::string::npos : nl - pos_);
    pos_ = nl == std::string::npos ? in_->size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  core::Result<std::string> ReadAll(const core::Context&, std::size_t max) override {
    if (!in_ || pos_ >= in_->size()) return std::string();
    std::string rest = in_->substr(pos_);
    pos_ = in_->size();
    if (rest.size() > max) return core::Fail(platform::ErrTooLarge());
    return rest;
  }
  // As a terminal with echo off: the prompt, the typed line unseen, and
  // the line ended.
  core::Result<std::string> ReadMasked(const core::Context& ctx, std::string_view prompt, std::string_view) override {
    if (!in_terminal) return core::Fail(platform::ErrNotTerminal());
    err += prompt;
    auto line = ReadLine(ctx);
    err += "\n";
    return line;
  }
  // As a terminal with the program's own echo: the prompt, then the line.
  // The example shown until the first key is kept apart in `examples`.
  core::Result<std::string> ReadShown(const core::Context& ctx, std::string_view prompt,
                                      std::string_view example = {}) override {
    if (!in_terminal) return core::Fail(platform::ErrNotTerminal());
    err += prompt;
    examples += example;
    auto line = ReadLine(ctx);
    err += line.value_or("") + "\n";
    return line;
  }
  bool InIsTerminal() const override { return in_terminal; }
  bool OutIsTerminal() const override { return terminal_; }
  bool ErrIsTerminal() const override { return terminal_; }

  std::string out, err;
  std::string examples;  // what ReadShown showed until the first key
  int reads = 0;         // ReadLine calls
  int flushes = 0;       // Flush calls
  bool in_terminal = false;
  bool ctrl_c_at_read = false;             // a read ends as Ctrl-C typed at a terminal ends it
  bool out_gone = false;                   // standard output's reader has left: writes fail
  std::optional<core::Error> out_failure;  // every write to standard output fails with it
  // Every flush fails with it: the output held back could not be written.
  std::optional<core::Error> flush_failure;

 private:
  std::optional<std::string> in_;
  size_t pos_ = 0;
  bool terminal_;
};

}  // namespace cliio::testing
