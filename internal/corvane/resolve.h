// Turning a project id or name typed by the user into a project id.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/records.h"

namespace corvane {

class ProjectService;

// An input that parses as a UUID is taken as an id without asking anything.
// A name is searched among the current user's projects first, then among all
// projects the key can see; the exact name wins over partial matches, and
// zero or several candidates are errors. With kWhole a name that is only part
// of project names is refused, those names listed as near matches. An empty
// or blank input is refused before anything is asked.
core::Result<std::string> ResolveProjectIDWith(const core::Context& ctx, const ProjectService& projects,
                                               std::string_view idOrName, NameMatch match = NameMatch::kPartial);

// How a command line names a runner, for flag help and messages: runners
// have no id, and what tells two of one name apart is their owner.
inline constexpr std::string_view kRunnerForms =
    "NAME, or OWNER/NAME where names repeat (OWNER as 'corvane runner list' shows it, - for none)";

// What a request carries of the runner it is sent to, which decides the
// runners a command can use.
enum class RunnerUse {
  // Its name and its owner (none for a runner without one): any runner.
  kNameAndOwner,
  // Its owner alone: only a runner that has an owner; one without is
  // refused as such, not as missing.
  kOwnerOnly,
  // Its name alone: any runner, but OWNER/NAME only where the name alone
  // chooses that same runner; otherwise what was chosen could not be sent.
  kNameOnly,
};

// The runner `text` names among `runners`, for a request that carries what
// `use` says. `text` is a whole name (compared exactly), or OWNER/NAME: a
// user id ("-" for none), "/" and a name. The owner's form is read first,
// split at the first "/", so that a name holding "/" still names its runner
// when no owner's runner answers the split; runners of one owner and name
// are sent alike, so the first stands for them. Of several runners of the
// name alone, the only one that is the current user's (`currentUser`, asked
// only then) is taken. Fails listing the candidates (name and owner) and how
// to choose, when several could be meant: "runner name "gpu" is ambiguous,
// candidates: gpu (owner u1), gpu (owner u9) - ...", and when none is so
// named: "runner "x" not found - ..."; the way to choose named is one that
// `use` takes, and where only the name is sent, none tells several apart.
core::Result<Runner> ChooseRunner(const std::vector<Runner>& runners, std::string_view text, RunnerUse use,
                                  const std::function<core::Result<std::string>()>& currentUser);

// True for the 36-character UUID text form.
bool LooksLikeUUID(std::string_view s);

// The projects of `page` that match `idOrName`: the exact matches when there
// are any, else the case-insensitive partial ones (kPartial) or the ones
// whose whole name is equal once case is folded (kWhole).
std::vector<Project> MatchProjectNames(const std::vector<Project>& page, std::string_view idOrName,
                                       NameMatch match = NameMatch::kPartial);

}  // namespace corvane
