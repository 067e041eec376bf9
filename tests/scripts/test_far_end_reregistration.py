"""The sandbox's far end across a registrar restart: the sandbox started as scripts/run starts it,
its kamailio restarted (`sandbox restart kamailio`), and 2000 is still in the registrar's location
table at once (the registrar writes its registrations when it stops and reads them back when it
starts), not only after the far end's next refresh, nine tenths of its registration interval
(SANDBOX_FAR_END_REGINT in scripts/world/sandbox/sandbox) later; and a call to 2000 through the
restarted registrar reaches the far end. The sandbox takes the ports of an end-to-end slot
(tests/support/e2e_world.h), so it meets no other test's peers."""
import fcntl
import json
import os
import random
import re
import socket
import shutil
import subprocess
import time
import unittest
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SANDBOX = os.path.join(ROOT, "scripts", "world", "sandbox", "sandbox")
TMP = os.environ.get("TMPDIR") or "/tmp"

# As tests/support/e2e_world.h lays a slot's ports out.
FIRST_PORT, PORTS_PER_SLOT, SLOTS = 10000, 400, 25
KAMAILIO, CALLER, FAR_END = 35, 38, 41
OIDC, GRAPHQL, APPSYNC = 24, 25, 26
RTPENGINE_NG, SINK, ASSESSMENT, MEDIA, LOGSTORE = 44, 45, 46, 47, 48
CALL_EVENTS, CONFERENCE = 52, 53
RTPENGINE_MEDIA, BARESIP_RTP = (200, 299), (300, 399)


def claim_slot(limit=120):
    """Locks a free slot as the C++ tests do; the lock holds while the returned file is open."""
    folder = os.path.join(TMP, "vennari-e2e-slots")
    try:
        os.mkdir(folder, 0o777)
        os.chmod(folder, 0o1777)
    except FileExistsError:
        pass
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        for slot in range(SLOTS):
            lock = open(os.path.join(folder, "%d.lock" % slot), "a")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return slot, lock
            except OSError:
                lock.close()
        time.sleep(0.2)
    raise RuntimeError("every end-to-end port slot stayed taken")


class FarEndReRegistration(unittest.TestCase):
    def setUp(self):
        slot, self.lock = claim_slot()
        self.addCleanup(self.lock.close)
        port = lambda offset: FIRST_PORT + slot * PORTS_PER_SLOT + offset
        ports = lambda first, last: "%d-%d" % (port(first), port(last))
        self.rpc = "http://127.0.0.1:%d/RPC" % port(KAMAILIO + 1)
        self.sip_port = port(KAMAILIO)
        self.env = dict(
            os.environ, SANDBOX_OIDC_PORT=str(port(OIDC)), SANDBOX_GRAPHQL_PORT=str(port(GRAPHQL)),
            SANDBOX_APPSYNC_PORT=str(port(APPSYNC)), SANDBOX_SINK_PORT=str(port(SINK)),
            SANDBOX_ASSESSMENT_PORT=str(port(ASSESSMENT)), SANDBOX_MEDIA_PORT=str(port(MEDIA)),
            SANDBOX_LOGSTORE_PORT=str(port(LOGSTORE)), SANDBOX_SIP_TCP_PORT=str(port(KAMAILIO)),
            SANDBOX_WS_PORT=str(port(KAMAILIO + 1)), SANDBOX_WSS_PORT=str(port(KAMAILIO + 2)),
            SANDBOX_CALL_EVENTS_PORT=str(port(CALL_EVENTS)),
            SANDBOX_RTPENGINE_NG_PORT=str(port(RTPENGINE_NG)),
            SANDBOX_CONFERENCE_PORT=str(port(CONFERENCE)),
            SANDBOX_RTPENGINE_MEDIA_PORTS=ports(*RTPENGINE_MEDIA),
            SANDBOX_TONE_SIP_PORT=str(port(FAR_END)), SANDBOX_TONE_CTRL_PORT=str(port(FAR_END + 2)),
            SANDBOX_TONE_RTP_PORTS=ports(BARESIP_RTP[0], BARESIP_RTP[0] + 49),
            SANDBOX_CALLER_SIP_PORT=str(port(CALLER)),
            SANDBOX_CALLER_CTRL_PORT=str(port(CALLER + 2)),
            SANDBOX_CALLER_RTP_PORTS=ports(BARESIP_RTP[0] + 50, BARESIP_RTP[1]),
            SANDBOX_DESK_PHONE_CALL="0")
        self.folder = os.path.join(TMP, "vennari-sandbox-%d" % os.getpid())
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(self.sandbox, "stop")
        # A first start installs the sandbox's packages: longer than a piece's start.
        self.sandbox("start", timeout=300)

    def sandbox(self, *args, timeout=120):
        out = subprocess.run([SANDBOX, *args, self.folder], env=self.env, capture_output=True,
                             text=True, timeout=timeout)
        self.assertEqual(out.returncode, 0, out.stdout[-2000:] + out.stderr[-3000:])

    def registered(self, user):
        """Whether the registrar's location table holds a contact of `user` (its JSON-RPC)."""
        body = json.dumps({"jsonrpc": "2.0", "method": "ul.lookup",
                           "params": ["location", user], "id": 1}).encode()
        request = urllib.request.Request(self.rpc, data=body,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=5) as reply:
                answer = json.load(reply)
        except OSError:
            return False
        return bool(answer.get("result", {}).get("Contacts"))

    def registered_within(self, user, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.registered(user):
                return True
            time.sleep(0.2)
        return False

    def far_log(self):
        with open(os.path.join(self.folder, "tone", "baresip.log"), encoding="utf-8",
                  errors="replace") as f:
            return f.read()[-2000:]

    def options(self, user):
        """The status line of the answer to an OPTIONS for `user` sent to the registrar over TCP
        (it looks the user up and relays the request to the registered contact)."""
        with socket.create_connection(("127.0.0.1", self.sip_port), timeout=10) as s:
            s.settimeout(10)
            branch = "z9hG4bK%x" % random.getrandbits(48)
            s.sendall((
                "OPTIONS sip:%s@127.0.0.1 SIP/2.0\r\n"
                "Via: SIP/2.0/TCP 127.0.0.1:%d;branch=%s;rport\r\n"
                "Max-Forwards: 10\r\nTo: <sip:%s@127.0.0.1>\r\n"
                "From: <sip:probe@127.0.0.1>;tag=probe\r\nCall-ID: %s\r\n"
                "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n"
                % (user, s.getsockname()[1], branch, user, branch)).encode())
            data = b""
            try:
                while b"\r\n\r\n" not in data:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            return data.split(b"\r\n")[0].decode(errors="replace")

    def test_2000_stays_registered_and_reachable_across_a_registrar_restart(self):
        self.assertTrue(self.registered_within("2000", 15), self.far_log())
        self.sandbox("restart", "kamailio")
        # The far end registers for ten minutes and does not register again when its connection
        # to the registrar closes: a contact of 2000 now is the one the registrar kept.
        self.assertTrue(self.registered_within("2000", 5), self.far_log())
        self.assertEqual(self.options("2000"), "SIP/2.0 200 OK", self.far_log())
        self.assertEqual(self.options("2999"), "SIP/2.0 404 Not Found")


if __name__ == "__main__":
    unittest.main()
