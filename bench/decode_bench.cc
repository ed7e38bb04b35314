// Decoding a 10,000-project page (the reply of `project list` at its
// largest) through the generated models, against `curl | jq .` on the same
// document, with the decoder's peak memory.
//   decode_bench [file]             write the page, measure, report; exit 1
//                                   when a goal is missed
//   decode_bench --decode <file>    (internal) read and decode once
//   decode_bench --idle             (internal) the baseline memory
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clients/runtime/call.h"
#include "clients/tamsel/model_paginated_project_info_response.h"

// Measures the decoder in fresh processes of this same binary, so that each run's peak memory is
// its own. The plain run writes a synthetic page, spawns itself once with --idle for the baseline
// and kRuns times with --decode, and parses the one line each child prints, milliseconds then peak
// KB. It keeps the best time and the highest peak, times the shell pipeline on the same file, and
// turns both results into ratios. What DecodeOnce and the --idle branch print must stay in step
// with the scan in Spawn.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Page = clients::tamsel::PaginatedProjectInfoResponse;

// Both goals are inclusive upper bounds: a decode of 80 ms against a reference of 200 ms gives
// 0.40 and still passes.
constexpr double kSpeedGoal = 0.4;   // decode time over the reference's
constexpr double kMemoryGoal = 3.0;  // peak memory over the page size
constexpr int kRuns = 3;             // best of

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// A page as the service sends it: every field of a project set.
std::string MakePage(int n) {
  std::string s = "{\"docs\":[";
  // Must hold one whole project with its comma: snprintf cuts longer text silently, which would
  // leave broken JSON in the page.
  char buf[2048];
  for (int i = 0; i < n; ++i) {
    // Arguments are matched to placeholders by position, so a new field needs both in the same
    // place. The id is 20 fixed characters plus four digits, which is why i is taken modulo 10000.
    // For i = 1 the hash is 7919, or 1eef in hex, padded with zeros to 40 characters.
    std::snprintf(buf, sizeof buf,
                  "%s{\"id\":\"66a1b2c3d4e5f6a7b8c9%04d\",\"userId\":\"user-%d\",\"name\":\"project-%d\","
                  "\"description\":\"A project about thing %d with some words\",\"keyId\":\"key-%d\","
                  "\"gitUrl\":\"https://github.com/org-%d/repo-%d.git\",\"gitHash\":\"%040x\",\"gitBranch\":\"main\","
                  "\"runnerName\":\"runner-%d\",\"setupCommand\":\"pip install -r requirements.txt\","
                  "\"cleanCommand\":\"make clean\",\"compileCommand\":\"make -j8\","
                  "\"perfCommand\":\"python bench.py --iterations 10\",\"unitTestCommand\":\"pytest -q\","
                  "\"createdAt\":\"2025-03-04T05:06:07.123Z\",\"updatedAt\":\"2025-03-05T05:06:07.123Z\","
                  "\"isAutoSyncEnabled\":%s,\"agentValidateCompilation\":true,\"agentValidateUnitTest\":false,"
                  "\"agentValidateBenchmark\":true,\"autoPublish\":false,\"numOfConstructs\":%d,\"numOfSpecs\":%d,"
                  "\"hasScores\":true,\"hasComparisonScores\":false,\"hasValidations\":true,"
                  "\"filterResults\":{\"language\":\"python\",\"score\":%d.5,\"tags\":[\"a\",\"b\",%d]},"
                  "\"relatedProjects\":[\"p-%d\",\"p-%d\"]}",
                  i ? "," : "", i % 10000, i % 50, i, i, i % 7, i % 97, i, i * 7919u, i % 5, i % 2 ? "false" : "true",
                  i % 300, i % 40, i, i, i + 1, i + 2);
    s += buf;
  }
  std::snprintf(buf, sizeof buf,
                "],\"totalDocs\":%d,\"limit\":%d,\"totalPages\":1,\"hasPrevPage\":false,\"hasNextPage\":false,"
                "\"page\":1,\"pagingCounter\":1,\"prevPageNumber\":null,\"nextPageNumber\":null}",
                n, n);
  return s + buf;
}

// The process's own peak resident memory (a spawned child's rusage may
// still count its parent's pages).
long PeakKB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The offset 6 skips "VmHWM:"; strtol then passes over the blanks and stops at the unit, so
    // "VmHWM:  20480 kB" gives 20480.
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

