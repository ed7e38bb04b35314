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

// The runner `name` names (compared exactly) among `runners`; with
// `ownerNeeded` only runners with a user id count. The only one so named is
// taken; of several, the only one that is the current user's (`currentUser`,
// asked only then). None when no runner is so named. Several that could be
// meant fail, each listed with its owner: "runner name "gpu" is ambiguous,
// candidates: gpu (owner u1), gpu (owner u9)".
core::Result<std::optional<Runner>> ChooseRunner(const std::vector<Runner>& runners, std::string_view name,
                                                 bool ownerNeeded,
                                                 const std::function<core::Result<std::string>()>& currentUser);

// True for the 36-character UUID text form.
bool LooksLikeUUID(std::string_view s);

// The projects of `page` that match `idOrName`: the exact matches when there
// are any, else the case-insensitive partial ones (kPartial) or the ones
// whose whole name is equal once case is folded (kWhole).
std::vector<Project> MatchProjectNames(const std::vector<Project>& page, std::string_view idOrName,
                                       NameMatch match = NameMatch::kPartial);

}  // namespace corvane
