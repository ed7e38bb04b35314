/*
 * Copies the generated Tamsel reply models into the facade's plain records, one field at a time.
 * The single-record converters do the work, and the list converters loop over a page's docs and
 * call them, keeping the order of the reply. The project list first takes its paging values from
 * the header converter, so those are filled in one place. Nullable fields come from the Ok
 * getters, whose first member is tested before it is dereferenced. No state is kept between calls.
 */
#include "internal/corvane/convert.h"

#include "internal/corvane/fields.h"
#include "internal/corvane/timefmt.h"

namespace corvane {
namespace {

// The text of a nullable field, empty when absent or null.
template <class Ok>
std::string stampOf(const Ok& ok) {
  // StampZ moves the time to UTC before it writes the "Z" and drops fractions: 23:30:00-02:00 on 4
  // March becomes 01:30:00Z on 5 March.
  return ok.first ? StampZ(*ok.first) : std::string();
}

}  // namespace

Project convertProject(const clients::tamsel::ProjectInfoResponse& p) {
  Project out;
  out.ID = p.GetId();
  out.Name = p.GetName();
  // A null count leaves the record's own default of 0, so afterwards null and a real 0 look the
  // same.
  if (auto n = p.GetNumOfConstructsOk(); n.first) out.NumberOfConstructs = *n.first;
  out.GitURL = textOf(p.GetGitUrlOk());
  out.GitBranch = textOf(p.GetGitBranchOk());
  out.GitHash = textOf(p.GetGitHashOk());
  out.CreatedAt = stampOf(p.GetCreatedAtOk());
  out.UpdatedAt = stampOf(p.GetUpdatedAtOk());
  out.UserID = p.GetUserId();
  out.RunnerName = textOf(p.GetRunnerNameOk());
  out.CompileCommand = textOf(p.GetCompileCommandOk());
  out.TestCommand = textOf(p.GetUnitTestCommandOk());
  out.BenchmarkCommand = textOf(p.GetPerfCommandOk());
  return out;
}

PaginatedProjects convertProjectPageHeader(const clients::tamsel::PaginatedProjectInfoResponse& page) {
  return PageHeaderWithCountersOf<PaginatedProjects>(page);
}

PaginatedProjects convertProjectList(const clients::tamsel::PaginatedProjectInfoResponse& page) {
  PaginatedProjects out = convertProjectPageHeader(page);
  for (const auto& p : page.GetDocs()) out.Docs.push_back(convertProject(p));
  return out;
}

ProjectComparison convertComparison(const clients::tamsel::ProjectRepoComparisonResponse& c) {
  return ProjectComparison{c.GetCommitsBehind(), textOf(c.GetHeadCommitShaOk())};
}

Key convertKeyListEntry(const clients::tamsel::SimpleGitKeyResponse& k) {
  Key key;
  key.ID = k.GetId();
  key.Name = k.GetName();
  key.Provider = k.GetType();
  key.UserID = k.GetUserId();
  key.CreatedAt = stampOf(k.GetCreatedAtOk());
  return key;
}

std::vector<Key> convertKeyList(const clients::tamsel::PaginatedGitKeysResponse& page) {
  std::vector<Key> out;
  for (const auto& k : page.GetDocs()) out.push_back(convertKeyListEntry(k));
  return out;
}

Key convertKey(const clients::tamsel::GitAuthKeysModel& k) {
  Key key;
  key.ID = k.GetId();
  key.Name = k.GetName();
  // The type is an enum model here, hence String(), while the list entry above takes GetType() as
  // it is.
  key.Provider = k.GetType().String();
  key.CreatedAt = stampOf(k.GetCreatedAtOk());
  return key;
}

std::vector<Runner> convertRunners(const clients::tamsel::RunnersListResponse& list) {
  std::vector<Runner> out;
  for (const auto& r : list.GetRunners()) out.push_back(convertRunner(r));
  return out;
}

Runner convertRunner(const clients::tamsel::RunnerInfo& r) {
  // Filled by position: the online count comes before the registered one, and swapping them would
  // still compile.
  return Runner{r.GetName(), textOf(r.GetUserIdOk()), r.GetStatus(), r.GetNumOnline(), r.GetNumRegistered()};
}

LogEntry convertLogGroupEntry(const clients::tamsel::LogEntryBaseRequestResponse& e) {
  // Unlike the stamps above, the entry's own UTC offset is kept: 10:00:00.123+05:30 is written as
  // 10:00:00+05:30.
  return LogEntry{RFC3339Seconds(e.GetTimestamp()), e.GetLevel(), e.GetMessage()};
}

std::vector<LogEntry> convertLogGroup(const clients::tamsel::LogGroupResponse& group) {
  std::vector<LogEntry> out;
  for (const auto& e : group.GetLogs()) out.push_back(convertLogGroupEntry(e));
  return out;
}

}  // namespace corvane
