"""A studio far away, for scripts/bench-startup: two network namespaces of the benchmark's own
joined by a veth pair with a delay on each end, a DNS server that answers the studio's name after
a delay of its own, and a local CA that the programs trust.

    client namespace                          server namespace
    127.0.0.1:53  DNS, answers after DNS_DELAY
    169.254.77.1 ---- link, LINK_DELAY each way ---- 169.254.77.2:443  the studio, HTTPS

The link is a veth pair with `tc netem` on both ends. A kernel without netem gets a delay line
of the benchmark's own instead: a TUN device in each namespace, whose packets a thread holds
for LINK_DELAY and then writes into the other one.

The programs run in the client namespace, each in a mount namespace of its own in which a
private resolv.conf (the DNS server above) and a CA bundle with the benchmark's CA added are
mounted over the system's. Nothing outside the two namespaces sees any of it. The studio's
server and the DNS server are threads of the benchmark, on sockets made inside the namespaces.

Needs root (or CAP_SYS_ADMIN and CAP_NET_ADMIN), `ip`, `tc` with netem or /dev/net/tun,
`unshare`, `mount` and `openssl`; `unavailable()` says what is missing.
"""

import collections
import ctypes
import fcntl
import os
import shutil
import socket
import select
import ssl
import struct
import subprocess
import tempfile
import threading
import time

STUDIO_HOST = "studio.harrowick.test"
CLIENT_ADDRESS = "169.254.77.1"
SERVER_ADDRESS = "169.254.77.2"
LINK_DELAY_MS = 20  # each way: 40 ms round trip
DNS_DELAY_MS = 20
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
RESOLV_CONF = "/etc/resolv.conf"
CLONE_NEWNET = 0x40000000
TUNSETIFF = 0x400454CA
IFF_TUN, IFF_NO_PI = 0x0001, 0x1000

_libc = ctypes.CDLL(None, use_errno=True)


def _run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def unavailable():
    """Why a far studio cannot be set up here, or None when it can."""
    for tool in ("ip", "tc", "unshare", "mount", "openssl"):
        if shutil.which(tool) is None:
            return f"`{tool}` is not installed"
    for path in (CA_BUNDLE, RESOLV_CONF):
        if not os.path.isfile(path):
            return f"{path} is missing"
    name = f"hwprobe{os.getpid()}"
    try:
        _run("ip", "netns", "add", name)
    except (subprocess.CalledProcessError, OSError) as error:
        return f"cannot make a network namespace ({_reason(error)}); run as root"
    try:
        if _netem_works(name):
            return None
        try:
            os.close(_tun_in(name, "probe0"))
        except OSError as error:
            return f"neither tc netem nor a TUN device can delay a link ({error})"
        return None
    finally:
        subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)


def _netem_works(namespace):
    try:
        _run("ip", "-n", namespace, "link", "add", "p0", "type", "veth", "peer", "name", "p1")
        _run("tc", "-n", namespace, "qdisc", "add", "dev", "p0", "root", "netem", "delay", "1ms")
        return True
    except (subprocess.CalledProcessError, OSError):
        return False
    finally:
        subprocess.run(["ip", "-n", namespace, "link", "del", "p0"], stderr=subprocess.DEVNULL)


def _reason(error):
    text = getattr(error, "stderr", None)
    return text.decode(errors="replace").strip() if text else str(error)


