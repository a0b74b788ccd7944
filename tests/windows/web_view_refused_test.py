#!/usr/bin/env python3
"""harrowick.exe under Wine, with its GUI module and the stand-in WebView2 runtime beside it,
where the runtime refuses to make the web view's controller. The main window cannot be built:
the program ends with exit code 101 and the setup step's one line on standard error, which
names the runtime's refusal, and no update task starts: its first act would be a connection
to the https proxy, a listening socket of this test, which none reaches."""
import os
import socket
import sys
import threading

from wine_tools import (environment_without_proxies, program_arguments, program_folder,
                        started_program, wait_until)

LINE_START = ("Failed to setup app: error encountered during setup hook: "
              "cannot make the web view: ")
LINE_END = "(0x80070005)"


class Listener:
    """A socket on 127.0.0.1 that counts the connections it is offered."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            connection.close()


def main() -> int:
    arguments = program_arguments(sys.argv)
    if arguments is None:
        return 77
    wine, program, module, loader, probe, prefix = arguments
    failures = []
    proxy = Listener()
    address = f"http://127.0.0.1:{proxy.port}"
    with program_folder(prefix, "harrowick-refused-", (program, module, loader)) as folder:
        env = environment_without_proxies(HARROWICK_STUDIO_URL="http://127.0.0.1:9/",
                                          HTTPS_PROXY=address, HTTP_PROXY=address,
                                          HARROWICK_FAKE_WEBVIEW2_REFUSE_CONTROLLER="1")
        with started_program(wine, os.path.join(folder, "harrowick.exe"), env, folder) as started:
            if not wait_until(lambda: started.process.poll() is not None):
                failures.append("the program did not end")
        err = started.stderr()
        returncode = started.process.returncode
    lines = err.splitlines()
    if (returncode != 101 or len(lines) != 1 or not lines[0].startswith(LINE_START)
            or not lines[0].endswith(LINE_END)):
        failures.append(f"exit {returncode}, standard error {err!r}")
    if proxy.connections:
        failures.append(f"the update task started: {proxy.connections} connection(s) to the proxy")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
