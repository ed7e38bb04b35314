#!/usr/bin/env bash
# Runs a command on a pseudo-terminal of its own, for the Windows tests that
# need a console: Wine gives a program one only when its output is a
# terminal, which CTest's is not. Fails when the command fails, and when it
# skips a test, so that a test still finding no console cannot pass unseen.
set -euo pipefail
command=$(printf '%q ' "$@")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
script --quiet --return --flush --command "$command" /dev/null </dev/null >"$log" 2>&1 || status=$?
tr -d '\r' <"$log"
if grep -q '\[  SKIPPED \]' "$log"; then
  echo "in-terminal.sh: a test was skipped on the terminal" >&2
  exit 1
fi
exit "$status"
