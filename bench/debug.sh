#!/usr/bin/env bash
# What --debug costs (not part of the test suite): `project list` against a
# 2 MB one-line reply, with and without --debug, side by side with
# farm-bench (one paired run unless RUNS says more). Two replies: a page of
# projects (records), and one project whose description is a 2 MB line of
# "key: value" text (text), the form that made masking a dump slow.
#
# Usage: bench/debug.sh [records|text]   (default: both)
# Environment: BIN (default build/cmd/corvane/corvane), RUNS (default 1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${BIN:-$root/build/cmd/corvane/corvane}"
runs="${RUNS:-1}"
work="$(mktemp -d /tmp/corvane-debug.XXXXXX)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

page() {
  case "$1" in
    records) /usr/bin/python3 "$root/bench/list_page.py" full 2200 ;;
    text)
      /usr/bin/python3 -c '
import json, sys
line = " ".join("field%d: value %d, url=https://h%d.example/p?q=%d;" % (i, i, i, i) for i in range(40000))[:2000000]
sys.stdout.write(json.dumps({"docs": [{"id": "p1", "name": "one", "userId": "u1", "description": line}],
    "totalDocs": 1, "totalPages": 1, "hasPrevPage": False, "hasNextPage": False, "page": 1,
    "pagingCounter": 1, "limit": 1, "prevPage": None, "nextPage": None}, separators=(",", ":")))'
      ;;
  esac
}

for kind in ${1:-records text}; do
  page "$kind" >"$work/page-$kind.json"
  /usr/bin/python3 "$root/bench/list_server.py" "$work/page-$kind.json" "$work/port-$kind" &
  server=$!
  for _ in $(seq 50); do [ -s "$work/port-$kind" ] && break; sleep 0.1; done
  echo "$kind: $(stat -c %s "$work/page-$kind.json") bytes, $(wc -l <"$work/page-$kind.json") line ends"
  export CORVANE_BASE_URL="http://127.0.0.1:$(cat "$work/port-$kind")" CORVANE_API_KEY=bench-key-123456
  farm-bench -n "$runs" --warmup 1 --timeout 900 \
    --vs "sh -c 'exec $bin project list --per-page 2200 >/dev/null 2>&1'" \
    -- sh -c "exec $bin --debug project list --per-page 2200 >/dev/null 2>&1"
  kill "$server" 2>/dev/null || true
  server=""
done
