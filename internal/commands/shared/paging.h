// Paged lists: the walk over every page for --all and the footer under one
// page.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/streams.h"
#include "internal/corvane/walks.h"

namespace cliio {
class Printer;
}

namespace commands::shared {

// Where a page stands in its list, as the service reported it.
struct PageMark {
  std::int64_t page = 0;        // 0 when the reply names no page
  std::int64_t totalPages = 0;  // 0 when unknown
  bool hasNext = false;
  std::int64_t total = 0;  // records in the whole list; 0 when unknown
};

// What one later page brought.
struct PageGot {
  PageMark mark;
  std::size_t fresh = 0;  // records not seen on an earlier page
};

// Pages of one list a walk reads at most, the first included.
inline constexpr int kPageCap = static_cast<int>(corvane::WalkBounds{}.pages);

// Where a walk says what the service's pages did that the list does not
// show: a line of text for standard error.
using WalkNote = std::function<void(std::string_view)>;

// --all: asks for the pages after `first` one by one, `fetch(n)` asking for
// page n: always the page after the one asked for before, whatever the
// replies name, so that a service numbering its pages wrongly skips none.
// `firstPageNo` is the page the first request asked for; one below 1 stands
// for page 1, which is what the services answer it with. A reply naming
// another page than the one asked is told to `note` (once a walk). Only a
// page's next-page flag says whether there is more; its page count does
// not. A service that keeps promising a next page must not keep us looping,
// so the walk stops on the first of: no next page; a page that brings
// nothing new (an empty page included); `cap` pages read, the first
// included. Of these, a page that brings nothing new while it still says
// there is more fails the walk: "the list is incomplete: page N ..." naming
// the page asked for; so does, while every reply so far named the page
// asked, a reply naming a page an earlier one named, and the last page
// `cap` allows when it says there is more, naming that page and the bound.
core::Status WalkPages(const PageMark& first, std::int64_t firstPageNo, int cap,
                       const std::function<core::Result<PageGot>(std::int64_t page)>& fetch, const WalkNote& note = {});

// A page of a cursor-paged list (log lines), as the walk sees it.
struct CursorPage {
  std::string next;  // the cursor of the page after it; "" at the end
};

// What a cursor walk does with a next cursor once it has read `cap` pages.
enum class AtBound {
  Fail,  // the list is not whole: PageBoundReached
  Stop,  // the caller reads on later (following a log)
};

// Follows the cursors after the page already read (`first`), `fetch(cursor)`
// reading the page at a cursor; a page without records goes on to its
// cursor like any other. The walk ends at a page without a next cursor; a
// cursor met before (`seen` holds those already followed, and gains those
// this walk follows) fails it, since the page that handed it back says there
// is more; so does a next cursor past `cap` pages read, the first included,
// unless `atBound` says to stop there. Gives the cursor the walk stopped at,
// "" when the list ended.
core::Result<std::string> WalkCursors(const CursorPage& first, std::set<std::string>& seen, int cap,
                                      const std::function<core::Result<CursorPage>(const std::string& cursor)>& fetch,
                                      AtBound atBound = AtBound::Fail);

template <class Paging>
std::int64_t totalOf(const Paging& p) {
  if constexpr (requires { p.TotalDocs; }) {
    return p.TotalDocs;
  } else {
    return 0;
  }
}

// The mark of a service page, whether it keeps its paging in a Pagination
// member or beside its records.
template <class Page>
PageMark MarkOf(const Page& p) {
  if constexpr (requires { p.Pagination; }) {
    return {p.Pagination.Page, p.Pagination.TotalPages, p.Pagination.HasNextPage, totalOf(p.Pagination)};
  } else {
    return {p.Page, p.TotalPages, p.HasNextPage, totalOf(p)};
  }
}

// After --all the records read as page 1 of 1 with no next page; the total
// count stays the first page's.
template <class Page>
void MarkSinglePage(Page& p) {
  if constexpr (requires { p.Pagination; }) {
    p.Pagination.Page = 1;
    p.Pagination.TotalPages = 1;
    p.Pagination.HasNextPage = false;
  } else {
    p.Page = 1;
    p.TotalPages = 1;
    p.HasNextPage = false;
  }
}

// The note of a walk that gathered fewer records than the service gave as
// the whole list's; "" when there is nothing to say.
std::string FewerThanTheTotal(std::int64_t gathered, std::int64_t total);

// The note of a walk whose last page, page `last`, said there was no more
// while it gave the list `totalPages` pages; "" when it gave no more than
// that.
std::string EndedBeforeTheLastPage(std::int64_t last, std::int64_t totalPages);

// The pages a walk read: from the one it started at to the last it asked for.
struct PagesRead {
  std::int64_t first = 1, last = 1;
};

// --all over pages whose records come one at a time: `read(n)` gives page n.
// A record whose ID an earlier record had, on its page or an earlier one, is
// left out (records without an ID cannot be told apart and are all kept);
// the walk's bounds are WalkPages'. The pages' texts are held until the walk
// ends, so a page that fails leaves nothing printed, but their records are
// built only as they are printed. The result reads as a single page whose
// total stays the first's. Where a walk from the first page gathered fewer
// records than that total, `note` is told so; one that started later cannot
// tell what the pages it skipped held. Otherwise, where the page that ended
// the walk gave the list more pages than the one it was asked as, `note` is
// told that instead, whatever the total said. `pages`, when given, is told
// which pages were read.
template <class Page, class R, class Read>
core::Result<corvane::StreamedPage<Page, R>> ReadAllStreamed(corvane::StreamedPage<Page, R> first,
                                                             std::int64_t firstPageNo, Read&& read, int cap = kPageCap,
                                                             const WalkNote& note = {}, PagesRead* pages = nullptr) {
  std::set<std::string> seen;
  const PageMark firstMark = MarkOf(first.Header);
  std::int64_t gathered = 0;
  PagesRead walked{std::max<std::int64_t>(firstPageNo, 1), std::max<std::int64_t>(firstPageNo, 1)};
  // Which of a page's records are new to the walk, by their IDs.
  const auto freshOf = [&](const corvane::RecordStream<R>& docs) -> core::Result<std::vector<bool>> {
    auto ids = docs.IDs();
    if (!ids) return core::Fail(ids.error());
    std::vector<bool> keep;
    keep.reserve(ids->size());
    for (auto& id : *ids) {
      const bool fresh = id.empty() || seen.insert(std::move(id)).second;
      keep.push_back(fresh);
      gathered += fresh ? 1 : 0;
    }
    return keep;
  };
  auto firstKeep = freshOf(first.Docs);
  if (!firstKeep) return core::Fail(firstKeep.error());
  std::vector<corvane::StreamPart<R>> parts;
  parts.push_back({first.Docs, std::move(*firstKeep)});
  // The page count the page that ended the walk gave.
  std::int64_t lastCount = firstMark.totalPages;
  auto st = WalkPages(
      firstMark, firstPageNo, cap,
      [&](std::int64_t n) -> core::Result<PageGot> {
        walked.last = n;
        auto page = read(n);
        if (!page) return core::Fail(page.error());
        const std::int64_t before = gathered;
        auto keep = freshOf(page->Docs);
        if (!keep) return core::Fail(keep.error());
        PageGot got{MarkOf(page->Header), static_cast<std::size_t>(gathered - before)};
        lastCount = got.mark.totalPages;
        if (got.fresh > 0) parts.push_back({std::move(page->Docs), std::move(*keep)});
        return got;
      },
      note);
  if (!st) return core::Fail(st.error());
  // A page is judged by the number it was asked as: the walk asks them in
  // turn, and one named wrongly is noted already.
  std::string fewer = walked.first == 1 ? FewerThanTheTotal(gathered, firstMark.total) : "";
  if (fewer.empty()) fewer = EndedBeforeTheLastPage(walked.last, lastCount);
  if (!fewer.empty() && note) note(fewer);
  if (pages) *pages = walked;
  MarkSinglePage(first.Header);
  first.Docs = corvane::JoinedStream(std::move(parts));
  return first;
}

// ReadAllStreamed over pages whose records are built: `read(n)` gives page
// n, and `first` ends up holding every record as a single page. A failed
// read ends the walk with its error.
template <class Page, class Read>
core::Status ReadAllPages(Page& first, std::int64_t firstPageNo, Read&& read, int cap = kPageCap,
                          const WalkNote& note = {}) {
  using Streamed = corvane::StreamedPage<Page, typename decltype(first.Docs)::value_type>;
  auto all = ReadAllStreamed(
      corvane::StreamedOf(std::move(first)), firstPageNo,
      [&](std::int64_t n) -> core::Result<Streamed> {
        auto page = read(n);
        if (!page) return core::Fail(page.error());
        return corvane::StreamedOf(std::move(*page));
      },
      cap, note);
  if (!all) return core::Fail(all.error());
  first = std::move(all->Header);
  first.Docs.reserve(all->Docs.size());
  return all->Docs.Each([&](const auto& d) {
    first.Docs.push_back(d);
    return core::Ok();
  });
}

// The footer under one page of a list: the muted line "Page N of M" (or
// "All pages read") followed by `total`, then, when there is a next page,
// the muted `hint` line.
struct PageFooter {
  std::string total;         // e.g. " (12 total)"; nothing when empty
  std::string hint;          // e.g. "Use --page 3 to see more"; nothing when empty
  bool severalOnly = false;  // nothing at all below two pages
  bool blankBefore = false;  // an empty line above the footer
  // The page is every page of the list read by --all: "All pages read"
  // stands for "Page 1 of 1", or, for a walk that started past the first
  // page, "Pages N to M read".
  bool whole = false;
  PagesRead read;
};
void PrintPageFooter(const cliio::Printer& out, const PageMark& mark, const PageFooter& footer);

// "Use --page <page+1><also> to see more".
std::string NextPageHint(const PageMark& mark, std::string_view also = "");

}  // namespace commands::shared
