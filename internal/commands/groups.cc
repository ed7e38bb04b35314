// The command groups, in one table: each row names the group's node and the
// entry function in the group's directory that adds its subcommands (see
// docs/ARCHITECTURE.md). Filling every group costs start-up time, so only the
// groups a word of the command line names are filled, unless all are asked.
#include <array>
#include <string>
#include <vector>

#include "internal/commands/command.h"
#include "internal/commands/groups.h"
#include "internal/commands/internal.h"

namespace commands {
namespace {

constexpr const char* kOptimise = "Optimise:";
constexpr const char* kBuild = "Build with AI:";
constexpr const char* kMaintain = "Maintain:";

struct GroupEntry {
  const char* use;
  const char* short_help;
  const char* help_group;
  void (*fill)(Command& group);
  std::array<const char*, 3> aliases = {};  // unused places stay null
};

// Constant data: nothing to construct before main.
constexpr GroupEntry kGroups[] = {
    {"project", "Import and manage code repositories", kOptimise, project::Cmd},
    {"target", "Select and manage code targets for optimization", kOptimise, target::Cmd},
    {"validation", "Run compile, test, and benchmark validation on code versions", kOptimise, validation::Cmd},
    {"optimisation",
     "Find optimal combinations of code versions via benchmarking",
     kOptimise,
     optimisation::Cmd,
     {"optimization", "opt"}},
    {"changeset", "Inspect changesets - the staged code changes behind PRs", kOptimise, changeset::Cmd},
    {"task", "Manage AI coding tasks and their execution", kBuild, task::Cmd},
    {"plan", "Create feature plans with AI assistance for breaking down complex work", kBuild, plan::Cmd},
    {"chat", "Have AI-powered conversations about your codebase", kBuild, chat::Cmd},
    {"discovery", "Run AI-driven evolutionary code discovery", kBuild, discovery::Cmd, {"disco"}},
    {"maintain", "Scan, triage, and fix code-health issues", kMaintain, maintain::Cmd},
    {"context", "Manage the durable contexts injected into your agents", kResourcesSection, context::Cmd},
    {"logs <service-id>", "Browse the platform's service logs (admin-only)", kResourcesSection, logs::Cmd},
    {"profile", "Manage the platform's LLM provider connections", kResourcesSection, profile::Cmd},
    {"key", "Manage Git authentication keys for repository access", kResourcesSection, key::Cmd},
    {"runner", "View the Corvane Runner fleet", kResourcesSection, runner::Cmd, {"runners", "worker", "workers"}},
    {"model", "View available LLM models for code generation and analysis", kResourcesSection, model::Cmd},
};

}  // namespace

void AddGroups(Command& root, GroupFill fill) {
  for (const auto& g : kGroups) {
    std::vector<std::string> aliases;
    bool named = false;
    for (const char* a : g.aliases) {
      if (a == nullptr) break;
      aliases.emplace_back(a);
      named = named || fill.word == a;
    }
    Command& node =
        root.Add({.use = g.use, .short_help = g.short_help, .aliases = std::move(aliases), .group = g.help_group});
    named = named || node.Name() == fill.word;
    if (fill.all || named) g.fill(node);
  }
}

}  // namespace commands
