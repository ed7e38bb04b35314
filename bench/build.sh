#!/usr/bin/env bash
# Cold build cost: configures a fresh build directory, builds the binary and
# every test with ccache off, and prints the wall time, the CPU time the
# build log records, and the ten costliest steps.
#
# Usage: bench/build.sh [jobs] [cmake args...]      (jobs default: nproc)
# Environment:
#   BUILD_DIR  build directory (default: a fresh one under /tmp, removed after)
#   CPUS       run the build on these cores only, e.g. CPUS=0,1 (taskset)
#   TARGET     what to build (default: all)
# A shared machine makes wall times noisy; the CPU-second sum is the steadier
# figure to compare.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${1:-$(nproc)}"
[ $# -gt 0 ] && shift
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "jobs must be a positive number, got '$jobs'" >&2
  exit 2
fi

keep=1
dir="${BUILD_DIR:-}"
if [ -z "$dir" ]; then
  dir="$(mktemp -d /tmp/corvane-build-bench.XXXXXX)"
  keep=0
fi
rm -rf "$dir"
trap '[ "$keep" = 1 ] || rm -rf "$dir"' EXIT

pin=()
if [ -n "${CPUS:-}" ]; then
  pin=(taskset -c "$CPUS")
fi

export CCACHE_DISABLE=1
t0=$(date +%s.%N)
"${pin[@]}" cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
t1=$(date +%s.%N)
"${pin[@]}" cmake --build "$dir" -j "$jobs" --target "${TARGET:-all}" >"$dir/build-output.txt" 2>&1 || {
  tail -n 40 "$dir/build-output.txt" >&2
  echo "build failed" >&2
  exit 1
}
t2=$(date +%s.%N)

# .ninja_log (v5): start end mtime output cmdhash, times in ms. A step with
# several outputs appears once per output; count it once.
awk -v t0="$t0" -v t1="$t1" -v t2="$t2" -v jobs="$jobs" \
    -v cpus="${CPUS:-all}" '
  /^#/ { next }
  {
    key = $1 " " $2 " " $5
    if (key in seen) next
    seen[key] = 1
    d = ($2 - $1) / 1000.0
    total += d; n++
    cost[n] = d; name[n] = $4
  }
  END {
    cfg = t1 - t0; wall = t2 - t1
    printf "jobs %d, cores %s\n", jobs, cpus
    printf "configure      %7.1f s\n", cfg
    printf "build (wall)   %7.1f s  (%d min %02d s)\n", wall, int(wall / 60), int(wall) % 60
    printf "build (CPU)    %7.1f s over %d steps\n", total, n
    # ten costliest steps
    for (k = 0; k < 10 && k < n; k++) {
      best = 0
      for (i = 1; i <= n; i++) if (!(i in used) && (best == 0 || cost[i] > cost[best])) best = i
      used[best] = 1
      printf "  %6.1f s  %s\n", cost[best], name[best]
    }
  }' "$dir/.ninja_log"
