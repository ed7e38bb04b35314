// What model add and model update share: the model's field flags and how an entry is shown.
#include <limits>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/shared/textutil.h"

namespace commands::model {
namespace {

// Turns the model field flags into request parameters and prints a model entry, so that adding and
// updating treat both alike. Token limits are the only fields checked here: a flag that was not
// given becomes an empty optional, distinct from an explicit 0, and a given value must fit 32
// bits. Costs and reasoning effort pass through as text.
core::Result<std::optional<std::int64_t>> tokenLimit(const Invocation& inv, const char* flag, std::int64_t v) {
  if (!inv.Changed(flag)) return std::optional<std::int64_t>();
  // The flags are read as 64-bit numbers so that a value too large can be reported instead of cut
  // off: 2147483647 passes and 2147483648 fails.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    return core::Fail(shared::Sprintf("%s %lld is out of range: token limits must fit a signed 32-bit integer", flag,
                                      static_cast<long long>(v)));
  }
  return std::optional<std::int64_t>(v);
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }
// Tests for presence, not for zero, so a stored limit of 0 prints "0" and only a missing one
// prints a dash.
std::string orDash(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }

}  // namespace

// The flag names for the two token limits are repeated in modelParams, which asks by name whether
// they were given. Renaming one here requires the same change there.
void addModelFieldFlags(Command& cmd, ModelFieldOptions& o) {
  cmd.Int64("--max-input-tokens", &o.maxInputTokens, "Maximum input tokens");
  cmd.Int64("--max-output-tokens", &o.maxOutputTokens, "Maximum output tokens");
  cmd.String("--input-cost", &o.inputCost, "Input cost per token (decimal, e.g. 0.000003)");
  cmd.String("--output-cost", &o.outputCost, "Output cost per token (decimal)");
  cmd.String("--cache-read-cost", &o.cacheReadCost, "Cost per cached-read input token (decimal)");
  cmd.String("--cache-creation-cost", &o.cacheCreationCost, "Cost per cache-creation (write) input token (decimal)");
  cmd.String("--reasoning-effort", &o.reasoningEffort, "Default reasoning effort (e.g. low, medium, high)");
}

core::Result<corvane::LLMModelParams> modelParams(const Invocation& inv, const ModelFieldOptions& o,
                                                  const std::string& modelID, const std::string& baseModel,
                                                  const std::string& name) {
  // Both limits are checked before any field is filled in, and the input limit is reported first
  // if both are out of range.
  auto in = tokenLimit(inv, "--max-input-tokens", o.maxInputTokens);
  if (!in) return core::Fail(in.error());
  auto out = tokenLimit(inv, "--max-output-tokens", o.maxOutputTokens);
  if (!out) return core::Fail(out.error());
  corvane::LLMModelParams p;
  p.ModelID = modelID;
  p.BaseModelID = baseModel;
  p.DisplayName = name;
  p.MaxInputTokens = *in;
  p.MaxOutputTokens = *out;
  // Costs stay decimal strings, so 0.000003 reaches the request exactly as typed, with no rounding
  // through a floating-point type.
  p.InputCostPerToken = o.inputCost;
  p.OutputCostPerToken = o.outputCost;
  p.CacheReadCost = o.cacheReadCost;
  p.CacheCreationCost = o.cacheCreationCost;
  p.DefaultReasoningEffort = o.reasoningEffort;
  return p;
}

void printModelEntry(const Invocation& inv, const corvane::LLMModel& m) {
  inv.out.PrintLabelValue("Entry ID", m.ID);
  inv.out.PrintLabelValue("Model ID", m.ModelID);
  // Shown only when it adds something: a base model equal to the model id is left out.
  if (!m.BaseModelID.empty() && m.BaseModelID != m.ModelID) inv.out.PrintLabelValue("Base model", m.BaseModelID);
  inv.out.PrintLabelValue("Name", m.DisplayName);
  if (!m.ProfileName.empty()) inv.out.PrintLabelValue("Profile", m.ProfileName + " (" + m.Provider + ")");
  // One known limit is enough for the row. An input limit of 8192 with no output limit prints
  // "8192 in / - out"; the cost rows below follow the same pattern.
  if (m.MaxInputTokens || m.MaxOutputTokens) {
    inv.out.PrintLabelValue("Tokens", orDash(m.MaxInputTokens) + " in / " + orDash(m.MaxOutputTokens) + " out");
  }
  if (!m.InputCostPerToken.empty() || !m.OutputCostPerToken.empty()) {
    inv.out.PrintLabelValue("Cost/token",
                            orDash(m.InputCostPerToken) + " in / " + orDash(m.OutputCostPerToken) + " out");
  }
  if (!m.CacheReadCost.empty() || !m.CacheCreationCost.empty()) {
    inv.out.PrintLabelValue("Cache cost",
                            orDash(m.CacheReadCost) + " read / " + orDash(m.CacheCreationCost) + " write");
  }
  if (!m.DefaultReasoningEffort.empty()) inv.out.PrintLabelValue("Reasoning", m.DefaultReasoningEffort);
}

}  // namespace commands::model
