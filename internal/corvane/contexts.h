// Records of the user's stored contexts: durable texts the platform injects
// into the user's agents (the service calls them user memories), and
// ContextService, which calls the service for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/records.h"
#include "internal/corvane/streams.h"
#include "internal/corvane/tamsel.h"

namespace core {
class Context;
}

namespace clients::tamsel {
class UserMemoryResponse;
}

namespace corvane {

struct AgentContext {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Body;
  std::string Availability;  // "disabled", "on_demand" or "always_on"
  std::string Source;        // "user" or "agent"
  std::string AgentRunID;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct PaginatedContexts {
  std::vector<AgentContext> Docs;  // written as [] when empty
  std::int64_t Page = 0;
  std::int64_t TotalPages = 0;
  std::int64_t TotalDocs = 0;
  std::int64_t Limit = 0;
  std::int64_t PagingCounter = 0;
  bool HasNextPage = false;
  bool HasPrevPage = false;
};

// How much of the upfront token budget the always-on contexts take.
struct ContextUsage {
  std::int64_t EstimatedTokens = 0;
  std::int64_t CharCount = 0;
  std::int64_t ContextCount = 0;
  std::int64_t TokenLimit = 0;
  double ProportionUsed = 0;
};

struct ListContextsParams {
  std::string Availability;  // empty: every context
  std::int64_t Page = 0;     // 0 or less: the service's defaults (1, 10)
  std::int64_t PerPage = 0;
};

// Empty availability and source take the service's "on_demand" and "user".
struct CreateContextParams {
  std::string Name;
  std::string Body;
  std::string Description;
  std::string Availability;
  std::string Source;
  std::string AgentRunID;
};

// Empty fields leave the context's value unchanged.
struct UpdateContextParams {
  std::string Name;
  std::string Description;
  std::string Body;
  std::string Availability;
};

Json ToJSON(const AgentContext& c);
Json ToJSON(const PaginatedContexts& p);
Json ToJSON(const ContextUsage& u);

AgentContext convertContext(const clients::tamsel::UserMemoryResponse& m);

// The user's stored contexts.
class ContextService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<PaginatedContexts> ListContexts(const core::Context& ctx, ListContextsParams p) const;
  // ListContexts' page, its contexts built one at a time as they are visited.
  core::Result<StreamedPage<PaginatedContexts, AgentContext>> StreamContexts(const core::Context& ctx,
                                                                             ListContextsParams p) const;
  core::Result<AgentContext> GetContext(const core::Context& ctx, const std::string& contextID) const;
  core::Result<AgentContext> CreateContext(const core::Context& ctx, CreateContextParams p) const;
  core::Result<AgentContext> UpdateContext(const core::Context& ctx, const std::string& contextID,
                                           UpdateContextParams p) const;
  core::Status DeleteContext(const core::Context& ctx, const std::string& contextID) const;
  core::Result<corvane::ContextUsage> ContextUsage(const core::Context& ctx) const;
};

}  // namespace corvane
