#!/usr/bin/env python3
"""harrowick.exe under Wine. It imports only the system's own DLLs (the C++ run time and
every library of ours are linked in). Alone in a folder of its own, it builds its context,
takes the single-instance lock and, finding no GUI backend module, stops with exit code 101 and
a line on standard error that names the module. Where another program holds the instance's
mutex and message window, a start with a sign-in link hands it nothing, says so and ends with
exit code 1; so does a start beside an instance's mutex that the system does not let it open
(that of an instance started as administrator) with no window to be found."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from wine_tools import Wine, environment_without_proxies, wait_for_file

# Found and failing to load would be another line; this one says that it is missing.
EXPECTED = ("failed to start the event loop: "
            "the GUI backend module harrowick_webview2_backend.dll was not found\n")
IDENTIFIER = "app.harrowick.harrowick"
LINK = "harrowick://auth/callback?token=abcdefghijklmnop-0123456789"
REFUSED = ("harrowick: the running instance could not be confirmed (its window belongs to another "
           "program or user); the command line was not handed over\n")

DENIED = ("harrowick: the running instance could not be reached (the system refused access to it; "
          "it may run as administrator); the command line was not handed over\n")


def foreign_imports(objdump: str, program: str, system32: str) -> list:
    dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True)
    names = re.findall(r"DLL Name: (\S+)", dump.stdout)
    if not names:
        return ["(no imports read)"]
    return [n for n in names if not os.path.isfile(os.path.join(system32, n.lower()))]


def start_beside(wine: Wine, program: str, holder: list, ready: str, folder: str):
    """The program's exit code and standard error, started with a sign-in link while `holder`
    (a command line that writes `ready` once it holds what it holds) runs; None when the holder
    did not start."""
    holding = subprocess.Popen([wine.wine_run, *holder], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        if not wait_for_file(ready):
            return None
        result = wine.run(program, LINK, env=environment_without_proxies(), timeout=120,
                          cwd=folder)
    finally:
        holding.kill()
        holding.wait()
    return result.returncode, result.stderr.decode(errors="replace").replace("\r\n", "\n")


def squatted_start(wine: Wine, program: str, squatter: str, folder: str) -> list:
    """The program started with a sign-in link while another program holds its instance."""
    ready, stolen = os.path.join(folder, "ready"), os.path.join(folder, "stolen")
    ended = start_beside(wine, program, [squatter, "squat", IDENTIFIER, wine.windows_path(ready),
                                         wine.windows_path(stolen)], ready, folder)
    if ended is None:
        return ["the squatting process did not start"]
    code, err = ended
    failures = []
    if code != 1 or err != REFUSED:
        failures.append(f"beside a squatter: exit {code}, standard error {err!r}")
    if os.path.exists(stolen):
        failures.append("the squatting process was handed the command line")
    return failures


def locked_start(wine: Wine, program: str, holder: str, folder: str) -> list:
    """The program started with a sign-in link beside an instance's mutex it may not open."""
    ready = os.path.join(folder, "locked-ready")
    ended = start_beside(wine, program, [holder, "lock", IDENTIFIER, wine.windows_path(ready)],
                         ready, folder)
    if ended is None:
        return ["the process holding the mutex did not start"]
    code, err = ended
    if code != 1 or err != DENIED:
        return [f"beside a mutex it may not open: exit {code}, standard error {err!r}"]
    return []


def main() -> int:
    wine, program, prefix, objdump = Wine(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    squatter = sys.argv[5]
    failures = 0
    foreign = foreign_imports(objdump, program, os.path.join(prefix, "drive_c/windows/system32"))
    if foreign:
        failures += 1
        print(f"imports DLLs that are not the system's: {foreign}")

    # The folder lies on the prefix's drive C and the program starts there: the build tree's
    # folder of modules, a path without a drive, then names no folder that exists, and nothing
    # beside the copy is a module.
    with tempfile.TemporaryDirectory(dir=os.path.join(prefix, "drive_c"),
                                     prefix="harrowick-program-") as folder:
        copy = os.path.join(folder, "harrowick.exe")
        shutil.copy(program, copy)
        env = environment_without_proxies(HARROWICK_STUDIO_URL="http://127.0.0.1:9/")
        result = wine.run(copy, env=env, timeout=120, cwd=folder)
        squatted = squatted_start(wine, copy, squatter, folder)
        squatted += locked_start(wine, copy, squatter, folder)
    err = result.stderr.decode(errors="replace").replace("\r\n", "\n")
    if result.returncode != 101 or err != EXPECTED:
        failures += 1
        print(f"without the GUI module: exit {result.returncode}, standard error {err!r}")
    for failure in squatted:
        failures += 1
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
