#!/usr/bin/env python3
"""Key latency of the dashboard on records with a very long text (not part
of the test suite).

  tui_keys.py BIN [BEFORE]   BEFORE: another build's binary, measured alike

For each case, serves a panel of three records whose middle one has a text
of MB megabytes (default 20): a task's description and error, a discovery
run's description, a project's name, a project's Git URL. Starts `BIN tui`
on a pseudo-terminal of 120x50, focuses that panel and moves on to and off
that record KEYS times (default 20). Two cases open a run's full-screen view
and move there: the agent run view of a task of that long a name, scrolling
over an event of that long a message; the discovery run view of a run of
that long a description, on to and off an experiment of that long a title,
hypothesis and conclusion, beside a version of that long a rationale. A key's latency is the time from typing
it to the last byte of the redraw it causes (the screen quiet for QUIET ms,
default 60, which is not counted). Prints the median and the largest of each
case, side by side when BEFORE is given. CASES (default all) picks cases by
name: task, discovery, name, url, agentrun, discoveryrun.
"""
import fcntl
import http.server
import json
import os
import pty
import select
import statistics
import struct
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import list_server  # noqa: E402  the loopback reply handler

MB = int(os.environ.get('MB', '20'))
KEYS = int(os.environ.get('KEYS', '20'))
QUIET = int(os.environ.get('QUIET', '60')) / 1000.0

NO = {k: False for k in ('canFocus', 'canStart', 'canForceStart', 'canStop', 'canEdit', 'canMarkAsComplete',
                         'canCreatePullRequest', 'canViewPullRequest', 'canRetry', 'canForceRetry', 'canResume',
                         'canRespond')}


def page(docs):
    return {'docs': docs, 'totalDocs': len(docs), 'limit': 50, 'totalPages': 1, 'hasPrevPage': False,
            'hasNextPage': False, 'page': 1, 'pagingCounter': 1}


def task(tid, text=''):
    t = {'id': tid, 'name': 'task ' + tid, 'taskType': 'agent', 'taskStatus': 'todo', 'agentStatus': 'failed',
         'status': 'pending', 'projectId': 'p1', 'userId': 'u1', 'position': 0,
         'createdAt': '2025-03-01T09:30:00Z', 'updatedAt': '2025-03-01T09:30:00Z', 'affordances': NO}
    if text:
        t['description'] = text
        t['errorMessage'] = text
    return t


def run(rid, text='quicker lexer'):
    return {'id': rid, 'projectId': 'p1', 'userId': 'u1', 'status': 'running', 'taskDescription': text,
            'numVersions': 5, 'versionCount': 3}


def project(pid, name=None, url=''):
    return {'id': pid, 'name': name or 'project ' + pid, 'userId': 'u1', 'gitUrl': url or 'https://git.example/a.git'}


def experiment(eid, text='unroll the loop'):
    return {'id': eid, 'discoveryRunId': 'r2', 'title': text, 'hypothesis': text, 'conclusion': text,
            'status': 'validated', 'createdBy': 'agent'}


def replies(case, long_text):
    """The replies of one case, the keys that open what is measured, each
    with how long a quiet screen says it is done (a run view loads its run
    when it opens), and what says the dashboard's records are in."""
    bodies = {
        '/changesets': page([]),
        '/api/code/projects': page([project('p1')]),
        '/api/code/discovery/runs': page([]),
        '/mirels': page([]),
        '/tasks': page([]),
    }
    if case == 'task':
        bodies['/tasks'] = page([task('t1'), task('t2', long_text), task('t3')])
        return bodies, [(b'5', 0.5)], b'Tasks (3)'
    if case == 'discovery':
        bodies['/api/code/discovery/runs'] = page([run('r1'), run('r2', long_text), run('r3')])
        return bodies, [(b'2', 0.5)], b'Discovery (3)'
    if case == 'agentrun':
        t = task('t1')
        t['name'] = long_text
        t['lastRunId'] = 'ar1'
        bodies['/tasks'] = page([t])
        bodies['/agents/runs/ar1'] = {'id': 'ar1', 'projectId': 'p1', 'agentType': 'task', 'status': 'success',
                                      'inputData': {}, 'chatId': 'ar1', 'createdAt': '2025-03-01T09:30:00Z',
                                      'updatedAt': '2025-03-01T09:30:00Z'}
        events = [{'eventId': 'e%d' % i, 'type': 'assistant.delta', 'agentRunId': 'ar1',
                   'payload': {'delta': long_text if i == 1 else 'line %d' % i},
                   'timestamp': '2025-03-01T09:30:00Z'} for i in range(60)]
        bodies['/agents/runs/ar1/messages'] = {'docs': events}
        return bodies, [(b'5', 0.5), (b'\r', 3.0)], b'Tasks (1)'
    if case == 'discoveryrun':
        bodies['/api/code/discovery/runs'] = page([run('r2', long_text)])
        bodies['/api/code/discovery/runs/r2'] = run('r2', long_text)
        bodies['/discovery/runs/r2/experiments'] = page([experiment('x1'), experiment('x2', long_text),
                                                         experiment('x3')])
        bodies['/discovery/runs/r2/versions'] = page([{
            'id': 'v1', 'discoveryRunId': 'r2', 'versionNumber': 1, 'lifecycle': 'completed',
            'executionStatus': 'success', 'experimentId': 'x2', 'llmRationale': long_text}])
        return bodies, [(b'2', 0.5), (b'\r', 3.0)], b'Discovery (1)'
    if case == 'name':
        bodies['/api/code/projects'] = page([project('p1'), project('p2', name=long_text), project('p3')])
    else:
        bodies['/api/code/projects'] = page([project('p1'), project('p2', url=long_text), project('p3')])
    return bodies, [(b'1', 0.5)], b'Projects (3)'


