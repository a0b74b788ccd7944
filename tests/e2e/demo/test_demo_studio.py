#!/usr/bin/env python3
"""The demo studio in the real program: each control clicked once in a real window, and the
launcher of scripts/run choosing the studio and saving its screenshot.

Run by CTest with the program's path as the first argument.
"""

import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "demo"))
import process_guard  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from studio import DemoStudio  # noqa: E402
from studio_server import CONNECTIONS, StudioServer  # noqa: E402

PROGRAM = None
LAUNCHER = os.path.join(ROOT, "scripts", "run-program.py")
REFUSAL = "Refused: Command plugin:dialog|message not allowed by ACL"
GLOBAL = {"version": "0.1.0", "signInLinks": True, "frozen": True}


class DemoControls(unittest.TestCase):
    def test_each_control_through_the_program(self):
        with DesktopSession(window_manager=True) as session, \
                DemoStudio(PROGRAM) as demo:
            env = dict(session.env, HARROWICK_STUDIO_URL=demo.address)
            demo.env = env
            proc = session.start(PROGRAM, extra_env={"HARROWICK_STUDIO_URL": demo.address})
            studio = demo.server
            try:
                window = session.find_window("Harrowick")
                shown = studio.wait_report("shown /")
                self.assertEqual(shown["global"], GLOBAL)

                def click(controls, name):
                    info = session.x("xwininfo", "-id", window)
                    left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info)[1])
                    top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)[1])
                    x, y = controls[name]
                    session.xdotool("mousemove", "--sync", str(left + x), str(top + y),
                                    "click", "1")

                controls = shown["controls"]
                foreign = f"http://localhost:{studio.port}/elsewhere.html"

                click(controls, "native-command")
                self.assertEqual(studio.wait_report("outcome native-command"), REFUSAL)

                click(controls, "window-open")
                self.assertEqual(studio.wait_report("outcome window-open"),
                                 "window.open returned null: the address went to the system "
                                 "browser.")
                session.wait_browser_call(lambda call: call == foreign + "?from=window.open")

                click(controls, "foreign-link")
                session.wait_browser_call(lambda call: call == foreign)

                click(controls, "same-origin")
                self.assertEqual(studio.wait_report("shown /tour.html")["global"], GLOBAL)
                click(studio.wait_report("shown /tour.html")["controls"], "back")
                controls = studio.wait_report("shown /", nth=2)["controls"]

                click(controls, "sign-in")
                self.assertEqual(studio.wait_report("callback"),
                                 {"issued": True, "address": "/v1/auth/callback"})
                self.assertEqual(len(demo.issued), 1)
                token = next(iter(demo.issued))
                studio.wait_request(lambda r: r[0] == "GET" and r[1] == demo.origin[7:]
                                    and r[2] == f"/v1/auth/callback?token={token}")
                self.assertEqual(studio.wait_report("shown /v1/auth/callback")["global"],
                                 GLOBAL)
                self.assertIsNone(proc.poll(), "the running instance ended")
            finally:
                session.stop(proc)

            # Nothing of the foreign origin was loaded in the window; each refused address
            # reached the browser once; the demo page was shown twice (first, and back).
            self.assertEqual(studio.paths(host=f"localhost:{studio.port}"), [])
            self.assertEqual(sorted(session.browser_calls()),
                             [foreign, foreign + "?from=window.open"])
            self.assertEqual(len(studio.reports["shown /"]), 2)

    def test_sign_in_route_refuses_all_but_the_studio_page(self):
        """Another local user can send any header but cannot know this run's key."""
        with DemoStudio("/bin/false") as demo:
            # Only the page opened at the keyed address is given the key.
            for path, cookie in ((demo.address[len(demo.origin):], True), ("/", False),
                                 ("/?key=guess", False)):
                with urllib.request.urlopen(demo.origin + path, timeout=30) as page:
                    self.assertEqual("Set-Cookie" in page.headers, cookie, path)
            own = {"Host": demo.origin[7:], "Origin": demo.origin,
                   "Content-Type": "application/json",
                   "Cookie": f"harrowick-demo-key={demo.key}"}
            cases = {
                "no key": {"Cookie": None},
                "another key": {"Cookie": "harrowick-demo-key=" + "A" * len(demo.key)},
                "no origin": {"Origin": None},
                "foreign origin": {"Origin": f"http://localhost:{demo.server.port}"},
                "other host name": {"Host": f"localhost:{demo.server.port}"},
                "form body": {"Content-Type": "text/plain"},
            }

            def post(change):
                headers = {k: v for k, v in {**own, **change}.items() if v is not None}
                request = urllib.request.Request(demo.origin + "/sign-in", data=b"{}",
                                                 headers=headers, method="POST")
                return urllib.request.urlopen(request, timeout=60)

            for name, change in cases.items():
                with self.subTest(name):
                    with self.assertRaises(urllib.error.HTTPError) as refused:
                        post(change)
                    self.assertEqual(refused.exception.code, 403)
            self.assertEqual(demo.issued, {})
            with post({}) as started:
                self.assertEqual(json.load(started)["exitCode"], 1)
            self.assertEqual(len(demo.issued), 1)

    def test_endless_requests_hold_bounded_threads_and_are_cut(self):
        with DemoStudio("/bin/false", read_seconds=3) as demo:
            threads_before = threading.active_count()
            peers = []
            try:
                # Bodies that never end: each is read on a thread of its own, if any.
                for _ in range(200):
                    peer = socket.create_connection(("127.0.0.1", demo.server.port), timeout=60)
                    peer.sendall(f"POST /report HTTP/1.1\r\nHost: {demo.origin[7:]}\r\n"
                                 f"Content-Length: 100000\r\n\r\n{{".encode())
                    peers.append(peer)
                # Those beyond the connection limit are closed at once ...
                held = wait_closed(peers, len(peers) - CONNECTIONS)
                self.assertLessEqual(threading.active_count() - threads_before, CONNECTIONS)
                # ... and the others once their time to send the request is over.
                self.assertEqual(wait_closed(held, len(held)), [])
            finally:
                for peer in peers:
                    peer.close()
            with urllib.request.urlopen(demo.address, timeout=60) as page:
                self.assertEqual(page.status, 200)
            # A body over the limit is refused unread.
            request = urllib.request.Request(demo.origin + "/report", method="POST",
                                             data=b"{}", headers={"Content-Length": "1000000000"})
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(request, timeout=60)
            self.assertEqual(refused.exception.code, 413)


