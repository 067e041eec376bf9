"""The sandbox's identity server as a user meets it, over plain HTTP: the sign-in form, a wrong
login that says so and lets the user try again, no consent step for the application, and a used
sign-in page that says it has expired instead of failing."""
import base64
import hashlib
import http.cookiejar
import os
import re
import secrets
import socket
import subprocess
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OIDC = os.path.join(ROOT, "scripts", "world", "oidc", "oidc")
CLIENT = "corvina-agent-app"
REDIRECT = "http://localhost:4000/"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class StopAtTheApplication(urllib.request.HTTPRedirectHandler):
    """Follows the identity server's redirects, but not the last one to the application."""

    def redirect_request(self, req, fp, code, msg, headers, newurl):
        if newurl.startswith(REDIRECT):
            raise ReachedTheApplication(newurl)
        return super().redirect_request(req, fp, code, msg, headers, newurl)


class ReachedTheApplication(Exception):
    def __init__(self, url):
        super().__init__(url)
        self.url = url


class IdentityServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vennari-oidc-")
        cls.port = free_port()
        out = subprocess.run([OIDC, "start", cls.folder, str(cls.port)], capture_output=True,
                             text=True, timeout=120)
        if out.returncode != 0:
            raise RuntimeError("the identity server did not start: " + out.stderr[-2000:])
        cls.base = "http://127.0.0.1:%d" % cls.port

    @classmethod
    def tearDownClass(cls):
        subprocess.run([OIDC, "stop", cls.folder], capture_output=True, timeout=60)

    def setUp(self):
        jar = http.cookiejar.CookieJar()
        self.browser = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar),
                                                   StopAtTheApplication())
        self.verifier = secrets.token_urlsafe(48)
        self.state = secrets.token_urlsafe(12)

    def authorize(self):
        """Opens the authorization request; answers the page it lands on (address, text)."""
        challenge = base64.urlsafe_b64encode(
            hashlib.sha256(self.verifier.encode()).digest()).rstrip(b"=").decode()
        query = urllib.parse.urlencode({
            "response_type": "code", "client_id": CLIENT, "redirect_uri": REDIRECT,
            "scope": "roles profile permissions openid offline_access read write",
            "state": self.state, "code_challenge_method": "S256", "code_challenge": challenge})
        return self.open(self.base + "/connect/authorize?" + query)

    def open(self, url, form=None):
        data = urllib.parse.urlencode(form).encode() if form is not None else None
        try:
            with self.browser.open(url, data=data, timeout=15) as reply:
                return reply.geturl(), reply.status, reply.read().decode()
        except urllib.error.HTTPError as e:
            return url, e.code, e.read().decode()

    def submit(self, page_url, page, **fields):
        action = re.search(r'<form method="post" action="([^"]+)"', page)
        self.assertIsNotNone(action, page)
        return self.open(urllib.parse.urljoin(page_url, action.group(1)), fields)

    def assert_sign_in_form(self, url, status, page):
        self.assertEqual(status, 200, page)
        self.assertIn("Login?", url)  # the application's mark of the sign-in form
        self.assertIn('name="login"', page)
        self.assertIn('name="password"', page)
        self.assertIn("<h1>Sign in</h1>", page)
        for developer_text in ("DEBUG", "Enter any login", "consent", "oops"):
            self.assertNotIn(developer_text, page)

    def test_a_wrong_login_says_so_and_the_next_try_signs_in_without_consent(self):
        url, status, page = self.authorize()
        self.assert_sign_in_form(url, status, page)

        cases = [
            ("unknown address", {"login": "agnet@example.test", "password": "x"},
             "There is no account for agnet@example.test. Check the address and try again."),
            ("no address", {"login": "", "password": "x"}, "Enter your email address."),
            ("no password", {"login": "agent@example.test", "password": ""},
             "Enter your password."),
        ]
        for name, form, message in cases:
            with self.subTest(name):
                url, status, page = self.submit(url, page, **form)
                self.assert_sign_in_form(url, status, page)
                self.assertIn('role="alert">' + message.replace("'", "&#39;") + "<", page)
                self.assertIn('value="%s"' % form["login"], page)  # the address stays typed

        with self.assertRaises(ReachedTheApplication) as reached:
            self.submit(url, page, login="agent@example.test", password="anything")
        answer = urllib.parse.parse_qs(urllib.parse.urlparse(reached.exception.url).query)
        self.assertEqual(answer.get("state"), [self.state])
        self.assertTrue(answer.get("code"), reached.exception.url)

        # The code is good for the client's tokens, with every scope it asked for.
        token = urllib.request.urlopen(self.base + "/connect/token", urllib.parse.urlencode({
            "grant_type": "authorization_code", "client_id": CLIENT, "redirect_uri": REDIRECT,
            "code": answer["code"][0], "code_verifier": self.verifier}).encode(), timeout=15)
        body = token.read().decode()
        self.assertIn('"refresh_token"', body)
        self.assertIn('"id_token"', body)

        # Back to the used sign-in page: it says it has expired, and a new request starts over.
        used, status, page = self.submit(url, page, login="agent@example.test", password="x")
        self.assertEqual(status, 400)
        self.assertIn("This sign-in has expired", page)
        self.assertIn("Start again", page)
        self.assertNotIn("oops", page)
        self.verifier = secrets.token_urlsafe(48)
        with self.assertRaises(ReachedTheApplication):  # the session remembers the user
            self.authorize()

    def test_a_login_with_markup_is_shown_as_text(self):
        url, status, page = self.authorize()
        url, status, page = self.submit(url, page, login='<b x="1">', password="x")
        self.assert_sign_in_form(url, status, page)
        self.assertNotIn('<b x="1">', page)
        self.assertIn("&lt;b x=&quot;1&quot;&gt;", page)


if __name__ == "__main__":
    unittest.main()
