// Tests of the walk over every page and of the footer under one page.
#include "internal/commands/shared/paging.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "internal/cliio/cliio.h"

namespace commands::shared {
namespace {

// Walks over numbered pages and over cursors run here against services held in memory, and the
// tests compare the records kept, the requests made and the notes or error given. Most page tables
// go from page() through expectWalks, which lets a Fake answer ReadAllPages and then reads the
// Fake's log of requests. Walks meant to fail have loops of their own, because expectWalks demands
// success. The footer is tested apart from the walks, by printing into a Capture and comparing the
// whole text.
struct Doc {
  std::string ID;
};
// Keeps its paging beside the records, so MarkOf and MarkSinglePage take their second branch. The
// templates find these members by name, so renaming one breaks the build or, for TotalDocs,
// silently makes the total 0. page() fills the members by position, so their order matters too.
struct FlatPage {
  std::vector<Doc> Docs;
  std::int64_t Page = 0, TotalPages = 0;
  bool HasNextPage = false;
  std::int64_t TotalDocs = 0;
};
// Has no TotalDocs, so totalOf gives 0 for it, an unknown total, and a walk over such pages cannot
// note that records are short of the total.
struct Paging {
  std::int64_t Page = 0, TotalPages = 0;
  bool HasNextPage = false, HasPrevPage = false;
};
// The Pagination member is what makes MarkOf and MarkSinglePage take their first branch; the walk
// itself is the same as for FlatPage.
struct NestedPage {
  std::vector<Doc> Docs;
  Paging Pagination;
};

// `total` is the number of pages, not of records. TotalDocs stays 0, which the walk takes as
// unknown; totalled() sets it where a case needs one.
FlatPage page(std::vector<std::string> ids, std::int64_t no, std::int64_t total, bool next) {
  FlatPage p{{}, no, total, next};
  for (auto& id : ids) p.Docs.push_back({id});
  return p;
}

// A record without an ID is written as "-", so that it still shows: the IDs "a" and "" give "a,-".
std::string idsOf(const FlatPage& p) {
  std::string s;
  for (const auto& d : p.Docs) s += (s.empty() ? "" : ",") + (d.ID.empty() ? "-" : d.ID);
  return s;
}

// Joins page numbers with commas, so 2 and 3 become "2,3"; a walk that asked for nothing gives "".
std::string asked(const std::vector<std::int64_t>& v) {
  std::string s;
  for (auto n : v) s += (s.empty() ? "" : ",") + std::to_string(n);
  return s;
}

// A service answering page n from `pages` (a missing page is an empty last page).
struct Fake {
  std::map<std::int64_t, FlatPage> pages;
  std::vector<std::int64_t> asked;
  core::Result<FlatPage> operator()(std::int64_t n) {
    // Logged before the lookup, so a request for a page the case does not have shows up as well.
    asked.push_back(n);
    if (auto it = pages.find(n); it != pages.end()) return it->second;
    // A walk that goes too far gets a normal end here, not an error; the mistake then shows in the
    // list of pages asked for.
    return page({}, n, 0, false);
  }
};

// Takes and returns the page by value, so it can wrap page() inside a table row. Each page carries
// its own total, which lets a case have them disagree.
FlatPage totalled(FlatPage p, std::int64_t total) {
  p.TotalDocs = total;
  return p;
}

// The page a walk's first request asked for: `from`, else the first reply's
// number, else 3.
std::int64_t firstAsked(const std::optional<std::int64_t>& from, const FlatPage& first) {
  // The optional keeps an explicit 0 apart from no value: `from` 0 gives 0, a request for page 0.
  // With no `from` and a first reply that names no page the result is 3, so the next page asked
  // for is 4.
  return from ? *from : first.Page > 0 ? first.Page : 3;
}

// A walk from page `from` over the replies `later`, each case checked for the
// records kept, the pages asked for, what it noted and the single page it
// then reads as.
struct WalkCase {
  // The last two members have defaults so that plain rows can leave them out. As they are filled
  // by position, a row that expects a note has to write std::nullopt for `from` when it has no
  // starting page of its own.
  const char* name;
  FlatPage first;
  std::map<std::int64_t, FlatPage> later;
  int cap;
  std::string wantIDs, wantAsked;
  std::optional<std::int64_t> from = std::nullopt;
  std::string wantNotes = "";
};
void expectWalks(const std::vector<WalkCase>& cases) {
  for (const auto& c : cases) {
    // A new Fake for each case starts with an empty log, so requests of one case cannot count in
    // the next.
    Fake fake{c.later, {}};
    // ReadAllPages moves from the page it is given and then fills it with the whole list, so it
    // works on a copy of the constant case.
    FlatPage first = c.first;
    // Notes are joined by line breaks in the order they are told: one about a wrongly numbered
    // reply comes during the walk, one about missing records or pages only after it.
    std::string notes;
    auto st = ReadAllPages(
        first, firstAsked(c.from, c.first), [&](std::int64_t n) { return fake(n); }, c.cap,
        [&](std::string_view text) { notes += std::string(notes.empty() ? "" : "\n") + std::string(text); });
    // A failed ASSERT leaves this helper, not just the round of the loop, so the cases after it
    // are not run; the EXPECT checks below let them go on.
    ASSERT_TRUE(st) << c.name;
    EXPECT_EQ(idsOf(first), c.wantIDs) << c.name;
    EXPECT_EQ(asked(fake.asked), c.wantAsked) << c.name;
    EXPECT_EQ(notes, c.wantNotes) << c.name;
    // These three hold whatever page the walk started at, since MarkSinglePage rewrites the first
    // page's header after a walk that succeeds.
    EXPECT_EQ(first.Page, 1) << c.name;
    EXPECT_EQ(first.TotalPages, 1) << c.name;
    EXPECT_FALSE(first.HasNextPage) << c.name;
  }
}

TEST(ReadAllPages, StopsAtEachBound) {
  // Where the bound is 3 and page 3 is the last, the walk succeeds: the next-page flag is looked
  // at before the bound, so the third round ends the loop normally. Some rows hold pages that must
  // not be asked for. With a start at page 0, asking for page 1 would bring record "a" again with
  // more promised, and fail the walk; instead the start is raised to 1 and page 2 comes next.
  expectWalks({
      {"the last page says no next page",
       page({"a"}, 1, 3, true),
       {{2, page({"b"}, 2, 3, true)}, {3, page({"c"}, 3, 3, false)}},
       kPageCap,
       "a,b,c",
       "2,3"},
      {"a single first page asks nothing", page({"a"}, 1, 1, false), {}, kPageCap, "a", ""},
      // Only the next-page flag ends the walk: a page count of 0 is not
      // given, and one reached while more is promised understates.
      {"the page count is reached though a next page is promised",
       page({"a"}, 1, 2, true),
       {{2, page({"b"}, 2, 2, true)}, {3, page({"c"}, 3, 2, true)}, {4, page({"d"}, 4, 2, false)}},
       kPageCap,
       "a,b,c,d",
       "2,3,4"},
      {"a page count of 0 on every page",
       page({"a", "b"}, 1, 0, true),
       {{2, page({"c", "d"}, 2, 0, true)}, {3, page({"e", "f"}, 3, 0, false)}},
       kPageCap,
       "a,b,c,d,e,f",
       "2,3"},
      {"a page count of 1 on the first page",
       page({"a"}, 1, 1, true),
       {{2, page({"b"}, 2, 1, false)}},
       kPageCap,
       "a,b",
       "2"},
      {"an empty last page", page({"a"}, 1, 0, true), {{2, page({}, 2, 0, false)}}, kPageCap, "a", "2"},
      {"a last page bringing nothing new",
       page({"a", "b"}, 1, 0, true),
       {{2, page({"b", "a"}, 2, 0, false)}, {3, page({"c"}, 3, 0, true)}},
       kPageCap,
       "a,b",
       "2"},
      {"a repeated page number on the last page",
       page({"a"}, 1, 5, true),
       {{2, page({"b"}, 1, 5, false)}, {3, page({"c"}, 3, 5, false)}},
       kPageCap,
       "a,b",
       "2",
       std::nullopt,
       "Note: page 2 was answered as page 1; every page was asked for in turn all the same\n"
       "Note: the service says there are 5 pages, but its pages, which disagree, ended at page 2; only those are "
       "listed"},
      {"the last page the bound allows has no next page",
       page({"a"}, 1, 0, true),
       {{2, page({"b"}, 2, 0, true)}, {3, page({"c"}, 3, 0, false)}},
       3,
       "a,b,c",
       "2,3"},
      {"replies without page numbers count as the page asked for",
       page({"a"}, 0, 0, true),
       {{4, page({"b"}, 0, 0, true)}, {5, page({"c"}, 0, 0, false)}},
       kPageCap,
       "a,b,c",
       "4,5"},
      {"records seen before are dropped, records without an id kept",
       page({"a", ""}, 1, 0, true),
       {{2, page({"a", "", "b"}, 2, 0, false)}},
       kPageCap,
       "a,-,-,b",
       "2"},
      // Page 0 and below are answered with page 1.
      {"from page 0, a first reply without a number is page 1",
       page({"a"}, 0, 0, true),
       {{1, page({"a"}, 0, 0, true)}, {2, page({"b"}, 0, 0, true)}, {3, page({"c"}, 0, 0, false)}},
       kPageCap,
       "a,b,c",
       "2,3",
       0},
      {"from below page 0",
       page({"a"}, 0, 3, true),
       {{1, page({"a"}, 0, 3, true)}, {2, page({"b"}, 0, 3, true)}, {3, page({"c"}, 0, 3, false)}},
       kPageCap,
       "a,b,c",
       "2,3",
       -4},
      {"from page 0, a first reply naming page 1",
       page({"a"}, 1, 3, true),
       {{1, page({"a"}, 1, 3, true)}, {2, page({"b"}, 2, 3, true)}, {3, page({"c"}, 3, 3, false)}},
       kPageCap,
       "a,b,c",
       "2,3",
       0},
  });
}

// The page after the one asked for, whatever the replies name, while they
// say there is more; a reply naming another page is told once.
// A record twice is one record wherever it stands, the first page
// included; a walk from the first page says when it gathered fewer than the
// service's total, one from a later page cannot tell.
TEST(ReadAllPages, TwinsAndTotalsOnEveryPage) {
  // In the first row "a", "a", "b" count as two records and "c" makes three, against a total of 4.
  // The total compared is the one on the first page.
  const std::string fewer =
      "Note: the service says there are 4 records, but its pages, which disagree, held 3 different ones; only those "
      "are listed";
  // The two rows that start at page 2 gather 2 records under a total of 4 and still expect no note
  // on that: the total is compared only when the walk began at page 1. Their last page is 3 of 3,
  // so the page count gives no note either. The two records without an ID both count, which meets
  // their total of 2.
  expectWalks({
      {"a twin on the first page",
       totalled(page({"a", "a", "b"}, 1, 2, true), 4),
       {{2, totalled(page({"c"}, 2, 2, false), 4)}},
       kPageCap,
       "a,b,c",
       "2",
       std::nullopt,
       fewer},
      {"a twin on a single page",
       totalled(page({"a", "b", "a", "c"}, 1, 1, false), 4),
       {},
       kPageCap,
       "a,b,c",
       "",
       std::nullopt,
       fewer},
      {"records without an ID are all kept", totalled(page({"", ""}, 1, 1, false), 2), {}, kPageCap, "-,-", ""},
      {"an empty last page that promised more",
       totalled(page({"a", "b"}, 1, 3, true), 4),
       {{2, totalled(page({"c"}, 2, 3, true), 4)}, {3, totalled(page({}, 3, 3, false), 4)}},
       kPageCap,
       "a,b,c",
       "2,3",
       std::nullopt,
       fewer},
      {"from a later page the total is not the pages'",
       totalled(page({"c"}, 2, 3, true), 4),
       {{3, totalled(page({"d"}, 3, 3, false), 4)}},
       kPageCap,
       "c,d",
       "3",
       2},
      {"from a later page named wrongly, only that is noted",
       totalled(page({"c"}, 1, 3, true), 4),
       {{3, totalled(page({"d"}, 3, 3, false), 4)}},
       kPageCap,
       "c,d",
       "3",
       2,
       "Note: page 2 was answered as page 1; every page was asked for in turn all the same"},
  });
}

// A walk that ends on a page giving the list more pages than its own number
// says so, whatever the total: unknown, agreeing with the records or not
// given; a walk that ends at or past the page count says nothing.
TEST(ReadAllPages, ALastPageBeforeThePageCountIsNoted) {
  // `last` is the number the final page was asked as, which can differ from the number its reply
  // names.
  const auto ended = [](int pages, int last) {
    return "Note: the service says there are " + std::to_string(pages) +
           " pages, but its pages, which disagree, ended at page " + std::to_string(last) + "; only those are listed";
  };
  // The page count compared is that of the reply that ended the walk. For a first page alone, 1 of
  // 2, that is the first page itself, so 2 is held against 1. The row with a total of 9 has also
  // ended at page 2 of 4, but the note on records comes first and the one on pages is then left
  // out. In the last row page 2 calls itself page 3 of 3; judged by the number asked, 3 is more
  // than 2 and is noted.
  expectWalks({
      {"page 3 of 4 says no more, under no total",
       page({"a"}, 1, 4, true),
       {{2, page({"b"}, 2, 4, true)}, {3, page({"c"}, 3, 4, false)}},
       kPageCap,
       "a,b,c",
       "2,3",
       std::nullopt,
       ended(4, 3)},
      {"under a total the records agree with",
       totalled(page({"a"}, 1, 4, true), 3),
       {{2, totalled(page({"b"}, 2, 4, true), 3)}, {3, totalled(page({"c"}, 3, 4, false), 3)}},
       kPageCap,
       "a,b,c",
       "2,3",
       std::nullopt,
       ended(4, 3)},
      {"the first page alone, 1 of 2", page({"a"}, 1, 2, false), {}, kPageCap, "a", "", std::nullopt, ended(2, 1)},
      {"an empty page that ends the walk counts as read",
       page({"a"}, 1, 4, true),
       {{2, page({}, 2, 4, false)}},
       kPageCap,
       "a",
       "2",
       std::nullopt,
       ended(4, 2)},
      {"from a later page",
       page({"c"}, 3, 5, true),
       {{4, page({"d"}, 4, 5, false)}},
       kPageCap,
       "c,d",
       "4",
       3,
       ended(5, 4)},
      {"fewer records than the total is the one note",
       totalled(page({"a"}, 1, 4, true), 9),
       {{2, totalled(page({"b"}, 2, 4, false), 9)}},
       kPageCap,
       "a,b",
       "2",
       std::nullopt,
       "Note: the service says there are 9 records, but its pages, which disagree, held 2 different ones; only those "
       "are listed"},
      {"the last page at the page count",
       page({"a"}, 1, 2, true),
       {{2, page({"b"}, 2, 2, false)}},
       kPageCap,
       "a,b",
       "2"},
      {"a walk past the page count", page({"a"}, 1, 1, true), {{2, page({"b"}, 2, 1, false)}}, kPageCap, "a,b", "2"},
      {"a page named past the count it gives, asked as an earlier one",
       page({"a"}, 1, 3, true),
       {{2, page({"b"}, 3, 3, false)}},
       kPageCap,
       "a,b",
       "2",
       std::nullopt,
       "Note: page 2 was answered as page 3; every page was asked for in turn all the same\n" + ended(3, 2)},
  });
}

TEST(ReadAllPages, AfterTheAskedPage) {
  // A reply with a wrong number does not move the walk, and after the first such note the numbers
  // no longer decide anything. In the row where page 2 is answered as page 5, the real page 5
  // later names 5 a second time; since the note was already given and the page brings "e", the
  // walk goes on to page 7. Where the total shrinks from 7 to 4, the four records gathered are
  // still compared with the first page's 7.
  expectWalks({
      {"a page count of one does not end the walk",
       page({"a"}, 3, 1, true),
       {{4, page({"b"}, 4, 1, true)}, {5, page({"c"}, 5, 1, false)}},
       kPageCap,
       "a,b,c",
       "4,5"},
      {"a reply naming another page does not make the walk jump, and is told once",
       page({"a"}, 3, 9, true),
       {{4, page({"b"}, 7, 9, true)}, {5, page({"c"}, 8, 9, false)}},
       kPageCap,
       "a,b,c",
       "4,5",
       std::nullopt,
       "Note: page 4 was answered as page 7; every page was asked for in turn all the same\n"
       "Note: the service says there are 9 pages, but its pages, which disagree, ended at page 5; only those are "
       "listed"},
      {"a first reply naming another page",
       page({"a"}, 1, 0, true),
       {{4, page({"b"}, 4, 0, false)}},
       kPageCap,
       "a,b",
       "4",
       3,
       "Note: page 3 was answered as page 1; every page was asked for in turn all the same"},
      {"a service one off in its page numbers",
       page({"a"}, 0, 0, true),
       {{2, page({"b"}, 1, 0, true)}, {3, page({"c"}, 2, 0, true)}, {4, page({"d"}, 3, 0, false)}},
       kPageCap,
       "a,b,c,d",
       "2,3,4",
       1,
       "Note: page 2 was answered as page 1; every page was asked for in turn all the same"},
      {"a page number that jumps while a total is given",
       totalled(page({"a"}, 1, 7, true), 7),
       {{2, totalled(page({"b"}, 5, 7, true), 7)},
        {3, totalled(page({"c"}, 3, 7, true), 7)},
        {4, totalled(page({"d"}, 4, 7, true), 7)},
        {5, totalled(page({"e"}, 5, 7, true), 7)},
        {6, totalled(page({"f"}, 6, 7, true), 7)},
        {7, totalled(page({"g"}, 7, 7, false), 7)}},
       kPageCap,
       "a,b,c,d,e,f,g",
       "2,3,4,5,6,7",
       std::nullopt,
       "Note: page 2 was answered as page 5; every page was asked for in turn all the same"},
      // Fewer records than the service's total, while its pages disagree:
      // the walk says so, and invents none.
      {"page 2 repeats page 1 and says there is no more",
       totalled(page({"a", "b", "c"}, 1, 3, true), 7),
       {{2, totalled(page({"a", "b", "c"}, 1, 3, false), 7)}},
       kPageCap,
       "a,b,c",
       "2",
       std::nullopt,
       "Note: page 2 was answered as page 1; every page was asked for in turn all the same"
       "\n"
       "Note: the service says there are 7 records, but its pages, which disagree, held 3 different ones; only "
       "those are listed"},
      {"a total that shrinks between pages",
       totalled(page({"a", "b", "c"}, 1, 3, true), 7),
       {{2, totalled(page({"d"}, 2, 3, false), 4)}},
       kPageCap,
       "a,b,c,d",
       "2",
       std::nullopt,
       "Note: the service says there are 7 records, but its pages, which disagree, held 4 different ones; only "
       "those are listed"},
      // The flag stopping early under a larger total: the list is not the
      // whole, whatever else the pages agree on.
      {"fewer records than the total, the pages agreeing",
       totalled(page({"a"}, 1, 3, true), 9),
       {{2, totalled(page({"b"}, 2, 3, false), 9)}},
       kPageCap,
       "a,b",
       "2",
       std::nullopt,
       "Note: the service says there are 9 records, but its pages, which disagree, held 2 different ones; only "
       "those are listed"},
      {"a page number named before on the last page",
       page({"a"}, 3, 0, true),
       {{4, page({"b"}, 4, 0, true)}, {5, page({"c"}, 3, 0, false)}, {6, page({"d"}, 6, 0, false)}},
       kPageCap,
       "a,b,c",
       "4,5",
       std::nullopt,
       "Note: page 5 was answered as page 3; every page was asked for in turn all the same"},
  });
}

// A page that makes no progress while it says there is more leaves the rest
// of the list unread: the walk fails, naming the page it asked for.
TEST(ReadAllPages, PagingWithoutProgressFails) {
  // There is no field for notes, because these walks are run without a note function and only the
  // error and the requests are compared.
  struct Case {
    const char* name;
    FlatPage first;
    std::map<std::int64_t, FlatPage> later;
    std::string wantErr, wantAsked;
  };
  // A number named twice fails the walk even when the page brings a new record: page 2 holds "b"
  // but calls itself page 1 and promises more. When the number is right and the records are old,
  // the error speaks of no new records instead. Both messages name the page asked for, so a walk
  // from page 3 whose next page is empty names page 4. Pages listed after the failing one are
  // there to show that they are not asked for.
  const Case cases[] = {
      {"an empty page",
       page({"a"}, 1, 0, true),
       {{2, page({}, 2, 0, true)}},
       "the list is incomplete: page 2 brought no new records but says there are more",
       "2"},
      {"the same page again",
       page({"a", "b"}, 1, 0, true),
       {{2, page({"a", "b"}, 1, 0, true)}, {3, page({"c"}, 3, 0, false)}},
       "the list is incomplete: page 2 was answered with page 1 again",
       "2"},
      {"a page of records seen before",
       page({"a", "b"}, 1, 0, true),
       {{2, page({"c"}, 2, 0, true)}, {3, page({"b", "a"}, 3, 0, true)}},
       "the list is incomplete: page 3 brought no new records but says there are more",
       "2,3"},
      {"a page at the page count bringing nothing new, though it promises more",
       page({"a"}, 1, 2, true),
       {{2, page({"a"}, 2, 2, true)}},
       "the list is incomplete: page 2 brought no new records but says there are more",
       "2"},
      {"an empty page, counting requests",
       page({"a"}, 3, 0, true),
       {{4, page({}, 4, 0, true)}},
       "the list is incomplete: page 4 brought no new records but says there are more",
       "4"},
      {"a repeated page number with new records",
       page({"a"}, 1, 5, true),
       {{2, page({"b"}, 1, 5, true)}, {3, page({"c"}, 3, 5, false)}},
       "the list is incomplete: page 2 was answered with page 1 again",
       "2"},
      {"a page number named before",
       page({"a"}, 3, 0, true),
       {{4, page({"b"}, 4, 0, true)}, {5, page({"c"}, 3, 0, true)}, {6, page({"d"}, 6, 0, false)}},
       "the list is incomplete: page 5 was answered with page 3 again",
       "4,5"},
      {"the same page again, counting requests",
       page({"a"}, 3, 0, true),
       {{4, page({"a"}, 3, 0, true)}},
       "the list is incomplete: page 4 was answered with page 3 again",
       "4"},
  };
  for (const auto& c : cases) {
    Fake fake{c.later, {}};
    FlatPage first = c.first;
    // Without a bound given kPageCap applies, far above the few pages here, so the failure comes
    // from the lack of progress and not from the bound.
    auto st = ReadAllPages(first, firstAsked(std::nullopt, c.first), [&](std::int64_t n) { return fake(n); });
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Text(), c.wantErr) << c.name;
    EXPECT_EQ(asked(fake.asked), c.wantAsked) << c.name;
  }
}

// The bound reached while the service still says there is more: the rest
// of the list is not read, so the walk fails, naming the last page read and
// the bound, and asks for nothing past it.
TEST(ReadAllPages, ReachingTheBoundWhileMoreIsPromisedFails) {
  // `cap` counts the first page, which the caller has already read, so a walk makes at most `cap`
  // - 1 requests.
  struct Case {
    const char* name;
    FlatPage first;
    int cap;
    std::string wantErr, wantAsked;
  };
  // Every page holds a record of its own and says there is more.
  auto endless = [](std::int64_t n) { return page({"p" + std::to_string(n)}, n, 0, true); };
  // With a bound of 3 the walk asks for pages 2 and 3, then fails in its third round because page
  // 3 promises more. The error names the last page asked for, not the number read: from page 3
  // with a bound of 2 it names page 4. A bound of 1 fails on the first page's own promise, before
  // a request is made. The page count of 5000 changes nothing.
  const Case cases[] = {
      {"pages named by the replies", page({"a"}, 1, 0, true), 3,
       "the list is incomplete: page 3 says there are more, but a walk reads at most 3 pages", "2,3"},
      {"a page count beyond the bound", page({"a"}, 1, 5000, true), 3,
       "the list is incomplete: page 3 says there are more, but a walk reads at most 3 pages", "2,3"},
      {"counting requests", page({"a"}, 3, 0, true), 2,
       "the list is incomplete: page 4 says there are more, but a walk reads at most 2 pages", "4"},
      {"a bound of one page asks nothing", page({"a"}, 1, 0, true), 1,
       "the list is incomplete: page 1 says there are more, but a walk reads at most 1 pages", ""},
  };
  for (const auto& c : cases) {
    // Keeps the requests in place of a Fake, whose finite map would end the walk with an empty
    // page before the bound could matter.
    std::vector<std::int64_t> seen;
    FlatPage first = c.first;
    auto st = ReadAllPages(
        first, c.first.Page,
        [&](std::int64_t n) -> core::Result<FlatPage> {
          seen.push_back(n);
          return endless(n);
        },
        c.cap);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Text(), c.wantErr) << c.name;
    EXPECT_EQ(asked(seen), c.wantAsked) << c.name;
  }
  // The program's own bound: a list of 5000 pages is read whole, an endless
  // one fails once the bound is reached.
  for (const bool endlessList : {false, true}) {
    // Only counted, not listed, as there are thousands of requests; the page already in `first` is
    // not among them.
    std::int64_t requests = 0;
    // The endless list gives a page count of 0, which is unknown. The finite one gives 5000, the
    // same as its last page, so its end agrees with its count.
    FlatPage first = page({"p1"}, 1, endlessList ? 0 : 5000, true);
    auto st = ReadAllPages(first, 1, [&](std::int64_t n) -> core::Result<FlatPage> {
      ++requests;
      // Each page has a record with an ID of its own, so the walk makes progress throughout and
      // only the flag or the bound can end it. For the finite list the flag turns false at n =
      // 5000.
      return page({"p" + std::to_string(n)}, n, endlessList ? 0 : 5000, endlessList || n < 5000);
    });
    if (endlessList) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), "the list is incomplete: page " + std::to_string(kPageCap) +
                                       " says there are more, but a walk reads at most " + std::to_string(kPageCap) +
                                       " pages");
      // One less than the bound, because the first page counts towards it without a request.
      EXPECT_EQ(requests, kPageCap - 1);
    } else {
      // The text after the assertion is built only when it fails, and then `st` does hold an error
      // to read.
      ASSERT_TRUE(st) << st.error().Text();
      EXPECT_EQ(first.Docs.size(), 5000u);
      // Pages 2 to 5000 are 4999 requests. This holds only while kPageCap is at least 5000; a
      // smaller bound would make the finite list fail too.
      EXPECT_EQ(requests, 4999);
    }
  }
}

