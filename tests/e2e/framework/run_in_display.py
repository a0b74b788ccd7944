"""Runs a program inside a private Xvfb display with a temporary home; exits with its code."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import process_guard  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402

PROGRAM_TIMEOUT = 240  # below the CTest TIMEOUT of 300 s

process_guard.arm_watchdog(PROGRAM_TIMEOUT + 30)
with DesktopSession() as session:
    sys.exit(process_guard.run(sys.argv[1:], timeout=PROGRAM_TIMEOUT, env=session.env).returncode)
