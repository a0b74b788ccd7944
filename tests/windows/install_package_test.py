#!/usr/bin/env python3
"""install-package.exe under Wine: a real ZIP archive's installer is started through the shell
with the updater's parameters for each mode, and the started program (the test helper, as
setup.exe) receives them, and the handed-over arguments, split by the real Windows rules. An
installer whose name is not ASCII starts as well. A package that fails leaves nothing in the
temporary folder."""
import glob
import json
import os
import sys
import tempfile
import zipfile

from wine_tools import Wine, environment_without_proxies, wait_for_file

ARGS = ["a b", "", 'say "hi"', "C:\\Program Files\\", "x\\\"y", "--flag=a b", "caf\u00e9"]
# Installer names that the ANSI code page cannot hold.
NAMES = ["Harrowick-Setup-\u00fc.exe", "Harrowick-\u5b89\u88c5.exe"]
MODES = [
    ("passive", ["/P", "/UPDATE", "/R", "/ARGS"]),
    ("basicUi", ["/UPDATE", "/ARGS"]),
    ("quiet", ["/S", "/UPDATE", "/R", "/ARGS"]),
]


def main() -> int:
    wine, tool, child = Wine(sys.argv[1]), sys.argv[2], sys.argv[3]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        package = os.path.join(tmp, "package.zip")
        with zipfile.ZipFile(package, "w") as archive:
            archive.writestr("notes.txt", "not the installer")
            archive.write(child, "setup.exe")
        for mode, switches in MODES:
            record = os.path.join(tmp, f"{mode}.json")
            env = environment_without_proxies(HARROWICK_TEST_RECORD=wine.windows_path(record))
            result = wine.run(tool, package, "--mode", mode, "--", *ARGS, env=env)
            text = wait_for_file(record) if result.returncode == 0 else None
            split = json.loads(text)["split"][1:] if text else None
            if result.returncode != 0 or split != switches + ARGS:
                failures += 1
                print(f"{mode}: exit {result.returncode}, {result.stderr.decode()!r}\n"
                      f"  started with {split}\n  expected     {switches + ARGS}")

        for i, name in enumerate(NAMES):
            named = os.path.join(tmp, f"named{i}.zip")
            with zipfile.ZipFile(named, "w") as archive:
                archive.write(child, name)
            record = os.path.join(tmp, f"named{i}.json")
            env = environment_without_proxies(HARROWICK_TEST_RECORD=wine.windows_path(record))
            result = wine.run(tool, named, env=env)
            text = wait_for_file(record) if result.returncode == 0 else None
            split = json.loads(text)["split"] if text else None
            if split is None or split[0].split("\\")[-1] != name or split[1:] != MODES[0][1]:
                failures += 1
                print(f"{name}: exit {result.returncode}, {result.stderr.decode()!r}\n"
                      f"  started as {split}")

        # Failures print the updater's line and exit 1.
        not_a_package = os.path.join(tmp, "plain.bin")
        with open(not_a_package, "wb") as f:
            f.write(b"PK\x01\x02 not an archive")
        empty_archive = os.path.join(tmp, "empty.zip")
        with zipfile.ZipFile(empty_archive, "w") as archive:
            archive.writestr("sub/setup.exe", b"MZ")
        update_folders = os.path.join(wine.temp_folder(), "Harrowick-*-updater-*")
        for path, line in [
            (not_a_package, "harrowick: update check failed (invalid updater binary format)"),
            (empty_archive,
             "harrowick: update check failed (binary for the current target not found in the archive)"),
        ]:
            before = set(glob.glob(update_folders))
            result = wine.run(tool, path, env=environment_without_proxies())
            left = set(glob.glob(update_folders)) - before
            if result.returncode != 1 or result.stderr.decode().splitlines() != [line] or left:
                failures += 1
                print(f"{os.path.basename(path)}: exit {result.returncode}, "
                      f"{result.stderr.decode()!r}, expected {line!r}; left behind: {left}")
    cases = len(MODES) + len(NAMES) + 2
    print(f"{cases - failures} of {cases} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
