// Context operations of the Tamsel facade, over the service's user memories.
#include "internal/corvane/contexts.h"

#include "clients/tamsel/api_memories_api.h"
#include "clients/tamsel/client_fwd.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/timefmt.h"

namespace corvane {

namespace tg = clients::tamsel;

namespace {

// The reply's record or, for a 2xx reply without one, ErrEmptyReply; either
// failure wrapped in the operation's words.
template <class Reply>
auto dataOr(Reply&& reply, const char* what) -> core::Result<std::decay_t<decltype(*reply->Data)>> {
  // The reply must hold a value before it is dereferenced below, so a failed call returns first.
  // Both failures come back already wrapped in `what`, and callers pass them on without wrapping
  // again.
  if (!reply) return core::Fail(core::Wrap(reply.error(), what));
  auto rec = RequireData(std::move(*reply));
  if (!rec) return core::Fail(core::Wrap(rec.error(), what));
  return std::move(*rec);
}

}  // namespace

// Description, run id and both times are left out when empty. The other keys are written even when
// their value is an empty string, so readers can count on them.
Json ToJSON(const AgentContext& c) {
  Json j = Json::object();
  j["id"] = c.ID;
  j["name"] = c.Name;
  if (!c.Description.empty()) j["description"] = c.Description;
  j["body"] = c.Body;
  j["availability"] = c.Availability;
  j["source"] = c.Source;
  if (!c.AgentRunID.empty()) j["agentRunId"] = c.AgentRunID;
  if (!c.CreatedAt.empty()) j["createdAt"] = c.CreatedAt;
  if (!c.UpdatedAt.empty()) j["updatedAt"] = c.UpdatedAt;
  return j;
}

// Every paging key is written, zero and false included.
Json ToJSON(const PaginatedContexts& p) {
  Json j = Json::object();
  j["docs"] = ToJSONList(p.Docs);
  j["page"] = p.Page;
  j["totalPages"] = p.TotalPages;
  j["totalDocs"] = p.TotalDocs;
  j["limit"] = p.Limit;
  j["pagingCounter"] = p.PagingCounter;
  j["hasNextPage"] = p.HasNextPage;
  j["hasPrevPage"] = p.HasPrevPage;
  return j;
}

Json ToJSON(const ContextUsage& u) {
  Json j = Json::object();
  j["estimatedTokens"] = u.EstimatedTokens;
  j["charCount"] = u.CharCount;
  j["contextCount"] = u.ContextCount;
  j["tokenLimit"] = u.TokenLimit;
  j["proportionUsed"] = u.ProportionUsed;
  return j;
}

// The one conversion from a service record to an AgentContext. List, stream, get, create and
// update all go through it, so a field added here shows up in each of them.
AgentContext convertContext(const tg::UserMemoryResponse& m) {
  AgentContext c;
  c.ID = textOf(m.GetIdOk());
  c.Name = textOf(m.GetNameOk());
  c.Description = textOf(m.GetDescriptionOk());
  c.Body = textOf(m.GetBodyOk());
  c.Availability = enumOf(m.GetAvailabilityOk());
  c.Source = enumOf(m.GetSourceOk());
  c.AgentRunID = textOf(m.GetAgentRunIdOk());
  c.CreatedAt = timeOf(m.GetCreatedAtOk());
  c.UpdatedAt = timeOf(m.GetUpdatedAtOk());
  return c;
}

namespace {

// Builds the query shared by ListContexts and StreamContexts, so both ask for the same page. An
// empty availability and a page or page size of 0 or below are not sent. The service's filter
// takes a list, and the single availability goes in as its only element.
auto contextsRequest(const TamselConnection& conn, const core::Context& ctx, const ListContextsParams& p) {
  auto req = conn.api->MemoriesAPI->ListUserMemories(ctx);
  if (!p.Availability.empty()) req = req.Availability({tg::MemoryAvailability(p.Availability)});
  if (p.Page > 0) req = req.Page(static_cast<int32_t>(p.Page));
  if (p.PerPage > 0) req = req.PerPage(static_cast<int32_t>(p.PerPage));
  return req;
}

// Copies the paging numbers only and leaves Docs empty: ListContexts fills it afterwards, while
// StreamContexts hands the records over separately.
PaginatedContexts contextPageHeader(const tg::PaginatedUserMemoryResponse& page) {
  PaginatedContexts out;
  out.Page = page.GetPage();
  out.TotalPages = page.GetTotalPages();
  out.TotalDocs = page.GetTotalDocs();
  out.Limit = page.GetLimit();
  out.PagingCounter = page.GetPagingCounter();
  out.HasNextPage = page.GetHasNextPage();
  out.HasPrevPage = page.GetHasPrevPage();
  return out;
}

}  // namespace

// Builds the whole page in memory, keeping the records in the order the service sent them.
core::Result<PaginatedContexts> ContextService::ListContexts(const core::Context& ctx, ListContextsParams p) const {
  auto page = dataOr(contextsRequest(*conn_, ctx, p).Execute(), "failed to list contexts");
  // dataOr has already added the operation's words.
  if (!page) return core::Fail(page.error());
  PaginatedContexts out = contextPageHeader(*page);
  for (const auto& d : page->GetDocs()) out.Docs.push_back(convertContext(d));
  return out;
}

core::Result<StreamedPage<PaginatedContexts, AgentContext>> ContextService::StreamContexts(const core::Context& ctx,
                                                                                           ListContextsParams p) const {
  // "docs" names the same list that the accessor below returns, so the two must change together.
  // This path does not use dataOr, which is why both failures are wrapped here by hand.
  auto reply = contextsRequest(*conn_, ctx, p).ViewList("docs").Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to list contexts"));
  // The page is assembled from contextPageHeader for the paging numbers and convertContext for
  // each record, the same two functions ListContexts uses. The lambda spells out a reference
  // return type because a plain one would return a copy of the whole list.
  auto page = StreamPageOf<PaginatedContexts, AgentContext>(
      ctx, std::move(reply), contextPageHeader,
      [](const tg::PaginatedUserMemoryResponse& pg) -> const auto& { return pg.GetDocs(); }, convertContext, "id");
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to list contexts"));
  return page;
}

// The id is checked before the request is built, since it becomes part of the request's path. A
// rejected id sends nothing, and its error carries the same words as a failed call.
core::Result<AgentContext> ContextService::GetContext(const core::Context& ctx, const std::string& contextID) const {
  if (auto st = CheckPathID("context id", contextID); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to get context"));
  }
  auto rec = dataOr(conn_->api->MemoriesAPI->GetUserMemory(ctx, contextID).Execute(), "failed to get context");
  if (!rec) return core::Fail(rec.error());
  return convertContext(*rec);
}

// Name and body are passed on even when empty. Each other parameter is set only when it has a
// value, so an empty one keeps the default instead of overwriting it with an empty string.
core::Result<AgentContext> ContextService::CreateContext(const core::Context& ctx, CreateContextParams p) const {
  // The model starts from the service's defaults, on_demand and user.
  auto body = tg::NewUserMemoryCreate(p.Name, p.Body);
  if (!p.Description.empty()) body.SetDescription(p.Description);
  if (!p.Availability.empty()) body.SetAvailability(tg::MemoryAvailability(p.Availability));
  if (!p.Source.empty()) body.SetSource(tg::MemorySource(p.Source));
  if (!p.AgentRunID.empty()) body.SetAgentRunId(p.AgentRunID);
  auto rec = dataOr(conn_->api->MemoriesAPI->CreateUserMemory(ctx).UserMemoryCreate(std::move(body)).Execute(),
                    "failed to create context");
  if (!rec) return core::Fail(rec.error());
  return convertContext(*rec);
}

// A partial update: only non-empty parameters are set on the body. An empty string therefore means
// "leave as it is", and this call cannot clear a description or a body. With all parameters empty
// the request is still sent, with no field set.
core::Result<AgentContext> ContextService::UpdateContext(const core::Context& ctx, const std::string& contextID,
                                                         UpdateContextParams p) const {
  if (auto st = CheckPathID("context id", contextID); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to update context"));
  }
  tg::UserMemoryUpdate body;
  if (!p.Name.empty()) body.SetName(p.Name);
  if (!p.Description.empty()) body.SetDescription(p.Description);
  if (!p.Body.empty()) body.SetBody(p.Body);
  if (!p.Availability.empty()) body.SetAvailability(tg::MemoryAvailability(p.Availability));
  auto rec =
      dataOr(conn_->api->MemoriesAPI->UpdateUserMemory(ctx, contextID).UserMemoryUpdate(std::move(body)).Execute(),
             "failed to update context");
  if (!rec) return core::Fail(rec.error());
  return convertContext(*rec);
}

// Only the call's success counts here. The reply does not pass through dataOr, because that would
// turn a successful delete without a record into an empty-reply error.
core::Status ContextService::DeleteContext(const core::Context& ctx, const std::string& contextID) const {
  if (auto st = CheckPathID("context id", contextID); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete context"));
  }
  auto reply = conn_->api->MemoriesAPI->DeleteUserMemory(ctx, contextID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to delete context"));
  return core::Ok();
}

core::Result<corvane::ContextUsage> ContextService::ContextUsage(const core::Context& ctx) const {
  auto rec = dataOr(conn_->api->MemoriesAPI->GetMemorySystemSize(ctx).Execute(), "failed to get context usage");
  if (!rec) return core::Fail(rec.error());
  // The namespace is needed: inside this method the plain name ContextUsage finds the method
  // itself, not the struct.
  corvane::ContextUsage u;
  u.EstimatedTokens = rec->GetEstimatedTokens();
  u.CharCount = rec->GetCharCount();
  // The service counts memories, which this facade calls contexts.
  u.ContextCount = rec->GetMemoryCount();
  u.TokenLimit = rec->GetTokenLimit();
  u.ProportionUsed = static_cast<double>(rec->GetProportionUsed());
  return u;
}

}  // namespace corvane
