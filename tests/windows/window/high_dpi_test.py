#!/usr/bin/env python3
"""The window at twice the usual DPI: window_test.exe's size case in a Wine prefix of its own
whose display is set to 192 DPI (made once, kept beside the build's own prefix), where 1440 by
900 logical pixels are 2880 by 1800 and the minimum is 1600 by 1120."""
import os
import subprocess
import sys

PREFIX_MADE = ".made-192dpi"


def main() -> int:
    test_program, prefix = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("no X display (DISPLAY is not set): skipped")
        return 77
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", HARROWICK_EXPECTED_DPI="192")
    try:
        if not os.path.isfile(os.path.join(prefix, PREFIX_MADE)):
            os.makedirs(prefix, exist_ok=True)
            subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=240,
                           check=True)
            subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                            "LogPixels", "/t", "REG_DWORD", "/d", "192", "/f"],
                           env=env, capture_output=True, timeout=120, check=True)
            subprocess.run(["wineserver", "-w"], env=env, timeout=120, check=True)
            open(os.path.join(prefix, PREFIX_MADE), "w").close()
        result = subprocess.run(["wine", test_program, "--gtest_filter=*OpensAtItsSize*"],
                                env=env, stdin=subprocess.DEVNULL, timeout=240)
        return result.returncode
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, check=False)


if __name__ == "__main__":
    sys.exit(main())
