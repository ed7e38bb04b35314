#include "internal/corvane/resolve.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

#include "internal/core/strconv.h"
#include "internal/core/text.h"
#include "internal/core/uuid.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/walks.h"

namespace corvane {
namespace {

// The search may match more projects than one page holds; the pages are read
// until the last one, a page that brings nothing new, or the bound, which fails while the service says there is more: a
// name seen only partly cannot be told unique, nor absent.
// Gives every project the search brought, for the caller to match.
core::Result<std::vector<Project>> searchProjects(const core::Context& ctx, const ProjectService& projects,
                                                  ListProjectsParams params, std::string_view idOrName) {
  const std::int64_t bound = WalkBoundsOf(ctx).namePages;
  std::vector<Project> all;
  std::set<std::string> seen;
  std::int64_t n = 1;
  for (std::int64_t read = 1;; ++read) {
    params.Page = n;
    auto page = projects.ListProjects(ctx, params);
    if (!page) {
      return core::Fail(core::Wrap(page.error(), fmt::format("resolving project {}", core::Quote(idOrName))));
    }
    bool fresh = false;
    for (auto& p : page->Docs) {
      if (seen.insert(p.ID).second) {
        all.push_back(std::move(p));
        fresh = true;
      }
    }
    if (!page->HasNextPage || !fresh) break;
    if (read >= bound) {
      return core::Fail(fmt::format(
          "project name {} could not be resolved within the {} pages of {} search results read at most, and the "
          "service says there are more - give the project's id instead",
          core::Quote(idOrName), bound, params.PerPage));
    }
    // The page after the one asked, whatever the reply names: a service
    // that numbers its pages wrongly skips none.
    ++n;
  }
  return all;
}

// "name (id)" of each, joined by ", ", at most `most` of them.
// `said` followed by the projects' names and ids, which are the service's.
core::Error listProjects(std::string said, const std::vector<Project>& ps, std::size_t most) {
  core::ErrorParts out{std::move(said)};
  for (std::size_t i = 0; i < ps.size() && i < most; ++i) {
    if (i) out.emplace_back(", ");
    out.emplace_back(core::ServiceText(ps[i].Name));
    out.emplace_back(" (");
    out.emplace_back(core::ServiceText(ps[i].ID));
    out.emplace_back(")");
  }
  if (ps.size() > most) out.emplace_back(fmt::format(" and {} more", ps.size() - most));
  return core::Said(std::move(out));
}

}  // namespace

bool LooksLikeUUID(std::string_view s) { return core::IsUUIDText(s); }

std::vector<Project> MatchProjectNames(const std::vector<Project>& page, std::string_view idOrName, NameMatch match) {
  std::vector<Project> exact, folded;
  // Folded by Unicode, so that "überweisung" finds "Zahlungsdienst Überweisung".
  const std::string needle = core::FoldCase(idOrName);
  for (const auto& p : page) {
    if (p.Name == idOrName) {
      exact.push_back(p);
    } else if (match == NameMatch::kWhole ? core::FoldCase(p.Name) == needle
                                          : core::FoldCase(p.Name).find(needle) != std::string::npos) {
      folded.push_back(p);
    }
  }
  return exact.empty() ? folded : exact;
}

core::Result<std::string> ResolveProjectIDWith(const core::Context& ctx, const ProjectService& projects,
                                               std::string_view idOrName, NameMatch match) {
  // Every name contains the empty text: an unset variable in a script would
  // pick the first project listed and act on it.
  if (core::TrimSpace(idOrName).empty()) {
    return core::Fail(fmt::format("a project name or id is needed, not {}", core::Quote(idOrName)));
  }
  if (LooksLikeUUID(idOrName)) return std::string(idOrName);

  ListProjectsParams params;
  params.Page = 1;
  params.PerPage = 50;
  params.Search = std::string(idOrName);
  // Best effort: without the user we simply search everything visible.
  auto uid = projects.CurrentUserIDIfKnown(ctx);
  if (!uid) return core::Fail(uid.error());
  if (!uid->empty()) params.UserIDs = {*uid};

  // The partial matches seen, the user's own first, offered when a whole
  // name is needed and none was given.
  std::vector<Project> near;
  std::set<std::string> nearIDs;
  auto lookUp = [&]() -> core::Result<std::vector<Project>> {
    auto found = searchProjects(ctx, projects, params, idOrName);
    if (!found) return core::Fail(found.error());
    if (match == NameMatch::kWhole) {
      for (auto& p : MatchProjectNames(*found, idOrName, NameMatch::kPartial)) {
        if (nearIDs.insert(p.ID).second) near.push_back(std::move(p));
      }
    }
    return MatchProjectNames(*found, idOrName, match);
  };
  auto matches = lookUp();
  if (!matches) return core::Fail(matches.error());
  if (matches->empty() && !params.UserIDs.empty()) {
    params.UserIDs.clear();
    matches = lookUp();
    if (!matches) return core::Fail(matches.error());
  }

  if (matches->size() == 1) return matches->front().ID;
  if (matches->empty() && !near.empty()) {
    return core::Fail(
        listProjects(fmt::format("no project is named {} - give a project's whole name or its id; near matches: ",
                                 core::Quote(idOrName)),
                     near, 10));
  }
  if (matches->empty()) {
    return core::Fail(fmt::format("no project matching {} - use `corvane project list` to see available projects",
                                  core::Quote(idOrName)));
  }
  return core::Fail(listProjects(fmt::format("project name {} is ambiguous, candidates: ", core::Quote(idOrName)),
                                 *matches, matches->size()));
}

namespace {

// "name (owner id)" of each, joined by ", ", at most ten of them, after the
// words `said` holds; the runners' names and owners are the service's.
void listRunners(core::ErrorParts& said, const std::vector<const Runner*>& rs) {
  constexpr std::size_t most = 10;
  for (std::size_t i = 0; i < rs.size() && i < most; ++i) {
    if (i) said.emplace_back(", ");
    said.emplace_back(core::ServiceText(rs[i]->Name));
    said.emplace_back(" (owner ");
    said.emplace_back(rs[i]->UserID.empty() ? core::ErrorPart("-") : core::ServiceText(rs[i]->UserID));
    said.emplace_back(")");
  }
  if (rs.size() > most) said.emplace_back(fmt::format(" and {} more", rs.size() - most));
}

// How to name one of them: its own OWNER/NAME.
core::ServiceText qualified(const Runner& r) {
  return core::ServiceText((r.UserID.empty() ? "-" : r.UserID) + "/" + r.Name);
}

}  // namespace

namespace {

// The runner `text` names among `counted`, by OWNER/NAME (unless `nameOnly`)
// or by its whole name. A failure's hint names only what a request that
// carries what `use` says can take.
core::Result<Runner> chooseAmong(const std::vector<const Runner*>& counted, std::string_view text,
                                 const std::function<core::Result<std::string>()>& currentUser, RunnerUse use,
                                 bool nameOnly = false) {
  // An owner is a user id, or "-" for none; nothing before the "/" is no owner.
  if (auto slash = text.find('/'); !nameOnly && slash != std::string_view::npos && slash > 0) {
    const std::string_view owner = text.substr(0, slash), name = text.substr(slash + 1);
    for (const auto* r : counted) {
      if (r->Name == name && (owner == "-" ? r->UserID.empty() : r->UserID == owner)) return *r;
    }
  }
  std::vector<const Runner*> named;
  for (const auto* r : counted) {
    if (r->Name == text) named.push_back(r);
  }
  if (named.size() == 1) return *named.front();
  if (named.empty()) {
    if (counted.empty()) {
      return core::Fail(fmt::format("runner {} not found - no runners are registered (see 'corvane runner list')",
                                    core::Quote(text)));
    }
    core::ErrorParts said{fmt::format("runner {} not found - candidates: ", core::Quote(text))};
    listRunners(said, counted);
    // Where only the name is sent, OWNER/NAME of a repeated name is refused.
    said.emplace_back(use == RunnerUse::kNameOnly ? std::string("; give --runner NAME")
                                                  : fmt::format("; give --runner {}", kRunnerForms));
    return core::Fail(core::Said(std::move(said)));
  }
  // Runners of one name belong to several users (or one user has two): the
  // caller's own is meant when there is exactly one; a guess would send the
  // work to someone else's machine.
  auto me = currentUser();
  // A look-up that timed out is the failure to tell, not an ambiguity.
  if (!me && TimedOut(me.error())) return core::Fail(me.error());
  if (me && !me->empty()) {
    const Runner* mine = nullptr;
    std::size_t n = 0;
    for (const auto* r : named) {
      if (r->UserID == *me) {
        mine = r;
        ++n;
      }
    }
    if (n == 1) return *mine;
  }
  core::ErrorParts said{fmt::format("runner name {} is ambiguous, candidates: ", core::Quote(text))};
  listRunners(said, named);
  // Where the name alone is sent, the service is told no more than the
  // name: no form of --runner chooses one of them.
  if (use == RunnerUse::kNameOnly) {
    said.emplace_back(" - only a runner's name is sent here, so no --runner can tell them apart");
    return core::Fail(core::Said(std::move(said)));
  }
  said.emplace_back(" - choose one with --runner OWNER/NAME, for example --runner ");
  said.emplace_back(qualified(*named.front()));
  return core::Fail(core::Said(std::move(said)));
}

bool sameRunner(const Runner& a, const Runner& b) { return a.Name == b.Name && a.UserID == b.UserID; }

}  // namespace

core::Result<Runner> ChooseRunner(const std::vector<Runner>& runners, std::string_view text, RunnerUse use,
                                  const std::function<core::Result<std::string>()>& currentUser) {
  std::vector<const Runner*> all, owned;
  for (const auto& r : runners) {
    all.push_back(&r);
    if (!r.UserID.empty()) owned.push_back(&r);
  }
  if (use == RunnerUse::kOwnerOnly) {
    auto chosen = chooseAmong(owned, text, currentUser, use);
    if (chosen) return chosen;
    // A runner without an owner that the text names is there, but cannot
    // be sent: say so rather than that it is missing.
    auto ownerless = chooseAmong(all, text, currentUser, use);
    if (ownerless && ownerless->UserID.empty()) {
      return core::Fail(
          fmt::format("runner {} has no owner, and this command sends a runner's owner alone: it can use only a runner "
                      "with an owner (see 'corvane runner list')",
                      core::Quote(text)));
    }
    return chosen;
  }
  auto chosen = chooseAmong(all, text, currentUser, use);
  if (!chosen || use == RunnerUse::kNameAndOwner || chosen->Name == text) return chosen;
  // Only the name goes: OWNER/NAME stands only where the name alone
  // chooses the same runner, or the owner the user named would be dropped.
  auto byName = chooseAmong(all, chosen->Name, currentUser, use, /*nameOnly=*/true);
  if (byName && sameRunner(*byName, *chosen)) return chosen;
  if (!byName && TimedOut(byName.error())) return byName;
  core::ErrorParts said{fmt::format("runner {} cannot be chosen here: only a runner's name is sent, and {} alone ",
                                    core::Quote(text), core::Quote(chosen->Name))};
  if (byName) {
    said.emplace_back("means ");
    listRunners(said, {&*byName});
  } else {
    std::vector<const Runner*> named;
    for (const auto* r : all) {
      if (r->Name == chosen->Name) named.push_back(r);
    }
    said.emplace_back("could mean any of ");
    listRunners(said, named);
  }
  return core::Fail(core::Said(std::move(said)));
}

}  // namespace corvane
