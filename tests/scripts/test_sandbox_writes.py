"""The sandbox's GraphQL endpoint keeps what a call's writes change, as the service does, for
the queries that read it afterwards: a saved note is the session's note, a call's category and
contact are on its rows of the call and queue logs (a contact saved while the call runs on the row
filed at its end), a write the fixture refuses changes nothing, and a settings write answers the
user with the default number a fetch of the user gives; a private contact is its creator's alone,
a voicemail is listed in its user's box alone, and a voicemail drop is its user's and its teams'.
Only the endpoint runs (scripts/world/graphql), on the GraphQL port of an end-to-end slot
(tests/support/e2e_world.h)."""
import os
import shutil
import subprocess
import time
import unittest

from sandbox_endpoint import EndpointRequests
from test_far_end_reregistration import FIRST_PORT, GRAPHQL, PORTS_PER_SLOT, ROOT, TMP, claim_slot

API_KEY = "writes-api-key"
SERVER = os.path.join(ROOT, "scripts", "world", "graphql", "graphql")
USER = "user-1"

NOTE = {"sessionId": "p-1", "callCategory": "Renewal", "subject": "Call Note", "contactId": "c-1",
        "notes": "Call back on Monday", "participantPhoneNumber": "+15550100"}
CALL_ROW = {"id": "ucd-1", "user_call_data_id": "ucd-1", "call_id": "p-1",
            "vennari_user_id": USER, "contact_number": "+15550100", "contact_name": None}
QUEUE_ROW = {"id": "ucd-2", "user_call_data_id": "ucd-2", "call_id": "p-2",
             "interaction_id": "int-2", "vennari_user_id": USER, "contact_number": "+15550101"}
CATEGORIES = [{"id": "cat-7", "name": "Renewal", "createdAt": "2024-01-01T00:00:00.000Z"}]
ACCEPTED = {"success": True, "errors": []}
REFUSED = {"success": False, "errors": []}

CREATE_NOTE = ("mutation M($input: CreateNoteInput!) { createNote(input: $input) { success } }",
               {"input": NOTE})
CALL_CATEGORY = ("mutation M($input: CallCategoryInput!) { createCallCategory(input: $input) "
                 "{ success } }", {"input": {"category_name": "Renewal", "call_id": "p-1"}})
QUEUE_CATEGORY = ("mutation M($input: QueueCategoryInput!) { createQueueCategory(input: $input) "
                  "{ success } }", {"input": {"category_name": "Renewal",
                                              "interaction_id": "int-2"}})
MAPPING = ("mutation M($input: SaveContactMappingInput!) { saveContactMapping(input: $input) "
           "{ success } }", {"input": {"callId": "ucd-1", "contactId": "c-1", "firstName": "Ada",
                                       "lastName": "Lind"}})
QUEUE_MAPPING = (MAPPING[0], {"input": {"callId": "ucd-2", "contactId": "c-2",
                                        "firstName": "Bo"}})


