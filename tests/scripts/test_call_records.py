"""The sandbox's call records: the sandbox started as scripts/run starts it, and what its GraphQL
endpoint files for the calls its SIP edge reports (scripts/world/graphql/resolvers/callrecords.js).
First the edge's events given straight to the endpoint, one sequence per kind of call: answered
both ways, missed (refused, cancelled), a queue call, an unanswered outbound call (left to the
application's own failure report) and a call of no company user; then one real call through the
registrar from the company's caller to a far end that a user's SIP account names, recorded on
the way, whose row and recording the endpoint then has; and the demo data's recorded calls play
the sandbox's demo recording, its others none. The sandbox takes the ports of an
end-to-end slot (tests/support/e2e_world.h), so it meets no other test's peers."""
import datetime
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import time
import unittest
import urllib.request

from sandbox_endpoint import EndpointRequests
from test_far_end_reregistration import (
    ASSESSMENT, APPSYNC, BARESIP_RTP, CALLER, CALL_EVENTS, CONFERENCE, FAR_END, GRAPHQL, KAMAILIO,
    LOGSTORE, MEDIA, OIDC, RTPENGINE_MEDIA, RTPENGINE_NG, SANDBOX, SINK, FIRST_PORT, PORTS_PER_SLOT,
    TMP, claim_slot)

API_KEY = "sandbox-api-key"
# The sandbox's demo user (company.json) and its SIP account.
USER, ACCOUNT = "user-1", "demo"


