#!/usr/bin/env bash
# Peak memory against reply size (not part of the test suite): `key list`
# (JSON and text), `context list --all` (JSON, over four pages), one chat
# event stream carrying a line of that size, the one-reply lists (model
# registry, chat messages, task logs, logs services, a version's run log,
# a profile's model catalog, a run's metric values and their --stats)
# and ten polls of `logs --follow` over one page of that size, each run by
# two builds side by side against the same loopback deployment
# (bench/memory_server.py).
#
# Usage: bench/memory.sh [size-in-MB ...]   (default: 25 100 250)
# CASES: the cases to run, separated by commas (default: all).
# Environment: OLD (default /work/main/build/cmd/corvane/corvane), NEW (default
#   build/cmd/corvane/corvane), LIMIT: run each under `ulimit -v $LIMIT`, an
#   address-space limit in KiB (1048576 for 1 GiB, 524288 for 512 MiB), so
#   what happens when memory runs out shows too.
# Prints one row a run: the case, the size, then for each build the peak
# resident MiB, the seconds and the exit status, and the first error line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old="${OLD:-/work/main/build/cmd/corvane/corvane}"
new="${NEW:-$root/build/cmd/corvane/corvane}"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(25 100 250)
work="$(mktemp -d /tmp/corvane-memory.XXXXXX)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 "$root/bench/memory_server.py" "$work/port" &
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
project=0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01

# run LABEL BIN BYTES PAGES ARGS...: "<peak MiB> <seconds> <status>|<first error line>"
run() {
  local bin="$1" bytes="$2" pages="$3"
  shift 3
  local limit=()
  [ -n "${LIMIT:-}" ] && limit=(bash -c 'ulimit -v "$0"; exec "$@"' "$LIMIT")
  local status=0
  env -i PATH="$PATH" HOME="$work" NO_COLOR=1 CORVANE_API_KEY=bench-memory-key-5d2c \
    CORVANE_BASE_URL="http://127.0.0.1:$port/b$bytes/p$pages" \
    /usr/bin/time -f "%M %e" -o "$work/time" "${limit[@]}" "$bin" "$@" >"$work/out" 2>"$work/err" </dev/null ||
    status=$?
  local err
  err="$(grep -v '^Command exited' "$work/err" | tail -n 1 | cut -c1-110)"
  tail -n 1 "$work/time" | awk -v s="$status" '{ printf "%7.1f %6.2f %3d", $1 / 1024, $2, s }'
  printf '|%s\n' "$err"
}

printf '%-22s %6s | %-18s | %-18s | %s\n' case MB "old MiB  s  rc" "new MiB  s  rc" "new's last stderr line (old's when it differs)"
for mb in "${sizes[@]}"; do
  bytes=$((mb * 1000 * 1000))
  IFS=, read -r -a cases <<<"${CASES:-key list json,key list text,context list --all,chat stream line,model registry,model registry json,chat messages,chat messages json,task logs,task logs json,logs services,logs services json,versions logs,versions logs json,logs follow,logs follow one time,logs follow one time paged,discovery metrics,discovery metrics json,discovery metrics stats,discovery metrics stats json,profile catalog,profile catalog json}"
  for c in "${cases[@]}"; do
    case "$c" in
      "key list json") pages=1 args=(--output-format json key list) ;;
      "key list text") pages=1 args=(key list) ;;
      "context list --all") pages=4 args=(--output-format json context list --all) ;;
      "chat stream line") pages=1 args=(chat create -p "$project" -m hi --sync) ;;
      "model registry") pages=1 args=(model registry --per-page 1000000) ;;
      "model registry json") pages=1 args=(--output-format json model registry --per-page 1000000) ;;
      "chat messages") pages=1 args=(chat messages c1) ;;
      "chat messages json") pages=1 args=(--output-format json chat messages c1) ;;
      "task logs") pages=1 args=(task logs t1) ;;
      "task logs json") pages=1 args=(--output-format json task logs t1) ;;
      "logs services") pages=1 args=(logs services) ;;
      "logs services json") pages=1 args=(--output-format json logs services) ;;
      "versions logs") pages=1 args=(discovery versions logs ver1) ;;
      "versions logs json") pages=1 args=(--output-format json discovery versions logs ver1) ;;
      "logs follow") pages=1 args=(logs tamsel --follow) ;;
      "logs follow one time") pages=2 args=(logs tamsel --follow) ;;
      "logs follow one time paged") pages=3 args=(logs tamsel --follow --limit 1000) ;;
      "discovery metrics") pages=1 args=(discovery metrics run1) ;;
      "discovery metrics json") pages=1 args=(--output-format json discovery metrics run1) ;;
      "discovery metrics stats") pages=1 args=(discovery metrics run1 --stats) ;;
      "discovery metrics stats json") pages=1 args=(--output-format json discovery metrics run1 --stats) ;;
      "profile catalog") pages=1 args=(profile catalog p1) ;;
      "profile catalog json") pages=1 args=(--output-format json profile catalog p1) ;;
    esac
    o="$(run "$old" "$bytes" "$pages" "${args[@]}")"
    n="$(run "$new" "$bytes" "$pages" "${args[@]}")"
    oe="${o#*|}" ne="${n#*|}"
    note="$ne"
    [ "$oe" != "$ne" ] && note="$ne  (old: $oe)"
    printf '%-22s %6s | %-18s | %-18s | %s\n' "$c" "$mb" "${o%%|*}" "${n%%|*}" "$note"
  done
done
