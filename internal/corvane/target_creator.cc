// Target-creator runs: started by a hand-built request (the generated client
// knows no such input), read back from the run's status and the output of
// the agent's "ShowTargets" tool.
#include <re2/re2.h>

#include "clients/runtime/json.h"
#include "internal/core/json.h"
#include "internal/core/text.h"
#include "internal/corvane/agents.h"
#include "internal/corvane/guard.h"
#include "internal/httpx/httpx.h"

namespace corvane {
namespace {

namespace rt = clients::runtime;

// The file's ending from its last dot, when the dot is in the last path
// element.
std::string_view extension(std::string_view file) {
  auto dot = file.rfind('.');
  auto slash = file.rfind('/');
  // A dot counts only after the last slash. In "dir.py/file" the dot is at 3 and the slash at 6,
  // so there is no ending, but the name ".ts" is an ending in full.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return {};
  return file.substr(dot);
}

// The comparison is exact, so ".PY" is not Python. Unknown endings give empty text, which is a
// normal result and not an error.
std::string languageOf(std::string_view file) {
  auto ext = extension(file);
  if (ext == ".py") return "python";
  if (ext == ".go") return "go";
  if (ext == ".js" || ext == ".ts") return "javascript";
  if (ext == ".java") return "java";
  return "";
}

// Everything but the three final words counts as active. A wait therefore goes on through
// "pending", "running" or any further status that is not listed here.
bool isActiveRunStatus(std::string_view s) { return s != "failed" && s != "success" && s != "cancelled"; }

}  // namespace

// Reads the text line by line with two flags: `open` while a target is being filled, `collecting`
// while plain lines still belong to its rationale. A numbered line closes the target before it and
// opens the next.
std::vector<TargetCreatorFile> parseShowTargetsOutput(std::string_view output) {
  // "1. src/app.py (hot loop)" yields "src/app.py". The note in brackets must be there for a match
  // but is not kept, and a path containing blanks does not match. Being static, the pattern is
  // compiled once.
  static const RE2 numbered(R"(^\d+\.\s+(\S+)\s+\(([^)]+)\))");
  std::vector<TargetCreatorFile> out;
  TargetCreatorFile cur;
  bool open = false;  // a target is in progress
  bool collecting = false;
  auto close = [&] {
    if (open && !cur.File.empty()) out.push_back(std::move(cur));
    // A moved-from target has no dependable content, so it is reset before the next one is filled.
    cur = {};
    open = false;
  };
  size_t start = 0;
  // The bound includes the end of the text. "a\n" gives the line "a" and then an empty one at
  // position 2; the step past the end then stops the loop.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = core::TrimSpace(output.substr(start, end - start));
    start = end + 1;

    std::string file;
    // This test comes first, so a numbered line with a note starts a new target even in the middle
    // of a rationale. Trimming beforehand lets indented lines match the anchored pattern.
    if (RE2::PartialMatch(line, numbered, &file)) {
      close();
      cur = TargetCreatorFile{file, languageOf(file), ""};
      open = true;
      collecting = false;
      continue;
    }
    if (!open) continue;
    if (line.starts_with("Description:")) {
      // 12 is the length of "Description:". The text replaces any reason gathered so far,
      // including an earlier rationale, and ends the gathering of further lines.
      cur.Reason = std::string(core::TrimSpace(line.substr(12)));
      collecting = false;
    } else if (line.starts_with("Rationale:")) {
      const std::string_view rest = core::TrimSpace(line.substr(10));
      if (cur.Reason.empty()) {
        cur.Reason = std::string(rest);
      } else {
        // With the description "slow parser" and the rationale "quadratic", the reason becomes
        // "slow parser | quadratic".
        cur.Reason += " | ";
        cur.Reason += rest;
      }
      collecting = true;
    } else if (collecting && !line.empty() && !line.starts_with("Current optimization")) {
      // Continuation lines are joined with a blank. A "Current optimization" line is skipped
      // without ending the rationale, so plain lines after it are still added.
      cur.Reason += " ";
      cur.Reason += line;
    }
  }
  // No numbered line follows the last target, so it has to be closed here or it would be lost.
  close();
  return out;
}

core::Result<TargetCreatorRun> Ravelin::CreateTargetCreatorRun(const core::Context&,
                                                               const CreateTargetCreatorRequest&) {
  return core::Fail("target-creator runs are not offered here");
}

core::Result<TargetCreatorResult> Ravelin::GetTargetCreatorResult(const core::Context&, const std::string&) {
  return core::Fail("target-creator runs are not offered here");
}

