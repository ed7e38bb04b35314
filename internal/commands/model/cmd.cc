// The model group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/model/subcommands.h"

namespace commands::model {
namespace {

// Sets the help text of the model group and attaches its seven subcommands. The text is a raw
// string, so its line breaks and column alignment appear in the help as typed, and a closing
// parenthesis directly followed by a double quote inside it would end the literal. Its command
// table is written by hand and not derived from the registrations below, so adding, renaming or
// removing a subcommand means editing both.
constexpr const char* kModelLong = R"(View the LLM models that agents may use, and manage the model entries
registered under the platform's provider connections.

MODEL CATEGORIES
================
  Coding     Models that write and change code (tasks, chats, version
             generation, issue fixes)
  Planning   Models that break features into plans and tasks
  Scoring    Models that judge generated versions
  Utility    Small, fast models for extraction, summaries and pull-request
             texts

EXAMPLE PROVIDERS AND MODELS
============================
  Anthropic   claude-sonnet-4, claude-haiku
  OpenAI      gpt-4o, gpt-4o-mini, o3
  Google      gemini-2.5-pro, gemini-2.5-flash
  Local       any model an Ollama or OpenAI-compatible server offers

HOW COMMANDS TAKE MODELS
========================
  Commands that run agents accept --model with either the model type code
  (the first column of 'corvane model list') or the catalogue ID (a UUID,
  the second column). A code served by more than one entry is ambiguous;
  pass the catalogue ID then.

DEFAULTS
========
  Without --model the platform's presets decide: the high-effort model is
  the default for most roles, the medium one for extraction and reports,
  and scoring uses every effort tier that is set.

TRADE-OFFS
==========
  Larger models reason better but are slower and cost more per token; small
  models answer quickly and cheaply. Check a model's context size (its
  input-token limit) before giving it a large codebase.

COMMANDS
========
  list       List the available models (the presets)
  groups     List the model groups
  registry   List the configured model entries
  add        Register models under a provider connection
  update     Update a configured model entry
  delete     Delete a configured model entry
  validate   Validate configured model entries end-to-end

Provider connections are managed with 'corvane profile'.)";

}  // namespace

// Works on a group node that already exists: it sets the long help and hands the same node to each
// subcommand's function, which adds its own command with flags and handler.
void Cmd(Command& group) {
  group.MutableSpec().long_help = kModelLong;
  // The calls follow the order of the command table in the help text; keep the two in step.
  AddListCmd(group);
  AddGroupsCmd(group);
  AddRegistryCmd(group);
  AddAddCmd(group);
  AddUpdateCmd(group);
  AddDeleteCmd(group);
  AddValidateCmd(group);
}

}  // namespace commands::model
