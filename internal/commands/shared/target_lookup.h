// Reading every target of a project and finding one among them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/targets.h"

namespace corvane {
class Services;
}  // namespace corvane

namespace commands::shared {

// Every target of the project, read 1000 at a time with the --all walk of
// paging.h, capped at 100 pages.
core::Result<std::vector<corvane::Construct>> AllTargets(const core::Context& ctx, const corvane::Services& svc,
                                                         const std::string& projectID);
const corvane::Construct* FindTarget(const std::vector<corvane::Construct>& targets, std::string_view id);

}  // namespace commands::shared
