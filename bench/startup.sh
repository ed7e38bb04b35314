#!/usr/bin/env bash
# Start-up cost of corvane, each command against its curl reference in the
# same run, the two run in turn so that a change of the machine's load falls
# on both alike:
#   corvane version        vs curl --version        goal <= 1.00x, peak < 14 MB
#   corvane --help         vs curl --version        goal <= 1.00x, peak < 14 MB
#   corvane project list   vs curl sending the same requests   goal <= 1.15x
#   corvane status         vs curl sending the same requests   goal <= 1.15x
# The requests come from a loopback fake deployment (a small Python server)
# that records what corvane asked for; curl then sends exactly those, one
# after another on one connection where it can. Peak memory comes from GNU
# time (package time); with valgrind installed the table also shows the ratio
# of instructions executed, which a busy machine does not blur.
#
# Usage: bench/startup.sh [runs]     (default 40)
# Environment: BUILD_DIR (default ./build), CORVANE_BIN.
# Exit status: 0 goals met, 1 a goal missed, 2 nothing could be measured.
set -uo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-40}"
build="${BUILD_DIR:-$here/build}"
corvane="${CORVANE_BIN:-$build/cmd/corvane/corvane}"
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3 || true)"
curl_bin="$(command -v curl || true)"

if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "runs must be a positive number, got '$runs'" >&2
  exit 2
fi
if [ ! -x "$corvane" ]; then
  echo "corvane binary not found at $corvane (build it first, or set CORVANE_BIN / BUILD_DIR)" >&2
  exit 2
fi
if [ -z "$python" ] || [ -z "$curl_bin" ]; then
  echo "the benchmark needs python3 and curl" >&2
  exit 2
fi

# A sealed environment: no configuration of the person running the bench.
sandbox="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$sandbox"
}
trap cleanup EXIT INT TERM
mkdir -p "$sandbox/home/.config" "$sandbox/work"

# The fake deployment: the current user below any service, an empty page of
# projects, and {"status":"ok"} for everything else. Each request line goes
# to the log named by the file "$sandbox/log-to" at the time it arrives.
cat >"$sandbox/server.py" <<'PY'
import http.server, json, os, sys
sandbox = sys.argv[1]
PAGE = {"docs": [], "totalDocs": 0, "totalPages": 1, "page": 1, "pagingCounter": 1,
        "hasPrevPage": False, "hasNextPage": False, "limit": 20}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # One write per answer and no Nagle delay: otherwise each request waits
    # for a delayed acknowledgement.
    wbufsize = 1 << 16
    disable_nagle_algorithm = True
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path.endswith("/api/users/me"):
            body = {"_id": "u1"}
        elif path.endswith("/api/code/projects"):
            body = PAGE
        else:
            body = {"status": "ok"}
        data = json.dumps(body).encode()
        try:
            with open(os.path.join(sandbox, "log-to")) as f:
                log = f.read().strip()
            if log:
                with open(log, "a") as f:
                    f.write(self.command + " " + self.path + "\n")
        except OSError:
            pass
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    do_HEAD = do_GET
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
PY
: >"$sandbox/log-to"
"$python" "$sandbox/server.py" "$sandbox" >"$sandbox/port" 2>"$sandbox/server.err" &
server_pid=$!
for _ in $(seq 100); do [ -s "$sandbox/port" ] && break; sleep 0.05; done
port="$(head -n1 "$sandbox/port" 2>/dev/null)"
if ! [[ "$port" =~ ^[0-9]+$ ]]; then
  echo "fake deployment did not start: $(cat "$sandbox/server.err")" >&2
  exit 2
fi
base_url="http://127.0.0.1:$port"
key="bench-key-0000"
base_env=("PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$sandbox/home" "XDG_CONFIG_HOME=$sandbox/home/.config" "LANG=C.UTF-8")
svc_env=("${base_env[@]}" "CORVANE_BASE_URL=$base_url" "CORVANE_API_KEY=$key")

# The requests one corvane command sends: "METHOD PATH" lines; its exit
# status must be 0.
recorded() {
  local name="$1"; shift
  local log="$sandbox/$name.requests"
  : >"$log"
  echo "$log" >"$sandbox/log-to"
  (cd "$sandbox/work" && env -i "${svc_env[@]}" "$corvane" "$@" </dev/null >"$sandbox/$name.out" 2>&1)
  local code=$?
  : >"$sandbox/log-to"
  if [ "$code" -ne 0 ]; then
    echo "corvane $* exited with $code: $(head -c 400 "$sandbox/$name.out")" >&2
    return 1
  fi
  cat "$log"
}

# curl arguments sending the recorded GET requests in order.
curl_for() {
  local args=(-s -H "Accept: application/json" -H "Authorization: Bearer $key")
  local method path
  while read -r method path; do
    [ "$method" = "GET" ] || { echo "cannot replay $method $path" >&2; return 1; }
    args+=(-o /dev/null "$base_url$path")
  done
  printf '%s\n' "${args[@]}"
}

# Each case: label, corvane words, reference command (one word per line).
cases_file="$sandbox/cases"
: >"$cases_file"
add_case() {  # add_case LABEL GOAL PEAK_KB ENVSET -- CORVANE_ARGS... -- REF...
  local label="$1" goal="$2" peak="$3" envset="$4"; shift 4
  [ "$1" = "--" ] && shift
  local mine=() ref=()
  while [ "$1" != "--" ]; do mine+=("$1"); shift; done
  shift
  ref=("$@")
  "$python" - "$label" "$goal" "$peak" "$envset" "${#mine[@]}" "${mine[@]}" "${ref[@]}" >>"$cases_file" <<'PY'
import json, sys
label, goal, peak, envset, n = sys.argv[1:6]
rest = sys.argv[6:]
print(json.dumps({"label": label, "goal": float(goal), "peak_kb": int(peak), "env": envset,
                  "mine": rest[:int(n)], "ref": rest[int(n):]}))
PY
}

