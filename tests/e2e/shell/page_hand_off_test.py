"""A hostile studio page against the real program: what it can make the system browser do.

- A page that opens windows in a loop, under a process limit, neither ends the program nor
  starts a browser for each: a short burst reaches the system-browser stub, then one a second,
  and the user's own click on a foreign link still opens the browser in the middle of it. The
  flood is one line on standard error when it starts, and one with its count once it is over.
- A sign-in link (harrowick:) that the page opens, from the studio or from a frame of another
  origin, by a new window or a redirect, reaches neither the system browser nor the window.

Run by CTest with the program's path as the first argument.
"""

import os
import re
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
BURST = 3  # hand-offs a page gets at once; then one a second
DROP_LINE = ('harrowick: the page in window "main" asks for the system browser too often; '
             'its requests are dropped for a while')
ROW_ENDED_LINE = re.compile(r'harrowick: the page in window "main" no longer asks for the system '
                            r'browser too often; (\d+) of its requests were dropped')
# A user of its own for the program, so that the process limit holds (it does not for root)
# and counts nothing but the program's own processes.
USER = 2147000000 + os.getpid() % 100000
SPARE_TASKS = 40  # processes and threads the program may add to what it has when shown
ATTACKER_TOKEN = "ATTACKERabcdEFGH0123-_xyz"
SIGN_IN = f"harrowick://auth/callback?token={ATTACKER_TOKEN}"

REPORT = """<script>
window.report = (name, value) =>
  fetch('/report', {method: 'POST', body: JSON.stringify({name: name, value: value})});
window.sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
// Waits until `path` answers 200; a poll caught by a navigation is sent again.
window.waitFor = async path => {
  for (;;) {
    try { if ((await fetch(path)).status === 200) return; } catch (e) {}
    await sleep(200);
  }
};
// A navigation that starts (even one that is then refused) stops the page's loads in flight:
// a report caught by one is sent again.
window.reportSurely = async (name, value) => {
  for (;;) {
    try { await report(name, value); return; } catch (e) { await sleep(200); }
  }
};
</script>"""

# The whole page is one foreign link, for the user's click; the page itself opens windows
# without a pause from the moment the test lets it.
FLOOD_PAGE = REPORT + """
<style>html, body { margin: 0; height: 100%; }</style>
<a id="foreign" href="http://localhost:{PORT}/clicked"
   style="display: block; width: 100%; height: 100%">a foreign link</a>
<script>
(async () => {
  report('ready', true);
  await waitFor('/flood');
  let opened = 0;
  let stop = false;
  const flood = () => {
    if (stop) return reportSurely('stopped', opened);
    for (let i = 0; i < 100; i++) window.open('http://localhost:{PORT}/flood?' + opened++);
    if (opened === 3000) report('flooded', opened);
    setTimeout(flood, 0);
  };
  flood();
  await waitFor('/stop');
  stop = true;
})();
</script>"""

# One click of the user's whose handler opens windows in a loop: the web view counts each as the
# user's.
CLICK_HANDLER_PAGE = REPORT + """
<style>html, body { margin: 0; height: 100%; }</style>
<div style="width: 100%; height: 100%" onclick="
  for (let i = 0; i < 50; i++) window.open('http://localhost:{PORT}/from-click?' + i);
  report('opened', true);">click</div>
<script>report('ready', true);</script>"""

SIGN_IN_STUDIO = REPORT + """
<iframe src="http://localhost:{PORT}/frame.html"></iframe>
<script>
(async () => {
  await waitFor('/frame-done');
  window.open('""" + SIGN_IN + """');
  await reportSurely('studio-opened', true);
  location.href = '/redirect?to=""" + SIGN_IN + """';
  await sleep(1500);
  await reportSurely('still-here', location.pathname);
})();
</script>"""

# A frame of another origin: a new window, its own navigation, and the top window's.
SIGN_IN_FRAME = REPORT + """
<body><script>
window.open('""" + SIGN_IN + """');
const inner = document.createElement('iframe');
inner.src = '""" + SIGN_IN + """';
document.body.appendChild(inner);
try { top.location.href = '""" + SIGN_IN + """'; } catch (e) {}
reportSurely('frame-opened', true);
</script>"""


def flood_launches(session):
    return [call for call in session.browser_calls() if "/flood?" in call]


def tasks_of(uid):
    """Processes and threads that `uid` has on the machine, as the process limit counts them."""
    count = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.stat(f"/proc/{entry}").st_uid == uid:
                count += len(os.listdir(f"/proc/{entry}/task"))
        except OSError:
            pass
    return count


