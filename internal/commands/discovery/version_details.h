// The version details block, shared by get, create and update.
#pragma once

#include <map>
#include <string>

#include "internal/corvane/discovery.h"

namespace commands {
struct Invocation;
}

namespace commands::discovery {

void PrintVersionDetails(const Invocation& inv, const corvane::DiscoveryVersion& v);
// "map[a:1.5 b:2e-05]": names in order, each number in its shortest form,
// in exponent form below 1e-4 and from 1e6.
std::string MetricMapText(const std::map<std::string, double>& values);

}  // namespace commands::discovery
