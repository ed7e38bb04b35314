// The target group's subcommands, each added by its own file.
#pragma once

namespace commands {
class Command;
}

namespace commands::target {

void AddAddCmd(Command& group);
void AddListCmd(Command& group);
void AddDeleteCmd(Command& group);
void AddEnableCmd(Command& group);
void AddDisableCmd(Command& group);
void AddDiffCmd(Command& group);
void AddGenerateCmd(Command& group);
// Under generate: `target generate status <task-id>`.
void AddGenerateStatusCmd(Command& generate);
void AddScoreCmd(Command& group);
void AddCompareCmd(Command& group);
void AddValidateCmd(Command& group);
void AddPRCmd(Command& group);

}  // namespace commands::target
