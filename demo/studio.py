#!/usr/bin/env python3
"""The demo studio: a small stand-in for the hosted studio on 127.0.0.1 that shows what the
shell does: the page global, the navigation policy, a sign-in link reaching the running
window, and the refused native command.

    demo/studio.py --program build/harrowick

prints the studio address; start the program with HARROWICK_STUDIO_URL set to it. The page's
"Sign in" control asks this server to start the program a second time with a fresh sign-in
link, as a system browser would at the end of a sign-in.

Any local user can reach the server, and headers are theirs to forge, so a sign-in needs a
key made for this run: the printed address carries it (keep it to yourself), the page opened
at that address is given it as a cookie, and only a request that brings it back starts the
program.
"""

import argparse
import hmac
import html
import http.cookies
import json
import os
import secrets
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from studio_server import StudioServer  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
SECOND_START_SECONDS = 60
CALLBACK_PATH = "/v1/auth/callback"
KEY_COOKIE = "harrowick-demo-key"


def _page(name):
    with open(os.path.join(PAGES, name), encoding="utf-8") as f:
        return f.read()


def _json(status, value):
    return status, {"Content-Type": "application/json"}, json.dumps(value)


class DemoStudio:
    """The demo pages on a StudioServer, with the sign-in route and the callback page.

    `program` is started for a sign-in with `env` (the running instance's environment, so
    that the second start finds it); `server_limits` go to the StudioServer."""

    def __init__(self, program, env=None, **server_limits):
        self.program = program
        self.env = env
        self.issued = {}  # token -> time it was issued
        self.key = secrets.token_urlsafe(32)
        self._sign_in_lock = threading.Lock()
        pages = {
            "/": self._index,
            "/tour.html": _page("tour.html"),
            "/elsewhere.html": _page("elsewhere.html"),
            "/demo.css": _page("demo.css"),
            "/demo.js": _page("demo.js"),
            "/sign-in": self._sign_in,
            CALLBACK_PATH: self._callback,
        }
        self.server = StudioServer(pages, **server_limits)
        self.origin = self.server.origin
        self.address = f"{self.origin}/?key={self.key}"

    def __enter__(self):
        self.server.__enter__()
        return self

    def __exit__(self, *exc):
        self.server.__exit__(*exc)

    def _has_key(self, given):
        return hmac.compare_digest(given.encode(), self.key.encode())

    def _index(self, handler):
        """The studio page; opened with this run's key, it keeps the key as a cookie that only
        its own site's requests carry."""
        headers = {"Content-Type": "text/html; charset=utf-8"}
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(handler.path).query)
        if self._has_key(query.get("key", [""])[0]):
            headers["Set-Cookie"] = f"{KEY_COOKIE}={self.key}; Path=/; HttpOnly; SameSite=Strict"
        return 200, headers, _page("index.html").replace("{PORT}", str(self.server.port))

    def _from_own_page(self, handler):
        # Only the studio page may start a program: this run's key, which only the page opened
        # at the printed address holds, its own Host (no other name resolving to this address)
        # and Origin, and a JSON body, which a page of another origin cannot send without a
        # preflight this server never grants.
        headers = handler.headers
        cookies = http.cookies.SimpleCookie()
        try:
            cookies.load(headers.get("Cookie", ""))
        except http.cookies.CookieError:
            return False
        return (handler.command == "POST"
                and KEY_COOKIE in cookies and self._has_key(cookies[KEY_COOKIE].value)
                and headers.get("Host") == self.origin.removeprefix("http://")
                and headers.get("Origin") == self.origin
                and headers.get_content_type() == "application/json")

    def _sign_in(self, handler):
        if not self._from_own_page(handler):
            return _json(403, {"error": "sign-in is only started from the studio page"})
        if not self._sign_in_lock.acquire(blocking=False):
            return _json(409, {"error": "a sign-in is already under way"})
        try:
            token = secrets.token_urlsafe(24)
            self.issued[token] = time.time()
            link = f"harrowick://auth/callback?token={token}"
            try:
                done = subprocess.run([self.program, link], env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, timeout=SECOND_START_SECONDS)
            except subprocess.TimeoutExpired:
                return _json(200, {"link": link, "error":
                                   f"the second start did not end within "
                                   f"{SECOND_START_SECONDS} s"})
            except OSError as error:
                return _json(200, {"link": link, "error": f"could not start {self.program}: "
                                                          f"{error.strerror}"})
            return _json(200, {"link": link, "exitCode": done.returncode,
                               "stderr": done.stderr.decode(errors="replace")})
        finally:
            self._sign_in_lock.release()

    def _callback(self, handler):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(handler.path).query)
        token = query.get("token", [""])[0]
        issued = token in self.issued
        if issued:
            verdict = ("The token is the one the demo's sign-in control issued "
                       f"{time.time() - self.issued[token]:.1f} s before this page was asked for.")
        else:
            verdict = "The token was not issued by the demo's sign-in control."
        body = (_page("callback.html")
                .replace("{TOKEN}", html.escape(token[:6] + "…" if token else "(none)"))
                .replace("{ISSUED}", "true" if issued else "false")
                .replace("{VERDICT}", html.escape(verdict)))
        return 200, {"Content-Type": "text/html; charset=utf-8"}, body


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default="build/harrowick",
                        help="the program the sign-in control starts (default: %(default)s)")
    args = parser.parse_args()
    with DemoStudio(os.path.abspath(args.program)) as studio:
        print(f"demo studio: {studio.address}", flush=True)
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
