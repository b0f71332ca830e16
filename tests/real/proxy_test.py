#!/usr/bin/python3
"""quire through real proxies from Debian's packages to a real nginx.

squid (plain CONNECT, basic authentication, a squid that refuses CONNECT),
tinyproxy, an https proxy (stunnel terminating TLS in front of squid, its
certificate checked against the name in the proxy URL) and microsocks
(socks5:// and socks5h://, with and without a user name and password) run
in a network namespace where the API host is 127.0.0.1, served there by
nginx (h2, TLS 1.3, gzip). The program itself runs with the API host
pointing at an address where nothing listens, so that only a run that went
through the proxy can succeed.

A run that succeeds prints byte for byte what the same command prints
through the fake service serving the same data. A run that fails ends with
status 1, nothing on standard output and one line 'Error: Get "URL": ...'
on standard error; no form of the proxy password shows anywhere.

Run as: PYTHONPATH=tests /usr/bin/python3 tests/real/proxy_test.py PATH-OF-QUIRE   (as root; skips with 77 otherwise)
"""

import base64
import os
import re
import sys
import tempfile
import unittest
import urllib.parse

from support import harness, netns, origins, proxies

DATA = {"count": 40, "seed": 11}
LIST = ("list", "-n", "30")
VIEW = ("view", "1")  # story 1 of the generated data has replies
URLS = {LIST: "https://%s/v0/topstories.json" % netns.API_HOST,
        VIEW: "https://%s/v0/item/1.json" % netns.API_HOST}
NOWHERE = "127.0.0.9"  # the API host as the program sees it: nothing listens

USER = "reader"
# Every character here must be percent-encoded in a proxy URL.
PASSWORD = "p@ss:w/rd%#?"
WRONG = "p@ss:w/rd%#!"
AUTH = (USER, PASSWORD)


def secret_forms(password):
    return [password.encode(), urllib.parse.quote(password, safe="").encode(),
            base64.b64encode(("%s:%s" % (USER, password)).encode())]


def refusals(squid):
    """The CONNECTs squid has refused for want of a valid login so far."""
    try:
        with open(os.path.join(squid.directory, "access.log"), encoding="utf-8",
                  errors="replace") as f:
            return sum(1 for line in f if " TCP_DENIED/407 " in line)
    except FileNotFoundError:
        return 0


class ProxyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        netns.map_hosts()
        cls.tls = origins.Certificates()
        site = origins.write_site(tempfile.mkdtemp(prefix="site-", dir=netns.workdir()), DATA)
        cls.origin = origins.Nginx(site, cls.tls).start()
        cls.env = {k: v for k, v in os.environ.items() if k.lower() not in harness.STRIPPED}
        cls.env["TZ"] = "UTC"
        with harness.FakeAPI({"items": dict(DATA, gzip=True)}) as api:
            cls.expected = {args: api.run(QUIRE, list(args), timeout=60) for args in URLS}
        for args, (status, out, _) in cls.expected.items():
            assert status == 0 and out.count(b"\n") > 10, (args, out)

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="proxy-", dir=netns.workdir())
        os.chmod(self.dir, 0o755)

    def run_quire(self, args, proxy_url):
        env = dict(self.env, HTTPS_PROXY=proxy_url)
        return origins.run_quire(QUIRE, args, env, hosts=NOWHERE, timeout=60)

    def assert_like_reference(self, proxy, url=None):
        for args in URLS:
            with self.subTest(proxy=proxy.argv[0], url=url or proxy.url, args=args):
                status, out, err = self.run_quire(args, url or proxy.url)
                self.assertEqual((status, err), (0, b""), proxy.log())
                self.assertEqual(out.decode(), self.expected[args][1].decode())

    def assert_fails_cleanly(self, url, hint, args=LIST, secrets=()):
        status, out, err = self.run_quire(args, url)
        text = err.decode(errors="replace")
        self.assertEqual((status, out), (1, b""), text)
        prefix = 'Error: Get "%s": ' % URLS[args]
        self.assertRegex(text, "^" + re.escape(prefix) + r"[^\n]+\n\Z")
        self.assertIn(hint, text)
        for secret in secrets:
            self.assertNotIn(secret, out + err)

    def test_squid_plain_connect(self):
        with proxies.squid(self.dir) as squid:
            self.assert_like_reference(squid)
            self.assertIn("CONNECT %s:443" % netns.API_HOST, squid.log())

    def test_squid_basic_authentication(self):
        with proxies.squid(self.dir, auth=AUTH) as squid:
            self.assert_like_reference(squid)
            port = squid.port
            secrets = secret_forms(PASSWORD) + secret_forms(WRONG)
            cases = [  # (proxy URL, command)
                (proxies.proxy_url("http", "127.0.0.1", port, (USER, WRONG)), LIST),
                (proxies.proxy_url("http", "127.0.0.1", port, (USER, WRONG)), VIEW),
                (proxies.proxy_url("http", "127.0.0.1", port, (USER, "")), VIEW),
                (proxies.proxy_url("http", "127.0.0.1", port), LIST),
            ]
            for url, args in cases:
                with self.subTest(url=url, args=args):
                    before = refusals(squid)
                    self.assert_fails_cleanly(url, "407", args, secrets)
                    # One login attempt per run: a proxy that checks passwords
                    # against a directory locks the account after a few.
                    self.assertEqual(refusals(squid) - before, 1, squid.log())

    def test_squid_that_refuses_connect(self):
        with proxies.squid(self.dir, deny_connect=True) as squid:
            for args in URLS:
                with self.subTest(args=args):
                    self.assert_fails_cleanly(squid.url, "403", args)

    def test_tinyproxy(self):
        with proxies.tinyproxy(self.dir) as tinyproxy:
            self.assert_like_reference(tinyproxy)
            self.assertIn("CONNECT %s:443" % netns.API_HOST, tinyproxy.log())

    def test_https_proxy_checked_against_its_name(self):
        # The certificate names localhost (and the API host), no address.
        with proxies.squid(self.dir, auth=AUTH) as squid, \
                proxies.stunnel(self.dir, squid.port, self.tls.cert, self.tls.key,
                                host="localhost", auth=AUTH) as https_proxy:
            self.assertTrue(https_proxy.url.startswith("https://"))
            self.assert_like_reference(https_proxy)
            self.assertIn("CONNECT %s:443" % netns.API_HOST, squid.log())
            by_address = proxies.proxy_url("https", "127.0.0.1", https_proxy.port, AUTH)
            self.assert_fails_cleanly(by_address, "127.0.0.1", LIST, secret_forms(PASSWORD))

    def test_socks5(self):
        secrets = secret_forms(PASSWORD) + secret_forms(WRONG)
        for scheme in ("socks5", "socks5h"):
            with proxies.microsocks(self.dir, scheme=scheme, name="open-" + scheme) as socks:
                self.assert_like_reference(socks)
            with proxies.microsocks(self.dir, auth=AUTH, scheme=scheme,
                                    name="auth-" + scheme) as socks:
                self.assert_like_reference(socks)
                for auth, hint in (((USER, WRONG), "rejected"), (None, "authentication")):
                    url = proxies.proxy_url(scheme, "127.0.0.1", socks.port, auth)
                    with self.subTest(url=url):
                        self.assert_fails_cleanly(url, hint, LIST, secrets)


if __name__ == "__main__":
    netns.enter()
    QUIRE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
