// The discovery tree's subcommands, each added by its own file, and what
// they share: the status glyphs, the page footer, the run details block and
// the --all walk over the service's pages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/commands/workflow.h"
#include "internal/core/error.h"
#include "internal/corvane/discovery.h"

namespace corvane {
class Tamsel;
}
namespace cliio {
class Printer;
}

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::discovery {

void AddCreateCmd(Command& group);
void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddUpdateCmd(Command& group);
void AddCancelCmd(Command& group);
void AddDeleteCmd(Command& group);
void AddContinueCmd(Command& group);
void AddVersionsListCmd(Command& group);
void AddVersionsGetCmd(Command& group);
void AddVersionsLogsCmd(Command& group);
void AddVersionsExecuteCmd(Command& group);
void AddVersionsCreateCmd(Command& group);
void AddVersionsUpdateCmd(Command& group);
void AddExperimentsListCmd(Command& group);
void AddExperimentsGetCmd(Command& group);
void AddExperimentsCreateCmd(Command& group);
void AddExperimentsUpdateCmd(Command& group);
void AddExperimentsDeleteCmd(Command& group);
void AddBaselineExecuteCmd(Command& group);
void AddBaselineSetCmd(Command& group);
void AddMetricsSchemaSetCmd(Command& group);
void AddMetricsCmd(Command& group);

// The Tamsel facade of the run's services.
core::Result<corvane::Tamsel*> LoadTamsel(const Invocation& inv);
// The status glyph in its style ("Running" is not "running").
std::string StatusIndicator(const cliio::Printer& out, std::string_view status);
// "Page x of y" and the next-page hint; nothing below two pages.
void PrintPagination(const cliio::Printer& out, std::int64_t page, std::int64_t totalPages, bool hasNext);
void PrintRunDetails(const Invocation& inv, const corvane::DiscoveryRun& run);
// A dispatched execution: the success line, the process and the task.
void PrintDispatch(const Invocation& inv, std::string_view success, const corvane::DiscoveryDispatch& d);
// "[a b c]".
std::string ListForm(const std::vector<std::string>& items);
// At most `max` bytes: longer text is cut to max-1 bytes, back to a
// character boundary, and "…" appended.
std::string Cut(std::string_view text, size_t max);
// The optional integer as decimal, "-" when absent.
std::string OrDash(const std::optional<std::int64_t>& n);
std::string Safe(const Invocation& inv, std::string_view text);

// --all: the pages after `first`, appended to it; then it reads as page 1 of
// 1 with no previous or next page. Stops on the last page, a page bringing
// nothing new or a page number that does not advance.
template <class Page>
core::Status ReadAllPages(Page& first, const std::function<core::Result<Page>(std::int64_t)>& read) {
  std::set<std::string> seen;
  for (const auto& d : first.Docs) seen.insert(d.ID);
  const auto& p = first.Pagination;
  auto st = workflow::FetchAllPages({{}, p.Page, p.TotalPages, p.HasNextPage}, 1,
                                    [&](std::int64_t n) -> core::Result<workflow::PageInfo> {
                                      auto page = read(n);
                                      if (!page) return core::Fail(page.error());
                                      const auto& q = page->Pagination;
                                      workflow::PageInfo info{{}, q.Page, q.TotalPages, q.HasNextPage};
                                      for (auto& d : page->Docs) {
                                        if (!seen.insert(d.ID).second) continue;
                                        info.ids.push_back(d.ID);
                                        first.Docs.push_back(std::move(d));
                                      }
                                      return info;
                                    });
  if (!st) return st;
  first.Pagination.Page = 1;
  first.Pagination.TotalPages = 1;
  first.Pagination.HasNextPage = false;
  return core::Ok();
}

}  // namespace commands::discovery
