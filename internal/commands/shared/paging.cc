// Paged lists: the walk over every page for --all and the footer under one page.
#include "internal/commands/shared/paging.h"

#include <algorithm>
#include <string>

#include "internal/cliio/cliio.h"
#include "internal/core/strconv.h"

namespace commands::shared {

core::Status WalkPages(const PageMark& first, std::int64_t firstPageNo, int cap,
                       const std::function<core::Result<PageGot>(std::int64_t page)>& fetch, const WalkNote& note) {
  // A page below 1 is answered with the first page; asking for page 1 next
  // would only meet the same records again.
  std::int64_t last = std::max<std::int64_t>(firstPageNo, 1);
  bool told = false;
  const auto answered = [&](std::int64_t asked, std::int64_t named) {
    if (named <= 0 || named == asked || told) return;
    told = true;
    if (note) {
      note("Note: page " + std::to_string(asked) + " was answered as page " + std::to_string(named) +
           "; every page was asked for in turn all the same");
    }
  };
  if (firstPageNo >= 1) answered(firstPageNo, first.page);
  std::set<std::int64_t> named;
  if (first.page > 0) named.insert(first.page);
  PageMark mark = first;
  for (int read = 1;; ++read) {
    // The next-page flag alone says whether there is more: a page count
    // can understate the list (or be 0, not given).
    if (!mark.hasNext) break;
    if (read >= cap) return core::Fail(corvane::PageBoundReached(last, cap));
    const std::int64_t want = ++last;
    auto got = fetch(want);
    if (!got) return core::Fail(got.error());
    // A page that ends the walk without progress while it still promises
    // more leaves records unread: the list read so far is not the list.
    // While the replies have named the pages asked, one naming a page
    // again is that page again; once they have not, only the records tell.
    const bool more = got->mark.hasNext;
    const bool repeated = got->mark.page > 0 && !named.insert(got->mark.page).second;
    const auto again = [&] {
      return core::Fail(
          corvane::IncompleteList(want, "was answered with page " + std::to_string(got->mark.page) + " again"));
    };
    if (repeated && !told && more) return again();
    answered(want, got->mark.page);
    if (got->fresh == 0) {
      if (!more) break;
      if (!repeated) return core::Fail(corvane::IncompleteList(want, corvane::kNoNewRecords));
      return again();
    }
    mark = got->mark;
  }
  return core::Ok();
}

std::string FewerThanTheTotal(std::int64_t gathered, std::int64_t total) {
  if (total <= gathered) return "";
  return "Note: the service says there are " + std::to_string(total) +
         " records, but its pages, which disagree, held " + std::to_string(gathered) +
         " different ones; only those are listed";
}

std::string EndedBeforeTheLastPage(std::int64_t last, std::int64_t totalPages) {
  if (totalPages <= last) return "";
  return "Note: the service says there are " + std::to_string(totalPages) +
         " pages, but its pages, which disagree, ended at page " + std::to_string(last) + "; only those are listed";
}

core::Result<std::string> WalkCursors(const CursorPage& first, std::set<std::string>& seen, int cap,
                                      const std::function<core::Result<CursorPage>(const std::string& cursor)>& fetch,
                                      AtBound atBound) {
  CursorPage at = first;
  for (int read = 1;; ++read) {
    if (at.next.empty()) return std::string();
    // A cursor handed back again would read the same pages again, or end
    // the walk early, while the page says there is more.
    if (!seen.insert(at.next).second) {
      return core::Fail(corvane::IncompleteList(
          read, {"handed back cursor ", core::ServiceText(core::Quote(at.next)), ", met before"}));
    }
    if (read >= cap) {
      if (atBound == AtBound::Stop) {
        seen.erase(at.next);
        return at.next;
      }
      return core::Fail(corvane::PageBoundReached(read, cap));
    }
    auto got = fetch(at.next);
    if (!got) return core::Fail(got.error());
    at = std::move(*got);
  }
}

void PrintPageFooter(const cliio::Printer& out, const PageMark& mark, const PageFooter& footer) {
  if (footer.severalOnly && mark.totalPages < 2) return;
  if (footer.blankBefore) out.Println();
  std::string line;
  if (!footer.whole) {
    line = "Page " + std::to_string(mark.page) + " of " + std::to_string(mark.totalPages);
  } else if (footer.read.first <= 1) {
    line = "All pages read";
  } else if (footer.read.last <= footer.read.first) {
    line = "Page " + std::to_string(footer.read.first) + " read";
  } else {
    line = "Pages " + std::to_string(footer.read.first) + " to " + std::to_string(footer.read.last) + " read";
  }
  out.PrintMuted(line + footer.total);
  if (mark.hasNext && !footer.hint.empty()) out.PrintMuted(footer.hint);
}

std::string NextPageHint(const PageMark& mark, std::string_view also) {
  return "Use --page " + std::to_string(mark.page + 1) + std::string(also) + " to see more";
}

}  // namespace commands::shared
