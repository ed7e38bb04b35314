#!/usr/bin/env python3
"""The row commands at their largest (not part of the test suite): serves
`logs`, `chat messages` and `task logs` replies of ROWS rows (ordinary developer text, a
few rows that name a secret word) on loopback and times `logs --limit ROWS`,
`chat messages` and `task logs` in text and JSON mode for each binary given, one run of
each in turn a round so a change of the machine's load falls on all alike.
Prints the median CPU (user + system, from the child's own resource use, to
the microsecond) and wall time, and each binary's ratio to the first. With
IR=1 and valgrind on the machine, one more run of each under callgrind gives
the instructions it executed, which a busy or throttled machine (or one
without performance counters) does not change.

Usage: bench/rows.py BIN [BIN...]   (environment: ROWS default 50000, RUNS default 9, CORPUS below)
       CORPUS=rows (default) the developer text above; long-amp: 10,000 rows alternating a line of 4,000
       letters with "a &amp; b"; long: 5,000 rows of 16,000 letters (ROWS is then the corpus's own)
       bench/rows.py --serve           serves the replies until stopped, its URL on stdout (to profile a run)
"""
import http.server
import json
import os
import random
import shutil
import statistics
import sys
import tempfile
import threading
import time

ROWS = int(os.environ.get("ROWS", "50000"))
RUNS = int(os.environ.get("RUNS", "9"))
rng = random.Random(7)
LINES = [
    "Used tokens: 1532", "Refactored cache.go: added LRU eviction", "max_output_tokens: 4096", "All 42 tests pass",
    "src/token.cc:88:12: warning: unused variable 'count' [-Wunused-variable]", "--- FAIL: TestPasswordHash (0.00s)",
    "level=info ts=2025-03-01T09:30:00Z msg=\"request done\" method=GET path=/api/v1/items status=200 took=12ms",
    '{"level":"info","msg":"user logged in","user":"ann","max_tokens":4096}', "PASS: 1243 tests, 0 failures",
    "+conn = connect(password=get_pw(), host=h, timeout=5)  # faster", "Updated README.md with the install steps",
    "clone https://github.com/acme/shop.git into /work/src", "password: (not set)", "npm WARN deprecated inflight@1.0.6",
    # Where escapes, references and credential shapes start but none ends in a secret.
    "&amp; &lt; &gt; &quot; &#39; entities in template", 'jwt.decode(token, key, algorithms=["HS256"])',
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "credential helper: osxkeychain", "if a && b || c; then echo ok; fi",
    "grant_type=client_credentials", "http://user@example.com/path", "mailto:dev@example.com?subject=hi",
    "state=xyz&nonce=abc", "&#x2F;api&#x2F;v1 in escaped html",
]
CORPUS = os.environ.get("CORPUS", "rows")


def letters(n, pool=[]):
    """n random letters: a slice of one long draw, at a random place."""
    if not pool:
        pool.append("".join(rng.choices("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", k=1 << 20)))
    at = rng.randrange(len(pool[0]) - n)
    return pool[0][at:at + n]


# Long lines: what a row costs that grows with its length.
if CORPUS == "long-amp":
    ROWS = 10000
    rows = [letters(4000) if i % 2 == 0 else "a &amp; b" for i in range(ROWS)]
elif CORPUS == "long":
    ROWS = 5000
    rows = [letters(16000) for _ in range(ROWS)]
elif CORPUS == "rows":
    rows = ["%s (%d)" % (rng.choice(LINES), i) for i in range(ROWS)]
else:
    sys.exit("unknown CORPUS " + CORPUS)
LOGS = json.dumps({"entries": [{"timestamp": "2026-08-07T09:00:00Z", "line": t, "level": "info"} for t in rows],
                   "count": ROWS}).encode()
MESSAGES = json.dumps({"docs": [{"eventId": "e%d" % i, "type": "assistant.delta", "agentRunId": "r",
                                 "payload": {"delta": t}} for i, t in enumerate(rows)], "hasMore": False}).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Without it the body of a reply on a kept connection waits for the
    # client's delayed acknowledgement, which no real service adds.
    disable_nagle_algorithm = True

    def do_GET(self):
        body = LOGS if "/logs" in self.path else MESSAGES if "/messages" in self.path else b'{"id":"u"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


VALGRIND = shutil.which("valgrind") if os.environ.get("IR") == "1" else None


def instructions(argv, env):
    """The instructions one run executes, counted by callgrind (0 without it)."""
    if not VALGRIND:
        return 0
    log = tempfile.NamedTemporaryFile(prefix="rows-ir-")
    once([VALGRIND, "--tool=callgrind", "--callgrind-out-file=/dev/null", "--log-file=" + log.name] + argv, env)
    for line in open(log.name):
        if "Collected :" in line:
            return int(line.split(":")[-1])
    return 0


def once(argv, env):
    """(cpu seconds, wall seconds) of one run, its output thrown away."""
    t0 = time.monotonic()
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.dup2(fd, 2)
        os.execve(argv[0], argv, env)
    _, status, use = os.wait4(pid, 0)
    wall = time.monotonic() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed with %d" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
    return use.ru_utime + use.ru_stime, wall


def main():
    bins = sys.argv[1:]
    if not bins:
        sys.exit(__doc__)
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    if bins == ["--serve"]:
        print("http://127.0.0.1:%d" % srv.server_address[1], flush=True)
        threading.Event().wait()
    home = tempfile.mkdtemp()
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": home, "APPDATA": home,
           "CORVANE_BASE_URL": "http://127.0.0.1:%d" % srv.server_address[1], "CORVANE_API_KEY": "bench-rows-key-7f3a9"}
    cmds = [("logs text", ["logs", "tamsel", "--limit", str(ROWS)]), ("chat text", ["chat", "messages", "c1"]),
            ("task text", ["task", "logs", "t1"]),
            ("logs json", ["--output-format", "json", "logs", "tamsel", "--limit", str(ROWS)]),
            ("chat json", ["--output-format", "json", "chat", "messages", "c1"]),
            ("task json", ["--output-format", "json", "task", "logs", "t1"])]
    res = {}
    for _ in range(RUNS):
        for b in bins:
            for name, args in cmds:
                res.setdefault((b, name), []).append(once([b] + args, env))
    ir = {(b, name): instructions([b] + args, env) for b in bins for name, args in cmds}
    print("%d rows%s, medians of %d rounds" % (ROWS, "" if CORPUS == "rows" else " (" + CORPUS + ")", RUNS))
    print("%-40s %-10s %8s %8s %7s %9s %7s" % ("binary", "command", "cpu s", "wall s", "cpu/1st", "Minstr",
                                                 "ins/1st"))
    for name, _ in cmds:
        base = base_ins = None
        for b in bins:
            v = res[(b, name)]
            cpu, wall = statistics.median(x[0] for x in v), statistics.median(x[1] for x in v)
            ins = ir[(b, name)]
            base, base_ins = base or cpu, base_ins or ins or 1
            print("%-40s %-10s %8.4f %8.4f %6.2fx %9.1f %6.2fx" % (b[-40:], name, cpu, wall, cpu / base, ins / 1e6,
                                                                     ins / base_ins))


main()
