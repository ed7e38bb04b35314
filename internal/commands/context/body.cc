#include <fmt/format.h>

#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/core/context.h"
#include "internal/core/strconv.h"
#include "internal/platform/platform.h"

namespace commands::context {

core::Result<std::string> ReadBodyFile(const Invocation& inv, const std::string& name) {
  // Far above any body an agent could use, and far below what would exhaust
  // memory when the file is a device that never ends.
  constexpr std::size_t kMaxBody = 32 << 20;
  auto content = platform::ReadFileWithin(inv.ctx, inv.Path(name), kMaxBody);
  if (!content) {
    // A run interrupted while it waited for the file ends as any interrupted run.
    if (inv.ctx.Err() || content.error().Is(core::ErrCanceled())) return core::Fail(content.error());
    if (content.error().Is(platform::ErrTooLarge())) {
      return core::Fail(fmt::format("body file {} is larger than {} MiB ({} bytes), the most a context body may hold",
                                    core::Quote(name), kMaxBody >> 20, kMaxBody));
    }
    return core::Fail(core::Wrap(content.error(), "failed to read body file"));
  }
  // The service takes text; other bytes would be replaced on the way.
  if (auto bad = core::FirstInvalidUTF8(*content)) {
    return core::Fail(
        fmt::format("body file {} is not UTF-8 text: byte 0x{:02x} at offset {} is not part of a character",
                    core::Quote(name), static_cast<unsigned char>((*content)[*bad]), *bad));
  }
  return content;
}

}  // namespace commands::context
