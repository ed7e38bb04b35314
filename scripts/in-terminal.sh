#!/usr/bin/env bash
# Runs a GoogleTest program (with its emulator) on a pseudo-terminal of its
# own, for the Windows tests that need a console: Wine gives a program one
# only when its output is a terminal, which CTest's is not. Fails when a test
# fails, and when one is skipped, so that a test still finding no console
# cannot pass unseen. The program's report is read from its XML file: on the
# console its text comes out mixed with the console's own sequences.
set -euo pipefail
report="in-terminal-$$.xml"  # in the working folder, which the emulator sees too
log=$(mktemp)
trap 'rm -f "$log" "$report"' EXIT
command=$(printf '%q ' "$@" --gtest_color=no "--gtest_output=xml:$report")
status=0
script --quiet --return --flush --command "$command" /dev/null </dev/null >"$log" 2>&1 || status=$?
if [ ! -s "$report" ]; then
  tr -d '\r' <"$log"
  echo "in-terminal.sh: no test report (status $status)" >&2
  exit 1
fi
tr -d '\r' <"$log" | tail -n 50
grep -o '<testcase [^>]*' "$report" | sed 's/ file="[^"]*"//; s/ line="[^"]*"//'
if grep -q 'result="skipped"' "$report"; then
  echo "in-terminal.sh: a test was skipped on the terminal" >&2
  exit 1
fi
if [ "$status" != 0 ] || grep -q '<failure' "$report"; then
  echo "in-terminal.sh: a test failed (status $status)" >&2
  exit 1
fi
