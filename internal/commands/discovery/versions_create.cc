// discovery versions create: create a version.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/discovery/version_details.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Creates a version under a discovery run and prints the record returned. AddVersionsCreateCmd
// binds the flags to these options, and runVersionsCreate makes the request and shows the result
// as JSON or through PrintVersionDetails.
struct VersionCreateOptions {
  std::string experiment, rationale, changeset, sha, observation;
  int version_number = 0;  // ignored: the service numbers versions
};

core::Status runVersionsCreate(Invocation& inv, const corvane::Services& svc, const VersionCreateOptions& o) {
  // The five strings are matched by position, so a new field in the parameter struct must not
  // shift them. Those not given on the command line are passed as empty strings.
  auto v = svc.Discovery().CreateDiscoveryVersion(inv.ctx, inv.args.at(0),
                                                  {o.experiment, o.rationale, o.changeset, o.sha, o.observation});
  // Must come before v is dereferenced below; the wrapped error ends the command with nothing
  // printed here.
  if (!v) return core::Fail(core::Wrap(v.error(), "failed to create version"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*v));
  inv.out.PrintSuccess("Version created!");
  inv.out.Println();
  PrintVersionDetails(inv, *v);
  return core::Ok();
}

}  // namespace

void AddVersionsCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<VersionCreateOptions>(
      {.use = "create <run-id>",
       .short_help = "Create a version",
       .example = "  corvane discovery versions create <run-id> --experiment <experiment-id> --sha <sha>",
       .args = ExactArgs(1)},
      runVersionsCreate);
  cmd.String("--experiment", &o.experiment, "Experiment ID (required)").Required();
  cmd.String("--rationale", &o.rationale, "Rationale for the attempt");
  cmd.String("--changeset", &o.changeset, "Changeset ID");
  cmd.String("--sha", &o.sha, "Version SHA");
  cmd.String("--observation", &o.observation, "Observation ID");
  // Still parsed into version_number, but runVersionsCreate does not read it, so the value given
  // does not reach the request.
  cmd.Int("--version-number", &o.version_number, "Version number").Deprecated("the backend assigns version numbers");
}

}  // namespace commands::discovery
