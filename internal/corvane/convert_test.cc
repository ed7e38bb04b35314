// The facade's own rules: converting generated models into records, time
// stamp texts, name matching, provider words and path ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/runtime/call.h"
#include "internal/core/jsonstream.h"
#include "internal/corvane/convert.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/resolve.h"
#include "internal/corvane/timefmt.h"

namespace corvane {
namespace convert_test {

// Decodes a reply body the way the client does (zone-less times read as UTC
// by the date-time fields themselves).
template <class T>
T decode(const std::string& body) {
  // EXPECT rather than ASSERT, because ASSERT returns void and cannot be used in a function that
  // returns a value. After a failed decode the test therefore goes on with whatever m holds.
  T m;
  auto st = clients::runtime::Unmarshal(m, body);
  EXPECT_TRUE(st) << (st ? "" : st.error().Text());
  return m;
}

// The body mixes null fields with both kinds of time: one without a zone, which is read as UTC and
// loses its .89, and one at -02:00, whose 23:30 moves to 01:30 of the next day.
TEST(Convert, ProjectFieldsAndTimeStamps) {
  auto m = decode<clients::tamsel::ProjectInfoResponse>(R"({
    "id":"p1","name":"shop","userId":"u1","gitUrl":null,"gitBranch":"main",
    "numOfConstructs":null,"createdAt":"2025-03-04T05:06:07.89",
    "updatedAt":"2025-03-04T23:30:00-02:00","perfCommand":"bench","runnerName":null})");
  Project p = convertProject(m);
  EXPECT_EQ(p.GitURL, "");
  EXPECT_EQ(p.GitBranch, "main");
  EXPECT_EQ(p.NumberOfConstructs, 0);
  EXPECT_EQ(p.CreatedAt, "2025-03-04T05:06:07Z");
  // Converted to UTC before the "Z".
  EXPECT_EQ(p.UpdatedAt, "2025-03-05T01:30:00Z");
  EXPECT_EQ(p.BenchmarkCommand, "bench");
  // Compares the exact bytes, so key order counts too. The null gitUrl and runnerName and the zero
  // construct count leave no key behind.
  EXPECT_EQ(ToJSON(p).dump(), R"({"id":"p1","name":"shop","gitBranch":"main","createdAt":"2025-03-04T05:06:07Z",)"
                              R"("updatedAt":"2025-03-05T01:30:00Z","userId":"u1","perfCommand":"bench"})");
  EXPECT_EQ(LanguageString(p.Languages), "-");
  EXPECT_EQ(LanguageString({"go", "c++"}), "go, c++");
}

// A list of projects streamed record by record gives the bytes, and the
// buffer goes out at the places, that the tree of each record gives.
TEST(Convert, ProjectsStreamedAsTheirTrees) {
  // The name and id hold characters that a JSON writer may have to escape (angle brackets, U+2028,
  // a control byte), and the count is negative, so the two ways of writing must agree on more than
  // plain text.
  Project full{.ID = "p<1>",
               .Name = "shop \u2028\x01",
               .Languages = {"go", "c++"},
               .NumberOfConstructs = -7,
               .GitURL = "https://h/r.git",
               .GitBranch = "main",
               .GitHash = "abc",
               .CreatedAt = "2025-03-04T05:06:07Z",
               .UpdatedAt = "2025-03-05T01:30:00Z",
               .UserID = "u1",
               .RunnerName = "r",
               .CompileCommand = "make",
               .TestCommand = "make test",
               .BenchmarkCommand = "bench"};
  // Covers an empty array, a record with nothing set, a full one, and three in a row, where the
  // separators between records matter. The list holding one empty string differs from an empty
  // list.
  const std::vector<std::vector<Project>> lists = {
      {}, {Project{}}, {full}, {Project{.Name = "only", .Languages = {""}}, full, Project{.NumberOfConstructs = 1}}};
  for (const auto& list : lists) {
    // A buffer of 1 byte, one of 40, smaller than the full record, and one of 64 KiB, larger than
    // any list here, so flushes are compared both inside records and at the end.
    for (std::size_t buffer : {std::size_t{1}, std::size_t{40}, std::size_t{64 * 1024}}) {
      auto run = [&](bool streamed) {
        std::vector<std::string> writes;
        core::JSONStream js(
            [&](std::string_view t) {
              // Each write is stored as its own string instead of being appended to one text. The
              // comparison below thus fails when the bytes agree but the buffer was handed over at
              // different places.
              writes.emplace_back(t);
              return true;
            },
            buffer);
        js.BeginArray();
        for (const auto& p : list) {
          if (streamed)
            StreamJSON(js, p);
          else
            js.Value(ToJSON(p));
        }
        js.End();
        EXPECT_TRUE(js.Finish());
        return writes;
      };
      EXPECT_EQ(run(true), run(false)) << list.size() << " records, buffer " << buffer;
    }
  }
}

// A page without projects is an empty list, with the page size and counter
// the service sent.
TEST(Convert, ProjectPageWithoutDocsIsAnEmptyList) {
  // The counter of 7 and the nextPage of 3 do not fit an empty first page. That shows that the
  // values are copied from the reply and not worked out from the docs, and that prevPage and
  // nextPage are not carried into the record.
  auto m = decode<clients::tamsel::PaginatedProjectInfoResponse>(
      R"({"docs":[],"totalDocs":0,"limit":10,"totalPages":0,"hasPrevPage":false,"hasNextPage":false,
          "page":1,"pagingCounter":7,"prevPage":null,"nextPage":3})");
  PaginatedProjects page = convertProjectList(m);
  EXPECT_EQ(ToJSON(page).dump(), R"({"docs":[],"totalDocs":0,"limit":10,"totalPages":0,"hasPrevPage":false,)"
                                 R"("hasNextPage":false,"page":1,"pagingCounter":7})");
}

