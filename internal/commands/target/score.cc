// target score: generate or show absolute scores for versions.
#include "internal/commands/command.h"
#include "internal/commands/target/scoring.h"
#include "internal/commands/target/subcommands.h"

namespace commands::target {
namespace {

// Fixes the comparison argument to false, which selects absolute scores. Whether a run is started
// or existing scores are shown is decided in RunScores from the show_only option.
core::Status runScore(Invocation& inv, const corvane::Services& svc, const ScoringOptions& o) {
  return RunScores(inv, svc, o, false);
}

// A raw string, so its line breaks and indentation are printed as they stand. The scope table
// describes the branches in runScoring that pick version IDs; a change to those has to be matched
// here.
constexpr const char* kScoreLong = R"(Run AI-powered scoring to generate scores for target versions, or show the
existing scores with --show-only.

Scores are evaluated across categories on a 0-5 scale (for example Bugs,
Evolvability, Optimisation, Quality, Security).

Methods:
  llm    Fast, direct LLM scoring (zero-shot)
  agent  AI agent with deeper analysis (more thorough, slower)

Scope:
  no --target             scores all targets' original code in the project
  --target                scores all versions of that target
  --target with --version scores those versions only
  --original              scores the original code version only)";

constexpr const char* kScoreExample = R"(  corvane target score --project <id>
  corvane target score --project <id> --target <target-id>
  corvane target score --project <id> --target <target-id> --version <v1> --version <v2>
  corvane target score --project <id> --target <target-id> --original
  corvane target score --project <id> --target <target-id> --show-only)";

}  // namespace

void AddScoreCmd(Command& group) {
  // CheckScores goes in beside runScore because runScoring relies on it for a valid method.
  auto [cmd, o] = group.Add<ScoringOptions>({.use = "score",
                                             .short_help = "Generate or show absolute scores for versions",
                                             .long_help = kScoreLong,
                                             .example = kScoreExample},
                                            CheckScores, runScore);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Strings("--target", &o.targets, "Target/Construct ID (repeatable)");
  cmd.Strings("--version", &o.versions, "Version ID to score (repeatable)");
  // With --target, runScoring tests this before --version, so giving both scores just the
  // original.
  cmd.Bool("--original", &o.original, "Score original code version only");
  cmd.Strings("--model", &o.models, "Model to use for scoring (repeatable; e.g. gpt-4)");
  // The default "llm" is a user-facing word; scoringMethodFor turns it into the "zero_shot" that
  // is sent.
  cmd.String("--method", &o.method, "Scoring method: llm (zero_shot) or agent").Default("llm");
  cmd.String("--prompt", &o.prompt, "Prompt ID for scoring (optional)");
  // In this mode the model, method and prompt options are not read, and CheckScores demands a
  // target.
  cmd.Bool("--show-only", &o.show_only, "Skip running; just fetch and display existing scores");
}

}  // namespace commands::target
