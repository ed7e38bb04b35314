// The one unit that uses the parser library: it mirrors the command tree
// into the parser's nodes for one command line, parses, and runs the chosen
// command. Kept alone because the library's inline code is costly to compile.
#include "internal/commands/command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "internal/cliio/cliio.h"
#include "internal/core/strconv.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/pull_request_flow.h"

namespace commands {
namespace {

// Parse errors of our own, reported like the parser's.
class FlagError : public CLI::ParseError {
 public:
  explicit FlagError(std::string msg) : CLI::ParseError(std::move(msg), CLI::ExitCodes::ConversionError) {}
};

// "--name=" with nothing after the "=" is the empty value. The parser takes
// an empty value after "=" for a missing one and would read the next word
// instead, so such a word carries this mark in place of the empty value: a
// NUL, which no word of a command line can hold. Each option's value loses
// it again before it is converted.
constexpr char kEmptyValue = '\0';

std::string WithoutEmptyMark(std::string v) {
  std::erase(v, kEmptyValue);
  return v;
}

std::string LongName(const std::string& names) {
  size_t comma = names.rfind(',');
  return comma == std::string::npos ? names : names.substr(comma + 1);
}

CLI::Option* Bind(CLI::App* app, const FlagDecl& d) {
  CLI::Option* opt = nullptr;
  switch (d.kind) {
    case FlagDecl::Kind::Bool: opt = app->add_flag(d.names, *static_cast<bool*>(d.target), d.help); break;
    case FlagDecl::Kind::String: opt = app->add_option(d.names, *static_cast<std::string*>(d.target), d.help); break;
    // A list takes one word per occurrence, as text does; the parser's lists
    // would also take the words after it ("--tag= y", "--tag a y").
    case FlagDecl::Kind::Strings:
      opt = app->add_option(d.names, *static_cast<std::vector<std::string>*>(d.target), d.help)
                ->delimiter(',')
                ->allow_extra_args(false);
      break;
    case FlagDecl::Kind::StringArray:
      opt =
          app->add_option(d.names, *static_cast<std::vector<std::string>*>(d.target), d.help)->allow_extra_args(false);
      break;
    case FlagDecl::Kind::Int: opt = app->add_option(d.names, *static_cast<int*>(d.target), d.help); break;
    case FlagDecl::Kind::Int64: opt = app->add_option(d.names, *static_cast<std::int64_t*>(d.target), d.help); break;
    case FlagDecl::Kind::Float: opt = app->add_option(d.names, *static_cast<double*>(d.target), d.help); break;
    case FlagDecl::Kind::Duration: {
      auto* out = static_cast<std::chrono::nanoseconds*>(d.target);
      std::string lname = LongName(d.names);
      opt = app->add_option_function<std::string>(
          d.names,
          [out, lname](const std::string& v) {
            auto dur = core::ParseDuration(v);
            if (!dur) {
              throw FlagError("invalid argument " + core::Quote(v) + " for " + core::Quote(lname) +
                              " flag: " + dur.error().Text());
            }
            *out = *dur;
          },
          d.help);
      break;
    }
  }
  // Required flags are checked after parsing, all at once (see Execute).
  // Text takes the empty value ("--files=" as "--files ''"). Numbers and
  // bools keep the mark, which no conversion takes, so "--page=" is refused
  // as "--page=abc" is.
  using K = FlagDecl::Kind;
  if (d.kind == K::String || d.kind == K::Strings || d.kind == K::StringArray || d.kind == K::Duration)
    opt->transform([](std::string v) { return WithoutEmptyMark(std::move(v)); }, "", "empty value");
  return opt;
}

// The parser's mirror of the tree for one command line. Only the nodes that
// a word of the line names are mirrored: the parser picks a subcommand only
// by its exact name or alias, so the others could not be chosen, and a word
// naming none is left over as on the whole tree. Setting up a parser node
// with its flags costs more than the rest of a short command.
struct Mirror {
  std::map<const CLI::App*, const Command*> node;
  std::map<const CLI::App*, std::vector<std::pair<const CLI::Option*, std::string>>> own;  // option, long name
  std::vector<FlagDecl> globals;
  std::set<std::string_view> words;  // of the command line

  bool Named(const Command& c) const {
    if (words.contains(c.Name())) return true;
    for (const auto& a : c.Spec().aliases)
      if (words.contains(a)) return true;
    return false;
  }

