// The optimisation group's subcommands, each added by its own file.
#pragma once

namespace commands {
class Command;
}

namespace commands::optimisation {

void AddCreateCmd(Command& group);
void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddStatusCmd(Command& group);
void AddBestCmd(Command& group);
void AddCancelCmd(Command& group);
void AddPRCmd(Command& group);
// The solutions subgroup with its list, get, evaluate and delete.
void AddSolutionsCmd(Command& group);
void AddSolutionsListCmd(Command& group);
void AddSolutionsGetCmd(Command& group);
void AddSolutionsEvaluateCmd(Command& group);
void AddSolutionsDeleteCmd(Command& group);

}  // namespace commands::optimisation
