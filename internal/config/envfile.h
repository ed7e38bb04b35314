// Edits of the configuration file. Every write replaces the file atomically,
// owner-only, in a folder created owner-only; a file that exists but cannot
// be read is never overwritten.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/error.h"

namespace config {

// A configuration file is a few hundred bytes; anything past this is no
// configuration and is refused rather than read into memory.
inline constexpr std::size_t kMaxEnvFileSize = std::size_t{1} << 20;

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
// lines stay. Trailing blank lines are dropped; the file ends with a newline.
core::Status UpdateEnvFile(const std::string& path, const std::map<std::string, std::string>& updates,
                           const std::vector<std::string>& removals);

// Sets one key: every line of that key is replaced, or the line is appended;
// every line of a key in `removals` is dropped.
// A missing file is first filled with the sample (or, for a file in the
// working directory, with a ./.env.example there).
// `workdir` is the working folder whose .env.example counts.
core::Status SetEnvValue(const std::string& path, const std::string& key, const std::string& value,
                         const std::string& workdir = ".", const std::vector<std::string>& removals = {});

// Creates the file at `path` from the sample (or the working directory's
// .env.example, for a file in the working directory).
core::Status CreateEnvFromExample(const std::string& path, const std::string& workdir = ".");

// The folder part of a path ("" when there is none).
std::string DirOf(const std::string& path);

}  // namespace config
