// Time-stamp texts of the facade's records.
#pragma once

#include <string>

#include "internal/core/time.h"

namespace corvane {

// The time in UTC to the whole second with "Z" (project, changeset and key
// records).
std::string StampZ(const core::Time& t);

// RFC 3339 to the whole second: "" for the zero time, "Z" for a zero offset,
// else the offset as +hh:mm / -hh:mm.
std::string FmtTime(const core::Time& t);

// As FmtTime but the zero time is written too (log lines).
std::string RFC3339Seconds(const core::Time& t);

}  // namespace corvane
