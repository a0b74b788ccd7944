#!/usr/bin/env python3
"""Two starts of harrowick.exe under Wine, with its GUI module and the stand-in WebView2 runtime
beside it. The first opens its window on the studio; a second start with a sign-in link ends
with exit code 0, and the first navigates its web view to the studio's callback address and
brings its window, minimized before, back to the front. Closed by its user, the window ends the
first with exit code 0."""
import os
import sys

from wine_tools import (environment_without_proxies, fake_webview2_log, program_arguments,
                        program_folder, read_text, started_program, wait_until)

STUDIO = "http://127.0.0.1:9/"
TOKEN = "abcdefghijklmnop-0123456789_xyz"
LINK = f"harrowick://auth/callback?token={TOKEN}"
CALLBACK = f"http://127.0.0.1:9/v1/auth/callback?token={TOKEN}"
TITLE = "Harrowick"


def main() -> int:
    arguments = program_arguments(sys.argv)
    if arguments is None:
        return 77
    wine, program, module, loader, probe, prefix = arguments
    failures = []
    with program_folder(prefix, "harrowick-second-", (program, module, loader)) as folder:
        log = os.path.join(folder, "fake-webview2.log")
        env = environment_without_proxies(HARROWICK_STUDIO_URL=STUDIO, **fake_webview2_log(folder))
        exe = os.path.join(folder, "harrowick.exe")
        with started_program(wine, exe, env, folder, "first.err") as started:
            first = started.process
            if not wait_until(lambda: f"navigate {STUDIO}\n" in read_text(log)):
                failures.append(f"the first start did not open the studio: {read_text(log)!r}")
            elif wine.run(probe, "minimize", TITLE).returncode != 0 or not wait_until(
                    lambda: wine.run(probe, "state", TITLE).stdout.startswith(b"minimized")):
                failures.append("the first start's window could not be minimized")
            else:
                second = wine.run(exe, LINK, env=env, cwd=folder, timeout=120)
                if second.returncode != 0:
                    failures.append(f"the second start ended with {second.returncode}: "
                                    f"{second.stderr!r}")
                if not wait_until(lambda: f"navigate {CALLBACK}\n" in read_text(log)):
                    failures.append(f"the first did not navigate to the callback: "
                                    f"{read_text(log)!r}")
                state = wait_until(lambda: wine.run(probe, "state", TITLE).stdout.strip()
                                   == b"restored foreground")
                if not state:
                    failures.append("the first's window did not come back to the front: " +
                                    wine.run(probe, "state", TITLE).stdout.decode())
            wine.run(probe, "close", TITLE)
            first.wait(timeout=90)
        if first.returncode != 0:
            failures.append(f"the first start ended with {first.returncode}: "
                            f"{started.stderr()!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