add_case version 1.00 14336 base -- "$corvane" version -- "$curl_bin" --version
add_case help 1.00 14336 base -- "$corvane" --help -- "$curl_bin" --version
for spec in "project_list:project list --output-format json" "status:status"; do
  name="${spec%%:*}"
  read -r -a words <<<"${spec#*:}"
  if reqs="$(recorded "$name" "${words[@]}")" && [ -n "$reqs" ]; then
    mapfile -t ref < <(curl_for <<<"$reqs")
    n="$(grep -c . <<<"$reqs")"
    add_case "$name($n)" 1.15 0 svc -- "$corvane" "${words[@]}" -- "$curl_bin" "${ref[@]}"
  else
    echo "skipping corvane ${words[*]}: it sent no request or failed" >&2
  fi
done

printf '%s\n' "${base_env[@]}" >"$sandbox/env.base"
printf '%s\n' "${svc_env[@]}" >"$sandbox/env.svc"
have_time=0
[ -x /usr/bin/time ] && have_time=1

echo "machine: $(nproc) cores, load $(uptime | sed 's/.*load average: //')"
"$python" - "$sandbox" "$runs" "$have_time" <<'PY'
import json, os, subprocess, sys, time
sandbox, runs, have_time = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
envs = {name: dict(l.split("=", 1) for l in open(os.path.join(sandbox, "env." + name)).read().splitlines())
        for name in ("base", "svc")}
cases = [json.loads(l) for l in open(os.path.join(sandbox, "cases"))]
workdir = os.path.join(sandbox, "work")
devnull = os.open(os.devnull, os.O_RDWR)
os.chdir(workdir)

def once(argv, env):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 0),
                                       (os.POSIX_SPAWN_DUP2, devnull, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    return (time.perf_counter() - start) * 1000, os.waitstatus_to_exitcode(status)

def peak(argv, env):
    # GNU time forks the program from a small process; a launcher such as
    # Python would leave its own, larger peak in the child's figure.
    if not have_time:
        return None
    best = 0
    for _ in range(3):
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        lines = r.stderr.strip().splitlines()
        if lines and lines[-1].isdigit():
            best = max(best, int(lines[-1]))
    return best

def instructions(argv, env):
    # Instructions executed, loader included: steady where wall time on a
    # busy machine is not.
    if not os.path.exists("/usr/bin/valgrind"):
        return None
    r = subprocess.run(["/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in r.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip())
    return None

def median(v):
    v = sorted(v)
    return v[len(v) // 2]

failed = False
rows = []
for c in cases:
    env = envs[c["env"]]
    mine, ref, codes = [], [], set()
    once(c["mine"], env); once(c["ref"], env)  # warm the page cache
    for i in range(runs):
        # In turn, and which goes first alternates.
        order = [("mine", c["mine"]), ("ref", c["ref"])]
        if i % 2:
            order.reverse()
        for which, argv in order:
            ms, code = once(argv, env)
            (mine if which == "mine" else ref).append(ms)
            if which == "mine":
                codes.add(code)
    m, r = median(mine), median(ref)
    ratio = m / r if r > 0 else float("inf")
    pk, pr = peak(c["mine"], env), peak(c["ref"], env)
    im, ir = instructions(c["mine"], env), instructions(c["ref"], env)
    iratio = f"{im / ir:.2f}" if im and ir else "-"
    rows.append((c, m, r, ratio, pk, pr, codes, iratio))

print()
print(f"{'case':<18} {'corvane ms':>10} {'curl ms':>9} {'ratio':>6} {'goal':>5} {'corvane KB':>11} {'curl KB':>8} "
      f"{'instr':>6}")
for c, m, r, ratio, pk, pr, codes, iratio in rows:
    print(f"{c['label']:<18} {m:>10.2f} {r:>9.2f} {ratio:>6.2f} {c['goal']:>5.2f} {pk if pk is not None else '-':>11} "
          f"{pr if pr is not None else '-':>8} {iratio:>6}")
print(f"(medians of {runs} runs each, in turn with the reference, after one warm-up run; instr: the ratio of")
print(" instructions executed, from valgrind, shown only)")
print()
for c, m, r, ratio, pk, pr, codes, _ in rows:
    label = c["label"]
    if codes != {0}:
        print(f"FAIL {label}: corvane exited with {sorted(codes)}")
        failed = True
    verdict = "PASS" if ratio <= c["goal"] else "FAIL"
    failed |= verdict == "FAIL"
    print(f"{verdict} {label}: {ratio:.2f}x curl (goal <= {c['goal']:.2f}x)")
    if c["peak_kb"]:
        if pk is None:
            print(f"SKIP {label} memory: /usr/bin/time (Debian package time) is not installed")
        else:
            verdict = "PASS" if pk < c["peak_kb"] else "FAIL"
            failed |= verdict == "FAIL"
            print(f"{verdict} {label} memory: peak RSS {pk} KB (goal < {c['peak_kb']} KB)")
sys.exit(1 if failed else 0)
PY
