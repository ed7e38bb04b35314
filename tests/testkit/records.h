// Records the fake deployment answers with, as the services write them,
// for the command tests of more than one group.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testkit {

// The runners list of a deployment with one runner, "box", online.
inline nlohmann::json OneRunnerOnline() {
  return {
      {"runners", {{{"name", "box"}, {"userId", "u9"}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}}}}};
}

// A plan's affordances: nothing of its build can be done.
inline nlohmann::json PlanAffordances() {
  return {
      {"buildPlan",
       {{"canBuild", false}, {"canStop", false}, {"canRetry", false}, {"canForceRetry", false}, {"canResume", false}}}};
}

// A completed version of a discovery run, with `extra` over it.
inline nlohmann::json DiscoveryVersion(nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json v = {{"id", "ver1"},
                      {"discoveryRunId", "run1"},
                      {"versionNumber", 3},
                      {"lifecycle", "completed"},
                      {"executionStatus", "success"},
                      {"experimentId", "exp1"}};
  v.update(extra);
  return v;
}

// A task's affordances: those named in `on` true, the others false.
inline nlohmann::json TaskAffordances(const std::vector<std::string>& on = {}) {
  nlohmann::json a = nlohmann::json::object();
  for (const char* k :
       {"canFocus", "canStart", "canForceStart", "canStop", "canEdit", "canMarkAsComplete", "canCreatePullRequest",
        "canViewPullRequest", "canRetry", "canForceRetry", "canResume", "canRespond"}) {
    a[k] = false;
  }
  for (const auto& k : on) a[k] = true;
  return a;
}

// A pending task of the planning service, with `extra` over it.
inline nlohmann::json TaskRecord(const std::string& id, const std::string& project,
                                 nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json t = {{"id", id},
                      {"name", "Task " + id},
                      {"taskType", "agent"},
                      {"taskStatus", "todo"},
                      {"agentStatus", "pending"},
                      {"status", "pending"},
                      {"projectId", project},
                      {"userId", "u1"},
                      {"position", 1},
                      {"createdAt", "2025-03-01T09:30:00"},
                      {"updatedAt", "2025-03-01T09:30:00"},
                      {"affordances", TaskAffordances()}};
  t.update(extra);
  return t;
}

// An issue scan and an issue sync of the review service.
inline nlohmann::json ScanRecord(const std::string& id, const std::string& project, const std::string& status) {
  return {{"id", id},
          {"projectId", project},
          {"chatId", "c1"},
          {"status", status},
          {"ruleIds", {"r1"}},
          {"modelId", nullptr},
          {"commitSha", ""},
          {"targetIssueCount", 5},
          {"scanPaths", nlohmann::json::array()},
          {"createdAt", "2025-01-01T00:00:00Z"},
          {"updatedAt", "2025-01-01T00:00:00Z"}};
}

inline nlohmann::json SyncRecord(const std::string& id, const std::string& project, const std::string& status) {
  return {{"id", id},
          {"projectId", project},
          {"agentRunId", "a1"},
          {"status", status},
          {"issueIds", {"u-1"}},
          {"createdAt", "2025-01-01T00:00:00Z"},
          {"updatedAt", "2025-01-01T00:00:00Z"}};
}

// Discovery run run1 of `project`, running, with `extra` over it.
inline nlohmann::json DiscoveryRun(const std::string& project, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json r = {{"id", "run1"},
                      {"projectId", project},
                      {"userId", "u"},
                      {"status", "running"},
                      {"taskDescription", "t"},
                      {"numVersions", 10},
                      {"createdAt", "2025-01-01T00:00:00Z"},
                      {"updatedAt", "2025-01-01T00:00:00Z"}};
  r.update(extra);
  return r;
}

// A metric value of observation o1.
inline nlohmann::json DiscoveryMetricValue(const std::string& id, const std::string& metric, double v,
                                           const std::string& project) {
  return {{"id", id},
          {"metricId", metric},
          {"observationId", "o1"},
          {"observation", {{"id", "o1"}}},
          {"value", v},
          {"createdAt", "2026-01-02T03:04:05Z"},
          {"projectId", project},
          {"name", "n"},
          {"description", nullptr},
          {"updatedAt", "2026-01-02T03:04:05Z"}};
}

// A model registry entry of profile p1.
inline nlohmann::json ModelEntry(const std::string& id, const std::string& code, const std::string& name) {
  return {{"id", id},
          {"modelId", code},
          {"baseModelId", code},
          {"displayName", name},
          {"profile", {{"id", "p1"}, {"name", "main"}, {"provider", "openai"}}},
          {"maxInputTokens", 1000},
          {"maxOutputTokens", nullptr},
          {"inputCostPerToken", "0.000003"},
          {"outputCostPerToken", nullptr},
          {"cacheReadInputTokenCost", nullptr},
          {"cacheCreationInputTokenCost", nullptr},
          {"defaultReasoningEffort", nullptr},
          {"metadata", {{"needsCostConfiguration", false}}}};
}

}  // namespace testkit
