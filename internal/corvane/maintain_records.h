// Records of the code-review service: issues on a project's board, the scans
// that find them, the syncs that re-check them against the code, the rules
// they are found by, and the fix prompt for an outside coding agent. Their
// JSON form is what every maintain command prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/corvane/records.h"

namespace corvane {

struct MaintainIssue {
  std::string ID;
  std::string DisplayID;  // always written
  std::string RuleID;
  std::string ScanID;
  std::string Name;
  std::string Description;
  std::string Severity;
  std::string ComplexityOfFix;
  std::string SizeOfFix;
  double Confidence = 0;  // the service's 32-bit value widened, not rounded
  std::int64_t LineStart = 0;
  std::int64_t LineEnd = 0;
  std::string FilePath;
  std::string CommitSha;
  std::string Status;
  std::string Validity;
  std::string FixStatus;
  std::string SyncStatus;
  std::string PRStatus;
  std::string PRUrl;
  std::string ChangesetID;
  std::string FixChatID;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct MaintainScan {
  std::string ID;
  std::string ProjectID;
  std::string ChatID;
  std::string Status;
  std::vector<std::string> RuleIDs;
  std::string ModelID;
  std::string CommitSha;
  std::int64_t TargetIssueCount = 0;
  std::vector<std::string> ScanPaths;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct MaintainSync {
  std::string ID;
  std::string ProjectID;
  std::string AgentRunID;
  std::vector<std::string> IssueIDs;  // empty: every outdated issue
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
};

// A project's rule, or an entry of the default rule catalogue.
struct MaintainRule {
  std::string ID;
  std::string DisplayID;  // the service gives rules none
  std::string Name;
  std::string Description;
  std::string Category;
  std::vector<std::string> Tags;
  bool IsDraft = false;  // the authoring agent is still writing it
  std::string ChatID;
};

struct MaintainPrompt {
  std::string Prompt;
  std::int64_t IssueCount = 0;
};

// What an import of default rules did: the created rules carry new ids, so
// only their number says which of the named ones were imported.
struct DefaultRulesImported {
  std::int64_t Created = 0;
  std::vector<std::string> Skipped;
};

template <class T>
struct MaintainPage {
  std::vector<T> Docs;
  std::int64_t Page = 0;
  std::int64_t TotalPages = 0;
  std::int64_t TotalDocs = 0;
  bool HasNextPage = false;
  bool HasPrevPage = false;
};

using PaginatedMaintainIssues = MaintainPage<MaintainIssue>;
using PaginatedMaintainScans = MaintainPage<MaintainScan>;
using PaginatedMaintainSyncs = MaintainPage<MaintainSync>;
using PaginatedMaintainRules = MaintainPage<MaintainRule>;

// Inputs; an empty text or a number of zero or less is "not set".
struct ListMaintainIssuesParams {
  std::string RuleID;
  std::string Severity;
  std::string Status;
  std::string Validity;
  std::string FixStatus;
  std::string SyncStatus;
  std::string ComplexityOfFix;
  std::string PathPrefix;
  std::string Sort;
  std::string SortOrder;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
};

// An empty text leaves that property as it is.
struct UpdateMaintainIssue {
  std::string Status;
  std::string Validity;
};

struct CreateMaintainScan {
  std::vector<std::string> RuleIDs;
  std::int64_t TargetIssueCount = 0;
  std::string ModelID;
  std::vector<std::string> ScanPaths;
  std::string CommitSha;
};

Json ToJSON(const MaintainIssue& i);
Json ToJSON(const MaintainScan& s);
Json ToJSON(const MaintainSync& s);
Json ToJSON(const MaintainRule& r);
Json ToJSON(const MaintainPrompt& p);

template <class T>
Json ToJSON(const MaintainPage<T>& p) {
  Json j = Json::object();
  j["docs"] = ToJSONList(p.Docs);
  j["page"] = p.Page;
  j["totalPages"] = p.TotalPages;
  j["totalDocs"] = p.TotalDocs;
  j["hasNextPage"] = p.HasNextPage;
  j["hasPrevPage"] = p.HasPrevPage;
  return j;
}

}  // namespace corvane
