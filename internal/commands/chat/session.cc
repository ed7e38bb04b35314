// The live chat session: the chat run's event stream read as it arrives, the
// reply written piece by piece, and the agent's suggestions to go on as a
// coding task or a plan offered once the stream has ended.
#include <string_view>

#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/live_session.h"
#include "internal/commands/shared/textutil.h"
#include "internal/core/text.h"
#include "internal/corvane/agent_events.h"
#include "internal/corvane/agents.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::chat {
namespace {

// Runs the interactive part of a chat in two steps: follow the stream, then ask about what the
// agent suggested. streamChatSession passes events to handleEvent, which writes reply text as it
// comes and collects suggestions in a Gathered made for that one call. handleSuggestions later
// shows each suggestion as a menu, reads an answer and creates a task, a plan or nothing. The
// questions wait for the stream's end, so they do not mix with the reply. suggestionTool decides
// which tool calls count as suggestions; it accepts two exact spellings for each kind.
std::optional<SuggestionType> suggestionTool(std::string_view name) {
  if (name == "SuggestCodingSession" || name == "suggest_coding_session") return SuggestionType::Coding;
  if (name == "SuggestPlanningSession" || name == "suggest_planning_session") return SuggestionType::Planning;
  return std::nullopt;
}

// A missing key and an empty value both give "", so callers cannot tell them apart.
std::string textOf(const std::map<std::string, std::string>& in, const char* key) {
  auto it = in.find(key);
  return it == in.end() ? "" : it->second;
}

// The first key present wins even when its value is empty: with title "" and task_title "Fix
// login" the result is "".
std::string firstText(const std::map<std::string, std::string>& in, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    if (auto it = in.find(k); it != in.end()) return it->second;
  }
  return "";
}

// One line of standard input, trimmed; empty at the end of input.
std::string promptUserInput(Invocation& inv) {
  inv.out.WriteStdout("> ");
  auto line = inv.io.ReadLine(inv.ctx);
  // A failed read also gives "", so the caller has to look at the context to tell an interrupt
  // from the end of input.
  return line ? core::Trim(*line) : "";
}

std::string projectOf(const Suggestion& s, const std::string& fallback) {
  return s.ProjectID.empty() ? fallback : s.ProjectID;
}

// The most specific text wins. For a suggestion from parseSuggestionFromInput the result is not
// empty, because that function rejects one where all three are empty.
std::string promptOf(const Suggestion& s) {
  if (!s.Prompt.empty()) return s.Prompt;
  if (!s.Description.empty()) return s.Description;
  return s.Title;
}

// An unset model becomes nullopt, so the request carries no model instead of an empty name.
std::optional<std::string> modelOf(const config::Config& cfg) {
  if (cfg.ModelType.empty()) return std::nullopt;
  return cfg.ModelType;
}

void printSkipMessage(Invocation& inv, const std::string& project) {
  const std::string& p = project;
  inv.out.PrintMuted("Skipped. You can create a task or plan later using:");
  inv.out.PrintMuted("  corvane task create --project " + p + " --prompt \"...\"");
  inv.out.PrintMuted("  corvane plan create --project " + p + " --prompt \"...\"");
}

// Returns nothing on purpose of its caller's loop: a failed creation is printed here and the next
// suggestion still gets its turn.
void createTaskFromSuggestion(Invocation& inv, const config::Config& cfg, const Suggestion& s, corvane::Mirel& mirel,
                              const std::string& project) {
  inv.out.PrintMuted("Creating task...");
  corvane::CreateTaskRequest req;
  req.ProjectID = project;
  req.Prompt = promptOf(s);
  req.TaskType = "agent";
  req.Size = 1;
  // The success message below says "created and started", which relies on this request for an
  // automatic start.
  req.AutoStart = true;
  req.ForceStart = false;
  req.ModelType = modelOf(cfg);
  auto t = mirel.CreateTask(inv.ctx, req);
  if (!t) {
    auto line = corvane::HumanizeError(t.error());
    // The prefix goes in as the first part of the humanized error, so both print as one error
    // line.
    line.insert(line.begin(), core::ErrorPart("Failed to create task: "));
    inv.out.PrintErrorLine(line);
    return;
  }
  inv.out.PrintSuccess("Task created and started!");
  inv.out.Println();
  inv.out.PrintLabelValue("Task ID", t->ID);
  inv.out.PrintLabelValue("Name", t->Name);
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(t->AgentStatus));
  inv.out.Println();
  inv.out.PrintMuted("View progress: corvane task get " + t->ID);
}

