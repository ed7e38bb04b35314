// Reading every target of a project and finding one among them.
#include "internal/commands/shared/target_lookup.h"

#include "internal/commands/shared/paging.h"
#include "internal/corvane/services.h"
#include "internal/corvane/targets.h"

namespace commands::shared {

// Gathers a project's constructs page by page into one vector, in which a target can then be
// looked up by id.
core::Result<std::vector<corvane::Construct>> AllTargets(const core::Context& ctx, const corvane::Services& svc,
                                                         const std::string& projectID) {
  corvane::ListConstructsParams params;
  params.ProjectID = projectID;
  params.PerPage = 1000;
  // Every call reuses the same params and changes only the page number.
  auto read = [&](std::int64_t n) -> core::Result<corvane::PaginatedConstructs> {
    params.Page = n;
    auto page = svc.Constructs().ListConstructs(ctx, params);
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch constructs"));
    return page;
  };
  // The first page is also the collector: only its Docs are returned, so later pages have to end
  // up there.
  auto first = read(1);
  if (!first) return core::Fail(first.error());
  const auto bound = static_cast<int>(corvane::WalkBoundsOf(ctx).pages);
  if (auto st = ReadAllPages(*first, 1, read, bound); !st) return core::Fail(st.error());
  return std::move(first->Docs);
}

// The result points into targets, so it is valid only while that vector lives unchanged; null
// means no match.
const corvane::Construct* FindTarget(const std::vector<corvane::Construct>& targets, std::string_view id) {
  for (const auto& c : targets) {
    if (c.ID == id) return &c;
  }
  return nullptr;
}

}  // namespace commands::shared
