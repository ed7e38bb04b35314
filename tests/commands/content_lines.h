// Code and prose that the platform makes for the user to use, as the
// commands that show such text must print it: whole, but for credentials.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "fuzz/ordinary_text.h"

namespace content_lines {

// Lines shown byte for byte: the diff lines of the ordinary text the
// maskers are checked on.
inline const std::vector<std::string> kKept(std::begin(ordinary_text::kCode) + 4,
                                            std::begin(ordinary_text::kCode) + 12);

// A credential planted in a line, and the line as it is shown.
struct Planted {
  std::string line, secret, shown;
};
inline const std::vector<Planted> kPlanted = {
    {"+GITHUB_TOKEN = \"ghp_aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5\"  # oops", "ghp_aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5",
     "+GITHUB_TOKEN = \"[REDACTED]\"  # oops"},
    {"+db = \"postgres://app:Hunter2Pw@db.internal/app\"", "Hunter2Pw",
     "+db = \"postgres://app:xxxxx@db.internal/app\""},
};

// All of them, one a line, as a diff.
inline std::string Diff() {
  std::string d;
  for (const auto& l : kKept) d += l + "\n";
  for (const auto& p : kPlanted) d += p.line + "\n";
  return d;
}

// A reply's entry for one changed file holding Diff().
inline nlohmann::json DiffEntry() {
  return {{"path", "db.py"}, {"status", "modified"}, {"additions", 1},
          {"deletions", 1},  {"changes", 2},         {"diff", Diff()}};
}

// Every kept line is printed whole, each planted credential masked alone.
inline void ExpectShown(const std::string& out) {
  using ::testing::HasSubstr;
  using ::testing::Not;
  for (const auto& l : kKept) EXPECT_THAT(out, HasSubstr(l + "\n"));
  for (const auto& p : kPlanted) {
    EXPECT_THAT(out, HasSubstr(p.shown + "\n"));
    EXPECT_THAT(out, Not(HasSubstr(p.secret)));
  }
}

}  // namespace content_lines
