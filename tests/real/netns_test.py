#!/usr/bin/python3
"""The namespace machinery the direct-route tests stand on: the API host's
name, the system trust store, servers started and stopped, and the skip.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/real/netns_test.py   (as root; skips with status 77 otherwise)
"""

import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import textwrap
import unittest

from support import certs, netns


def handshake(host="127.0.0.1", port=443, name=netns.API_HOST):
    """A TLS handshake with OpenSSL's default trust paths, as a program given
    no SSL_CERT_FILE makes it; raises ssl.SSLError when the peer is not trusted."""
    context = ssl.create_default_context()
    with socket.create_connection((host, port), timeout=10) as raw:
        with context.wrap_socket(raw, server_hostname=name) as tls:
            return tls.version()


class NamespaceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="netns-test-")
        cls.ca, cls.cert, cls.key = certs.make_certificates(cls.dir, "ok", [netns.API_HOST])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def s_server(self, port=443):
        return netns.Server(["openssl", "s_server", "-accept", "127.0.0.1:%d" % port,
                             "-cert", self.cert, "-key", self.key, "-www", "-quiet"],
                            port=port)

    def test_the_api_host_is_loopback_and_nothing_else_is_reachable(self):
        netns.map_hosts()
        addresses = {a[4][0] for a in socket.getaddrinfo(netns.API_HOST, 443, socket.AF_INET)}
        self.assertEqual(addresses, {"127.0.0.1"})
        with self.assertRaises(OSError):
            socket.create_connection(("192.0.2.1", 443), timeout=5)
        # A child given hosts of its own sees them; this process keeps its own.
        lookup = ["getent", "hosts", netns.API_HOST]
        for argv, address in ((netns.with_hosts(lookup, "127.0.0.3"), "127.0.0.3"),
                              (lookup, "127.0.0.1")):
            out = subprocess.run(argv, capture_output=True, text=True, timeout=30).stdout
            self.assertEqual({line.split()[0] for line in out.splitlines()}, {address}, out)

    def test_the_test_ca_is_trusted_only_once_added_to_the_system_store(self):
        with self.s_server():
            with self.assertRaises(ssl.SSLCertVerificationError):
                handshake()
            netns.trust_ca(self.ca)
            self.assertTrue(handshake().startswith("TLSv1"))
            # Both halves of the store: the bundle file and the hashed directory.
            for option, path in (("-CAfile", "/etc/ssl/certs/ca-certificates.crt"),
                                 ("-CApath", "/etc/ssl/certs")):
                proc = subprocess.run(["openssl", "verify", "-no-CAstore", "-no-CAfile",
                                       "-no-CApath", option, path, self.cert],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(proc.returncode, 0, option + ": " + proc.stdout + proc.stderr)
            # The system roots are still there.
            with open("/etc/ssl/certs/ca-certificates.crt", encoding="ascii") as f:
                self.assertGreater(f.read().count("BEGIN CERTIFICATE"), 1)

    def test_a_server_is_stopped_with_its_group(self):
        with self.s_server(port=8443) as server:
            pid = server.proc.pid
            socket.create_connection(server.address, timeout=5).close()
        with self.assertRaises(ProcessLookupError):
            os.killpg(pid, 0)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", 8443), timeout=5)

    def test_a_server_that_exits_or_never_listens_is_reported_with_its_output(self):
        cases = ((["sh", "-c", "echo no config; exit 3"], "status 3", "no config"),
                 (["sh", "-c", "echo waiting; exec sleep 30"], "not listening", "waiting"))
        for argv, why, output in cases:
            with self.subTest(argv=argv):
                with self.assertRaises(netns.ServerError) as caught:
                    netns.Server(argv, port=9000, timeout=1).start()
                self.assertIn(why, str(caught.exception))
                self.assertIn(output, str(caught.exception))

    def test_a_server_whose_program_is_missing_skips_the_test_that_needs_it(self):
        # h2o on a release without it: the test skips with the reason.
        for argv in (["/usr/bin/no-such-h2o", "-c", "h2o.conf"], ["no-such-h2o"]):
            with self.subTest(argv=argv):
                with self.assertRaises(unittest.SkipTest) as caught:
                    netns.Server(argv, port=443)
                self.assertEqual(str(caught.exception), "needs no-such-h2o, which is not installed "
                                 "(not every Debian release has it)")

    def test_without_root_the_script_skips_with_its_reason(self):
        script = os.path.join(self.dir, "probe.py")
        with open(script, "w", encoding="ascii") as f:
            f.write(textwrap.dedent("""
                from support import netns
                netns.enter()
                print("entered")
            """))
        os.chmod(self.dir, 0o755)
        os.chmod(script, 0o644)
        env = {k: v for k, v in os.environ.items() if k != netns.MARK}
        proc = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               sys.executable, script], capture_output=True, text=True,
                              env=env, timeout=30)
        self.assertEqual((proc.returncode, proc.stdout),
                         (netns.SKIP, "SKIP: needs root to create a network and mount namespace\n"),
                         proc.stderr)


if __name__ == "__main__":
    netns.enter()
    unittest.main(verbosity=2)
