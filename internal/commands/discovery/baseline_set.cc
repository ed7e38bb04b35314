// discovery baseline set: store a run's baseline results and metric schema.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/schema_file.h"
#include "internal/commands/discovery/shared.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/metrics_schema.h"
#include "internal/corvane/services.h"
#include "internal/platform/platform.h"

namespace commands::discovery {

// Reads and parses a schema file for both commands below. The path is used as given, so callers
// resolve it with inv.Path first.
core::Result<std::vector<corvane::MetricDescriptor>> LoadMetricsSchema(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return core::Fail(core::Wrap(text.error(), "failed to read metrics schema file"));
  auto schema = corvane::ParseMetricsSchema(*text);
  if (!schema) {
    // A file that parses but holds an empty schema is not a JSON error, so its own message is
    // passed on without the "failed to parse" prefix.
    if (corvane::IsEmptyMetricsSchema(schema.error())) return core::Fail(schema.error());
    return core::Fail(core::Wrap(schema.error(), "failed to parse metrics schema JSON"));
  }
  return schema;
}

namespace {

// Shown in the long help of both commands, so an edit here changes both texts. The metric IDs in
// angle brackets are placeholders to be replaced.
constexpr const char* kSchemaExample = R"([
  {"metricId": "<latency-metric-id>", "source": "worker", "higherIsBetter": false, "importance": 0.7,
   "description": "p50 request latency", "extractionHint": "median of the benchmark's latency lines"},
  {"metricId": "<memory-metric-id>", "source": "worker", "higherIsBetter": false, "importance": 0.3}
])";

// Only the schema path is required; the other three stay empty when their flags are not given.
struct SetOptions {
  std::string schema, observation, changeset, sha;
};

// Loads the schema before contacting the service, so a missing or malformed file leaves the run's
// stored baseline as it was.
core::Status runBaselineSet(Invocation& inv, const corvane::Services& svc, const SetOptions& o) {
  auto schema = LoadMetricsSchema(inv.Path(o.schema));
  if (!schema) return core::Fail(schema.error());
  // The schema and the baseline metadata travel in one request. The schema is moved because
  // nothing below needs it; the details printed later come from the returned run.
  auto run = svc.Discovery().UpdateDiscoveryRunBaseline(inv.ctx, inv.args.at(0),
                                                        {o.observation, o.changeset, o.sha, std::move(*schema)});
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to set baseline"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*run));
  inv.out.PrintSuccess("Baseline set!");
  inv.out.Println();
  PrintRunDetails(inv, *run);
  return core::Ok();
}

// The same schema file as in SetOptions, but with no baseline metadata beside it.
struct SchemaOptions {
  std::string file;
};

// Follows the same path as runBaselineSet, but sends the schema alone through a separate service
// call, so no observation, changeset or SHA is passed.
core::Status runMetricsSchema(Invocation& inv, const corvane::Services& svc, const SchemaOptions& o) {
  auto schema = LoadMetricsSchema(inv.Path(o.file));
  if (!schema) return core::Fail(schema.error());
  auto run = svc.Discovery().UpdateDiscoveryMetricsSchema(inv.ctx, inv.args.at(0), *schema);
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to update metrics schema"));
  // JSON mode returns here with the updated run alone; the success line and details below are for
  // people.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*run));
  inv.out.PrintSuccess("Metrics schema updated and fitness recomputed!");
  inv.out.Println();
  PrintRunDetails(inv, *run);
  return core::Ok();
}

}  // namespace

// Registers the `set` command that stores baseline and schema together.
void AddBaselineSetCmd(Command& group) {
  auto [cmd, o] = group.Add<SetOptions>(
      {.use = "set <run-id>",
       .short_help = "Store baseline results and metric schema",
       .long_help = std::string("Store the baseline's execution metadata and the run's fitness metric schema.\n\n"
                                "The schema file is a JSON array of metric descriptors:\n") +
                    kSchemaExample,
       .example = "  corvane discovery baseline set <run-id> --metrics-schema schema.json --observation <id>",
       .args = ExactArgs(1)},
      runBaselineSet);
  cmd.String("--metrics-schema", &o.schema, "Path to metrics schema JSON file (required)").Required();
  cmd.String("--observation", &o.observation, "Baseline observation ID");
  cmd.String("--changeset", &o.changeset, "Baseline changeset ID");
  cmd.String("--sha", &o.sha, "Baseline version SHA");
}

// Also registers a command named `set`, so it has to be given a different group from
// AddBaselineSetCmd. The help text starts as a std::string because a string literal and the
// kSchemaExample pointer cannot be joined with + directly.
void AddMetricsSchemaSetCmd(Command& group) {
  auto [cmd, o] = group.Add<SchemaOptions>(
      {.use = "set <run-id>",
       .short_help = "Replace the run's fitness metric schema",
       .long_help = std::string("Replace the run's fitness metric schema and recompute the versions' fitness.\n\n"
                                "The file is a JSON array of metric descriptors:\n") +
                    kSchemaExample,
       .example = "  corvane discovery metrics-schema set <run-id> -f schema.json",
       .args = ExactArgs(1)},
      runMetricsSchema);
  // Required, since the command has nothing to send without a schema.
  cmd.String("-f,--file", &o.file, "Path to metrics schema JSON file (required)").Required();
}

}  // namespace commands::discovery
