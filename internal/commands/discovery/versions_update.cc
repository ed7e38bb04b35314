// discovery versions update: update a version.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/discovery/version_details.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Changes fields of a version and prints the record returned. AddVersionsUpdateCmd binds the flags
// to these options, and runVersionsUpdate copies them into the request parameters, then shows the
// reply as JSON or through PrintVersionDetails.
struct VersionUpdateOptions {
  double fitness = 0;
  int exit_code = 0;
  std::string execution_status, log_id, observation, changeset, sha, rationale;
};

core::Status runVersionsUpdate(Invocation& inv, const corvane::Services& svc, const VersionUpdateOptions& o) {
  corvane::UpdateDiscoveryVersionParams p;
  // A number is sent only when given, so an explicit 0 still goes out.
  if (inv.Changed("--fitness")) p.FitnessScore = o.fitness;
  if (inv.Changed("--exit-code")) p.ExecutionExitCode = o.exit_code;
  // Strings are copied without a Changed test, so one that was not given and one given as "" look
  // the same in the request.
  p.ExecutionStatus = o.execution_status;
  p.ExecutionLogID = o.log_id;
  p.ObservationID = o.observation;
  p.ChangesetID = o.changeset;
  p.VersionSha = o.sha;
  p.LlmRationale = o.rationale;
  auto v = svc.Discovery().UpdateDiscoveryVersion(inv.ctx, inv.args.at(0), p);
  if (!v) return core::Fail(core::Wrap(v.error(), "failed to update version"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*v));
  inv.out.PrintSuccess("Version updated!");
  inv.out.Println();
  PrintVersionDetails(inv, *v);
  return core::Ok();
}

}  // namespace

// The names "--fitness" and "--exit-code" are repeated in the Changed calls of runVersionsUpdate;
// rename them in both places, or the number given will not be matched to its flag.
void AddVersionsUpdateCmd(Command& group) {
  auto [cmd, o] = group.Add<VersionUpdateOptions>(
      {.use = "update <version-id>",
       .short_help = "Update a version",
       .example = "  corvane discovery versions update <version-id> --execution-status success --fitness 0.82",
       .args = ExactArgs(1)},
      runVersionsUpdate);
  cmd.Float("--fitness", &o.fitness, "Fitness score");
  cmd.String("--execution-status", &o.execution_status,
             "Execution status (generating, pending, running, success, failed, skipped)");
  cmd.Int("--exit-code", &o.exit_code, "Execution exit code");
  cmd.String("--log-id", &o.log_id, "Execution log ID");
  cmd.String("--observation", &o.observation, "Observation ID");
  cmd.String("--changeset", &o.changeset, "Changeset ID");
  cmd.String("--sha", &o.sha, "Version SHA");
  cmd.String("--rationale", &o.rationale, "LLM rationale");
}

}  // namespace commands::discovery
