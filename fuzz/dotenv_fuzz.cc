// The KEY=value reader on arbitrary text. Each entry it reads that the
// writer accepts is written as one line that reads back as that entry alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/config/dotenv.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "dotenv oracle: %s\nline: %s\n", what, line.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  for (const auto& [key, value] : config::ParseDotenv(content)) {
    // Values with line breaks or other control characters (from escapes)
    // cannot be one line; the writer's check refuses them.
    if (!config::CheckAssignment(key, value)) continue;
    std::string line = config::FormatAssignment(key, value);
    auto back = config::ParseDotenv(line + "\n");
    if (back.size() != 1) Fail("not one entry", line);
    if (back[0].first != key) Fail("the key differs", line);
    if (back[0].second != value) Fail("the value differs", line);
    if (config::LineKey(line) != key) Fail("LineKey differs", line);
  }
  return 0;
}
