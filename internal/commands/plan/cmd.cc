// The plan group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/plan/subcommands.h"

namespace commands::plan {
namespace {

// Gives the plan group its long help and attaches the four subcommands to the group's node.
// Nothing runs here: each Add call registers one subcommand, and the handlers do their work only
// once the command line selects them. The help text is written by hand and is not built from those
// registrations, so a renamed flag or a new subcommand must be changed here too. Quotes need no
// escaping in the raw string, but a closing parenthesis directly followed by a quote would end it
// early.
constexpr const char* kPlanLong = R"(Create feature plans with AI assistance for breaking down complex work.

HOW PLANNING WORKS
==================
  1. Describe the feature you want built (--prompt)
  2. The planning agent asks clarifying questions; you answer them
  3. It analyses the codebase of the project
  4. It generates a plan: an ordered set of tasks
  5. You review the plan and its tasks
  6. The tasks are executed by coding agents

WHAT A PLAN CONTAINS
====================
  A name, the planning prompt, a status, and the tasks made during planning,
  each with its own prompt and agent status.

COMMANDS
========
  create   Create a plan with agent-assisted planning
  list     List the plans of a project
  get      Show a plan with its tasks
  delete   Delete a plan

PLANNING MODES
==============
  Interactive (default)   The agent may ask questions on the terminal
  --skip-interaction      Plan without questions; the agent proceeds on its own

EXAMPLES
========
  corvane plan create --project my-app --prompt "Add OAuth login with Google and GitHub"
  corvane plan create -p my-app --prompt "Add rate limiting" --skip-interaction
  corvane plan list --project my-app
  corvane plan get <plan-id>
  corvane plan delete <plan-id> --force

WRITING A PLANNING PROMPT
=========================
  Clear:  "Add a REST endpoint /api/export that streams orders as CSV, with
           paging and a date filter; cover it with unit tests"
  Vague:  "make exports better"

WORKFLOW
========
  corvane plan create ...            plan the feature
  corvane task list --project ...    see the tasks the plan made
  corvane task start <task-id>       run a task's coding agent
  corvane task pr <task-id>          turn a finished task into a pull request

PLAN OR TASK?
=============
  A plan breaks a larger feature into several tasks; a task is one unit of
  coding work that ends in a changeset.

RELATED COMMANDS
================
  corvane task    Manage AI coding tasks
  corvane chat    Talk to an agent about your codebase)";

}  // namespace

// Works on a node the caller has already made and passes that same node to every Add call, so the
// four become siblings beneath it.
void Cmd(Command& group) {
  group.MutableSpec().long_help = kPlanLong;
  // A subcommand left out of these calls cannot be reached from the group, even if its source is
  // built in.
  AddCreateCmd(group);
  AddListCmd(group);
  AddGetCmd(group);
  AddDeleteCmd(group);
}

}  // namespace commands::plan
