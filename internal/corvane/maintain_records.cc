/*
 * Maps records to JSON objects one field at a time, splitting the keys into those written whatever
 * they hold and those left out when unset. Both overload families end in the same place: a page of
 * records from the header calls back into these functions for its docs. Statement order is output
 * order, and maintain_test.cc compares dumped issues and rules as text, so moving a line changes
 * the result.
 */
#include "internal/corvane/maintain_records.h"
#include "internal/corvane/fields.h"

namespace corvane {
namespace {

// Zero stands for "not given": an issue with LineStart 3 and LineEnd 0 gets lineStart but no
// lineEnd. A negative number is still written.
void putInt(Json& j, const char* key, std::int64_t v) {
  if (v != 0) j[key] = v;
}

}  // namespace

Json ToJSON(const MaintainIssue& i) {
  Json j = Json::object();
  j["id"] = i.ID;
  j["displayId"] = i.DisplayID;
  putText(j, "ruleId", i.RuleID);
  putText(j, "scanId", i.ScanID);
  j["name"] = i.Name;
  putText(j, "description", i.Description);
  j["severity"] = i.Severity;
  putText(j, "complexityOfFix", i.ComplexityOfFix);
  putText(j, "sizeOfFix", i.SizeOfFix);
  // A confidence of exactly 0 leaves the key out, so a reader can't tell it from one that was not
  // given.
  if (i.Confidence != 0) j["confidence"] = i.Confidence;
  putText(j, "filePath", i.FilePath);
  putInt(j, "lineStart", i.LineStart);
  putInt(j, "lineEnd", i.LineEnd);
  putText(j, "commitSha", i.CommitSha);
  j["status"] = i.Status;
  putText(j, "validity", i.Validity);
  putText(j, "fixStatus", i.FixStatus);
  putText(j, "syncStatus", i.SyncStatus);
  putText(j, "prStatus", i.PRStatus);
  putText(j, "prUrl", i.PRUrl);
  putText(j, "changesetId", i.ChangesetID);
  putText(j, "fixChatId", i.FixChatID);
  putText(j, "createdAt", i.CreatedAt);
  putText(j, "updatedAt", i.UpdatedAt);
  return j;
}

Json ToJSON(const MaintainScan& s) {
  Json j = Json::object();
  j["id"] = s.ID;
  j["projectId"] = s.ProjectID;
  putText(j, "chatId", s.ChatID);
  j["status"] = s.Status;
  putList(j, "ruleIds", s.RuleIDs);
  putText(j, "modelId", s.ModelID);
  putText(j, "commitSha", s.CommitSha);
  putInt(j, "targetIssueCount", s.TargetIssueCount);
  putList(j, "scanPaths", s.ScanPaths);
  putText(j, "createdAt", s.CreatedAt);
  putText(j, "updatedAt", s.UpdatedAt);
  return j;
}

Json ToJSON(const MaintainSync& s) {
  Json j = Json::object();
  j["id"] = s.ID;
  j["projectId"] = s.ProjectID;
  putText(j, "agentRunId", s.AgentRunID);
  putList(j, "issueIds", s.IssueIDs);
  j["status"] = s.Status;
  putText(j, "createdAt", s.CreatedAt);
  putText(j, "updatedAt", s.UpdatedAt);
  return j;
}

Json ToJSON(const MaintainRule& r) {
  Json j = Json::object();
  j["id"] = r.ID;
  // Left out when empty, whereas an issue's displayId is written even then.
  putText(j, "displayId", r.DisplayID);
  j["name"] = r.Name;
  putText(j, "description", r.Description);
  putText(j, "category", r.Category);
  putList(j, "tags", r.Tags);
  // Written only when true; a missing key means the rule is not a draft.
  if (r.IsDraft) j["isDraft"] = true;
  putText(j, "chatId", r.ChatID);
  return j;
}

Json ToJSON(const MaintainPrompt& p) {
  Json j = Json::object();
  j["prompt"] = p.Prompt;
  // Zero is written here, unlike a scan's targetIssueCount.
  j["issueCount"] = p.IssueCount;
  return j;
}

}  // namespace corvane
