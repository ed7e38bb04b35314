#!/usr/bin/env bash
# The whole test suite: dependencies, the format check of changed files,
# build, API document checks, every test through CTest, the API documents'
# linter and the contract check, the fuzz harnesses, and the whole suite
# again built with clang under the sanitizers.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/format-check.sh"
bash "$here/scripts/build.sh"
# The thread-sanitizer test of the dashboard's concurrent loads is outside
# the default build (it rebuilds the facade instrumented); CI builds it here
# and CTest runs it with the rest.
cmake -S "$here" -B "$here/build" -DCORVANE_TSAN_TEST=ON >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target tui_tsan_test
if [ -x "$here/tools/validate/validate.sh" ]; then
  bash "$here/tools/validate/validate.sh"
fi
cd "$here/build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
# The API documents pass the linter, and the program agrees with them.
bash "$here/tools/lint/lint.sh"
bash "$here/tools/contract/contract.sh" --binary "$here/build/cmd/corvane/corvane"
# The fuzz harnesses: a clang build folder of their own, a few seconds each.
bash "$here/fuzz/run.sh"
# The clang build of the whole tree, tests included, with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak checks: the suite under the second
# compiler and the sanitizers at once, in a build folder of its own.
bash "$here/scripts/sanitize.sh"
