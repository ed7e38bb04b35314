// Records of the deployment's own service logs, and PlatformLogService, which
// reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/time.h"
#include "internal/corvane/records.h"
#include "internal/corvane/streams.h"
#include "internal/corvane/tamsel.h"

namespace core {
class Context;
}

namespace corvane {

struct LogServiceInfo {
  std::string ID;
  std::string Name;
  std::string Description;
};

// One page of one service's lines; empty fields take the service's defaults
// (100 lines, backward).
struct PlatformLogsParams {
  std::string Service;
  std::string Level;
  std::string Search;
  core::Time Start;  // zero: no lower bound
  core::Time End;    // zero: no upper bound
  std::int64_t Limit = 0;
  std::string Direction;
  std::string Cursor;
};

struct PlatformLogEntry {
  // UTC, fraction without trailing zeros, "Z"; a text that is no time as
  // sent, empty when the service gave none.
  std::string Timestamp;
  std::string Level;
  std::string Line;
};

struct PlatformLogsPage {
  std::vector<PlatformLogEntry> Entries;
  std::int64_t Count = 0;
  std::string NextCursor;  // empty on the last page
};

// The levels a page can be filtered by, in order of severity.
const std::vector<std::string>& PlatformLogLevels();

// A time as RFC 3339 in UTC with the fraction's trailing zeros dropped.
std::string UTCStamp(const core::Time& t);

Json ToJSON(const LogServiceInfo& s);
Json ToJSON(const PlatformLogEntry& e);
Json ToJSON(const PlatformLogsPage& p);

// The deployment's own service logs, one page a call.
class PlatformLogService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<std::vector<LogServiceInfo>> ListLogServices(const core::Context& ctx) const;
  // ListLogServices' services, built one at a time as they are visited.
  core::Result<RecordStream<LogServiceInfo>> StreamLogServices(const core::Context& ctx) const;
  core::Result<PlatformLogsPage> GetPlatformLogs(const core::Context& ctx, PlatformLogsParams params) const;
  // The same page, its lines built as they are visited.
  core::Result<StreamedPage<PlatformLogsPage, PlatformLogEntry>> StreamPlatformLogs(const core::Context& ctx,
                                                                                    PlatformLogsParams params) const;
};

}  // namespace corvane
