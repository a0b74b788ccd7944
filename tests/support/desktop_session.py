"""A private X display (Xvfb, 1920x1080x24 unless told another size) with an optional window manager (openbox), a
temporary home with its own XDG folders, and a system-browser stub: a script named xdg-open,
first on PATH, that appends each argument it gets to a file. Everything is removed on exit
(kept, for a look afterwards, when HARROWICK_E2E_KEEP is set).
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

import process_guard

# Waits are long: the machine may be busy with a parallel build and other tests.
XVFB_START = 60
WINDOW_MANAGER_START = 60
X_TOOL = 30


def _read_display_number(fd, proc, timeout):
    """The display number Xvfb writes to -displayfd, read with a deadline."""
    number = b""
    deadline = time.monotonic() + timeout
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise RuntimeError(f"Xvfb did not report its display within {timeout} s")
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 16)
        if not chunk:
            raise RuntimeError(f"Xvfb did not start (exit code {proc.poll()})")
        number += chunk
    return ":" + number.decode().strip()


class DesktopSession:
    def __init__(self, window_manager=False, screen="1920x1080"):
        self.window_manager = window_manager
        self.screen = screen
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

        process_guard.at_watchdog(self._remove_root)
        read_fd, write_fd = os.pipe()
        try:
            with open(os.path.join(self.root, "xvfb.log"), "wb") as log:
                xvfb = process_guard.start(
                    # -noreset: an X server resets when its last client leaves, and a client
                    # that connects during the reset is refused ("cannot open display"); a
                    # probe such as xprop may well be that last client.
                    ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen + "x24",
                     "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_fd,), stdout=log, stderr=subprocess.STDOUT)
            self._procs.append(xvfb)
            os.close(write_fd)
            write_fd = None
            self.display = _read_display_number(read_fd, xvfb, XVFB_START)
        except BaseException:
            if write_fd is not None:
                os.close(write_fd)
            os.close(read_fd)
            self.__exit__()
            raise
        os.close(read_fd)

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
            "HTTP_PROXY": "http://127.0.0.1:9",
            "http_proxy": "http://127.0.0.1:9",
            "NO_PROXY": "127.0.0.1,localhost",
            "no_proxy": "127.0.0.1,localhost",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "WEBKIT_A11Y_BUS_ADDRESS": "",
        })
        for name in ("WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"):
            self.env.pop(name, None)
        # A session bus address that leads nowhere: without one, a library may start a bus
        # of its own (dbus-launch) that outlives the test.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(runtime, "no-bus")
        if self.window_manager:
            try:
                self._start_window_manager()
            except BaseException:
                self.__exit__()
                raise
        return self

    def _start_window_manager(self):
        # The display is asked until it answers, and a window manager that ends before it
        # took over (it could not open the display) is started again.
        if not process_guard.wait_until(
                lambda: self.run("xprop", "-root").returncode == 0, XVFB_START):
            raise RuntimeError(f"the display {self.display} did not answer within {XVFB_START} s")
        self._wm_log = os.path.join(self.root, "openbox.log")
        deadline = time.monotonic() + WINDOW_MANAGER_START
        for attempt in range(1, 4):
            with open(self._wm_log, "ab") as log:
                log.write(f"-- start {attempt}\n".encode())
                log.flush()
                wm = process_guard.start(["openbox", "--sm-disable"], env=self.env, stdout=log,
                                         stderr=subprocess.STDOUT)
            self._procs.insert(0, wm)
            if process_guard.wait_until(
                    lambda: self._window_manager_running() or wm.poll() is not None,
                    max(1.0, deadline - time.monotonic())) and wm.poll() is None:
                return
            if wm.poll() is None:
                break  # running but never took over: starting another would not help
        with open(self._wm_log, errors="replace") as f:
            log = f.read()[-2000:]
        raise RuntimeError(f"the window manager did not start within {WINDOW_MANAGER_START} s "
                           f"on {self.display} (openbox exit code {wm.poll()}): {log}")

    def _window_manager_running(self):
        return "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")

    def __exit__(self, *exc):
        # Programs first (they were put at the front), then the window manager, then Xvfb.
        for proc in self._procs:
            process_guard.stop(proc)
        self._procs = []
        self._remove_root()

    def _remove_root(self):
        if os.environ.get("HARROWICK_E2E_KEEP"):
            print(f"kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def run(self, *args, timeout=X_TOOL, env=None):
        """A tool run on the display, with a deadline; standard output and error are kept."""
        return process_guard.run(list(args), timeout=timeout, env=env or self.env,
                                 capture_output=True, text=True)

    def x(self, *args):
        """The standard output of an X tool (xprop, xdotool, ...) run on the display."""
        return self.run(*args).stdout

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
        with open(stderr_path, "wb") as stderr:
            proc = process_guard.start([program, *args], env=env, stdout=subprocess.DEVNULL,
                                       stderr=stderr)
        proc.stderr_path = stderr_path
        self._procs.insert(0, proc)  # ended before the display
        return proc

    def stop(self, proc, grace=10):
        """Ends a program started here, with its helper processes; returns its exit code."""
        return process_guard.stop(proc, grace)

    def xdotool(self, *args):
        return self.run("xdotool", *args)

    def find_window(self, name, timeout=60):
        found = process_guard.wait_until(
            lambda: self.xdotool("search", "--onlyvisible", "--name", f"^{name}$").stdout.split(),
            timeout)
        if not found:
            raise TimeoutError(f"no visible window named {name!r} within {timeout} s")
        return found[0]

    def window_size(self, window_id):
        info = self.x("xwininfo", "-id", window_id)
        width = int(info.split("Width:")[1].split()[0])
        height = int(info.split("Height:")[1].split()[0])
        return width, height
