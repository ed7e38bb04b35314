// task logs: show a task's agent message log.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/task/subcommands.h"
#include "internal/core/text.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

// What one line shows of an event: the first non-empty text among the usual
// message keys, else the whole payload as compact JSON.
std::string eventText(const core::Json& payload) {
  if (payload.kind() != core::Json::Kind::Object || payload.empty()) return "";
  std::string text;
  for (const char* key : {"content", "message", "text", "delta"}) {
    for (const auto& [k, v] : payload.Members()) {
      if (k == key && v.kind() == core::Json::Kind::String && !v.AsString().empty()) {
        text = v.AsString();
        break;
      }
    }
    if (!text.empty()) break;
  }
  if (text.empty()) text = payload.dump();
  return text;
}

// The text as its line shows it: line feeds become blanks and long texts are
// cut to 200 bytes (never inside a character).
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return core::Shorten(text, 200, "…");
}

core::Status runLogs(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching task messages...");
  auto msgs = svc.Mirel().StreamTaskMessages(inv.ctx, inv.args.at(0));
  if (!msgs) return core::Fail(msgs.error());
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(msgs->Header), "messages", msgs->Docs,
                                [](const corvane::TaskMessage& m) { return corvane::ToJSON(m); });
  }
  if (msgs->Docs.empty()) {
    inv.out.PrintMuted("No messages found.");
    return core::Ok();
  }
  // The events' texts are pieces of one text (a reply's deltas), masked as
  // it is, so no line shows what the next one completes into a secret.
  cliio::StreamedText texts(inv.out, cliio::StreamedText::InLinesOnly{});
  auto st = msgs->Docs.Each([&](const corvane::TaskMessage& m) {
    texts.Write(eventText(m.Payload), [&inv, type = m.Type](std::string_view shown) {
      inv.out.WriteStdout(inv.out.Render(cliio::TitleStyle, type) + "  " + oneLine(std::string(shown)) + "\n");
    });
    return core::Ok();
  });
  texts.Flush();
  if (!st) return st;
  if (msgs->Header.HasMore) {
    inv.out.Println();
    inv.out.PrintMuted("More messages available (truncated by the server).");
  }
  return core::Ok();
}

}  // namespace

void AddLogsCmd(Command& group) {
  group.Add({.use = "logs <task-id>",
             .short_help = "Show a task's agent message log",
             .long_help = "Show the agent's event/message log for a task.\n\n"
                          "Each line is one event: its type followed by a compact rendering of the\n"
                          "payload. Use --output-format json for the full event objects.",
             .example = "  corvane task logs <task-id>\n  corvane --output-format json task logs <task-id>",
             .args = ExactArgs(1),
             .run = runLogs});
}

}  // namespace commands::task
