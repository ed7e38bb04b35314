#!/usr/bin/env bash
# The generated client at the tree's final size: writes a synthetic document
# (434 operations, 1,500 models by default), then times a cold build of its
# client library, one file that includes a single tag header, and a link of
# the whole client, on two cores unless told otherwise.
#
# Usage: bench/synthetic.sh [jobs] [synth_doc.py args...]   (jobs default 2)
# Environment: CPUS (default 0,1), FULL=1 to build the whole tree as well
# (binary, every test, and the synthetic client), BUILD_DIR as bench/build.sh.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${1:-2}"
[ $# -gt 0 ] && shift
work="$(mktemp -d /tmp/corvane-synth.XXXXXX)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/bench/synth_doc.py" "$@" >"$work/synth.yaml"
t0=$(date +%s.%N)
/usr/bin/python3 "$here/tools/openapi-gen/gen.py" --doc "$work/synth.yaml" --out "$work/gen" >/dev/null
t1=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v d="$work/gen" 'BEGIN { printf "generator      %7.1f s\n", b - a }'
echo "generated      $(ls "$work/gen" | wc -l) files, $(ls "$work/gen"/*.cc | wc -l) units"
target=synth_bench
[ "${FULL:-0}" = 1 ] && target=all
CPUS="${CPUS:-0,1}" TARGET="$target" bash "$here/bench/build.sh" "$jobs" -DCORVANE_SYNTH_DOC="$work/synth.yaml"
