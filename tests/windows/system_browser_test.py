#!/usr/bin/env python3
"""harrowick.exe under Wine, with its GUI module and the stand-in WebView2 runtime beside it,
whose first page follows two links: one of a scheme the program refuses to hand on (ftp) and
one to a foreign web address. The foreign address goes to the system browser: the program
starts the Windows folder's explorer.exe with it, Wine's explorer hands it to winebrowser, and
winebrowser to the host's opener, xdg-open, which here is a stub first on PATH that records its
arguments. It gets the address, whole (its commas percent-encoded, since explorer would end
it at the first), as its one argument; the refused address reaches
nothing, though Wine would hand an ftp address on the same way. Closed by its user, the window
ends the program with exit code 0 and nothing on standard error."""
import os
import secrets
import stat
import subprocess
import sys
import tempfile

from wine_tools import (environment_without_proxies, fake_webview2_log, program_arguments,
                        program_folder, read_text, started_program, wait_until)

TITLE = "Harrowick"
# Records its name, its number of arguments and each argument, tab-separated, one line a call.
STUB = """#!/bin/sh
line="${0##*/} $#"
for argument; do line="$line	$argument"; done
printf '%s\\n' "$line" >> "$HARROWICK_OPENER_LOG"
"""


def chain_running(marker: str) -> bool:
    """Whether a process of the hand-off (explorer.exe, winebrowser, the opener) that names an
    address of this test is still running."""
    listing = subprocess.run(["ps", "-eo", "args="], capture_output=True, text=True).stdout
    return any(marker in line for line in listing.splitlines())


def main() -> int:
    arguments = program_arguments(sys.argv)
    if arguments is None:
        return 77
    wine, program, module, loader, probe, prefix = arguments
    # Hosts that name this run alone, so that its hand-off's processes can be told apart.
    marker = "browser-" + secrets.token_hex(6)
    refused = f"ftp://refused.{marker}.test/report.txt"
    # Explorer ends the address at a comma and takes the rest as its own: the commas arrive
    # percent-encoded, and the address whole.
    foreign = f"https://elsewhere.{marker}.test/page?x=1,2&y=%20z#part,more"
    handed = foreign.replace(",", "%2C")
    failures = []
    with tempfile.TemporaryDirectory(prefix="harrowick-opener-") as stubs, \
            program_folder(prefix, "harrowick-browser-", (program, module, loader)) as folder:
        opener = os.path.join(stubs, "xdg-open")
        with open(opener, "w") as f:
            f.write(STUB)
        os.chmod(opener, stat.S_IRWXU)
        opened = os.path.join(stubs, "opened.log")
        log = os.path.join(folder, "fake-webview2.log")
        env = environment_without_proxies(
            PATH=stubs + os.pathsep + os.environ.get("PATH", ""),
            HARROWICK_OPENER_LOG=opened,
            HARROWICK_STUDIO_URL="http://127.0.0.1:9/",
            HARROWICK_FAKE_WEBVIEW2_FOLLOW=f"{refused} {foreign}",
            **fake_webview2_log(folder))
        exe = os.path.join(folder, "harrowick.exe")
        with started_program(wine, exe, env, folder) as started:
            if not wait_until(lambda: f"follow {foreign}\ncancel\n" in read_text(log)):
                failures.append(f"the window did not refuse the foreign link: {read_text(log)!r}")
            elif not wait_until(lambda: handed in read_text(opened)):
                failures.append(f"the opener was not started: {read_text(opened)!r}")
            # Until every process of the hand-off has ended, a refused address could still be
            # on its way.
            elif not wait_until(lambda: not chain_running(marker)):
                failures.append("the hand-off's processes did not end")
            if f"follow {refused}\ncancel\n" not in read_text(log):
                failures.append(f"the window did not refuse the ftp link: {read_text(log)!r}")
            calls = read_text(opened).splitlines()
            if calls != [f"xdg-open 1\t{handed}"]:
                failures.append(f"the opener's calls: {calls!r}")
            wine.run(probe, "close", TITLE)
            started.process.wait(timeout=90)
        if started.process.returncode != 0 or started.stderr():
            failures.append(f"the program ended with {started.process.returncode}: "
                            f"{started.stderr()!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
