#!/usr/bin/env bash
# Start-up cost of corvane, measured against curl in the same run:
#   1. `corvane version` against `curl --version`: process start, wall time
#      over N runs and peak resident memory (goal: within 1.5x of curl, and
#      under 16 MB).
#   2. `corvane status` against a loopback fake deployment (six probes).
#
# Usage: bench/startup.sh [runs]     (default 30)
# Environment: BUILD_DIR (default ./build), CORVANE_BIN, FAKE_SERVER_BIN.
# Exit status: 0 goals met, 1 a goal missed, 2 nothing could be measured.
set -uo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-30}"
build="${BUILD_DIR:-$here/build}"
corvane="${CORVANE_BIN:-$build/cmd/corvane/corvane}"
fake="${FAKE_SERVER_BIN:-$build/tests/testkit/fake_deployment_server}"
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3 || true)"

if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "runs must be a positive number, got '$runs'" >&2
  exit 2
fi
if [ ! -x "$corvane" ]; then
  echo "corvane binary not found at $corvane (build it first, or set CORVANE_BIN / BUILD_DIR)" >&2
  exit 2
fi
curl_bin="$(command -v curl || true)"

# A sealed environment: no configuration of the person running the bench.
sandbox="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-XXXXXX")"
fake_pid=""
cleanup() {
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null && wait "$fake_pid" 2>/dev/null
  rm -rf "$sandbox"
}
trap cleanup EXIT INT TERM
mkdir -p "$sandbox/home/.config" "$sandbox/work"

# time_runs LABEL ENV... -- CMD...: prints "LABEL median_ms p90_ms min_ms exit".
time_runs() {
  local label="$1"; shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  if [ -n "$python" ]; then
    (cd "$sandbox/work" && env -i "${envs[@]}" "$python" - "$label" "$runs" "$@" <<'PY'
import os, sys, time
label, runs, argv = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times, code = [], 0
devnull = os.open(os.devnull, os.O_RDWR)
for i in range(runs + 1):
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, dict(os.environ),
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 0),
                                        (os.POSIX_SPAWN_DUP2, devnull, 1),
                                        (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    code = os.waitstatus_to_exitcode(status)
    if i > 0:  # the first run only warms the page cache
        times.append(elapsed)
times.sort()
p90 = times[min(len(times) - 1, int(len(times) * 0.9))]
print(f"{label} {times[len(times) // 2]:.2f} {p90:.2f} {times[0]:.2f} {code}")
PY
    )
  else
    local times=() code=0 i start end
    for ((i = 0; i <= runs; i++)); do
      start=$(date +%s%N)
      (cd "$sandbox/work" && env -i "${envs[@]}" "$@" </dev/null >/dev/null 2>&1)
      code=$?
      end=$(date +%s%N)
      [ "$i" -gt 0 ] && times+=("$(( (end - start) / 1000 ))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v l="$label" -v c="$code" '
      { t[NR] = $1 } END { p = int(NR * 0.9); if (p < 1) p = 1; if (p > NR) p = NR
        printf "%s %.2f %.2f %.2f %d\n", l, t[int(NR / 2) + 1] / 1000, t[p] / 1000, t[1] / 1000, c }'
  fi
}

# peak_rss ENV... -- CMD...: the largest peak resident set (KB) over three
# runs. GNU time forks the program from a small process; a launcher such as
# Python would leave its own, larger peak in the child's figure.
peak_rss() {
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  [ -x /usr/bin/time ] || { echo "-"; return; }
  local peak=0 kb i
  for i in 1 2 3; do
    kb="$(cd "$sandbox/work" && env -i "${envs[@]}" /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null </dev/null | tail -n1)"
    [[ "$kb" =~ ^[0-9]+$ ]] && [ "$kb" -gt "$peak" ] && peak="$kb"
  done
  echo "$peak"
}

# measure LABEL ENV... -- CMD...: "LABEL median_ms p90_ms min_ms exit peak_kb".
measure() {
  local label="$1"; shift
  echo "$(time_runs "$label" "$@") $(peak_rss "$@")"
}

base_env=("PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$sandbox/home" "XDG_CONFIG_HOME=$sandbox/home/.config" "LANG=C.UTF-8")

results=()
results+=("$(measure "corvane_version" "${base_env[@]}" -- "$corvane" version)")
if [ -n "$curl_bin" ]; then
  results+=("$(measure "curl_version" "${base_env[@]}" -- "$curl_bin" --version)")
fi

if [ -x "$fake" ]; then
  port_file="$sandbox/port"
  "$fake" >"$port_file" 2>"$sandbox/fake.err" &
  fake_pid=$!
  for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
  port="$(head -n1 "$port_file" 2>/dev/null)"
  if [[ "$port" =~ ^[0-9]+$ ]]; then
    status_env=("${base_env[@]}" "CORVANE_BASE_URL=http://127.0.0.1:$port" "CORVANE_API_KEY=bench-key-0000")
    results+=("$(measure "corvane_status" "${status_env[@]}" -- "$corvane" status)")
  else
    echo "fake deployment did not start: $(cat "$sandbox/fake.err")" >&2
  fi
else
  echo "fake_deployment_server not found at $fake; skipping 'corvane status'" >&2
fi

printf '\n%-16s %10s %10s %10s %12s %5s\n' "command" "median ms" "p90 ms" "min ms" "peak RSS KB" "exit"
for r in "${results[@]}"; do
  read -r label med p90 lo code peak <<<"$r"
  printf '%-16s %10s %10s %10s %12s %5s\n' "$label" "$med" "$p90" "$lo" "$peak" "$code"
done
echo "(runs: $runs each, after one warm-up run)"

get() { for r in "${results[@]}"; do read -r l rest <<<"$r"; [ "$l" = "$1" ] && echo "$rest"; done; }
read -r v_med _ _ v_code v_peak <<<"$(get corvane_version)"
read -r c_med _ _ _ _ <<<"$(get curl_version)"
ok=0
echo
if [ "${v_code:-1}" != "0" ]; then
  echo "FAIL corvane version exited with ${v_code:-?}"
  ok=1
fi
if [[ "${v_med:-}" =~ ^[0-9.]+$ && "${c_med:-}" =~ ^[0-9.]+$ ]]; then
  ratio="$(awk -v a="$v_med" -v b="$c_med" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }'; then
    echo "PASS start-up: corvane version is ${ratio}x curl --version (goal <= 1.5x)"
  else
    echo "FAIL start-up: corvane version is ${ratio}x curl --version (goal <= 1.5x)"
    ok=1
  fi
else
  echo "SKIP start-up ratio: curl or timings unavailable"
fi
if [[ "${v_peak:-}" =~ ^[0-9]+$ ]]; then
  if [ "$v_peak" -lt 16384 ]; then
    echo "PASS memory: corvane version peak RSS ${v_peak} KB (goal < 16384 KB)"
  else
    echo "FAIL memory: corvane version peak RSS ${v_peak} KB (goal < 16384 KB)"
    ok=1
  fi
else
  echo "SKIP memory: /usr/bin/time (Debian package time) is not installed"
fi
exit "$ok"
