// How commands are declared. A command is a node of the tree with its help
// texts, argument rule and flags, and a run function that gets the
// invocation. A command with flags keeps their values in an options record
// of its own type: the tree is built afresh for every command line, so each
// run starts from the record's defaults and nothing carries over between
// runs. The parser behind this header is confined to command.cc.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/config/config.h"
#include "internal/core/context.h"
#include "internal/core/error.h"

namespace cliio {
class Streams;
class Printer;
}  // namespace cliio

namespace corvane {
class Services;
class BranchSuffixes;
}  // namespace corvane

namespace commands {

class Command;

// The global flags' values for one run (every node accepts them).
struct GlobalFlags {
  bool debug = false;
  std::string config_file;
  std::string output_format;
};

// The configuration record loaded for this run (none when loading failed)
// and the error of that load.
struct ConfigState {
  std::optional<config::Config> cfg;
  std::optional<core::Error> err;
};

// How waits pace themselves: the real intervals when the binary runs, short
// ones under test so that waits need not sleep for seconds.
struct Pacing {
  std::chrono::nanoseconds poll = std::chrono::seconds(5);    // --wait polls
  std::chrono::nanoseconds follow = std::chrono::seconds(2);  // following logs
};

// What a run function gets: everything it touches beyond its own flags.
struct Invocation {
  core::Context ctx;
  cliio::Streams& io;
  cliio::Printer& out;  // the run's output, its colour decision and mode
  const Command& cmd;   // the node that was chosen
  std::vector<std::string> args;
  const GlobalFlags& global;
  const config::Environment& env;  // variables and working folder of the run
  const Pacing& pace;
  ConfigState config;             // filled by the pre-run
  std::set<std::string> changed;  // long names ("--name") of the flags given

  // True when the flag (its long name, "--name") was given on the line.
  bool Changed(std::string_view flag) const { return changed.contains(std::string(flag)); }
  // True in JSON mode.
  bool JSON() const;
  // The configuration file commands write: --config when given, else the
  // default location.
  std::string ConfigFile() const;
  // The login that fills that file: "corvane login", with --config FILE
  // when the run was given one.
  std::string LoginCommand() const;
  // Where the run looked and found none of the program's settings, when
  // neither the environment nor the default files (no --config given) set
  // any: "<./.env> holds no corvane settings, and <user file> does not
  // exist", naming the working folder's .env when it was passed over.
  std::optional<std::string> NoSettingsFound() const;
  // `path` taken from the run's working folder when it is relative.
  std::string Path(const std::string& path) const;
  // A variable of the run's environment ("" when unset).
  std::string Getenv(const std::string& name) const;
  // What the command table built for a run that calls the services (kept
  // for the rest of the run).
  mutable std::shared_ptr<const corvane::Services> built_services;
  // Where the run's generated branch names get their digits.
  corvane::BranchSuffixes* suffixes = nullptr;
  corvane::BranchSuffixes& Suffixes() const { return *suffixes; }

 private:
  friend core::Status CallWithServices(Invocation& inv,
                                       const std::function<core::Status(const corvane::Services&)>& call);
  // The services, built on first use from the loaded configuration: fails
  // with the configuration's first problem when it is invalid, and with
  // "not logged in" when no deployment or key is set.
  core::Result<const corvane::Services*> Services() const;
};

// Hands the run's services to `call`, or fails as Invocation::Services does.
// The command table is its only caller: a run gets its services as an
// argument, after the command's own checks have passed.
core::Status CallWithServices(Invocation& inv, const std::function<core::Status(const corvane::Services&)>& call);

// What a node runs: a plain function of the invocation, or one that calls
// the services and gets them from the table.
class RunFunc {
 public:
  RunFunc() = default;
  template <class F>
    requires std::is_invocable_r_v<core::Status, F&, Invocation&>
  RunFunc(F f) : fn_(std::move(f)) {}  // NOLINT(google-explicit-constructor): a run converts implicitly
  template <class F>
    requires std::is_invocable_r_v<core::Status, F&, Invocation&, const corvane::Services&>
  RunFunc(F f)  // NOLINT(google-explicit-constructor)
      : fn_([f = std::move(f)](Invocation& inv) mutable {
          return CallWithServices(inv, [&](const corvane::Services& s) { return f(inv, s); });
        }) {}
  explicit operator bool() const { return static_cast<bool>(fn_); }
  core::Status operator()(Invocation& inv) const { return fn_(inv); }

 private:
  std::function<core::Status(Invocation&)> fn_;
};

// A command's own checks of its flags and arguments. The table runs them
// before its run asks for the services, so a wrong flag is named even
// without a configuration.
using CheckFunc = std::function<core::Status(const Invocation&)>;

// How many positional arguments a command takes (max -1: no limit). A
// command takes none unless it says so: a word it would not read is refused
// rather than dropped.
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
  ArgsRule args = NoArgs();
  // Said after the refusal of a word beyond those the command takes: how
  // to give what the word was likely meant for ("to search by name, use
  // --search <text>").
  std::string args_hint;
  CheckFunc check;  // runs before `run` (and before the services)
  RunFunc run;      // none: the node prints its help
  bool hidden = false;
  std::string group;  // help group title ("Optimise:") under its parent
};

