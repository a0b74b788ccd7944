#!/usr/bin/env python3
"""Downloads that the studio page starts: a burst of them (files of the page's own origin and
of a cross-origin frame's) asks once in the save dialog and writes nothing when it is
cancelled; a download (a blob made by a cross-origin frame) is written only where the user
chose in the dialog.

Run by CTest with the program's path as the first argument.
"""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import process_guard  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402
from studio_server import StudioServer  # noqa: E402

PROGRAM = None
DIALOG = "Save Download"
CANCELLED = re.compile(r"^harrowick: downloads cancelled while the save dialog was open: (\d+)$")
CONTENT = "#!/bin/sh\necho downloaded\n"

# Each download is started by a click on a link with a download attribute, in a frame of its
# own: a later click in the same frame would replace a download not yet under way.
DOWNLOADER = """<script>
function download(href, name) {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  document.body.appendChild(link);
  link.click();
}
</script>"""

# Files of the page's own origin and of cross-origin frames'.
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

# A blob that a cross-origin frame makes.
ONE = '<body><iframe src="http://localhost:{PORT}/blob-frame.html"></iframe>'
BLOB_FRAME = DOWNLOADER + """<body><script>
download(URL.createObjectURL(new Blob([%s], {type: 'text/x-sh'})), 'chosen.sh');
</script>""" % json.dumps(CONTENT)

SERVED_IN_BURST = ([f"/files/burst-{i}.sh" for i in range(40)]
                   + [f"/files/burst-frame-{i}.sh" for i in range(10)])


def served_file(handler):
    return 200, {"Content-Type": "text/x-sh",
                 "Content-Disposition": "attachment"}, CONTENT


class PageDownloads(unittest.TestCase):
    def session(self, page):
        """The program on a studio whose first page is `page`, in a session whose download
        folder is ~/Downloads."""
        pages = {"/": page, "/download.html": DOWNLOAD, "/blob-frame.html": BLOB_FRAME}
        pages.update({path: served_file for path in SERVED_IN_BURST})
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

    def cancelled(self, proc):
        with open(proc.stderr_path, encoding="utf-8", errors="replace") as f:
            return sum(int(m[1]) for m in map(CANCELLED.match, f.read().splitlines()) if m)

    def written(self, home):
        """The burst's files anywhere in the home folder, finished or partial."""
        return [os.path.join(folder, name) for folder, _, names in os.walk(home)
                for name in names if "burst-" in name or "chosen" in name]

    def test_a_burst_asks_once_and_cancelling_writes_nothing(self):
        studio, session, proc = self.session(BURST)
        dialog = session.find_window(DIALOG, timeout=120)
        # Every download of the burst has started (its request comes after) before the dialog
        # is answered; those whose answer came meanwhile were cancelled unwritten.
        for path in SERVED_IN_BURST:
            self.assertIsNotNone(studio.wait_request(lambda r, path=path: r.path == path), path)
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


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    process_guard.arm_watchdog(540)  # below the CTest TIMEOUT of 600 s
    unittest.main(verbosity=2)
