"""The sandbox's far end after a registrar restart: the restarted kamailio has forgotten every
registration, and 2000 must answer again within the sandbox's own re-registration interval
(SANDBOX_FAR_END_REGINT in scripts/world/sandbox/sandbox) plus a little, not the ten minutes a
default interval would take."""
import json
import os
import re
import socket
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORLD = os.path.join(ROOT, "scripts", "world")


def free_ports(count):
    sockets, ports = [], []
    for _ in range(count):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        sockets.append(s)
        ports.append(s.getsockname()[1])
    for s in sockets:
        s.close()
    return ports


def sandbox_interval():
    with open(os.path.join(WORLD, "sandbox", "sandbox"), encoding="utf-8") as f:
        return int(re.search(r"SANDBOX_FAR_END_REGINT:=(\d+)", f.read()).group(1))


def run(script, *args, env=None):
    subprocess.run([os.path.join(WORLD, script), *args], check=True, env=env,
                   stdout=subprocess.DEVNULL, timeout=60)


def dial(ctrl_port, uri):
    """One command to a baresip's ctrl_tcp (a netstring of JSON)."""
    body = json.dumps({"command": "dial", "params": uri, "token": "t"}).encode()
    with socket.create_connection(("127.0.0.1", ctrl_port), timeout=5) as s:
        s.sendall(str(len(body)).encode() + b":" + body + b",")
        time.sleep(0.3)


def hangup(ctrl_port):
    body = json.dumps({"command": "hangup", "params": "", "token": "t"}).encode()
    with socket.create_connection(("127.0.0.1", ctrl_port), timeout=5) as s:
        s.sendall(str(len(body)).encode() + b":" + body + b",")
        time.sleep(0.3)


class FarEndReRegistration(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        sip, ws, wss, far, far_ctrl, caller, caller_ctrl = free_ports(7)
        # Each baresip takes its SIP port and the next one (TLS).
        self.assertNotIn(far + 1, (sip, ws, wss, caller, caller_ctrl))
        self.kamailio_env = dict(os.environ, KAMAILIO_TCP_PORT=str(sip), KAMAILIO_WS_PORT=str(ws),
                                 KAMAILIO_WSS_PORT=str(wss),
                                 KAMAILIO_USERS="2000:far-pw 2001:caller-pw")
        self.kamailio = os.path.join(self.dir.name, "kamailio")
        run("kamailio", "start", self.kamailio, env=self.kamailio_env)
        self.addCleanup(run, "kamailio", "stop", self.kamailio)
        self.far = os.path.join(self.dir.name, "far")
        self.caller = os.path.join(self.dir.name, "caller")
        common = dict(os.environ, BARESIP_REGISTRAR=f"127.0.0.1:{sip}",
                      BARESIP_REGINT=str(sandbox_interval()))
        run("baresip", "start", self.far, env=dict(
            common, BARESIP_USER="2000", BARESIP_PASSWORD="far-pw", BARESIP_SIP_PORT=str(far),
            BARESIP_CTRL_PORT=str(far_ctrl), BARESIP_RTP_PORTS="40900-40949"))
        self.addCleanup(run, "baresip", "stop", self.far)
        run("baresip", "start", self.caller, env=dict(
            common, BARESIP_USER="2001", BARESIP_PASSWORD="caller-pw",
            BARESIP_SIP_PORT=str(caller), BARESIP_CTRL_PORT=str(caller_ctrl),
            BARESIP_RTP_PORTS="40950-40999"))
        self.addCleanup(run, "baresip", "stop", self.caller)
        self.caller_ctrl = caller_ctrl

    def far_log(self):
        with open(os.path.join(self.far, "baresip.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def answered_within(self, seconds):
        """Dials 2000 every two seconds until it answers; the number of answers before."""
        before = self.far_log().count("Call established")
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            dial(self.caller_ctrl, "sip:2000@127.0.0.1")
            time.sleep(2)
            if self.far_log().count("Call established") > before:
                hangup(self.caller_ctrl)
                return True
            hangup(self.caller_ctrl)
        return False

    def test_2000_answers_again_soon_after_the_registrar_restarts(self):
        self.assertTrue(self.answered_within(15), self.far_log()[-2000:])
        run("kamailio", "stop", self.kamailio)
        run("kamailio", "start", self.kamailio, env=self.kamailio_env)
        self.assertTrue(self.answered_within(sandbox_interval() + 15), self.far_log()[-2000:])


if __name__ == "__main__":
    unittest.main()
