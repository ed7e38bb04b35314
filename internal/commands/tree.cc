// The command tree as data, and the help text rendered from it.
#include <algorithm>

#include "internal/commands/command.h"
#include "internal/core/strconv.h"
#include "internal/core/text.h"
#include "internal/platform/platform.h"

namespace commands {
namespace {

// Holds the commands as a tree of data and renders their help text from it. Add and the typed flag
// methods only record: a command owns its children, while a flag keeps a raw pointer to the
// caller's variable. HelpText takes the path from the parents, the visible children and the result
// of AcceptedFlags, and lays out the flags through FlagUsages. Nothing is rendered before HelpText
// runs, so flags and subcommands may be added in any order until then.
std::string NameOf(const std::string& use) {
  auto sp = use.find(' ');
  return sp == std::string::npos ? use : use.substr(0, sp);
}

std::string RTrim(std::string_view s) { return std::string(core::TrimRight(s, " \n\t")); }

// Widths are counted in bytes, and text that already fills the column is returned whole, never
// cut.
std::string Pad(const std::string& s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }

// The word shown after a flag's name in the help. A Bool has none because it is listed without a
// value; Int and Int64 share one since their difference does not matter to the user.
std::string TypeOf(FlagDecl::Kind k) {
  switch (k) {
    case FlagDecl::Kind::Bool: return "";
    case FlagDecl::Kind::String: return "string";
    case FlagDecl::Kind::Strings: return "strings";
    case FlagDecl::Kind::StringArray: return "stringArray";
    case FlagDecl::Kind::Int:
    case FlagDecl::Kind::Int64: return "int";
    case FlagDecl::Kind::Float: return "float";
    case FlagDecl::Kind::Duration: return "duration";
  }
  return "";
}

// Splits the comma-separated names by their dashes: "-t,--title" gives the short name "t" and the
// long name "title". A piece without a leading dash is dropped.
FlagInfo InfoOf(const FlagDecl& d, bool global) {
  FlagInfo f;
  size_t start = 0;
  // The bound includes the size itself: after a trailing comma, start equals the size, where
  // substr is still valid and yields an empty piece that neither test accepts.
  while (start <= d.names.size()) {
    size_t comma = d.names.find(',', start);
    std::string n = d.names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The two-dash test has to come first, since a long name also begins with a single dash.
    if (n.starts_with("--"))
      f.long_names.push_back(n.substr(2));
    else if (n.starts_with("-"))
      f.short_names.push_back(n.substr(1));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  f.help = d.help;
  f.type = TypeOf(d.kind);
  f.shown_default = d.shown_default;
  f.global = global;
  f.hidden = d.hidden;
  return f;
}

std::string FlagUsages(const std::vector<FlagInfo>& flags) {
  struct Line {
    std::string name, left, help;
  };
  std::vector<Line> lines;
  for (const FlagInfo& f : flags) {
    if (f.hidden || (f.long_names.empty() && f.short_names.empty())) continue;
    std::string lname = f.long_names.empty() ? "" : f.long_names[0];
    std::string left = "  ";
    // Four blanks take the place of "-t, ", so long names line up whether or not a flag has a
    // one-letter form.
    left += f.short_names.empty() ? "    " : "-" + f.short_names[0] + ", ";
    if (!lname.empty()) left += "--" + lname;
    if (!f.type.empty()) left += " " + f.type;
    std::string help = f.help;
    const std::string& def = f.shown_default;
    // Defaults that only say empty, zero or off are left out of the help. String defaults are
    // quoted to set them off from the surrounding words.
    if (!def.empty() && def != "0" && def != "false" && def != "[]") {
      help += " (default " + (f.type == "string" ? core::Quote(def) : def) + ")";
    }
    // Lines sort by the long name, or by the short one if there is no long one. Taking
    // short_names[0] is valid because flags with neither were skipped above.
    lines.push_back({lname.empty() ? f.short_names[0] : lname, left, help});
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.name < b.name; });
  // The column width is known only once all lines are collected, hence the separate pass before
  // any output.
  size_t w = 0;
  for (const auto& l : lines) w = std::max(w, l.left.size());
  std::string out;
  for (const auto& l : lines) out += Pad(l.left, w) + "   " + l.help + "\n";
  return out;
}

}  // namespace

// Looks the flag up by index on each call instead of keeping a reference, which stays right even
// if later flags make the container move its elements.
FlagDecl& FlagRef::decl() { return cmd_->flags_[index_]; }
FlagRef& FlagRef::Required() {
  decl().required = true;
  return *this;
}
FlagRef& FlagRef::Hidden() {
  decl().hidden = true;
  return *this;
}
// Also hides the flag, so it drops out of the help listing while its declaration stays with the
// command.
FlagRef& FlagRef::Deprecated(std::string why) {
  decl().deprecated = std::move(why);
  decl().hidden = true;
  return *this;
}
FlagRef& FlagRef::Default(std::string text) {
  decl().shown_default = std::move(text);
  return *this;
}

// name_ is computed from spec_, not from the parameter, which has been moved from by then. This
// relies on spec_ being declared before name_ in the class, since members are initialized in
// declaration order.
Command::Command(CommandSpec spec, Command* parent)
    : spec_(std::move(spec)), name_(NameOf(spec_.use)), parent_(parent) {}

Command& Command::Add(CommandSpec spec) {
  // Remembers each group the first time it is used, which fixes the order of headings in the help.
  // It must happen before spec is moved into the child below.
  if (!spec.group.empty() && std::find(group_order_.begin(), group_order_.end(), spec.group) == group_order_.end())
    group_order_.push_back(spec.group);
  // Children are held through unique_ptr, so the returned reference and the parent pointers of
  // grandchildren stay valid as more children are added.
  children_.push_back(std::make_unique<Command>(std::move(spec), this));
  return *children_.back();
}

// The target loses its type here, and kind is the only record of it. Each typed method below must
// therefore pair its kind with the matching pointer type.
FlagRef Command::AddFlag(FlagDecl::Kind kind, std::string names, void* out, std::string help) {
  flags_.push_back({.kind = kind, .names = std::move(names), .help = std::move(help), .target = out});
  return FlagRef(*this, flags_.size() - 1);
}

FlagRef Command::Bool(std::string names, bool* out, std::string help) {
  return AddFlag(FlagDecl::Kind::Bool, std::move(names), out, std::move(help));
}
FlagRef Command::String(std::string names, std::string* out, std::string help) {
  return AddFlag(FlagDecl::Kind::String, std::move(names), out, std::move(help));
}
FlagRef Command::Strings(std::string names, std::vector<std::string>* out, std::string help) {
  return AddFlag(FlagDecl::Kind::Strings, std::move(names), out, std::move(help));
}
FlagRef Command::StringArray(std::string names, std::vector<std::string>* out, std::string help) {
  return AddFlag(FlagDecl::Kind::StringArray, std::move(names), out, std::move(help));
}
FlagRef Command::Int(std::string names, int* out, std::string help) {
  return AddFlag(FlagDecl::Kind::Int, std::move(names), out, std::move(help));
}
FlagRef Command::Int64(std::string names, std::int64_t* out, std::string help) {
  return AddFlag(FlagDecl::Kind::Int64, std::move(names), out, std::move(help));
}
FlagRef Command::Float(std::string names, double* out, std::string help) {
  return AddFlag(FlagDecl::Kind::Float, std::move(names), out, std::move(help));
}
FlagRef Command::Duration(std::string names, std::chrono::nanoseconds* out, std::string help) {
  FlagRef f = AddFlag(FlagDecl::Kind::Duration, std::move(names), out, std::move(help));
  // The default is read from the target now, so the variable must hold its initial value before
  // the flag is registered. Zero shows no default.
  if (out->count() != 0) f.Default(core::FormatDuration(*out));
  return f;
}

void Command::Exclusive(std::string a, std::string b) { exclusive_.emplace_back(std::move(a), std::move(b)); }

// Runs this command's own resets and then those of the whole subtree, so a call on the root covers
// every command.
void Command::ResetOptions() const {
  for (const auto& r : resets_) r();
  for (const auto& c : children_) c->ResetOptions();
}

// Climbs to the root and joins the names with blanks: pr under task under a root named corvane
// gives "corvane task pr".
std::string Command::Path() const { return parent_ == nullptr ? name_ : parent_->Path() + " " + name_; }

// Leaves out hidden commands for the help, whereas Find still matches them by name or alias.
std::vector<const Command*> Command::Children() const {
  std::vector<const Command*> out;
  for (const auto& c : children_)
    if (!c->spec_.hidden) out.push_back(c.get());
  return out;
}

// Searches direct children only, in the order they were added, and returns null if none matches. A
// child's aliases are tried before the next child's name, so names and aliases should not clash
// among siblings.
const Command* Command::Find(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->name_ == name) return c.get();
    for (const auto& a : c->spec_.aliases)
      if (a == name) return c.get();
  }
  return nullptr;
}

