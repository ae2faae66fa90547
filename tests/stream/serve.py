#!/usr/bin/env python3
"""Static file server for tests that run the real yt-dlp against local media.

Binds to 127.0.0.1 only, on a free port. The port is printed alone on the
first line of standard output (and written to --port-file if given) once the
socket is listening, so a caller may connect as soon as it has read it.

Supports GET and HEAD, single byte ranges (206 with Content-Range, 416 when
unsatisfiable) and keep-alive, because yt-dlp's HTTP downloader resumes
.part files with Range requests. --rate slows every response body down so a
download can be cancelled half-way; --fail-path makes chosen files fail so a
download ends with a real yt-dlp error; --require-cookie answers 403 to
every request that does not carry the given cookie, as a site does to a
visitor who is not signed in. In .html files "@BASE@" is replaced
by this server's address, because yt-dlp only follows absolute links found
in a page's JSON-LD and the port is known only at run time.

The server never outlives its use: it exits on SIGTERM or SIGINT, after
--lifetime seconds, and, with --parent-pid, as soon as that process is gone.
"""

import argparse
import email.utils
import fnmatch
import http.server
import io
import mimetypes
import os
import posixpath
import re
import signal
import socket
import sys
import threading
import time
import urllib.parse

CONTENT_TYPES = {
    '.mpd': 'application/dash+xml',
    '.mp4': 'video/mp4',
    '.m4v': 'video/mp4',
    '.m4a': 'audio/mp4',
    '.m4s': 'video/iso.segment',
    '.webm': 'video/webm',
    '.m3u8': 'application/vnd.apple.mpegurl',
    '.jpg': 'image/jpeg',
    '.png': 'image/png',
    '.webp': 'image/webp',
    '.vtt': 'text/vtt; charset=utf-8',
    '.json': 'application/json',
    '.txt': 'text/plain; charset=utf-8',
    '.html': 'text/html; charset=utf-8',
}

# Served with @BASE@ replaced by this server's address.
TEMPLATED = ('.html',)

