#!/usr/bin/env python3
"""The page's web process dies under the real program (killed here with SIGKILL, as the
out-of-memory killer would, or by WebKit itself for a page that redirects to a local file): the
window loads the page it was showing again, a few times in a row at most, then shows the start
page, and a later sign-in link brings the studio back. A death while a newer sign-in link loads
loads that link, never the older page it was to replace.

Run by CTest with the program's path as the first argument.
"""

import os
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import process_guard  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from studio_server import StudioServer  # noqa: E402

PROGRAM = None
WAIT = 60  # generous: the machine may be busy; every wait ends as soon as its event comes
TOKEN = "abcdEFGH0123-_xyzdeath"
RELOAD_LINE = 'harrowick: the web process of window "main" crashed; reloading the page'
GIVE_UP_LINE = ('harrowick: the web process of window "main" crashed, 4 times in a row; '
                'showing the start page')

# Each load of a page says so; the count of loads is what the test watches.
PAGE = """<!doctype html><title>studio</title><script>
fetch('/report', {method: 'POST', body: JSON.stringify({name: 'load', value: location.pathname})});
</script><p>studio</p>"""
FIRST_PAGE = PAGE + "<script>setTimeout(() => { location.href = '/shown.html'; }, 200);</script>"
# A studio page with nothing dark on it that sends its window to a local file; WebKit ends the
# web process that tries.
TO_A_FILE = """<!doctype html><title>studio</title><script>
fetch('/report', {method: 'POST', body: JSON.stringify({name: 'load', value: location.pathname})})
  .finally(() => { location.href = '/redirect?to=file:///etc/hostname'; });
</script>"""
# A sign-in callback page. It reports which link it shows once a command of the page has been
# answered: the window, which answers it, has by then heard that the page was committed.
CALLBACK = """<!doctype html><title>studio</title><script>
window.__HARROWICK_INTERNALS__.invoke('no_such_command').catch(() => {}).finally(() => fetch(
    '/report', {method: 'POST', body: JSON.stringify({name: 'callback', value: location.search})}));
</script><p>studio</p>"""


def darkest(session, window):
    """The darkest grey (0 black, 1 white) in the top left of the window's content."""
    shot = session.run("import", "-silent", "-window", window, "-crop", "600x80+0+0", "+repage",
                       "-colorspace", "Gray", "-format", "%[fx:minima]", "info:")
    return float(shot.stdout.strip() or "nan")


