"""A stand-in for the studio web service on 127.0.0.1, for end-to-end tests and benchmarks.

Pages are given as a dict from path to text (HTML, or CSS and JavaScript for paths ending in
.css and .js) or to a callable that takes the request handler and returns (status, headers,
body); with every_path=True any other path answers a plain studio page, else 404. Every page
can report facts back with
    fetch('/report', {method: 'POST', body: JSON.stringify({name, value})})
and tests wait for them with wait_report(name). Every request but the engine's favicon fetch is
recorded as a Request: method, Host header, request target (path and query), body and the
time.monotonic() it came. "/redirect?to=<address>" answers 302 to that address.

The server answers on 127.0.0.1 and, through the name "localhost", stands in for a foreign
origin too: http://localhost:<port> is another origin than http://127.0.0.1:<port>. Given a
listening socket, a TLS context and a host name, it answers on that socket over HTTPS instead,
as https://<host>[:<port>].

Any local user can connect, so what a connection may hold is bounded: at most `connections`
at once (one thread each; more are closed unanswered), a request (line, headers and body)
read within `read_seconds` of its start or the connection is cut, and a body of at most
MAX_BODY bytes.
"""

import collections
import http.server
import json
import socket
import threading
import time
import urllib.parse

CONTENT_TYPES = {".css": "text/css; charset=utf-8", ".js": "text/javascript; charset=utf-8"}

STUDIO_PAGE = "<!doctype html><title>Studio</title><p>The studio.</p>"

Request = collections.namedtuple("Request", "method host path body time")

MAX_BODY = 1024 * 1024
CONNECTIONS = 32
READ_SECONDS = 30


class ReadDeadlines:
    """Cuts each connection whose request is not read by its deadline: one thread for all."""

    def __init__(self, seconds):
        self.seconds = seconds
        self._due = {}  # socket -> time.monotonic() by which its request must be read
        self._cond = threading.Condition()
        self._stopped = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def begin(self, connection):
        with self._cond:
            self._due[connection] = time.monotonic() + self.seconds
            self._cond.notify()

    def end(self, connection):
        with self._cond:
            self._due.pop(connection, None)

    def stop(self):
        with self._cond:
            self._stopped = True
            self._cond.notify()
        self._thread.join()

    def _run(self):
        with self._cond:
            while not self._stopped:
                now = time.monotonic()
                for connection, due in list(self._due.items()):
                    if due <= now:
                        del self._due[connection]
                        try:
                            connection.shutdown(socket.SHUT_RDWR)  # the reader sees its end
                        except OSError:
                            pass
                soonest = min(self._due.values(), default=None)
                self._cond.wait(None if soonest is None else max(0, soonest - now))


