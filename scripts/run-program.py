#!/usr/bin/env python3
"""Starts the built program for scripts/run, on the studio the user chose, else on the
built-in studio when it can be reached, else on the demo studio (demo/studio.py) served here.

With --screenshot (scripts/run gives it under Xvfb) it saves the program's window once the
page is shown, then ends the program; otherwise the program runs until it is closed. The demo
studio ends with this script.
"""

import argparse
import os
import signal
import subprocess
import sys
import time
import urllib.error
import urllib.request

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "demo"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import process_guard  # noqa: E402
from studio import DemoStudio  # noqa: E402

REACH_SECONDS = 8
SHOWN_SECONDS = 120  # a first start on a busy machine compiles shaders and fills caches
WINDOW_SECONDS = 60


def reachable(address):
    """Whether the address answers at all: any HTTP status counts, no answer does not."""
    request = urllib.request.Request(address, method="HEAD")
    try:
        with urllib.request.urlopen(request, timeout=REACH_SECONDS):
            return True
    except urllib.error.HTTPError:
        return True
    except (urllib.error.URLError, OSError, ValueError):
        return False


def find_window(env):
    found = process_guard.wait_until(lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Harrowick$"], env=env,
        capture_output=True, text=True, timeout=30).stdout.split(), WINDOW_SECONDS)
    return found[0] if found else None


def page_shown(demo):
    try:
        demo.server.wait_report("shown /", timeout=0)
        return True
    except TimeoutError:
        return False


def screenshot(program, env, demo, seconds, path):
    """Waits for the page (the demo's own report, or `seconds` after the window appears on
    another studio), saves the window to `path` and tells whether the page was shown."""
    shown = True
    if demo:
        shown = process_guard.wait_until(
            lambda: program.poll() is not None or page_shown(demo), SHOWN_SECONDS)
        if not shown:
            print(f"run: the demo page was not shown within {SHOWN_SECONDS} s", file=sys.stderr)
    window = find_window(env) if program.poll() is None else None
    if not demo:
        time.sleep(seconds)  # nothing tells when another studio's page is done
    if program.poll() is not None:
        print(f"run: the program ended with exit code {program.returncode}", file=sys.stderr)
        return False
    target = window or "root"
    subprocess.run(["import", "-window", target, path], env=env, check=True, timeout=60)
    print(f"run: screenshot in {os.path.abspath(path)}")
    return shown and window is not None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--default-studio", required=True,
                        help="the built-in studio address, tried when none is chosen")
    parser.add_argument("--screenshot", help="save the window here, then end the program")
    parser.add_argument("--seconds", type=float, default=15,
                        help="wait before the screenshot on a studio other than the demo")
    parser.add_argument("arguments", nargs="*", help="the program's own arguments")
    args = parser.parse_args()

    env = dict(os.environ)
    demo = None
    if not env.get("HARROWICK_STUDIO_URL") and not reachable(args.default_studio):
        demo = DemoStudio(os.path.abspath(args.program)).__enter__()
        env["HARROWICK_STUDIO_URL"] = demo.address
        # The sign-in control's second start must find this instance: same environment.
        demo.env = env
        # The address's key stays in the program's environment, out of the terminal.
        print(f"run: {args.default_studio} cannot be reached; showing the demo studio at "
              f"{demo.origin}/ (set HARROWICK_STUDIO_URL to choose another studio)", flush=True)
    try:
        if not args.screenshot:
            program = subprocess.Popen([args.program, *args.arguments], env=env)
            # Ending this script ends the program first, so that no window outlives the
            # demo studio it shows.
            for number in (signal.SIGTERM, signal.SIGHUP):
                signal.signal(number, lambda *_: program.terminate())
            while True:
                try:
                    code = program.wait()
                    return 128 - code if code < 0 else code  # as a shell reports a signal
                except KeyboardInterrupt:  # Ctrl-C reached the program too
                    pass
        program = process_guard.start([args.program, *args.arguments], env=env)
        try:
            return 0 if screenshot(program, env, demo, args.seconds, args.screenshot) else 1
        finally:
            process_guard.stop(program)
    finally:
        if demo:
            demo.__exit__(None, None, None)


if __name__ == "__main__":
    sys.exit(main())