TEST(Convert, KeysAndRunners) {
  // The entry has no id, and its creation time is null: the record then prints an empty id, which
  // is still written, and no createdAt key.
  auto keys = convertKeyList(decode<clients::tamsel::PaginatedGitKeysResponse>(
      R"({"docs":[{"name":"a","userId":"u1","type":"gitlab_pat","createdAt":null}],"totalDocs":1,
          "totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1})"));
  // ASSERT stops the test here, since reading keys[0] from an empty vector would be undefined
  // behavior.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(ToJSON(keys[0]).dump(), R"({"id":"","name":"a","provider":"gitlab_pat","userId":"u1"})");

  // A created key does not carry the user over.
  Key created = convertKey(decode<clients::tamsel::GitAuthKeysModel>(
      R"({"id":"k","name":"a","userId":"u1","type":"github_pat","createdAt":"2025-01-02T03:04:05.5Z"})"));
  // The reply does name u1, so an empty UserID proves that the converter leaves it out, not that
  // it was missing.
  EXPECT_EQ(created.UserID, "");
  EXPECT_EQ(created.CreatedAt, "2025-01-02T03:04:05Z");

  // The body lacks the runners key altogether, which must decode without an error and count as no
  // runners.
  EXPECT_TRUE(convertRunners(decode<clients::tamsel::RunnersListResponse>("{}")).empty());
  auto runners = convertRunners(decode<clients::tamsel::RunnersListResponse>(
      R"({"runners":[{"name":"r","userId":null,"status":"online","numRegistered":2,"numOnline":1}]})"));
  ASSERT_EQ(runners.size(), 1u);
  // The two counts differ and arrive in the opposite order, so a swap in the converter's
  // positional initializer would show up here.
  EXPECT_EQ(ToJSON(runners[0]).dump(), R"({"name":"r","status":"online","numOnline":1,"numRegistered":2})");
}

// Log times keep their offset, and year 1 is printed like any other time instead of turning into
// an empty text.
TEST(Convert, LogGroups) {
  EXPECT_TRUE(convertLogGroup(decode<clients::tamsel::LogGroupResponse>(R"({"logs":[]})")).empty());
  auto lines = convertLogGroup(decode<clients::tamsel::LogGroupResponse>(
      R"({"logs":[{"message":"m","level":"info","timestamp":"0001-01-01T00:00:00Z","logGroupId":"g"},
                  {"message":"n","level":"warn","timestamp":"2025-06-01T10:00:00.123+05:30","logGroupId":"g"}]})"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Timestamp, "0001-01-01T00:00:00Z");
  EXPECT_EQ(lines[1].Timestamp, "2025-06-01T10:00:00+05:30");
}