core::Result<TargetCreatorRun> RavelinClient::CreateTargetCreatorRun(const core::Context& ctx,
                                                                     const CreateTargetCreatorRequest& req) {
  Json input = Json::object();
  // The order of these assignments is the order of the keys in the body that is sent.
  input["task_type"] = "target_creator";
  input["version"] = 1;
  input["project_id"] = req.ProjectID;
  input["initial_message"] = req.InitialMessage;
  // An unset model type and an empty one are treated alike: the key is left out. The provider id
  // follows the same rule.
  if (req.ModelType && !req.ModelType->empty()) input["model_type"] = *req.ModelType;
  if (req.ModelProviderID && !req.ModelProviderID->empty()) input["model_provider_id"] = *req.ModelProviderID;
  Json body = Json::object();
  body["projectId"] = req.ProjectID;
  body["inputData"] = std::move(input);

  auto post = httpx::NewRequest("POST", baseURL + "/api/v1/agents/runs?autoStart=true", body.dump());
  if (!post) return core::Fail(core::Wrap(post.error(), "failed to create request"));
  post->headers.Set("Content-Type", "application/json");
  auto resp = http->Do(ctx, std::move(*post));
  if (!resp) return core::Fail(core::Wrap(resp.error(), "failed to create target_creator run"));
  // Only 200 and 201 count as success. Another 2xx such as 202 is an error too, and keeps its
  // status and body.
  if (resp->status != 200 && resp->status != 201) {
    return core::Fail(QuotedStatusError(
        resp->status,
        "failed to create target_creator run: status " + std::to_string(resp->status) + ", body: ", resp->body));
  }
  // This comes before parsing, so that an empty body or a bare null is reported as an empty reply
  // and not as malformed JSON.
  if (core::TrimSpace(resp->body).empty() || core::TrimSpace(resp->body) == "null") return core::Fail(ErrEmptyReply());
  auto doc = rt::JDoc::Parse(resp->body);
  if (!doc) return core::Fail(core::Wrap(doc.error(), "failed to decode response"));
  const rt::JNode& root = doc->root();
  if (root.kind != rt::JKind::Object) return core::Fail("failed to decode response: want an object");
  TargetCreatorRun run;
  // Each key is paired with the member it fills. An absent or null key leaves its member empty,
  // but a value of another kind, such as "id":7, fails the whole call.
  const std::pair<const char*, std::string*> fields[] = {{"id", &run.ID},
                                                         {"status", &run.Status},
                                                         {"projectId", &run.ProjectID},
                                                         {"createdAt", &run.CreatedAt},
                                                         {"updatedAt", &run.UpdatedAt}};
  for (const auto& [key, dst] : fields) {
    const rt::JNode* v = doc->Find(root, key);
    if (v == nullptr || v->kind == rt::JKind::Null) continue;
    if (v->kind != rt::JKind::String) {
      return core::Fail(std::string("failed to decode response: ") + key + " is not a text");
    }
    *dst = rt::StringValue(*v);
  }
  return run;
}

core::Result<TargetCreatorResult> RavelinClient::GetTargetCreatorResult(const core::Context& ctx,
                                                                        const std::string& runID) {
  auto run = GetAgentRun(ctx, runID);
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to get agent run"));
  TargetCreatorResult result{runID, run->Status, {}, ""};
  if (run->Status == "failed") {
    result.Error = "Agent run failed";
    return result;
  }
  // Messages are fetched only for a successful run. Any other status returns at once with an empty
  // target list and no error text.
  if (run->Status != "success") return result;
  auto events = GetAgentRunMessages(ctx, runID);
  if (!events) return core::Fail(core::Wrap(events.error(), "failed to get agent messages"));
  for (const auto& e : *events) {
    if (e.Type != "tool.end" || !e.Payload || e.Payload->ToolName() != "ShowTargets") continue;
    const std::string value = e.Payload->OutputValue();
    // Each later output with content replaces the list from the one before, so the last one
    // counts. An empty output is skipped and does not wipe an earlier list.
    if (!value.empty()) result.Constructs = parseShowTargetsOutput(value);
  }
  return result;
}

core::Result<TargetCreatorResult> RavelinClient::WaitForTargetCreatorResult(const core::Context& ctx,
                                                                            const std::string& runID,
                                                                            std::chrono::nanoseconds interval) {
  if (interval <= std::chrono::nanoseconds::zero()) return core::Fail("the poll interval must be positive");
  const auto step = std::chrono::duration_cast<core::Context::Clock::duration>(interval);
  // The first check comes one interval after the call, not immediately.
  auto next = core::Context::Clock::now() + step;
  for (;;) {
    // Ticks keep their own pace: a slow check does not push the next one out.
    if (!ctx.Sleep(next - core::Context::Clock::now())) return core::Fail(*ctx.Err());
    next += step;
    auto result = GetTargetCreatorResult(ctx, runID);
    if (!result) return result;
    if (!isActiveRunStatus(result->Status)) return result;
    // After an overlong check the missed ticks shrink to one. With 5 s steps, a check begun at 5
    // and ended at 17 finds the next tick at 10; it moves to 17, runs at once, and the following
    // one is due at 22.
    if (next < core::Context::Clock::now()) next = core::Context::Clock::now();
  }
}

}  // namespace corvane
