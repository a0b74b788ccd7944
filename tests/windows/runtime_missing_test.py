#!/usr/bin/env python3
"""harrowick.exe with its GUI module and Microsoft's WebView2 loader beside it, on a machine
without the WebView2 runtime (Wine has none): a task dialog says so and links to the runtime's
download page; once the user closes it the program ends with exit code 101 and one line on
standard error. The dialog is read through window_probe.exe. HARROWICK_SCREENSHOT=FILE saves a
picture of the display while the dialog is up."""
import os
import subprocess
import sys

from wine_tools import (Wine, environment_without_proxies, program_arguments, program_folder,
                        wait_until)

TITLE = "Microsoft Edge WebView2 Runtime"
HEADING = "The WebView2 Runtime is not installed"
CONTENT = ("Harrowick shows its window through the Microsoft Edge WebView2 Runtime, which was "
           "not found on this computer. Install the runtime from")
LINK = "Microsoft's download page"
AFTER_LINK = ", then start Harrowick again."
ADDRESS = "https://developer.microsoft.com/microsoft-edge/webview2/"
LINE_START = "failed to start the event loop: no WebView2 runtime is installed"


def dialog_children(wine: Wine, probe: str):
    """The children of the dialog's window as (class, text), or None while it is not up."""
    listing = wine.run(probe, "list", timeout=60).stdout.decode(errors="replace")
    children, inside = [], False
    for line in listing.splitlines():
        kind, _, rest = line.partition("\t")
        if kind == "window":
            inside = rest.split("\t", 1)[-1] == TITLE
        elif kind == "child" and inside:
            children.append(tuple(rest.split("\t", 1)))
    return children or None


def main() -> int:
    arguments = program_arguments(sys.argv)
    if arguments is None:
        return 77
    wine, program, module, loader, probe, prefix = arguments
    failures = []
    with program_folder(prefix, "harrowick-runtime-", (program, module, loader)) as folder:
        env = environment_without_proxies(HARROWICK_STUDIO_URL="http://127.0.0.1:9/")
        # Files, not pipes: Wine's background processes may keep a pipe open past the program.
        err_file = open(os.path.join(folder, "stderr.txt"), "w+b")
        started = subprocess.Popen([wine.wine_run, os.path.join(folder, "harrowick.exe")],
                                   env=env, cwd=folder, stdout=subprocess.DEVNULL,
                                   stderr=err_file)
        try:
            children = wait_until(
                lambda: dialog_children(wine, probe) if started.poll() is None else None)
            if children is None:
                failures.append("the dialog did not appear")
            else:
                texts = " | ".join(text for _, text in children)
                for expected in (HEADING, CONTENT, LINK, AFTER_LINK):
                    if expected not in texts:
                        failures.append(f"the dialog lacks {expected!r}: {texts!r}")
                # The link is a link control whose markup names the download page.
                links = [text for kind, text in children if kind.lower() == "syslink"]
                if not any(f'<a href="{ADDRESS}">{LINK}</a>' in text for text in links):
                    failures.append(f"no link in the dialog: {children!r}")
                if os.environ.get("HARROWICK_SCREENSHOT"):
                    subprocess.run(["import", "-window", "root", os.environ["HARROWICK_SCREENSHOT"]],
                                   check=False)
                pressed = wine.run(probe, "press", TITLE, "&Close", timeout=60)
                if pressed.returncode != 0:
                    failures.append(pressed.stderr.decode(errors="replace").strip())
            started.wait(timeout=90)
        finally:
            if started.poll() is None:
                started.kill()
                started.wait()
            err_file.seek(0)
            err = err_file.read().decode(errors="replace").replace("\r\n", "\n")
            err_file.close()
    lines = err.splitlines()
    if started.returncode != 101 or len(lines) != 1 or not lines[0].startswith(LINE_START):
        failures.append(f"exit {started.returncode}, standard error {err!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
