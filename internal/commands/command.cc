#include "internal/commands/command.h"

#include <algorithm>
#include <map>
#include <memory>

#include "internal/core/strconv.h"

namespace commands {
namespace {

struct Registry {
  std::map<const CLI::App*, CommandSpec> specs;
  std::map<const CLI::App*, std::vector<std::string>> group_order;  // per parent, first-seen order
  std::map<const CLI::App*, std::vector<const CLI::Option*>> globals;  // per node
};

Registry& Reg() {
  static Registry r;
  return r;
}

std::string NameOf(const std::string& use) {
  auto sp = use.find(' ');
  return sp == std::string::npos ? use : use.substr(0, sp);
}

std::string RTrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string Pad(const std::string& s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }

// Parse errors of our own, reported like the parser's.
class FlagError : public CLI::ParseError {
 public:
  explicit FlagError(std::string msg) : CLI::ParseError(std::move(msg), CLI::ExitCodes::ConversionError) {}
};

void AddGlobalFlags(CLI::App* app) {
  auto& g = Globals();
  auto& reg = Reg();
  reg.globals[app] = {
      app->add_flag("--debug", g.debug, "Enable verbose debug output"),
      app->add_option("--config", g.config_file,
                      "Path to config file (default: ./.env if present, else ~/.config/corvane/.env)"),
      app->add_option("--output-format", g.output_format,
                      "Output format: text (default) or json. JSON mode emits raw API structures "
                      "on stdout; progress and errors go to stderr"),
  };
}

void Setup(CLI::App* app, const CommandSpec& spec) {
  app->allow_extras();
  app->require_subcommand(0, 1);
  app->set_help_flag("-h,--help", "help for " + NameOf(spec.use));
  for (const auto& a : spec.aliases) app->alias(a);
  AddGlobalFlags(app);
}

std::string TypeLabel(const CLI::Option* opt) {
  if (opt->get_items_expected_max() == 0) return "";  // a flag
  std::string t = opt->get_type_name();
  bool many = opt->get_expected_max() > 1;
  std::string out;
  if (t == "TEXT") out = "string";
  else if (t == "INT" || t == "UINT") out = "int";
  else if (t == "FLOAT") out = "float";
  else {
    for (char c : t) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return many && !out.ends_with("s") ? out + "s" : out;
}

std::string FlagUsages(const std::vector<const CLI::Option*>& opts) {
  struct Line {
    std::string name, left, help;
  };
  std::vector<Line> lines;
  for (const CLI::Option* o : opts) {
    if (o->get_lnames().empty() && o->get_snames().empty()) continue;
    std::string lname = o->get_lnames().empty() ? "" : o->get_lnames()[0];
    std::string left = "  ";
    left += o->get_snames().empty() ? "    " : "-" + o->get_snames()[0] + ", ";
    if (!lname.empty()) left += "--" + lname;
    std::string type = TypeLabel(o);
    if (!type.empty()) left += " " + type;
    std::string help = o->get_description();
    std::string def = o->get_default_str();
    if (!def.empty() && def != "0" && def != "false" && def != "[]") {
      help += " (default " + (type == "string" ? core::Quote(def) : def) + ")";
    }
    lines.push_back({lname.empty() ? o->get_snames()[0] : lname, left, help});
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.name < b.name; });
  size_t w = 0;
  for (const auto& l : lines) w = std::max(w, l.left.size());
  std::string out;
  for (const auto& l : lines) out += Pad(l.left, w) + "   " + l.help + "\n";
  return out;
}

bool IsRunnable(const CLI::App* app) { return static_cast<bool>(SpecOf(app).run); }

CLI::App* Leaf(CLI::App* root) {
  CLI::App* cur = root;
  while (true) {
    auto subs = cur->get_subcommands();
    if (subs.empty()) return cur;
    cur = subs.front();
  }
}

std::string UnknownFlag(const std::string& tok) {
  if (tok.starts_with("--")) return "unknown flag: " + tok.substr(0, tok.find('='));
  return "unknown shorthand flag: '" + tok.substr(1, 1) + "' in " + tok;
}

std::string Plural(int n) { return std::to_string(n) + " arg(s)"; }

core::Status CheckArgs(const CLI::App* cmd, const ArgsRule& r, const std::vector<std::string>& args) {
  int n = static_cast<int>(args.size());
  if (r.max == 0 && n > 0) return core::Fail("unknown command " + core::Quote(args[0]) + " for " + core::Quote(CommandPath(cmd)));
  if (r.min == r.max && n != r.min) return core::Fail("accepts " + Plural(r.min) + ", received " + std::to_string(n));
  if (r.max < 0 && n < r.min)
    return core::Fail("requires at least " + Plural(r.min) + ", only received " + std::to_string(n));
  if (r.min == 0 && r.max > 0 && n > r.max)
    return core::Fail("accepts at most " + Plural(r.max) + ", received " + std::to_string(n));
  if (r.min > 0 && r.max > r.min && (n < r.min || n > r.max))
    return core::Fail("accepts between " + std::to_string(r.min) + " and " + Plural(r.max) + ", received " +
                      std::to_string(n));
  return core::Ok();
}

}  // namespace

GlobalFlags& Globals() {
  static GlobalFlags g;
  return g;
}

bool IsGlobalFlag(const CLI::App* app, const CLI::Option* opt) {
  const auto& g = Reg().globals[app];
  return std::find(g.begin(), g.end(), opt) != g.end();
}

CommandSpec& SpecOf(const CLI::App* app) { return Reg().specs[app]; }

void InitRoot(CLI::App* root, CommandSpec spec) {
  Setup(root, spec);
  Reg().specs[root] = std::move(spec);
}

CLI::App* NewCommand(CLI::App* parent, CommandSpec spec) {
  CLI::App* app = parent->add_subcommand(NameOf(spec.use), spec.short_help);
  Setup(app, spec);
  auto& order = Reg().group_order[parent];
  if (!spec.group.empty() && std::find(order.begin(), order.end(), spec.group) == order.end())
    order.push_back(spec.group);
  Reg().specs[app] = std::move(spec);
  return app;
}

std::string CommandPath(const CLI::App* app) {
  std::string path;
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) {
    std::string name = a->get_name();
    path = path.empty() ? name : name + " " + path;
  }
  return path;
}

