"""Runs a program inside a private Xvfb display with a temporary home; exits with its code."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
from desktop_session import DesktopSession  # noqa: E402

with DesktopSession() as session:
    sys.exit(subprocess.run(sys.argv[1:], env=session.env).returncode)