TEST(TimeText, ZeroOffsetsAndFractions) {
  using clients::runtime::Time;
  // The two formatters part ways on the zero time: FmtTime gives an empty text, RFC3339Seconds
  // writes it out.
  EXPECT_EQ(FmtTime(Time()), "");
  EXPECT_EQ(RFC3339Seconds(Time()), "0001-01-01T00:00:00Z");
  auto t = Time::Parse("2024-12-31T23:59:59.999-05:30");
  ASSERT_TRUE(t);
  // Fractions are cut off, not rounded: rounding .999 up would have given midnight of the next
  // year.
  EXPECT_EQ(FmtTime(*t), "2024-12-31T23:59:59-05:30");
}

TEST(TimeText, StampZIsUTC) {
  using clients::runtime::Time;
  // The first two cases cross a year boundary in opposite directions. 23:59:59 at -05:30 is five
  // and a half hours later in UTC, so 05:29:59 on 1 January, while 01:00 at +02:00 falls back to
  // 23:00 on 31 December.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"2024-12-31T23:59:59.999-05:30", "2025-01-01T05:29:59Z"},
      {"2025-01-01T01:00:00+02:00", "2024-12-31T23:00:00Z"},
      {"2025-06-01T10:00:00Z", "2025-06-01T10:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = Time::Parse(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(StampZ(*t), c.want) << c.in;
  }
}

// Every reading is the calendar's, years outside four digits included.
TEST(TimeText, ReadingsAcrossTheCalendar) {
  using clients::runtime::Time;
  // Seconds since 1970 with an offset in seconds, which shifts the printed reading. For example,
  // -1 with 3600 gives second 3599 of 1 January 1970, so 00:59:59+01:00. The year is padded to
  // four characters with the minus sign counted, hence "-001", and grows to five digits from
  // 10000. The -34200 case is past the end of 9999 in UTC but still inside it locally.
  struct Case {
    std::int64_t unix;
    int offset;
    const char* want;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {951782400 + 86399, 0, "2000-02-29T23:59:59Z"},
      {-1, 3600, "1970-01-01T00:59:59+01:00"},
      {-62135596800, 0, "0001-01-01T00:00:00Z"},
      {-62135596801, 0, "0000-12-31T23:59:59Z"},
      {-62198755200, 0, "-001-01-01T00:00:00Z"},
      {253402300799, 0, "9999-12-31T23:59:59Z"},
      {253402300800, -34200, "9999-12-31T14:30:00-09:30"},
      {253402300800, 0, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    const Time t(c.unix, 0, c.offset);
    EXPECT_EQ(RFC3339Seconds(t), c.want) << c.unix;
  }
}

TEST(Resolve, ExactNamesWinOverPartialOnes) {
  std::vector<Project> page = {{.ID = "1", .Name = "api-server"},
                               {.ID = "2", .Name = "api"},
                               {.ID = "3", .Name = "Billing"},
                               {.ID = "4", .Name = "billing-next"}};
  // "api-server" comes first and contains "api", yet the exact name is the single result.
  auto m = MatchProjectNames(page, "api");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].ID, "2");
  // No name equals "BILL", so both names containing it in any case are returned, in page order.
  m = MatchProjectNames(page, "BILL");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].ID, "3");
  EXPECT_TRUE(MatchProjectNames(page, "zzz").empty());

  EXPECT_TRUE(LooksLikeUUID("0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01"));
  // The same id with its last digit missing.
  EXPECT_FALSE(LooksLikeUUID("0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a0"));
  EXPECT_FALSE(LooksLikeUUID("api"));
}