class PageHandOffTest(unittest.TestCase):
    def stderr_lines(self, proc):
        with open(proc.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def test_window_open_flood_under_a_process_limit(self):
        flood = threading.Event()
        stop = threading.Event()

        def gate(event):
            return lambda handler: ((200 if event.is_set() else 404),
                                    {"Content-Type": "text/plain"}, b"")

        pages = {"/": FLOOD_PAGE, "/flood": gate(flood), "/stop": gate(stop)}
        with StudioServer(pages) as studio, DesktopSession(window_manager=True) as session:
            for folder, _, files in os.walk(session.root):
                for name in [folder] + [os.path.join(folder, f) for f in files]:
                    os.chown(name, USER, USER)
            as_user = ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups",
                       "--inh-caps=-all", "--"]
            proc = session.start(as_user[0], as_user[1:] + [PROGRAM],
                                 extra_env={"HARROWICK_STUDIO_URL": studio.origin + "/"})
            try:
                studio.wait_report("ready", WAIT)
                window = session.find_window("Harrowick")
                # Room for the program's own threads to come and go, not for a browser each.
                shown = tasks_of(USER)
                # Set by the user itself: root may not change another user's limits here.
                limit = process_guard.run(
                    as_user + ["prlimit", f"--pid={proc.pid}", f"--nproc={shown + SPARE_TASKS}"],
                    capture_output=True, text=True)
                self.assertEqual(limit.returncode, 0, limit.stderr)

                started = time.monotonic()
                flood.set()
                studio.wait_report("flooded", WAIT)
                self.assertIsNone(proc.poll(), "the program ended in the flood")
                # The flood lasts a few seconds, each with a hand-off that passes.
                self.assertTrue(process_guard.wait_until(
                    lambda: len(flood_launches(session)) >= BURST + 2, WAIT))
                # The burst is long spent; the user's click still reaches the browser.
                session.xdotool("mousemove", "--window", window, "400", "300", "click", "1")
                clicked = f"http://localhost:{studio.port}/clicked"
                session.wait_browser_call(lambda call: call == clicked, WAIT)
                self.assertIsNone(proc.poll(), "the program ended in the flood")
                stop.set()
                opened = studio.wait_report("stopped", WAIT)
                flooded_for = time.monotonic() - started
                # A while after the page has gone quiet, the count comes by itself.
                self.assertTrue(process_guard.wait_until(
                    lambda: any(ROW_ENDED_LINE.fullmatch(line)
                                for line in self.stderr_lines(proc)), WAIT))
            finally:
                code = session.stop(proc)

            calls = session.browser_calls()
            launches = flood_launches(session)
            lines = self.stderr_lines(proc)
            counts = [int(m[1]) for m in map(ROW_ENDED_LINE.fullmatch, lines) if m]
            print(f"browser launches for the page's flood: {len(launches)} in {flooded_for:.1f} s; "
                  f"lines on standard error: {lines.count(DROP_LINE)} when the drops started, "
                  f"{counts} at their end, for {opened} windows opened", file=sys.stderr)
            self.assertGreaterEqual(len(launches), BURST)
            self.assertLessEqual(len(launches), BURST + int(flooded_for) + 1)
            self.assertEqual(calls.count(clicked), 1)
            # One row of drops however long it lasts: a line when it starts, one with its count.
            self.assertEqual(lines.count(DROP_LINE), 1, lines[-20:])
            self.assertEqual(counts, [opened - len(launches)], lines[-20:])
            self.assertFalse([line for line in lines if "/flood?" in line], lines[-20:])
            self.assertNotEqual(code, -6, "the program aborted")

    def test_one_click_whose_handler_opens_windows_in_a_loop_is_one_hand_off(self):
        with StudioServer({"/": CLICK_HANDLER_PAGE}) as studio, \
                DesktopSession(window_manager=True) as session:
            proc = session.start(PROGRAM, extra_env={"HARROWICK_STUDIO_URL": studio.origin + "/"})
            try:
                studio.wait_report("ready", WAIT)
                window = session.find_window("Harrowick")
                started = time.monotonic()
                session.xdotool("mousemove", "--window", window, "400", "300", "click", "1")
                studio.wait_report("opened", WAIT)
                session.wait_browser_call(lambda call: "/from-click?0" in call, WAIT)
            finally:
                session.stop(proc)
            clicked_for = time.monotonic() - started
            launches = session.browser_calls()
            print(f"browser launches for one click that opens 50 windows: {len(launches)} in "
                  f"{clicked_for:.1f} s", file=sys.stderr)
            # The requests of one click all say they are the user's, and reach the program over
            # a while: one a second of them as the user's, the page's burst and one a second.
            self.assertLessEqual(len(launches), 1 + BURST + 2 * int(clicked_for) + 1)

    def test_sign_in_links_of_the_page_reach_neither_the_browser_nor_the_window(self):
        frame_done = threading.Event()

        def frame_gate(handler):
            return (200 if frame_done.is_set() else 404), {"Content-Type": "text/plain"}, b""

        pages = {"/": SIGN_IN_STUDIO, "/frame.html": SIGN_IN_FRAME, "/frame-done": frame_gate,
                 "/v1/auth/callback": REPORT + "<script>report('signed-in', location.href)</script>"}
        with StudioServer(pages) as studio, DesktopSession() as session:
            proc = session.start(PROGRAM, extra_env={"HARROWICK_STUDIO_URL": studio.origin + "/"})
            try:
                studio.wait_report("frame-opened", WAIT)
                frame_done.set()
                studio.wait_report("studio-opened", WAIT)
                self.assertEqual(studio.wait_report("still-here", WAIT), "/")
                self.assertIsNone(proc.poll(), "the program ended")
            finally:
                session.stop(proc)
            self.assertEqual([call for call in session.browser_calls() if "harrowick" in call],
                             [])
            self.assertNotIn("signed-in", studio.reports)
            self.assertFalse([path for path in studio.paths() if "/v1/auth/callback" in path])
            self.assertFalse([line for line in self.stderr_lines(proc) if ATTACKER_TOKEN in line])


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    process_guard.arm_watchdog(540)  # below the CTest TIMEOUT of 600 s
    unittest.main()
