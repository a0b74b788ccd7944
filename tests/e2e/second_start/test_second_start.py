#!/usr/bin/env python3
"""Second starts of the real program hand their links to the running instance.

One running instance under Xvfb (with openbox, which does minimizing and focus) shows a local
studio server; each test starts the program again and watches what the studio server and the
X server see.
"""

import argparse
import os
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import process_guard  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from studio_server import StudioServer  # noqa: E402

ARGS = None
TOKEN = "abcdEFGH0123-_xyz"
# Waits for something that must happen are long: the machine may be busy. They end as soon as
# it happens, so they cost nothing when it is quick.
WAIT = 60
SECOND_START = 120  # seconds a second start may take before the test calls it stuck
UNANSWERED = ("harrowick: the running instance did not answer (no receipt); the command line "
              "was not handed over")
# The sign-in callback page tells which token it shows and how many callback pages the window
# has shown so far, itself included: the highest count is the page the window shows last,
# whatever order the studio takes the requests and reports in.
CALLBACK_PAGE = """<!doctype html><title>Studio</title><script>
const shown = Number(sessionStorage.getItem('shown') || 0) + 1;
sessionStorage.setItem('shown', shown);
fetch('/report', {method: 'POST', body: JSON.stringify(
    {name: 'callback', value: [new URLSearchParams(location.search).get('token'), shown]})});
</script><p>The studio.</p>"""


def callbacks_since(studio, index):
    """The tokens of the sign-in callback pages loaded from the `index`-th request on."""
    return [urllib.parse.parse_qs(urllib.parse.urlsplit(r.path).query).get("token", [""])[0]
            for r in studio.requests_since(index)
            if urllib.parse.urlsplit(r.path).path == "/v1/auth/callback"]


def callback_page(token):
    return lambda r: r.path == f"/v1/auth/callback?token={token}"


def wait_until(predicate, timeout=WAIT):
    return process_guard.wait_until(predicate, timeout, interval=0.05)


