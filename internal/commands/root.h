// The root command: the tree with its help groups, the global flags, the
// pre-run that settles configuration, output mode and services before every
// command, and the current-configuration pair that status and config read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/core/context.h"
#include "internal/core/error.h"

namespace CLI {
class App;
}

namespace commands {

// Stamped at build time.
extern const char* const Version;
extern const char* const BuildTime;
extern const char* const GitCommit;

// The current configuration record (none when loading failed) and the error
// of the load that produced it.
struct ConfigState {
  std::optional<config::Config> cfg;
  std::optional<core::Error> err;
};
void SetConfig(std::optional<config::Config> cfg, std::optional<core::Error> err);
const ConfigState& GetConfig();

// The root node, built on first use.
CLI::App* RootCmd();

// Runs the command line (`args` without the program name) under `ctx`; gives
// the parse, pre-run or handler error. Prints nothing on failure.
core::Status ExecuteContext(const core::Context& ctx, const std::vector<std::string>& args);

// The configuration file path commands write: --config when given, else the
// default location.
std::string ConfigFilePath();

// The exit status for a failed command: 6 for a wait that timed out, 3 for a
// service's 401 or 403, 4 for 404, 5 for 500 and above, 1 for anything else.
int ExitCode(const core::Error& err);

// "abcd****wxyz" for keys longer than 8 bytes, else "****".
std::string MaskKey(const std::string& key);

}  // namespace commands
