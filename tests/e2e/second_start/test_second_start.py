#!/usr/bin/env python3
"""Second starts of the real program hand their links to the running instance.

One running instance under Xvfb (with openbox, which does minimizing and focus) shows a local
studio server; each test starts the program again and watches what the studio server and the
X server see.
"""

import argparse
import http.server
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

ARGS = None
TOKEN = "abcdEFGH0123-_xyz"


class StudioServer:
    """Serves a small page on every path and records each page request."""

    def __init__(self):
        self.requests = []
        self.times = []  # time.monotonic() of each request, for benchmarks
        self.changed = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                parts = urllib.parse.urlsplit(self.path)
                if parts.path != "/favicon.ico":
                    with server.changed:
                        server.requests.append((parts.path, parts.query))
                        server.times.append(time.monotonic())
                        server.changed.notify_all()
                body = b"<!doctype html><title>studio</title><p>studio " + \
                    parts.path.encode() + b"</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # a navigation replaced by a later one

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def count(self):
        with self.changed:
            return len(self.requests)

    def wait_for(self, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        with self.changed:
            while not predicate(self.requests):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.changed.wait(left)
            return True

    def callbacks_since(self, index):
        with self.changed:
            return [urllib.parse.parse_qs(q).get("token", [""])[0]
                    for p, q in self.requests[index:] if p == "/v1/auth/callback"]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def wait_until(predicate, timeout=20, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


class Desktop:
    """Xvfb with openbox, in a temporary home of its own."""

    def __init__(self, root):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24",
             "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"):
            self.env.pop(name, None)
        self.env.update({
            "DISPLAY": self.display,
            "GDK_BACKEND": "x11",
            "HOME": os.path.join(root, "home"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        })
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                     "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[name], mode=0o700, exist_ok=True)
            os.chmod(self.env[name], 0o700)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: b"window id" in self.x(["xprop", "-root",
                                                          "_NET_SUPPORTING_WM_CHECK"])):
            raise RuntimeError("openbox did not start")

    def x(self, command):
        return subprocess.run(command, env=self.env, capture_output=True).stdout

    def stop(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


class SecondStart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="harrowick-e2e-")
        cls.desktop = Desktop(cls.root)
        cls.studio = StudioServer()
        # Refused navigations must never reach a real browser.
        stub_dir = os.path.join(cls.root, "stub-bin")
        os.makedirs(stub_dir)
        stub = os.path.join(stub_dir, "xdg-open")
        with open(stub, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(stub, 0o755)
        cls.env = dict(cls.desktop.env)
        cls.env["HARROWICK_STUDIO_URL"] = cls.studio.url
        cls.env["PATH"] = stub_dir + os.pathsep + os.environ.get("PATH", "")
        cls.first_log = open(os.path.join(cls.root, "first.stderr"), "wb")
        cls.first = subprocess.Popen([ARGS.binary], env=cls.env, stdout=subprocess.DEVNULL,
                                     stderr=cls.first_log)
        if not cls.studio.wait_for(lambda r: ("/", "") in r, timeout=60):
            cls.tearDownClass()
            raise RuntimeError("the first instance never loaded the studio page")
        cls.window = cls.find_window()

    @classmethod
    def tearDownClass(cls):
        if cls.first.poll() is None:
            cls.first.terminate()
            try:
                cls.first.wait(10)
            except subprocess.TimeoutExpired:
                cls.first.kill()
        cls.first_log.close()
        cls.studio.stop()
        cls.desktop.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def find_window(cls):
        found = []

        def search():
            out = cls.desktop.x(["xdotool", "search", "--onlyvisible", "--name", "^Harrowick$"])
            found[:] = out.split()
            return bool(found)

        if not wait_until(search, timeout=30):
            raise RuntimeError("no visible window named Harrowick")
        return found[0].decode()

    def setUp(self):
        self.assertIsNone(self.first.poll(), "the first instance has ended")

    # Helpers ---------------------------------------------------------------------------------

    def second_start(self, *args, env=None):
        started = time.monotonic()
        result = subprocess.run([ARGS.binary, *args], env=env or self.env,
                                capture_output=True, timeout=120)
        return result, time.monotonic() - started

    def window_state(self):
        return self.desktop.x(["xprop", "-id", self.window, "WM_STATE", "_NET_WM_STATE"])

    def is_minimized(self):
        return b"Iconic" in self.window_state()

    def is_active(self):
        return self.desktop.x(["xdotool", "getactivewindow"]).strip().decode() == self.window

    def minimize(self):
        self.desktop.x(["xdotool", "windowminimize", self.window])
        self.assertTrue(wait_until(self.is_minimized), "the window could not be minimized")

    def assert_in_front(self):
        self.assertTrue(wait_until(lambda: not self.is_minimized() and self.is_active()),
                        b"window state: " + self.window_state())

    def assert_no_navigation_since(self, index, settle=1.5):
        time.sleep(settle)
        with self.studio.changed:
            later = self.studio.requests[index:]
        self.assertEqual(later, [], "the page was navigated")

    # Tests -------------------------------------------------------------------------------------

    def test_sign_in_link_reaches_the_running_window(self):
        self.minimize()
        before = self.studio.count()
        token = TOKEN + "first"
        result, seconds = self.second_start(f"harrowick://auth/callback?token={token}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertLess(seconds, 60)
        self.assertTrue(self.studio.wait_for(
            lambda r: ("/v1/auth/callback", f"token={token}") in r[before:]))
        self.assert_in_front()

    def test_upper_case_scheme_is_taken(self):
        before = self.studio.count()
        token = TOKEN + "upper"
        result, _ = self.second_start(f"HARROWICK://auth/callback?token={token}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.studio.wait_for(
            lambda r: ("/v1/auth/callback", f"token={token}") in r[before:]))

    def test_links_that_are_not_sign_in_links_leave_the_page(self):
        cases = {
            "other host": [f"harrowick://other/callback?token={TOKEN}"],
            "short token": ["harrowick://auth/callback?token=short"],
            "other scheme": [self.studio.url + "elsewhere"],
            "two arguments": [f"harrowick://auth/callback?token={TOKEN}", "extra"],
            "no argument": [],
        }
        for name, args in cases.items():
            with self.subTest(name):
                self.minimize()
                before = self.studio.count()
                result, _ = self.second_start(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                # The window still comes to the front; the page stays where it is.
                self.assert_in_front()
                self.assert_no_navigation_since(before)

    def test_window_behind_another_comes_to_the_front(self):
        # Another program's window on top, holding the focus.
        cover_script = (
            "import gi\n"
            "gi.require_version('Gtk', '3.0')\n"
            "from gi.repository import Gtk\n"
            "w = Gtk.Window(title='cover')\n"
            "w.set_default_size(1700, 1000)\n"
            "w.connect('destroy', Gtk.main_quit)\n"
            "w.show_all()\n"
            "w.present()\n"
            "Gtk.main()\n")
        if subprocess.run(["/usr/bin/python3", "-c", "import gi"],
                          capture_output=True).returncode != 0:
            self.skipTest("no PyGObject to draw a covering window")
        cover = subprocess.Popen(["/usr/bin/python3", "-c", cover_script], env=self.desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def cover_active():
                active = self.desktop.x(["xdotool", "getactivewindow", "getwindowname"])
                return active.strip() == b"cover"
            self.assertTrue(wait_until(cover_active), "the covering window never took the focus")
            self.assertFalse(self.is_active())
            result, _ = self.second_start()
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assert_in_front()
        finally:
            cover.terminate()
            cover.wait(10)

    def test_xdg_open_road(self):
        env = dict(self.env)
        data = os.path.join(self.root, "xdg-data")
        applications = os.path.join(data, "applications")
        os.makedirs(applications)
        with open(ARGS.desktop_file) as f:
            entry = f.read()
        entry = "\n".join(f"Exec={ARGS.binary} %u" if line.startswith("Exec=") else line
                          for line in entry.splitlines()) + "\n"
        with open(os.path.join(applications, "harrowick.desktop"), "w") as f:
            f.write(entry)
        env["XDG_DATA_HOME"] = data
        env["XDG_DATA_DIRS"] = data
        env["PATH"] = os.environ.get("PATH", "")  # the real xdg-open this time
        subprocess.run(["update-desktop-database", applications], env=env, check=True)
        subprocess.run(["xdg-mime", "default", "harrowick.desktop", "x-scheme-handler/harrowick"],
                       env=env, check=True)
        query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/harrowick"],
                               env=env, capture_output=True, check=True)
        self.assertEqual(query.stdout.strip(), b"harrowick.desktop")

        before = self.studio.count()
        token = TOKEN + "xdgopen"
        result = subprocess.run(["xdg-open", f"harrowick://auth/callback?token={token}"],
                                env=env, capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.studio.wait_for(
            lambda r: ("/v1/auth/callback", f"token={token}") in r[before:]))

    def test_burst_of_second_starts(self):
        processes = []
        for i in range(50):
            processes.append(subprocess.Popen(
                [ARGS.binary, f"harrowick://auth/callback?token={TOKEN}burst{i:02d}"],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
        for process in processes:
            _, stderr = process.communicate(timeout=120)
            self.assertEqual(process.returncode, 0, stderr)
        self.assertIsNone(self.first.poll())
        # The running instance still takes links, and ends on the last one.
        before = self.studio.count()
        token = TOKEN + "afterburst"
        result, _ = self.second_start(f"harrowick://auth/callback?token={token}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.studio.wait_for(
            lambda r: ("/v1/auth/callback", f"token={token}") in r[before:]))
        time.sleep(1)
        self.assertEqual(self.studio.callbacks_since(before)[-1], token)

    def test_bad_socket_peers_do_not_stall_the_instance(self):
        runtime = self.env["XDG_RUNTIME_DIR"]
        sockets = [name for name in os.listdir(runtime) if name.endswith(".sock")]
        self.assertEqual(len(sockets), 1, sockets)
        path = os.path.join(runtime, sockets[0])
        self.assertTrue(stat.S_ISSOCK(os.stat(path).st_mode))
        peers = []
        for payload in (b"", b"\x00" * 3, b"GET / HTTP/1.1\r\n\r\n", b"HWSI\xff\xff\xff\xff"):
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            peer.connect(path)
            if payload:
                peer.sendall(payload)
            peers.append(peer)
        try:
            before = self.studio.count()
            token = TOKEN + "stall"
            result, _ = self.second_start(f"harrowick://auth/callback?token={token}")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(self.studio.wait_for(
                lambda r: ("/v1/auth/callback", f"token={token}") in r[before:]))
        finally:
            for peer in peers:
                peer.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--desktop-file", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
