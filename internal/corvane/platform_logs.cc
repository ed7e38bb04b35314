// Platform log reads of the Tamsel facade.
#include "internal/corvane/platform_logs.h"

#include <algorithm>

#include <fmt/format.h>

#include "clients/tamsel/api_logs_api.h"
#include "clients/tamsel/client_fwd.h"
#include "internal/core/strconv.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/tamsel.h"

namespace corvane {

namespace tg = clients::tamsel;

// Reads the log services and pages of their lines through the generated client, and turns the
// replies into plain records that can be written as JSON. Each read has a whole form and a
// streamed one. The service list is collected from its own stream, while the two page reads share
// the request builder and the converters, so they check filters and shape lines alike. A bad level
// or direction is refused before a request is sent. Texts the service leaves out become empty
// strings in the records.
const std::vector<std::string>& PlatformLogLevels() {
  static const std::vector<std::string> levels = {"trace", "debug", "info",     "warn",
                                                  "error", "fatal", "critical", "unknown"};
  return levels;
}

std::string UTCStamp(const core::Time& t) { return t.UTC().Format(); }

Json ToJSON(const LogServiceInfo& s) {
  Json j = Json::object();
  j["id"] = s.ID;
  j["name"] = s.Name;
  if (!s.Description.empty()) j["description"] = s.Description;
  return j;
}

Json ToJSON(const PlatformLogEntry& e) {
  Json j = Json::object();
  j["timestamp"] = e.Timestamp;
  // Only the level is optional here; timestamp and line are written even when empty.
  if (!e.Level.empty()) j["level"] = e.Level;
  j["line"] = e.Line;
  return j;
}

Json ToJSON(const PlatformLogsPage& p) {
  Json j = Json::object();
  j["entries"] = ToJSONList(p.Entries);
  j["count"] = p.Count;
  // Readers can take a missing nextCursor as the end of the pages.
  if (!p.NextCursor.empty()) j["nextCursor"] = p.NextCursor;
  return j;
}

namespace {

LogServiceInfo convertLogService(const tg::LogServiceEntry& e) {
  // The pair's first is a pointer that may be null, so it is tested before use. A missing
  // description ends up empty, and ToJSON then leaves it out.
  auto d = e.GetDescriptionOk();
  return LogServiceInfo{e.GetId(), e.GetName(), d.first ? *d.first : std::string()};
}

}  // namespace

core::Result<std::vector<LogServiceInfo>> PlatformLogService::ListLogServices(const core::Context& ctx) const {
  auto services = StreamLogServices(ctx);
  // Passed on as it is, because StreamLogServices has already added the "failed to list log
  // services" prefix. Only an error met while visiting gets it below.
  if (!services) return core::Fail(services.error());
  std::vector<LogServiceInfo> out;
  out.reserve(services->size());
  auto st = services->Each([&](const LogServiceInfo& s) {
    out.push_back(s);
    return core::Ok();
  });
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to list log services"));
  return out;
}

core::Result<RecordStream<LogServiceInfo>> PlatformLogService::StreamLogServices(const core::Context& ctx) const {
  auto reply = conn_->api->LogsAPI->GetLogServices(ctx).ViewList("services").Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to list log services"));
  if (!reply->Data) return core::Fail(core::Wrap(ErrEmptyReply(), "failed to list log services"));
  // The reply is moved in because the stream is used after this function returns. The explicit
  // const auto& return keeps the lambda from copying the list.
  return StreamOf<LogServiceInfo>(
      ctx, std::move(*reply), [](const tg::LogServicesResponse& l) -> const auto& { return l.GetServices(); },
      convertLogService);
}

namespace {

// Builds the request shared by both page reads. Unset parameters are not added, which leaves the
// choice to the service, and the return type is taken from the builder call itself.
auto logsRequest(const TamselConnection& conn, const core::Context& ctx, const PlatformLogsParams& params)
    -> core::Result<decltype(conn.api->LogsAPI->GetPlatformLogs(ctx))> {
  auto req = conn.api->LogsAPI->GetPlatformLogs(ctx).Service(params.Service);
  if (!params.Level.empty()) {
    const auto& levels = PlatformLogLevels();
    // The match is exact, so "WARN" is refused although "warn" is valid. The error lists the
    // accepted levels.
    if (std::find(levels.begin(), levels.end(), params.Level) == levels.end()) {
      return core::Fail(
          fmt::format("invalid level {}: expected one of [{}]", core::Quote(params.Level), fmt::join(levels, " ")));
    }
    req = req.Level(tg::LogLevelEnum(params.Level));
  }
  if (!params.Direction.empty()) {
    if (params.Direction != "forward" && params.Direction != "backward") {
      return core::Fail(
          fmt::format("invalid direction {}: expected backward or forward", core::Quote(params.Direction)));
    }
    req = req.Direction(tg::LogDirectionEnum(params.Direction));
  }
  if (!params.Search.empty()) req = req.Search(params.Search);
  if (!params.Start.IsZero()) req = req.Start(params.Start);
  if (!params.End.IsZero()) req = req.End(params.End);
  // Zero and negative limits are not sent. Larger ones are capped before the cast to 32 bits, so
  // 3000000000 is sent as 2147483647 and does not wrap to a negative number.
  if (params.Limit > 0) req = req.Limit(static_cast<int32_t>(std::min<std::int64_t>(params.Limit, INT32_MAX)));
  if (!params.Cursor.empty()) req = req.Cursor(params.Cursor);
  return req;
}

// A time that reads (a zoneless one as UTC) in the one form every entry
// shows; any other text as sent, the empty one for none.
std::string entryStamp(const std::string& sent) {
  auto t = core::Time::ParseAssumingUTC(sent);
  return t ? UTCStamp(*t) : sent;
}

PlatformLogEntry convertLogEntry(const tg::PlatformLogEntry& e) {
  auto lv = e.GetLevelOk();
  return PlatformLogEntry{entryStamp(e.GetTimestamp()), lv.first ? *lv.first : std::string(), e.GetLine()};
}

// The page without its lines.
PlatformLogsPage logsPageHeader(const tg::PlatformLogsResponse& page) {
  PlatformLogsPage out;
  out.Count = page.GetCount();
  if (auto c = page.GetNextCursorOk(); c.first) out.NextCursor = *c.first;
  return out;
}

}  // namespace

core::Result<PlatformLogsPage> PlatformLogService::GetPlatformLogs(const core::Context& ctx,
                                                                   PlatformLogsParams params) const {
  auto req = logsRequest(*conn_, ctx, params);
  // A refused filter is returned without the "failed to get platform logs" prefix, which is kept
  // for failures of the call itself.
  if (!req) return core::Fail(req.error());
  auto reply = req->Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to get platform logs"));
  // A call can succeed and still bring no data, so this is checked before the page is read.
  auto page = RequireData(std::move(*reply));
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to get platform logs"));
  PlatformLogsPage out = logsPageHeader(*page);
  for (const auto& e : page->GetEntries()) out.Entries.push_back(convertLogEntry(e));
  return out;
}

core::Result<StreamedPage<PlatformLogsPage, PlatformLogEntry>> PlatformLogService::StreamPlatformLogs(
    const core::Context& ctx, PlatformLogsParams params) const {
  auto req = logsRequest(*conn_, ctx, params);
  if (!req) return core::Fail(req.error());
  // The result of Execute goes in unchecked, so a failed call and an unusable reply both come out
  // as the one error wrapped below. The header function leaves Entries empty; the lines are
  // converted as they are visited.
  auto page = StreamPageOf<PlatformLogsPage, PlatformLogEntry>(
      ctx, req->ViewList("entries").Execute(), logsPageHeader,
      [](const tg::PlatformLogsResponse& p) -> const auto& { return p.GetEntries(); }, convertLogEntry);
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to get platform logs"));
  return page;
}

}  // namespace corvane