RANGE_RE = re.compile(r'^bytes=(\d*)-(\d*)$')


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    p.add_argument('root', help='folder to serve')
    p.add_argument('--port', type=int, default=0,
                   help='port to bind (default: a free one)')
    p.add_argument('--port-file',
                   help='also write the port to this file (atomically)')
    p.add_argument('--rate', type=int, default=0,
                   help='bytes per second per response body (0: unthrottled)')
    p.add_argument('--fail-path', action='append', default=[],
                   metavar='PATTERN',
                   help='shell pattern matched against the request path '
                        '(e.g. "/audio.m4a" or "*.m4a"); may be repeated')
    p.add_argument('--fail-mode', default='404',
                   choices=['404', '403', '429', '500', 'drop'],
                   help='what a failing path gets: that HTTP status, or '
                        '"drop": the connection is closed before any answer')
    p.add_argument('--require-cookie', metavar='NAME=VALUE',
                   help='answer 403 to every request without this cookie')
    p.add_argument('--lifetime', type=float, default=600,
                   help='seconds after which the server exits by itself')
    p.add_argument('--parent-pid', type=int,
                   help='exit as soon as this process is no longer the parent')
    p.add_argument('--log', help='append one line per request to this file')
    return p.parse_args(argv)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'TestStream/1'
    # Idle keep-alive connections are dropped instead of holding a thread.
    timeout = 60

    # Set on the class by main().
    root = '.'
    rate = 0
    fail_patterns = ()
    fail_mode = '404'
    required_cookie = None
    log_path = None
    log_lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def note(self, status, sent, extra=''):
        if not self.log_path:
            return
        line = '%s %s %s %s %d%s\n' % (
            time.strftime('%H:%M:%S'), self.command, self.path, status,
            sent, (' ' + extra) if extra else '')
        with self.log_lock:
            with open(self.log_path, 'a', encoding='utf-8') as f:
                f.write(line)

    def do_GET(self):
        self.serve(send_body=True)

    def do_HEAD(self):
        self.serve(send_body=False)

    def local_path(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        path = posixpath.normpath(path)
        parts = [p for p in path.split('/') if p not in ('', '.', '..')]
        return path, os.path.join(self.root, *parts)

    def lacks_cookie(self):
        if self.required_cookie is None:
            return False
        name, value = self.required_cookie
        for header in self.headers.get_all('Cookie') or ():
            for pair in header.split(';'):
                key, _, given = pair.strip().partition('=')
                if key == name and given == value:
                    return False
        return True

    def fails(self, url_path):
        return any(fnmatch.fnmatchcase(url_path, p) for p in self.fail_patterns)

    def send_plain(self, status, text, headers=()):
        body = (text + '\n').encode('utf-8')
        self.send_response(status)
        self.send_header('Content-Type', 'text/plain; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)
        self.note(status, 0)

    def serve(self, send_body):
        url_path, fs_path = self.local_path()

        if self.fails(url_path):
            if self.fail_mode == 'drop':
                self.note('drop', 0)
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            self.send_plain(int(self.fail_mode), 'failing on purpose')
            return

        if self.lacks_cookie():
            self.send_plain(403, 'sign in first')
            return

        if not os.path.isfile(fs_path):
            self.send_plain(404, 'not found')
            return

        ext = os.path.splitext(fs_path)[1].lower()
        mtime = os.path.getmtime(fs_path)
        body = None
        if ext in TEMPLATED:
            with open(fs_path, 'rb') as f:
                body = f.read().replace(
                    b'@BASE@', ('http://127.0.0.1:%d' % self.server.server_address[1]).encode('ascii'))
            size = len(body)
        else:
            size = os.path.getsize(fs_path)
        ctype = CONTENT_TYPES.get(ext) or mimetypes.guess_type(fs_path)[0] \
            or 'application/octet-stream'

        start, end = 0, size - 1
        status = 200
        range_header = self.headers.get('Range')
        if range_header:
            m = RANGE_RE.match(range_header.strip())
            if not m or (m.group(1) == '' and m.group(2) == ''):
                # Multiple or malformed ranges: ignoring the header and sending
                # the whole file is what RFC 9110 allows.
                pass
            else:
                first, last = m.group(1), m.group(2)
                if first == '':
                    n = int(last)
                    start, end = max(0, size - n), size - 1
                    ok = n > 0 and size > 0
                else:
                    start = int(first)
                    end = min(int(last), size - 1) if last else size - 1
                    ok = start < size and (not last or int(last) >= start)
                if not ok:
                    self.send_plain(416, 'range not satisfiable',
                                    [('Content-Range', 'bytes */%d' % size)])
                    return
                status = 206

        length = end - start + 1 if size else 0
        self.send_response(status)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(length))
        self.send_header('Accept-Ranges', 'bytes')
        self.send_header('Last-Modified',
                         email.utils.formatdate(mtime, usegmt=True))
        if status == 206:
            self.send_header('Content-Range',
                             'bytes %d-%d/%d' % (start, end, size))
        self.end_headers()

        sent = 0
        if send_body and length:
            sent = self.send_body(fs_path, body, start, length)
        self.note(status, sent, ('range=' + range_header) if range_header else '')

    def send_body(self, fs_path, body, start, length):
        # Small chunks with sleeps in between give a steady rate instead of
        # a few bursts.
        chunk = 64 * 1024
        if self.rate > 0:
            chunk = max(1024, min(chunk, self.rate // 10))
        sent = 0
        began = time.monotonic()
        with (io.BytesIO(body) if body is not None else open(fs_path, 'rb')) as f:
            f.seek(start)
            while sent < length:
                data = f.read(min(chunk, length - sent))
                if not data:
                    break
                self.wfile.write(data)
                sent += len(data)
                if self.rate > 0:
                    delay = began + sent / self.rate - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
        return sent

    def handle_one_request(self):
        # A client that gives up mid-body (a cancelled download) is normal
        # here and must not print tracebacks into the test output.
        try:
            super().handle_one_request()
        except OSError:
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # Shutting down must not wait for a throttled transfer to finish.
    block_on_close = False
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def main(argv):
    args = parse_args(argv)
    root = os.path.abspath(args.root)
    if not os.path.isdir(root):
        print('not a folder: %s' % root, file=sys.stderr)
        return 2

    Handler.root = root
    Handler.rate = max(0, args.rate)
    Handler.fail_patterns = tuple(args.fail_path)
    Handler.fail_mode = args.fail_mode
    Handler.log_path = args.log
    if args.require_cookie:
        name, sep, value = args.require_cookie.partition('=')
        if not sep or not name:
            print('--require-cookie needs NAME=VALUE', file=sys.stderr)
            return 2
        Handler.required_cookie = (name, value)

    server = Server(('127.0.0.1', args.port), Handler)
    port = server.server_address[1]

    stop = threading.Event()

    def on_signal(signum, frame):
        stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    # A reader that went away must not kill us with SIGPIPE before cleanup.
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)

    if args.port_file:
        tmp = '%s.%d.tmp' % (args.port_file, os.getpid())
        with open(tmp, 'w', encoding='ascii') as f:
            f.write('%d\n' % port)
        os.replace(tmp, args.port_file)
    try:
        sys.stdout.write('%d\n' % port)
        sys.stdout.flush()
    except OSError:
        pass

    thread = threading.Thread(target=server.serve_forever,
                              kwargs={'poll_interval': 0.2}, daemon=True)
    thread.start()

    deadline = time.monotonic() + args.lifetime
    while not stop.is_set():
        left = deadline - time.monotonic()
        if left <= 0:
            break
        if args.parent_pid is not None and os.getppid() != args.parent_pid:
            break
        stop.wait(min(left, 0.5))

    server.shutdown()
    server.server_close()
    if args.port_file:
        try:
            os.remove(args.port_file)
        except OSError:
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
