#!/usr/bin/env python3
"""Downloads that the studio page starts: a burst of them asks once in the save dialog and
writes nothing when it is cancelled; a download is written only where the user chose in the
dialog. Downloads that no click of the user's started get no dialog when they come from a
frame of another origin, and none from any frame for a while after the user cancelled one; a
link the user clicks still asks.

Run by CTest with the program's path as the first argument.
"""

import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import process_guard  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from studio_server import StudioServer  # noqa: E402

PROGRAM = None
DIALOG = "Save Download"
CANCELLED = re.compile(r"^harrowick: downloads cancelled while the save dialog was open: (\d+)$")
UNASKED = re.compile(r'^harrowick: downloads that the page in window "main" starts by itself '
                     r'are cancelled$')
CONTENT = "#!/bin/sh\necho downloaded\n"
# How long the page's own downloads are held back after the user cancelled the dialog, less a
# margin for the moment the program sees the key.
HELD_BACK = 9.5

# Each download is started by a script's click on a link with a download attribute, in a frame
# of its own: a later click in the same frame would replace a download not yet under way.
DOWNLOADER = """<script>
function download(href, name) {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  document.body.appendChild(link);
  link.click();
}
</script>"""

# Files of the page's own origin, and of cross-origin frames' (these ask nothing).
BURST = """<body><script>
for (let i = 0; i < 40; ++i) frame(`/download.html?name=burst-${i}`);
for (let i = 0; i < 10; ++i) frame(`http://localhost:{PORT}/download.html?name=burst-frame-${i}`);
function frame(address) {
  const element = document.createElement('iframe');
  element.src = address;
  document.body.appendChild(element);
}
</script>"""

DOWNLOAD = DOWNLOADER + """<body><script>
const name = new URLSearchParams(location.search).get('name');
download(`/files/${name}.sh`, `${name}.sh`);
</script>"""

# A blob that a cross-origin frame makes, behind a link that fills the frame for the user.
ONE = ('<body style="margin: 0"><iframe style="border: 0; width: 100vw; height: 100vh" '
       'src="http://localhost:{PORT}/blob-frame.html"></iframe>')
BLOB_FRAME = """<body style="margin: 0"><a id="link" download="chosen.sh"
  style="display: block; width: 100vw; height: 100vh">save</a><script>
link.href = URL.createObjectURL(new Blob([%s], {type: 'text/x-sh'}));
fetch('/report', {method: 'POST', body: JSON.stringify({name: 'ready'})});
</script>""" % json.dumps(CONTENT)

# The top half of the window is a link of the studio's own for the user; the bottom half a
# frame (`{FLOOD}`) that starts a blob download every 300 ms by itself and reports each, with
# a link of its own for the user.
FLOODED = """<body style="margin: 0">
<a href="/files/studio-clicked.sh" download style="display: block; height: 50vh">studio</a>
<iframe style="border: 0; width: 100vw; height: 50vh" src="{FLOOD}"></iframe>"""
FLOOD = """<body style="margin: 0"><a href="/files/frame-clicked.sh" download
  style="display: block; width: 100vw; height: 100vh">frame</a><script>
let attempt = 0;
setInterval(() => {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(['flood'], {type: 'text/x-sh'}));
  link.download = `flood-${attempt}.sh`;
  document.body.appendChild(link);
  link.click();
  link.remove();
  fetch('/report', {method: 'POST', body: JSON.stringify({name: 'attempt', value: attempt++})});
}, 300);
</script>"""

SERVED_IN_BURST = [f"/files/burst-{i}.sh" for i in range(40)]
SERVED_TO_FRAMES = [f"/files/burst-frame-{i}.sh" for i in range(10)]
CLICKED = ["/files/studio-clicked.sh", "/files/frame-clicked.sh"]


def served_file(handler):
    return 200, {"Content-Type": "text/x-sh",
                 "Content-Disposition": "attachment"}, CONTENT


