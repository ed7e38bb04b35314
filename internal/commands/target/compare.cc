// target compare: generate or show comparison scores against the original.
#include "internal/commands/command.h"
#include "internal/commands/target/scoring.h"
#include "internal/commands/target/subcommands.h"

namespace commands::target {
namespace {

// Registers the compare command and hands its work to the shared scoring code. The flags fill a
// ScoringOptions, CheckScores checks it, and runCompare passes it on to RunScores. The true in
// that last call is what asks for comparison scores, so it must stay as it is.
core::Status runCompare(Invocation& inv, const corvane::Services& svc, const ScoringOptions& o) {
  return RunScores(inv, svc, o, true);
}

// The scope rules in this text are not tested by runCompare itself. A change to CheckScores or
// RunScores may therefore need a change here too.
constexpr const char* kCompareLong = R"(Run AI-powered comparison scoring that compares generated versions against the
original code, or show the existing comparison scores with --show-only.

Comparison scoring evaluates how a generated version compares to the
original, identifying improvements and regressions across categories.

Methods:
  llm    Fast, direct LLM comparison (zero-shot)
  agent  AI agent with deeper analysis (more thorough, slower)

Scope:
  no --target             compares all targets' versions in the project
  --target                compares all versions of that target
  --target with --version compares those versions only)";

constexpr const char* kCompareExample = R"(  corvane target compare --project <id>
  corvane target compare --project <id> --target <target-id>
  corvane target compare --project <id> --target <target-id> --version <v1> --version <v2>
  corvane target compare --project <id> --target <target-id> --show-only)";

}  // namespace

void AddCompareCmd(Command& group) {
  auto [cmd, o] = group.Add<ScoringOptions>({.use = "compare",
                                             .short_help = "Generate or show comparison scores against the original",
                                             .long_help = kCompareLong,
                                             .example = kCompareExample},
                                            CheckScores, runCompare);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  // Neither this flag nor --version is marked required, since leaving them out widens the scope:
  // without a target the whole project is compared.
  cmd.Strings("--target", &o.targets, "Target/Construct ID (repeatable)");
  cmd.Strings("--version", &o.versions, "Version ID to compare (repeatable)");
  cmd.Strings("--model", &o.models, "Model to use for comparison (repeatable; e.g. gpt-4)");
  cmd.String("--method", &o.method, "Comparison method: llm (zero_shot) or agent").Default("llm");
  cmd.String("--prompt", &o.prompt, "Prompt ID for comparison (optional)");
  // runCompare takes the same path with or without this flag; skipping the run is left to
  // RunScores.
  cmd.Bool("--show-only", &o.show_only, "Skip running; just fetch and display existing comparison scores");
}

}  // namespace commands::target
