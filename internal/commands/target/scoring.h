// What generate, score and compare share: the platform's default models and
// the two twin scoring commands.
#pragma once

#include <string>
#include <vector>

#include "internal/core/error.h"

namespace corvane {
class Services;
}

namespace commands {
struct Invocation;
}

namespace commands::target {

enum class ModelRole { CodeGeneration, PairCoder, Scoring };

// The platform's default models for the role, with the progress lines that
// say so; fails when the role has none.
core::Result<std::vector<std::string>> DefaultModels(Invocation& inv, const corvane::Services& svc, ModelRole role);

struct ScoringOptions {
  std::string project;
  std::vector<std::string> targets;
  std::vector<std::string> versions;
  bool original = false;  // score only
  std::vector<std::string> models;
  std::string method = "llm";
  std::string prompt;
  bool show_only = false;
};

// Absolute scores (comparison false) or scores against the original.
// The flag checks of score and compare, made before the services are asked
// for.
core::Status CheckScores(const Invocation& inv, const ScoringOptions& o);
core::Status RunScores(Invocation& inv, const corvane::Services& svc, const ScoringOptions& o, bool comparison);

}  // namespace commands::target
