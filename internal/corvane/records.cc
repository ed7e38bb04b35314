#include "internal/corvane/records.h"
#include "internal/corvane/fields.h"

namespace corvane {
Json ToJSON(const Project& p) {
  Json j = Json::Object();
  j["id"] = p.ID;
  j["name"] = p.Name;
  if (!p.Languages.empty()) j["languages"] = p.Languages;
  if (p.NumberOfConstructs != 0) j["numberOfConstructs"] = p.NumberOfConstructs;
  putText(j, "gitUrl", p.GitURL);
  putText(j, "gitBranch", p.GitBranch);
  putText(j, "gitHash", p.GitHash);
  putText(j, "createdAt", p.CreatedAt);
  putText(j, "updatedAt", p.UpdatedAt);
  putText(j, "userId", p.UserID);
  putText(j, "runnerName", p.RunnerName);
  putText(j, "compileCommand", p.CompileCommand);
  putText(j, "unitTestCommand", p.TestCommand);
  putText(j, "perfCommand", p.BenchmarkCommand);
  return j;
}

Json ToJSON(const PaginatedProjects& p) {
  Json j = Json::Object();
  if (p.Docs.empty()) {
    j["docs"] = nullptr;
  } else {
    j["docs"] = ToJSONList(p.Docs);
  }
  j["totalDocs"] = p.TotalDocs;
  j["limit"] = p.Limit;
  j["totalPages"] = p.TotalPages;
  j["hasPrevPage"] = p.HasPrevPage;
  j["hasNextPage"] = p.HasNextPage;
  j["page"] = p.Page;
  j["pagingCounter"] = p.PagingCounter;
  if (p.PrevPage) j["prevPage"] = *p.PrevPage;
  if (p.NextPage) j["nextPage"] = *p.NextPage;
  return j;
}

Json ToJSON(const ValidationCommands& c) {
  Json j = Json::Object();
  putText(j, "compileCommand", c.CompileCommand);
  putText(j, "unitTestCommand", c.TestCommand);
  putText(j, "perfCommand", c.BenchmarkCommand);
  return j;
}

Json ToJSON(const ProjectComparison& c) {
  Json j = Json::Object();
  j["commitsBehind"] = c.CommitsBehind;
  putText(j, "headCommitSha", c.HeadCommitSha);
  return j;
}

Json ToJSON(const Key& k) {
  Json j = Json::Object();
  j["id"] = k.ID;
  j["name"] = k.Name;
  putText(j, "provider", k.Provider);
  putText(j, "userId", k.UserID);
  putText(j, "createdAt", k.CreatedAt);
  putText(j, "updatedAt", k.UpdatedAt);
  return j;
}

Json ToJSON(const Runner& r) {
  Json j = Json::Object();
  j["name"] = r.Name;
  putText(j, "userId", r.UserID);
  putText(j, "status", r.Status);
  j["numOnline"] = r.NumOnline;
  j["numRegistered"] = r.NumRegistered;
  return j;
}

Json ToJSON(const ProcessStatus& s) {
  Json j = Json::Object();
  putText(j, "id", s.ID);
  j["status"] = s.Status;
  putText(j, "taskType", s.TaskType);
  putText(j, "createdAt", s.CreatedAt);
  putText(j, "updatedAt", s.UpdatedAt);
  return j;
}

Json ToJSON(const LogEntry& e) {
  Json j = Json::Object();
  j["timestamp"] = e.Timestamp;
  j["level"] = e.Level;
  j["message"] = e.Message;
  return j;
}

std::string LanguageString(const std::vector<std::string>& languages) {
  if (languages.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (i) out += ", ";
    out += languages[i];
  }
  return out;
}

}  // namespace corvane