class SecondStart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = DesktopSession(window_manager=True).__enter__()
        cls.root = cls.desktop.root
        cls.studio = StudioServer({"/v1/auth/callback": CALLBACK_PAGE}, every_path=True).start()
        try:
            # Refused navigations must never reach a real browser: the session's xdg-open is
            # a stub, first on PATH.
            cls.env = dict(cls.desktop.env)
            cls.env["HARROWICK_STUDIO_URL"] = cls.studio.url
            cls.first = cls.desktop.start(ARGS.binary,
                                          extra_env={"HARROWICK_STUDIO_URL": cls.studio.url})
            if not cls.studio.wait_request(lambda r: r.path == "/", timeout=WAIT):
                raise RuntimeError(f"the first instance never loaded the studio page within "
                                   f"{WAIT} s")
            cls.window = cls.desktop.find_window("Harrowick", timeout=WAIT)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.studio.stop()
        cls.desktop.__exit__(None, None, None)  # the first instance, openbox and Xvfb

    def setUp(self):
        self.assertIsNone(self.first.poll(), "the first instance has ended")

    # Helpers ---------------------------------------------------------------------------------

    def second_start(self, *args, env=None):
        started = time.monotonic()
        result = process_guard.run([ARGS.binary, *args], timeout=SECOND_START,
                                   env=env or self.env, capture_output=True)
        return result, time.monotonic() - started

    def window_state(self):
        return self.desktop.x("xprop", "-id", self.window, "WM_STATE", "_NET_WM_STATE")

    def is_minimized(self):
        return "Iconic" in self.window_state()

    def is_active(self):
        return self.desktop.x("xdotool", "getactivewindow").strip() == self.window

    def minimize(self):
        self.desktop.x("xdotool", "windowminimize", self.window)
        self.assertTrue(wait_until(self.is_minimized), "the window could not be minimized")

    def assert_in_front(self):
        self.assertTrue(wait_until(lambda: not self.is_minimized() and self.is_active()),
                        "window state: " + self.window_state())

    def assert_sign_in_reaches_the_window(self, name):
        """A second start with a sign-in link hands it over and the window loads its callback;
        how long the second start took."""
        before = self.studio.count()
        token = TOKEN + name
        result, seconds = self.second_start(f"harrowick://auth/callback?token={token}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.studio.wait_request(callback_page(token), since=before, timeout=WAIT))
        return seconds

    def callback_pages_shown(self):
        """[token, count] of each callback page the window showed, as the pages reported them."""
        with self.studio._cond:
            return list(self.studio.reports.get("callback", []))

    def assert_no_navigation_since(self, index, settle=1.5):
        time.sleep(settle)
        self.assertEqual(self.studio.requests_since(index), [], "the page was navigated")

    # Tests -------------------------------------------------------------------------------------

    def test_sign_in_link_reaches_the_running_window(self):
        self.minimize()
        before = self.studio.count()
        token = TOKEN + "first"
        result, seconds = self.second_start(f"harrowick://auth/callback?token={token}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertLess(seconds, 60)
        self.assertTrue(self.studio.wait_request(callback_page(token), since=before, timeout=WAIT))
        self.assert_in_front()

    def test_hand_off_loads_no_window_or_update_library(self):
        # The loader names every library it maps; a second start needs none of the window's
        # (toolkit, image decoding) nor of the update's (HTTP, archives, signatures).
        env = dict(self.env, LD_DEBUG="files")
        before = self.studio.count()
        token = TOKEN + "nolibs"
        result, _ = self.second_start(f"harrowick://auth/callback?token={token}", env=env)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertTrue(self.studio.wait_request(callback_page(token), since=before, timeout=WAIT))
        mapped = [line for line in result.stderr.decode(errors="replace").splitlines()
                  if "file=" in line]
        self.assertTrue(mapped, "the loader said nothing")
        for library in ("libgdk_pixbuf", "libglib-2.0", "libgtk", "libwebkit2gtk", "libcurl",
                        "libzip", "libsodium"):
            self.assertFalse([line for line in mapped if library in line], library)

    def test_upper_case_scheme_is_taken(self):
        before = self.studio.count()
        token = TOKEN + "upper"
        result, _ = self.second_start(f"HARROWICK://auth/callback?token={token}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.studio.wait_request(callback_page(token), since=before, timeout=WAIT))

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
        if process_guard.run(["/usr/bin/python3", "-c", "import gi"],
                             capture_output=True).returncode != 0:
            self.skipTest("no PyGObject to draw a covering window")
        cover = process_guard.start(["/usr/bin/python3", "-c", cover_script],
                                    env=self.desktop.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        try:
            def cover_active():
                active = self.desktop.x("xdotool", "getactivewindow", "getwindowname")
                return active.strip() == "cover"
            self.assertTrue(wait_until(cover_active), "the covering window never took the focus")
            self.assertFalse(self.is_active())
            result, _ = self.second_start()
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assert_in_front()
        finally:
            process_guard.stop(cover)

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
        process_guard.run(["update-desktop-database", applications], env=env, check=True)
        process_guard.run(["xdg-mime", "default", "harrowick.desktop",
                           "x-scheme-handler/harrowick"], env=env, check=True)
        query = process_guard.run(["xdg-mime", "query", "default", "x-scheme-handler/harrowick"],
                                  env=env, capture_output=True, check=True)
        self.assertEqual(query.stdout.strip(), b"harrowick.desktop")

        before = self.studio.count()
        token = TOKEN + "xdgopen"
        result = process_guard.run(["xdg-open", f"harrowick://auth/callback?token={token}"],
                                   timeout=SECOND_START, env=env, capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.studio.wait_request(callback_page(token), since=before, timeout=WAIT))

    def test_burst_of_second_starts(self):
        shown_before = len(self.callback_pages_shown())
        processes = []
        try:
            for i in range(50):
                processes.append(process_guard.start(
                    [ARGS.binary, f"harrowick://auth/callback?token={TOKEN}burst{i:02d}"],
                    env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
            # One deadline for the whole burst: fifty programs start at once on a busy machine.
            deadline = time.monotonic() + 4 * SECOND_START
            for process in processes:
                try:
                    _, stderr = process.communicate(
                        timeout=max(1.0, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    self.fail(f"second start {process.args[1]} did not end within "
                              f"{4 * SECOND_START} s of the burst")
                self.assertEqual(process.returncode, 0, stderr)
        finally:
            for process in processes:
                process_guard.stop(process)
                if process.stderr:
                    process.stderr.close()
        self.assertIsNone(self.first.poll())
        # The running instance still takes links, and the window ends on the last one. The
        # studio may take the requests of the burst's last pages after this one's (each on a
        # connection and thread of its own): what counts is the page the window shows.
        token = TOKEN + "afterburst"
        result, _ = self.second_start(f"harrowick://auth/callback?token={token}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(wait_until(
            lambda: token in [t for t, _ in self.callback_pages_shown()[shown_before:]]),
            self.callback_pages_shown()[shown_before:])
        time.sleep(1)  # an older page shown after this one would have reported by now
        shown = self.callback_pages_shown()[shown_before:]
        self.assertEqual(max(shown, key=lambda page: page[1])[0], token, shown)

    def socket_path(self):
        runtime = self.env["XDG_RUNTIME_DIR"]
        sockets = [name for name in os.listdir(runtime) if name.endswith(".sock")]
        self.assertEqual(len(sockets), 1, sockets)
        return os.path.join(runtime, sockets[0])

    def test_lost_socket_file_is_made_again(self):
        os.remove(self.socket_path())
        before = self.studio.count()
        token = TOKEN + "lostsocket"
        result, _ = self.second_start(f"harrowick://auth/callback?token={token}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.studio.wait_request(callback_page(token), since=before, timeout=WAIT))

    def test_unanswered_hand_off_is_reported_and_not_taken_later(self):
        # A hung instance: its socket still accepts, nothing answers.
        os.kill(self.first.pid, signal.SIGSTOP)
        try:
            token = TOKEN + "unanswered"
            result, seconds = self.second_start(f"harrowick://auth/callback?token={token}")
        finally:
            os.kill(self.first.pid, signal.SIGCONT)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), UNANSWERED + "\n")
        self.assertGreater(seconds, 9)  # it waited its full ten seconds for a receipt
        # The start said its link was lost: the instance, awake again, must not use it.
        before = self.studio.count()
        self.assert_no_navigation_since(before, settle=3)
        self.assertNotIn(token, callbacks_since(self.studio, 0))

    def test_bad_socket_peers_do_not_stall_the_instance(self):
        runtime = self.env["XDG_RUNTIME_DIR"]
        sockets = [name for name in os.listdir(runtime) if name.endswith(".sock")]
        self.assertEqual(len(sockets), 1, sockets)
        path = os.path.join(runtime, sockets[0])
        self.assertTrue(stat.S_ISSOCK(os.stat(path).st_mode))
        peers = []
        for payload in (b"", b"\x00" * 3, b"GET / HTTP/1.1\r\n\r\n", b"HWSI\xff\xff\xff\xff"):
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            peers.append(peer)
            peer.settimeout(WAIT)
            peer.connect(path)
            if payload:
                peer.sendall(payload)
        try:
            before = self.studio.count()
            token = TOKEN + "stall"
            result, _ = self.second_start(f"harrowick://auth/callback?token={token}")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(self.studio.wait_request(callback_page(token), since=before, timeout=WAIT))
        finally:
            for peer in peers:
                peer.close()

    def test_silent_connections_do_not_keep_a_second_start_out(self):
        path = self.socket_path()
        silent = []
        try:
            for _ in range(200):
                peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                peer.settimeout(1)  # a full listen queue refuses instead of hanging
                try:
                    peer.connect(path)
                except OSError:
                    peer.close()
                    continue
                silent.append(peer)
            seconds = self.assert_sign_in_reaches_the_window("silent")
            print(f"{len(silent)} silent connections: second start ended after "
                  f"{seconds:.2f} s", file=sys.stderr)
        finally:
            for peer in silent:
                peer.close()

    def navigation_channel_name(self):
        """The abstract name of the running instance's navigation channel."""
        prefix = f"@harrowick-navigation-{self.first.pid}-"
        with open("/proc/net/unix") as table:
            names = {line.split()[-1] for line in table if line.split()[-1].startswith(prefix)}
        self.assertEqual(len(names), 1, names)
        return "\0" + names.pop()[1:]

    def test_dripping_navigation_channel_peers_do_not_stop_a_sign_in(self):
        name = self.navigation_channel_name()
        stop = threading.Event()

        def drip():
            # One byte a millisecond, connecting again whenever the channel drops the peer.
            while not stop.is_set():
                peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    peer.connect(name)
                    while not stop.is_set():
                        peer.send(b"x")
                        time.sleep(0.001)
                except OSError:
                    pass
                finally:
                    peer.close()

        drips = [threading.Thread(target=drip) for _ in range(8)]
        for thread in drips:
            thread.start()
        try:
            self.assert_sign_in_reaches_the_window("drip")
        finally:
            stop.set()
            for thread in drips:
                thread.join()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--desktop-file", required=True)
    ARGS, rest = parser.parse_known_args()
    process_guard.arm_watchdog(540)  # below the CTest TIMEOUT of 600 s
    unittest.main(argv=[sys.argv[0], "-v", *rest])
