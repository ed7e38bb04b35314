#!/usr/bin/env bash
# Checks that every C++ file of the tree (*.cc, *.h: the tracked ones and new
# ones not yet added, none ignored) is formatted as .clang-format says; --fix
# formats them all in place instead. Nothing tracked is generated or vendored:
# the generated clients are written into the build tree.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
if [ $# -gt 0 ]; then
  echo "usage: bash scripts/format-check.sh [--fix]" >&2
  exit 2
fi
format=clang-format-19
command -v "$format" >/dev/null 2>&1 || { echo "format-check: $format not found; scripts/install-deps.sh installs it" >&2; exit 1; }
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format-check: not a git checkout; no tracked files to check" >&2
  exit 0
fi
files=()
while IFS= read -r -d '' f; do
  # A tracked file deleted from the working tree is no longer there to check.
  if [ -f "$f" ]; then files+=("$f"); fi
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cc' '*.h' | sort -zu)
[ ${#files[@]} -gt 0 ] || exit 0
# One formatter per processor, a few dozen files each: the whole tree takes
# seconds.
if [ "$fix" = 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$format" -i
  exit 0
fi
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$format" --dry-run --Werror; then
  echo "format-check: run 'bash scripts/format-check.sh --fix' to format the files above" >&2
  exit 1
fi