// One flag of a command, bound to a field of the command's options record.
struct FlagDecl {
  enum class Kind { Bool, String, Strings, StringArray, Int, Int64, Float, Duration };
  Kind kind = Kind::String;
  std::string names;  // "-p,--project" or "--name"
  std::string help;
  void* target = nullptr;
  bool required = false;
  bool hidden = false;
  std::string shown_default;  // "(default x)" in help when not empty
  std::string deprecated;     // when set: accepted, hidden, and a notice when given
};

// Chained settings of a flag just declared.
class FlagRef {
 public:
  FlagRef(Command& cmd, size_t index) : cmd_(&cmd), index_(index) {}
  // Parsing fails when the flag is not given.
  FlagRef& Required();
  FlagRef& Hidden();
  // Help shows "(default <text>)".
  FlagRef& Default(std::string text);
  // Still accepted but hidden; giving it prints a notice with `why`.
  FlagRef& Deprecated(std::string why);

 private:
  FlagDecl& decl();
  Command* cmd_;
  size_t index_;
};

template <class Options>
struct Declared;

class Command {
 public:
  explicit Command(CommandSpec spec, Command* parent = nullptr);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // A subcommand without flags of its own (a group, or a command reading
  // only its arguments).
  Command& Add(CommandSpec spec);

  // A subcommand whose flags fill a fresh `Options` record; `run` gets it.
  //   auto [cmd, o] = group.Add<ListOptions>({.use = "list", ...}, RunList);
  //   cmd.String("-s,--search", &o.search, "Search by name");
  template <class Options>
  Declared<Options> Add(CommandSpec spec, core::Status (*run)(Invocation&, const Options&));
  // The same for a command that calls the services: the run gets them, and
  // the command fails before its run when they cannot be had. `check`, when
  // given, runs first: the command's own flag checks come before the
  // services are asked for.
  template <class Options>
  Declared<Options> Add(CommandSpec spec, core::Status (*run)(Invocation&, const corvane::Services&, const Options&));
  template <class Options>
  Declared<Options> Add(CommandSpec spec, core::Status (*check)(const Invocation&, const Options&),
                        core::Status (*run)(Invocation&, const corvane::Services&, const Options&));

  // Makes this node itself run `run` with a fresh `Options` record, as Add
  // does for a new child: for a group node whose own word takes arguments
  // and flags beside its subcommands ("logs <service-id>" and "logs services").
  template <class Options>
  Options& Runs(core::Status (*run)(Invocation&, const Options&));
  template <class Options>
  Options& Runs(core::Status (*run)(Invocation&, const corvane::Services&, const Options&));
  template <class Options>
  Options& Runs(core::Status (*check)(const Invocation&, const Options&),
                core::Status (*run)(Invocation&, const corvane::Services&, const Options&));

  // The two flags (long names, "--since") may not be given together; the
  // parse fails before the run function when both are.
  void Exclusive(std::string a, std::string b);
  const std::vector<std::pair<std::string, std::string>>& ExclusivePairs() const { return exclusive_; }

  // Flags. `names` is "-x,--long" or "--long"; the value lands in `*out`,
  // which keeps its initial value when the flag is not given.
  FlagRef Bool(std::string names, bool* out, std::string help);
  FlagRef String(std::string names, std::string* out, std::string help);
  // Repeatable; each value may also hold several, separated by commas.
  FlagRef Strings(std::string names, std::vector<std::string>* out, std::string help);
  // Repeatable; each occurrence is one value, commas included.
  FlagRef StringArray(std::string names, std::vector<std::string>* out, std::string help);
  FlagRef Int(std::string names, int* out, std::string help);
  FlagRef Int64(std::string names, std::int64_t* out, std::string help);
  FlagRef Float(std::string names, double* out, std::string help);
  // "30s", "2m"; help shows a non-zero initial value as the default.
  FlagRef Duration(std::string names, std::chrono::nanoseconds* out, std::string help);

  const std::string& Name() const { return name_; }
  const CommandSpec& Spec() const { return spec_; }
  CommandSpec& MutableSpec() { return spec_; }
  const Command* Parent() const { return parent_; }
  // "corvane config set".
  std::string Path() const;
  // Every child in the order added, hidden ones included.
  const std::vector<std::unique_ptr<Command>>& AllChildren() const { return children_; }
  // Visible children in the order added.
  std::vector<const Command*> Children() const;
  // The child named `name` (or an alias), or nullptr.
  const Command* Find(std::string_view name) const;
  const std::vector<FlagDecl>& Flags() const { return flags_; }
  // Help group titles of the children, in first-seen order.
  const std::vector<std::string>& GroupOrder() const { return group_order_; }