  void Setup(CLI::App* app, const Command& cmd) {
    node[app] = &cmd;
    app->allow_extras();
    app->require_subcommand(0, 1);
    app->set_help_flag("-h,--help", "help for " + cmd.Name());
    for (const auto& a : cmd.Spec().aliases) app->alias(a);
    for (const auto& g : globals) Bind(app, g);
    for (const auto& d : cmd.Flags()) own[app].emplace_back(Bind(app, d), LongName(d.names));
    for (const auto& c : cmd.AllChildren()) {
      if (!Named(*c)) continue;
      CLI::App* sub = app->add_subcommand(c->Name(), c->Spec().short_help);
      Setup(sub, *c);
    }
  }
};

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

// What a command takes, said when it was given another number of words.
std::string Takes(const ArgsRule& r, int n) {
  const std::string got = ", received " + std::to_string(n);
  if (r.min == r.max) return "accepts " + Plural(r.min) + got;
  if (r.max < 0) return "requires at least " + Plural(r.min) + ", only received " + std::to_string(n);
  if (r.min == 0) return "accepts at most " + Plural(r.max) + got;
  return "accepts between " + std::to_string(r.min) + " and " + Plural(r.max) + got;
}

// One rule for every command: a word beyond those it takes is refused by
// name, with the command's hint; a node with subcommands reads the first
// word it does not take as a subcommand's name instead.
core::Status CheckArgs(const Command& cmd, const ArgsRule& r, const std::vector<std::string>& args) {
  int n = static_cast<int>(args.size());
  if (r.max >= 0 && n > r.max) {
    const std::string& extra = args[static_cast<size_t>(r.max)];
    if (r.max == 0 && !cmd.AllChildren().empty())
      return core::Fail("unknown command " + core::Quote(extra) + " for " + core::Quote(cmd.Path()));
    std::string msg = "unexpected argument " + core::Quote(extra) + " for " + core::Quote(cmd.Path());
    if (r.max > 0) msg += " (" + Takes(r, n) + ")";
    const std::string& hint = cmd.Spec().args_hint;
    return core::Fail(hint.empty() ? msg : msg + " - " + hint);
  }
  if (n < r.min) return core::Fail(Takes(r, n));
  return core::Ok();
}

}  // namespace

core::Status Execute(const Command& root, const ParseSettings& settings, const core::Context& ctx, const RunEnv& run,
                     const std::vector<std::string>& args, const PreRunFunc& pre_run) {
  cliio::Streams& io = run.io;
  root.ResetOptions();
  GlobalFlags global;
  Mirror m;
  m.globals = GlobalFlagDecls(&global);
  m.words.insert(args.begin(), args.end());
  CLI::App app(root.Spec().short_help, root.Name());
  try {
    m.Setup(&app, root);
    if (!settings.version_text.empty())
      app.set_version_flag("-v,--version", settings.version_text, "version for " + root.Name());
  } catch (const std::exception& e) {  // a clash of names or flags in the tree
    return core::Fail(std::string("failed to build the command tree: ") + e.what());
  }

  // Words after "--" are arguments whatever they look like.
  std::vector<std::string> before, after;
  auto dd = std::find(args.begin(), args.end(), "--");
  before.assign(args.begin(), dd);
  if (dd != args.end()) after.assign(dd + 1, args.end());

  for (auto& w : before) {
    if (w.size() > 3 && w.starts_with("--") && w.find('=') == w.size() - 1) w += kEmptyValue;
  }
  std::vector<std::string> reversed(before.rbegin(), before.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    io.Out(HelpText(*m.node[Leaf(&app)]));
    return core::Ok();
  } catch (const CLI::CallForVersion& v) {
    io.Out(v.what());
    return core::Ok();
  } catch (const CLI::ConversionError& e) {
    // "Could not convert: --page = abc" reads better as what was wrong.
    std::string msg = WithoutEmptyMark(e.what());
    constexpr std::string_view kHead = "Could not convert: ";
    auto eq = msg.find(" = ");
    if (msg.starts_with(kHead) && eq != std::string::npos) {
      std::string name = msg.substr(kHead.size(), eq - kHead.size());
      std::string value = msg.substr(eq + 3);
      return core::Fail("invalid argument " + core::Quote(value) + " for " + core::Quote(name) + " flag");
    }
    return core::Fail(msg);
  } catch (const CLI::ParseError& e) {
    std::string msg = WithoutEmptyMark(e.what());
    while (!msg.empty() && msg.back() == '\n') msg.pop_back();
    for (char& c : msg)
      if (c == '\n') c = ' ';  // one line, whatever the parser wrote
    return core::Fail(msg);
  } catch (const std::exception& e) {
    return core::Fail(e.what());
  }

  CLI::App* leaf = Leaf(&app);
  const Command& cmd = *m.node[leaf];
  // Left-over words on the way down are unknown commands or flags.
  for (CLI::App* a = &app; a != leaf; a = a->get_subcommands().front()) {
    for (const auto& marked : a->remaining()) {
      const std::string w = WithoutEmptyMark(marked);
      if (w.size() > 1 && w[0] == '-') return core::Fail(UnknownFlag(w));
      return core::Fail("unknown command " + core::Quote(w) + " for " + core::Quote(m.node[a]->Path()));
    }
  }
  Invocation inv{
      .ctx = ctx, .io = io, .out = run.out, .cmd = cmd, .args = {}, .global = global, .env = run.env, .pace = run.pace};
  corvane::BranchSuffixes suffixes =
      run.branch_suffix ? corvane::BranchSuffixes::Fixed(*run.branch_suffix) : corvane::BranchSuffixes();
  inv.suffixes = &suffixes;
  for (const auto& marked : leaf->remaining()) {
    std::string w = WithoutEmptyMark(marked);
    if (w.size() > 1 && w[0] == '-') return core::Fail(UnknownFlag(w));
    inv.args.push_back(w);
  }
  inv.args.insert(inv.args.end(), after.begin(), after.end());
  for (const auto& [opt, lname] : m.own[leaf])
    if (opt->count() > 0) inv.changed.insert(lname);
  // The parser would name one missing flag per run; naming them all saves
  // a round of retries.
  std::string missing;
  for (const auto& d : cmd.Flags()) {
    const std::string lname = LongName(d.names);
    if (!d.required || inv.changed.contains(lname)) continue;
    if (!missing.empty()) missing += ", ";
    missing += core::Quote(lname.starts_with("--") ? lname.substr(2) : lname);
  }
  if (!missing.empty()) return core::Fail("required flag(s) " + missing + " not set");
  // A list given "=" and nothing after it, or an item between two commas,
  // would send an empty item, which names nothing.
  for (const auto& d : cmd.Flags()) {
    if (d.kind != FlagDecl::Kind::Strings && d.kind != FlagDecl::Kind::StringArray) continue;
    const std::string lname = LongName(d.names);
    const auto& items = *static_cast<const std::vector<std::string>*>(d.target);
    if (inv.changed.contains(lname) && std::any_of(items.begin(), items.end(), [](const auto& i) { return i.empty(); }))
      return core::Fail("invalid argument \"\" for " + core::Quote(lname) + " flag: an empty value");
  }
  for (const auto& d : cmd.Flags()) {
    if (!d.deprecated.empty() && inv.changed.contains(LongName(d.names))) {
      io.Err("Flag " + LongName(d.names) + " has been deprecated, " + d.deprecated + "\n");
    }
  }

  for (const auto& [a, b] : cmd.ExclusivePairs()) {
    if (inv.Changed(a) && inv.Changed(b)) {
      std::string group = "[" + a.substr(2) + " " + b.substr(2) + "]";
      return core::Fail("if any flags in the group " + group + " are set none of the others can be; " + group +
                        " were all set");
    }
  }

  const CommandSpec& spec = cmd.Spec();
  if (!spec.run) {
    if (!inv.args.empty())
      return core::Fail("unknown command " + core::Quote(inv.args[0]) + " for " + core::Quote(cmd.Path()));
    io.Out(HelpText(cmd));
    return core::Ok();
  }
  if (auto st = CheckArgs(cmd, spec.args, inv.args); !st) return st;
  // Run functions return errors; a library exception that slips through
  // still ends as one error line rather than an abort.
  try {
    if (pre_run) {
      if (auto st = pre_run(inv); !st) return st;
    }
    if (spec.check) {
      if (auto st = spec.check(inv); !st) return st;
    }
    return spec.run(inv);
  } catch (const std::bad_alloc&) {
    // Said in the user's words, naming the reply whose records were being
    // built: an exception's name tells the user nothing.
    return core::Fail(corvane::OutOfMemoryError());
  } catch (const std::exception& e) {
    return core::Fail(std::string("internal error: ") + e.what());
  }
}

}  // namespace commands
