// Nodes of the root package, added by the root command.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands {

CLI::App* AddLoginCmd(CLI::App* root, std::string group);
CLI::App* AddLogoutCmd(CLI::App* root, std::string group);
CLI::App* AddStatusCmd(CLI::App* root, std::string group);
CLI::App* AddConfigCmd(CLI::App* root, std::string group);
CLI::App* AddTUICmd(CLI::App* root, std::string group);
CLI::App* AddVersionCmd(CLI::App* root, std::string group);
CLI::App* AddHelpCmd(CLI::App* root, std::string group);
CLI::App* AddCompletionCmd(CLI::App* root, std::string group);

}  // namespace commands
