// context add: store a new context.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/corvane/contexts.h"
#include "internal/corvane/services.h"
#include "internal/platform/platform.h"

namespace commands::context {
namespace {

// Filled from the flags that AddAddCmd binds, then read by runAdd. Empty strings mean the flag was
// not given; the two booleans are combined into a single availability word before anything is
// sent.
struct AddOptions {
  std::string name;
  std::string description;
  std::string body;
  std::string body_file;
  bool always_on = false;
  bool disabled = false;
  std::string source = "user";
  std::string agent_run;
};

// The body of a new context: the flag, else the file, else standard input
// when it is piped (or named by "-"). A terminal is never waited on unless
// "-" asks for it.
core::Result<std::string> resolveBody(Invocation& inv, const std::string& body, const std::string& bodyFile) {
  // The conflict is judged by non-empty values, so an empty --body next to --body-file is no
  // conflict and the file is read.
  if (!body.empty() && !bodyFile.empty()) return core::Fail("--body and --body-file are mutually exclusive");
  if (!body.empty()) return body;
  if (!bodyFile.empty() && bodyFile != "-") {
    return ReadBodyFile(inv, bodyFile);
  }
  // With no flag at all, piped input is read without being asked for, while "-" forces the read
  // even on a terminal. An empty --body also ends up here.
  if (bodyFile == "-" || !inv.io.InIsTerminal()) {
    auto in = ReadBodyStdin(inv);
    if (!in) return core::Fail(in.error());
    // Trimming is only for the test: input of nothing but whitespace counts as no body and falls
    // to the error below, while real text is returned with its own leading and trailing whitespace
    // intact.
    if (!core::Trim(*in).empty()) return *in;
  }
  return core::Fail("a body is required: use --body, --body-file, or pipe it on stdin");
}

// Settles the flags and the body before the one service call, so a conflict or an unreadable body
// stores nothing.
core::Status runAdd(Invocation& inv, const corvane::Services& svc, const AddOptions& o) {
  if (o.always_on && o.disabled) return core::Fail("--always-on and --disabled are mutually exclusive");
  auto body = resolveBody(inv, o.body, o.body_file);
  if (!body) return core::Fail(body.error());
  std::string availability;  // empty: the service's on_demand
  // At most one of these two assignments runs, because both flags together were refused above.
  if (o.always_on) availability = "always_on";
  if (o.disabled) availability = "disabled";
  inv.out.Progress("Storing context...");
  // The body can be as large as the reader's bound allows, so it is moved into the request; `body`
  // must not be used after this.
  auto c = svc.Contexts().CreateContext(inv.ctx,
                                        {o.name, std::move(*body), o.description, availability, o.source, o.agent_run});
  if (!c) return core::Fail(c.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*c));
  inv.out.PrintSuccess("Context stored");
  inv.out.PrintLabelValue("ID", c->ID);
  inv.out.PrintLabelValue("Availability", c->Availability);
  // This tests the availability the service returned, not the flag, so the hint matches what was
  // actually stored.
  if (c->Availability == "always_on") inv.out.PrintMuted("Check the upfront budget with: corvane context usage");
  return core::Ok();
}

constexpr const char* kAddLong = R"(Store a new context.

The body comes from --body, from --body-file, or from standard input when it
is piped or redirected. New contexts are on-demand unless --always-on or
--disabled is given.)";

constexpr const char* kAddExample = R"(  # A convention every agent follows
  corvane context add --name "test style" --body "Table-driven tests, no mocks." --always-on

  # Reference material, with the description agents see before reading it
  corvane context add --name "schema" --description "Database tables and their owners" --body-file schema.md

  # An agent recording what it learned
  summarise-run | corvane context add --name "build quirks" --source agent)";

}  // namespace

void AddAddCmd(Command& group) {
  // Add ties AddOptions to runAdd and hands back the command with its options; the calls below
  // give the parser the address of each field to fill.
  auto [cmd, o] = group.Add<AddOptions>({.use = "add",
                                         .short_help = "Store a new context",
                                         .long_help = kAddLong,
                                         .example = kAddExample,
                                         .args = NoArgs()},
                                        runAdd);
  cmd.String("--name", &o.name, "Context name (required)").Required();
  cmd.String("--description", &o.description, "Short description shown to agents for on-demand contexts");
  cmd.String("--body", &o.body, "Context body");
  cmd.String("--body-file", &o.body_file, "Read the body from a file ('-' or omitted with piped stdin also works)");
  cmd.Bool("--always-on", &o.always_on, "Inject into every agent's system prompt");
  cmd.Bool("--disabled", &o.disabled, "Store without offering to agents");
  // This default repeats the initialiser in AddOptions; change both together.
  cmd.String("--source", &o.source, "Who wrote it: user or agent").Default("user");
  cmd.String("--agent-run", &o.agent_run, "Agent run this context originated from (with --source agent)");
}

}  // namespace commands::context