 private:
  friend class FlagRef;
  FlagRef AddFlag(FlagDecl::Kind kind, std::string names, void* out, std::string help);

  CommandSpec spec_;
  std::string name_;
  Command* parent_;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<FlagDecl> flags_;
  std::vector<std::string> group_order_;
  std::vector<std::shared_ptr<void>> records_;  // the options records flags point into
  std::vector<std::function<void()>> resets_;   // back to each record's defaults
  std::vector<std::pair<std::string, std::string>> exclusive_;

  template <class Options>
  Options& Own();

 public:
  // Puts every options record of this node and below back to its defaults
  // (Execute does so before parsing, so a tree may be run more than once).
  void ResetOptions() const;
};

template <class Options>
struct Declared {
  Command& cmd;
  Options& opts;
};

// Each run starts from a fresh options record's defaults: the node keeps
// the record its flags point into and puts it back before every parse.
template <class Options>
Options& Command::Own() {
  auto opts = std::make_shared<Options>();
  Options* raw = opts.get();
  records_.push_back(opts);
  resets_.push_back([raw] { *raw = Options(); });
  return *raw;
}

template <class Options>
Options& Command::Runs(core::Status (*run)(Invocation&, const Options&)) {
  Options* raw = &Own<Options>();
  spec_.run = [raw, run](Invocation& inv) { return run(inv, *raw); };
  return *raw;
}

template <class Options>
Options& Command::Runs(core::Status (*run)(Invocation&, const corvane::Services&, const Options&)) {
  return Runs<Options>(nullptr, run);
}

template <class Options>
Options& Command::Runs(core::Status (*check)(const Invocation&, const Options&),
                       core::Status (*run)(Invocation&, const corvane::Services&, const Options&)) {
  Options* raw = &Own<Options>();
  if (check != nullptr) spec_.check = [raw, check](const Invocation& inv) { return check(inv, *raw); };
  spec_.run = [raw, run](Invocation& inv) {
    return CallWithServices(inv, [&](const corvane::Services& s) { return run(inv, s, *raw); });
  };
  return *raw;
}

template <class Options>
Declared<Options> Command::Add(CommandSpec spec, core::Status (*run)(Invocation&, const Options&)) {
  Command& c = Add(std::move(spec));
  return {c, c.Runs(run)};
}

template <class Options>
Declared<Options> Command::Add(CommandSpec spec,
                               core::Status (*run)(Invocation&, const corvane::Services&, const Options&)) {
  Command& c = Add(std::move(spec));
  return {c, c.Runs(run)};
}

template <class Options>
Declared<Options> Command::Add(CommandSpec spec, core::Status (*check)(const Invocation&, const Options&),
                               core::Status (*run)(Invocation&, const corvane::Services&, const Options&)) {
  Command& c = Add(std::move(spec));
  return {c, c.Runs(check, run)};
}

// A flag as help and completion show it.
struct FlagInfo {
  std::vector<std::string> long_names;   // without "--"
  std::vector<std::string> short_names;  // without "-"
  std::string help;
  std::string type;  // "" for a switch, else "string", "int", "duration", ...
  std::string shown_default;
  bool global = false;  // one of the flags every node accepts
  bool hidden = false;
};
// Every flag the node accepts: its own, the help flag, the root's version
// flag and the global flags.
std::vector<FlagInfo> AcceptedFlags(const Command& cmd);
// The global flags, bound to `g`.
std::vector<FlagDecl> GlobalFlagDecls(GlobalFlags* g);

// The full help text of a node.
std::string HelpText(const Command& cmd);

// Runs before every run function (not for help, version or parse errors);
// may replace the invocation's context and fills its configuration.
using PreRunFunc = std::function<core::Status(Invocation&)>;

// What the root adds to every parse: its version text for -v/--version.
struct ParseSettings {
  std::string version_text;
};

// What one run of the program is given from outside: its streams and
// printer, environment and working folder, and the pacing of its waits.
struct RunEnv {
  cliio::Streams& io;
  cliio::Printer& out;
  const config::Environment& env;
  Pacing pace;
  // Fixes the digits of generated branch names (tests); none: the clock and
  // a generator seeded at random.
  std::optional<std::uint64_t> branch_suffix;
};

// Parses `args` (without the program name) against the tree under `root`,
// writes help or the version where asked, checks arguments, runs the pre-run
// and the chosen node's run function. Every failure is returned, nothing
// printed.
core::Status Execute(const Command& root, const ParseSettings& settings, const core::Context& ctx, const RunEnv& run,
                     const std::vector<std::string>& args, const PreRunFunc& pre_run);

}  // namespace commands