def descendants(pid):
    """Every process below `pid`, as {pid: command name}."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            # Another program's name may be cut inside a multi-byte character.
            with open(f"/proc/{entry}/stat", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append((int(entry), name))
    found, todo = {}, [pid]
    while todo:
        for child, name in children.get(todo.pop(), []):
            found[child] = name
            todo.append(child)
    return found


class WebProcessDeath(unittest.TestCase):
    def loads(self, studio):
        with studio._cond:
            return list(studio.reports.get("load", []))

    def wait_loads(self, studio, count):
        ok = process_guard.wait_until(lambda: len(self.loads(studio)) >= count, WAIT)
        self.assertTrue(ok, f"loads: {self.loads(studio)}")
        return self.loads(studio)

    def web_process(self, proc):
        found = None

        def look():
            nonlocal found
            found = [p for p, name in descendants(proc.pid).items()
                     if name.startswith("WebKitWebProces")]
            return len(found) == 1
        self.assertTrue(process_guard.wait_until(look, WAIT), f"web processes: {found}")
        return found[0]

    def kill_web_process(self, proc):
        os.kill(self.web_process(proc), signal.SIGKILL)

    def stderr_lines(self, proc):
        with open(proc.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def test_killed_web_process_reloads_the_page_within_limits(self):
        pages = {"/": FIRST_PAGE, "/shown.html": PAGE, "/v1/auth/callback": PAGE}
        with StudioServer(pages) as studio, DesktopSession() as session:
            # The update check goes to a closed local port, never to the maker's server.
            env = {"HARROWICK_STUDIO_URL": studio.origin + "/", "HTTPS_PROXY": "http://127.0.0.1:9"}
            proc = session.start(PROGRAM, extra_env=env)
            self.assertEqual(self.wait_loads(studio, 2), ["/", "/shown.html"])
            # The page's report can reach the server before the window has heard, over WebKit's
            # own channel, that the page was committed; a kill in between would take that news
            # with it. Nothing outside the window shows when it has heard, so give it a moment.
            time.sleep(1)

            # Each death within the limit: one line, and the page that was shown loads again.
            for death in range(1, 4):
                self.kill_web_process(proc)
                self.assertEqual(self.wait_loads(studio, 2 + death)[-1], "/shown.html")
                self.assertEqual(self.stderr_lines(proc).count(RELOAD_LINE), death)

            # One death too many in a row: the window gives up, says so once, loads nothing.
            self.kill_web_process(proc)
            self.assertTrue(process_guard.wait_until(
                lambda: GIVE_UP_LINE in self.stderr_lines(proc), WAIT), self.stderr_lines(proc))
            time.sleep(2)
            self.assertEqual(len(self.loads(studio)), 5)
            self.assertIsNone(proc.poll(), "the program ended")

            # A sign-in link still reaches the window and brings the page back.
            second = process_guard.run(
                [PROGRAM, f"harrowick://auth/callback?token={TOKEN}"], timeout=120,
                env={**session.env, **env}, capture_output=True)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertEqual(self.wait_loads(studio, 6)[-1], "/v1/auth/callback")
            self.assertEqual([line for line in self.stderr_lines(proc) if "web process" in line],
                             [RELOAD_LINE] * 3 + [GIVE_UP_LINE])

    def test_a_death_while_a_newer_sign_in_link_loads_loads_that_link(self):
        older, newer = f"?token={TOKEN}older", f"?token={TOKEN}newer"
        # The studio holds the newer link's first request: the window was asked for it and
        # still shows the older link's page when its web process dies.
        release = threading.Event()
        held = []

        def callback(handler):
            if handler.path.endswith(newer) and not held:
                held.append(handler.path)
                release.wait(WAIT)
            return 200, {"Content-Type": "text/html; charset=utf-8"}, CALLBACK

        pages = {"/": PAGE, "/v1/auth/callback": callback}
        with StudioServer(pages) as studio, DesktopSession() as session:
            env = {"HARROWICK_STUDIO_URL": studio.origin + "/", "HTTPS_PROXY": "http://127.0.0.1:9"}
            proc = session.start(PROGRAM, extra_env=env)
            self.wait_loads(studio, 1)

            def hand_over(query):
                second = process_guard.run(
                    [PROGRAM, f"harrowick://auth/callback{query}"], timeout=120,
                    env={**session.env, **env}, capture_output=True)
                self.assertEqual(second.returncode, 0, second.stderr)

            try:
                hand_over(older)
                self.assertEqual(studio.wait_report("callback"), older)
                hand_over(newer)
                self.assertTrue(process_guard.wait_until(lambda: held, WAIT))
                since_death = studio.count()
                self.kill_web_process(proc)
                self.assertEqual(studio.wait_report("callback", nth=2), newer)
                self.assertNotIn("/v1/auth/callback" + older,
                                 [r.path for r in studio.requests_since(since_death)])
                self.assertEqual(self.stderr_lines(proc).count(RELOAD_LINE), 1)
            finally:
                release.set()

    def test_a_page_whose_load_kills_its_process_ends_on_the_start_page(self):
        with StudioServer({"/": TO_A_FILE}) as studio, DesktopSession() as session:
            env = {"HARROWICK_STUDIO_URL": studio.origin + "/", "HTTPS_PROXY": "http://127.0.0.1:9"}
            proc = session.start(PROGRAM, extra_env=env)
            window = session.find_window("Harrowick")
            self.assertTrue(process_guard.wait_until(
                lambda: GIVE_UP_LINE in self.stderr_lines(proc), WAIT), self.stderr_lines(proc))
            self.assertEqual(self.loads(studio), ["/"] * 4)
            # The start page's text, in a web process that lives on.
            self.assertTrue(process_guard.wait_until(lambda: darkest(session, window) < 0.5, WAIT),
                            darkest(session, window))
            self.web_process(proc)
            self.assertIsNone(proc.poll(), "the program ended")
            self.assertEqual([line for line in self.stderr_lines(proc) if "web process" in line],
                             [RELOAD_LINE] * 3 + [GIVE_UP_LINE])
            self.assertEqual(self.loads(studio), ["/"] * 4)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    process_guard.arm_watchdog(540)  # below the CTest TIMEOUT of 600 s
    unittest.main()
