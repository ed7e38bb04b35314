// The maintain tree's subcommands, each added by its own file, and what they
// share: glyphs, the page footer, issue details and the --all walk.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "internal/core/error.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/maintain_records.h"

namespace cliio {
class Printer;
}

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::maintain {

void AddIssuesListCmd(Command& group);
void AddIssuesGetCmd(Command& group);
void AddIssuesUpdateCmds(Command& group);  // confirm, dismiss, close
void AddIssuesFixCmd(Command& group);
void AddIssuesPromptCmd(Command& group);
void AddIssuesPublishCmd(Command& group);
void AddIssuesPRCmd(Command& group);
void AddScansRunCmd(Command& group);
void AddScansListCmd(Command& group);
void AddSyncsRunCmd(Command& group);
void AddSyncsListCmd(Command& group);
void AddRulesListCmd(Command& group);
void AddRulesCreateCmd(Command& group);
void AddRulesUpdateCmd(Command& group);
void AddRulesDeleteCmd(Command& group);
void AddRulesImportDefaultsCmd(Command& group);
void AddRulesDefaultsCmd(Command& group);

// The severity word in its style: critical/high error, medium warning,
// low/info muted, anything else (compared exactly) the value style.
std::string SeverityGlyph(const cliio::Printer& out, std::string_view severity);
// One glyph for a scan or sync status.
std::string RunStatusGlyph(const cliio::Printer& out, std::string_view status);
// "Page x of y" and the next-page hint; nothing below two pages.
void PrintPageFooter(const cliio::Printer& out, std::int64_t page, std::int64_t totalPages, bool hasNext);
void PrintIssueDetails(const Invocation& inv, const corvane::MaintainIssue& issue);
// The display id, or the id when there is none.
const std::string& ShownID(const corvane::MaintainIssue& issue);
// Service text for the terminal (control characters escaped there).
std::string Safe(const Invocation& inv, std::string_view text);
// A model flag as a model id: empty stays empty (the service chooses).
core::Result<std::string> ResolveModel(const Invocation& inv, const std::string& model);

// --all: the pages after `first`, appended to it; then it reads as page 1 of
// 1 with no next page (totalDocs stays the first page's). The walk stops on
// the last page, a page bringing nothing new or a page number that does not
// advance.
template <class T>
core::Status ReadAllPages(corvane::MaintainPage<T>& first,
                          const std::function<core::Result<corvane::MaintainPage<T>>(std::int64_t)>& read) {
  std::set<std::string> seen;
  for (const auto& d : first.Docs) seen.insert(d.ID);
  auto st = workflow::FetchAllPages({{}, first.Page, first.TotalPages, first.HasNextPage}, 1,
                                    [&](std::int64_t n) -> core::Result<workflow::PageInfo> {
                                      auto page = read(n);
                                      if (!page) return core::Fail(page.error());
                                      workflow::PageInfo info{{}, page->Page, page->TotalPages, page->HasNextPage};
                                      for (auto& d : page->Docs) {
                                        if (!seen.insert(d.ID).second) continue;
                                        info.ids.push_back(d.ID);
                                        first.Docs.push_back(std::move(d));
                                      }
                                      return info;
                                    });
  if (!st) return st;
  first.Page = 1;
  first.TotalPages = 1;
  first.HasNextPage = false;
  return core::Ok();
}

}  // namespace commands::maintain