class CallRecords(EndpointRequests, unittest.TestCase):
    api_key, user = API_KEY, USER

    @classmethod
    def setUpClass(cls):
        slot, cls.lock = claim_slot()
        port = lambda offset: FIRST_PORT + slot * PORTS_PER_SLOT + offset
        ports = lambda first, last: "%d-%d" % (port(first), port(last))
        cls.graphql_port = port(GRAPHQL)
        cls.caller_ctrl = port(CALLER + 2)
        env = dict(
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
        cls.folder = os.path.join(TMP, "vennari-records-%d" % os.getpid())
        cls.env = env
        out = subprocess.run([SANDBOX, "start", cls.folder], env=env, capture_output=True,
                             text=True, timeout=300)
        if out.returncode != 0:
            cls.tearDownClass()
            raise AssertionError(out.stdout[-2000:] + out.stderr[-3000:])

    @classmethod
    def tearDownClass(cls):
        subprocess.run([SANDBOX, "stop", cls.folder], env=cls.env, capture_output=True,
                       timeout=120)
        shutil.rmtree(cls.folder, True)
        cls.lock.close()

    def rows(self, kind, call_id):
        """The rows of `kind` ("callLogs" or "queueLogs") with that platform call id."""
        fields = ("id call_id direction call_type contact_name contact_number duration "
                  "is_missed_call is_recorded recording_duration created_on answered_on "
                  "vennari_user_id user_name") if kind == "callLogs" else (
                  "id call_id interaction_id queue_name contact_name contact_number duration "
                  "is_missed_call created_on vennari_user_id active_agents")
        data = self.query(
            "query Q($input: LogsFilterInput!) { %s(input: $input) { items { %s } } }"
            % (kind, fields),
            {"input": {"type": "call" if kind == "callLogs" else "queue_call",
                       "filter": {"dimensionFilters": [
                           {"dimension": "call_id", "values": [call_id]}]},
                       "pagination": {"rows": 50, "pgnum": 1}}})
        return data[kind]["items"]

    def events(self, sequence, call_id, at):
        """Posts one call's events; `sequence` holds (seconds after `at`, event fields). The
        endpoint's answer to the first: the users whose call it is."""
        answers = [self.post("/__call-event", {"callId": call_id, "at": at + offset, **fields})
                   for offset, fields in sequence]
        return answers[0]

    def platform_id(self, sip_id):
        """The platform id the endpoint gives the call with that SIP id (the application asks
        the same way once the call is up)."""
        data = self.query(
            "query Q($input: CallHeaderInput!) { myCallBySipOrLumoraCallId(input: $input) "
            "{ callId id } }", {"input": {"direction": "INBOUND", "lumoraCallId": "", "sipCallId": sip_id}})
        return data["myCallBySipOrLumoraCallId"]

    def test_each_kind_of_call_gets_its_record(self):
        invite = lambda frm, to, name="", queue="": {
            "event": "invite", "fromTag": "t1", "cseq": "1 INVITE", "from": frm, "fromName": name,
            "to": to, "queue": queue, "interaction": "", "platformCallId": ""}
        reply = lambda status: {"event": "reply", "cseq": "1 INVITE", "status": status}
        bye, cancel = {"event": "bye"}, {"event": "cancel"}
        at = int(time.time()) - 600 + 0.25
        # name, events, log, expected row fields (None: no row)
        cases = [
            ("answered from the company's caller, no display name: the directory's name",
             [(0, invite("2001", ACCOUNT)), (1, reply(180)), (4, reply(200)), (34, bye)],
             "callLogs", {"direction": "inbound", "call_type": "internal",
                          "contact_name": "Robin Caller", "contact_number": "2001",
                          "duration": 30, "is_missed_call": False, "is_recorded": False}),
            ("answered from the caller, its own display name",
             [(0, invite("2001", ACCOUNT, '"Robin C."')), (2, reply(200)), (12, bye)],
             "callLogs", {"direction": "inbound", "contact_name": "Robin C.", "duration": 10}),
            ("placed by the user to an outside number",
             [(0, invite(ACCOUNT, "+15550100777")), (3, reply(200)), (63, bye)],
             "callLogs", {"direction": "outbound", "call_type": "external",
                          "contact_number": "+15550100777", "duration": 60}),
            ("refused by the user: missed",
             [(0, invite("2001", ACCOUNT)), (1, reply(180)), (5, reply(486))],
             "callLogs", {"direction": "inbound", "is_missed_call": True, "duration": 0}),
            ("given up by the caller while it rang: missed",
             [(0, invite("2001", ACCOUNT)), (1, reply(180)), (9, cancel), (9, reply(487))],
             "callLogs", {"direction": "inbound", "is_missed_call": True, "duration": 0}),
            ("a queue call answered by the user",
             [(0, invite("2001", ACCOUNT, "", "Support")), (6, reply(200)), (26, bye)],
             "queueLogs", {"queue_name": "Support", "contact_number": "2001", "duration": 20,
                           "is_missed_call": False, "vennari_user_id": USER,
                           "active_agents": [USER]}),
            ("placed by the user and never answered: the application reports it",
             [(0, invite(ACCOUNT, "2000")), (1, reply(180)), (8, reply(486))], "callLogs", None),
            ("between two far ends: no user's call", [(0, invite("2001", "2000")),
                                                      (1, reply(200)), (5, bye)], "callLogs",
             None),
        ]
        for number, (name, sequence, kind, expected) in enumerate(cases):
            with self.subTest(name):
                call_id = "records-case-%d-%d" % (os.getpid(), number)
                legs = self.events(sequence, call_id, at)
                self.assertEqual(legs["legs"], [] if expected is None and "far ends" in name
                                 else [USER], legs)
                platform = self.platform_id(call_id + "t1")
                rows = self.rows(kind, platform["callId"])
                if expected is None:
                    self.assertEqual(rows, [])
                    continue
                self.assertEqual(len(rows), 1, rows)
                row = rows[0]
                for key, value in expected.items():
                    self.assertEqual(row[key], value, key)
                # The record id the application is given for the call names this row.
                self.assertEqual(row["id"], platform["id"])
                # The call started when it was offered, not when the sandbox started.
                self.assertEqual(row["created_on"], time.strftime(
                    "%Y-%m-%dT%H:%M:%S", time.gmtime(at)) + ".250Z")

    def test_a_call_that_outlives_its_leg_ends_when_told(self):
        """The service behind its calls (callsOutliveLegs): an answered call's BYE ends only the
        leg, announced or not; the call is filed once the endpoint is told to end it, having
        lasted past its leg; an unanswered call ends as always."""
        self.post("/__data", {"callsOutliveLegs": True})
        self.addCleanup(self.post, "/__data", {"callsOutliveLegs": False})
        invite = lambda frm, to: {"event": "invite", "fromTag": "t1", "cseq": "1 INVITE",
                                  "from": frm, "fromName": "", "to": to, "queue": "",
                                  "interaction": "", "platformCallId": ""}
        reply = lambda status: {"event": "reply", "cseq": "1 INVITE", "status": status}
        at = int(time.time()) - 600
        answered = "outliving-%d" % os.getpid()
        self.events([(0, invite(ACCOUNT, "+15550100888")), (2, reply(200))], answered, at)
        platform = self.platform_id(answered + "t1")
        self.assertEqual(self.post("/__announce-calls", {})["calls"], [platform["callId"]])
        self.events([(12, {"event": "bye"})], answered, at)
        self.assertEqual(self.rows("callLogs", platform["callId"]), [], "ended with its leg")
        self.assertEqual(self.post("/__end-calls", {})["ended"], [platform["callId"]])
        rows = self.rows("callLogs", platform["callId"])
        self.assertEqual(len(rows), 1, rows)
        self.assertFalse(rows[0]["is_missed_call"])
        self.assertGreater(rows[0]["duration"], 10, "the call lasted only as long as its leg")
        self.assertEqual(self.post("/__end-calls", {})["ended"], [], "ended twice")

        refused = "outliving-refused-%d" % os.getpid()
        self.events([(0, invite("2001", ACCOUNT)), (1, reply(180)), (5, reply(486))], refused,
                    at)
        platform = self.platform_id(refused + "t1")
        # Its held ringing goes out before its end, which is then filed.
        deadline = time.monotonic() + 10
        rows = []
        while time.monotonic() < deadline and not rows:
            rows = self.rows("callLogs", platform["callId"])
            time.sleep(0.2)
        self.assertEqual([row["is_missed_call"] for row in rows], [True])

    def control(self, command, params=""):
        with socket.create_connection(("127.0.0.1", self.caller_ctrl), timeout=5) as s:
            text = json.dumps({"command": command, "params": params, "token": "t"}).encode()
            s.sendall(b"%d:%s," % (len(text), text))
            time.sleep(0.2)

    def sip_id_of_call(self, since):
        """The SIP id of the first call the edge reported after byte `since` of its log."""
        log = os.path.join(self.folder, "callevents", "callevents.log")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            with open(log, encoding="utf-8", errors="replace") as f:
                f.seek(since)
                found = re.search(r"invite \S+ \(SIP id (\S+)\): \{\"legs\":\[\"user-2\"\]",
                                  f.read())
            if found:
                return found.group(1)
            time.sleep(0.2)
        self.fail("no call of user-2 reached the endpoint:\n" + open(log).read()[-2000:])

    def test_a_real_call_through_the_registrar_is_filed_with_its_recording(self):
        # A second user of the company whose SIP account is the far end that answers at once.
        users = {USER: self.query_user(), "user-2": {
            "id": "user-2", "firstName": "Toni", "lastName": "Tone", "extension": "2000",
            "role": "AGENT", "customerId": "customer-1",
            "credentials": [{"username": "2000", "password": "x"}]}}
        self.post("/__data", {"users": users})
        self.addCleanup(self.post, "/__data", {"users": {USER: users[USER]}})
        log = os.path.join(self.folder, "callevents", "callevents.log")
        since = os.path.getsize(log)
        before = time.time()
        self.control("dial", "sip:2000@127.0.0.1")
        sip_id = self.sip_id_of_call(since)
        answer = self.query(
            "mutation M($input: CallRecordingInput!) { startCallRecording(input: $input) "
            "{ success } }", {"input": {"sipCallId": sip_id, "recordingId": ""}})
        self.assertTrue(answer["startCallRecording"]["success"])
        time.sleep(4)
        self.control("hangup")
        platform = self.platform_id(sip_id)
        deadline = time.monotonic() + 20
        rows = []
        while time.monotonic() < deadline and not rows:
            rows = self.rows("callLogs", platform["callId"])
            time.sleep(0.2)
        self.assertEqual(len(rows), 1, rows)
        row = rows[0]
        self.assertEqual((row["vennari_user_id"], row["direction"], row["contact_number"],
                          row["contact_name"], row["is_recorded"]),
                         ("user-2", "inbound", "2001", "Robin Caller", True))
        created = time.mktime(time.strptime(row["created_on"][:19], "%Y-%m-%dT%H:%M:%S")) - \
            time.timezone
        self.assertGreaterEqual(created, int(before) - 1)
        self.assertGreater(row["recording_duration"], 0)
        # The record's recording is sound the media service serves; until it is written the
        # record has no address (not the demo calls' one).
        url = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not url:
            data = self.query("query Q($id: ID!) { getCallRecordingUrl(callId: $id) { url } }",
                              {"id": row["id"]})
            url = (data["getCallRecordingUrl"] or {}).get("url")
            time.sleep(0.3)
        self.assertIsNotNone(url, "the recording was not written")
        self.assertIn("/files/recordings/", url)
        seconds = self.fetch_sound(url)
        self.assertGreater(seconds, 1.0)

    def fetch_sound(self, url):
        """The seconds of sound at `url` (the media service, on its own certificate). A reading
        of none is tried again twice, with what ffprobe said kept for the failure's message: on
        loaded cores one in a few hundred reads gave no duration, and what went wrong was not
        recorded."""
        context = ssl.create_default_context(
            cafile=os.path.join(self.folder, "media", "cert.pem"))
        said = []
        for _ in range(3):
            with urllib.request.urlopen(url, timeout=10, context=context) as reply:
                self.assertEqual(reply.headers["content-type"], "audio/mpeg")
                sound = reply.read()
            path = os.path.join(self.folder, "sound.mp3")
            with open(path, "wb") as f:
                f.write(sound)
            probe = subprocess.run(
                ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                 path], capture_output=True, text=True, timeout=30)
            seconds = probe.stdout.strip()
            if seconds and seconds != "N/A":
                return float(seconds)
            said.append(f"{len(sound)} bytes: {probe.stdout.strip()!r} {probe.stderr.strip()!r}")
            time.sleep(0.5)
        print("no duration at " + url + ": " + "; ".join(said))
        return 0.0

    def test_a_recorded_demo_call_plays_the_demo_recording_and_an_unrecorded_one_none(self):
        for record_id, recorded in (("gen-ucd-372", True), ("gen-ucd-158", False)):
            with self.subTest(record_id):
                data = self.query("query Q($id: ID!) { getCallRecordingUrl(callId: $id) { url } }",
                                  {"id": record_id})
                if not recorded:
                    self.assertIsNone(data["getCallRecordingUrl"])
                    continue
                self.assertGreater(self.fetch_sound(data["getCallRecordingUrl"]["url"]), 30)

    def test_the_running_campaign_call_is_live_for_a_supervisor_to_monitor(self):
        """The campaign's running call began minutes before, not on the fixture's day, and the
        supervisor's live feed has it as a colleague's call; the supervisor's session on it is
        accepted, and the endpoint knows where to place the service's call."""
        since = lambda text: (datetime.datetime.now(datetime.timezone.utc) -
                              datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
                              ).total_seconds()
        live = self.query("query Q($input: LiveCallInput!) { liveCalls(input: $input) { items "
                          "{ callId status userId answeredAt campaignName calleeName phoneType "
                          "user { firstName } } } }", {"input": {"offset": 1}},
                          user="user-3")["liveCalls"]["items"]
        running = [c for c in live if c["callId"] == "camp-call-demo-3"]
        self.assertEqual(len(running), 1, live)
        call = running[0]
        self.assertEqual((call["status"], call["campaignName"], call["calleeName"],
                          call["phoneType"], call["user"]["firstName"]),
                         ("IN_PROGRESS", "December renewals", "Tomas Berg", "softphone", "Avery"))
        self.assertNotEqual(call["userId"], USER, "a colleague's call, not the demo user's")
        self.assertLess(since(call["answeredAt"]), 600)
        rows = self.query("query Q($filter: CampaignCallListFilterInput) { campaignCallList("
                          "campaignId: \"camp-demo-1\", filter: $filter, limit: 50, offset: 0) "
                          "{ data { callId eventDateTime } } }",
                          {"filter": {"outcome": "In Progress"}}, user="user-3")
        events = {r["callId"]: r["eventDateTime"] for r in rows["campaignCallList"]["data"]}
        self.assertEqual(events.get("camp-call-demo-3"), call["answeredAt"], events)

        self.assertIn("mwbCallOut", self.post("/__data", {})["keys"])
        started = self.query(
            "mutation M($input: MWBInput!) { initiateMWB(input: $input) { success value } }",
            {"input": {"managerId": "user-3", "destCallId": "camp-call-demo-3", "mode": "MONITOR"}},
            user="user-3")["initiateMWB"]
        self.assertTrue(started["success"], started)

    def query_user(self):
        with open(os.path.join(os.path.dirname(SANDBOX), "company.json")) as f:
            return json.load(f)["users"][USER]


if __name__ == "__main__":
    unittest.main()