class PageDownloads(unittest.TestCase):
    def session(self, page):
        """The program on a studio whose first page is `page`, in a session whose download
        folder is ~/Downloads."""
        pages = {"/": page, "/download.html": DOWNLOAD, "/blob-frame.html": BLOB_FRAME,
                 "/flood.html": FLOOD}
        pages.update({path: served_file for path in SERVED_IN_BURST + SERVED_TO_FRAMES + CLICKED})
        studio = StudioServer(pages).start()
        self.addCleanup(studio.stop)
        session = DesktopSession(window_manager=True).__enter__()
        self.addCleanup(session.__exit__)
        home = session.env["HOME"]
        self.downloads = os.path.join(home, "Downloads")
        os.makedirs(self.downloads)
        config = session.env["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        proc = session.start(PROGRAM, extra_env={"HARROWICK_STUDIO_URL": studio.origin + "/"})
        self.addCleanup(session.stop, proc)
        return studio, session, proc

    def dialogs(self, session):
        return session.xdotool("search", "--onlyvisible", "--name", f"^{DIALOG}$").stdout.split()

    def answer(self, session, dialog, *keys):
        session.xdotool("windowactivate", "--sync", dialog)
        for key in keys:
            if key.startswith("type:"):
                session.xdotool("type", "--delay", "20", key[len("type:"):])
            else:
                session.xdotool("key", "--clearmodifiers", key)

    def lines(self, proc):
        with open(proc.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def cancelled(self, proc):
        return sum(int(m[1]) for m in map(CANCELLED.match, self.lines(proc)) if m)

    def unasked_lines(self, proc):
        return len([line for line in self.lines(proc) if UNASKED.match(line)])

    def click(self, session, where):
        """A click of the user's in the main window, in its top half or its bottom half."""
        window = session.find_window("Harrowick")
        width, height = session.window_size(window)
        y = height // 4 if where == "top" else height * 3 // 4
        session.xdotool("mousemove", "--window", window, str(width // 2), str(y), "click", "1")

    def attempts(self, studio):
        return len(studio.reports.get("attempt", []))

    def wait_attempts(self, studio, count):
        studio.wait_report("attempt", timeout=120, nth=count)

    def cancel_and_wait_gone(self, session, dialog):
        self.answer(session, dialog, "Escape")
        self.assertTrue(process_guard.wait_until(lambda: dialog not in self.dialogs(session), 60))

    def written(self, home):
        """The pages' files anywhere in the home folder, finished or partial."""
        return [os.path.join(folder, name) for folder, _, names in os.walk(home)
                for name in names
                if any(part in name for part in ("burst-", "chosen", "flood-", "clicked"))]

    def test_a_burst_asks_once_and_cancelling_writes_nothing(self):
        studio, session, proc = self.session(BURST)
        dialog = session.find_window(DIALOG, timeout=120)
        # Every download of the page's own origin has started (its request comes after) before
        # the dialog is answered; those whose answer came meanwhile were cancelled unwritten.
        # The cross-origin frames' were cancelled unasked, with one line.
        for path in SERVED_IN_BURST:
            self.assertIsNotNone(studio.wait_request(lambda r, path=path: r.path == path), path)
        self.assertTrue(process_guard.wait_until(lambda: self.unasked_lines(proc) > 0, 60))
        self.assertEqual(self.written(session.env["HOME"]), [])
        self.assertEqual(self.dialogs(session), [dialog])
        self.answer(session, dialog, "Escape")
        self.assertTrue(process_guard.wait_until(
            lambda: self.cancelled(proc) == len(SERVED_IN_BURST) - 1, 60), self.cancelled(proc))
        self.assertEqual(self.dialogs(session), [])
        self.assertEqual(self.written(session.env["HOME"]), [])
        self.assertEqual(os.listdir(self.downloads), [])
        self.assertIsNone(proc.poll())

    def test_a_download_is_written_where_the_user_chose(self):
        studio, session, proc = self.session(ONE)
        chosen = os.path.join(session.root, "chosen-folder", "picked.sh")
        os.makedirs(os.path.dirname(chosen))
        studio.wait_report("ready", timeout=120)
        self.click(session, "top")
        dialog = session.find_window(DIALOG, timeout=120)
        # Nothing is written while the dialog waits.
        self.assertEqual(self.written(session.env["HOME"]), [])
        self.answer(session, dialog, "ctrl+a", "type:" + chosen, "Return")

        def saved():
            try:
                with open(chosen) as f:
                    return f.read() == CONTENT
            except FileNotFoundError:
                return False

        self.assertTrue(process_guard.wait_until(saved, 60))
        self.assertEqual(self.dialogs(session), [])
        self.assertEqual(os.listdir(self.downloads), [])
        self.assertEqual(self.cancelled(proc), 0)

    def test_a_cross_origin_frame_flood_gets_no_dialog_and_clicks_still_ask(self):
        studio, session, proc = self.session(
            FLOODED.replace("{FLOOD}", "http://localhost:{PORT}/flood.html"))
        self.wait_attempts(studio, 20)
        self.assertEqual(self.dialogs(session), [])
        self.assertEqual(self.unasked_lines(proc), 1)
        # The user's clicks ask, in the frame and, while the page is held back after that
        # dialog was cancelled, in the studio's own page.
        for where, path in (("bottom", "/files/frame-clicked.sh"),
                            ("top", "/files/studio-clicked.sh")):
            self.click(session, where)
            dialog = session.find_window(DIALOG, timeout=120)
            self.assertIsNotNone(studio.wait_request(lambda r, path=path: r.path == path), path)
            self.cancel_and_wait_gone(session, dialog)
        self.wait_attempts(studio, self.attempts(studio) + 5)
        self.assertEqual(self.dialogs(session), [])
        self.assertEqual(self.written(session.env["HOME"]), [])
        self.assertIsNone(proc.poll())

    def test_after_a_cancel_the_page_asks_nothing_for_a_while(self):
        """A frame of the studio's own origin floods; each dialog is cancelled as soon as it
        shows, for 15 s of the flood after the first."""
        studio, session, proc = self.session(FLOODED.replace("{FLOOD}", "/flood.html"))
        dialog = session.find_window(DIALOG, timeout=120)
        cancels = []  # (time.monotonic() before the cancel, flood attempts by then)
        shown_after = []  # for each cancel, when the next dialog showed, with the attempts
        watched = None
        while True:
            cancels.append((time.monotonic(), self.attempts(studio)))
            self.cancel_and_wait_gone(session, dialog)
            if watched is None:
                watched = self.attempts(studio) + 50
            seen = []

            def shown_or_over():
                seen[:] = self.dialogs(session)
                return seen or self.attempts(studio) >= watched

            process_guard.wait_until(shown_or_over, 120, 0.05)
            if not seen:
                break
            shown_after.append((time.monotonic(), self.attempts(studio)))
            dialog = seen[0]
        print(f"dialogs in the {watched - cancels[0][1]} flood attempts after a cancel: "
              f"{len(shown_after)} in {time.monotonic() - cancels[0][0]:.1f} s", file=sys.stderr)
        self.assertGreaterEqual(self.attempts(studio), watched)
        for (cancelled, attempts_then), (shown, attempts_shown) in zip(cancels, shown_after):
            self.assertGreaterEqual(shown - cancelled, HELD_BACK)
            self.assertGreaterEqual(attempts_shown - attempts_then, 5)
        # The page is asked again once the while is over.
        self.assertGreaterEqual(len(shown_after), 1)
        self.assertEqual(self.written(session.env["HOME"]), [])
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    process_guard.arm_watchdog(540)  # below the CTest TIMEOUT of 600 s
    unittest.main(verbosity=2)
