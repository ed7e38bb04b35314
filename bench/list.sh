#!/usr/bin/env bash
# The list commands at their largest (not part of the test suite): serves a
# page of projects on loopback and times `project list` in JSON mode against
# `curl | jq .` of the same reply, with the peak memory of each, and compares
# the output byte for byte with another build's when BEFORE names its binary.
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
export CORVANE_BASE_URL="http://127.0.0.1:$port" CORVANE_API_KEY=bench
url="$CORVANE_BASE_URL/movrindel-tamsel/api/code/projects?perPage=$records"
if [ -n "$pages" ]; then
  echo "pages: $pages of $records $kind records, $(cat "$work"/pages/*.json | wc -c) bytes in all"
  urls=()
  for k in $(seq "$pages"); do urls+=("$url&page=$k"); done
else
  echo "page: $records $kind records, $(stat -c %s "$work/page.json") bytes"
  urls=("$url")
fi

# The median of `runs` runs: wall seconds and peak resident KiB.
measure() {
  local label="$1"
  shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
  done | sort -n | awk -v l="$label" '{ w[NR] = $1; m[NR] = $2 } END {
    i = int((NR + 1) / 2); printf "%-10s wall %6.3f s   peak %8.1f MiB\n", l, w[i], m[i] / 1024 }'
}

args=(project list --per-page "$records" --output-format json)
[ -n "$pages" ] && args+=(--all)
cmd=("$bin" "${args[@]}")
"${cmd[@]}" >"$work/out.json" 2>/dev/null
if [ -n "${BEFORE:-}" ]; then
  "$BEFORE" "${args[@]}" >"$work/before.json" 2>/dev/null
  if cmp -s "$work/out.json" "$work/before.json"; then echo "output: identical to BEFORE's"; else echo "output: DIFFERS from BEFORE's"; fi
  measure before "$BEFORE" "${args[@]}"
fi
measure corvane "${cmd[@]}"
measure curl curl -s "${urls[@]}"
measure "curl|jq" sh -c "curl -s $(printf "'%s' " "${urls[@]}")| jq ."
