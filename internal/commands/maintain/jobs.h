// What the scan and sync commands share: the listing and the wait. Both jobs
// are background runs of the review service that end "done", "failed" or
// "cancelled".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/maintain_records.h"
#include "internal/corvane/streams.h"

namespace cliio {
class Printer;
}

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::maintain {

struct JobListOptions {
  std::string project;
  int page = 1;
  int per_page = 20;
  bool all = false;
};
void AddJobListFlags(Command& cmd, JobListOptions& o);

// The words that differ between the two kinds of job.
struct JobWords {
  const char* noun;    // "scan"
  const char* plural;  // "scans": progress, title and the empty line
  const char* title;   // "Scans"
};

// A page, its records built as they are printed.
template <class Job>
using JobPageStreamer = std::function<core::Result<corvane::StreamedPage<corvane::MaintainPage<Job>, Job>>(
    const core::Context&, const std::string& projectID, std::int64_t page, std::int64_t perPage)>;

// `stream` reads the page asked for, and each page of the walk for --all.
template <class Job>
core::Status ListJobs(Invocation& inv, const corvane::Services& svc, const JobListOptions& o, const JobWords& words,
                      const JobPageStreamer<Job>& stream, const std::function<std::string(const Job&)>& meta);

// Polls every 5 seconds until the job is "done", "failed" or "cancelled",
// the time-out passes or the context ends. `last` is the last state seen (if
// any). A job that ends in another state than "done" gives "<noun> <state>".
template <class Job>
core::Status WaitForJob(const cliio::Printer& out, const core::Context& ctx, const JobWords& words,
                        std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval,
                        const std::function<core::Result<std::optional<Job>>(const core::Context&)>& find,
                        std::optional<Job>& last);

// What `run --wait` does with the wait's outcome: in JSON mode the job is
// still the document, in text mode the error gets a line of its own.
template <class Job>
core::Status ReportFailedWait(const cliio::Printer& out, const JobWords& words, const Job& shown,
                              const core::Error& err);

}  // namespace commands::maintain