TEST(ReadAllPages, AFailedPageFailsTheWalk) {
  FlatPage first = page({"a"}, 1, 3, true);
  // Page 2 succeeds and page 3 fails, so the error comes after the walk has already gathered
  // something. `first` was moved into the walk and is filled again only on success, which is why
  // its records are not looked at afterwards.
  auto st = ReadAllPages(first, 1, [](std::int64_t n) -> core::Result<FlatPage> {
    if (n == 2) return page({"b"}, 2, 3, true);
    return core::Fail("failed to list things: boom");
  });
  ASSERT_FALSE(st);
  // The reader's error comes through word for word; the walk adds no page number to it.
  EXPECT_EQ(st.error().Text(), "failed to list things: boom");
}

TEST(ReadAllPages, ReadsPagingKeptInItsOwnMember) {
  // The inner braces fill Page, TotalPages, HasNextPage and HasPrevPage in that order: page 1 of
  // 2, with a next page and none before it.
  NestedPage first{{{"a"}}, {1, 2, true, false}};
  auto st = ReadAllPages(first, 1, [](std::int64_t n) -> core::Result<NestedPage> {
    // The record's ID is made from the number asked for, so finding "p2" below shows that page 2
    // was requested. The flag false ends the walk after this one request.
    return NestedPage{{{"p" + std::to_string(n)}}, {n, 2, false, true}};
  });
  ASSERT_TRUE(st);
  ASSERT_EQ(first.Docs.size(), 2u);
  EXPECT_EQ(first.Docs[1].ID, "p2");
  EXPECT_EQ(first.Pagination.Page, 1);
  EXPECT_EQ(first.Pagination.TotalPages, 1);
  EXPECT_FALSE(first.Pagination.HasNextPage);
}

