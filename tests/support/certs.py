"""Test certificates for the fake API, made with the openssl command line tool.

make_certificates(workdir, mode, hosts) writes into workdir:
  ca.pem            the test CA that clients are told to trust
  server.pem/.key   the certificate the service presents, chosen by mode:
    "ok"          signed by the test CA, valid for `hosts`
    "tls11_only"  same as "ok" (the protocol version is limited elsewhere)
    "untrusted"   valid for `hosts` but signed by a second CA nobody trusts
    "wrong_host"  signed by the test CA but valid only for WRONG_HOST
Keys are P-256 so that generation takes milliseconds. Nothing is cached:
every service start gets fresh keys in its own directory, and a fresh test CA
unless it is given one (ca=(cert, key): a CA a trust store holds already).

make_ca(workdir) makes only a test CA and returns (cert, key).
"""

import os
import secrets
import subprocess

WRONG_HOST = "not-the-api.example.net"
MODES = ("ok", "untrusted", "wrong_host", "tls11_only")


def _openssl(*args, cwd):
    proc = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, timeout=60)
    if proc.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], proc.stderr.decode(errors="replace")))


def _make_ca(workdir, name, subject):
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "30",
             "-subj", "/CN=" + subject,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=workdir)


def _make_leaf(workdir, ca, hosts):
    """ca: (certificate, key) of the signer."""
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=" + hosts[0], cwd=workdir)
    ext = os.path.join(workdir, "server.ext")
    with open(ext, "w", encoding="ascii") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in hosts) + "\n")
        f.write("basicConstraints=critical,CA:FALSE\n")
        f.write("keyUsage=critical,digitalSignature\n")
        f.write("extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", ca[0], "-CAkey", ca[1],
             "-set_serial", str(secrets.randbits(63)), "-days", "30", "-sha256",
             "-extfile", "server.ext", "-out", "server.pem", cwd=workdir)


def make_ca(workdir):
    _make_ca(workdir, "ca", "quire test CA")
    return tuple(os.path.join(os.path.abspath(workdir), "ca" + ext) for ext in (".pem", ".key"))


def make_certificates(workdir, mode, hosts, ca=None):
    """Returns (ca_file, cert_file, key_file) as absolute paths."""
    if mode not in MODES:
        raise ValueError("unknown tls mode %r (one of %s)" % (mode, ", ".join(MODES)))
    if ca is None:
        ca = make_ca(workdir)
    signer = ca
    if mode == "untrusted":
        _make_ca(workdir, "rogue-ca", "untrusted test CA")
        signer = ("rogue-ca.pem", "rogue-ca.key")
    if mode == "wrong_host":
        hosts = [WRONG_HOST]
    _make_leaf(workdir, [os.path.abspath(os.path.join(workdir, f)) for f in signer], list(hosts))
    path = lambda name: os.path.join(os.path.abspath(workdir), name)
    return os.path.abspath(ca[0]), path("server.pem"), path("server.key")
