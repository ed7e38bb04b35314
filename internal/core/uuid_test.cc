/*
 * Runs a table of accepted and refused texts through IsUUIDText, covering both letter cases, wrong
 * lengths, a wrong separator and non-hex characters.
 */
#include "internal/core/uuid.h"

#include <gtest/gtest.h>

namespace {

TEST(IsUUIDText, AcceptsOnlyTheHyphenatedHexForm) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"123e4567-e89b-12d3-a456-426614174000", true},   {"123E4567-E89B-12D3-A456-426614174000", true},
      {"123e4567e89b12d3a456426614174000", false},       // no hyphens
      {"123e4567-e89b-12d3-a456-42661417400", false},    // one digit short
      {"123e4567-e89b-12d3-a456-4266141740000", false},  // one too many
      {"123e4567-e89b-12d3-a456_426614174000", false},   // wrong separator
      {"g23e4567-e89b-12d3-a456-426614174000", false},   // not hex
      {"{23e4567-e89b-12d3-a456-426614174000", false},  {"", false},
  };
  // Prints the text on failure, and the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(core::IsUUIDText(c.text), c.want) << c.text;
}

}  // namespace
