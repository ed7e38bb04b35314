#!/usr/bin/env bash
# Runs a GoogleTest program under its emulator, for CTest:
#   wine-test.sh <emulator> <program> <arguments...>
# On a busy machine a Wine start now and then fails with no output, or takes
# minutes. CTest reads the list of a program's tests (--gtest_list_tests)
# before any test runs, and one list that cannot be read fails the whole
# run: the list is read once more then, each attempt bounded. A test whose
# program ended before any test began (no "[==========]" in its output) is
# started once more too. One that ran keeps its verdict: a test that fails
# fails. A list that fails twice fails, the first attempt's output on
# standard error and the second's where CTest shows it; a test's attempts
# are written one after the other.
set -uo pipefail
emulator="$1"
shift
listing=0
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && listing=1
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if [ "$listing" = 0 ]; then
  # Written as it comes, so a test that CTest stops at its time-out leaves
  # what it wrote in the log.
  "$emulator" "$@" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" != 0 ] && ! grep -q '^\[==========\]' "$out"; then
    echo "wine-test.sh: $1 ended with status $status before a test began; once more." >&2
    exec "$emulator" "$@"
  fi
  exit "$status"
fi

limit="${CORVANE_TEST_LIST_TIMEOUT:-120}"
status=0
timeout --kill-after=10 "$limit" "$emulator" "$@" >"$out" || status=$?
if [ "$status" != 0 ]; then
  {
    echo "wine-test.sh: listing the tests of $1 failed (status $status$([ "$status" = 124 ] && echo ", timed out after ${limit}s")); once more. Its output:"
    sed 's/^/    /' "$out"
  } >&2
  status=0
  timeout --kill-after=10 "$limit" "$emulator" "$@" >"$out" || status=$?
fi
cat "$out"
exit "$status"
