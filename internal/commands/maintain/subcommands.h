// The maintain tree's subcommands, each added by its own file, and what they
// share: glyphs and issue details.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/core/error.h"
#include "internal/corvane/maintain_records.h"

namespace cliio {
class Printer;
}

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::maintain {

void AddIssuesListCmd(Command& group);
void AddIssuesGetCmd(Command& group);
void AddIssuesUpdateCmds(Command& group);  // confirm, dismiss, close
void AddIssuesFixCmd(Command& group);
void AddIssuesPromptCmd(Command& group);
void AddIssuesPublishCmd(Command& group);
void AddIssuesPRCmd(Command& group);
void AddScansRunCmd(Command& group);
void AddScansListCmd(Command& group);
void AddSyncsRunCmd(Command& group);
void AddSyncsListCmd(Command& group);
void AddRulesListCmd(Command& group);
void AddRulesCreateCmd(Command& group);
void AddRulesUpdateCmd(Command& group);
void AddRulesDeleteCmd(Command& group);
void AddRulesImportDefaultsCmd(Command& group);
void AddRulesDefaultsCmd(Command& group);

// The severity word in its style: critical/high error, medium warning,
// low/info muted, anything else (compared exactly) the value style.
cliio::StyledText SeverityGlyph(std::string_view severity);
void PrintIssueDetails(const Invocation& inv, const corvane::MaintainIssue& issue);
// The display id, or the id when there is none.
const std::string& ShownID(const corvane::MaintainIssue& issue);
// Service text for the terminal (control characters escaped there).
// A model flag as a model id: empty stays empty (the service chooses).
core::Result<std::string> ResolveModel(const Invocation& inv, const corvane::Services& svc, const std::string& model);

}  // namespace commands::maintain
