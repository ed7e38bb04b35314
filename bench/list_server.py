#!/usr/bin/env python3
"""Serves one page file as the projects list on loopback, for the list benchmark.

  list_server.py PAGE PORTFILE   writes the port it listens on to PORTFILE
"""
import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def do_GET(self):
        status, body = 200, b'{"detail":"not found"}'
        if '/users/me' in self.path:
            body = b'{"id":"user-1"}'
        elif '/api/code/projects' in self.path:
            body = self.server.page
        else:
            status = 404
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    with open(sys.argv[1], 'rb') as f:
        srv.page = f.read()
    with open(sys.argv[2], 'w') as f:
        f.write(str(srv.server_address[1]))
    srv.serve_forever()


main()
