/*
 * Carries the page bounds of list walks inside a context, so that they reach a walk without a
 * parameter of their own, and words the error for a walk that hits its bound.
 */
#include "internal/corvane/walks.h"

#include <memory>
#include <string>

#include "internal/corvane/streams.h"

namespace corvane {
namespace {
// Only its address matters: it is the context key, unique to this file.
const char kBoundsKey = 0;
}  // namespace

WalkBounds WalkBoundsOf(const core::Context& ctx) {
  auto v = ctx.Value(&kBoundsKey);
  return v ? *static_cast<const WalkBounds*>(v.get()) : WalkBounds{};
}

core::Context WithWalkBounds(const core::Context& ctx, WalkBounds bounds) {
  return ctx.WithValue(&kBoundsKey, std::make_shared<const WalkBounds>(bounds));
}

core::Error PageBoundReached(std::int64_t page, std::int64_t bound) {
  return IncompleteList(page, "says there are more, but a walk reads at most " + std::to_string(bound) + " pages");
}

}  // namespace corvane
