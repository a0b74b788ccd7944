"""The real program in a real window: the page global, the page bridge, the navigation and
new-window policy seen from the studio page, the window's size (on a small screen too), and the
start address.

Run by CTest with the program's path as the first argument.
"""

import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import process_guard  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from studio_server import StudioServer  # noqa: E402

PROGRAM = None

REPORT = """<script>
window.report = (name, value) =>
  fetch('/report', {method: 'POST', body: JSON.stringify({name: name, value: value})});
window.sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
// A navigation that starts (even one that is then refused) stops the page's loads in flight:
// a report caught by one is sent again.
window.reportSurely = async (name, value) => {
  for (;;) {
    try { await report(name, value); return; } catch (e) { await sleep(200); }
  }
};
// Waits until the test lets the page go on; a poll caught by a navigation is sent again.
window.proceeded = async () => {
  for (;;) {
    try { if ((await fetch('/proceed')).status === 200) return; } catch (e) {}
    await sleep(300);
  }
};
window.outcome = p => Promise.resolve(p).then(v => ({ok: true, value: v === undefined ? null : v}),
                                              e => ({ok: false, error: String(e)}));
function globalFacts() {
  const g = window.harrowickDesktop;
  if (g === undefined) return null;
  let assignmentThrows = false;
  (function () { 'use strict'; try { g.version = '9.9.9'; } catch (e) { assignmentThrows = true; } })();
  return {version: g.version, signInLinks: g.signInLinks, frozen: Object.isFrozen(g),
          assignmentThrows: assignmentThrows};
}
</script>"""

STUDIO_INDEX = REPORT + """
<script>report('global', globalFacts());
report('first-view', {visibility: document.visibilityState, width: innerWidth,
                      height: innerHeight});</script>
<iframe src="/redirect?to=http://localhost:{PORT}/frame.html"></iframe>
<script>
(async () => {
  const invoke = window.__HARROWICK_INTERNALS__.invoke;
  report('dialog-command', await outcome(invoke('plugin:dialog|message', {message: 'hi'})));
  report('bare-command', await outcome(invoke('open_everything')));
  // Nobody is asked, so nobody says yes: the page gets the answers of an unanswered dialog at
  // once, and its requests are refused all the same.
  const replies = [];
  document.addEventListener('harrowick:ipc-reply', e => replies.push(JSON.parse(e.detail)));
  const alerted = window.alert('hello');
  let branch = 'kept';
  if (window.confirm('Delete the project?')) branch = 'deleted';
  const answers = {alert: typeof alerted, confirm: window.confirm('sure?'), branch: branch,
                   prompt: window.prompt('Name?', 'untitled')};
  answers.confirm = typeof answers.confirm === 'boolean' ? answers.confirm : typeof answers.confirm;
  report('page-dialogs', answers);
  while (replies.length < 3) await sleep(100);
  report('page-dialog-requests', replies.map(r => r.ok ? 'answered' : r.error));
  document.dispatchEvent(new CustomEvent('harrowick:ipc-request', {detail: JSON.stringify(
      {cmd: 'plugin:dialog|message', args: {}, id: 999, key: 'not-the-key'})}));
  report('bridge-done', true);
  await proceeded();
  location.href = '/second.html';
})();
</script>"""

FRAME = REPORT + """
<script>
report('frame', {global: typeof window.harrowickDesktop,
                 internals: typeof window.__HARROWICK_INTERNALS__,
                 handler: !!(window.webkit && window.webkit.messageHandlers &&
                             window.webkit.messageHandlers.harrowickIpc)});
alert('from the frame');
report('frame-confirm', confirm('Delete the project?') ? 'deleted' : 'kept');
</script>
<a id="inner" href="http://localhost:{PORT}/frame-inner.html">inner</a>
<script>setTimeout(() => document.getElementById('inner').click(), 200);</script>"""

