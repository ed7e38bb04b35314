#include "internal/corvane/timefmt.h"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

namespace corvane {
namespace {

// Date and clock reading of the time in its own offset.
std::string localReading(const core::Time& t) {
  using namespace std::chrono;
  const std::int64_t local = t.UnixSeconds() + t.OffsetSeconds();
  std::int64_t days = local / 86400;
  std::int64_t rem = local % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  // Written digit by digit: a list prints two of these per record.
  std::string out;
  out.reserve(20);
  const auto two = [&out](unsigned v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
  };
  int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999) {
    out = fmt::format("{:04d}", year);
  } else {
    two(static_cast<unsigned>(year / 100));
    two(static_cast<unsigned>(year % 100));
  }
  out.push_back('-');
  two(static_cast<unsigned>(ymd.month()));
  out.push_back('-');
  two(static_cast<unsigned>(ymd.day()));
  out.push_back('T');
  two(static_cast<unsigned>(rem / 3600));
  out.push_back(':');
  two(static_cast<unsigned>(rem / 60 % 60));
  out.push_back(':');
  two(static_cast<unsigned>(rem % 60));
  return out;
}

}  // namespace

// "Z" claims UTC, so the reading must be the UTC one whatever offset the
// service wrote.
std::string StampZ(const core::Time& t) { return localReading(t.UTC()) + "Z"; }

std::string RFC3339Seconds(const core::Time& t) {
  const int off = t.OffsetSeconds();
  if (off == 0) return localReading(t) + "Z";
  const int a = std::abs(off);
  return fmt::format("{}{}{:02d}:{:02d}", localReading(t), off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
}

std::string FmtTime(const core::Time& t) {
  if (t.IsZero()) return "";
  return RFC3339Seconds(t);
}

}  // namespace corvane