def _in_namespace(namespace, make):
    """What `make()` returns, called inside the network namespace `namespace` (a socket or a
    device keeps the namespace it was made in); called on a thread of its own, the only one
    that enters the namespace."""
    made = {}

    def enter_and_make():
        try:
            fd = os.open(f"/run/netns/{namespace}", os.O_RDONLY | os.O_CLOEXEC)
            try:
                if _libc.setns(fd, CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns")
            finally:
                os.close(fd)
            made["value"] = make()
        except OSError as error:
            made["error"] = error

    thread = threading.Thread(target=enter_and_make)
    thread.start()
    thread.join()
    if "error" in made:
        raise made["error"]
    return made["value"]


def socket_in(namespace, family, kind):
    return _in_namespace(namespace, lambda: socket.socket(family, kind))


def _tun_in(namespace, device):
    """A descriptor of a new TUN device `device` (raw IP packets) in `namespace`."""
    def make():
        fd = os.open("/dev/net/tun", os.O_RDWR | os.O_CLOEXEC)
        try:
            fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", device.encode(), IFF_TUN | IFF_NO_PI))
        except OSError:
            os.close(fd)
            raise
        return fd
    return _in_namespace(namespace, make)


class DelayLine:
    """Every packet read from one TUN device is written into the other after `delay_ms`, in
    the order read: one direction of a link. `stop()` ends both threads; only then may the
    devices be closed."""

    def __init__(self, source, target, delay_ms):
        self.source, self.target, self.delay = source, target, delay_ms / 1000
        self.queue = collections.deque()
        self.cond = threading.Condition()
        self.stopped = False
        self.wake_read, self.wake_write = os.pipe()
        self.threads = [threading.Thread(target=self._read, daemon=True),
                        threading.Thread(target=self._write, daemon=True)]
        for thread in self.threads:
            thread.start()

    def _read(self):
        while True:
            ready, _, _ = select.select([self.source, self.wake_read], [], [])
            if self.wake_read in ready:
                return
            try:
                packet = os.read(self.source, 65536)
            except OSError:
                return
            with self.cond:
                self.queue.append((time.monotonic() + self.delay, packet))
                self.cond.notify()

    def _write(self):
        while True:
            with self.cond:
                while not self.queue and not self.stopped:
                    self.cond.wait()
                if self.stopped:
                    return
                due, packet = self.queue.popleft()
            # A delay line, not a wait for an event: the packet is held for its time.
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            try:
                os.write(self.target, packet)
            except OSError:
                pass

    def stop(self):
        with self.cond:
            self.stopped = True
            self.cond.notify()
        os.write(self.wake_write, b"x")
        for thread in self.threads:
            thread.join()
        os.close(self.wake_read)
        os.close(self.wake_write)


class DelayedDns:
    """Answers A queries for one name with one address, every other query with no address,
    each after a delay: the resolver of a network that is not on this machine."""

    def __init__(self, sock, name, address, delay_ms):
        self.sock, self.name, self.delay = sock, name.lower(), delay_ms / 1000
        self.address = socket.inet_aton(address)
        self.asked = []  # time.monotonic() of each query, in order
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                query, peer = self.sock.recvfrom(512)
            except OSError:
                return
            self.asked.append(time.monotonic())
            threading.Timer(self.delay, self._answer, (query, peer)).start()

    def _answer(self, query, peer):
        if len(query) < 12:
            return
        labels, at = [], 12
        while at < len(query) and query[at] != 0:
            length = query[at]
            labels.append(query[at + 1:at + 1 + length].decode(errors="replace"))
            at += 1 + length
        if at + 5 > len(query):
            return
        qtype = struct.unpack("!H", query[at + 1:at + 3])[0]
        question = query[12:at + 5]
        known = ".".join(labels).lower() == self.name
        answers = b""
        if known and qtype == 1:
            answers = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + self.address
        flags = 0x8180 if known else 0x8183  # a response, recursion available; NXDOMAIN else
        header = query[:2] + struct.pack("!HHHHH", flags, 1, 1 if answers else 0, 0, 0)
        try:
            self.sock.sendto(header + question + answers, peer)
        except OSError:
            pass

    def first_asked_since(self, moment):
        """When the first query at or after `moment` came, or None."""
        return next((at for at in list(self.asked) if at >= moment), None)

    def close(self):
        self.sock.close()


class FarNetwork:
    """The two namespaces, the delayed link, the DNS server and the CA (see the module's text).
    `wrap(command)` runs a command in the client namespace with the private resolver and CA."""

    def __enter__(self):
        tag = os.getpid()
        self.client, self.server = f"hwfar{tag}c", f"hwfar{tag}s"
        self.folder = tempfile.mkdtemp(prefix="harrowick-far-")
        self._made, self._fds, self._lines = [], [], []
        try:
            self._link()
            self._certificates()
            dns_socket = socket_in(self.client, socket.AF_INET, socket.SOCK_DGRAM)
            dns_socket.bind(("127.0.0.1", 53))
            self.dns = DelayedDns(dns_socket, STUDIO_HOST, SERVER_ADDRESS, DNS_DELAY_MS)
        except BaseException:
            self.__exit__()
            raise
        return self

    def _link(self):
        for name in (self.client, self.server):
            _run("ip", "netns", "add", name)
            self._made.append(name)
            _run("ip", "-n", name, "link", "set", "lo", "up")
        ends = ((self.client, "far0", CLIENT_ADDRESS, SERVER_ADDRESS),
                (self.server, "far1", SERVER_ADDRESS, CLIENT_ADDRESS))
        if _netem_works(self.client):
            self.delay_kind = "tc netem"
            _run("ip", "-n", self.client, "link", "add", "far0", "type", "veth", "peer", "name",
                 "far1", "netns", self.server)
            for name, device, address, _ in ends:
                _run("ip", "-n", name, "addr", "add", address + "/30", "dev", device)
                _run("ip", "-n", name, "link", "set", device, "up")
                _run("tc", "-n", name, "qdisc", "add", "dev", device, "root", "netem", "delay",
                     f"{LINK_DELAY_MS}ms")
            return
        self.delay_kind = "a delay line between TUN devices (this kernel has no netem)"
        fds = []
        for name, device, address, peer in ends:
            fds.append(_tun_in(name, device))
            self._fds.append(fds[-1])
            _run("ip", "-n", name, "addr", "add", address, "peer", peer, "dev", device)
            _run("ip", "-n", name, "link", "set", device, "up")
        self._lines = [DelayLine(fds[0], fds[1], LINK_DELAY_MS),
                       DelayLine(fds[1], fds[0], LINK_DELAY_MS)]

    def _certificates(self):
        f = lambda name: os.path.join(self.folder, name)  # noqa: E731
        _run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-nodes", "-keyout", f("ca.key"), "-out", f("ca.pem"), "-days", "2",
             "-subj", "/CN=Harrowick benchmark CA")
        _run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", f("studio.key"), "-out", f("studio.csr"), "-subj", f"/CN={STUDIO_HOST}")
        with open(f("studio.ext"), "w") as ext:
            ext.write(f"subjectAltName=DNS:{STUDIO_HOST}\nextendedKeyUsage=serverAuth\n"
                      "basicConstraints=critical,CA:FALSE\n")
        _run("openssl", "x509", "-req", "-in", f("studio.csr"), "-CA", f("ca.pem"), "-CAkey",
             f("ca.key"), "-CAcreateserial", "-out", f("studio.pem"), "-days", "2",
             "-extfile", f("studio.ext"))
        self.bundle = f("ca-certificates.crt")
        with open(self.bundle, "wb") as out:
            for source in (CA_BUNDLE, f("ca.pem")):
                with open(source, "rb") as part:
                    out.write(part.read().rstrip(b"\n") + b"\n")
        self.resolv_conf = f("resolv.conf")
        with open(self.resolv_conf, "w") as out:
            out.write("nameserver 127.0.0.1\n")
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(f("studio.pem"), f("studio.key"))

    def studio_socket(self):
        """A listening TCP socket for the studio, at its address in the server namespace."""
        sock = socket_in(self.server, socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((SERVER_ADDRESS, 443))
        return sock

    def wrap(self, command):
        """`command` run in the client namespace with the private resolver and CA bundle."""
        mounts = ('mount --bind "$1" ' + RESOLV_CONF + ' && mount --bind "$2" ' + CA_BUNDLE +
                  ' && shift 2 && exec "$@"')
        return ["ip", "netns", "exec", self.client, "unshare", "--mount", "--propagation",
                "private", "sh", "-c", mounts, "sh", self.resolv_conf, self.bundle, *command]

    def __exit__(self, *exc):
        if getattr(self, "dns", None):
            self.dns.close()
        for line in self._lines:
            line.stop()
        for fd in self._fds:
            os.close(fd)
        for name in reversed(self._made):
            subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)
