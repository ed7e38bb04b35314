#!/usr/bin/python3
"""Runs the program's commands against mock servers built from the five API
documents and fails when the two disagree.

  contract.py --binary build/cmd/corvane/corvane [--only REGEX] [--keep-logs DIR]
  contract.py --binary build-windows/cmd/corvane/corvane.exe --emulator wine64

Each document is served by its own mock server on a free loopback port; the
program reaches them through the per-service URL variables. A row fails when
the mock server reports a request the document does not allow (or a route it
lacks), when the program dies of a signal or runs past its time limit, when a
reply the mock server made from the document does not decode, or when JSON
mode leaves anything but one JSON document on standard output. A row may
expect a non-zero exit for other reasons (an id the mock cannot know).
The mock servers are stopped on every way out, signals included.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PRISM = os.path.join(HERE, 'node_modules', '.bin', 'prism')
SERVICES = {  # document -> URL variable
    'tamsel': 'TAMSEL_URL',
    'ravelin': 'RAVELIN_URL',
    'mirel': 'MIREL_URL',
    'nimbrel': 'NIMBREL_URL',
    'sorbel': 'SORBEL_BASE_URL',
}
# The user service has no document here: its calls go to a prefix of the
# Tamsel mock that no route matches, and are not counted as findings.
PINDAR_PREFIX = '/pindar-unmocked'
ROW_LIMIT = 30  # seconds per command
ID = 'string'  # what the mock server gives for every text, ids included

# What a reply that does not decode looks like in the program's messages.
DECODE_FAULT = re.compile(r'no value given for required property|is not a valid [A-Z]\w*|'
                          r'failed to match schemas|matches more than one schema|json: cannot unmarshal|'
                          r'unknown property "|undefined response type|does not fit "')

# name, arguments, exit statuses allowed (None: any that is not a crash).
ROWS = [
    ('status', ['status'], None),  # its probes read each service's root address (allowed below)
    ('project list', ['project', 'list'], {0}),
    ('project commands', ['project', 'commands', '--project', ID], None),
    ('target list', ['target', 'list', '--project', ID], {0}),
    ('target list by language', ['target', 'list', '--project', ID, '--language', 'python'], {0}),
    ('target list with scores', ['target', 'list', '--project', ID, '--scores'], {0}),
    ('key list', ['key', 'list'], {0}),
    ('optimisation list', ['optimisation', 'list'], {0}),
    ('optimisation list of a project', ['optimisation', 'list', '--project', ID], {0}),
    ('chat list', ['chat', 'list', '--project', ID], {0}),
    ('chat get', ['chat', 'get', ID], {0}),
    ('chat messages', ['chat', 'messages', ID], {0}),
    ('chat send', ['chat', 'send', ID, '--message', 'And where is it configured?'], {0}),
    ('chat cancel', ['chat', 'cancel', ID], {0}),
    ('profile providers', ['profile', 'providers'], {0}),
    ('profile list', ['profile', 'list'], {0}),
    ('profile get', ['profile', 'get', ID], {0}),
    ('profile create with a key', ['profile', 'create', '--name', 'openai', '--provider', 'openai',
                                   '--api-key', 'sk-contract'], None),
    ('profile create without auth', ['profile', 'create', '--name', 'local', '--provider', 'ollama', '--no-auth',
                                     '--base-url', 'http://127.0.0.1:11434'], None),
    ('profile create with credentials', ['profile', 'create', '--name', 'bedrock', '--provider', 'bedrock',
                                         '--credentials', '{"type":"aws_iam","access_key":"a","secret_key":"s",'
                                         '"region":"eu-west-1"}'], None),
    ('model list', ['model', 'list'], {0}),
    ('model groups', ['model', 'groups'], {0}),
    ('model registry', ['model', 'registry'], {0}),
    ('plan list', ['plan', 'list', '--project', ID], {0}),
    ('plan get', ['plan', 'get', ID], {0}),
    ('plan delete', ['plan', 'delete', ID, '--force'], {0}),
    ('plan create', ['plan', 'create', '--project', ID, '--prompt', 'Add rate limiting', '--skip-interaction'], None),
    ('task list', ['task', 'list', '--project', ID], {0}),
    ('task get', ['task', 'get', ID], {0}),
    ('task logs', ['task', 'logs', ID], {0}),
]


def die_with_parent():
    """In the mock server's process, before it starts: its own process group,
    and a SIGTERM should this script be killed outright."""
    os.setsid()
    try:
        import ctypes
        ctypes.CDLL('libc.so.6', use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Mocks:
    """One mock server per document, each in its own process group."""

    def __init__(self, logdir):
        self.logdir = logdir
        self.procs = {}
        self.ports = {}
        self.offsets = {}

    def start(self):
        for svc in SERVICES:
            port = free_port()
            log = open(os.path.join(self.logdir, svc + '.log'), 'w')
            p = subprocess.Popen([PRISM, 'mock', '-h', '127.0.0.1', '-p', str(port),
                                  os.path.join(ROOT, 'clients', svc, 'openapi.yaml')],
                                 stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                 preexec_fn=die_with_parent)
            self.procs[svc] = p
            self.ports[svc] = port
        deadline = time.time() + 120
        for svc, p in self.procs.items():
            while 'Prism is listening' not in self.read(svc, 0)[0]:
                if p.poll() is not None:
                    raise RuntimeError('the %s mock server stopped:\n%s' % (svc, self.read(svc, 0)[0][-2000:]))
                if time.time() > deadline:
                    raise RuntimeError('the %s mock server did not start in time' % svc)
                time.sleep(0.3)
            self.offsets[svc] = len(self.read(svc, 0)[0])

    def read(self, svc, offset):
        with open(os.path.join(self.logdir, svc + '.log'), encoding='utf-8', errors='replace') as f:
            text = f.read()
        return text, text[offset:]

    def new_lines(self):
        """The log lines each mock server wrote since the last call."""
        out = {}
        for svc in self.procs:
            text, fresh = self.read(svc, self.offsets[svc])
            self.offsets[svc] = len(text)
            out[svc] = fresh.splitlines()
        return out

    def stop(self):
        for p in self.procs.values():
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in self.procs.values():
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()


FLOAT32 = re.compile(r'cannot unmarshal number (\S+) into \S+ \S+ of type float32')


def outside_float32(err):
    m = FLOAT32.search(err)
    try:
        return m is not None and abs(float(m.group(1))) > 3.4028234663852886e38
    except ValueError:
        return False


def findings(lines):
    """Request violations and unknown routes in one mock server's log, and
    whether a reply it made breaks its own document (a schema that refers to
    itself is cut off at some depth, leaving records without their keys)."""
    out = []
    bad_reply = False
    for ln in lines:
        if '[VALIDATOR]' in ln and '✖' in ln:
            what = ln.split('error', 1)[-1].strip()
            if 'Violation: response' in what:
                bad_reply = True
            else:
                out.append('request violation: ' + what)
        elif 'NO_PATH_MATCHED_ERROR' in ln and PINDAR_PREFIX not in ln and '] get / ' not in ln:
            out.append('route not in the document: ' + ln.split('[HTTP SERVER]', 1)[-1].split('✖')[0].strip())
        elif 'NO_METHOD_MATCHED_ERROR' in ln:
            out.append('method not in the document: ' + ln.split('[HTTP SERVER]', 1)[-1].split('✖')[0].strip())
    return out, bad_reply


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--binary', default=os.path.join(ROOT, 'build', 'cmd', 'corvane', 'corvane'))
    ap.add_argument('--only', help='run the rows whose name matches this pattern')
    ap.add_argument('--keep-logs', help='write the mock servers\' logs into this folder')
    ap.add_argument('--emulator', help='the program that runs the binary (wine64 for the Windows one)')
    a = ap.parse_args()
    a.binary = os.path.abspath(a.binary)  # the commands run in a folder of their own
    if not os.access(a.binary, os.R_OK if a.emulator else os.X_OK):
        print('contract: no program at %s (build first)' % a.binary, file=sys.stderr)
        return 2
    if not os.access(PRISM, os.X_OK):
        print('contract: the mock server is not installed (scripts/install-deps.sh)', file=sys.stderr)
        return 2

    # A signal ends the run through the same clean-up as every other exit.
    def stop_on(signum, _frame):
        raise SystemExit(128 + signum)
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, stop_on)

    work = tempfile.mkdtemp(prefix='corvane-contract-')
    logdir = a.keep_logs or work
    os.makedirs(logdir, exist_ok=True)
    home = os.path.join(work, 'home')
    cwd = os.path.join(work, 'cwd')
    os.makedirs(home)
    os.makedirs(cwd)
    mocks = Mocks(logdir)
    failures = 0
    rows = 0
    excused = 0
    try:
        mocks.start()
        env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': home, 'LANG': 'C.UTF-8',
               'CORVANE_API_KEY': 'contract-check-key'}
        # Wine's own settings (its prefix and server) pass through to it.
        if a.emulator:
            env.update({k: v for k, v in os.environ.items() if k.startswith('WINE')})
        for svc, var in SERVICES.items():
            env[var] = 'http://127.0.0.1:%d' % mocks.ports[svc]
        env['PINDAR_URL'] = 'http://127.0.0.1:%d%s' % (mocks.ports['tamsel'], PINDAR_PREFIX)
        mocks.new_lines()
        for name, args, allowed in ROWS:
            for mode in ('text', 'json'):
                label = '%s (%s)' % (name, mode)
                if a.only and not re.search(a.only, label):
                    continue
                rows += 1
                argv = ([a.emulator] if a.emulator else []) + [a.binary] + (['--output-format', 'json'] if mode == 'json' else []) + args
                problems = []
                try:
                    r = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                                       timeout=ROW_LIMIT)
                    code, out, err = r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')
                except subprocess.TimeoutExpired as e:
                    code, out, err = None, (e.stdout or b'').decode('utf-8', 'replace'), (e.stderr or b'').decode('utf-8', 'replace')
                    problems.append('no answer within %d s' % ROW_LIMIT)
                if code is not None and code < 0:
                    problems.append('died of signal %d' % -code)
                elif code is not None and allowed is not None and code not in allowed:
                    problems.append('exit status %d, expected %s' % (code, sorted(allowed)))
                bad_reply = False
                for svc, lines in mocks.new_lines().items():
                    found, bad = findings(lines)
                    problems += ['%s: %s' % (svc, f) for f in found]
                    bad_reply = bad_reply or bad
                if code is not None and code != 0 and bad_reply:
                    # The mock server's own reply breaks the document: the
                    # program may refuse it.
                    excused += 1
                    problems = [p for p in problems if not p.startswith('exit status')]
                elif code is not None and code != 0 and outside_float32(err):
                    # The mock server writes the least 32-bit float a shade
                    # beyond its range; no service sends such a number.
                    excused += 1
                    problems = [p for p in problems if not p.startswith('exit status')]
                elif code is not None and code != 0 and DECODE_FAULT.search(err):
                    problems.append('a reply made from the document did not decode')
                if mode == 'json' and code == 0:
                    try:
                        json.loads(out)
                    except ValueError:
                        problems.append('standard output is not one JSON document')
                if problems:
                    failures += 1
                    print('FAIL %s: %s' % (label, ' '.join(args)))
                    for p in problems:
                        print('     ' + p)
                    tail = (err.strip().splitlines() or [''])[-3:]
                    for t in tail:
                        print('     | ' + t)
                else:
                    print('ok   %s (exit %s)' % (label, code))
    except RuntimeError as e:
        print('contract: %s' % e, file=sys.stderr)
        return 2
    finally:
        mocks.stop()
        shutil.rmtree(work, ignore_errors=True)
    print('%d rows, %d passed, %d failed; %d refused a reply the mock server itself marked invalid'
          % (rows, rows - failures, failures, excused))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