void createPlanFromSuggestion(Invocation& inv, const config::Config& cfg, const Suggestion& s, corvane::Mirel& mirel,
                              const std::string& project) {
  const std::string prompt = promptOf(s);
  // A plan needs a name even when the agent gave no title; the prompt, shortened with a limit of
  // 50, then serves as one.
  const std::string name = s.Title.empty() ? core::Shorten(prompt, 50, "...") : s.Title;
  inv.out.PrintMuted("Creating plan...");
  corvane::CreatePlanRequest req;
  req.ProjectID = project;
  req.Name = name;
  req.PlanningPrompt = prompt;
  req.TriggerPlanning = true;
  req.SkipInteraction = false;
  req.ModelType = modelOf(cfg);
  auto p = mirel.CreatePlan(inv.ctx, req);
  if (!p) {
    auto line = corvane::HumanizeError(p.error());
    line.insert(line.begin(), core::ErrorPart("Failed to create plan: "));
    inv.out.PrintErrorLine(line);
    return;
  }
  inv.out.PrintSuccess("Plan created!");
  inv.out.Println();
  inv.out.PrintLabelValue("Plan ID", p->ID);
  inv.out.PrintLabelValue("Name", p->Name);
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(p->Status));
  inv.out.Println();
  inv.out.PrintMuted("The planning agent is now working on breaking down this task.");
  inv.out.PrintMuted("View tasks: corvane task list --project " + project);
}

enum class Choice { Task, Plan, Skip };

// The digits follow the menu in handleSuggestions, which lists the suggested kind first: "1" means
// a plan for a planning suggestion and a task for a coding one. The words mean the same for both
// kinds. Matching is case-sensitive, and anything else, such as "3", "Coding" or an empty answer,
// skips.
Choice choose(std::string_view answer, SuggestionType type) {
  const bool planning = type == SuggestionType::Planning;
  if (answer == "1") return planning ? Choice::Plan : Choice::Task;
  if (answer == "2") return planning ? Choice::Task : Choice::Plan;
  if (answer == "planning" || answer == "start planning") return Choice::Plan;
  if (answer == "coding" || answer == "start coding") return Choice::Task;
  return Choice::Skip;
}

// What one connection has gathered: the suggestions, and an end that
// said the chat failed.
struct Gathered {
  std::vector<Suggestion> found;
  std::optional<core::Error> failed;
};

// What one event does to the session: read on, or end it.
bool handleEvent(Invocation& inv, const config::Config& cfg, const corvane::AgentStreamEvent& ev, shared::Reply& reply,
                 Gathered& got) {
  const std::string& t = ev.Type;
  // Reply text is flushed before another kind of event is handled, so what that event prints comes
  // after the text that preceded it.
  if (t != "assistant.delta") reply.Flush();
  // Deltas are left out here because the delta branch writes their debug line together with their
  // text.
  if (cfg.Debug && t != "assistant.delta") {
    reply.EndLine();
    inv.out.PrintMuted(corvane::EventDebugLine(ev));
  }
  if (t == "assistant.delta") {
    if (cfg.Debug) {
      reply.WriteWithDebugLine(ev);
    } else if (ev.Delta) {
      reply.Write(*ev.Delta);
    }
  } else if (t == "assistant.end") {
    inv.out.WriteStdout("\n\n");
    reply.LineEnded();
  } else if (t == "tool.start") {
    if (!ev.ToolName) return true;
    if (auto kind = suggestionTool(*ev.ToolName)) {
      // Without input the tool's name is still printed, but no suggestion is recorded.
      if (ev.HasInput) {
        if (auto s = parseSuggestionFromInput(ev.InputTexts, *kind)) got.found.push_back(std::move(*s));
      }
      inv.out.PrintMuted("[" + *ev.ToolName + "]");
    } else {
      inv.out.PrintMuted(corvane::ToolLabel(ev));
    }
    // The label was printed past the reply object, which must be told that the line has ended to
    // keep its own track of it.
    reply.LineEnded();
  } else if (t == "run.end" || t == "session.end") {
    // Returning false ends the session; a failure is kept in got for streamChatSession to return.
    got.failed = shared::FailedEnd(ev, "the chat");
    return false;
  } else {
    shared::ShowAgentError(inv.out, ev);
  }
  return true;
}

}  // namespace

