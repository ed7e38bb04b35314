#!/usr/bin/env bash
# Builds the fuzz harnesses with clang in a build folder of their own and runs
# them, in one of two ways.
#
#   fuzz/run.sh
#     The regression test the test command runs. Each harness first replays
#     every seed of its corpus, then tries a fixed number of new inputs drawn
#     from a fixed seed, in one process with address randomisation off: the
#     same tree tries the same inputs and gives the same verdict on any
#     machine, however busy. Fails on a crash, a sanitizer report or an
#     oracle failure; the input that did it is kept in <build>/fuzz-artifacts.
#     A leak fails it too, as the process ends, without the input: exploring
#     the harness finds it.
#
#   fuzz/run.sh --explore SECONDS [HARNESS...]
#     Exploration, outside the test command: every harness named (all when
#     none is) runs for SECONDS from random seeds, in parallel processes that
#     share what they learn, and starts again after a find until the time is
#     up. Each find is kept in <build>/fuzz-artifacts; the command lists them
#     and exits 1 when there are any.
#
# Harnesses: json, event_stream, dotenv, secrets and own_secrets (the secrets
# harness in its own-secrets mode).
#   CORVANE_FUZZ_BUILD          build folder (default: build-fuzz in the tree)
#   CORVANE_FUZZ_JOBS           parallel compile jobs (default: all cores)
#   CORVANE_FUZZ_EXPLORE_JOBS   processes per harness when exploring (default:
#                               the cores shared among the harnesses named)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_FUZZ_BUILD:-$here/build-fuzz}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
jobs="${CORVANE_FUZZ_JOBS:-$(nproc)}"
# The harnesses' code and data hold the paths the compiler read their files
# by (the sanitizers' source locations, the names of lambdas), and their
# lengths move every address after them, which the fuzzer derives inputs
# from. The compiler reads the tree through the link "s" in the build folder,
# and ccache, with the build folder as its base, hands it every path relative
# to there ("s/internal/...", "gen/..."): the same paths wherever the clone
# and the build folder are, so the harnesses are the same bytes and any
# clone hits the cache. A batched unit would name its files by absolute
# path, so the fuzz build compiles each file alone.
ln -sfn "$here" "$build/s"
# A build folder configured from the tree itself is configured anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$build/s" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
export CCACHE_BASEDIR="$build" CCACHE_NOHASHDIR=true
command -v ccache >/dev/null 2>&1 ||
  echo "fuzz: no ccache (scripts/install-deps.sh installs it); the inputs tried may differ with the build folder's path" >&2

# The regression test's inputs per harness after its seeds: about the time
# each had when it ran for a fixed time (5 s each for the readers, a minute
# for secrets, a minute and a half for own_secrets) on one core.
declare -A runs=([json]=300000 [event_stream]=150000 [dotenv]=400000 [secrets]=8000 [own_secrets]=40000)
all=(json event_stream dotenv secrets own_secrets)
# The seed the regression test's inputs are drawn from.
seed=94

usage() {
  echo "usage: fuzz/run.sh [--explore SECONDS [HARNESS...]]" >&2
  echo "harnesses: ${all[*]}" >&2
  exit 2
}

