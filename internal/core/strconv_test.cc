/*
 * Pins the exact output, values and error texts of the quoting, duration, boolean, integer and
 * UTF-8 helpers through tables of inputs and expected results. Rows are independent of each other,
 * and EXPECT checks let a table run on after a mismatch. ASSERT is used where the next step needs
 * a value or an error to be present, so a failure there ends that test. Non-ASCII text is written
 * as byte escapes, which fixes the encoding under test.
 */
#include "internal/core/strconv.h"

#include <gtest/gtest.h>

#include <chrono>

namespace core {
namespace {

using std::chrono::nanoseconds;

TEST(Quote, MatchesGoTable) {
  struct Case {
    // std::string rather than a C string, because one input begins with a NUL byte and needs its
    // length given. Expected escapes are raw literals; expected characters kept as they are use
    // ordinary literals, where \x still names a byte.
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"xml", R"("xml")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"h\xc3\xa9llo \xe2\x98\xba", "\"h\xc3\xa9llo \xe2\x98\xba\""},  // printable Unicode kept
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},                // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong
      {"\xc2\xa0", R"("\u00a0")"},            // no-break space is not printable
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag (format character)
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},     // a real U+FFFD is printable
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

// The two extreme rows differ in the last digit, since INT64_MIN has a magnitude one larger than
// INT64_MAX. The others cover each unit, dropped trailing zeros, and zero minutes or seconds kept
// after a larger unit.
TEST(FormatDuration, MatchesGoTable) {
  struct Case {
    std::int64_t ns;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1100, "1.1\xc2\xb5s"},
      {2200000, "2.2ms"},
      {120000000, "120ms"},
      {500000000, "500ms"},
      {1500000000, "1.5s"},
      {120000000000, "2m0s"},
      {90000000000, "1m30s"},
      {3600000000000, "1h0m0s"},
      {4000000000 + 60000000000 * 5 + 3600000000000, "1h5m4s"},
      {-1500000000, "-1.5s"},
      {-3000, "-3\xc2\xb5s"},
      {1000000001, "1.000000001s"},
      {INT64_MAX, "2562047h47m16.854775807s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(nanoseconds(c.ns)), c.want);
}

// Both spellings of the micro sign, U+00B5 and U+03BC, must give microseconds. "1h2m3.5s" checks
// that the parts add up: 3600 + 120 + 3.5 seconds.
TEST(ParseDuration, Accepts) {
  struct Case {
    const char* in;
    std::int64_t ns;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"30s", 30000000000},
      {"1m30s", 90000000000},
      {"500ms", 500000000},
      {"1.5h", 5400000000000},
      {"-2us", -2000},
      {"3\xc2\xb5s", 3000},
      {"3\xce\xbcs", 3000},
      {"+5ns", 5},
      {".5s", 500000000},
      {"1.s", 1000000000},
      {"1h2m3.5s", 3723500000000},
      {"9223372036854775807ns", INT64_MAX},
      {"-9223372036854775808ns", INT64_MIN},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.in);
    // Has to stop the test on failure, as the next line reads the value; the message shows the
    // parser's own error.
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Text();
    EXPECT_EQ(got->count(), c.ns) << c.in;
  }
}

// Each row fails at a different point or for a different reason: no digits, no unit, a unit not in
// the list, or too large a value. 9223372036854775808ns is refused here although the same number
// with a minus sign is accepted above.
TEST(ParseDuration, RejectsWithGoTexts) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", R"(time: invalid duration "")"},
      {"x", R"(time: invalid duration "x")"},
      {"2x", R"(time: unknown unit "x" in duration "2x")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"-", R"(time: invalid duration "-")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1s ", R"(time: unknown unit "s " in duration "1s ")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
      {"1\xc3\xa9", R"(time: unknown unit "\xc3\xa9" in duration "1\xc3\xa9")"},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

TEST(ParseBool, Table) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(t), true) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBool(f), false) << f;
  // Near misses: mixed case outside the listed spellings, and a leading blank, which is not
  // trimmed.
  for (const char* bad : {"yes", "", "tRUE", " true"}) {
    auto got = ParseBool(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    // The expected text is built with Quote, so this checks the wording around the quoted input;
    // the quoting itself is checked by its own table.
    EXPECT_EQ(got.error().Text(), "strconv.ParseBool: parsing " + Quote(bad) + ": invalid syntax");
  }
}

TEST(FirstInvalidUTF8, NamesTheFirstByteThatIsNoCharacter) {
  const struct {
    std::string in;
    // An empty optional means the whole input is valid, which must stay distinct from offset 0, a
    // bad first byte.
    std::optional<std::size_t> want;
  } cases[] = {
      {"", std::nullopt},        {"caf\xc3\xa9 \xf0\x9f\x98\x80", std::nullopt}, {"caf\xe9", 3},
      {"ok\xe2\x82", 2},          // begun, not ended
      {"\xc0\xaf", 0},            // not the shortest form
      {"a\xed\xa0\x80", 1},       // a surrogate
      {"ab\xf4\x90\x80\x80", 2},  // past U+10FFFF
  };
  // The input is shown through Quote, so that its invalid bytes are readable in a failure message.
  for (const auto& c : cases) EXPECT_EQ(FirstInvalidUTF8(c.in), c.want) << Quote(c.in);
}

TEST(ParseInt, Table) {
  struct Case {
    const char* in;
    bool ok;
    // `v` is compared only in rows that should parse and `why` only in those that should fail; the
    // other one is a filler.
    std::int64_t v;
    const char* why;
  } cases[] = {
      {"0", true, 0, ""},
      {"+3", true, 3, ""},
      {"-1", true, -1, ""},
      {"9223372036854775807", true, INT64_MAX, ""},
      {"-9223372036854775808", true, INT64_MIN, ""},
      {"9223372036854775808", false, 0, "value out of range"},
      {"-9223372036854775809", false, 0, "value out of range"},
      {"99999999999999999999999", false, 0, "value out of range"},
      {"", false, 0, "invalid syntax"},
      {"-", false, 0, "invalid syntax"},
      {"1_000", false, 0, "invalid syntax"},
      {"0x10", false, 0, "invalid syntax"},
      {" 1", false, 0, "invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = ParseInt(c.in);
    EXPECT_EQ(got.has_value(), c.ok) << c.in;
    // The EXPECT above does not stop the loop, so the result is tested again before its value, or
    // below its error, is read.
    if (c.ok && got) {
      EXPECT_EQ(*got, c.v);
    }
    if (!c.ok && !got) {
      EXPECT_EQ(got.error().Text(), std::string("strconv.ParseInt: parsing ") + Quote(c.in) + ": " + c.why);
    }
  }
  // A signed range has one more negative value than positive: in 8 bits 128 is out of range while
  // -128 fits.
  auto small = ParseInt("128", 8);
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(ParseInt("-128", 8), -128);
}

}  // namespace
}  // namespace core
