#!/usr/bin/env python3
"""Builds the program for the update road's end-to-end test: a separate build of the same
sources whose update feed address and public key are the test's own, set at configure time as a
maker would set theirs. The signing key pair is made once and kept in the build folder, so that
later runs rebuild only what changed.

  build_e2e_program.py --source DIR --build DIR --endpoint URL [--jobs N]

Leaves DIR/harrowick, DIR/update-keys/{trusted,other}.{pub,key}.
"""

import argparse
import base64
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import process_guard  # noqa: E402

# Generous: on a busy machine the build competes with the other tests (CTest TIMEOUT 1800 s).
CONFIGURE_TIMEOUT = 300
BUILD_TIMEOUT = 1400


def make_key_pair(folder, stem):
    pub = os.path.join(folder, stem + ".pub")
    key = os.path.join(folder, stem + ".key")
    if not (os.path.exists(pub) and os.path.exists(key)):
        for path in (pub, key):
            if os.path.exists(path):
                os.remove(path)
        # -W: no password, so that signing needs no terminal.
        process_guard.run(["minisign", "-G", "-W", "-p", pub, "-s", key], timeout=60,
                          check=True, stdout=subprocess.DEVNULL)
    return pub


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--endpoint", required=True)
    parser.add_argument("--jobs", default="4")
    args = parser.parse_args()

    keys = os.path.join(args.build, "update-keys")
    os.makedirs(keys, exist_ok=True)
    trusted_pub = make_key_pair(keys, "trusted")
    make_key_pair(keys, "other")
    with open(trusted_pub, "rb") as f:
        pubkey = base64.b64encode(f.read()).decode("ascii")

    process_guard.run(["cmake", "-S", args.source, "-B", args.build, "-G", "Ninja",
                       "-DHARROWICK_UPDATE_ENDPOINT=" + args.endpoint,
                       "-DHARROWICK_UPDATE_PUBKEY=" + pubkey,
                       "-DHARROWICK_BENCH=OFF"], timeout=CONFIGURE_TIMEOUT, check=True,
                      stdout=subprocess.DEVNULL)
    process_guard.run(["cmake", "--build", args.build, "--target", "harrowick", "-j", args.jobs],
                      timeout=BUILD_TIMEOUT, check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
