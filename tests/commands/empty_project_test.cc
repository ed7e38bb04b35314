// An empty or blank project reference (an unset variable in a script) names
// no project: every command that takes one refuses it before any request,
// rather than acting on the first project whose name contains the empty text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace empty_project_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProjects = "/movrindel-tamsel/api/code/projects";
constexpr const char* kID = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";

class EmptyProject : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    // Were the empty text searched, this project would be the one taken.
    fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
    fake_.On("GET", kProjects,
             Reply::Json(200, testkit::Page({{{"id", kID}, {"name", "alpha-prod"}, {"userId", "u1"}}})));
    fake_.On("GET", std::string(kProjects) + "/" + kID, Reply::Json(200, {{"id", kID}, {"name", "alpha-prod"}}));
  }
};

TEST_F(EmptyProject, IsRefusedBeforeAnyRequest) {
  // "@" stands for the project reference.
  const std::vector<std::vector<std::string>> commands = {
      {"project", "delete", "@", "--force"},
      {"project", "runner", "set", "-p", "@", "--runner", "r"},
      {"project", "runner", "get", "--project=@"},
      {"project", "commands", "set", "-p", "@", "--compile", "make"},
      {"project", "branch", "@", "--branch", "b"},
      {"project", "pull", "@"},
      {"project", "sync", "@"},
      {"target", "add", "-p", "@", "--files", "a.go"},
      {"target", "list", "-p", "@"},
      {"validation", "run", "-p", "@", "--runner", "r"},
      {"optimisation", "create", "-p", "@", "--all-enabled", "--runner", "r"},
      {"optimisation", "list", "-p", "@"},
      {"changeset", "list", "-p", "@"},
      {"changeset", "publish", "c1", "-p", "@"},
      {"task", "list", "-p", "@"},
      {"plan", "list", "-p", "@"},
      {"discovery", "list", "-p", "@"},
      {"maintain", "rules", "delete", "r1", "-p", "@"},
  };
  for (const std::string ref : {"", "  ", "\t"}) {
    for (auto args : commands) {
      for (auto& a : args) {
        if (a == "@") a = ref;
        if (a == "--project=@") a = "--project=" + ref;
      }
      for (bool json_mode : {false, true}) {
        SCOPED_TRACE(testing::PrintToString(args) + (json_mode ? " json" : ""));
        fake_.ClearRequests();
        auto r = Run(args, json_mode, "yes\n");
        EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
        EXPECT_NE(r.err.find("a project name or id is needed, not \"" + (ref == "\t" ? "\\t" : ref) + "\""),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fake_.Requests().empty()) << fake_.Requests().size() << " requests";
      }
    }
  }
}

}  // namespace empty_project_test