// The declarations point into g, so it must outlive any use of their targets.
std::vector<FlagDecl> GlobalFlagDecls(GlobalFlags* g) {
  return {
      {.kind = FlagDecl::Kind::Bool, .names = "--debug", .help = "Enable verbose debug output", .target = &g->debug},
      {.kind = FlagDecl::Kind::String,
       .names = "--config",
       .help = "Path to config file (default: ./.env if it holds a corvane setting, else " +
               platform::DefaultConfigFileDisplay() +
               "), which must exist (login, config set and config edit create it; logout has nothing to remove then); "
               "when it sets a "
               "deployment URL or the API key, the deployment and key come from it alone",
       .target = &g->config_file},
      {.kind = FlagDecl::Kind::String,
       .names = "--output-format",
       .help = "Output format: text (default) or json. JSON mode emits raw API structures "
               "on stdout; progress and errors go to stderr",
       .target = &g->output_format},
  };
}

std::vector<FlagInfo> AcceptedFlags(const Command& cmd) {
  std::vector<FlagInfo> out;
  FlagInfo help;
  help.long_names = {"help"};
  help.short_names = {"h"};
  help.help = "help for " + cmd.Name();
  out.push_back(help);
  if (cmd.Parent() == nullptr) {
    FlagInfo version;
    version.long_names = {"version"};
    version.short_names = {"v"};
    version.help = "version for " + cmd.Name();
    out.push_back(version);
  }
  for (const auto& d : cmd.Flags()) out.push_back(InfoOf(d, false));
  // Serves only to give the declarations valid addresses. InfoOf does not copy the targets, so
  // nothing returned refers to this local.
  GlobalFlags none;
  for (const auto& d : GlobalFlagDecls(&none)) out.push_back(InfoOf(d, true));
  return out;
}

