#!/usr/bin/env python3
"""The Windows HTTP client (libcurl on Schannel, under Wine) against HTTPS servers on
127.0.0.1 with certificates of a test CA: the CA's server is trusted, a self-signed server and
a server for another name are refused. With a CA that publishes a revocation list on
127.0.0.1, a certificate the list does not name is trusted, and so is one whose list cannot be
fetched (nothing listens where it points): revocation is checked at best effort. (Wine fetches
the list but accepts a certificate that it names, so the refusal of a revoked certificate is not
shown here.)"""
import datetime
import http.server
import os
import secrets
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

from wine_tools import Wine, environment_without_proxies

BODY = b"hello from the test server\n"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("content-length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


def serve(cert: str, key: str):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def serve_file(path: str, body: bytes):
    """A plain HTTP server on 127.0.0.1 that answers `path` with `body`, 404 otherwise."""
    class FileHandler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            found = self.path == path
            self.send_response(200 if found else 404)
            self.send_header("content-type", "application/pkix-crl")
            self.send_header("content-length", str(len(body) if found else 0))
            self.end_headers()
            if found:
                self.wfile.write(body)

        def log_message(self, *args):
            pass
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FileHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def closed_port() -> int:
    """A port of 127.0.0.1 where nothing listens (bound, then let go)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])


def write_pem(path, cert, key=None):
    with open(path + ".pem", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    if key is not None:
        with open(path + ".key", "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM,
                                      serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))


def revocation_certificates(folder: str):
    """A CA, its revocation list (naming one certificate) and two certificates for localhost:
    "unlisted" points at the list and is not on it, "unreachable" points where nothing answers. Returns the CA file, the list's path and bytes, and a function that
    makes the certificates once the list's server has its port."""
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    ca_name = name("Harrowick Revocation Test CA")
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=30))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                       key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, key_cert_sign=True, crl_sign=True,
                                       encipher_only=False, decipher_only=False), critical=True)
          .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()),
                         critical=False)
          .sign(ca_key, hashes.SHA256()))
    write_pem(os.path.join(folder, "revocation-ca"), ca)

    def leaf(stem, serial, crl_address):
        key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        local = [x509.DNSName("localhost")]
        point = x509.DistributionPoint([x509.UniformResourceIdentifier(crl_address)], None, None,
                                       None)
        cert = (x509.CertificateBuilder().subject_name(name("localhost")).issuer_name(ca_name)
                .public_key(key.public_key()).serial_number(serial)
                .not_valid_before(now - datetime.timedelta(days=1))
                .not_valid_after(now + datetime.timedelta(days=30))
                .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
                .add_extension(x509.SubjectAlternativeName(local), critical=False)
                .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                               critical=False)
                .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
                    ca_key.public_key()), critical=False)
                .add_extension(x509.CRLDistributionPoints([point]), critical=False)
                .sign(ca_key, hashes.SHA256()))
        write_pem(os.path.join(folder, stem), cert, key)
        return os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key")

    revoked_serial, good_serial, lost_serial = (x509.random_serial_number() for _ in range(3))
    crl = (x509.CertificateRevocationListBuilder().issuer_name(ca_name)
           .last_update(now - datetime.timedelta(hours=1))
           .next_update(now + datetime.timedelta(days=7))
           .add_revoked_certificate(x509.RevokedCertificateBuilder()
                                    .serial_number(revoked_serial)
                                    .revocation_date(now - datetime.timedelta(hours=1)).build())
           .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
               ca_key.public_key()), critical=False)
           .add_extension(x509.CRLNumber(1), critical=False)
           .sign(ca_key, hashes.SHA256()))
    # A path of its own each run, so that no list a cache kept from an earlier run is taken.
    crl_path = f"/{secrets.token_hex(8)}/ca.crl"

    def make(crl_port):
        listed = f"http://127.0.0.1:{crl_port}{crl_path}"
        unreachable = f"http://127.0.0.1:{closed_port()}{crl_path}"
        return {"unlisted": leaf("unlisted", good_serial, listed),
                "unreachable": leaf("unreachable", lost_serial, unreachable)}
    return (os.path.join(folder, "revocation-ca.pem"), crl_path,
            crl.public_bytes(serialization.Encoding.DER), make)


def fetch(wine: Wine, tool: str, cert: str, key: str, ca: str):
    server = serve(cert, key)
    try:
        url = f"https://localhost:{server.server_address[1]}/"
        result = wine.run(tool, url, wine.windows_path(ca), env=environment_without_proxies(),
                          timeout=120)
    finally:
        server.shutdown()
    return result.returncode, result.stdout.decode(errors="replace").replace("\r\n", "\n"), \
        result.stderr.decode(errors="replace")


def main() -> int:
    wine, tool, support = Wine(sys.argv[1]), sys.argv[2], sys.argv[3]
    failures = 0
    cases = 0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, os.path.join(support, "make_test_certificates.py"), folder],
                       check=True)
        ca = os.path.join(folder, "ca.pem")
        checks = [(stem, ca, os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key"),
                   trusted) for stem, trusted in
                  [("localhost", True), ("selfsigned", False), ("wronghost", False)]]

        revocation_ca, crl_path, crl, make = revocation_certificates(folder)
        crl_server = serve_file(crl_path, crl)
        try:
            for stem, (cert, key) in make(crl_server.server_address[1]).items():
                checks.append((stem, revocation_ca, cert, key, True))
            for stem, ca_file, cert, key, trusted in checks:
                cases += 1
                code, out, err = fetch(wine, tool, cert, key, ca_file)
                ok = (code == 0 and out == "status 200\n" + BODY.decode()) if trusted \
                    else (code == 1 and out.startswith("error "))
                if not ok:
                    failures += 1
                    print(f"{stem}: exit {code}, {out!r} {err!r}")
        finally:
            crl_server.shutdown()
    print(f"{cases - failures} of {cases} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
