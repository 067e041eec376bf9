// The history rows as the lists draw them: titles, number lines, avatars, lengths, chips,
// running times, the supervisor buttons' rule and the grouping by local day.
#include <gtest/gtest.h>

#include "app/features/history/presentation/history_rows.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::history {
namespace {

using namespace std::chrono_literals;

// An invalid QVariant converts to an empty string, so a check for empty text also passes when the
// row never set that role.
QString s(const Row& row, const char* role) {
    return row.value(role).toString();
}

// Builds the time in the machine's own zone, so that expectations about local days and hours hold
// wherever the tests run.
DateTime localAt(int year, int month, int day, int hour, int minute) {
    return fromLocalCivil({year, month, day, hour, minute, 0, 0});
}

TEST(HistoryRows, InitialsTakeNamesThenTheFallbackThenTheNumber) {
    struct Case {
        const char* first;
        const char* last;
        const char* number;
        const char* fallback;
        const char* initials;
    };
    // Names win, then the fallback, then the number. "1x" does not begin with a letter, so it
    // gives way to "IB"; with no fallback "+14155551001" yields its last two digits, "01". A
    // number without digits, "abc", gives its first letter, and nothing at all gives "?".
    for (const auto& c :
         {Case{"Jordan", "Lee", "", "", "JL"}, Case{" jordan ", "", "", "IB", "J"},
          Case{"1x", "", "+14155551001", "IB", "IB"}, Case{"", "", "+14155551001", "", "01"},
          Case{"", "", "7", "", "7"}, Case{"", "", "", "", "?"}, Case{"", "", "abc", "", "A"}}) {
        EXPECT_EQ(entityInitials(c.first, c.last, c.number, c.fallback), c.initials)
            << c.first << "/" << c.last << "/" << c.number;
    }
}

TEST(HistoryRows, RunningTimesAndQueueChips) {
    // Seconds are padded to two digits, minutes are not, and hours are padded but appear only when
    // needed: 3725 is 3600 + 120 + 5. Hours wrap after a day, so 90000 seconds, or 25 hours, read
    // as 01h. A negative time, as from clocks that disagree, is held at zero.
    for (auto [seconds, text] :
         {std::pair{5LL, "0m 05s"}, std::pair{65LL, "1m 05s"}, std::pair{3725LL, "01h 2m 05s"},
          std::pair{90000LL, "01h 0m 00s"}, std::pair{-3LL, "0m 00s"}})
        EXPECT_EQ(runningTime(seconds), text) << seconds;
    // Pins one colour exactly, so a change in how names map to colours is noticed even if it stays
    // consistent with itself.
    EXPECT_EQ(queueChipColor("support"), "#7c5cfc");
    // Case and surrounding spaces must not matter, or one queue would get different colours
    // depending on how its name was typed.
    for (const char* name : {"Support", " SUPPORT ", "support"})
        EXPECT_EQ(queueChipColor(name), queueChipColor("support")) << name;
    EXPECT_NE(queueChipColor("Sales"), queueChipColor("support"));
}

// Leaves out contact, numbers and duration, so each test adds just the fields whose effect it
// checks and the rest exercise the fallbacks.
Call call(const std::string& direction, const std::string& status) {
    Call c;
    c.callId = "call-1";
    c.direction = direction;
    c.status = status;
    c.typeName = "external";
    return c;
}

TEST(HistoryRows, ADirectRowNamesTheContactOrTheNumberOrItsDirection) {
    Call named = call("INBOUND", "COMPLETED");
    // The spaces around the name check that the title is trimmed. The mapping also carries an id,
    // and the row can open the contact.
    named.contactMapping = ContactMapping{"c-1", " Jordan Lee "};
    named.callerPhoneNumber = "+14155550100";
    named.calleePhoneNumber = "+14155551001";
    // Call lengths are written differently from running times: 3725 seconds give "1h 2m 5s" here,
    // without padding.
    named.duration = 3725;
    Row row = directCallRow(named, true);
    EXPECT_EQ(s(row, "title"), "Jordan Lee");
    EXPECT_EQ(s(row, "number"), "+14155551001") << "the callee's number when there is one";
    EXPECT_EQ(s(row, "subtitle").toStdString(),
              PhoneNumberFormatter::formatPhoneNumber("+14155551001"));
    EXPECT_EQ(s(row, "initials"), "JL");
    EXPECT_EQ(s(row, "length"), "1h 2m 5s");
    EXPECT_TRUE(row.value("canOpenContact").toBool());

    struct Case {
        const char* direction;
        const char* status;
        const char* label;
        RowDirection::Value kind;
        const char* initials;
    };
    // A missed call changes the label and the direction shown, but its initials still follow the
    // direction it was made in, so a missed inbound call keeps "IB".
    for (const auto& c :
         {Case{"INBOUND", "COMPLETED", "Inbound Direct", RowDirection::Inbound, "IB"},
          Case{"OUTBOUND", "COMPLETED", "Outbound Direct", RowDirection::Outbound, "OB"},
          Case{"INBOUND", "MISSED", "Missed Direct", RowDirection::Missed, "IB"}}) {
        Call plain = call(c.direction, c.status);
        // With no contact the number moves up into the title, and the direction label takes the
        // subtitle that would otherwise repeat it.
        plain.callerPhoneNumber = "+14155552222";
        Row r = directCallRow(plain, true);
        EXPECT_EQ(s(r, "title").toStdString(),
                  PhoneNumberFormatter::formatPhoneNumber("+14155552222"))
            << "the caller's number when there is no callee's";
        EXPECT_EQ(s(r, "subtitle"), c.label);
        EXPECT_EQ(r.value("direction").toInt(), c.kind);
        EXPECT_EQ(s(r, "initials"), c.initials);
        EXPECT_EQ(s(r, "length"), "0s");
        EXPECT_FALSE(r.value("canOpenContact").toBool());
    }

    // Neither contact nor number is set, which is the last fallback for the title.
    Call bare = call("OUTBOUND", "COMPLETED");
    EXPECT_EQ(s(directCallRow(bare, true), "title"), "Unavailable");
    Call extension = call("INBOUND", "COMPLETED");
    extension.contactMapping = ContactMapping{std::nullopt, "Sam Ops"};
    // A short number is taken as an extension and shown as it stands instead of being formatted as
    // a phone number.
    extension.calleePhoneNumber = "1042";
    // Parts that are zero are dropped, so 60 seconds read "1m" and not "1m 0s"; only a length of
    // zero keeps its "0s".
    extension.duration = 60;
    Row ext = directCallRow(extension, true);
    EXPECT_EQ(s(ext, "subtitle"), "Ext: 1042");
    EXPECT_EQ(s(ext, "length"), "1m");
    Call internal = call("INBOUND", "COMPLETED");
    internal.typeName = "internal";
    EXPECT_FALSE(directCallRow(internal, true).value("canMessage").toBool());
    EXPECT_FALSE(directCallRow(call("INBOUND", "COMPLETED"), false).value("canMessage").toBool());
}

TEST(HistoryRows, AQueueRowWithoutARealNameShowsItsNumberAndAnAbandonedCallSaysSo) {
    QueueCall q;
    q.createdAtId = "q-1";
    q.queueName = " Support ";
    q.contactNumber = "+14155552101";
    q.status = "COMPLETED";
    q.length = 95;
    // Each of these counts as no name: the placeholder in either case, a name made only of digits,
    // and empty text. The title then falls back to the number and the initials to the direction.
    for (const char* name : {"UNKNOWN", "unknown", "1234", ""}) {
        q.contactName = name;
        Row row = queueCallRow(q, true);
        EXPECT_EQ(s(row, "title").toStdString(),
                  PhoneNumberFormatter::formatPhoneNumber("+14155552101"))
            << name;
        EXPECT_EQ(s(row, "subtitle"), "Queue call") << name;
        EXPECT_EQ(s(row, "initials"), "IB") << name;
    }
    q.contactName = "Sam Carter";
    Row named = queueCallRow(q, true);
    EXPECT_EQ(s(named, "title"), "Sam Carter");
    EXPECT_EQ(s(named, "initials"), "SC");
    // The chip's text is trimmed and put in capitals, while its colour still matches that of the
    // plain lower-case name.
    EXPECT_EQ(s(named, "queueName"), "SUPPORT");
    EXPECT_EQ(s(named, "chipColor"), queueChipColor("support"));
    EXPECT_EQ(s(named, "length"), "1m 35s");
    EXPECT_EQ(named.value("direction").toInt(), RowDirection::Inbound);
    // The length of 95 seconds is still set from above, so this also shows that a missed status
    // replaces the length with a word instead of showing the time.
    q.status = "MISSED";
    q.contactName = std::nullopt;
    Row abandoned = queueCallRow(q, true);
    EXPECT_EQ(s(abandoned, "length"), "ABANDONED");
    EXPECT_EQ(s(abandoned, "subtitle"), "Abandoned call");
    EXPECT_TRUE(abandoned.value("abandoned").toBool());
    EXPECT_EQ(abandoned.value("direction").toInt(), RowDirection::Missed);
}

TEST(HistoryRows, AVoicemailRowTitleNumberLineAndActions) {
    Voicemail v;
    v.id = "vm-1";
    v.callerId = "+14155551002";
    // The placeholder name is treated as no name: the title becomes the formatted caller id and
    // the initials fall back to "VM".
    v.callerIdName = "UNKNOWN";
    v.number = "+14155551002";
    v.duration = 21;
    Row row = voicemailRow(v, true);
    EXPECT_EQ(s(row, "title").toStdString(),
              PhoneNumberFormatter::formatStaticPhoneNumber("+14155551002"));
    EXPECT_EQ(s(row, "subtitle"), "Voicemail");
    EXPECT_EQ(s(row, "initials"), "VM");
    EXPECT_TRUE(row.value("isNew").toBool()) << "no read flag counts as unread";
    EXPECT_EQ(s(row, "length"), "21s");

    v.callerIdName = "Priya Shah";
    v.isRead = true;
    row = voicemailRow(v, true);
    EXPECT_EQ(s(row, "title"), "Priya Shah");
    EXPECT_EQ(s(row, "initials"), "PS");
    EXPECT_FALSE(row.value("isNew").toBool());

    // The number field is still set here, yet the title is "Unknown": the title draws on the
    // caller id and its name, not on the number to call back.
    v.callerId = std::nullopt;
    v.callerIdName = std::nullopt;
    EXPECT_EQ(s(voicemailRow(v, true), "title"), "Unknown");

    // Seven and eight characters sit on either side of the limit for messaging. Calling has no
    // such limit, so a short number can still be called.
    for (auto [number, messageable] : {std::pair{"1234567", false}, std::pair{"12345678", true}}) {
        v.number = number;
        EXPECT_EQ(voicemailRow(v, true).value("canMessage").toBool(), messageable) << number;
        EXPECT_TRUE(voicemailRow(v, true).value("canCall").toBool());
    }
    v.number = std::nullopt;
    EXPECT_FALSE(voicemailRow(v, true).value("canCall").toBool());
    EXPECT_FALSE(voicemailRow(v, false).value("canMessage").toBool());
}

TEST(HistoryRows, LiveFeedCardsCountTheirTimesAndGateTheSupervisorButtons) {
    // A fixed creation time lets the running times be worked out exactly, since the row is given
    // its current time by the caller.
    const DateTime created = localAt(2026, 12, 16, 10, 0);
    LiveFeed waiting;
    waiting.callId = "live-1";
    waiting.status = "PENDING";
    waiting.direction = "INBOUND";
    waiting.createdAt = created;
    // Differs from ownUserId below, which makes this another agent's call, the kind that may be
    // supervised.
    waiting.userId = "u-2";
    // Every condition for the supervisor buttons is met here, so each case below can spoil one and
    // show that it alone disables them.
    const LiveFeedRights admin{.supervisorOrAdmin = true, .mwbSetting = true, .ownUserId = "u-1"};
    Row row = liveFeedRow(waiting, created + 5s, admin);
    EXPECT_EQ(s(row, "runningTime"), "Waiting for 0m 05s");
    EXPECT_TRUE(s(row, "startTime").isEmpty()) << "a waiting call shows no start time";
    EXPECT_EQ(row.value("direction").toInt(), RowDirection::Inbound);

    // Once answered, time runs from the answer and not from the creation: 125 - 60 = 65 seconds,
    // or 1m 05s, where counting from creation would give 2m 05s. The lower-case direction checks
    // that case is ignored.
    LiveFeed talking = waiting;
    talking.status = "call_resolved";
    talking.answeredAt = created + 60s;
    talking.direction = "outbound";
    row = liveFeedRow(talking, created + 125s, admin);
    EXPECT_EQ(s(row, "runningTime"), "Talking for 1m 05s");
    EXPECT_EQ(row.value("direction").toInt(), RowDirection::Outbound);
    EXPECT_FALSE(s(row, "startTime").isEmpty());

    struct Case {
        const char* name;
        // Edits the entry and the rights in place, so one table can cover conditions that live in
        // either.
        std::function<void(LiveFeed&, LiveFeedRights&)> change;
        bool enabled;
    };
    // An internal call is normally closed to supervisors, but an interaction id marks it as a
    // queue call and opens it again; the two internal cases differ only in that id.
    const std::vector<Case> cases{
        {"another agent's call", [](LiveFeed&, LiveFeedRights&) {}, true},
        {"the user's own call", [](LiveFeed& e, LiveFeedRights&) { e.userId = "u-1"; }, false},
        {"internal without interaction",
         [](LiveFeed& e, LiveFeedRights&) { e.callScope = "internal"; }, false},
        {"internal queue call",
         [](LiveFeed& e, LiveFeedRights&) {
             e.callScope = "internal";
             e.interactionId = "int-1";
         },
         true},
        {"setting off", [](LiveFeed&, LiveFeedRights& r) { r.mwbSetting = false; }, false},
        {"an agent", [](LiveFeed&, LiveFeedRights& r) { r.supervisorOrAdmin = false; }, false},
        {"a plan without it", [](LiveFeed&, LiveFeedRights& r) { r.mwbPlanRestricted = true; },
         false},
    };
    for (const auto& c : cases) {
        // Both are copied afresh for each case, or one case's change would carry over into the
        // next.
        LiveFeed entry = talking;
        LiveFeedRights rights = admin;
        c.change(entry, rights);
        EXPECT_EQ(liveFeedRow(entry, created, rights).value("mwbEnabled").toBool(), c.enabled)
            << c.name;
    }

    // The desk-phone marker's notes: the user's own call, with notes kept in the softphone.
    struct NotesCase {
        const char* name;
        const char* phoneType;  // a desk phone's maker, else none
        const char* userId;
        bool notesInSoftphone;
        bool notes;
    };
    // Notes need all three conditions together: a desk phone, the user's own call and notes kept
    // in the softphone. The last three cases each break one of them.
    for (const NotesCase& c :
         {NotesCase{"own desk-phone call", "Yealink", "u-1", true, true},
          NotesCase{"another agent's desk-phone call", "Polycom", "u-2", true, false},
          NotesCase{"notes kept in the CRM", "Yealink", "u-1", false, false},
          NotesCase{"own softphone call", "", "u-1", true, false}}) {
        LiveFeed entry = talking;
        // Stays "softphone" in every case, which shows that the phone type, not the device type,
        // decides the desk-phone marker.
        entry.deviceType = "softphone";
        entry.phoneType = c.phoneType;
        entry.userId = c.userId;
        LiveFeedRights rights = admin;
        rights.notesInSoftphone = c.notesInSoftphone;
        row = liveFeedRow(entry, created, rights);
        // The first character of an empty C string is its terminating zero, so this expects the
        // marker exactly when a maker is given.
        EXPECT_EQ(row.value("deskPhone").toBool(), *c.phoneType != 0) << c.name;
        EXPECT_EQ(row.value("deskPhoneNotes").toBool(), c.notes) << c.name;
    }

    // The interaction id turns the card into a queue call: the queue's number stands on the
    // caller's side, and with no caller name set that side reads "Unavailable".
    LiveFeed queue = talking;
    queue.interactionId = "int-9";
    queue.queueNumber = "+14155550199";
    queue.calleeName = "Jordan Lee";
    row = liveFeedRow(queue, created, admin);
    EXPECT_EQ(s(row, "label"), "Queue Call");
    EXPECT_EQ(s(row, "callerKind"), "queue");
    EXPECT_EQ(s(row, "callerNumber").toStdString(),
              PhoneNumberFormatter::formatPhoneNumber("+14155550199"));
    EXPECT_EQ(s(row, "calleeInitials"), "JL");
    EXPECT_EQ(s(row, "callerName"), "Unavailable");
}

TEST(HistoryRows, ACampaignsStatusCountersAndActionsFollowItsFlagsDatesAndTheRole) {
    // Midday in mid-December lies inside the period below, and after the earlier end date, in
    // every time zone, although those dates are in UTC and this one is local.
    const DateTime now = localAt(2026, 12, 16, 12, 0);
    struct Case {
        const char* name;
        std::optional<bool> active;
        // Unset is a third state that counts as not being a draft, as the startable case shows.
        std::optional<bool> draft;
        const char* start;
        const char* end;
        const char* role;
        const char* statusText;
        bool canStart;
        bool canStop;
    };
    const char* from = "2026-12-01T00:00:00.000Z";
    const char* to = "2026-12-31T23:59:59.000Z";
    // Draft wins over active in the status text, yet an active draft can still be stopped.
    // Starting needs more: not active, not a draft, dates that can be read, an end not yet passed,
    // and a supervisor or admin. An agent may do neither, even on a running campaign.
    for (const auto& c : {
             Case{"running", true, false, from, to, "ADMIN", "ACTIVE", false, true},
             Case{"active draft", true, true, from, to, "ADMIN", "DRAFT", false, true},
             Case{"startable", false, std::nullopt, from, to, "SUPERVISOR", "INACTIVE", true,
                  false},
             Case{"ended", false, false, from, "2026-12-10T00:00:00.000Z", "ADMIN", "INACTIVE",
                  false, false},
             Case{"no dates", false, false, "", "", "ADMIN", "INACTIVE", false, false},
             Case{"bad date", false, false, "soon", to, "ADMIN", "INACTIVE", false, false},
             Case{"draft", false, true, from, to, "ADMIN", "DRAFT", false, false},
             Case{"agent", true, false, from, to, "AGENT", "ACTIVE", false, false},
         }) {
        Campaign campaign;
        campaign.campaignId = "camp-1";
        campaign.campaignName = "December renewals";
        campaign.active = c.active;
        campaign.isDraft = c.draft;
        // Empty text leaves the date unset, which is a different case from "soon", a date that is
        // set but cannot be parsed. Both rule out starting.
        if (*c.start)
            campaign.startDate = c.start;
        if (*c.end)
            campaign.endDate = c.end;
        campaign.agentCount = 2;
        campaign.contactCount = 3;
        const Row row = campaignRow(campaign, c.role, now);
        EXPECT_EQ(s(row, "statusText"), c.statusText) << c.name;
        // The pill's colour follows the status the row decides, its text beside it.
        const auto status = std::string(c.statusText) == "ACTIVE"  ? CampaignStatus::Active
                            : std::string(c.statusText) == "DRAFT" ? CampaignStatus::Draft
                                                                   : CampaignStatus::Inactive;
        EXPECT_EQ(row.value("status").toInt(), status) << c.name;
        EXPECT_EQ(row.value("canStart").toBool(), c.canStart) << c.name;
        EXPECT_EQ(row.value("canStop").toBool(), c.canStop) << c.name;
        // An agent is shown the contacts alone; the number of agents is left to the managing
        // roles.
        EXPECT_EQ(s(row, "counters"),
                  std::string(c.role) == "AGENT" ? "3 Contacts" : "2 Agents | 3 Contacts")
            << c.name;
    }
    Campaign other;
    other.contactCount = 3;
    EXPECT_EQ(s(campaignRow(other, "VIEWER", now), "counters"), "") << "other roles see no counts";
}

TEST(HistoryRows, CampaignCallStatusAndInitials) {
    struct Case {
        const char* outcome;
        CampaignCallStatus::Value status;
        const char* text;
    };
    // Outcomes are matched without regard to case, and whatever is not recognised, even an empty
    // outcome, falls through to failed. A new outcome would therefore show as failed until it is
    // mapped.
    for (const auto& c : {Case{"Call Answered", CampaignCallStatus::Done, "done"},
                          Case{"CALL ANSWERED", CampaignCallStatus::Done, "done"},
                          Case{"In Progress", CampaignCallStatus::Ongoing, "ongoing"},
                          Case{"upcoming", CampaignCallStatus::Upcoming, "upcoming"},
                          Case{"No Answer", CampaignCallStatus::Failed, "failed"},
                          Case{"Time Out", CampaignCallStatus::Failed, "failed"},
                          Case{"", CampaignCallStatus::Failed, "failed"}}) {
        EXPECT_EQ(campaignCallStatus(c.outcome), c.status) << c.outcome;
        EXPECT_EQ(campaignCallStatusText(c.status), c.text) << c.outcome;
    }
    // The rules differ from those for call rows. Two or more words give the first letters of the
    // first two, so "john smith jr" is "JS" and not "JJ". A single word gives its first two
    // letters, unless it has just three, as "Bob" does, and is then kept whole.
    for (auto [name, initials] :
         {std::pair{"John Smith", "JS"}, std::pair{"Madonna", "MA"}, std::pair{"Bob", "BOB"},
          std::pair{"  john   smith  jr", "JS"}, std::pair{"", ""}, std::pair{"cher", "CH"}})
        EXPECT_EQ(campaignInitials(name), initials) << name;
}

// Sets names and numbers but no duration, event time or phone type; the tests add those where they
// matter.
CampaignCall campaignCall(const std::string& outcome) {
    CampaignCall c;
    c.callId = "cc-1";
    c.contactName = "Hana Kim";
    c.contactPrimaryNumber = "+14155553001";
    c.userName = "Avery Agent";
    c.campaignDDI = "+14155550150";
    c.dialledAt = "2026-12-16T09:15:00.000Z";
    c.outcome = outcome;
    return c;
}

TEST(HistoryRows, ACampaignCallRowShowsItsResultAndGatesTheSupervisorMenu) {
    const DateTime now = parseDateTime("2026-12-16T09:20:00Z").value();
    CampaignCall done = campaignCall("Call Answered");
    // 125 seconds are 2 minutes and 5 seconds, written here as a padded clock time with a trailing
    // s, a third format beside call lengths and running times.
    done.duration = 125;
    const Row doneRow = campaignCallRow(done, true, true, now);
    EXPECT_EQ(doneRow.value("status").toInt(), CampaignCallStatus::Done);
    EXPECT_EQ(s(doneRow, "statusText"), "done");
    EXPECT_EQ(s(doneRow, "trailing"), "02:05s");
    EXPECT_EQ(s(doneRow, "statusLabel"), "Call Answered");
    EXPECT_EQ(s(doneRow, "contactInitials"), "HK");
    EXPECT_EQ(s(doneRow, "contactNumber").toStdString(),
              PhoneNumberFormatter::formatPhoneNumber("+14155553001"));

    CampaignCall running = campaignCall("In Progress");
    // The running time counts from this event and not from dialledAt. With now at 09:20 and
    // dialling at 09:15, counting from dialling would give 5m 00s instead of 1m 05s.
    running.eventDateTime = now - 65s;
    EXPECT_EQ(s(campaignCallRow(running, false, true, now), "statusLabel"), "In Progress 1m 05s");
    EXPECT_EQ(s(campaignCallRow(running, true, true, now), "trailing"), "Ongoing");
    CampaignCall failed = campaignCall("No Answer");
    EXPECT_EQ(s(campaignCallRow(failed, true, true, now), "trailing"), "No Answer");

    CampaignCall unnamed = campaignCall("No Answer");
    // The agent's number is taken from campaignDDI, so clearing both fields turns name and number
    // into "Unknown". The initials stay empty; they are not made from that placeholder word.
    unnamed.userName.reset();
    unnamed.campaignDDI.reset();
    const Row unknown = campaignCallRow(unnamed, false, true, now);
    EXPECT_EQ(s(unknown, "agentName"), "Unknown");
    EXPECT_EQ(s(unknown, "agentNumber"), "Unknown");
    EXPECT_EQ(s(unknown, "agentInitials"), "");

    // Monitor, whisper and barge: a supervisor's running softphone call, with the company's
    // setting on.
    struct Case {
        const char* outcome;
        std::optional<std::string> phoneType;
        bool agent;
        bool mwb;
        bool menu;
    };
    // A missing phone type is treated like a softphone, and a desk phone is recognised whatever
    // the case of its maker's name. The last three cases each drop one other condition: the
    // setting, the supervisor's role, or the call still running.
    for (const auto& c : {Case{"In Progress", std::nullopt, false, true, true},
                          Case{"In Progress", "softphone", false, true, true},
                          Case{"In Progress", "Yealink", false, true, false},
                          Case{"In Progress", "POLYCOM", false, true, false},
                          Case{"In Progress", std::nullopt, false, false, false},
                          Case{"In Progress", std::nullopt, true, true, false},
                          Case{"Call Answered", std::nullopt, false, true, false}}) {
        CampaignCall call = campaignCall(c.outcome);
        call.phoneType = c.phoneType;
        EXPECT_EQ(campaignCallRow(call, c.agent, c.mwb, now).value("canSupervise").toBool(), c.menu)
            << c.outcome << " " << c.phoneType.value_or("-") << " agent=" << c.agent;
    }

    // Only an id and a number are given, and the missing contact name stays empty instead of
    // becoming "Unknown". There is no call yet, so there is nothing to supervise.
    UpcomingCall next;
    next.contactId = "k-1";
    next.primaryNumber = "+14155553003";
    const Row upcoming = upcomingCallRow(next);
    EXPECT_EQ(upcoming.value("status").toInt(), CampaignCallStatus::Upcoming);
    EXPECT_EQ(s(upcoming, "statusText"), "upcoming");
    EXPECT_EQ(s(upcoming, "contactName"), "");
    EXPECT_FALSE(upcoming.value("canSupervise").toBool());
}

TEST(HistoryRows, RowsGroupByLocalDayNewestFirst) {
    // The real clock is read because groupedByDay takes no current time; the "Today" label can
    // only be checked with a row dated on the actual day.
    const auto now = toLocalCivil(nowDateTime());
    const DateTime todayNoon = localAt(now.year, now.month, now.day, 12, 0);
    std::vector<DatedRow> rows;
    auto add = [&](const char* key, DateTime at) {
        Row row;
        row["key"] = key;
        rows.push_back({at, row});
    };
    // Added out of order so that sorting has work to do. This row and "early" are just two minutes
    // apart but fall on either side of midnight, so they must land in different days.
    add("late", localAt(2025, 3, 4, 23, 59));
    add("today", todayNoon);
    add("early", localAt(2025, 3, 5, 0, 1));
    add("later", localAt(2025, 3, 5, 9, 30));
    const auto grouped = groupedByDay(rows);
    ASSERT_EQ(grouped.size(), 4u);
    QStringList keys, days;
    for (const auto& row : grouped) {
        keys << s(row, "key");
        days << s(row, "day");
    }
    EXPECT_EQ(keys, (QStringList{"today", "later", "early", "late"}));
    // The year is left out for days in the current year, so the expected text depends on the year
    // in which the test runs.
    EXPECT_EQ(days, (QStringList{"Today", now.year == 2025 ? "March 05" : "March 05, 2025",
                                 now.year == 2025 ? "March 05" : "March 05, 2025",
                                 now.year == 2025 ? "March 04" : "March 04, 2025"}));
    // The flags mark the edges of each day's group. The two rows of 5 March share one: "later"
    // opens it and "early" closes it, while a row alone in its day is both first and last.
    const auto flags = [&](size_t i) {
        return std::pair{grouped[i].value("firstOfDay").toBool(),
                         grouped[i].value("lastOfDay").toBool()};
    };
    EXPECT_EQ(flags(0), std::pair(true, true));
    EXPECT_EQ(flags(1), std::pair(true, false));
    EXPECT_EQ(flags(2), std::pair(false, true));
    EXPECT_EQ(flags(3), std::pair(true, true));
}

}  // namespace
}  // namespace vennari::history
