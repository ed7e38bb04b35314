// project import: import a new project from a git repository.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::project {
namespace {

// Imports a git repository as a project. runImport fills the request from the flags, with two
// helpers working on the URL: RepoNameFromURL supplies a name when none is given, and
// NormalizeGitURL rewrites Bitbucket addresses and leaves those of other hosts as typed. The rest
// prints the created project and what the auto-sync choice means for later work.
constexpr std::string_view kBitbucketHost = "bitbucket.org";

struct ImportOptions {
  std::string name;
  std::string git_url;
  std::string branch;
  std::string key_id;
  std::string description;
  bool auto_sync = true;
};

// Leaves a URL that already ends in ".git" alone, so applying it twice does no harm.
std::string withGitSuffix(std::string s) {
  if (!s.ends_with(".git")) s += ".git";
  return s;
}

core::Status runImport(Invocation& inv, const corvane::Services& svc, const ImportOptions& o) {
  std::string name = o.name;
  if (name.empty()) {
    // Works on the URL as typed, and the progress line tells the user which name was picked.
    name = RepoNameFromURL(o.git_url);
    inv.out.Progress("Using repository name as project name: " + name);
  }
  inv.out.Progress("Importing project...");
  corvane::ImportProjectRequest req;
  req.Name = name;
  req.GitURL = NormalizeGitURL(o.git_url);
  // Empty without --branch, which the help text describes as the repository's default branch.
  req.GitBranch = o.branch;
  req.KeyID = o.key_id;
  // Without a description the request's field is left untouched and not set to an empty string.
  if (!o.description.empty()) req.Description = o.description;
  req.IsAutoSyncEnabled = o.auto_sync;

  auto project = svc.Projects().ImportProject(inv.ctx, std::move(req));
  if (!project) return core::Fail(core::Wrap(project.error(), "failed to import project"));

  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*project));
  inv.out.PrintSuccess("Project imported successfully!");
  inv.out.Println();
  inv.out.PrintLabelValue("ID", project->ID);
  inv.out.PrintLabelValue("Name", project->Name);
  inv.out.PrintLabelValue("Git URL", project->GitURL);
  inv.out.PrintLabelValue("Branch", project->GitBranch);
  // Shows the setting that was asked for, taken from the options and not from the reply.
  inv.out.PrintLabelValue("Auto-sync", o.auto_sync ? "true" : "false");
  if (!project->UserID.empty()) inv.out.PrintLabelValueMuted("User ID", project->UserID);
  inv.out.Println();
  if (o.auto_sync) {
    inv.out.PrintMuted("Repository will be mirrored to Gitea for task/PR operations.");
  } else {
    inv.out.PrintWarning("Auto-sync disabled. Tasks and PRs will not work until enabled.");
    // Uses the id from the reply, so the printed command can be run as it stands.
    inv.out.PrintMuted("Enable with: corvane project sync " + project->ID);
  }
  inv.out.Println();
  inv.out.PrintMuted("View tasks: corvane task list --project " + project->ID);
  return core::Ok();
}

constexpr const char* kImportLong = R"(Import a git repository into the platform as a project.

A git URL and the id of a registered git key are required. Without --name
the project is named after the repository. Register a key first with
'corvane key add' and take its id from 'corvane key list'.)";

constexpr const char* kImportExample =
    R"(  corvane project import --git-url https://github.com/acme/shop.git --key-id <key-id>

  # Custom name, explicit branch and a description (omit --branch to use the
  # repository's default branch)
  corvane project import --git-url https://github.com/acme/shop.git --key-id <key-id> \
    --name shop-api --branch develop --description "Shop backend")";

}  // namespace

std::string RepoNameFromURL(const std::string& raw) {
  std::string_view url = raw;
  // The length test keeps the bare text ".git" from being cut down to nothing.
  if (url.size() > 4 && url.ends_with(".git")) url.remove_suffix(4);
  const size_t cut = url.find_last_of("/:");
  // Without a separator the whole remaining text is the name: "shop.git" gives "shop".
  if (cut == std::string_view::npos) return std::string(url);
  return std::string(url.substr(cut + 1));
}

std::string NormalizeGitURL(const std::string& url) {
  if (url.find(kBitbucketHost) == std::string::npos) return url;
  if (url.find("@" + std::string(kBitbucketHost)) != std::string::npos) return withGitSuffix(url);
  const std::string prefix = "https://" + std::string(kBitbucketHost) + "/";
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  if (url.rfind(prefix, 0) == 0) {
    const std::string path = url.substr(prefix.size());
    // The workspace is the first path segment: "acme" from "acme/shop". If the path has no slash,
    // the whole of it is taken.
    const std::string workspace = path.substr(0, path.find('/'));
    return withGitSuffix("https://" + workspace + "@" + std::string(kBitbucketHost) + "/" + path);
  }
  return url;
}

void AddImportCmd(Command& group) {
  auto [cmd, o] = group.Add<ImportOptions>(
      {
          .use = "import",
          .short_help = "Import a new project from a git repository",
          .long_help = kImportLong,
          .example = kImportExample,
      },
      runImport);
  cmd.String("--name", &o.name, "Project name (default: inferred from repo)");
  cmd.String("--git-url", &o.git_url, "Git repository URL (required)").Required();
  cmd.String("--branch", &o.branch, "Git branch (default: the repository's default branch)");
  cmd.String("--key-id", &o.key_id, "Git key ID from 'corvane key list' (required)").Required();
  cmd.String("--description", &o.description, "Project description");
  // On by default, in line with the initial value in ImportOptions; --auto-sync=false leads to the
  // warning in runImport.
  cmd.Bool("--auto-sync", &o.auto_sync, "Enable auto-sync to mirror repo to Gitea (required for tasks/PRs)")
      .Default("true");
}

}  // namespace commands::project