std::string HelpText(const Command& cmd) {
  const CommandSpec& spec = cmd.Spec();
  std::string out;
  std::string head = RTrim(spec.long_help.empty() ? spec.short_help : spec.long_help);
  if (!head.empty()) out += head + "\n\n";
  auto children = cmd.Children();
  std::string path = cmd.Path();
  std::string parent_path = cmd.Parent() ? cmd.Parent()->Path() + " " : "";
  out += "Usage:\n";
  // A group whose subcommands have not arrived still shows how it is called.
  if (spec.run || children.empty()) {
    // For "pr <task-id>" under corvane task this gives "corvane task pr <task-id> [flags]". The
    // suffix is not added twice if the usage text already places it.
    std::string use = cmd.Parent() ? parent_path + spec.use : spec.use;
    if (use.find("[flags]") == std::string::npos) use += " [flags]";
    out += "  " + use + "\n";
  }
  if (!children.empty()) out += "  " + path + " [command]\n";
  if (!spec.aliases.empty()) {
    out += "\nAliases:\n  " + cmd.Name();
    for (const auto& a : spec.aliases) out += ", " + a;
    out += "\n";
  }
  if (!spec.example.empty()) out += "\nExamples:\n" + RTrim(spec.example) + "\n";
  if (!children.empty()) {
    size_t pad = 11;
    for (const auto* c : children) pad = std::max(pad, c->Name().size());
    // Works from the visible children, so a group whose commands are all hidden yields an empty
    // string and its heading is dropped below.
    auto list = [&](const std::string& group) {
      std::vector<const Command*> in;
      for (const auto* c : children)
        if (c->Spec().group == group) in.push_back(c);
      std::sort(in.begin(), in.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
      std::string s;
      for (const auto* c : in) s += "  " + Pad(c->Name(), pad) + " " + c->Spec().short_help + "\n";
      return s;
    };
    const auto& groups = cmd.GroupOrder();
    for (const auto& g : groups) {
      std::string body = list(g);
      if (!body.empty()) out += "\n" + g + "\n" + body;
    }
    // Commands without a group come last. Their heading says "Additional" only if some group was
    // registered.
    std::string rest = list("");
    if (!rest.empty())
      out += std::string(groups.empty() ? "\nAvailable Commands:\n" : "\nAdditional Commands:\n") + rest;
  }
  std::vector<FlagInfo> local, global;
  for (auto& f : AcceptedFlags(cmd)) {
    // On the root the global flags are listed together with its own under "Flags"; below it they
    // get a section of their own.
    if (f.global && cmd.Parent() != nullptr) {
      global.push_back(std::move(f));
    } else {
      local.push_back(std::move(f));
    }
  }
  std::string flags = FlagUsages(local);
  if (!flags.empty()) out += "\nFlags:\n" + flags;
  std::string gflags = FlagUsages(global);
  if (!gflags.empty()) out += "\nGlobal Flags:\n" + gflags;
  if (!children.empty()) out += "\nUse \"" + path + " [command] --help\" for more information about a command.\n";
  return out;
}

}  // namespace commands