TEST(WalkCursors, StopsAtEachBound) {
  // page "c" of the service: the cursor of the page after it.
  const std::map<std::string, CursorPage> service = {
      {"c1", {"c2"}}, {"c2", {""}},                    // a chain that ends
      {"r1", {"r2"}}, {"r2", {"r1"}},                  // a cursor handed back again
      {"s1", {"s1"}},                                  // a cursor that points to itself
      {"e1", {"e2"}}, {"e2", {""}},                    // e1 holds no records
      {"l1", {"l2"}}, {"l2", {"l3"}}, {"l3", {"l4"}},  // longer than the cap
  };
  // `seen` can start filled, as when the first page was itself asked for by a cursor. Page numbers
  // in the errors count the pages read: from "r1" the walk reads the pages at "r1" and "r2",
  // making three with the first, and page 3 hands back "r1". With "r2" already in `seen` the same
  // chain fails one page sooner. An end is looked for before the bound, so the chain of three
  // pages passes with a bound of 3.
  struct Case {
    const char* name;
    CursorPage first;
    std::set<std::string> seen;
    int cap;
    std::string wantAsked;
    std::string wantError = "";  // a cursor met again while the page says there is more
  } cases[] = {
      {"the last page has no next cursor", {"c1"}, {}, kPageCap, "c1,c2"},
      {"a first page without a cursor asks nothing", {""}, {}, kPageCap, ""},
      {"a repeated cursor",
       {"r1"},
       {},
       kPageCap,
       "r1,r2",
       "the list is incomplete: page 3 handed back cursor \"r1\", met before"},
      {"a cursor that points to itself",
       {"s1"},
       {},
       kPageCap,
       "s1",
       "the list is incomplete: page 2 handed back cursor \"s1\", met before"},
      {"the cursor asked with the first page counts as met",
       {"r1"},
       {"r2"},
       kPageCap,
       "r1",
       "the list is incomplete: page 2 handed back cursor \"r2\", met before"},
      {"a page without records goes on to its cursor", {"e1"}, {}, kPageCap, "e1,e2"},
      {"the last page the bound allows has no next cursor", {"c1"}, {}, 3, "c1,c2"},
  };
  // Not const, because WalkCursors adds the cursors it follows to the case's own `seen`.
  for (auto& c : cases) {
    std::string asked;
    auto st = WalkCursors(c.first, c.seen, c.cap, [&](const std::string& cursor) -> core::Result<CursorPage> {
      asked += (asked.empty() ? "" : ",") + cursor;
      // at() throws for a cursor the service does not know, so a walk that asks for a wrong one
      // cannot pass unnoticed.
      return service.at(cursor);
    });
    EXPECT_EQ(asked, c.wantAsked) << c.name;
    if (c.wantError.empty()) {
      ASSERT_TRUE(st) << c.name;
      // An empty cursor says that the list ended, as against one to read on from.
      EXPECT_EQ(*st, "") << c.name;
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Text(), c.wantError) << c.name;
    }
  }
  // Pages past the bound while there is a next cursor: the walk fails, or,
  // where the caller reads on later, stops at that cursor.
  for (const auto atBound : {AtBound::Fail, AtBound::Stop}) {
    std::string asked;
    // Made anew for both rounds: with the first round's cursors still in it, "l1" would count as
    // met and the second walk would fail at once.
    std::set<std::string> seen;
    auto st = WalkCursors(
        {"l1"}, seen, 3,
        [&](const std::string& cursor) -> core::Result<CursorPage> {
          asked += (asked.empty() ? "" : ",") + cursor;
          return service.at(cursor);
        },
        atBound);
    // Both ways of ending make the same requests: with the first page, those at "l1" and "l2" make
    // three, and the bound is met before "l3" is fetched.
    EXPECT_EQ(asked, "l1,l2");
    if (atBound == AtBound::Stop) {
      ASSERT_TRUE(st);
      // "l3" is given back unread. The walk takes it out of `seen` again before it returns, so
      // that a later walk with the same set can start from it without taking it for a repeat.
      EXPECT_EQ(*st, "l3");
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(),
              "the list is incomplete: page 3 says there are more, but a walk reads at most 3 pages");
  }
  // A named set is needed even when it is empty, since WalkCursors takes it by a reference it can
  // change.
  std::set<std::string> none;
  auto failed = WalkCursors({"c1"}, none, kPageCap, [](const std::string&) -> core::Result<CursorPage> {
    return core::Fail("failed to fetch logs: boom");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "failed to fetch logs: boom");
}

