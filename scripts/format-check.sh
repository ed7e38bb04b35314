#!/usr/bin/env bash
# Checks that the C++ files a change touches are formatted as .clang-format
# says; the rest of the tree is left as it is. What counts as the change:
# every file that differs from BASE (the first argument, else
# $CORVANE_FORMAT_BASE, else the merge base with main, else the commit
# before HEAD), committed or not. --fix reformats those files instead.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
format=clang-format-19
command -v "$format" >/dev/null 2>&1 || { echo "format-check: $format not found; scripts/install-deps.sh installs it" >&2; exit 1; }
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "format-check: not a git checkout; nothing to compare" >&2
  exit 0
fi
base="${1:-${CORVANE_FORMAT_BASE:-}}"
if [ -z "$base" ]; then
  if git rev-parse -q --verify main >/dev/null && [ "$(git rev-parse HEAD)" != "$(git rev-parse main)" ]; then
    base="$(git merge-base HEAD main)"
  elif git rev-parse -q --verify HEAD~1 >/dev/null; then
    base=HEAD~1
  else
    exit 0
  fi
fi
mapfile -t files < <(
  { git diff --name-only --diff-filter=ACMR "$base" -- '*.cc' '*.h'
    git ls-files --others --exclude-standard -- '*.cc' '*.h'; } | sort -u)
[ ${#files[@]} -gt 0 ] || exit 0
if [ "$fix" = 1 ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
if ! "$format" --dry-run --Werror "${files[@]}"; then
  echo "format-check: run 'bash scripts/format-check.sh --fix $base' to format the files above" >&2
  exit 1
fi