int DecodeOnce(const char* path) {
  // Read as the transport holds a reply: one buffer of its exact size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opening at the end makes the position the file size, so the buffer is allocated once and does
  // not grow.
  std::string body(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  // The clock starts after the read, so file I/O stays out of the time while the body still counts
  // towards the peak.
  auto t0 = Clock::now();
  std::optional<Page> page;
  auto st = clients::runtime::DecodeResult<Page>(body, &page);
  auto t1 = Clock::now();
  // A page without projects counts as a failure too; otherwise a decode that produced nothing
  // could post a good time.
  if (!st || !page || page->GetDocs().empty()) {
    std::fprintf(stderr, "decode failed: %s\n", st ? "no projects" : st.error().Text().c_str());
    return 1;
  }
  std::printf("%.3f %ld\n", Ms(t0, t1), PeakKB());
  return 0;
}

// The defaults describe a child that was not started: status -1 and no measurements.
struct Child {
  int status = -1;
  double ms = 0;
  long peak_kb = 0;
};

// Runs args[0] with its standard output on a pipe and waits for it. The first entry must be a
// path, because posix_spawn does not search PATH.
Child Spawn(const std::vector<std::string>& args) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn call; the list must end in a null
  // pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to drop its own write end, or the read loop below would never see the end of
  // the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return c;
  }
  // Drain the pipe before waiting: a child blocked on a full pipe could not exit, and waitpid
  // would hang.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and is reported as -1.
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::sscanf(out.c_str(), "%lf %ld", &c.ms, &c.peak_kb);
  return c;
}

std::string Self() {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

double LoadAverage() {
  double l[1] = {0};
  return getloadavg(l, 1) == 1 ? l[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--decode") return DecodeOnce(argv[2]);
  if (argc > 1 && std::string(argv[1]) == "--idle") {
    std::printf("0 %ld\n", PeakKB());
    return 0;
  }

  std::string path = argc > 1 ? argv[1] : "/tmp/corvane-decode-bench.json";
  std::string text = MakePage(10000);
  // The temporary stream is closed at the end of this statement, so the page is on file before a
  // child opens it.
  std::ofstream(path, std::ios::binary) << text;
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("document: %s, %.1f MB, 10000 projects\n", path.c_str(), mb);
  std::printf("machine: %u cores, load average %.2f\n", std::thread::hardware_concurrency(), LoadAverage());

  const std::string self = Self();
  Child idle = Spawn({self, "--idle"});
  double best = 1e30;
  long peak_kb = 0;
  for (int i = 0; i < kRuns; ++i) {
    Child d = Spawn({self, "--decode", path});
    if (d.status != 0) {
      std::fprintf(stderr, "decoding failed\n");
      return 1;
    }
    best = std::min(best, d.ms);
    // Time keeps the minimum, since other load only adds to it; memory keeps the maximum, the less
    // flattering figure.
    peak_kb = std::max(peak_kb, d.peak_kb);
  }

  const std::string ref = "curl -s 'file://" + path + "' | jq . > /dev/null";
  double ref_best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    int rc = std::system(ref.c_str());
    auto t1 = Clock::now();
    if (rc != 0) {
      std::fprintf(stderr, "reference failed (status %d): %s\n", rc, ref.c_str());
      return 1;
    }
    ref_best = std::min(ref_best, Ms(t0, t1));
  }

  const double ratio = best / ref_best;
  // Kilobytes become millions of bytes, the unit of mb. With 4000 KB idle and 28000 KB at peak
  // this is 24000 * 1024 / 1e6 = 24.6, or 2.46 times a 10 MB page.
  const double peak_mb = static_cast<double>(peak_kb - idle.peak_kb) * 1024 / 1e6;
  const double mem_ratio = peak_mb / mb;
  std::printf("decode: %.0f ms; %s: %.0f ms; ratio %.2f (goal <= %.2f)\n", best, ref.c_str(), ref_best, ratio,
              kSpeedGoal);
  std::printf(
      "peak memory of the decoding, body included: %.1f MB over a %.1f MB idle process = %.2fx the page "
      "(goal <= %.1fx)\n",
      peak_mb, static_cast<double>(idle.peak_kb) * 1024 / 1e6, mem_ratio, kMemoryGoal);
  bool ok = ratio <= kSpeedGoal && mem_ratio <= kMemoryGoal;
  std::printf("%s\n", ok ? "goals met" : "goal missed");
  return ok ? 0 : 1;
}