std::vector<CLI::App*> Children(const CLI::App* parent) {
  std::vector<CLI::App*> out;
  for (const CLI::App* c : parent->get_subcommands([](const CLI::App*) { return true; })) {
    if (!SpecOf(c).hidden) out.push_back(const_cast<CLI::App*>(c));
  }
  return out;
}

CLI::App* FindChild(const CLI::App* parent, const std::string& name) {
  for (const CLI::App* c : parent->get_subcommands([](const CLI::App*) { return true; })) {
    if (c->get_name() == name) return const_cast<CLI::App*>(c);
    for (const auto& a : c->get_aliases())
      if (a == name) return const_cast<CLI::App*>(c);
  }
  return nullptr;
}

CLI::Option* AddDurationFlag(CLI::App* app, const std::string& name, std::chrono::nanoseconds* out,
                             const std::string& help) {
  std::string flag = name;
  auto* opt = app->add_option_function<std::string>(
      name,
      [out, flag](const std::string& v) {
        auto d = core::ParseDuration(v);
        if (!d) {
          std::string lname = flag.substr(flag.rfind(',') == std::string::npos ? 0 : flag.rfind(',') + 1);
          throw FlagError("invalid argument " + core::Quote(v) + " for " + core::Quote(lname) +
                          " flag: " + d.error().Text());
        }
        *out = *d;
      },
      help);
  opt->type_name("duration");
  if (out->count() != 0) opt->default_str(core::FormatDuration(*out));
  return opt;
}