// A name matches whatever its alphabet: case folds by Unicode, while the
// letters themselves (an accent, say) still have to match.
TEST(Resolve, NamesMatchRegardlessOfCaseInEveryAlphabet) {
  const std::vector<Project> page = {{.ID = "pay", .Name = "Zahlungsdienst Überweisung"},
                                     {.ID = "street", .Name = "Straßenbahn"},
                                     {.ID = "big", .Name = "GROẞ"},
                                     {.ID = "greek", .Name = "Λόγος"},
                                     {.ID = "cyr", .Name = "Платёжный шлюз"},
                                     {.ID = "bill", .Name = "Billing"},
                                     {.ID = "bill2", .Name = "billing-next"},
                                     {.ID = "api", .Name = "api"},
                                     {.ID = "api2", .Name = "api-server"}};
  // Full case folding may change the length of a text: ß and ẞ both fold to "ss", so "STRASSEN"
  // finds "Straßenbahn" and "gross" finds "GROẞ". The final sigma ς folds to σ, so "λόγοσ" finds
  // "Λόγος". "API" is not byte for byte "api", so the exact rule does not apply and both api
  // projects match.
  struct Case {
    const char* in;
    std::vector<std::string> want;
  } cases[] = {
      {"überweisung", {"pay"}},
      {"zahlungsdienst überweisung", {"pay"}},
      {"ZAHLUNGSDIENST ÜBERWEISUNG", {"pay"}},
      {"uberweisung", {}},  // folding keeps the accent
      {"STRASSEN", {"street"}},
      {"straßen", {"street"}},
      {"groß", {"big"}},
      {"gross", {"big"}},
      {"ΛΌΓΟΣ", {"greek"}},
      {"λόγοσ", {"greek"}},
      {"ПЛАТЁЖНЫЙ", {"cyr"}},
      {"шлюз", {"cyr"}},
      // ASCII as before: partial matches in reply order, an exact one wins.
      {"BILL", {"bill", "bill2"}},
      {"api", {"api"}},
      {"API", {"api", "api2"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& p : MatchProjectNames(page, c.in)) got.push_back(p.ID);
    // Comparing whole vectors checks the order of the matches as well as their ids.
    EXPECT_EQ(got, c.want) << c.in;
  }
}

// A command that deletes or changes a project takes a whole name only: a
// part of one (in any alphabet) is no match, while case still folds.
TEST(Resolve, WholeNamesOnlyWhereAProjectIsChanged) {
  const std::vector<Project> page = {{.ID = "shop", .Name = "shop"},
                                     {.ID = "shop2", .Name = "Shop"},
                                     {.ID = "cart", .Name = "数据-カート 🚀"},
                                     {.ID = "street", .Name = "Straßenbahn"},
                                     {.ID = "bill", .Name = "Billing"}};
  // "SHOP" equals neither name byte for byte, so both folded matches come back and the caller sees
  // that the name is ambiguous. "shop" picks one of them. The last case shows that a trailing
  // space is not trimmed.
  struct Case {
    const char* in;
    std::vector<std::string> want;
  } cases[] = {
      {"sho", {}},
      {"s", {}},
      {"カート", {}},
      {"数据-カート 🚀", {"cart"}},
      {"shop", {"shop"}},  // byte for byte wins over the folded one
      {"SHOP", {"shop", "shop2"}},
      {"STRASSENBAHN", {"street"}},
      {"STRASSEN", {}},
      {"billing", {"bill"}},
      {"billing ", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& p : MatchProjectNames(page, c.in, NameMatch::kWhole)) got.push_back(p.ID);
    EXPECT_EQ(got, c.want) << c.in;
  }
}

TEST(Keys, ProviderWords) {
  struct Case {
    const char* word;
    const char* type;  // nullptr: refused
  };
  // The empty word falls back to GitHub. Words are compared with case, so "gitlab" is accepted and
  // "GitLab" is refused.
  for (auto c : {Case{"", "github_pat"}, Case{"github", "github_pat"}, Case{"gitlab", "gitlab_pat"},
                 Case{"bitbucket", "bitbucket_api_token"}, Case{"azure", "azure_devops_pat"}, Case{"GitLab", nullptr},
                 Case{"gitea", nullptr}}) {
    auto t = KeyTypeForProvider(c.word);
    if (c.type) {
      ASSERT_TRUE(t) << c.word;
      EXPECT_EQ(*t, c.type);
    } else {
      ASSERT_FALSE(t) << c.word;
      // The refusal must list the accepted words, and in this order, since the user reads them
      // from the message.
      EXPECT_NE(t.error().Text().find("accepted: github, gitlab, bitbucket, azure"), std::string::npos);
    }
  }
}

// As whole path segments, "." and ".." are resolved away by URL rules and an empty id leaves no
// segment, so a request would reach another path. Dots inside a longer id, or three of them, have
// no such meaning and pass.
TEST(Guard, PathIds) {
  for (const char* bad : {"", ".", ".."}) EXPECT_FALSE(CheckPathID("key id", bad)) << bad;
  for (const char* ok : {"k1", "...", "a.b", "a..b"}) EXPECT_TRUE(CheckPathID("key id", ok)) << ok;
  EXPECT_EQ(CheckPathID("key id", "..").error().Text(), R"(invalid key id "..": an id must not be empty, "." or "..")");
}

}  // namespace convert_test
}  // namespace corvane