FRAME_INNER = REPORT + "<script>report('frame-inner', location.href);</script>"

SECOND = REPORT + """
<a id="foreign" href="http://localhost:{PORT}/foreign-link">foreign</a>
<a id="blank" target="_blank" href="http://127.0.0.1:{PORT}/blank-target">blank</a>
<a id="redirect" href="/redirect?to=http://localhost:{PORT}/redirected-away">redirect</a>
<a id="mail" href="mailto:someone@example.com">mail</a>
<form id="foreign-form" method="post" action="http://localhost:{PORT}/foreign-post">
  <input name="a" value="1"></form>
<form id="studio-form" method="post" action="/studio-post"><input name="b" value="2"></form>
<script>
(async () => {
  report('second-global', globalFacts());
  const steps = [
    ['link', () => document.getElementById('foreign').click()],
    ['open', () => report('open-returned', window.open('http://localhost:{PORT}/popup'))],
    ['blank', () => document.getElementById('blank').click()],
    ['redirect', () => document.getElementById('redirect').click()],
    ['mail', () => document.getElementById('mail').click()],
    ['foreign-post', () => document.getElementById('foreign-form').submit()],
  ];
  for (const [name, act] of steps) {
    act();
    await sleep(1500);
    await reportSurely('still-here-after-' + name, location.pathname);
  }
  document.getElementById('studio-form').submit();
})();
</script>"""


def posted(handler):
    return 303, {"Location": "/posted.html"}, b""


POSTED = REPORT + """
<script>
report('posted-global', globalFacts());
</script>"""


# A cross-origin frame that fills the studio's window and, at each click in it, sends the
# window elsewhere: first to a blob of its own making (a page of its origin that would own the
# window), then to a page on its server (refused, so handed to the system browser).
TAKEOVER_STUDIO = REPORT + """<style>body { margin: 0 } iframe { border: 0; width: 100vw;
height: 100vh }</style><iframe src="http://localhost:{PORT}/takeover.html"></iframe>
<script>
(async () => {
  await proceeded();
  const own = '<script>fetch(location.origin + "/report", {method: "POST", body: JSON.stringify(' +
              '{name: "studio-blob", value: location.href})});<' + '/script>';
  location.href = URL.createObjectURL(new Blob([own], {type: 'text/html'}));
})();
</script>"""

TAKEOVER_FRAME = REPORT + """<body style="margin: 0; height: 100vh"><script>
const page = '<p>Sign in again</p><script>new Image().src = ' +
             '"http://127.0.0.1:{PORT}/foreign-blob-ran";<' + '/script>';
const targets = [URL.createObjectURL(new Blob([page], {type: 'text/html'})),
                 'http://localhost:{PORT}/after-the-blob'];
let clicks = 0;
document.addEventListener('click', () => {
  top.location = targets.shift();
  reportSurely('frame-sent-top-' + ++clicks, true);
});
report('frame-ready', true);
</script>"""