std::string HelpText(const CLI::App* app) {
  const CommandSpec& spec = SpecOf(app);
  std::string out;
  std::string head = RTrim(spec.long_help.empty() ? spec.short_help : spec.long_help);
  if (!head.empty()) out += head + "\n\n";
  auto children = Children(app);
  std::string path = CommandPath(app);
  std::string parent_path = app->get_parent() ? CommandPath(app->get_parent()) + " " : "";
  out += "Usage:\n";
  // A group whose subcommands have not arrived still shows how it is called.
  if (IsRunnable(app) || children.empty()) {
    std::string use = app->get_parent() ? parent_path + spec.use : spec.use;
    if (use.find("[flags]") == std::string::npos) use += " [flags]";
    out += "  " + use + "\n";
  }
  if (!children.empty()) out += "  " + path + " [command]\n";
  if (!spec.aliases.empty()) {
    out += "\nAliases:\n  " + app->get_name();
    for (const auto& a : spec.aliases) out += ", " + a;
    out += "\n";
  }
  if (!spec.example.empty()) out += "\nExamples:\n" + RTrim(spec.example) + "\n";
  if (!children.empty()) {
    size_t pad = 11;
    for (auto* c : children) pad = std::max(pad, c->get_name().size());
    auto list = [&](const std::string& group) {
      std::vector<CLI::App*> in;
      for (auto* c : children)
        if (SpecOf(c).group == group) in.push_back(c);
      std::sort(in.begin(), in.end(), [](CLI::App* a, CLI::App* b) { return a->get_name() < b->get_name(); });
      std::string s;
      for (auto* c : in) s += "  " + Pad(c->get_name(), pad) + " " + SpecOf(c).short_help + "\n";
      return s;
    };
    const auto& groups = Reg().group_order[app];
    for (const auto& g : groups) {
      std::string body = list(g);
      if (!body.empty()) out += "\n" + g + "\n" + body;
    }
    std::string rest = list("");
    if (!rest.empty()) out += std::string(groups.empty() ? "\nAvailable Commands:\n" : "\nAdditional Commands:\n") + rest;
  }
  std::vector<const CLI::Option*> local, global;
  for (const CLI::Option* o : app->get_options()) {
    if (IsGlobalFlag(app, o) && app->get_parent() != nullptr) {
      global.push_back(o);
    } else {
      local.push_back(o);
    }
  }
  std::string flags = FlagUsages(local);
  if (!flags.empty()) out += "\nFlags:\n" + flags;
  std::string gflags = FlagUsages(global);
  if (!gflags.empty()) out += "\nGlobal Flags:\n" + gflags;
  if (!children.empty()) out += "\nUse \"" + path + " [command] --help\" for more information about a command.\n";
  return out;
}

core::Status Execute(CLI::App* root, const core::Context& ctx, const std::vector<std::string>& args,
                     const PreRunFunc& pre_run) {
  // Words after "--" are arguments whatever they look like.
  std::vector<std::string> before, after;
  auto dd = std::find(args.begin(), args.end(), "--");
  before.assign(args.begin(), dd);
  if (dd != args.end()) after.assign(dd + 1, args.end());

  std::vector<std::string> reversed(before.rbegin(), before.rend());
  try {
    root->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(HelpText(Leaf(root)).c_str(), stdout);
    return core::Ok();
  } catch (const CLI::CallForVersion& v) {
    std::string text = v.what();
    std::fputs(text.c_str(), stdout);
    return core::Ok();
  } catch (const CLI::ConversionError& e) {
    // "Could not convert: --page = abc" reads better as what was wrong.
    std::string msg = e.what();
    constexpr std::string_view kHead = "Could not convert: ";
    auto eq = msg.find(" = ");
    if (msg.starts_with(kHead) && eq != std::string::npos) {
      std::string name = msg.substr(kHead.size(), eq - kHead.size());
      std::string value = msg.substr(eq + 3);
      return core::Fail("invalid argument " + core::Quote(value) + " for " + core::Quote(name) + " flag");
    }
    return core::Fail(msg);
  } catch (const CLI::ParseError& e) {
    std::string msg = e.what();
    while (!msg.empty() && msg.back() == '\n') msg.pop_back();
    for (char& c : msg)
      if (c == '\n') c = ' ';  // one line, whatever the parser wrote
    return core::Fail(msg);
  } catch (const std::exception& e) {
    return core::Fail(e.what());
  }

  CLI::App* leaf = Leaf(root);
  // Left-over words on the way down are unknown commands or flags.
  for (CLI::App* a = root; a != leaf; a = a->get_subcommands().front()) {
    for (const auto& w : a->remaining()) {
      if (w.size() > 1 && w[0] == '-') return core::Fail(UnknownFlag(w));
      return core::Fail("unknown command " + core::Quote(w) + " for " + core::Quote(CommandPath(a)));
    }
  }
  Invocation inv{ctx, leaf, {}};
  for (const auto& w : leaf->remaining()) {
    if (w.size() > 1 && w[0] == '-') return core::Fail(UnknownFlag(w));
    inv.args.push_back(w);
  }
  inv.args.insert(inv.args.end(), after.begin(), after.end());

  const CommandSpec& spec = SpecOf(leaf);
  if (!spec.run) {
    if (!inv.args.empty())
      return core::Fail("unknown command " + core::Quote(inv.args[0]) + " for " + core::Quote(CommandPath(leaf)));
    std::fputs(HelpText(leaf).c_str(), stdout);
    return core::Ok();
  }
  if (auto st = CheckArgs(leaf, spec.args, inv.args); !st) return st;
  // Handlers return errors; a library exception that slips through still
  // ends as one error line rather than an abort.
  try {
    if (pre_run) {
      if (auto st = pre_run(inv); !st) return st;
    }
    return spec.run(inv);
  } catch (const std::exception& e) {
    return core::Fail(std::string("internal error: ") + e.what());
  }
}

}  // namespace commands
