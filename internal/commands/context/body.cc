// A context's body, taken from a flag, a file or standard input.
#include <fmt/format.h>

#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/core/context.h"
#include "internal/core/strconv.h"
#include "internal/platform/platform.h"

namespace commands::context {

namespace {

// Far above any body an agent could use, and far below what would exhaust
// memory when the input is a device that never ends.
constexpr std::size_t kMaxBody = 32 << 20;

// The body as read from `what` ("body file \"x\"", "the body on standard
// input"), or why it cannot be sent.
core::Result<std::string> checkedBody(const Invocation& inv, core::Result<std::string> content, const std::string& what,
                                      std::string_view readFailure) {
  if (!content) {
    // A run interrupted while it waited for its input ends as any interrupted run.
    if (inv.ctx.Err() || content.error().Is(core::ErrCanceled())) return core::Fail(content.error());
    if (content.error().Is(platform::ErrTooLarge())) {
      return core::Fail(fmt::format("{} is larger than {} MiB ({} bytes), the most a context body may hold", what,
                                    kMaxBody >> 20, kMaxBody));
    }
    return core::Fail(core::Wrap(content.error(), std::string(readFailure)));
  }
  // The service takes text; other bytes would be replaced on the way.
  if (auto bad = core::FirstInvalidUTF8(*content)) {
    return core::Fail(fmt::format("{} is not UTF-8 text: byte 0x{:02x} at offset {} is not part of a character", what,
                                  static_cast<unsigned char>((*content)[*bad]), *bad));
  }
  return content;
}

}  // namespace

core::Result<std::string> ReadBodyFile(const Invocation& inv, const std::string& name) {
  return checkedBody(inv, platform::ReadFileWithin(inv.ctx, inv.Path(name), kMaxBody), "body file " + core::Quote(name),
                     "failed to read body file");
}

core::Result<std::string> ReadBodyStdin(Invocation& inv) {
  return checkedBody(inv, inv.io.ReadAll(inv.ctx, kMaxBody), "the body on standard input",
                     "failed to read body from stdin");
}

}  // namespace commands::context
