// Starting a validation run and following it: shared by 'validation run'
// and 'target validate', which differ only in a few texts.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "internal/core/error.h"

namespace commands {
struct Invocation;
}
namespace corvane {
class Services;
}

namespace commands::validation {

struct StartOptions {
  std::string project;
  std::vector<std::string> targets;
  std::vector<std::string> versions;
  std::string types = "compile,test,benchmark";
  bool original = false;
  std::string runner;
  bool wait = false;
  std::chrono::nanoseconds timeout = std::chrono::minutes(20);
};

// The service's validation kind for a --types word, or "" for none.
std::string ValidationTypeFor(const std::string& word);
// "Compile", "Test", "Benchmark" or the type unchanged.
std::string ValidationTypeLabel(const std::string& type);

// The flag checks, made before the services are asked for.
core::Status CheckStart(const Invocation& inv, const StartOptions& o);
// fromTarget: the texts of 'target validate'.
core::Status StartValidation(Invocation& inv, const corvane::Services& svc, const StartOptions& o, bool fromTarget);

}  // namespace commands::validation
