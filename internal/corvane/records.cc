/*
 * Turns the facade's records into JSON for the command line. A project's members are listed once,
 * in PutProject, and go through one of two small writers, so the tree and the streamed form carry
 * the same keys in the same order. The other records build their trees directly: members assigned
 * with j[...] are written even when empty or zero, while putText handles the optional texts.
 * LanguageString stands apart and makes plain text for display.
 */
#include "internal/corvane/records.h"
#include "internal/corvane/fields.h"

#include "internal/core/jsonstream.h"

namespace corvane {
namespace {

// A project's members in their order, each handed to `put` (Text: a text
// member, left out when empty unless `always`; Int; List of texts).
template <class Put>
void PutProject(const Project& p, Put&& put) {
  // Only id and name are written when empty: a project with id "p1" and nothing else set gives
  // {"id":"p1","name":""}.
  put.Text("id", p.ID, true);
  put.Text("name", p.Name, true);
  if (!p.Languages.empty()) put.List("languages", p.Languages);
  // Zero is left out, so a reader cannot tell a count of none from one that was not given.
  if (p.NumberOfConstructs != 0) put.Int("numberOfConstructs", p.NumberOfConstructs);
  put.Text("gitUrl", p.GitURL, false);
  put.Text("gitBranch", p.GitBranch, false);
  put.Text("gitHash", p.GitHash, false);
  put.Text("createdAt", p.CreatedAt, false);
  put.Text("updatedAt", p.UpdatedAt, false);
  put.Text("userId", p.UserID, false);
  put.Text("runnerName", p.RunnerName, false);
  put.Text("compileCommand", p.CompileCommand, false);
  put.Text("unitTestCommand", p.TestCommand, false);
  put.Text("perfCommand", p.BenchmarkCommand, false);
}

// Must offer the same three calls as StreamPut, since PutProject is compiled against both. It
// refers to the caller's object and keeps nothing itself.
struct TreePut {
  Json& j;
  void Text(const char* key, const std::string& v, bool always) {
    if (always || !v.empty()) j[key] = v;
  }
  void Int(const char* key, std::int64_t v) { j[key] = v; }
  void List(const char* key, const std::vector<std::string>& v) { j[key] = v; }
};

// Writes each member as it comes, so the order of calls in PutProject is the order of the output.
struct StreamPut {
  core::JSONStream& js;
  void Text(core::JSONName key, const std::string& v, bool always) {
    if (!always && v.empty()) return;
    js.Member(key, v);
  }
  void Int(core::JSONName key, std::int64_t v) { js.Member(key, v); }
  void List(core::JSONName key, const std::vector<std::string>& v) {
    js.Key(key.text());
    js.BeginArray();
    for (const auto& s : v) js.String(s);
    js.End();
  }
};

}  // namespace

Json ToJSON(const Project& p) {
  Json j = Json::Object();
  PutProject(p, TreePut{j});
  return j;
}

// Adds no members of its own; a new project field belongs in PutProject, or the two forms would
// differ.
void StreamJSON(core::JSONStream& js, const Project& p) {
  js.BeginObject();
  PutProject(p, StreamPut{js});
  js.End();
  js.EndValue();
}

Json ToJSON(const PaginatedProjects& p) {
  Json j = Json::Object();
  j["docs"] = ToJSONList(p.Docs);
  j["totalDocs"] = p.TotalDocs;
  j["limit"] = p.Limit;
  j["totalPages"] = p.TotalPages;
  j["hasPrevPage"] = p.HasPrevPage;
  j["hasNextPage"] = p.HasNextPage;
  j["page"] = p.Page;
  j["pagingCounter"] = p.PagingCounter;
  // The neighbouring page numbers are optional: on a first page without one, prevPage is absent
  // and not null or 0. The counts above are written even when 0.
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
  // Written even when 0, so a project that is up to date still says so.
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
  // Both counts are written at 0, so a runner with nothing online shows that plainly.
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
    // The separator goes before every item but the first, so {"Go", "C"} gives "Go, C" and a
    // single language has no comma.
    if (i) out += ", ";
    out += languages[i];
  }
  return out;
}

}  // namespace corvane
