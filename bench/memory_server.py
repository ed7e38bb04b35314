#!/usr/bin/env python3
"""A loopback deployment with replies of a chosen size, for the memory benchmark.

  memory_server.py PORTFILE   writes the port it listens on to PORTFILE

Sizes come with each request's query, so one server serves every run:
  keys     GET .../api/utils/keys             ?bytes=N   one page of keys, about N bytes
  contexts GET .../api/memories/user          ?bytes=N   (with ?pages=K) K pages, N bytes in all
  stream   GET .../events/stream (chat c1)    a line of N bytes (from the run's
           id "c<N>") that is no event, then an event and the end of the run.
  models   GET .../v1/models                  one page of model entries, about N bytes
  messages GET .../agents/runs/c1/messages    one reply of chat events, about N bytes
  task log GET .../v1/tasks/t1/messages       one reply of task events, about N bytes
  services GET .../api/logs/services          one reply of log services, about N bytes
  run log  GET .../discovery/versions/ver1, then .../utils/logs/log9: about N bytes of lines
  catalog  GET .../v1/profiles/p1/model-catalog  one reply of catalog models, about N bytes
  metrics  POST .../discovery/runs/run1/metric/values/search  one page of metric values, about N bytes
  logs     GET .../api/logs                   (--follow) a page of lines, the same each
           poll, about N bytes, each at a time of its own (with ?pages=2: all at
           one time; with ?pages=3: all at one time, in pages of --limit lines);
           the tenth poll fails, which ends the follow
"""
import http.server
import json
import re
import sys
import urllib.parse

PROJECT = '0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01'
CACHE = {}


def key(i):
    k = {'id': 'k%08d' % i, 'name': 'key number %d' % i + (' with a name long enough to wrap in its cell' * (i % 7 == 3)),
         'type': ['github_pat', 'gitlab_pat'][i % 2], 'userId': 'user-1',
         'createdAt': '2025-03-01T09:30:00.123', 'updatedAt': '2025-03-01T09:30:00Z'}
    if i % 5 == 4:
        del k['createdAt']
    return k


def context(i):
    return {'id': 'm%08d' % i, 'name': 'context %d' % i, 'description': 'what it holds' if i % 2 else '',
            'body': 'x' * 200, 'availability': ['on_demand', 'always_on', 'disabled'][i % 3],
            'source': ['user', 'agent'][i % 2], 'userId': 'user-1',
            'createdAt': '2025-03-01T09:30:00Z', 'updatedAt': '2025-03-01T09:30:00Z'}


def page(make, start, count, total, pageno, pages):
    return {'docs': [make(start + i) for i in range(count)], 'totalDocs': total, 'limit': count,
            'totalPages': pages, 'page': pageno, 'pagingCounter': start + 1,
            'hasPrevPage': pageno > 1, 'hasNextPage': pageno < pages,
            'prevPage': pageno - 1 if pageno > 1 else None, 'nextPage': pageno + 1 if pageno < pages else None}


def model(i):
    return {'id': 'e%08d' % i, 'modelId': 'gpt-%d' % i, 'baseModelId': 'gpt', 'displayName': 'Model %d' % i,
            'profile': {'id': 'p1', 'name': 'main', 'provider': 'openai'}, 'maxInputTokens': 1000,
            'maxOutputTokens': None, 'inputCostPerToken': '0.000003', 'outputCostPerToken': None,
            'cacheReadInputTokenCost': None, 'cacheCreationInputTokenCost': None,
            'defaultReasoningEffort': None, 'metadata': {'needsCostConfiguration': False}}


def event(i):
    return {'eventId': 'e%08d' % i, 'type': 'assistant.delta', 'agentRunId': 'c1',
            'payload': {'delta': 'part %d of the answer ' % i + 'y' * 120}, 'timestamp': '2025-03-01T09:30:00Z'}


def service(i):
    return {'id': 'svc-%08d' % (10 ** 8 - i), 'name': 'Service %d' % i, 'description': 'what it does ' + 'z' * 80}


