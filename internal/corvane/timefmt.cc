#include "internal/corvane/timefmt.h"

#include <chrono>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

namespace corvane {
namespace {

// Date and clock reading of the time in its own offset, written at `p`
// (room for kReading bytes); the end of what was written. Digit by digit:
// a list writes two of these per record.
constexpr std::size_t kReading = 40;
char* localReading(char* p, const core::Time& t) {
  using namespace std::chrono;
  const std::int64_t local = t.UnixSeconds() + t.OffsetSeconds();
  std::int64_t days = local / 86400;
  std::int64_t rem = local % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  const auto two = [&p](unsigned v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999) {
    p = fmt::format_to(p, "{:04d}", year);
  } else {
    two(static_cast<unsigned>(year / 100));
    two(static_cast<unsigned>(year % 100));
  }
  *p++ = '-';
  two(static_cast<unsigned>(ymd.month()));
  *p++ = '-';
  two(static_cast<unsigned>(ymd.day()));
  *p++ = 'T';
  two(static_cast<unsigned>(rem / 3600));
  *p++ = ':';
  two(static_cast<unsigned>(rem / 60 % 60));
  *p++ = ':';
  two(static_cast<unsigned>(rem % 60));
  return p;
}

}  // namespace

// "Z" claims UTC, so the reading must be the UTC one whatever offset the
// service wrote.
std::string StampZ(const core::Time& t) {
  char text[kReading];
  char* end = localReading(text, t.UTC());
  *end++ = 'Z';
  return std::string(text, end);
}

std::string RFC3339Seconds(const core::Time& t) {
  const int off = t.OffsetSeconds();
  if (off == 0) return StampZ(t);
  char text[kReading];
  char* end = localReading(text, t);
  const int a = std::abs(off);
  std::string out(text, end);
  fmt::format_to(std::back_inserter(out), "{}{:02d}:{:02d}", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  return out;
}

std::string FmtTime(const core::Time& t) {
  if (t.IsZero()) return "";
  return RFC3339Seconds(t);
}

}  // namespace corvane