std::optional<Suggestion> parseSuggestionFromInput(const std::map<std::string, std::string>& input,
                                                   SuggestionType type) {
  Suggestion s;
  s.Type = type;
  s.Title = firstText(input, {"title", "plan_title", "task_title"});
  s.Description = textOf(input, "description");
  // Description "Split it" with rationale "Too big" gives "Split it", a blank line, then
  // "**Rationale:** Too big". Without a description the rationale stands alone, with no label.
  if (auto it = input.find("rationale"); it != input.end()) {
    s.Description = s.Description.empty() ? it->second : s.Description + "\n\n**Rationale:** " + it->second;
  }
  s.Prompt = textOf(input, "prompt");
  s.ProjectID = firstText(input, {"projectId", "project_id"});
  // A rationale alone is enough to keep the suggestion, since it is already in Description; a
  // project ID alone is not.
  if (s.Title.empty() && s.Description.empty() && s.Prompt.empty()) return std::nullopt;
  return s;
}

core::Result<std::vector<Suggestion>> streamChatSession(Invocation& inv, const corvane::Services& svc,
                                                        const config::Config& cfg, const std::string& chatID) {
  if (cfg.APIKey.empty()) return core::Fail("no API key configured, please set CORVANE_API_KEY");
  // The handlers below hold references to got and reply, so they are valid only during this call.
  Gathered got;
  shared::Reply reply(inv.out);
  corvane::AgentStreamHandlers on;
  on.OnConnect = [&](const std::string& url) {
    if (cfg.Debug) inv.out.PrintMuted("[DEBUG] SSE Stream URL: " + url);
  };
  on.OnEvent = [&](const corvane::AgentStreamEvent& ev) { return handleEvent(inv, cfg, ev, reply, got); };
  // A bad event only causes a warning on standard error; it does not mark the chat as failed.
  on.OnBadEvent = [&](const std::string& why) { shared::WarnOnStderr(inv.out, why); };
  // A reply lasts as long as the agent works: silence beyond the configured
  // time-out ends it, and so does Ctrl-C or SIGTERM.
  auto st = svc.Agents().StreamAgentEvents(inv.ctx, chatID, on);
  // Runs before the error checks, so the line is ended on failure too and an error does not land
  // behind a partial reply.
  reply.EndLine();
  if (!st) return core::Fail(st.error());
  // Either kind of failure drops the suggestions gathered so far; they are offered only after a
  // run that ended well.
  if (got.failed) return core::Fail(*got.failed);
  return std::move(got.found);
}

// Goes through the list in order and returns Ok at once when it is empty. The fallback project is
// used for suggestions that name none.
core::Status handleSuggestions(Invocation& inv, const config::Config& cfg, const std::vector<Suggestion>& list,
                               corvane::Mirel& mirel, const std::string& fallbackProject) {
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    const Suggestion& s = list[i];
    const bool planning = s.Type == SuggestionType::Planning;
    const std::string kind = planning ? "Planning" : "Coding";
    inv.out.Println();
    // The counter appears only with several suggestions: the second of three planning ones reads
    // "Planning Session Suggested (2/3)".
    inv.out.PrintTitle(n == 1 ? kind + " Session Suggested"
                              : kind + " Session Suggested (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")");
    inv.out.Println();
    if (!s.Title.empty()) inv.out.PrintLabelValue("Title", s.Title);
    if (!s.Description.empty()) {
      inv.out.Println();
      inv.out.Println(cliio::Content(s.Description));
    }
    inv.out.Println();
    inv.out.PrintMuted("What would you like to do?");
    inv.out.Println();
    // The numbering must stay in step with choose, which maps "1" and "2" by the same kind.
    if (planning) {
      inv.out.Println("  1. Start Planning - Create a plan to break this down into steps");
      inv.out.Println("  2. Start Coding - Create a standalone task instead");
    } else {
      inv.out.Println("  1. Start Coding - Create a standalone task to implement this");
      inv.out.Println("  2. Start Planning - Create a plan to break this down into steps");
    }
    inv.out.Println("  3. Skip - Do nothing for now");
    inv.out.Println();
    const std::string answer = promptUserInput(inv);
    // An interrupt at the question ends the command; the end of input only
    // skips.
    if (auto err = inv.ctx.Err()) return core::Fail(*err);
    const std::string project = projectOf(s, fallbackProject);
    switch (choose(core::Trim(answer), s.Type)) {
      case Choice::Task: createTaskFromSuggestion(inv, cfg, s, mirel, project); break;
      case Choice::Plan: createPlanFromSuggestion(inv, cfg, s, mirel, project); break;
      case Choice::Skip: printSkipMessage(inv, project); break;
    }
  }
  return core::Ok();
}

}  // namespace commands::chat
