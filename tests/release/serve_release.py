#!/usr/bin/env python3
"""A fake release download server for the engine update tests.

Serves the files of a folder on 127.0.0.1, on a free port printed alone on the
first line of standard output once the socket listens. A file may misbehave
as a sidecar "<file>.serve.json" next to it says:

  {"status": 404}          answer with that status and no body
  {"redirect": "/a/b"}     answer 302 with that Location
  {"truncate": N}          announce the whole length, send N bytes, close
  {"stall_after": N}       announce the whole length, send N bytes, then
                           send nothing more while the client waits
  {"chunked": true}        send the body in chunks of 8 bytes, its length
                           never announced
  {"trickle": S}           announce the whole length, then send one byte
                           every S seconds
  {"delay": S}             wait S seconds before answering at all
  {"wait_for_file": PATH}  wait until PATH exists before answering at all

A missing file is a 404. Every request path is appended to requests.log in
the served folder, so a test can tell what was fetched. With --tls CERT KEY
the server speaks HTTPS with that certificate.

The server exits on SIGTERM or SIGINT, after --lifetime seconds, and, with
--parent-pid, as soon as that process is no longer its parent.
"""

import argparse
import http.server
import json
import os
import posixpath
import signal
import ssl
import sys
import threading
import time
import urllib.parse

STOP = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    root = '.'
    protocol_version = 'HTTP/1.1'

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        with open(os.path.join(self.root, 'requests.log'), 'a', encoding='utf-8') as log:
            log.write(path + '\n')
        relative = posixpath.normpath(urllib.parse.unquote(path)).lstrip('/')
        if relative.startswith('..'):
            return self.answer(403)
        file_path = os.path.join(self.root, relative)
        behaviour = {}
        if os.path.isfile(file_path + '.serve.json'):
            with open(file_path + '.serve.json', encoding='utf-8') as f:
                behaviour = json.load(f)
        if 'delay' in behaviour:
            STOP.wait(behaviour['delay'])
        while 'wait_for_file' in behaviour and not os.path.exists(behaviour['wait_for_file']) and not STOP.is_set():
            STOP.wait(0.05)
        if 'status' in behaviour:
            return self.answer(behaviour['status'])
        if 'redirect' in behaviour:
            return self.answer(302, [('Location', behaviour['redirect'])])
        if not os.path.isfile(file_path):
            return self.answer(404)
        with open(file_path, 'rb') as f:
            body = f.read()
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        if behaviour.get('chunked'):
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            for at in range(0, len(body), 8):
                piece = body[at:at + 8]
                self.wfile.write(b'%x\r\n%s\r\n' % (len(piece), piece))
            self.wfile.write(b'0\r\n\r\n')
            return
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if 'truncate' in behaviour:
            self.wfile.write(body[:behaviour['truncate']])
            self.wfile.flush()
            self.close_connection = True
            return
        if 'trickle' in behaviour:
            for at in range(len(body)):
                self.wfile.write(body[at:at + 1])
                self.wfile.flush()
                if STOP.wait(behaviour['trickle']):
                    break
            self.close_connection = True
            return
        if 'stall_after' in behaviour:
            self.wfile.write(body[:behaviour['stall_after']])
            self.wfile.flush()
            STOP.wait(120)
            self.close_connection = True
            return
        self.wfile.write(body)

    def answer(self, status, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header('Content-Length', '0')
        self.end_headers()

    def handle_one_request(self):
        # A client that gives up (the stall test) is expected here.
        try:
            super().handle_one_request()
        except OSError:
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def handle_error(self, request, client_address):
        pass


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    p.add_argument('root')
    p.add_argument('--lifetime', type=float, default=600)
    p.add_argument('--parent-pid', type=int)
    p.add_argument('--tls', nargs=2, metavar=('CERT', 'KEY'))
    args = p.parse_args(argv)

    Handler.root = os.path.abspath(args.root)
    server = Server(('127.0.0.1', 0), Handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)

    signal.signal(signal.SIGTERM, lambda *_: STOP.set())
    signal.signal(signal.SIGINT, lambda *_: STOP.set())
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    sys.stdout.write('%d\n' % server.server_address[1])
    sys.stdout.flush()

    threading.Thread(target=server.serve_forever, kwargs={'poll_interval': 0.2}, daemon=True).start()
    deadline = time.monotonic() + args.lifetime
    while not STOP.is_set() and time.monotonic() < deadline:
        if args.parent_pid is not None and os.getppid() != args.parent_pid:
            break
        STOP.wait(0.5)
    STOP.set()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
