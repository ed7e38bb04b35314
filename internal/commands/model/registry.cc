// model registry: list the configured model entries.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/corvane/models.h"

namespace commands::model {
namespace {

// Lists the configured model entries page by page, or in full with --all, optionally narrowed by
// profile and provider. AddRegistryCmd binds the flags to a RegistryOptions; runRegistry turns
// them into request parameters and lets ReadListPage do the fetching through two callbacks. The
// page it returns has a header and the entries, and both outputs are made from that pair.
struct RegistryOptions {
  std::string profile;
  std::string provider;
  // The Default texts of --page and --per-page in AddRegistryCmd repeat these two values, so
  // change them together.
  int page = 1;
  int perPage = 20;
  bool all = false;
};

core::Status runRegistry(Invocation& inv, const corvane::Services& svc, const RegistryOptions& o) {
  auto& llm = svc.LLM();
  inv.out.Progress("Fetching model entries...");
  // Filled by position, so the order here must follow the fields of ListLLMModelsParams. Two
  // strings stand side by side, and swapping profile and provider would still compile.
  corvane::ListLLMModelsParams params{o.page, o.perPage, o.profile, o.provider};
  auto page = shared::ReadListPage(
      inv.out, o.all, o.page, [&] { return llm.StreamLLMModels(inv.ctx, params); },
      [&](std::int64_t n) {
        // Copied for each call, so that page n keeps the page size and filters of the first
        // request and params itself stays as it was.
        auto p = params;
        p.Page = n;
        return llm.StreamLLMModels(inv.ctx, p);
      });
  if (!page) return core::Fail(page.error());
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::LLMModel& m) { return corvane::ToJSON(m); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No model entries found.");
    return core::Ok();
  }
  inv.out.PrintTitle("Configured model entries");
  inv.out.Println();
  auto st = page->Docs.Each([&](const corvane::LLMModel& m) {
    inv.out.Println("  " + inv.out.Render(cliio::ValueStyle, m.ModelID) + "  " +
                    inv.out.Render(cliio::MutedStyle, m.DisplayName + " · " + m.Provider));
    inv.out.PrintLabelValueMuted("    Entry ID", m.ID);
    inv.out.Println();
    return core::Ok();
  });
  if (!st) return st;
  // With --all there is no single page whose position could be shown, so the footer is left out.
  // Otherwise a TotalDocs of 42 adds " (42 total)".
  if (!o.all)
    shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header),
                            {.total = " (" + std::to_string(page->Header.TotalDocs) + " total)"});
  return core::Ok();
}

constexpr const char* kRegistryLong = R"(List the model entries configured under the platform's provider
connections. These entries are the ones behind the preset tiers that
'corvane model list' shows. Provider connections are managed with
'corvane profile'.)";

}  // namespace

void AddRegistryCmd(Command& group) {
  auto [cmd, o] = group.Add<RegistryOptions>(
      {
          .use = "registry",
          .short_help = "List the configured model entries",
          .long_help = kRegistryLong,
          .example = "  corvane model registry\n  corvane model registry --profile <profile-id>\n"
                     "  corvane model registry --provider openai --all",
          .args = NoArgs(),
      },
      runRegistry);
  cmd.String("--profile", &o.profile, "Filter by profile ID");
  cmd.String("--provider", &o.provider, "Filter by provider id");
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.perPage, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::model
