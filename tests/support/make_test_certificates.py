#!/usr/bin/env python3
"""Makes, in the given folder, a test CA and the server certificates that tests need:

  ca.pem                          the test CA (trusted by the tests)
  localhost.pem / localhost.key   issued by the CA for "localhost" and 127.0.0.1
  wronghost.pem / wronghost.key   issued by the CA for "wrong.invalid" only
  selfsigned.pem / selfsigned.key self-signed, for "localhost" and 127.0.0.1
"""

import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])


def write(folder, stem, cert, key):
    with open(os.path.join(folder, stem + ".pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    if key is not None:
        with open(os.path.join(folder, stem + ".key"), "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM,
                                      serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))


def issue(subject, issuer, issuer_key, key, sans, is_ca):
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder()
               .subject_name(name(subject)).issuer_name(issuer)
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1))
               .not_valid_after(now + datetime.timedelta(days=30))
               .add_extension(x509.BasicConstraints(ca=is_ca, path_length=None), critical=True))
    if is_ca:
        builder = builder.add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=True,
                          crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
        builder = builder.add_extension(
            x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
    else:
        builder = builder.add_extension(x509.SubjectAlternativeName(sans), critical=False)
        builder = builder.add_extension(
            x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        builder = builder.add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
            critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def main(folder):
    os.makedirs(folder, exist_ok=True)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = issue("Harrowick Test CA", name("Harrowick Test CA"), ca_key, ca_key, [], True)
    write(folder, "ca", ca, None)
    local = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    key = ec.generate_private_key(ec.SECP256R1())
    write(folder, "localhost", issue("localhost", ca.subject, ca_key, key, local, False), key)
    key = ec.generate_private_key(ec.SECP256R1())
    wrong = [x509.DNSName("wrong.invalid")]
    write(folder, "wronghost", issue("wrong.invalid", ca.subject, ca_key, key, wrong, False), key)
    key = ec.generate_private_key(ec.SECP256R1())
    write(folder, "selfsigned",
          issue("localhost", name("localhost"), key, key, local, False), key)


if __name__ == "__main__":
    main(sys.argv[1])