class StudioServer:
    def __init__(self, pages=None, every_path=False, listening=None, tls=None, host=None,
                 connections=CONNECTIONS, read_seconds=READ_SECONDS):
        self.pages = dict(pages or {})
        self.every_path = every_path
        self.reports = {}
        self.requests = []
        self.accepted = []  # time.monotonic() of each connection taken, in order
        self._cond = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_one_request(self):
                # From the first byte of the request line (or the wait for it) until the
                # request is read; the answer itself may take its time.
                server._deadlines.begin(self.connection)
                try:
                    super().handle_one_request()
                finally:
                    server._deadlines.end(self.connection)

            def _record(self, body=b""):
                if urllib.parse.urlsplit(self.path).path == "/favicon.ico":
                    return
                request = Request(self.command, self.headers.get("Host", ""), self.path, body,
                                  time.monotonic())
                with server._cond:
                    server.requests.append(request)
                    server._cond.notify_all()

            def _send(self, status, headers, body):
                if isinstance(body, str):
                    body = body.encode()
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # a navigation replaced by a later one

            def do_GET(self):
                server._deadlines.end(self.connection)
                self._record()
                self._serve(b"")

            def do_POST(self):
                try:
                    length = int(self.headers.get("Content-Length", 0))
                except ValueError:
                    length = -1
                if not 0 <= length <= MAX_BODY:
                    self.close_connection = True
                    self._send(413, {"Content-Type": "text/plain"}, "request body too large")
                    return
                body = self.rfile.read(length)
                server._deadlines.end(self.connection)
                if len(body) < length:
                    self.close_connection = True  # cut before the whole body came
                    return
                path = urllib.parse.urlparse(self.path).path
                if path == "/report":
                    try:
                        report = json.loads(body)
                        with server._cond:
                            server.reports.setdefault(report["name"], []).append(report.get("value"))
                            server._cond.notify_all()
                    except (ValueError, KeyError, TypeError):
                        pass
                    self._send(204, {}, b"")
                    return
                self._record(body)
                self._serve(body)

            def _serve(self, body):
                parsed = urllib.parse.urlparse(self.path)
                if parsed.path == "/redirect":
                    target = urllib.parse.parse_qs(parsed.query)["to"][0]
                    self._send(302, {"Location": target}, b"")
                    return
                page = server.pages.get(parsed.path)
                if page is None and server.every_path:
                    page = STUDIO_PAGE
                if page is None:
                    self._send(404, {"Content-Type": "text/plain"}, "not found")
                elif callable(page):
                    self._send(*page(self))
                else:
                    page = page.replace("{PORT}", str(server.port))
                    kind = next((t for end, t in CONTENT_TYPES.items()
                                 if parsed.path.endswith(end)), "text/html; charset=utf-8")
                    self._send(200, {"Content-Type": kind}, page)

        class Server(http.server.ThreadingHTTPServer):
            slots = threading.BoundedSemaphore(connections)
            request_queue_size = 128  # a burst waits to be taken or turned away, not refused

            def handle_error(self, request, client_address):
                pass  # a page that goes away mid-answer is no fault of the test

            def process_request(self, request, client_address):
                with server._cond:
                    server.accepted.append(time.monotonic())
                if not self.slots.acquire(blocking=False):
                    self.shutdown_request(request)
                    return
                try:
                    super().process_request(request, client_address)
                except BaseException:
                    self.slots.release()
                    raise

            def process_request_thread(self, request, client_address):
                try:
                    super().process_request_thread(request, client_address)
                finally:
                    self.slots.release()

            def finish_request(self, request, client_address):
                # On the connection's own thread, so that one slow handshake holds up no other.
                if tls is not None:
                    try:
                        request = tls.wrap_socket(request, server_side=True)
                    except OSError:
                        return
                super().finish_request(request, client_address)

        self._deadlines = ReadDeadlines(read_seconds)
        if listening is None:
            self._server = Server(("127.0.0.1", 0), Handler)
        else:
            self._server = Server(listening.getsockname(), Handler, bind_and_activate=False)
            self._server.socket.close()
            self._server.socket = listening
            self._server.server_activate()
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        if tls is None:
            self.origin = f"http://{host or '127.0.0.1'}:{self.port}"
        else:
            self.origin = f"https://{host}" + ("" if self.port == 443 else f":{self.port}")
        self.url = self.origin + "/"
        self.foreign_origin = f"http://localhost:{self.port}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._server.shutdown()
        self._server.server_close()
        self._deadlines.stop()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def wait_report(self, name, timeout=60, nth=1):
        """The `nth` value reported under `name` (a page shown again reports again); raises
        TimeoutError when it does not come."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.reports.get(name, [])) < nth:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no report {name!r} number {nth}; have "
                                       f"{ {k: len(v) for k, v in sorted(self.reports.items())} }")
                self._cond.wait(left)
            return self.reports[name][nth - 1]

    def wait_request(self, predicate, since=0, timeout=60):
        """The first request from the `since`-th on that fits `predicate`, or None in time."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for request in self.requests[since:]:
                    if predicate(request):
                        return request
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    def count(self):
        with self._cond:
            return len(self.requests)

    def requests_since(self, index):
        with self._cond:
            return self.requests[index:]

    def paths(self, host=None, method=None):
        with self._cond:
            return [r.path for r in self.requests
                    if (host is None or r.host == host) and (method is None or r.method == method)]
