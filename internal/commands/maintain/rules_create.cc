// maintain rules create: create a rule.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/rules.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"

namespace commands::maintain {
namespace {

// Creates a rule in a project from either a prompt or a markdown file. A separate check function,
// registered alongside the run function, enforces that exactly one source is given, and the run
// function relies on it by testing only the prompt. Both sources end in the same result variable,
// so error handling and output are shared.
struct CreateOptions {
  std::string project, prompt, markdown_file;
};

core::Status checkRulesCreate(const Invocation&, const CreateOptions& o) {
  // The two emptiness tests are equal when neither option is given (true == true) and when both
  // are (false == false), so one comparison rejects both cases. An option given as an empty string
  // counts as not given.
  if (o.prompt.empty() == o.markdown_file.empty()) {
    return core::Fail("provide exactly one of --prompt or --markdown-file");
  }
  return core::Ok();
}

core::Status runRulesCreate(Invocation& inv, const corvane::Services& svc, const CreateOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  auto& maintain = svc.Maintain();
  // The result needs a starting value before the branches; each branch either overwrites this
  // placeholder or returns.
  core::Result<corvane::MaintainRule> rule = core::Fail("no rule");
  if (!o.prompt.empty()) {
    inv.out.Progress("Creating rule from prompt...");
    rule = maintain.CreateRuleFromPrompt(inv.ctx, *projectID, o.prompt);
  } else {
    // The file is read before any creation request, so an unreadable file ends the command without
    // a rule being created.
    auto markdown = ReadMarkdownFile(inv.Path(o.markdown_file));
    if (!markdown) return core::Fail(markdown.error());
    inv.out.Progress("Creating rule from markdown...");
    rule = maintain.CreateRuleFromMarkdown(inv.ctx, *projectID, *markdown);
  }
  if (!rule) return core::Fail(rule.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*rule));
  inv.out.PrintSuccess("Rule created.");
  inv.out.Println();
  PrintRuleDetails(inv, *rule);
  return core::Ok();
}

}  // namespace

void AddRulesCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<CreateOptions>(
      {.use = "create",
       .short_help = "Create a rule",
       .long_help = "Create a rule from a natural-language prompt or from a markdown definition; give\n"
                    "exactly one of the two. A rule from a prompt starts as a draft while the authoring\n"
                    "agent writes it.",
       .example = "  corvane maintain rules create --project <project-id> --prompt \"Close every file you open\"\n"
                  "  corvane maintain rules create --project <project-id> --markdown-file rule.md"},
      checkRulesCreate, runRulesCreate);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--prompt", &o.prompt, "Natural-language description of the rule");
  cmd.String("--markdown-file", &o.markdown_file, "Path to a markdown file defining the rule");
}

}  // namespace commands::maintain