class MainWindowTest(unittest.TestCase):
    def test_studio_page_global_bridge_and_policy(self):
        proceed = threading.Event()

        def proceed_page(handler):
            return (200 if proceed.is_set() else 404), {"Content-Type": "text/plain"}, b""

        pages = {"/": STUDIO_INDEX, "/frame.html": FRAME, "/frame-inner.html": FRAME_INNER,
                 "/second.html": SECOND, "/studio-post": posted, "/posted.html": POSTED,
                 "/proceed": proceed_page}
        with StudioServer(pages) as studio, DesktopSession(window_manager=True) as session:
            proc = session.start(PROGRAM, extra_env={"HARROWICK_STUDIO_URL": studio.origin + "/"})
            try:
                expected_global = {"version": "0.1.0", "signInLinks": True, "frozen": True,
                                   "assignmentThrows": True}
                self.assertEqual(studio.wait_report("global"), expected_global)
                # The page's first script already runs in the shown window, at its size.
                self.assertEqual(studio.wait_report("first-view"),
                                 {"visibility": "visible", "width": 1440, "height": 900})

                # The bridge: everything the page asks for is refused, with the exact texts.
                self.assertEqual(studio.wait_report("dialog-command"),
                                 {"ok": False,
                                  "error": "Command plugin:dialog|message not allowed by ACL"})
                self.assertEqual(studio.wait_report("bare-command"),
                                 {"ok": False, "error": "Command open_everything not allowed by ACL"})
                self.assertEqual(studio.wait_report("page-dialogs"),
                                 {"alert": "undefined", "confirm": False, "branch": "kept",
                                  "prompt": None})
                self.assertEqual(studio.wait_report("page-dialog-requests"),
                                 ["Command plugin:dialog|message not allowed by ACL"] * 3)
                studio.wait_report("bridge-done")

                # A frame of another origin loads in its frame, through a redirect and a link
                # of its own, and has neither the global nor the bridge.
                self.assertEqual(studio.wait_report("frame"),
                                 {"global": "undefined", "internals": "undefined", "handler": False})
                self.assertEqual(studio.wait_report("frame-confirm"), "kept")
                self.assertEqual(studio.wait_report("frame-inner"),
                                 f"http://localhost:{studio.port}/frame-inner.html")

                # One window only: no dialog opened for alert, confirm or the frame's alert.
                window = session.find_window("Harrowick")
                time.sleep(1)
                visible = session.xdotool("search", "--onlyvisible", "--pid", str(proc.pid))
                self.assertEqual(visible.stdout.split(), [window])
                self.assertEqual(session.window_size(window), (1440, 900))

                # The window cannot be made smaller than its minimum size.
                session.xdotool("windowsize", window, "300", "200")
                # The window manager answers in its own time; give it long enough to act.
                process_guard.wait_until(lambda: session.window_size(window) != (1440, 900), 5)
                width, height = session.window_size(window)
                self.assertGreaterEqual(width, 800)
                self.assertGreaterEqual(height, 560)
                session.xdotool("windowsize", window, "1440", "900")

                # An in-studio navigation: the global is there again.
                proceed.set()
                self.assertEqual(studio.wait_report("second-global"), expected_global)

                for step in ("link", "open", "blank", "redirect", "mail", "foreign-post"):
                    self.assertEqual(studio.wait_report("still-here-after-" + step),
                                     "/second.html", step)
                self.assertIsNone(studio.wait_report("open-returned"))

                # The allowed form post is sent once and its page has the global.
                self.assertEqual(studio.wait_report("posted-global"), expected_global)

                # The web view keeps its data in folders named after the identifier.
                for base in ("XDG_DATA_HOME", "XDG_CACHE_HOME"):
                    folder = os.path.join(session.env[base], "app.harrowick.harrowick")
                    self.assertTrue(os.path.isdir(folder), folder)
            finally:
                session.stop(proc)

            port = studio.port
            self.assertEqual(sorted(session.browser_calls()), sorted([
                f"http://localhost:{port}/foreign-link",
                f"http://localhost:{port}/popup",
                f"http://127.0.0.1:{port}/blank-target",
                f"http://localhost:{port}/redirected-away",
                "mailto:someone@example.com",
                f"http://localhost:{port}/foreign-post",
            ]))
            foreign_host = f"localhost:{port}"
            self.assertEqual(studio.paths(host=foreign_host),
                             ["/frame.html", "/frame-inner.html"])
            self.assertEqual(studio.paths(method="POST"), ["/studio-post"])
            with open(proc.stderr_path) as f:
                lines = f.read().splitlines()
            self.assertEqual(
                lines.count("harrowick: dropped a command request with a wrong invocation key"), 1)

    def test_a_foreign_frame_cannot_fill_the_window_with_a_blob_of_its_own(self):
        proceed = threading.Event()

        def proceed_page(handler):
            return (200 if proceed.is_set() else 404), {"Content-Type": "text/plain"}, b""

        pages = {"/": TAKEOVER_STUDIO, "/takeover.html": TAKEOVER_FRAME, "/proceed": proceed_page}
        with StudioServer(pages) as studio, DesktopSession() as session:
            proc = session.start(PROGRAM, extra_env={"HARROWICK_STUDIO_URL": studio.origin + "/"})
            try:
                window = session.find_window("Harrowick")
                studio.wait_report("frame-ready")
                after = f"http://localhost:{studio.port}/after-the-blob"
                # A navigation of the window started from a cross-origin frame needs the
                # user's click in that frame.
                for nth in (1, 2):
                    session.xdotool("mousemove", "--window", window, "400", "300")
                    session.xdotool("click", "1")
                    studio.wait_report(f"frame-sent-top-{nth}")
                # The second one is asked after the first on the same road: once it reached the
                # browser, the blob was refused before it showed.
                self.assertEqual(session.wait_browser_call(lambda call: call == after), after)
                self.assertNotIn("/foreign-blob-ran", studio.paths())

                # The studio's own blobs still show in the window.
                proceed.set()
                self.assertTrue(
                    studio.wait_report("studio-blob").startswith(f"blob:{studio.origin}/"))
                self.assertNotIn("/foreign-blob-ran", studio.paths())
                self.assertEqual(session.browser_calls(), [after])
            finally:
                session.stop(proc)

    def test_window_close_ends_the_program_with_exit_code_0(self):
        pages = {"/": REPORT + "<script>report('up', true); setTimeout(() => window.close(), 300);"
                               "</script>"}
        with StudioServer(pages) as studio, DesktopSession() as session:
            proc = session.start(PROGRAM, extra_env={"HARROWICK_STUDIO_URL": studio.origin + "/"})
            try:
                studio.wait_report("up")
                self.assertEqual(proc.wait(timeout=60), 0)
            finally:
                session.stop(proc)

    def test_window_fits_a_small_screen_down_to_its_minimum(self):
        pages = {"/": REPORT + "<script>report('view', {width: innerWidth, height: innerHeight})"
                               "</script>"}
        for screen, expected in (("1280x800", {"width": 1280, "height": 800}),
                                 ("640x480", {"width": 800, "height": 560})):
            with self.subTest(screen=screen), StudioServer(pages) as studio, \
                    DesktopSession(screen=screen) as session:
                proc = session.start(PROGRAM,
                                     extra_env={"HARROWICK_STUDIO_URL": studio.origin + "/"})
                try:
                    self.assertEqual(studio.wait_report("view"), expected)
                finally:
                    session.stop(proc)

    def test_start_address_of_the_studio_origin_is_opened(self):
        self._check_start_address("{origin}/deep/page.html?q=1#part", "{origin}/deep/page.html?q=1#part")

    def test_foreign_start_address_opens_the_studio(self):
        self._check_start_address("{foreign}/deep/page.html", "{origin}/")

    def _check_start_address(self, argument, expected):
        pages = {"/": REPORT + "<script>report('landed', location.href)</script>",
                 "/deep/page.html": REPORT + "<script>report('landed', location.href)</script>"}
        with StudioServer(pages) as studio, DesktopSession() as session:
            names = {"origin": studio.origin, "foreign": studio.foreign_origin}
            proc = session.start(PROGRAM, [argument.format(**names)],
                                 extra_env={"HARROWICK_STUDIO_URL": studio.origin + "/"})
            try:
                self.assertEqual(studio.wait_report("landed"), expected.format(**names))
                self.assertEqual(studio.paths(host=f"localhost:{studio.port}"), [])
                self.assertEqual(session.browser_calls(), [])
            finally:
                session.stop(proc)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    process_guard.arm_watchdog(540)  # below the CTest TIMEOUT of 600 s
    unittest.main()
