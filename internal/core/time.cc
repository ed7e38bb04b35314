/*
 * Turns RFC 3339 text and system clock readings into UTC seconds since 1970 plus nanoseconds and a
 * zone offset, and back. Parsing checks the shape, then the ranges, then counts days with
 * DaysFromCivil and subtracts the offset; formatting adds the offset back and undoes the count
 * with CivilFromDays. Both calendar helpers start the year in March and work in 400-year eras of
 * 146097 days.
 */
#include "internal/core/time.h"

#include <fmt/format.h>

namespace core {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the year before, so a leap day is the last day of its
  // year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // March 1 gives day 0 and January 1 gives (153 * 10 + 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing. On an era's last day, 146096, this is (146096 - 100 +
  // 4 - 1) / 365 = 399; without the last term it would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the March start: January and February belong to the next calendar year.
  y += m <= 2;
}

int DaysIn(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  // Checked before any byte is read, so callers may pass positions past the end.
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Rounds down where plain division rounds toward zero: second -1 falls in day -1, not day 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Time Time::FromSystem(std::chrono::system_clock::time_point tp, int32_t offset_seconds) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  // Keeps the nanoseconds in 0..999999999 before 1970 too: -1 ns becomes second -1 and 999999999
  // ns.
  int64_t sec = FloorDiv(ns, 1000000000);
  return Time(sec, static_cast<int32_t>(ns - sec * 1000000000), offset_seconds);
}

Time Time::Now() { return FromSystem(std::chrono::system_clock::now()); }

std::chrono::system_clock::time_point Time::ToSystem() const {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(sec_) + std::chrono::nanoseconds(nsec_)));
}

core::Result<Time> Time::Parse(std::string_view s) {
  // The text parsed is often a reply's; it is quoted as a service's words.
  auto said = [&](const char* why) {
    return core::Fail(core::Said({"parsing time \"", core::ServiceText(std::string(s)), why}));
  };
  auto bad = [&]() { return said("\" as RFC 3339: invalid format"); };
  int y, mo, d, h, mi, se;
  // The size test must precede the indexing; 20 bytes also guarantee that s[19], read next,
  // exists.
  if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || s[10] != 'T' || !Digits(s, 11, 2, h) || s[13] != ':' || !Digits(s, 14, 2, mi) ||
      s[16] != ':' || !Digits(s, 17, 2, se))
    return bad();
  size_t p = 19;
  int64_t nanos = 0;
  if (s[p] == '.') {
    ++p;
    size_t start = p;
    int64_t scale = 100000000;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      nanos += (s[p] - '0') * scale;
      // Reaches 0 after nine digits, so further ones are accepted but add nothing.
      scale /= 10;
      ++p;
    }
    if (p == start) return bad();
  }
  if (p >= s.size()) return bad();
  int off = 0;
  if (s[p] == 'Z') {
    ++p;
  } else if (s[p] == '+' || s[p] == '-') {
    int oh, om;
    if (!Digits(s, p + 1, 2, oh) || p + 3 >= s.size() || s[p + 3] != ':' || !Digits(s, p + 4, 2, om)) return bad();
    if (oh > 23 || om > 59) return said("\" as RFC 3339: time zone offset out of range");
    off = (oh * 3600 + om * 60) * (s[p] == '-' ? -1 : 1);
    p += 6;
  } else {
    return bad();
  }
  if (p != s.size()) return bad();
  // The month is tested before DaysIn uses it as an index. A leap second, :60, is refused.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, mo) || h > 23 || mi > 59 || se > 59)
    return said("\": value out of range");
  // 01:00 at +02:00 is 23:00 UTC on the day before.
  int64_t local = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
  return Time(local - off, static_cast<int32_t>(nanos), off);
}

core::Result<Time> Time::ParseAssumingUTC(std::string_view s) {
  auto t = Parse(s);
  if (t) return t;
  // "dddd-dd-ddTdd:dd:dd" with an optional fraction and nothing after it.
  int v;
  bool zoneless = s.size() >= 19 && Digits(s, 0, 4, v) && s[4] == '-' && Digits(s, 5, 2, v) && s[7] == '-' &&
                  Digits(s, 8, 2, v) && s[10] == 'T' && Digits(s, 11, 2, v) && s[13] == ':' && Digits(s, 14, 2, v) &&
                  s[16] == ':' && Digits(s, 17, 2, v);
  if (zoneless && s.size() > 19) {
    zoneless = s[19] == '.' && s.size() > 20;
    for (size_t i = 20; zoneless && i < s.size(); ++i) zoneless = s[i] >= '0' && s[i] <= '9';
  }
  // Hands back the first error, which quotes the text without an added Z.
  if (!zoneless) return t;
  return Parse(std::string(s) + "Z");
}

std::string Time::Format() const {
  int64_t local = sec_ + off_;
  int64_t days = FloorDiv(local, 86400);
  int64_t rem = local - days * 86400;
  int64_t y;
  int m, d;
  CivilFromDays(days, y, m, d);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, rem / 3600, rem / 60 % 60, rem % 60);
  if (nsec_ != 0) {
    // Nine digits keep the leading zeros: 50000000 becomes "050000000", then "05".
    std::string frac = fmt::format("{:09}", nsec_);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (off_ == 0) {
    out += 'Z';
  } else {
    int a = off_ < 0 ? -off_ : off_;
    out += fmt::format("{}{:02}:{:02}", off_ < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  }
  return out;
}

core::Result<std::string> Time::FormatJSON() const {
  // The year is judged at the offset: 9999-12-31T23:30:00Z shown at +01:00 falls in 10000 and
  // fails.
  int64_t days = FloorDiv(sec_ + off_, 86400);
  int64_t y;
  int m, d;
  CivilFromDays(days, y, m, d);
  if (y < 0 || y > 9999) return core::Fail("Time.MarshalJSON: year outside of range [0,9999]");
  return Format();
}

}  // namespace core
