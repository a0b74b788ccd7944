#!/usr/bin/env python3
"""harrowick.exe with its GUI module beside it, on a machine without a usable WebView2 runtime:
with Microsoft's own loader, which finds no runtime under Wine, and with the stand-in loader
reporting a runtime older than the one the program needs. A task dialog says which and links to
the runtime's download page; the main window cannot be built, and once the user has closed the
dialog (not before) the program ends with exit code 101 and the setup step's one line on
standard error. The dialog is read through window_probe.exe. HARROWICK_SCREENSHOT=FILE saves a
picture of the display while the first case's dialog is up."""
import os
import subprocess
import sys

from wine_tools import (Wine, environment_without_proxies, program_arguments, program_folder,
                        started_program, wait_until)

TITLE = "Microsoft Edge WebView2 Runtime"
LINK = "Microsoft's download page"
AFTER_LINK = ", then start Harrowick again."
ADDRESS = "https://developer.microsoft.com/microsoft-edge/webview2/"
SETUP_FAILED = "Failed to setup app: error encountered during setup hook: "
OLD_VERSION = "120.0.2210.91"

# (name, which loader, the stand-in's environment, heading, text before the link, line start)
CASES = [
    ("no runtime", "microsoft", {},
     "The WebView2 Runtime is not installed",
     "Harrowick shows its window through the Microsoft Edge WebView2 Runtime, which was not "
     "found on this computer. Install the runtime from",
     SETUP_FAILED + "no WebView2 runtime is installed"),
    ("an old runtime", "stand-in", {"HARROWICK_FAKE_WEBVIEW2_VERSION": OLD_VERSION + " beta"},
     "The WebView2 Runtime is too old",
     "Harrowick shows its window through the Microsoft Edge WebView2 Runtime version "
     f"145.0.3800.47 or later; this computer has version {OLD_VERSION} beta. Install the "
     "current runtime from",
     SETUP_FAILED + f"the WebView2 runtime is too old: version {OLD_VERSION} beta is installed, "
     "145.0.3800.47 or later is needed"),
]


def dialog_children(wine: Wine, probe: str):
    """The children of the dialog's window as (class, text), or None while it is not up."""
    try:
        listing = wine.run(probe, "list", timeout=60).stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:  # a window that does not answer: asked again
        return None
    children, inside = [], False
    for line in listing.splitlines():
        kind, _, rest = line.partition("\t")
        if kind == "window":
            inside = rest.split("\t", 1)[-1] == TITLE
        elif kind == "child" and inside:
            children.append(tuple(rest.split("\t", 1)))
    return children or None


def run_case(wine, program, module, loader, probe, prefix, case, screenshot):
    name, _, extra_env, heading, content, line_start = case
    failures = []
    with program_folder(prefix, "harrowick-runtime-", (program, module, loader)) as folder:
        env = environment_without_proxies(HARROWICK_STUDIO_URL="http://127.0.0.1:9/", **extra_env)
        with started_program(wine, os.path.join(folder, "harrowick.exe"), env, folder) as started:
            children = wait_until(
                lambda: dialog_children(wine, probe) if started.process.poll() is None else None)
            if children is None:
                failures.append("the dialog did not appear")
            else:
                texts = " | ".join(text for _, text in children)
                for expected in (heading, content, LINK, AFTER_LINK):
                    if expected not in texts:
                        failures.append(f"the dialog lacks {expected!r}: {texts!r}")
                # The link is a link control whose markup names the download page.
                links = [text for kind, text in children if kind.lower() == "syslink"]
                if not any(f'<a href="{ADDRESS}">{LINK}</a>' in text for text in links):
                    failures.append(f"no link in the dialog: {children!r}")
                # The line waits for the user.
                if started.stderr():
                    failures.append(f"standard error before the dialog was closed: "
                                    f"{started.stderr()!r}")
                if screenshot:
                    subprocess.run(["import", "-window", "root", screenshot], check=False)
                pressed = wine.run(probe, "press", TITLE, "&Close", timeout=60)
                if pressed.returncode != 0:
                    failures.append(pressed.stderr.decode(errors="replace").strip())
            started.process.wait(timeout=90)
        err = started.stderr()
        returncode = started.process.returncode
    lines = err.splitlines()
    if returncode != 101 or len(lines) != 1 or not lines[0].startswith(line_start):
        failures.append(f"exit {returncode}, standard error {err!r}")
    return [f"{name}: {failure}" for failure in failures]


def main() -> int:
    arguments = program_arguments(sys.argv)
    if arguments is None:
        return 77
    wine, program, module, microsoft_loader, probe, prefix = arguments
    loaders = {"microsoft": microsoft_loader, "stand-in": sys.argv[7]}
    failures = []
    for index, case in enumerate(CASES):
        screenshot = os.environ.get("HARROWICK_SCREENSHOT") if index == 0 else None
        failures += run_case(wine, program, module, loaders[case[1]], probe, prefix, case,
                             screenshot)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
