#!/usr/bin/env bash
# Builds the whole tree with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (LeakSanitizer with them) in a build folder of
# its own and runs every test there once. Any report fails the test it
# happens in.
#   CORVANE_SANITIZE_BUILD  build folder (default: build-sanitize in the tree)
#   CORVANE_SANITIZE_JOBS   parallel jobs (default: all cores)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# ccache: paths below the clone are hashed relative to it, and the working
# directory is left out, so another clone on this machine hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
build="${CORVANE_SANITIZE_BUILD:-$here/build-sanitize}"
jobs="${CORVANE_SANITIZE_JOBS:-$(nproc)}"
command -v clang++-19 >/dev/null 2>&1 || { echo "sanitize: clang++-19 not found; scripts/install-deps.sh installs it" >&2; exit 1; }
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-19 \
    -DCORVANE_SANITIZE=ON >/dev/null
fi
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="report_objects=1"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
