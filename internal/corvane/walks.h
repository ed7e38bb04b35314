// How far a walk over the pages of one list goes. Past its bound the rest of
// a list is not read, so a walk that reaches it while the service still says
// there is more fails instead of showing part of a list as the whole.
#pragma once

#include <cstdint>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace corvane {

struct WalkBounds {
  // Pages of one list read in all, the first included: 200,000 records at 20
  // a page, far beyond any deployment's list, yet an end to a service that
  // promises more for ever.
  std::int64_t pages = 10000;
  // Pages of 50 search results read to resolve a project name.
  std::int64_t namePages = 200;
};

// The bounds of the walks made under `ctx`: those given by WithWalkBounds,
// else the defaults above.
WalkBounds WalkBoundsOf(const core::Context& ctx);
core::Context WithWalkBounds(const core::Context& ctx, WalkBounds bounds);

// "the list is incomplete: page <page> says there are more, but a walk reads
// at most <bound> pages", `page` being the last page read.
core::Error PageBoundReached(std::int64_t page, std::int64_t bound);

}  // namespace corvane
