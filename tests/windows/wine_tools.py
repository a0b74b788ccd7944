"""Running Windows programs of this build under Wine from the Python tests."""
import contextlib
import functools
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import process_guard  # noqa: E402


class Wine:
    def __init__(self, wine_run: str):
        self.wine_run = os.path.abspath(wine_run)

    def run(self, *args, env=None, timeout=120, check=False, cwd=None):
        return subprocess.run([self.wine_run, *args], env=env, capture_output=True,
                              timeout=timeout, check=check, cwd=cwd)

    def windows_path(self, path: str) -> str:
        """The Windows name of a path of this machine (Wine maps / to a drive)."""
        out = self.run("winepath", "-w", path, check=True).stdout
        return out.decode().strip()


    def unix_path(self, path: str) -> str:
        """The path of this machine that a Windows name stands for."""
        out = self.run("winepath", "-u", path, check=True).stdout
        return out.decode().strip()

    def temp_folder(self) -> str:
        """The user's temporary folder of the prefix, as a path of this machine."""
        out = self.run("cmd", "/c", "echo %TEMP%", check=True).stdout
        return self.unix_path(out.decode().strip())


def environment_without_proxies(**extra):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                "request_method")}
    env.update(extra)
    return env


# Programs under Wine start slowly on a busy machine: the tests here wait longer by default.
wait_until = functools.partial(process_guard.wait_until, timeout=90.0, interval=0.2)


def wait_for_file(path: str, seconds: float = 60.0):
    def contents():
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read() or None
    return wait_until(contents, timeout=seconds, interval=0.05)


def program_arguments(argv):
    """The test's arguments (Wine, the program, its GUI module, the WebView2 loader, the window
    probe, the Wine prefix), or None when no X display is there for the program's windows."""
    if not os.environ.get("DISPLAY"):
        print("no X display (DISPLAY is not set): skipped")
        return None
    wine, program, module, loader, probe, prefix = argv[1:7]
    return Wine(wine), program, module, loader, probe, prefix


@contextlib.contextmanager
def program_folder(prefix: str, name: str, files):
    """A fresh folder on the Wine prefix's drive C holding copies of `files`: the program beside
    its modules, as a user's machine has them."""
    with tempfile.TemporaryDirectory(dir=os.path.join(prefix, "drive_c"), prefix=name) as folder:
        for file in files:
            shutil.copy(file, folder)
        yield folder


def read_text(path: str) -> str:
    """A file's text as it is now, or "" while there is no such file."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def fake_webview2_log(folder: str) -> dict:
    """The environment that has the stand-in WebView2 runtime of a program in `folder` (on the
    prefix's drive C) write its log to the file "fake-webview2.log" there."""
    return {"HARROWICK_FAKE_WEBVIEW2_LOG": "C:\\" + os.path.basename(folder) +
            "\\fake-webview2.log"}


class StartedProgram:
    """A Windows program started under Wine, its standard error going to a file (not a pipe:
    Wine's background processes may keep a pipe open past the program)."""

    def __init__(self, process: subprocess.Popen, err_path: str):
        self.process = process
        self.err_path = err_path

    def stderr(self) -> str:
        """What it has written to standard error so far, with Unix line ends."""
        with open(self.err_path, "rb") as f:
            return f.read().decode(errors="replace").replace("\r\n", "\n")


@contextlib.contextmanager
def started_program(wine: Wine, program: str, env: dict, folder: str, err_name="stderr.txt"):
    """`program` (with no arguments) started in `folder`; killed at the end if still running."""
    err_path = os.path.join(folder, err_name)
    with open(err_path, "wb") as err_file:
        process = subprocess.Popen([wine.wine_run, program], env=env, cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=err_file)
    try:
        yield StartedProgram(process, err_path)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
