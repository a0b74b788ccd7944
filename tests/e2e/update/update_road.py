#!/usr/bin/env python3
"""The whole update road, end to end: the real program under Xvfb with a local studio server
and a local HTTPS update server that the program reaches and trusts exactly as it would reach
and trust the maker's: by host name through the system resolver, and by certificate through
the system trust store. Both are changed only inside a private mount namespace (the test's CA
added to a bind-mounted copy of the trust store, the update host mapped to 127.0.0.1 by a
bind-mounted hosts file) and a private network namespace, so nothing outside the test sees
them and the server can listen on port 443 like the real one.

  update_road.py --program BUILD/tests/e2e/update/harrowick_update_road
                 --keys BUILD/tests/e2e/update/update-keys --host HOST [--only NAME]

Each scenario starts the program afresh (its first update cycle runs at once):
- a signed newer package: the installer in the archive runs with "/P /UPDATE /R /ARGS" and the
  program's own arguments after the first, the program ends with exit code 0, and the
  temporary folder holds the extracted installer;
- refusals (tampered package, another key, a signed version that differs, a missing package,
  an untrusted certificate, a signed archive without an installer or with an entry that leaves
  its folder): each leaves the program running, its window shown, with exactly one
  "harrowick: update check failed" line, and nothing in the temporary folder; a feed that
  offers nothing newer gives no line;
- an installer the system refuses to run: one line, the window hidden by the clean-up before
  exit is shown again, nothing is left in the temporary folder, and a later second start still
  hands its sign-in link to the running program.
Exit code 77 (skipped) when namespaces cannot be made here.
"""

import argparse
import base64
import http.server
import io
import json
import os
import select
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import process_guard  # noqa: E402
from studio_server import StudioServer  # noqa: E402

NAMESPACE_MARK = "HW_UPDATE_ROAD_IN_NAMESPACE"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
FAILED = "harrowick: update check failed"
LINE_WAIT = 150  # seconds; the machine may be busy, so waits are long and never asserted tight
QUIET_WAIT = 8
TOOL_WAIT = 60  # seconds for a helper tool (minisign, xdotool, mount) before it counts as stuck
WATCHDOG = 1080  # the whole road, in the namespaces; below the CTest TIMEOUT of 1200 s

INSTALLER_SCRIPT = """#!/bin/sh
{ printf '%s\\000' "$0"; for a in "$@"; do printf '%s\\000' "$a"; done; } > "$HW_INSTALLER_RECORD.part"
mv "$HW_INSTALLER_RECORD.part" "$HW_INSTALLER_RECORD"
"""


# ---- certificates ----------------------------------------------------------------------------

def make_certificates(folder, host):
    # Imported here: the cryptography package is needed only inside the namespaces.
    from cryptography import x509
    from cryptography.hazmat.primitives.asymmetric import ec
    from make_test_certificates import issue, name, write

    paths = {}
    for stem in ("trusted", "untrusted"):
        ca_key = ec.generate_private_key(ec.SECP256R1())
        common = "Harrowick Update Road %s CA" % stem
        ca = issue(common, name(common), ca_key, ca_key, [], True)
        server_key = ec.generate_private_key(ec.SECP256R1())
        server = issue(host, ca.subject, ca_key, server_key, [x509.DNSName(host)], False)
        write(folder, stem + "-ca", ca, None)
        write(folder, stem + "-server", server, server_key)
        for suffix in ("ca.pem", "server.pem", "server.key"):
            paths["%s-%s" % (stem, suffix)] = os.path.join(folder, "%s-%s" % (stem, suffix))
    return paths


# ---- servers ---------------------------------------------------------------------------------

class Routes:
    """What the update server answers, changed by the scenarios; and what it was asked."""

    def __init__(self):
        self.lock = threading.Lock()
        self.answers = {}
        self.requests = []

    def set(self, answers):
        with self.lock:
            self.answers = dict(answers)
            self.requests = []

    def answer(self, path):
        with self.lock:
            self.requests.append(path)
            return self.answers.get(path)

    def asked(self):
        with self.lock:
            return list(self.requests)


class UpdateHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        answer = self.server.routes.answer(self.path)
        if answer is None:
            status, content_type, body = 404, "text/plain", b"not found"
        else:
            status, content_type, body = answer
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def start_server(port, handler, cert=None, key=None, routes=None):
    server = Server(("127.0.0.1", port), handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.routes = routes
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---- packages --------------------------------------------------------------------------------

def zip_package(executable=True, installer=True, extra=()):
    """The package archive; `extra` adds (name, bytes) entries after the others."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("README.txt", "Harrowick 0.2.0\n")
        if installer:
            info = zipfile.ZipInfo("Harrowick-setup.exe")
            info.create_system = 3  # Unix, so that the permissions below count
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            archive.writestr(info, INSTALLER_SCRIPT)
        for name, content in extra:
            archive.writestr(zipfile.ZipInfo(name), content)
    return data.getvalue()


# Compresses to almost nothing, expands to much: what a failed cycle could leave behind.
BULK = ("data/bulk.bin", bytes(32 * 1024 * 1024))


def bytes_below(folder):
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            total += os.lstat(os.path.join(root, name)).st_size
    return total


def sign(package, key, version, work):
    path = os.path.join(work, "package.zip")
    with open(path, "wb") as f:
        f.write(package)
    comment = "timestamp:%d\tfile:Harrowick-0.2.0.zip\tversion:%s" % (int(time.time()), version)
    process_guard.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".minisig",
                       "-t", comment], timeout=TOOL_WAIT, check=True, stdout=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode("ascii")


def feed(host, version, signature):
    return json.dumps({
        "version": version,
        "notes": "Test release",
        "pub_date": "2026-12-16T10:00:00Z",
        "platforms": {"windows-x86_64-nsis": {
            "url": "https://%s/packages/Harrowick-0.2.0.zip" % host,
            "signature": signature}},
    }).encode("utf-8")


# ---- the program -----------------------------------------------------------------------------

class Program:
    def __init__(self, path, display, studio_url, folder):
        self.folder = folder
        self.display = display
        self.temp = os.path.join(folder, "tmp")
        self.record = os.path.join(folder, "installer-record")
        self.stderr_path = os.path.join(folder, "stderr")
        for sub in ("tmp", "home", "runtime"):
            os.makedirs(os.path.join(folder, sub), mode=0o700)
        self.path = path
        env = dict(os.environ)
        env.update({
            "DISPLAY": display, "HARROWICK_STUDIO_URL": studio_url, "TMPDIR": self.temp,
            "HOME": os.path.join(folder, "home"),
            "XDG_RUNTIME_DIR": os.path.join(folder, "runtime"),
            "XDG_CACHE_HOME": os.path.join(folder, "home", ".cache"),
            "XDG_DATA_HOME": os.path.join(folder, "home", ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(folder, "home", ".config"),
            "HW_INSTALLER_RECORD": self.record,
            # No accessibility bus and no session bus of its own: nothing outlives the test.
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "WEBKIT_A11Y_BUS_ADDRESS": "",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(folder, "runtime", "no-bus"),
        })
        for name in ("WAYLAND_DISPLAY", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                     "ALL_PROXY", "all_proxy"):
            env.pop(name, None)
        self.env = env
        self.args = [path, studio_url + "welcome?from=update road"]
        with open(self.stderr_path, "wb") as stderr:
            self.process = process_guard.start(self.args, env=env, stdout=subprocess.DEVNULL,
                                               stderr=stderr)

    def second_start(self, *args):
        """Starts the program once more as the same user; its exit code."""
        return process_guard.run([self.path] + list(args), env=self.env, timeout=TOOL_WAIT,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def failure_lines(self):
        with open(self.stderr_path, "rb") as f:
            lines = f.read().decode("utf-8", "replace").split("\n")
        return [line for line in lines if line.startswith(FAILED)]

    def running(self):
        return self.process.poll() is None

    def windows(self, only_visible):
        found = process_guard.run(
            ["xdotool", "search"] + (["--onlyvisible"] if only_visible else [])
            + ["--pid", str(self.process.pid)], timeout=TOOL_WAIT, env=self.env_display(),
            capture_output=True, text=True)
        return found.stdout.split()

    def visible_windows(self):
        return self.windows(only_visible=True)

    def env_display(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def stop(self):
        # The program's whole group (its web processes) goes.
        process_guard.stop(self.process, grace=15)


def wait_for(condition, seconds):
    return process_guard.wait_until(condition, seconds, interval=0.2)


# ---- the road --------------------------------------------------------------------------------

class Road:
    def __init__(self, args, work, display, studio, routes, certs):
        self.args = args
        self.work = work
        self.display = display
        self.studio = studio
        self.studio_url = studio.url
        self.routes = routes
        self.certs = certs
        self.failures = []
        self.count = 0

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAILED: " + what, flush=True)

    def start(self, name):
        self.count += 1
        folder = os.path.join(self.work, "%02d-%s" % (self.count, name))
        os.makedirs(folder)
        program = Program(self.args.program, self.display, self.studio_url, folder)
        print("scenario %s: started %d" % (name, program.process.pid), flush=True)
        return program

    def key(self, stem):
        return os.path.join(self.args.keys, stem + ".key")

    def serve(self, version, package, signature, package_status=200):
        answers = {"/desktop/latest.json": (200, "application/json",
                                            feed(self.args.host, version, signature))}
        if package is not None:
            answers["/packages/Harrowick-0.2.0.zip"] = (package_status, "application/zip", package)
        self.routes.set(answers)

    def installs(self):
        self.serve("0.2.0", *self.signed())
        program = self.start("installs")
        try:
            ended = wait_for(lambda: not program.running(), LINE_WAIT)
            self.check(ended, "installs: the program ended after starting the installer")
            if not ended:
                return
            self.check(program.process.returncode == 0,
                       "installs: exit code 0, not %s" % program.process.returncode)
            self.check(program.failure_lines() == [],
                       "installs: no failure line, got %r" % program.failure_lines())
            recorded = wait_for(lambda: os.path.exists(program.record), 60)
            self.check(recorded, "installs: the installer ran")
            if not recorded:
                return
            with open(program.record, "rb") as f:
                fields = f.read().decode("utf-8").split("\0")[:-1]
            installer, params = fields[0], fields[1:]
            print("  installer %s ran with %r" % (installer, params), flush=True)
            expected = ["/P", "/UPDATE", "/R", "/ARGS"] + program.args[1:]
            self.check(params == expected, "installs: installer arguments %r, expected %r"
                       % (params, expected))
            folder = os.path.dirname(installer)
            self.check(os.path.dirname(folder) == program.temp,
                       "installs: installer %s lies in the temporary folder" % installer)
            name = os.path.basename(folder)
            self.check(name.startswith("Harrowick-0.2.0-updater-") and len(name) == 30,
                       "installs: temporary folder name %s" % name)
            self.check(sorted(os.listdir(folder)) == ["Harrowick-setup.exe", "README.txt"],
                       "installs: temporary folder holds the extracted package: %r"
                       % os.listdir(folder))
            self.check(os.listdir(program.temp) == [name],
                       "installs: one folder in the temporary folder: %r"
                       % os.listdir(program.temp))
        finally:
            program.stop()

    def refused(self, name, expected_line, then=None):
        program = self.start(name)
        try:
            got_line = wait_for(lambda: program.failure_lines() or not program.running(),
                                LINE_WAIT)
            self.check(got_line and program.running(), "%s: the program runs on" % name)
            # Anything that would follow the first line would follow at once.
            time.sleep(2)
            lines = program.failure_lines()
            print("  %r" % lines, flush=True)
            self.check(lines == [expected_line], "%s: line %r, expected %r"
                       % (name, lines, expected_line))
            self.check(program.running(), "%s: still running" % name)
            self.check(wait_for(lambda: program.visible_windows() != [], 60),
                       "%s: the main window is shown" % name)
            left = bytes_below(program.temp)
            print("  bytes left in the temporary folder: %d" % left, flush=True)
            self.check(os.listdir(program.temp) == [],
                       "%s: nothing left in the temporary folder: %r (%d bytes)"
                       % (name, os.listdir(program.temp), left))
            if then is not None:
                then(program)
        finally:
            program.stop()

    def run(self):
        scenarios = [
            ("installs", self.installs),
            ("tampered", self.tampered),
            ("other-key", self.other_key),
            ("signed-version", self.signed_version),
            ("package-404", self.package_404),
            ("installer-refused", self.installer_refused),
            ("no-installer", self.no_installer),
            ("extraction-fails", self.extraction_fails),
            ("nothing-newer", self.nothing_newer),
            ("untrusted-certificate", self.untrusted_certificate),
        ]
        for name, scenario in scenarios:
            if self.args.only in (None, name):
                scenario()

    def signed(self, version="0.2.0", key="trusted", package=None):
        package = package if package is not None else zip_package()
        return package, sign(package, self.key(key), version, self.work)

    def tampered(self):
        package, signature = self.signed()
        changed = bytearray(package)
        changed[-30] ^= 0x01
        self.serve("0.2.0", bytes(changed), signature)
        self.refused("tampered", FAILED + " (The signature verification failed)")

    def other_key(self):
        self.serve("0.2.0", *self.signed(key="other"))
        self.refused("other-key", FAILED +
                     " (The signature was created with a different key than the one provided)")

    def signed_version(self):
        self.serve("0.2.0", *self.signed(version="0.2.1"))
        self.refused("signed-version", FAILED +
                     " (The update was signed for version 0.2.1 but the update endpoint "
                     "announced version 0.2.0. The endpoint response may have been tampered "
                     "with to force installing a different release.)")

    def package_404(self):
        _, signature = self.signed()
        self.serve("0.2.0", None, signature)
        self.refused("package-404",
                     FAILED + " (`Download request failed with status: 404 Not Found`)")

    def installer_refused(self):
        # An installer the system will not run: the start is refused after the windows were
        # asked to hide; they are shown again, and the program still serves second starts.
        self.serve("0.2.0", *self.signed(package=zip_package(executable=False, extra=[BULK])))
        self.refused("installer-refused", FAILED + " (Permission denied (os error 5))",
                     then=self.takes_a_second_start)

    def takes_a_second_start(self, program):
        token = "abcdEFGH0123-_xyzrefused"
        before = self.studio.count()
        code = program.second_start("harrowick://auth/callback?token=" + token)
        self.check(code == 0, "second start: exit code 0, not %s" % code)
        callback = "/v1/auth/callback?token=" + token
        self.check(self.studio.wait_request(lambda r: r.path == callback, since=before,
                                            timeout=LINE_WAIT) is not None,
                   "second start: the running program loaded the sign-in callback")
        self.check(program.visible_windows() != [], "second start: the main window is shown")

    def no_installer(self):
        # A signed archive that holds no installer: what was extracted goes again.
        self.serve("0.2.0", *self.signed(package=zip_package(installer=False, extra=[BULK])))
        self.refused("no-installer",
                     FAILED + " (binary for the current target not found in the archive)")

    def extraction_fails(self):
        # A signed archive refused half-way through its extraction.
        self.serve("0.2.0", *self.signed(package=zip_package(
            extra=[BULK, ("../escape.exe", b"MZ")])))
        self.refused("extraction-fails", FAILED + ' (archive entry "../escape.exe" leaves the '
                     "extraction folder)")

    def untrusted_certificate(self):
        self.server_with("untrusted")
        try:
            self.serve("0.2.0", *self.signed())
            self.refused("untrusted-certificate", FAILED +
                         " (error sending request for url (https://%s/desktop/latest.json))"
                         % self.args.host)
        finally:
            self.server_with("trusted")

    def nothing_newer(self):
        self.serve("0.1.0", *self.signed(version="0.1.0"))
        program = self.start("nothing-newer")
        try:
            asked = wait_for(lambda: "/desktop/latest.json" in self.routes.asked(), LINE_WAIT)
            self.check(asked, "nothing-newer: the feed was asked")
            time.sleep(QUIET_WAIT)
            self.check(program.failure_lines() == [], "nothing-newer: no line, got %r"
                       % program.failure_lines())
            self.check(self.routes.asked() == ["/desktop/latest.json"],
                       "nothing-newer: only the feed was asked: %r" % self.routes.asked())
            self.check(program.running(), "nothing-newer: still running")
        finally:
            program.stop()

    def server_with(self, stem):
        self.update_server.shutdown()
        self.update_server.server_close()
        self.update_server = start_server(443, UpdateHandler, self.certs[stem + "-server.pem"],
                                          self.certs[stem + "-server.key"], self.routes)


def enter_namespaces():
    """Re-runs this script inside new mount and network namespaces; returns its exit code."""
    if shutil.which("unshare") is None:
        print("skipped: no unshare here")
        return 77
    probe = process_guard.run(["unshare", "-m", "-n", "true"], timeout=TOOL_WAIT,
                              capture_output=True)
    if probe.returncode != 0:
        print("skipped: private namespaces are not allowed here: %s" % probe.stderr.decode())
        return 77
    env = dict(os.environ)
    env[NAMESPACE_MARK] = "1"
    # unshare makes the new mount namespace private, so the bind mounts below stay inside it.
    # The road inside has a watchdog of its own; this one is for a road stuck even in that.
    road = process_guard.start(["unshare", "-m", "-n", "--", sys.executable, __file__]
                               + sys.argv[1:], env=env)
    try:
        return road.wait(timeout=WATCHDOG + 60)
    except subprocess.TimeoutExpired:
        print("the update road did not end within %d s" % (WATCHDOG + 60), flush=True)
        return 1
    finally:
        process_guard.stop(road)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--keys", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--only", help="run the one scenario of this name")
    args = parser.parse_args()
    if os.environ.get(NAMESPACE_MARK) != "1":
        return enter_namespaces()

    process_guard.arm_watchdog(WATCHDOG)
    process_guard.run(["ip", "link", "set", "lo", "up"], timeout=TOOL_WAIT, check=True)
    work = tempfile.mkdtemp(prefix="hw-update-road-")
    process_guard.at_watchdog(lambda: shutil.rmtree(work, ignore_errors=True))
    xvfb = None
    try:
        certs = make_certificates(work, args.host)
        hosts = os.path.join(work, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 %s\n" % args.host)
        bundle = os.path.join(work, "ca-certificates.crt")
        with open(bundle, "wb") as out:
            with open(SYSTEM_BUNDLE, "rb") as f:
                out.write(f.read())
            with open(certs["trusted-ca.pem"], "rb") as f:
                out.write(f.read())
        process_guard.run(["mount", "--bind", hosts, "/etc/hosts"], timeout=TOOL_WAIT, check=True)
        process_guard.run(["mount", "--bind", bundle, SYSTEM_BUNDLE], timeout=TOOL_WAIT,
                          check=True)

        read_end, write_end = os.pipe()
        with open(os.path.join(work, "xvfb.log"), "wb") as log:
            # -noreset: when a scenario's program (the only client) ends, the server would
            # reset, and the next scenario's program, connecting during the reset, would be
            # refused ("cannot open the display").
            xvfb = process_guard.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                        "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                                       pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        # Xvfb writes the number and the line feed separately, and dies when it cannot write
        # the second, so the pipe stays open until the whole line is in.
        number = b""
        deadline = time.monotonic() + TOOL_WAIT
        while not number.endswith(b"\n"):
            if not select.select([read_end], [], [], max(0, deadline - time.monotonic()))[0]:
                raise RuntimeError("Xvfb did not report its display within %d s" % TOOL_WAIT)
            piece = os.read(read_end, 64)
            if not piece:
                raise RuntimeError("Xvfb did not start: see xvfb.log")
            number += piece
        os.close(read_end)
        display = ":" + number.decode().strip()

        studio = StudioServer(every_path=True).start()
        routes = Routes()
        road = Road(args, work, display, studio, routes, certs)
        road.update_server = start_server(443, UpdateHandler, certs["trusted-server.pem"],
                                          certs["trusted-server.key"], routes)

        road.run()
        if road.failures:
            with open(os.path.join(work, "xvfb.log"), "rb") as f:
                tail = f.read()[-3000:].decode("utf-8", "replace")
            alive = "running" if xvfb.poll() is None else "ended with %s" % xvfb.returncode
            print("---- Xvfb on %s (%s) ----\n%s" % (display, alive, tail))
            for scenario in sorted(os.listdir(work)):
                stderr = os.path.join(work, scenario, "stderr")
                if os.path.exists(stderr):
                    with open(stderr, "rb") as f:
                        tail = f.read()[-3000:].decode("utf-8", "replace")
                    print("---- standard error of %s ----\n%s" % (scenario, tail))
            print("%d checks failed" % len(road.failures))
            return 1
        print("update road: every scenario passed")
        return 0
    finally:
        if xvfb is not None:
            process_guard.stop(xvfb)
        if work is not None:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
