"""Which servers quire trusts, on the direct route and through a CONNECT
proxy: the roots of the system's bundle file and of its hashed directory
(each holding a root the other lacks), SSL_CERT_FILE and SSL_CERT_DIR in
their place, and the certificates that must be refused (an unknown issuer,
an expired certificate, another host's name).

    trust_test.py QUIRE

Runs itself in a private network and mount namespace (netns.py): nginx
answers for the API host on 127.0.0.1:443 with each certificate in turn, and
/etc/ssl/certs is replaced by a copy of the system's with the two test roots
added, one to ca-certificates.crt only, one as a hashed file only.
"""

import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import netns

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID, ExtendedKeyUsageOID

QUIRE = None
TOP = "https://%s/v0/topstories.json" % netns.API_HOST
SYSTEM_CERTS = "/etc/ssl/certs"
BUNDLE = "ca-certificates.crt"


class Key:
    """A P-256 key and a certificate for it, written as PEM files."""

    def __init__(self, directory, name, subject, issuer=None, ca=False, hosts=(),
                 days=(-1, 30)):
        self.key = ec.generate_private_key(ec.SECP256R1())
        now = datetime.datetime.now(datetime.timezone.utc)
        name_ = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)])
        signer = issuer or self
        builder = (x509.CertificateBuilder()
                   .subject_name(name_)
                   .issuer_name(signer.cert.subject if issuer else name_)
                   .public_key(self.key.public_key())
                   .serial_number(x509.random_serial_number())
                   .not_valid_before(now + datetime.timedelta(days=days[0]))
                   .not_valid_after(now + datetime.timedelta(days=days[1]))
                   .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
        if ca:
            builder = builder.add_extension(x509.KeyUsage(
                digital_signature=False, content_commitment=False, key_encipherment=False,
                data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                encipher_only=False, decipher_only=False), critical=True)
        else:
            builder = builder.add_extension(
                x509.SubjectAlternativeName([x509.DNSName(h) for h in hosts]), critical=False
            ).add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]),
                            critical=False)
        self.cert = builder.sign(signer.key, hashes.SHA256())
        self.pem = self.cert.public_bytes(serialization.Encoding.PEM).decode("ascii")
        self.cert_file = os.path.join(directory, name + ".pem")
        self.key_file = os.path.join(directory, name + ".key")
        with open(self.cert_file, "w", encoding="ascii") as f:
            f.write(self.pem)
        with open(self.key_file, "wb") as f:
            f.write(self.key.private_bytes(serialization.Encoding.PEM,
                                           serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))


def subject_hash(cert_file):
    return subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", cert_file],
                          capture_output=True, text=True, check=True, timeout=30).stdout.strip()


def add_hashed(directory, ca):
    """ca as a file of directory, found by its subject hash."""
    digest = subject_hash(ca.cert_file)
    n = 0
    while os.path.lexists(os.path.join(directory, "%s.%d" % (digest, n))):
        n += 1
    shutil.copy(ca.cert_file, os.path.join(directory, "%s.%d" % (digest, n)))


