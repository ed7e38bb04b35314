// What the rule commands share.
#pragma once

#include <string>

#include "internal/core/error.h"
#include "internal/corvane/maintain_records.h"

namespace commands {
struct Invocation;
}

namespace commands::maintain {

// One rule of a list; the draft mark only when `draftMark`.
void PrintRuleLine(const Invocation& inv, const corvane::MaintainRule& rule, bool draftMark);
void PrintRuleDetails(const Invocation& inv, const corvane::MaintainRule& rule);
// A rule definition file, whole and unparsed.
core::Result<std::string> ReadMarkdownFile(const std::string& path);

}  // namespace commands::maintain