class SandboxWrites(EndpointRequests, unittest.TestCase):
    api_key, user = API_KEY, USER

    @classmethod
    def setUpClass(cls):
        slot, cls.lock = claim_slot()
        cls.graphql_port = FIRST_PORT + slot * PORTS_PER_SLOT + GRAPHQL
        cls.folder = os.path.join(TMP, "vennari-writes-%d" % os.getpid())
        out = subprocess.run([SERVER, "start", cls.folder, str(cls.graphql_port), API_KEY],
                             capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            cls.tearDownClass()
            raise AssertionError(out.stdout[-2000:] + out.stderr[-3000:])

    @classmethod
    def tearDownClass(cls):
        subprocess.run([SERVER, "stop", cls.folder], capture_output=True, timeout=60)
        shutil.rmtree(cls.folder, True)
        cls.lock.close()

    def load(self, fixture):
        self.post("/__reset", {})
        self.post("/__data", {"callLogs": [dict(CALL_ROW)], "queueLogs": [dict(QUEUE_ROW)],
                              **fixture})

    def note(self):
        found = self.query("query Q($id: ID!) { findNoteBySessionId(sessionId: $id) "
                           "{ sessionId notes callCategory contactId createdDateTime } }",
                           {"id": "p-1"})["findNoteBySessionId"]
        return found and {k: found[k] for k in ("sessionId", "notes", "callCategory", "contactId")}

    def row(self, kind):
        """The one row of `kind` ("callLogs" or "queueLogs"), as the history page reads it."""
        data = self.query(
            "query Q($input: LogsFilterInput!) { %s(input: $input) { items { id contact_id "
            "contact_name category_id category_name } } }" % kind,
            {"input": {"type": "call", "filter": {"dimensionFilters": []},
                       "pagination": {"rows": 50, "pgnum": 1}}})
        items = data[kind]["items"]
        self.assertEqual(len(items), 1, items)
        return {k: v for k, v in items[0].items() if k != "id"}

    def test_a_write_is_what_the_next_query_reads(self):
        untouched = {"contact_id": None, "contact_name": None, "category_id": None,
                     "category_name": None}
        saved_note = {k: NOTE[k] for k in ("sessionId", "notes", "callCategory", "contactId")}
        categorized = {**untouched, "category_id": "cat-7", "category_name": "Renewal"}
        # (name, fixture, write, what is read afterwards, what it answers)
        cases = [
            ("a saved note", {}, CREATE_NOTE, self.note, saved_note),
            ("a refused note", {"rejectNotes": True}, CREATE_NOTE, self.note, None),
            ("a call's category", {"answers": {"createCallCategory": ACCEPTED,
                                               "categories": CATEGORIES}},
             CALL_CATEGORY, lambda: self.row("callLogs"), categorized),
            ("a queue call's category", {"answers": {"createQueueCategory": ACCEPTED,
                                                     "categories": CATEGORIES}},
             QUEUE_CATEGORY, lambda: self.row("queueLogs"), categorized),
            ("a refused category", {"answers": {"createCallCategory": REFUSED}},
             CALL_CATEGORY, lambda: self.row("callLogs"), untouched),
            ("a call's contact", {}, MAPPING, lambda: self.row("callLogs"),
             {**untouched, "contact_id": "c-1", "contact_name": "Ada Lind"}),
            ("a queue call's contact", {}, QUEUE_MAPPING, lambda: self.row("queueLogs"),
             {**untouched, "contact_id": "c-2", "contact_name": "Bo"}),
            ("a refused contact", {"answers": {"saveContactMapping": REFUSED}}, MAPPING,
             lambda: self.row("callLogs"), untouched),
        ]
        for name, fixture, (document, variables), read, expected in cases:
            with self.subTest(name):
                self.load(fixture)
                self.query(document, variables)
                self.assertEqual(read(), expected)

    def test_a_contact_saved_while_the_call_runs_is_on_the_row_filed_at_its_end(self):
        self.post("/__reset", {})
        self.post("/__data", {"users": {USER: {"id": USER, "firstName": "Dee",
                                               "credentials": [{"username": "demo"}]}}})
        at = time.time()
        event = lambda offset, **fields: self.post(
            "/__call-event", {"callId": "sip-1", "at": at + offset, **fields})
        event(0, event="invite", fromTag="t1", cseq="1 INVITE", to="demo", fromName="",
              platformCallId="p-9", **{"from": "+15550100777"})
        event(1, event="reply", cseq="1 INVITE", status=200)
        self.query(MAPPING[0], {"input": {"callId": "ucd-live-p-9", "contactId": "c-3",
                                          "firstName": "Cy"}})
        event(9, event="bye")
        self.assertEqual(self.row("callLogs"), {"contact_id": "c-3", "contact_name": "Cy",
                                                "category_id": None, "category_name": None})

    def test_a_settings_write_answers_the_user_with_its_default_number(self):
        self.post("/__reset", {})
        self.post("/__data", {"users": {USER: {
            "id": USER, "firstName": "Dee", "lastName": "Lind", "createdAt": "2024-01-01",
            "defaultOutboundCallerId": "+15550100101",
            "numbers": [{"id": "n-1", "name": "Main line", "number": "+15550100101"},
                        {"id": "n-2", "name": "Sales", "number": "+15550100102"}]}}})
        number = "defaultPhoneNumber { name number }"
        fetched = self.query("query Q($id: ID) { userV2(id: $id) { %s } }" % number,
                             {"id": USER})["userV2"]["defaultPhoneNumber"]
        self.assertEqual(fetched, {"name": "Main line", "number": "+15550100101"})
        writes = [
            ("updateUser", "UpdateUserInput!", {"firstName": "Dee", "lastName": "Lind"}),
            ("updateUserPermissions", "UpdateUserSettingsInput!",
             {"voicemail": {"enabled": True, "voicemailToEmailAble": True}}),
            ("updateUserCallActivity", "UpdateUserSettingsInput!", {"autoAnswer": False}),
        ]
        for name, kind, variables in writes:
            with self.subTest(name):
                answer = self.query("mutation M($input: %s) { %s(input: $input) { success "
                                    "value { %s } } }" % (kind, name, number),
                                    {"input": variables})[name]
                self.assertTrue(answer["success"])
                self.assertEqual(answer["value"]["defaultPhoneNumber"], fetched)

    def test_a_private_contact_is_its_creators_alone(self):
        self.post("/__reset", {})
        self.post("/__data", {"users": {USER: {"id": USER, "firstName": "Dee"},
                                        "user-2": {"id": "user-2", "firstName": "Sam"}}})
        create = ("mutation M($input: NonCrmUpsertContactInput!) { nonCrmUpsertContact("
                  "input: $input) { success value { successIds } } }")
        ids = {}
        for kind, number in (("Private", "+15550100201"), ("Shared", "+15550100202")):
            answer = self.query(create, {"input": {"allowPartialMatchContact": False, "contacts": [
                {"firstName": "Wren", "lastName": kind, "entity": "Local", "type": kind,
                 "phones": [{"name": "Primary phone", "number": number}]}]}})
            ids[kind] = answer["nonCrmUpsertContact"]["value"]["successIds"][0]
        # What each reader shows a user: the names it answers.
        readers = {
            "contactsWithFilter": lambda user: [
                c["lastName"] for c in self.query(
                    "query Q($text: String) { contactsWithFilter(text: $text) "
                    "{ contacts { lastName } } }", {"text": "Wren"},
                    user)["contactsWithFilter"]["contacts"]],
            "contacts": lambda user: [c["lastName"] for c in self.query(
                "query Q($text: String) { contacts(text: $text) { lastName } }",
                {"text": "Wren"}, user)["contacts"]],
            "contactsByPhoneNumber": lambda user: [c["lastName"] for c in self.query(
                "query Q($n: String!) { contactsByPhoneNumber(phoneNumber: $n) { lastName } }",
                {"n": "+15550100201"}, user)["contactsByPhoneNumber"]],
            "contact": lambda user: [c["lastName"] for c in [self.query(
                "query Q($id: ID!) { contact(id: $id) { lastName } }", {"id": ids["Private"]},
                user)["contact"]] if c],
        }
        expected = {
            USER: {"contactsWithFilter": ["Private", "Shared"], "contacts": ["Private", "Shared"],
                   "contactsByPhoneNumber": ["Private"], "contact": ["Private"]},
            "user-2": {"contactsWithFilter": ["Shared"], "contacts": ["Shared"],
                       "contactsByPhoneNumber": [], "contact": []},
        }
        for user, answers in expected.items():
            for reader, names in answers.items():
                with self.subTest(user=user, reader=reader):
                    self.assertEqual(readers[reader](user), names)

    def test_a_contact_saved_as_the_form_sends_it_is_found_by_its_whole_number(self):
        # The form sends the national digits as "number" and the whole number as "e164number";
        # the look-ups and the duplicate checks ask with the whole number.
        self.post("/__reset", {})
        self.post("/__data", {"users": {USER: {"id": USER, "firstName": "Dee"}}})
        create = ("mutation M($input: NonCrmUpsertContactInput!) { nonCrmUpsertContact("
                  "input: $input) { success value { successIds partialDuplicateContacts "
                  "{ contacts { id } } } } }")
        phone = {"name": "Primary phone", "number": "2025550301", "e164number": "+12025550301"}
        saved = lambda first: self.query(create, {"input": {
            "allowPartialMatchContact": False, "contacts": [
                {"firstName": first, "lastName": "Vale", "entity": "Local", "type": "Shared",
                 "phones": [phone]}]}})["nonCrmUpsertContact"]["value"]
        first = saved("Ines")["successIds"][0]
        found = self.query(
            "query Q($n: String!) { contactsByPhoneNumber(phoneNumber: $n) { id } }",
            {"n": "+12025550301"})["contactsByPhoneNumber"]
        self.assertEqual([c["id"] for c in found], [first])
        second = saved("Ivo")
        self.assertEqual(second["successIds"], [])
        self.assertEqual(second["partialDuplicateContacts"], [{"contacts": [{"id": first}]}])

    def test_a_voicemail_is_in_its_users_box_alone(self):
        self.post("/__reset", {})
        row = lambda id, user: {"id": id, "userId": user, "customerId": "customer-1",
                                "isRead": False, "duration": 9,
                                "createdAt": "2026-12-01T10:00:00.000Z",
                                "updatedAt": "2026-12-01T10:00:00.000Z"}
        self.post("/__data", {"voicemails": [row("vm-1", USER), row("vm-2", "user-2"),
                                             {**row("vm-3", None), "userId": ""}],
                              "unreadVoicemailCount": 7})
        listed = lambda user: self.query(
            "query Q($limit: Int) { voicemails(limit: $limit) { items { id } unread } }",
            {"limit": 50}, user)["voicemails"]
        for user, ids in ((USER, ["vm-1", "vm-3"]), ("user-2", ["vm-2", "vm-3"])):
            with self.subTest(user=user):
                answer = listed(user)
                self.assertEqual([v["id"] for v in answer["items"]], ids)
                self.assertEqual(answer["unread"], 2)
        # The badge's count: the fixture's, but none for a user whose box is empty.
        count = lambda user: self.query("query Q { getUnreadVoicemailCount { count } }", {},
                                        user)["getUnreadVoicemailCount"]["count"]
        self.assertEqual(count(USER), 7)
        self.post("/__data", {"voicemails": [row("vm-2", "user-2")]})
        self.assertEqual(count(USER), 0)
        self.assertEqual(count("user-2"), 7)

    def test_a_voicemail_drop_is_its_users_and_its_teams_alone(self):
        self.post("/__reset", {})
        drop = lambda key, user, teams: {"fileName": key, "vdRefKey": key, "teamId": teams,
                                         "accountId": "customer-1", "userId": user, "length": 9,
                                         "createdOn": "2026-12-01T10:00:00Z",
                                         "extension": {"type": "tts", "data": "Hello"}}
        self.post("/__data", {
            "users": {USER: {"id": USER, "teamIds": ["team-1"]},
                      "user-2": {"id": "user-2", "teamIds": ["team-2"]},
                      "user-3": {"id": "user-3", "teamIds": ["team-1"]},
                      "user-4": {"id": "user-4", "teamIds": ["team-3"]}},
            "voicemailDrops": [drop("own", USER, None), drop("other", "user-2", None),
                               drop("shared", "user-2", ["team-1"]), drop("nobodys", "", None)]})
        listed = lambda reader, user, teams: [d["vdRefKey"] for d in self.query(
            "query Q($input: ListUserVoiceMailDropInput!) { listUserVoiceMailDrop(input: $input) "
            "{ list { vdRefKey } } }", {"input": {"userId": user, "teamIdList": teams}},
            reader)["listUserVoiceMailDrop"]["list"]]
        fetched = lambda reader: [key for key in ("own", "other", "shared", "nobodys")
                                  if self.query("query Q($input: FetchVoiceMailDropInput!) { "
                                                "fetchVoiceMailDrop(input: $input) { vdRefKey } }",
                                                {"input": {"vdRefKey": key}},
                                                reader)["fetchVoiceMailDrop"]]
        # (signed-in user, the user and teams its list request names, listed, fetched)
        cases = [
            (USER, USER, ["team-1"], ["own", "shared"], ["own", "shared", "nobodys"]),
            (USER, "user-2", ["team-2"], [], ["own", "shared", "nobodys"]),
            ("user-2", "user-2", ["team-2"], ["other"], ["other", "shared", "nobodys"]),
            ("user-3", "user-3", ["team-1"], ["shared"], ["shared", "nobodys"]),
            ("user-3", USER, ["team-1"], ["shared"], ["shared", "nobodys"]),
            # Not of the team the request names: its drop is held back.
            ("user-4", "user-4", ["team-1"], [], ["nobodys"]),
        ]
        for reader, user, teams, drops, keys in cases:
            with self.subTest(reader=reader, user=user):
                self.assertEqual(listed(reader, user, teams), drops)
                self.assertEqual(fetched(reader), keys)


if __name__ == "__main__":
    unittest.main()
