#!/usr/bin/env bash
# The list commands at their largest (not part of the test suite): serves a
# page of projects on loopback and times `project list` in JSON mode and in
# text mode against `curl | jq .` and `curl` alone fetching the same reply,
# with the peak memory of each and the write calls each mode makes to a pipe
# (with strace installed), and compares the output byte for byte with
# another build's when BEFORE names its binary; the ratios are printed for
# both builds, measured in turn in one run.
#
# Usage: bench/list.sh [full|small] [records]   (default: full 10000)
#   full   every field of a project set (about 0.9 KB a record)
#   small  an id, a name and a user (about 75 bytes a record)
# Environment: BIN (default build/cmd/corvane/corvane), BEFORE, RUNS (default 5),
#   PAGES: serve that many such pages and time `project list --all` over them
#   (curl then fetches each page).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-full}"
records="${2:-10000}"
bin="${BIN:-$root/build/cmd/corvane/corvane}"
runs="${RUNS:-5}"
work="$(mktemp -d /tmp/corvane-list.XXXXXX)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

pages="${PAGES:-}"
if [ -n "$pages" ]; then
  mkdir "$work/pages"
  for k in $(seq "$pages"); do
    /usr/bin/python3 "$root/bench/list_page.py" "$kind" "$records" "$k" "$pages" >"$work/pages/page-$k.json"
  done
  /usr/bin/python3 "$root/bench/list_server.py" "$work/pages" "$work/port" &
else
  /usr/bin/python3 "$root/bench/list_page.py" "$kind" "$records" >"$work/page.json"
  /usr/bin/python3 "$root/bench/list_server.py" "$work/page.json" "$work/port" &
fi
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
export CORVANE_BASE_URL="http://127.0.0.1:$port" CORVANE_API_KEY=bench-list-key-7f3a
url="$CORVANE_BASE_URL/movrindel-tamsel/api/code/projects?perPage=$records"
if [ -n "$pages" ]; then
  echo "pages: $pages of $records $kind records, $(cat "$work"/pages/*.json | wc -c) bytes in all"
  urls=()
  for k in $(seq "$pages"); do urls+=("$url&page=$k"); done
else
  echo "page: $records $kind records, $(stat -c %s "$work/page.json") bytes"
  urls=("$url")
fi

# One run of a command: "<wall seconds> <peak KiB>" (the wall time to the
# microsecond; GNU time's own is in hundredths).
once() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000)) $(tail -n 1 "$work/time")"
}

# The write calls of a command whose standard output is a pipe.
writes() {
  command -v strace >/dev/null || {
    echo "-"
    return
  }
  strace -f -c -e trace=write -o "$work/strace" "$@" 2>/dev/null | cat >/dev/null
  awk '$NF == "write" { print $4 }' "$work/strace" | tail -n 1
}

args=(project list --per-page "$records")
[ -n "$pages" ] && args+=(--all)
builds=(corvane "$bin")
if [ -n "${BEFORE:-}" ]; then
  builds=(before "$BEFORE" corvane "$bin")
  for mode in json text; do
    extra=()
    [ "$mode" = json ] && extra=(--output-format json)
    "$bin" "${args[@]}" "${extra[@]}" >"$work/out.$mode" 2>/dev/null
    "$BEFORE" "${args[@]}" "${extra[@]}" >"$work/before.$mode" 2>/dev/null
    if cmp -s "$work/out.$mode" "$work/before.$mode"; then
      echo "output ($mode): identical to BEFORE's"
    else
      echo "output ($mode): DIFFERS from BEFORE's"
    fi
  done
fi

# Every command once a round, in turn, so a change of the machine's load
# falls on all alike; each figure is the median of its runs.
labels=(curl "curl|jq")
cmds=("curl -s $(printf "'%s' " "${urls[@]}")" "curl -s $(printf "'%s' " "${urls[@]}")| jq .")
for ((i = 0; i < ${#builds[@]}; i += 2)); do
  labels+=("${builds[i]} json" "${builds[i]} text")
  cmds+=("'${builds[i + 1]}' ${args[*]} --output-format json" "'${builds[i + 1]}' ${args[*]}")
done
for round in $(seq "$runs"); do
  for k in "${!cmds[@]}"; do
    echo "$k $(once sh -c "${cmds[k]}")"
  done
done >"$work/runs"
median() { awk -v k="$1" -v f="$2" '$1 == k { print $f }' "$work/runs" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
curl_us=$(median 0 2)
jq_us=$(median 1 2)
printf '%-14s %9s %10s %9s %7s %12s\n' "" "wall s" "peak MiB" "/curl|jq" "/curl" "writes(pipe)"
for k in "${!cmds[@]}"; do
  n="-"
  if [ "$k" -ge 2 ]; then
    b="${builds[((k - 2) / 2) * 2 + 1]}"
    extra=()
    [ $(((k - 2) % 2)) = 0 ] && extra=(--output-format json)
    n="$(writes "$b" "${args[@]}" "${extra[@]}")"
  fi
  awk -v l="${labels[k]}" -v w="$(median "$k" 2)" -v p="$(median "$k" 3)" -v jq="$jq_us" -v c="$curl_us" -v n="$n" 'BEGIN {
    printf "%-14s %9.3f %10.1f %8.2fx %6.2fx %12s\n", l, w / 1e6, p / 1024, w / jq, w / c, n }'
done
echo "(medians of $runs rounds; the commands' output goes to /dev/null, the write calls counted with it a pipe)"
