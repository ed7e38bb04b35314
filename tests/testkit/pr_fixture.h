// The routes a command walks from a changeset to a pull request (the
// project, the changeset, its versions, the push and the pull request) and
// the records they answer with, for one project on a fake deployment.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/testkit/fake_deployment.h"
#include "tests/testkit/pr_checks.h"

namespace testkit {

// What differs from one suite's project to the next.
struct PullRequestSite {
  std::string project;     // the project's id
  std::string git_url;     // the provider is read from it
  std::string git_branch;  // "": the project names no base branch
  std::string pr_url;      // what a created pull request answers with
  std::string changeset = "cs123456789";
};

class PullRequestFixture {
 public:
  using json = nlohmann::json;

  PullRequestFixture(FakeDeployment& fake, PullRequestSite site) : fake_(&fake), site_(std::move(site)) {}

  std::string ProjectPath() const { return "/movrindel-tamsel/api/code/projects/" + site_.project; }
  std::string ChangesetsPath() const { return ProjectPath() + "/changesets"; }
  std::string ChangesetPath() const { return ChangesetsPath() + "/" + site_.changeset; }
  std::string VersionsPath() const { return ChangesetPath() + "/versions"; }
  std::string PushPath() const { return ChangesetPath() + "/push-to-git-provider"; }
  std::string PullRequestPath() const { return ChangesetPath() + "/create-git-provider-pr"; }

  // A published changeset of one version, with `extra` over it.
  json Changeset(json extra = json::object()) const {
    json c = {{"id", site_.changeset},
              {"name", "n"},
              {"projectId", site_.project},
              {"status", "published"},
              {"createdAt", "2025-01-01T00:00:00Z"},
              {"updatedAt", "2025-01-01T00:00:00Z"},
              {"createdBy", "u1"},
              {"specIds", {"v1"}},
              {"baseVersionSha", "base1"}};
    c.update(extra);
    return c;
  }
  // The changeset once pushed: head "head1" on a branch that exists.
  json Published(json extra = json::object()) const {
    json c = Changeset({{"publishedVersionSha", "head1"}, {"publishedBranchExists", true}});
    c.update(extra);
    return c;
  }

  void ServeProject() const {
    fake_->On("GET", ProjectPath(),
              Reply::Json(200, {{"id", site_.project},
                                {"name", "shop"},
                                {"userId", "u1"},
                                {"gitUrl", site_.git_url},
                                {"gitBranch", site_.git_branch}}));
  }
  // What creating a changeset answers.
  void ServeCreated(json record) const { fake_->On("POST", ChangesetsPath(), Reply::Json(200, std::move(record))); }
  // What reading the changeset answers, every time.
  void ServeChangeset(json record) const { fake_->On("GET", ChangesetPath(), Reply::Json(200, std::move(record))); }
  // The changeset reads `first` once, then `after` on every later read.
  void ServeChangeset(json first, json after) const {
    auto n = std::make_shared<std::atomic<int>>(0);
    fake_->On("GET", ChangesetPath(),
              [=](const RecordedRequest&) { return Reply::Json(200, (*n)++ == 0 ? first : after); });
  }
  void ServeVersions(json versions = json::array()) const {
    fake_->On("GET", VersionsPath(), Reply::Json(200, {{"versions", std::move(versions)}}));
  }
  void ServePush(json reply = {{"status", "success"}, {"branch", "b"}}) const {
    fake_->On("POST", PushPath(), Reply::Json(200, std::move(reply)));
  }
  void ServePullRequest() const {
    fake_->On("POST", PullRequestPath(), Reply::Json(200, {{"status", "success"}, {"pullRequestUrl", site_.pr_url}}));
  }
  // A pull request refused with the message ExpectFailedPullRequest looks for.
  void ServeFailedPullRequest(std::string_view status) const {
    fake_->On("POST", PullRequestPath(),
              Reply::Json(200, {{"status", status}, {"pullRequestUrl", ""}, {"message", kPullRequestRefusal}}));
  }

  // For each status a failed reply may carry, in text and JSON mode, the
  // service refuses the pull request and `run(json_mode)`, which runs the
  // command, shows it as ExpectFailedPullRequest says.
  template <typename Run>
  void ExpectRefusalsFail(Run run) const {
    for (const char* status : {"failed", "cancelled"}) {
      for (bool json_mode : {false, true}) {
        ServeFailedPullRequest(status);
        ExpectFailedPullRequest(run(json_mode), status, json_mode);
      }
    }
  }

  // The whole road, with `read_back` as the changeset once created.
  void ServeAll(json read_back) const {
    ServeProject();
    ServeCreated(Changeset());
    ServeChangeset(std::move(read_back));
    ServeVersions();
    ServePush();
    ServePullRequest();
  }

 private:
  FakeDeployment* fake_;
  PullRequestSite site_;
};

// An issue as the maintain service reports it (what publishing and opening a
// pull request for an issue start from), with `extra` over it.
inline nlohmann::json IssueRecord(const std::string& id, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json i = {{"id", id},
                      {"displayId", "ISS-143"},
                      {"ruleId", "r1"},
                      {"scanId", "s1"},
                      {"name", "Leaky"},
                      {"severity", "high"},
                      {"sizeOfFix", ""},
                      {"complexityOfFix", "small"},
                      {"confidence", 0.8},
                      {"filePath", "src/a.c"},
                      {"lineStart", 12},
                      {"lineEnd", 14},
                      {"commitSha", ""},
                      {"description", ""},
                      {"status", "open"},
                      {"validity", "not_set"},
                      {"fixStatus", ""},
                      {"syncStatus", ""},
                      {"prStatus", nullptr},
                      {"prUrl", nullptr},
                      {"changesetId", nullptr},
                      {"fixChatId", nullptr},
                      {"createdAt", "2025-03-04T05:06:07+02:00"},
                      {"updatedAt", "2025-03-04T05:06:07Z"}};
  i.update(extra);
  return i;
}

}  // namespace testkit