class Nginx(netns.Server):
    """nginx for the API host on 127.0.0.1:443 with one certificate."""

    def __init__(self, directory, leaf):
        site = os.path.join(directory, "www")
        os.makedirs(os.path.join(site, "v0", "item"), exist_ok=True)
        with open(os.path.join(site, "v0", "topstories.json"), "w", encoding="ascii") as f:
            f.write("[1]")
        with open(os.path.join(site, "v0", "item", "1.json"), "w", encoding="ascii") as f:
            f.write('{"id":1,"type":"story","by":"pg","time":1160418111,"score":57,'
                    '"title":"Trusted","descendants":0}')
        conf = os.path.join(directory, "nginx.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write("""daemon off;
worker_processes 1;
pid %(d)s/nginx.pid;
events { worker_connections 64; }
http {
  access_log %(d)s/access.log;
  client_body_temp_path %(d)s/tmp; proxy_temp_path %(d)s/tmp; fastcgi_temp_path %(d)s/tmp;
  uwsgi_temp_path %(d)s/tmp; scgi_temp_path %(d)s/tmp;
  default_type application/json;
  server {
    listen 127.0.0.1:443 ssl http2;
    server_name %(host)s;
    ssl_certificate %(cert)s;
    ssl_certificate_key %(key)s;
    root %(site)s;
  }
}
""" % {"d": directory, "host": netns.API_HOST, "cert": leaf.cert_file, "key": leaf.key_file,
       "site": site})
        super().__init__(["nginx", "-p", directory, "-c", conf, "-e", "stderr"], port=443)


class TinyProxy(netns.Server):
    """tinyproxy as a CONNECT proxy on 127.0.0.1:3128."""

    PORT = 3128

    def __init__(self, directory):
        conf = os.path.join(directory, "tinyproxy.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write("User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\nTimeout 60\n"
                    "Allow 127.0.0.1\nConnectPort 443\nLogLevel Critical\n" % self.PORT)
        super().__init__(["tinyproxy", "-d", "-c", conf], port=self.PORT)
        self.url = "http://127.0.0.1:%d" % self.PORT


class TrustTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        netns.map_hosts()
        cls.dir = tempfile.mkdtemp(prefix="trust-")
        os.chmod(cls.dir, 0o755)
        d = cls.dir
        cls.file_ca = Key(d, "file-ca", "quire bundle-only root", ca=True)
        cls.dir_ca = Key(d, "dir-ca", "quire directory-only root", ca=True)
        rogue = Key(d, "rogue-ca", "quire untrusted root", ca=True)
        host = [netns.API_HOST]
        cls.leaves = {
            "file root": Key(d, "by-file", netns.API_HOST, cls.file_ca, hosts=host),
            "directory root": Key(d, "by-dir", netns.API_HOST, cls.dir_ca, hosts=host),
            "untrusted": Key(d, "rogue", netns.API_HOST, rogue, hosts=host),
            "expired": Key(d, "expired", netns.API_HOST, cls.file_ca, hosts=host,
                           days=(-30, -1)),
            "wrong host": Key(d, "wrong", "not-the-api.example.net", cls.file_ca,
                              hosts=["not-the-api.example.net"]),
        }
        # The system store, with one root in the bundle file only and the
        # other in the hashed directory only.
        store = os.path.join(d, "certs")
        if os.path.isdir(SYSTEM_CERTS):
            shutil.copytree(SYSTEM_CERTS, store, symlinks=True)
        else:
            os.makedirs(store)
        bundle = os.path.join(store, BUNDLE)
        if os.path.islink(bundle):
            os.unlink(bundle)  # a copy of our own, not the system's file
            shutil.copy(os.path.join(SYSTEM_CERTS, BUNDLE), bundle)
        with open(bundle, "a", encoding="ascii") as f:
            f.write(cls.file_ca.pem)
        add_hashed(store, cls.dir_ca)
        os.chmod(store, 0o755)
        subprocess.run(["mount", "--bind", store, SYSTEM_CERTS], check=True, timeout=30)
        cls.proxy = TinyProxy(d).start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        subprocess.run(["umount", SYSTEM_CERTS], timeout=30)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def run_quire(self, route, extra_env):
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                    "ssl_cert_file", "ssl_cert_dir", "curl_ca_bundle")}
        if route == "proxy":
            env["HTTPS_PROXY"] = self.proxy.url
        env.update(extra_env)
        proc = subprocess.run([QUIRE, "list", "-n", "1"], env=env, capture_output=True,
                              text=True, timeout=60)
        return proc.returncode, proc.stdout, proc.stderr

    def check(self, leaf, extra_env, trusted, why=None):
        directory = tempfile.mkdtemp(prefix="nginx-", dir=self.dir)
        os.makedirs(os.path.join(directory, "tmp"))
        os.chmod(directory, 0o755)
        with Nginx(directory, self.leaves[leaf]):
            for route in ("direct", "proxy"):
                with self.subTest(leaf=leaf, env=extra_env, route=route):
                    status, out, err = self.run_quire(route, extra_env)
                    if trusted:
                        self.assertEqual((status, err), (0, ""))
                        self.assertIn("Trusted", out)
                    else:
                        self.assertEqual((status, out), (1, ""))
                        self.assertTrue(err.startswith('Error: Get "%s": ' % TOP), err)
                        self.assertIn(why, err)

    def test_system_store(self):
        # Either half of the system store is enough; what neither vouches
        # for, or what is not valid for this host now, is refused.
        for leaf, trusted, why in (
                ("file root", True, None),
                ("directory root", True, None),
                ("untrusted", False, "unable to get local issuer certificate"),
                ("expired", False, "certificate has expired"),
                ("wrong host", False, "no alternative certificate subject name matches")):
            self.check(leaf, {}, trusted, why)

    def test_variables_replace_the_defaults(self):
        only_dir_ca = os.path.join(self.dir, "named-bundle.pem")
        with open(only_dir_ca, "w", encoding="ascii") as f:
            f.write("Roots named by the user\n" + self.dir_ca.pem)
        hashed = os.path.join(self.dir, "named-dir")
        os.makedirs(hashed, exist_ok=True)
        add_hashed(hashed, self.file_ca)
        empty = tempfile.mkdtemp(prefix="empty-", dir=self.dir)
        missing = os.path.join(self.dir, "no-such-file.pem")
        unknown = "unable to get local issuer certificate"
        for leaf, env, trusted in (
                # SSL_CERT_FILE takes the bundle's place; the directory stays.
                ("directory root", {"SSL_CERT_FILE": only_dir_ca}, True),
                ("file root", {"SSL_CERT_FILE": only_dir_ca}, False),
                ("file root", {"SSL_CERT_FILE": missing}, False),
                ("directory root", {"SSL_CERT_FILE": missing}, True),
                # SSL_CERT_DIR takes the directory's place; the bundle stays.
                ("directory root", {"SSL_CERT_DIR": empty}, False),
                ("file root", {"SSL_CERT_DIR": empty}, True),
                ("file root", {"SSL_CERT_FILE": missing, "SSL_CERT_DIR": hashed}, True),
                ("expired", {"SSL_CERT_FILE": missing, "SSL_CERT_DIR": hashed}, False)):
            why = "certificate has expired" if leaf == "expired" else unknown
            self.check(leaf, env, trusted, why)

    def test_bundle_forms_as_openssl_reads_them(self):
        # However a named bundle is written, quire trusts what OpenSSL's own
        # reading of the whole file (openssl verify -CAfile) trusts.
        ca = self.file_ca.pem
        body = ca.split("-----BEGIN CERTIFICATE-----\n")[1].split("-----END CERTIFICATE-----")[0]
        other = self.dir_ca.pem
        trusted_form = subprocess.run(
            ["openssl", "x509", "-in", self.file_ca.cert_file, "-addtrust", "serverAuth"],
            capture_output=True, text=True, check=True, timeout=30).stdout
        with open(self.leaves["file root"].key_file, encoding="ascii") as f:
            key = f.read()
        forms = {
            "CRLF line ends": ca.replace("\n", "\r\n"),
            "old label": "-----BEGIN X509 CERTIFICATE-----\n%s-----END X509 CERTIFICATE-----\n"
                         % body,
            "text around blocks": "# roots\n" + other + "some words\n" + ca + "trailing\n",
            "twice": ca + ca,
            "lines of other lengths": "-----BEGIN CERTIFICATE-----\n%s\n-----END CERTIFICATE-----\n"
                                      % body.replace("\n", ""),
            "broken block after it": ca + "-----BEGIN CERTIFICATE-----\nAAA*\n"
                                          "-----END CERTIFICATE-----\n",
            "truncated block after it": ca + "-----BEGIN CERTIFICATE-----\n" + body[:40] + "\n",
            "trusted-certificate block": trusted_form,
            "with a key": key + ca,
            "with a PEM header": "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n\n%s"
                                 "-----END CERTIFICATE-----\n" % body,
            "not PEM": "no certificates here\n",
        }
        empty = tempfile.mkdtemp(prefix="empty-", dir=self.dir)
        leaf = self.leaves["file root"]
        directory = tempfile.mkdtemp(prefix="nginx-", dir=self.dir)
        os.makedirs(os.path.join(directory, "tmp"))
        os.chmod(directory, 0o755)
        with Nginx(directory, leaf):
            for name, text in forms.items():
                path = os.path.join(self.dir, "form.pem")
                with open(path, "w", encoding="ascii", newline="") as f:
                    f.write(text)
                oracle = subprocess.run(
                    ["openssl", "verify", "-no-CApath", "-no-CAstore", "-CAfile", path,
                     "-purpose", "sslserver", leaf.cert_file],
                    capture_output=True, timeout=30).returncode == 0
                with self.subTest(form=name, openssl_trusts=oracle):
                    status, _, err = self.run_quire(
                        "direct", {"SSL_CERT_FILE": path, "SSL_CERT_DIR": empty})
                    self.assertEqual(status == 0, oracle, err)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: trust_test.py QUIRE")
    netns.enter()
    QUIRE = os.path.abspath(sys.argv.pop())
    unittest.main()
