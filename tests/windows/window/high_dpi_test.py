#!/usr/bin/env python3
"""The window at a higher DPI: window_test.exe's size case in a Wine prefix of its own whose
display is set to DPI (made once, kept beside the build's own prefix).

  high_dpi_test.py TEST_PROGRAM PREFIX DPI [SCREEN WORK_AREA]

At 192 DPI on the suite's display, 1440 by 900 logical pixels are 2880 by 1800 and the minimum
is 1600 by 1120. Given a SCREEN ("1920x1080"), the test starts an X display of that size of its
own whose work area (the screen less a taskbar, "left top right bottom") is WORK_AREA, too
small for the window at that DPI: the window must fill the work area exactly."""
import os
import select
import subprocess
import sys
import time

def start_display(screen: str):
    """Xvfb with one screen of that size, and its display name."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             screen + "x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    number, deadline = b"", time.monotonic() + 60
    try:
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([read_end], [], [], 1)[0]:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
    finally:
        os.close(read_end)
    if not number.endswith(b"\n"):
        xvfb.kill()
        xvfb.wait()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def main() -> int:
    test_program, prefix, dpi = sys.argv[1], sys.argv[2], sys.argv[3]
    screen, work_area = (sys.argv[4], sys.argv[5]) if len(sys.argv) > 5 else (None, None)
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", HARROWICK_EXPECTED_DPI=dpi)
    xvfb = None
    if screen:
        xvfb, env["DISPLAY"] = start_display(screen)
        # What a desktop's panel tells the X clients; Wine's monitors take it as their work area.
        left, top, right, bottom = (int(n) for n in work_area.split())
        subprocess.run(["xprop", "-display", env["DISPLAY"], "-root", "-f", "_NET_WORKAREA",
                        "32c", "-set", "_NET_WORKAREA",
                        f"{left}, {top}, {right - left}, {bottom - top}"],
                       check=True, timeout=30)
        env["HARROWICK_EXPECTED_FIT"] = work_area
    elif not env.get("DISPLAY"):
        print("no X display (DISPLAY is not set): skipped")
        return 77
    try:
        if not os.path.isfile(os.path.join(prefix, f".made-{dpi}dpi")):
            os.makedirs(prefix, exist_ok=True)
            subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=240,
                           check=True)
            subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                            "LogPixels", "/t", "REG_DWORD", "/d", dpi, "/f"],
                           env=env, capture_output=True, timeout=120, check=True)
            subprocess.run(["wineserver", "-w"], env=env, timeout=120, check=True)
            open(os.path.join(prefix, f".made-{dpi}dpi"), "w").close()
        result = subprocess.run(["wine", test_program, "--gtest_filter=*OpensAtItsSize*"],
                                env=env, stdin=subprocess.DEVNULL, timeout=240)
        return result.returncode
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, check=False)
        if xvfb:
            xvfb.kill()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
