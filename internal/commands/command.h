// The command tree's building blocks: a command node with its help texts,
// argument rule and handler, the global flags every node accepts, help
// rendering and running one command line. Command groups add their nodes
// with NewCommand; a node without a handler prints its help.
#pragma once

#include <CLI/CLI.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace commands {

// What a handler gets: the command's context (carrying the services object
// once the pre-run has run), the node that was chosen and its arguments.
struct Invocation {
  core::Context ctx = core::Context::Background();
  CLI::App* cmd = nullptr;
  std::vector<std::string> args;
};
using RunFunc = std::function<core::Status(Invocation&)>;

// How many positional arguments a command takes (max -1: no limit).
struct ArgsRule {
  int min = 0;
  int max = -1;
};
inline ArgsRule NoArgs() { return {0, 0}; }
inline ArgsRule ArbitraryArgs() { return {0, -1}; }
inline ArgsRule ExactArgs(int n) { return {n, n}; }
inline ArgsRule MinimumNArgs(int n) { return {n, -1}; }
inline ArgsRule MaximumNArgs(int n) { return {0, n}; }
inline ArgsRule RangeArgs(int min, int max) { return {min, max}; }

struct CommandSpec {
  std::string use;  // "set <key> <value>": the first word is the name
  std::string short_help;
  std::string long_help;
  std::string example;
  std::vector<std::string> aliases;
  ArgsRule args = ArbitraryArgs();
  RunFunc run;  // none: the node prints its help
  bool hidden = false;
  std::string group;  // help group title ("Optimise:") under its parent
};

// Adds a node under `parent` (which owns it) with the global flags and the
// help flag. Never fails; a duplicate name is a programming error.
CLI::App* NewCommand(CLI::App* parent, CommandSpec spec);
// The root node's own set-up (the root is owned by the caller).
void InitRoot(CLI::App* root, CommandSpec spec);
CommandSpec& SpecOf(const CLI::App* app);
// "corvane config set".
std::string CommandPath(const CLI::App* app);
// The child node named `name` (or an alias), or nullptr.
CLI::App* FindChild(const CLI::App* parent, const std::string& name);
// Visible child nodes in the order added.
std::vector<CLI::App*> Children(const CLI::App* parent);

// The global flags' values (one set for the whole tree).
struct GlobalFlags {
  bool debug = false;
  std::string config_file;
  std::string output_format;
};
GlobalFlags& Globals();
// True for the node's own copies of the global flags.
bool IsGlobalFlag(const CLI::App* app, const CLI::Option* opt);

// A duration flag ("30s", "2m") stored in `*out`; bad values are parse errors
// reading `invalid argument "x" for "--timeout" flag: time: invalid duration "x"`.
CLI::Option* AddDurationFlag(CLI::App* app, const std::string& name, std::chrono::nanoseconds* out,
                             const std::string& help);

// The full help text of a node.
std::string HelpText(const CLI::App* app);

// Runs before every handler (not for help, version or parse errors); may
// replace the invocation's context.
using PreRunFunc = std::function<core::Status(Invocation&)>;

// Parses `args` (without the program name) against the tree under `root`,
// prints help or the version where asked, checks arguments, runs the pre-run
// and the chosen node's handler. Every failure is returned, nothing printed.
core::Status Execute(CLI::App* root, const core::Context& ctx, const std::vector<std::string>& args,
                     const PreRunFunc& pre_run);

}  // namespace commands
