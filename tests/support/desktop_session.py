"""A private X display (Xvfb, 1920x1080x24) with an optional window manager (openbox), a
temporary home with its own XDG folders, and a system-browser stub: a script named xdg-open,
first on PATH, that appends each argument it gets to a file. Everything is removed on exit
(kept, for a look afterwards, when HARROWICK_E2E_KEEP is set).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time


class DesktopSession:
    def __init__(self, window_manager=False):
        self.window_manager = window_manager
        self._procs = []

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="harrowick-e2e-")
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        stub_dir = os.path.join(self.root, "bin")
        for folder in (home, runtime, stub_dir):
            os.makedirs(folder, mode=0o700)
        self.browser_log = os.path.join(self.root, "browser.log")
        stub = os.path.join(stub_dir, "xdg-open")
        with open(stub, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "%s"\n' % ("%s", self.browser_log))
        os.chmod(stub, 0o755)

        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._procs.append(xvfb)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.display,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_STATE_HOME": os.path.join(home, ".local/state"),
            "XDG_RUNTIME_DIR": runtime,
            "PATH": stub_dir + os.pathsep + os.environ.get("PATH", ""),
            "GDK_BACKEND": "x11",
            # The program's own https requests (the update check) go to a closed local port
            # instead of the maker's servers; the local test servers are reached directly.
            "HTTPS_PROXY": "http://127.0.0.1:9",
            "https_proxy": "http://127.0.0.1:9",
            "NO_PROXY": "127.0.0.1,localhost",
            "no_proxy": "127.0.0.1,localhost",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "WEBKIT_A11Y_BUS_ADDRESS": "",
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if self.window_manager:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._procs.append(wm)
            self._wait_for_window_manager()
        return self

    def _wait_for_window_manager(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                   capture_output=True, text=True)
            if "window id" in probe.stdout:
                return
            time.sleep(0.1)
        raise RuntimeError("the window manager did not start")

    def __exit__(self, *exc):
        for proc in reversed(self._procs):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if os.environ.get("HARROWICK_E2E_KEEP"):
            print(f"kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def browser_calls(self):
        try:
            with open(self.browser_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_browser_call(self, predicate, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for call in self.browser_calls():
                if predicate(call):
                    return call
            time.sleep(0.1)
        raise TimeoutError(f"no such browser start; have {self.browser_calls()}")

    def start(self, program, args=(), extra_env=None):
        """Starts `program` in the session; its standard error is kept in a file."""
        env = dict(self.env)
        env.update(extra_env or {})
        stderr_path = os.path.join(self.root, f"stderr-{len(self._procs)}.txt")
        stderr = open(stderr_path, "wb")
        proc = subprocess.Popen([program, *args], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=stderr)
        stderr.close()
        proc.stderr_path = stderr_path
        self._procs.insert(0, proc)  # ended before the display
        return proc

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)

    def find_window(self, name, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", f"^{name}$")
            ids = found.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.1)
        raise TimeoutError(f"no window named {name!r}")

    def window_size(self, window_id):
        info = subprocess.run(["xwininfo", "-id", window_id], env=self.env, capture_output=True,
                              text=True).stdout
        width = int(info.split("Width:")[1].split()[0])
        height = int(info.split("Height:")[1].split()[0])
        return width, height
