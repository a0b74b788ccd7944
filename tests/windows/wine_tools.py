"""Running Windows programs of this build under Wine from the Python tests."""
import os
import subprocess
import time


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


def environment_without_proxies(**extra):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                "request_method")}
    env.update(extra)
    return env


def wait_for_file(path: str, seconds: float = 60.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                return f.read()
        time.sleep(0.05)
    return None