def run_line(i):
    return {'timestamp': '2025-05-05T05:05:05Z', 'level': ['INFO', 'WARNING'][i % 2],
            'message': 'step %d ' % i + 'w' * 120, 'logGroupId': 'log9'}


def log_line(i):
    return {'timestamp': '2025-05-05T05:05:%02d.%06dZ' % (i // 1000000 % 60, i % 1000000), 'level': 'info',
            'line': 'GET /item/%d 200 ' % i + 'v' * 100}


def log_line_at_once(i):
    return dict(log_line(i), timestamp='2025-05-05T05:05:05Z')


def catalog_model(i):
    return {'modelId': 'vendor/model-%d' % i, 'displayName': 'Model number %d' % i, 'provider': 'openai',
            'maxInputTokens': 128000, 'maxOutputTokens': None, 'inputCostPerToken': '0.000003',
            'outputCostPerToken': '0.000015', 'cacheReadInputTokenCost': None, 'cacheCreationInputTokenCost': None}


def metric_value(i):
    return {'id': 'v%08d' % i, 'metricId': 'metric-%d' % (i % 7), 'observationId': 'obs-%d' % (i % 5),
            'observation': {'id': 'obs-%d' % (i % 5), 'isBaseline': i % 5 == 0}, 'value': i * 0.25,
            'createdAt': '2025-03-01T09:30:00Z'}


def listed(make, key, want):
    count = max(1, want // per_record(make))
    k = (make.__name__, count)
    if k not in CACHE:
        CACHE[k] = json.dumps({key: [make(i) for i in range(count)], 'hasMore': False, 'count': count}).encode()
    return CACHE[k]


POLLS = {}


def per_record(make):
    return len(json.dumps(make(10 ** 7))) + 2


def chat_run(run_id):
    return {'id': run_id, 'projectId': PROJECT, 'agentType': 'chat', 'status': 'running',
            'inputData': {'initial_message': 'hi'}, 'createdAt': '2025-03-01T09:30:00Z',
            'updatedAt': '2025-03-01T09:30:00Z', 'chatId': run_id}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    disable_nagle_algorithm = True

    def reply(self, status, body, ctype='application/json'):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def sized(self, make, q, path):
        want = int(q.get('bytes', ['1000000'])[0])
        pages = int(q.get('pages', ['1'])[0])
        pageno = int(q.get('page', ['1'])[0])
        count = max(1, want // pages // per_record(make))
        # Made once and kept: a run of the benchmark asks for each page twice.
        k = (make.__name__, count, pageno, pages)
        if k not in CACHE:
            CACHE[k] = json.dumps(page(make, (pageno - 1) * count, count, count * pages, pageno, pages)).encode()
            while sum(len(v) for v in CACHE.values()) > 600 * 1000 * 1000:
                del CACHE[next(iter(CACHE))]
        self.reply(200, CACHE[k])

    def do_GET(self):
        u = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(u.query)
        # The size travels in the base URL's query-free path: /b<N>/p<K>/...
        m = re.match(r'/b(\d+)/p(\d+)(/.*)', u.path)
        if m:
            q['bytes'] = [m.group(1)]
            q['pages'] = [m.group(2)]
            path = m.group(3)
        else:
            path = u.path
        if path.endswith('/users/me'):
            return self.reply(200, {'id': 'user-1', 'email': 'a@b.c'})
        if path.endswith('/api/utils/runners'):
            return self.reply(200, {'runners': [
                {'name': 'gpu-%d' % i, 'userId': 'user-1', 'status': ['online', 'offline', 'busy', ''][i % 4],
                 'numOnline': i % 3, 'numRegistered': 2 + i % 3} for i in range(max(1, int(q['bytes'][0]) // 100))]})
        if path.endswith('/api/utils/keys'):
            return self.sized(key, q, path)
        if path.endswith('/api/memories/user'):
            return self.sized(context, q, path)
        want = int(q['bytes'][0]) if 'bytes' in q else 1000000
        if path.endswith('/v1/models'):
            return self.sized(model, q, path)
        if path.endswith('/agents/runs/c1/messages'):
            return self.reply(200, listed(event, 'docs', want))
        if path.endswith('/v1/tasks/t1/messages'):
            return self.reply(200, listed(event, 'docs', want))
        if path.endswith('/api/logs/services'):
            return self.reply(200, listed(service, 'services', want))
        if path.endswith('/v1/profiles/p1/model-catalog'):
            return self.reply(200, listed(catalog_model, 'items', want))
        if path.endswith('/discovery/versions/ver1'):
            return self.reply(200, {'id': 'ver1', 'discoveryRunId': 'run1', 'versionNumber': 3,
                                    'lifecycle': 'completed', 'executionStatus': 'success',
                                    'experimentId': 'exp1', 'executionLogId': 'log9'})
        if path.endswith('/utils/logs/log9'):
            return self.reply(200, listed(run_line, 'logs', want))
        if path.endswith('/api/logs'):
            make = log_line_at_once if q['pages'][0] == '2' else log_line
            if 'cursor' not in q:
                n = POLLS.get(want, 0)
                POLLS[want] = n + 1
                if q.get('direction', [''])[0] == 'forward' and n >= 10:
                    POLLS[want] = 0
                    return self.reply(500, {'detail': 'done'})
                if q['pages'][0] != '3':
                    return self.reply(200, listed(make, 'entries', want))
            # With ?pages=3: the lines at one time, in pages of --limit lines
            # with a cursor to the next.
            k = ('lines', want)
            if k not in CACHE:
                CACHE[k] = [log_line_at_once(i) for i in range(max(1, want // per_record(log_line)))]
            lines = CACHE[k]
            at = int(q.get('cursor', ['0'])[0])
            limit = int(q.get('limit', ['100'])[0])
            body = {'entries': lines[at:at + limit], 'count': len(lines[at:at + limit])}
            if at + limit < len(lines):
                body['nextCursor'] = str(at + limit)
            return self.reply(200, body)
        m = re.search(r'/agents/runs/(c\d+)/events/stream$', path)
        if m:
            n = int(m.group(1)[1:])
            self.send_response(200)
            self.send_header('Content-Type', 'text/event-stream')
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()

            def chunk(b):
                self.wfile.write(b'%x\r\n' % len(b) + b + b'\r\n')

            chunk(b'data: {"type":"assistant.delta","payload":{"delta":"before "}}\n\n')
            piece = b'x' * (1 << 20)
            left = n
            while left > 0:
                chunk(piece[:min(left, len(piece))])
                left -= min(left, len(piece))
            chunk(b'\n\ndata: {"type":"assistant.delta","payload":{"delta":"after"}}\n\n')
            chunk(b'data: {"type":"run.end"}\n\n')
            self.wfile.write(b'0\r\n\r\n')
            return
        m = re.search(r'/agents/runs/(c\d+)$', path)
        if m:
            return self.reply(200, chat_run(m.group(1)))
        if PROJECT in path:
            return self.reply(200, {'id': PROJECT, 'name': 'p', 'userId': 'user-1', 'languages': [],
                                    'createdAt': '2025-03-01T09:30:00Z', 'updatedAt': '2025-03-01T09:30:00Z'})
        self.reply(404, {'detail': 'not found: ' + path})

    def do_POST(self):
        n = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(n) if n else b''
        u = urllib.parse.urlsplit(self.path)
        m = re.match(r'/b(\d+)/p(\d+)(/.*)', u.path)
        path = m.group(3) if m else u.path
        if path.endswith('/agents/runs'):
            return self.reply(201, chat_run('c%d' % int(m.group(1) if m else '0')))
        if path.endswith('/discovery/runs/run1/metric/values/search'):
            return self.sized(metric_value, {'bytes': [m.group(1)], 'pages': ['1']}, path)
        self.reply(404, {'detail': 'not found: ' + path, 'body': body.decode('utf-8', 'replace')[:100]})

    def log_message(self, *args):
        if '-v' in sys.argv:
            sys.stderr.write('%s\n' % (args,))


def main():
    srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    with open(sys.argv[1], 'w') as f:
        f.write(str(srv.server_address[1]))
    srv.serve_forever()


main()