// Stands in for the program's streams, so that a Printer writes into a string. It reports no
// terminal on either side, and reading a line fails, so nothing can wait for input.
class Capture : public cliio::Streams {
 public:
  std::string out;
  core::Status Out(std::string_view t) override {
    out += t;
    return core::Ok();
  }
  // Text for standard error is dropped, so a footer sent there by mistake would be missing from
  // `out` and fail the comparison.
  core::Status Err(std::string_view) override { return core::Ok(); }
  core::Result<std::string> ReadLine(const core::Context&) override { return core::Fail("EOF"); }
  bool InIsTerminal() const override { return false; }
  bool OutIsTerminal() const override { return false; }
};

TEST(PrintPageFooter, LinesForEachPagePosition) {
  // The footers name only the members a case is about and leave the rest at their defaults. A hint
  // is given even where it must not appear: page 5 of 5 has no next page, so its hint is held
  // back. `severalOnly` with a single page prints nothing at all, while at 2 pages the footer
  // appears below its blank line. With `whole`, a range that starts at 1 reads as all pages, {2,
  // 3} as a span and {4, 4} as one page.
  struct Case {
    PageMark mark;
    PageFooter footer;
    std::string want;
  } cases[] = {
      {{2, 5, true},
       {.total = " (90 total)", .hint = "Use --page 3 to see more"},
       "Page 2 of 5 (90 total)\nUse --page 3 to see more\n"},
      {{5, 5, false}, {.hint = "Use --page 6 to see more"}, "Page 5 of 5\n"},
      {{1, 1, false}, {.hint = "next", .severalOnly = true}, ""},
      {{1, 1, false}, {.total = " (3 total)"}, "Page 1 of 1 (3 total)\n"},
      // Every page read by --all: the whole list, not its first page.
      {{1, 1, false}, {.total = " (45 total projects)", .whole = true}, "All pages read (45 total projects)\n"},
      // A walk that started past the first page says which pages it read.
      {{1, 1, false},
       {.total = " (9 total projects)", .whole = true, .read = {2, 3}},
       "Pages 2 to 3 read (9 total projects)\n"},
      {{1, 1, false}, {.whole = true, .read = {4, 4}}, "Page 4 read\n"},
      {{1, 2, true}, {.hint = "next", .severalOnly = true, .blankBefore = true}, "\nPage 1 of 2\nnext\n"},
  };
  for (const auto& c : cases) {
    // New for each case, so that `out` holds this footer's text alone, line breaks included.
    Capture io;
    cliio::Printer out(io, false);
    PrintPageFooter(out, c.mark, c.footer);
    EXPECT_EQ(io.out, c.want);
  }
  // The page number is the mark's plus one, 4 giving 5. The extra text is put straight after it,
  // so it has to bring its own leading space.
  EXPECT_EQ(NextPageHint({4, 9, true}, " (or --all)"), "Use --page 5 (or --all) to see more");
}

}  // namespace
}  // namespace commands::shared