explore=""
chosen=()
if [ $# -gt 0 ]; then
  [ "$1" = --explore ] || usage
  [ $# -ge 2 ] || usage
  explore="$2"
  [[ "$explore" =~ ^[1-9][0-9]*$ ]] || {
    echo "fuzz: SECONDS must be a whole number above 0, not \"$explore\"" >&2
    exit 2
  }
  shift 2
  for name in "$@"; do
    [ -n "${runs[$name]:-}" ] || {
      echo "fuzz: no harness \"$name\"" >&2
      usage
    }
    chosen+=("$name")
  done
fi
[ ${#chosen[@]} -gt 0 ] || chosen=("${all[@]}")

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

cmake -S "$build/s" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DCORVANE_FUZZ=ON -DCORVANE_UNITY=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# The executable of harness $1, and the mode it runs in, in `harness` and
# `mode`.
pick() {
  harness="$1"
  mode=()
  if [ "$1" = own_secrets ]; then
    harness=secrets
    mode=(env CORVANE_FUZZ_OWN_SECRETS=1)
  fi
}

# Every input is allowed far longer than any takes, so a loaded machine
# cannot turn a slow input into a find.
common=(-timeout=120 -rss_limit_mb=2048 -max_len=4096)

# Replays every seed of harness $1 one by one into log $2.
replay() {
  pick "$1"
  seeds=("$here/fuzz/corpus/$harness"/*)
  "${mode[@]}" "${norandom[@]}" "$build/fuzz/${harness}_fuzz" "${common[@]}" -artifact_prefix="$artifacts/$1-" \
    "${seeds[@]}" >"$2" 2>&1
}

if [ -n "$explore" ]; then
  norandom=()
  per="${CORVANE_FUZZ_EXPLORE_JOBS:-$(($(nproc) / ${#chosen[@]}))}"
  [ "$per" -ge 1 ] || per=1
  logs="$build/fuzz-explore/logs"
  rm -rf "$logs"
  mkdir -p "$logs"
  before="$(mktemp)"
  trap 'rm -f "$before"' EXIT
  ls "$artifacts" >"$before"
  # A seed that fails would end every process at its start: it is mended
  # first.
  ready=()
  for name in "${chosen[@]}"; do
    if replay "$name" "$logs/$name-seeds.log"; then
      ready+=("$name")
    else
      echo "fuzz $name: a seed fails (log $logs/$name-seeds.log); not explored"
    fi
  done
  end=$(($(date +%s) + explore))
  echo "fuzz: exploring ${ready[*]:-nothing} for $explore s, $per processes each"
  pids=()
  for name in "${ready[@]}"; do
    pick "$name"
    # What the processes of a harness learn stays for the next exploration.
    work="$build/fuzz-explore/$name"
    mkdir -p "$work"
    for j in $(seq "$per"); do
      (
        k=0
        seen=""
        while left=$((end - $(date +%s))) && [ "$left" -gt 0 ]; do
          k=$((k + 1))
          log="$logs/$name-$j-$k.log"
          # -seed=0 draws a seed; the log names it. After a find the process
          # starts again, unless the find was one already kept.
          "${mode[@]}" "$build/fuzz/${harness}_fuzz" -seed=0 -max_total_time="$left" "${common[@]}" \
            -artifact_prefix="$artifacts/$name-" "$work" "$here/fuzz/corpus/$harness" >"$log" 2>&1 && break
          kept="$(grep -ao "Test unit written to .*" "$log" | sed 's/.*\///')"
          [ -n "$kept" ] && ! grep -qxF "$kept" "$before" || break
          case " $seen " in *" $kept "*) break ;; esac
          seen="$seen $kept"
        done
      ) &
      pids+=($!)
    done
  done
  # An interrupt ends the processes and still lists what they found.
  trap 'kill "${pids[@]}" 2>/dev/null || true' INT TERM
  for p in "${pids[@]}"; do wait "$p" || true; done
  finds=0
  for f in $(ls "$artifacts" | grep -vxF -f "$before" || true); do
    finds=$((finds + 1))
    name="${f%%-crash-*}"
    name="${name%%-leak-*}"
    name="${name%%-timeout-*}"
    name="${name%%-oom-*}"
    pick "$name"
    echo "fuzz find: $artifacts/$f"
    echo "  replay: ${mode[*]:+${mode[*]} }$build/fuzz/${harness}_fuzz $artifacts/$f"
  done
  echo "fuzz: explored ${ready[*]:-nothing} for $explore s; $finds finds (logs in $logs)"
  [ "$finds" -eq 0 ] && [ ${#ready[@]} -eq ${#chosen[@]} ]
  exit
fi

# Without address randomisation the pointers a harness compares are the same
# from run to run, and so are the mutations the fuzzer derives from them.
# AddressSanitizer hands freed memory back to the system on a timer, after
# which the addresses a later allocation gets hang on the moment: it keeps it.
export ASAN_OPTIONS="allocator_release_to_os_interval_ms=-1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# libFuzzer does three things on the side whose moment hangs on the machine's
# load, and each changes what later allocations get: its memory-watching
# thread, the purge of the allocator once a second when no RSS bound is set,
# and the leak check after an input that kept memory (it stops the process to
# scan it). Without them the stage still bounds each allocation, and a leak
# still fails it: LeakSanitizer checks the whole run as the process exits.
steady=(-rss_limit_mb=0 -malloc_limit_mb=2048 -purge_allocator_interval=-1 -detect_leaks=0)
# Addresses hang on paths too: the stack's on the environment and arguments
# above it, and the maps' on the program's own path, which the sanitizer
# reads at start. The stage runs copies of the harnesses at a path of one
# length, from the build folder with relative paths and an environment of
# its own, so clones at other paths try the same inputs.
clean=(env -i PATH=/usr/bin:/bin)
steady_bin="$(mktemp -d /tmp/corvane-fuzz.XXXXXXXX)"
trap 'rm -rf "$steady_bin"' EXIT
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS ASAN_SYMBOLIZER_PATH; do
  [ -z "${!v:-}" ] || clean+=("$v=${!v}")
done
norandom=(setarch "$(uname -m)" -R)
if ! "${norandom[@]}" true 2>/dev/null; then
  echo "fuzz: address randomisation cannot be turned off here; the inputs tried may differ from run to run" >&2
  norandom=()
fi

passed=0
failed=0
for name in "${all[@]}"; do
  pick "$name"
  # New inputs go to a scratch folder; the seeds in the tree stay as they are.
  # The fixed run reads a copy of the seeds, at a path of the same length
  # wherever the tree is.
  work="fuzz-work/$name"
  log="$build/fuzz-work/$name.log"
  rm -rf "${build:?}/$work" "${build:?}/$work-seeds"
  mkdir -p "$build/$work" "$build/$work-seeds"
  cp "$here/fuzz/corpus/$harness"/* "$build/$work-seeds/"
  cp "$build/fuzz/${harness}_fuzz" "$steady_bin/"
  start=$(date +%s)
  # The seeds one by one, then the fixed inputs; -reload=0 keeps the corpus
  # to what this process found, in the order it found it.
  if replay "$name" "$log" &&
    (cd "$build" && "${clean[@]}" "${mode[@]}" "${norandom[@]}" "$steady_bin/${harness}_fuzz" -seed="$seed" \
      -runs="${runs[$name]}" -reload=0 "${common[@]}" "${steady[@]}" -artifact_prefix="fuzz-artifacts/$name-" \
      "$work" "$work-seeds") >>"$log" 2>&1; then
    passed=$((passed + 1))
    echo "fuzz $name: ok, ${#seeds[@]} seeds and $(grep -ao 'Done [0-9]* runs' "$log" | tail -1 | cut -d' ' -f2) inputs" \
      "in $(($(date +%s) - start)) s ($(grep -ao 'DONE *cov: [0-9]* ft: [0-9]*' "$log" | tail -1 | sed 's/DONE *//'))"
  else
    failed=$((failed + 1))
    echo "fuzz $name: FAILED (log $log)"
    tail -n 40 "$log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
