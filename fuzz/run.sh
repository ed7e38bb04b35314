#!/usr/bin/env bash
# Builds the fuzz harnesses with clang in a build folder of their own and
# runs each for a few seconds over its seed corpus. Fails on a crash, a
# sanitizer report or an oracle failure; the input that did it is kept in
# <build>/fuzz-artifacts.
#   CORVANE_FUZZ_BUILD    build folder (default: build-fuzz in the tree)
#   CORVANE_FUZZ_SECONDS  run time of each harness (default: 5)
#   CORVANE_FUZZ_SECRETS_SECONDS  run time of the secrets harness (default:
#                         60: a fault undone on purpose in the masker is
#                         found within about 30 s)
#   CORVANE_FUZZ_OWN_SECONDS  run time of the secrets harness's own-secrets
#                         mode (default: 90: each fault it is there for,
#                         undone on purpose, was found from no seeds within
#                         45 s on one core; twice that)
#   CORVANE_FUZZ_JOBS     parallel compile jobs (default: all cores)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# ccache: paths below the clone are hashed relative to it, and the working
# directory is left out, so another clone on this machine hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
build="${CORVANE_FUZZ_BUILD:-$here/build-fuzz}"
seconds="${CORVANE_FUZZ_SECONDS:-5}"
secrets_seconds="${CORVANE_FUZZ_SECRETS_SECONDS:-60}"
own_seconds="${CORVANE_FUZZ_OWN_SECONDS:-90}"
jobs="${CORVANE_FUZZ_JOBS:-$(nproc)}"

cxx=""
for c in clang++-19 clang++; do
  if command -v "$c" >/dev/null 2>&1; then
    cxx="$c"
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "fuzz: no clang++ found; scripts/install-deps.sh installs it" >&2
  exit 1
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DCORVANE_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers

mkdir -p "$build/fuzz-artifacts"
passed=0
failed=0
for name in json event_stream dotenv secrets own_secrets; do
  # New inputs go to a scratch folder; the seeds in the tree stay as they are.
  work="$build/fuzz-work/$name"
  log="$build/fuzz-work/$name.log"
  rm -rf "$work"
  mkdir -p "$work"
  budget="$seconds"
  harness="$name"
  mode=()
  [ "$name" = secrets ] && budget="$secrets_seconds"
  # The run's own secrets: the secrets harness in its mode of that name.
  if [ "$name" = own_secrets ]; then
    budget="$own_seconds"
    harness=secrets
    mode=(env CORVANE_FUZZ_OWN_SECRETS=1)
  fi
  if "${mode[@]}" "$build/fuzz/${harness}_fuzz" -max_total_time="$budget" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" "$here/fuzz/corpus/$harness" >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "fuzz $name: ok, $(grep -o 'Done [0-9]* runs' "$log" | tail -1 | cut -d' ' -f2) runs"
  else
    failed=$((failed + 1))
    echo "fuzz $name: FAILED (log $log)"
    tail -n 40 "$log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