def serve(bodies):
    class Handler(list_server.Handler):
        def reply(self):
            path = self.path.split('?')[0]
            for suffix, doc in bodies.items():
                if path.endswith(suffix):
                    return 200, doc
            return 404, b'{"detail":"not found"}'

    srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv.server_address[1]


def read_until_quiet(fd, quiet, limit=30.0):
    """Reads until nothing comes for `quiet` seconds; the time of the last byte."""
    last = None
    start = time.monotonic()
    while time.monotonic() - start < limit:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            if last is not None:
                return last
            continue
        try:
            if not os.read(fd, 1 << 16):
                return last
        except OSError:
            return last
        last = time.monotonic()
    return last


def read_until(fd, text, limit=60.0):
    """Reads until `text` has been drawn."""
    seen = b''
    start = time.monotonic()
    while text not in seen and time.monotonic() - start < limit:
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            try:
                seen += os.read(fd, 1 << 16)
            except OSError:  # the program has ended
                return


def measure(binary, port, focus, ready):
    env = dict(os.environ, TERM='xterm-256color', CORVANE_BASE_URL='http://127.0.0.1:%d' % port,
               CORVANE_API_KEY='bench')
    env.pop('NO_COLOR', None)
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 50, 120, 0, 0))
        os.execve(binary, [binary, 'tui'], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 50, 120, 0, 0))
    read_until(fd, ready)  # the records are in
    read_until_quiet(fd, 0.5)
    for key, settle in focus:
        os.write(fd, key)
        read_until_quiet(fd, settle)
    times = []
    for i in range(KEYS):
        sent = time.monotonic()
        os.write(fd, b'j' if i % 2 == 0 else b'k')
        last = read_until_quiet(fd, QUIET)
        times.append((last - sent) if last else float('nan'))
    os.write(fd, b'q')
    read_until_quiet(fd, 0.2, limit=5)
    os.waitpid(pid, 0)
    os.close(fd)
    return times


CASES = {'task': "a task's description and error", 'discovery': "a discovery run's description",
         'name': "a project's name", 'url': "a project's Git URL",
         'agentrun': "the agent run view: a task's name and an event's message",
         'discoveryrun': "the discovery run view: a run's, an experiment's and a version's texts"}


def main():
    bins = [b for b in sys.argv[1:3] if b]
    words = ' '.join('word%d' % (i % 977) for i in range(MB * 1024 * 1024 // 7))
    long_text = words[:MB * 1024 * 1024]
    for case in os.environ.get('CASES', ' '.join(CASES)).split():
        docs, focus, ready = replies(case, long_text)
        bodies = {k: json.dumps(v).encode() for k, v in docs.items()}
        port = serve(bodies)
        print('%s of %d MB: %d keys on and off its record' % (CASES[case], MB, KEYS))
        for b in bins:
            t = measure(b, port, focus, ready)
            print('  %-40s median %7.1f ms   max %7.1f ms' % (b, 1000 * statistics.median(t), 1000 * max(t)))
            if os.environ.get("EACH"): print("    " + " ".join("%.0f" % (1000 * x) for x in t))


main()
