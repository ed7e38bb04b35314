#!/usr/bin/env bash
# The whole test suite: dependencies, the format check of every C++ file,
# build, API document checks, every test through CTest, the API documents'
# linter and the contract check, the fuzz harnesses, the whole suite again
# built with clang under the sanitizers, and the Windows program's build
# with its tests and contract check under Wine.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/format-check.sh"
# The Windows program's libraries build beside the Linux build: their
# configure scripts leave cores idle that the compiler takes. Their log is
# shown when they are waited for, before the first tests run.
deps_log="$(mktemp)"
bash "$here/scripts/windows-deps.sh" >"$deps_log" 2>&1 &
deps_pid=$!
trap 'kill "$deps_pid" 2>/dev/null || true; rm -f "$deps_log"' EXIT
wait_windows_deps() {
  local rc=0
  wait "$deps_pid" || rc=$?
  cat "$deps_log"
  rm -f "$deps_log"
  return "$rc"
}
# A tree an earlier version of this script left with the thread-sanitizer
# test switched on builds it no more.
if grep -qx 'CORVANE_TSAN_TEST:BOOL=ON' "$here/build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$here" -B "$here/build" -DCORVANE_TSAN_TEST=OFF >/dev/null
fi
bash "$here/scripts/build.sh"
# The thread-sanitizer test of the dashboard's concurrent loads is outside
# the default build (it rebuilds the facade instrumented): it has a build
# folder of its own, where only it and what it needs are built.
tsan="$here/build-tsan"
if [ ! -f "$tsan/build.ninja" ]; then
  cmake -S "$here" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN_TEST=ON >/dev/null
fi
cmake --build "$tsan" -j "$(nproc)" --target tui_tsan_test
if [ -x "$here/tools/validate/validate.sh" ]; then
  bash "$here/tools/validate/validate.sh"
fi
wait_windows_deps
cd "$here/build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
(cd "$tsan" && ctest --output-on-failure --timeout 300 -R '^ConcurrentLoads\.')
# The API documents pass the linter, and the program agrees with them.
bash "$here/tools/lint/lint.sh"
bash "$here/tools/contract/contract.sh" --binary "$here/build/cmd/corvane/corvane"
# The fuzz harnesses as a regression test: a clang build folder of their
# own; every seed, then a fixed number of inputs from a fixed seed, so the
# same tree gives the same verdict. Exploration (fuzz/run.sh --explore) is
# not part of it.
bash "$here/fuzz/run.sh"
# The clang build of the whole tree, tests included, with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak checks: the suite under the second
# compiler and the sanitizers at once, in a build folder of its own.
bash "$here/scripts/sanitize.sh"
# The Windows program: cross-built with its tests, which run under Wine
# with the contract check.
bash "$here/scripts/build-windows.sh" --test
