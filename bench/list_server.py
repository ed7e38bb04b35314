#!/usr/bin/env python3
"""Serves one page file as the projects list on loopback, for the list benchmark.

  list_server.py PAGE PORTFILE   writes the port it listens on to PORTFILE
PAGE may be a folder of page-K.json files, served by the page asked for.
"""
import http.server
import os
import re
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    # Headers and body go out as two writes; with Nagle's algorithm on, the
    # body of a second request on a kept connection waits for the client's
    # delayed acknowledgement (about 40 ms), which no real service adds.
    disable_nagle_algorithm = True

    def reply(self):
        """The status and body for self.path."""
        status, body = 200, b'{"detail":"not found"}'
        if '/users/me' in self.path:
            body = b'{"id":"user-1"}'
        elif '/api/code/projects' in self.path:
            m = re.search(r'[?&]page=(\d+)', self.path)
            body = self.server.pages.get(int(m.group(1)) if m else 1, self.server.pages[1])
        else:
            status = 404
        return status, body

    def do_GET(self):
        status, body = self.reply()
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    srv.pages = {}
    if os.path.isdir(sys.argv[1]):
        for name in os.listdir(sys.argv[1]):
            m = re.fullmatch(r'page-(\d+)\.json', name)
            if m:
                with open(os.path.join(sys.argv[1], name), 'rb') as f:
                    srv.pages[int(m.group(1))] = f.read()
    else:
        with open(sys.argv[1], 'rb') as f:
            srv.pages[1] = f.read()
    with open(sys.argv[2], 'w') as f:
        f.write(str(srv.server_address[1]))
    srv.serve_forever()


if __name__ == '__main__':
    main()
