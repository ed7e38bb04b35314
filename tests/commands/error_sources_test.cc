// The sources make no error of a reply's words without marking them as the
// service's: a call that makes an error (Fail, Error::New, Wrap, WrapText)
// whose text takes a reply's body, message, status word or address holds
// it as core::ServiceText (or hands it to an error that keeps it apart,
// as the generated client's does).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testkit/testkit.h"

namespace error_sources_test {

// The text of the call's arguments that starts at `open` (its "("), through
// the matching ")".
std::string Arguments(const std::string& src, size_t open) {
  int depth = 0;
  for (size_t i = open; i < src.size(); ++i) {
    if (src[i] == '(') ++depth;
    if (src[i] == ')' && --depth == 0) return src.substr(open, i + 1 - open);
  }
  return src.substr(open);
}

// The places in `src` where an error's text takes a reply's words untyped.
std::vector<std::string> Untyped(const std::string& src) {
  static const std::regex maker(R"((\bFail|Error::New|\bWrap|\bWrapText)\()");
  // A reply's words, as the facade and the commands name them, and as the
  // decoders hold a reply's values and keys (a node's text, a key path).
  static const std::regex words(
      R"((->|\.)(body|Body\(\)|Message|Status|AgentStatus|status_text|PRUrl)\b|\bServiceWords\(|\breplyWords\()"
      R"(|\bStringValue\(|\bc\.path\b|\bn\.text\b)");
  // What keeps a reply's words apart: the type, or an error that holds the
  // body as a body.
  static const std::regex typed(
      R"(ServiceText\(|Said\(|QuotedStatusError\(|MakeAPIError\(|MakeDecodeError\(|LookupError>|\.size\(\))");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(src.begin(), src.end(), maker); it != std::sregex_iterator(); ++it) {
    const size_t open = static_cast<size_t>(it->position() + it->length() - 1);
    const std::string args = Arguments(src, open);
    if (std::regex_search(args, words) && !std::regex_search(args, typed)) {
      const size_t line = 1 + static_cast<size_t>(std::count(src.begin(), src.begin() + it->position(), '\n'));
      found.push_back(std::to_string(line) + ": " + it->str() + args.substr(1, 160));
    }
  }
  return found;
}

TEST(ErrorSources, NoErrorTakesAReplysWordsUntyped) {
  namespace fs = std::filesystem;
  const fs::path root = testkit::SourceDir();
  size_t files = 0;
  for (const char* dir : {"internal", "clients/runtime", "cmd"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      // The configuration's and the system's errors quote no reply (a
      // validation message there is the program's own).
      const std::string rel = fs::relative(e.path(), root).generic_string();
      if (rel.starts_with("internal/config/") || rel.starts_with("internal/platform/")) continue;
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || name.find("_test") != std::string::npos) continue;
      if (!name.ends_with(".cc") && !name.ends_with(".h")) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      ++files;
      for (const auto& f : Untyped(ss.str())) ADD_FAILURE() << fs::relative(e.path(), root).string() << ":" << f;
    }
  }
  EXPECT_GT(files, 100u);
}

// The scan finds what it is for, and passes over what is typed.
TEST(ErrorSources, TheScanTellsTypedFromUntyped) {
  const struct {
    const char* src;
    bool flagged;
  } cases[] = {
      {R"(return core::Fail("validation " + last.Status);)", true},
      {R"(return core::Fail("push was not accepted: " + push.Message);)", true},
      {R"(return core::Fail(fmt::format("status {}, body: {}",
             resp->status, resp->body));)",
       true},
      {R"(return core::Fail(core::Wrap(err, "failed: " + ev->Message));)", true},
      {R"(return core::Fail(core::Said({"validation ", core::ServiceText(last.Status)}));)", false},
      {R"(return core::Fail(MakeAPIError({"status 500"}, resp->body, resp->status));)", false},
      {R"(if (resp->body.empty()) return core::Fail(ErrEmptyReply());)", false},
      {R"(return core::Fail(core::Wrap(resp.error(), "failed to list projects"));)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!Untyped(c.src).empty(), c.flagged) << c.src;
}

}  // namespace error_sources_test
