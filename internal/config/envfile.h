// Edits of the configuration file. Every write replaces the file atomically,
// owner-only, in a folder created owner-only; a file that exists but cannot
// be read is never overwritten.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "internal/core/error.h"

namespace config {

// The sample written when a configuration file has to be created.
const std::string& SampleConfig();

// Sets each of `updates` (in place where the key has a line, else appended in
// key order) and drops every line of a key in `removals`; comments and other
// lines stay. Trailing blank lines are dropped; the file ends with a newline.
core::Status UpdateEnvFile(const std::string& path, const std::map<std::string, std::string>& updates,
                           const std::vector<std::string>& removals);

// Sets one key: every line of that key is replaced, or the line is appended.
// A missing file is first filled with the sample (or, for a file in the
// working directory, with a ./.env.example there).
// `workdir` is the working folder whose .env.example counts.
core::Status SetEnvValue(const std::string& path, const std::string& key, const std::string& value,
                         const std::string& workdir = ".");

// Creates the file at `path` from the sample (or the working directory's
// .env.example, for a file in the working directory).
core::Status CreateEnvFromExample(const std::string& path, const std::string& workdir = ".");

// The folder part of a path ("" when there is none).
std::string DirOf(const std::string& path);

}  // namespace config
