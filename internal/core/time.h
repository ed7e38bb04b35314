// A point in time with the zone offset it was written with, as the services
// exchange it: RFC 3339 text, nanosecond precision. The clients, the facade
// and the commands share it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace core {

class Time {
 public:
  // The zero time, 0001-01-01T00:00:00Z.
  Time() = default;
  Time(int64_t unix_seconds, int32_t nanos, int32_t offset_seconds = 0)
      : sec_(unix_seconds), nsec_(nanos), off_(offset_seconds) {}
  static Time FromSystem(std::chrono::system_clock::time_point tp, int32_t offset_seconds = 0);
  static Time Now();

  // RFC 3339 with an optional fraction of any length and a zone (Z or
  // +hh:mm); anything else fails.
  static core::Result<Time> Parse(std::string_view text);
  // As Parse, but a time written without a zone (some services omit it) is
  // taken as UTC.
  static core::Result<Time> ParseAssumingUTC(std::string_view text);
  // Fraction with trailing zeros dropped, "Z" for a zero offset.
  std::string Format() const;
  // As Format, but fails for years outside 0..9999 (the JSON form).
  core::Result<std::string> FormatJSON() const;

  int64_t UnixSeconds() const { return sec_; }
  int32_t Nanos() const { return nsec_; }
  int32_t OffsetSeconds() const { return off_; }
  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }
  std::chrono::system_clock::time_point ToSystem() const;
  Time UTC() const { return Time(sec_, nsec_, 0); }

  // The same instant, whatever the offset.
  bool Equal(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  bool operator==(const Time& o) const = default;
  bool Before(const Time& o) const { return sec_ < o.sec_ || (sec_ == o.sec_ && nsec_ < o.nsec_); }

  static constexpr int64_t kZeroUnix = -62135596800;

 private:
  int64_t sec_ = kZeroUnix;
  int32_t nsec_ = 0;
  int32_t off_ = 0;
};

}  // namespace core
