// Configuration paths as the system reads them from the working folder, and
// the editor `config edit` starts found where the search path says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/config/config.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace paths_test {

TEST(ConfigResolve, PathsAreReadFromTheWorkingFolder) {
  struct Case {
    const char* workdir;
    const char* path;
    const char* want;
  } cases[] = {
#ifdef _WIN32
      {"C:\\work", "\\a\\b", "C:\\a\\b"},  // rooted: the working folder's drive
      {"C:\\work", "/a/b", "C:/a/b"},
      {"C:\\work", "C:x", "C:\\work\\x"},  // the working folder's drive: the folder itself
      {"C:\\work", "x", "C:\\work\\x"},
      {"C:\\work", "C:\\x", "C:\\x"},
      {"C:\\work", "\\\\srv\\share\\x", "\\\\srv\\share\\x"},
      {"\\\\srv\\share\\work", "\\x", "\\\\srv\\share\\x"},
#else
      {"/work", "/a/b", "/a/b"},
      {"/work", "x", "/work/x"},
#endif
      {"", "x", "x"},
      {"/work", "", ""},
  };
  for (const auto& c : cases) {
    config::Environment env;
    env.workdir = c.workdir;
    EXPECT_EQ(config::Resolve(env, c.path), c.want) << c.workdir << " + " << c.path;
  }
}

// `path` without its drive ("\x\y" for "C:\x\y"), as typed by whoever omits it.
std::string WithoutDrive(const std::string& path) { return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path; }

TEST(ConfigSetPath, ARootedPathWritesThatFile) {
  testkit::Sandbox sb;
  const std::string file = sb.Path("elsewhere/s.env");
  sb.WriteFile(file, "CORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\nCORVANE_TIMEOUT=30s\n");
  std::vector<std::string> typed = {WithoutDrive(file)};
#ifdef _WIN32
  std::string slashed = typed[0];
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  typed.push_back(slashed);  // as Git Bash users type it
#endif
  for (const auto& path : typed) {
    SCOPED_TRACE(path);
    testkit::RunOptions o;
    o.sandbox = &sb;
    const std::string value = "m-" + std::to_string(path.size());
    auto r = testkit::RunInProcess({"config", "set", "CORVANE_MODEL_TYPE", value, "--config", path}, o);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    const std::string content = sb.ReadFile(file).value_or("");
    EXPECT_EQ(
        content.rfind("CORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\nCORVANE_TIMEOUT=30s\n", 0),
        0u)
        << content;
    EXPECT_NE(content.find("CORVANE_MODEL_TYPE=" + value), std::string::npos) << content;
    r = testkit::RunInProcess({"config", "show", "--config", path}, o);
    EXPECT_NE(r.out.find("Timeout:             30s"), std::string::npos) << testkit::Describe(r);
  }
  // Nothing was made below the working folder.
  EXPECT_EQ(sb.ReadFile(sb.WorkDir() + WithoutDrive(file)), std::nullopt);
}

#ifdef _WIN32
TEST(ConfigEditPath, ABatchFileEditorIsTheOneOnThePath) {
  testkit::Sandbox sb;
  sb.WriteFile(".env", "CORVANE_DEBUG=false\n");
  const std::string ran = sb.Path("editor.ran");
  sb.WriteFile(sb.Path("bin/myedit.cmd"), "@echo path %~1> \"" + ran + "\"\r\n");
  // The working folder's file is what the command processor would find first.
  sb.WriteFile("myedit.cmd", "@echo decoy> \"" + ran + "\"\r\n");
  testkit::RunOptions o;
  o.sandbox = &sb;
  o.env = {{"EDITOR", "myedit"}, {"PATH", sb.Path("bin")}};
  auto r = testkit::RunCorvane({"config", "edit"}, o);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(sb.ReadFile(ran), "path .env\r\n");
}
#endif

}  // namespace paths_test