def wait_closed(peers, count, timeout=60):
    """Waits until the server has closed `count` of the peers' connections; returns the
    others."""
    open_peers = list(peers)
    closed = 0
    deadline = time.monotonic() + timeout
    while closed < count:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"{closed} of {count} connections closed")
        readable, _, _ = select.select(open_peers, [], [], left)
        for peer in readable:
            try:
                ended = peer.recv(4096) == b""
            except ConnectionResetError:
                ended = True
            if ended:
                open_peers.remove(peer)
                closed += 1
    return open_peers


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


class Launcher(unittest.TestCase):
    """scripts/run's launcher on an Xvfb display, as scripts/run starts it. The built-in
    address is reached through the session's proxy, a closed local port."""

    def launcher(self, session, extra_env, *options):
        env = dict(session.env)
        env.pop("HARROWICK_STUDIO_URL", None)
        env.update(extra_env)
        return [sys.executable, LAUNCHER, "--program", PROGRAM,
                "--default-studio", "https://studio.harrowick.app/", *options], env

    def test_unreachable_studio_shows_the_demo_and_its_screenshot(self):
        with DesktopSession() as session:
            shot = os.path.join(session.root, "shot.png")
            command, env = self.launcher(session, {}, "--screenshot", shot)
            result = process_guard.run(command, timeout=300, env=env, capture_output=True,
                                       text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = result.stdout.splitlines()
            self.assertRegex(lines[0], r"^run: https://studio\.harrowick\.app/ cannot be "
                                       r"reached; showing the demo studio at "
                                       r"http://127\.0\.0\.1:\d+/ \(set HARROWICK_STUDIO_URL "
                                       r"to choose another studio\)$")
            self.assertEqual(lines[-1], f"run: screenshot in {shot}")
            self.assertEqual(png_size(shot), (1440, 900))

    def test_chosen_studio_is_used_until_the_launcher_is_ended(self):
        with StudioServer({"/": "<title>chosen</title>"}) as studio, \
                DesktopSession() as session:
            command, env = self.launcher(session, {"HARROWICK_STUDIO_URL": studio.origin + "/"})
            launcher = process_guard.start(command, env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True)
            try:
                studio.wait_request(lambda r: r[0] == "GET" and r[2] == "/")
                self.assertIsNone(launcher.poll(), "the launcher did not wait for the program")
                launcher.send_signal(signal.SIGTERM)  # the launcher alone, not its group
                output, errors = launcher.communicate(timeout=60)
            finally:
                process_guard.stop(launcher)
            # The program was ended by the launcher, and no demo studio was started.
            self.assertEqual(launcher.returncode, 128 + signal.SIGTERM, errors)
            self.assertEqual(output, "")


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    process_guard.arm_watchdog(540)  # below the CTest TIMEOUT of 600 s
    unittest.main(verbosity=2)
