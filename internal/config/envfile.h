// Edits of the configuration file. Every write replaces the file atomically,
// owner-only, in a folder created owner-only; a file that exists but cannot
// be read, or that its owner made read-only, is never overwritten. Each edit
// holds the file's lock (named <path>.lock beside it, and gone again once the
// edit ends) from its read to its rename, waiting at most kLockWait for
// another writer, and then fails naming the file. The end of the edit's
// context ends that wait with the context's error, the file unchanged.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace config {

// A configuration file is a few hundred bytes; anything past this is no
// configuration and is refused rather than read into memory.
inline constexpr std::size_t kMaxEnvFileSize = std::size_t{1} << 20;

// How long an edit waits for another writer of the same file.
inline constexpr std::chrono::milliseconds kLockWait{10000};

// The content of the configuration file (or of a template for one) at
// `path`, none when nothing is there. Every reader of those files comes
// here: the open never blocks, anything but a regular file or a link to one
// is refused, and so is a file over kMaxEnvFileSize. The error's text is the
// reason alone ("permission denied", "not a regular file"), for the caller
// to put after its own "failed to read <path>"; a UTF-16 file fails with
// UTF16FileError(path), a whole message of its own.
core::Result<std::optional<std::string>> ReadEnvFile(const std::string& path);

// A configuration file saved as UTF-16 (it starts with FF FE or FE FF),
// which the KEY=value reader would take for no lines at all. Read and write
// refuse it with this error, naming the file.
class UTF16File : public core::Error::Node {
 public:
  explicit UTF16File(std::string path) : path_(std::move(path)) {}
  std::string Text() const override;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
core::Error UTF16FileError(std::string path);

// `err` with a UTF-16 refusal of the file opened as `opened` naming it as
// `shown`, the path the user gave; other errors as they are.
core::Error NameFileAs(core::Error err, const std::string& opened, const std::string& shown);

// The sample written when a configuration file has to be created.
const std::string& SampleConfig();

// Sets each of `updates` (in place where the key has a line, else appended in
// key order) and drops every line of a key in `removals`; comments and other
// lines stay, and a CRLF file stays CRLF. Trailing blank lines are dropped;
// the file ends with a newline. A missing file is created, unless `create`
// is false: then neither it nor its folder is made.
core::Status UpdateEnvFile(const core::Context& ctx, const std::string& path,
                           const std::map<std::string, std::string>& updates, const std::vector<std::string>& removals,
                           bool create = true);

// What SetEnvValue did beyond setting its key.
struct SetResult {
  // The deployment whose key the file held: the value moved the file to
  // another deployment, so the key's lines were dropped too. Empty when the
  // key stayed.
  std::string dropped_key_of;
};

// Sets one key: every line of that key is replaced (keeping a "\r" it ended
// with), or the line is appended; every line of a key in `removals` is
// dropped, and so is every CORVANE_API_KEY line when the change moves the
// file to another deployment than the one its key was for
// (KeyForAnotherDeployment). The file ends with a line end (CRLF in a CRLF
// file); every other byte stays. A missing file is first filled with the
// sample (or, for a file in the working directory, with a ./.env.example
// there). `workdir` is the working folder whose .env.example counts.
core::Result<SetResult> SetEnvValue(const core::Context& ctx, const std::string& path, const std::string& key,
                                    const std::string& value, const std::string& workdir = ".",
                                    const std::vector<std::string>& removals = {});

// Creates the file at `path` from the sample (or the working directory's
// .env.example, for a file in the working directory).
core::Status CreateEnvFromExample(const core::Context& ctx, const std::string& path, const std::string& workdir = ".");

// The folder part of a path ("" when there is none).
std::string DirOf(const std::string& path);

}  // namespace config
