// The call history's rules that need no service: the held calls and the store watch of a list, the
// local search match of direct calls, the queue-interaction outcome rules of live events, the live
// feed's entry conversion, short names and desk-phone test, the filter holders, the CRM link's
// scheme check, the voicemail download's file name, and the campaign calls' JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/features/campaigns/domain/entities/campaign_call.h"
#include "app/features/history/bloc/call_activity/call_activity_bloc.h"
#include "app/features/history/bloc/call_activity/call_list_slice.h"
#include "app/features/history/bloc/call_activity/held_calls.h"
#include "app/features/history/bloc/live_feed/live_feed_bloc.h"
#include "app/features/history/data/call_activity/history_context.h"
#include "app/features/history/data/call_activity/user_logs.h"
#include "app/features/history/data/voicemail/voicemail_download.h"
#include "app/graphql/simdjson.h"
#include "app/utils/date_time_text.h"
#include "app/utils/formatter.h"

namespace vennari {
namespace {

// The call lists ask the service for the token's user only: without one the fetch fails before
// any request goes out.
TEST(HistoryContextRules, TheTokensUserIdIsRequired) {
    HistoryContext context;
    std::optional<std::string> id = "u-1";
    // The lambda holds id by reference, so the reset further down changes what the next lookup
    // gives without setting tokenUserId again.
    context.tokenUserId = [&id]() -> QCoro::Task<std::optional<std::string>> { co_return id; };
    std::string got;
    bool failed = false;
    // QCoro tasks start running when called, and nothing here suspends, so read() has finished
    // when it returns and the expectations after it need no event loop.
    auto read = [&]() -> QCoro::Task<> {
        try {
            // A failure inside a QCoro task is thrown again where the task is awaited, so the
            // co_await has to stand inside the try along with the call.
            auto pending = context.requireTokenUserId();
            got = co_await std::move(pending);
        } catch (const std::runtime_error&) {
            failed = true;
        }
    };
    read();
    EXPECT_EQ(got, "u-1");
    EXPECT_FALSE(failed);
    id.reset();
    // The first read left "u-1" in got; without clearing it the emptiness check below would fail
    // even though the second read assigned nothing.
    got.clear();
    read();
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(failed);
}

// A call service's log query for the signed-in user: asked only while signed in and with the
// token's user id, the answer converted; every failure logged and giving nothing.
TEST(HistoryContextRules, AUserLogQueryNeedsTheSignInAndTheTokensUserId) {
    // An empty asked means the query was never made, an empty result that no value came back. They
    // are kept apart because a failing query is asked and still gives nothing.
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<std::string> tokenUser;
        bool queryFails;
        int answer;
        std::optional<std::string> asked;  // the user id the query was made with
        std::optional<int> result;
        std::string logged;
    };
    // Being signed out is silent, while a missing user id is logged. The answer 7 becomes 70
    // through the converter; the answer 0 is converted to nothing, which is no failure and leaves
    // the log empty.
    const Case cases[] = {
        {"signed out", false, "u-1", false, 7, std::nullopt, std::nullopt, ""},
        {"no user id", true, std::nullopt, false, 7, std::nullopt, std::nullopt,
         "Exception: User ID not found"},
        {"query fails", true, "u-1", true, 7, "u-1", std::nullopt, "no answer"},
        {"answered", true, "u-1", false, 7, "u-1", 70, ""},
        {"nothing to convert", true, "u-1", false, 0, "u-1", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        HistoryContext context;
        context.isLoggedIn = [&] { return c.signedIn; };
        context.tokenUserId = [&]() -> QCoro::Task<std::optional<std::string>> {
            co_return c.tokenUser;
        };
        // These start empty for each case, so a value from an earlier case cannot pass for this
        // one's.
        std::optional<std::string> asked;
        std::string logged;
        std::optional<int> result;
        auto run = [&]() -> QCoro::Task<> {
            // userLogs takes the query, the converter and the failure logger in that order. There
            // is no try around it: a failure is expected back as a logged text and an empty
            // optional, not as an exception.
            auto pending = userLogs<int, int>(
                context,
                [&](const std::string& userId) -> QCoro::Task<int> {
                    // Noted before the throw, so the "query fails" case still shows which user id
                    // reached the query.
                    asked = userId;
                    if (c.queryFails)
                        throw std::runtime_error("no answer");
                    co_return c.answer;
                },
                [](const int& answer) -> std::optional<int> {
                    return answer ? std::optional<int>(answer * 10) : std::nullopt;
                },
                [&](const std::string& failure) { logged = failure; });
            result = co_await std::move(pending);
        };
        run();
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(logged, c.logged) << c.name;
    }
}

// The held calls of a list: an equal entry is held once, another entry of the same call is held
// but not listed, a finished call goes in front, and the store's list replaces the rest.
struct HeldEntry {
    std::string id;
    std::string text;
    // Equality compares the text as well as the id, so {"a", "1"} and {"a", "2"} are two different
    // entries of one call. The held calls need both notions: equality for holding an entry once,
    // the key for listing a call once.
    bool operator==(const HeldEntry&) const = default;
};
// The view points into the entry's own id, so it is valid only while that entry lives unchanged.
std::string_view heldKey(const HeldEntry& e) {
    return e.id;
}

TEST(HeldCalls, HoldsEachEntryOnceAndListsTheFirstOfEachCall) {
    HeldCalls<HeldEntry, &heldKey> held;
    const HeldEntry a{"a", "1"}, aLater{"a", "2"}, b{"b", "1"}, c{"c", "1"};
    held.add({a, b});
    // The equal a is not held again, aLater is held behind a without being listed, and c is new,
    // so the list reads a, b, c.
    held.add({a, aLater, c});
    EXPECT_EQ(held.all(), (std::vector<HeldEntry>{a, b, c})) << "the first entry of a wins";
    // c is held already, at the end; putting it in front moves it there instead of listing it
    // twice.
    held.prepend(c);
    EXPECT_EQ(held.all(), (std::vector<HeldEntry>{c, a, b}));
    // With aLater in front, it is the first entry met for the key "a", so it is listed and the
    // older a is hidden: aLater, c, b.
    held.prepend(aLater);
    EXPECT_EQ(held.all(), (std::vector<HeldEntry>{aLater, c, b}))
        << "the entry put in front is the one listed";
    held.replace({b});
    EXPECT_EQ(held.all(), (std::vector<HeldEntry>{b}));
    held.clear();
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(held.all().empty());
}

// A list's watch on the store: each list the store tells replaces the calls held, until a new
// watch or a cancel; a finished call goes in front and to the store; an empty list is shown
// only when nothing is held.
TEST(CallListSlice, TheStoreReplacesTheHeldCallsAndAFinishedCallIsSaved) {
    // The slice's ports refer to store and saved, so both are declared before the list and outlive
    // it.
    BroadcastStream<std::vector<HeldEntry>> store;
    std::vector<HeldEntry> saved;
    // The watch port hands back the stream's subscription. The slice keeps it as
    // storeSubscription, which is what a new watch or a cancel ends.
    CallListSlice<HeldEntry, &heldKey> list(
        {.watchStore = [&](auto onStored) { return store.listen(onStored); },
         .save = [&](const HeldEntry& e) { saved.push_back(e); }});
    const HeldEntry a{"a", "1"}, b{"b", "1"}, c{"c", "1"};
    int shown = 0;
    // Held before the watch and absent from the store's first list, so its disappearance shows
    // that the store's list replaces the held calls and is not merged into them.
    list.held.add({a});
    list.watchStore([&] { ++shown; });
    // The stream delivers within add, so the held calls and the counter can be checked on the next
    // line.
    store.add({b, c});
    EXPECT_EQ(list.held.all(), (std::vector<HeldEntry>{b, c}));
    EXPECT_EQ(shown, 1);

    int shownByTheNewWatch = 0;
    list.watchStore([&] { ++shownByTheNewWatch; });
    store.add({c});
    EXPECT_EQ(shown, 1) << "the first watch was cancelled";
    EXPECT_EQ(shownByTheNewWatch, 1);

    // The two lists told by the store have left the stream empty as well: publishing them is up to
    // the watch's callback, not the slice.
    list.showEmptyIfNone();
    EXPECT_FALSE(list.stream.latest()) << "calls are held: nothing is shown";
    list.keepFinished(a);
    EXPECT_EQ(list.held.all(), (std::vector<HeldEntry>{a, c}));
    EXPECT_EQ(saved, std::vector<HeldEntry>{a});

    // After the cancel the store's {b} must not arrive, so the list stays a, c, with the finished
    // call still in front.
    list.storeSubscription.cancel();
    store.add({b});
    EXPECT_EQ(list.held.all(), (std::vector<HeldEntry>{a, c}));
    list.held.clear();
    list.showEmptyIfNone();
    // There are two levels to check, whether anything was published and whether it holds a list.
    // ASSERT stops the test here because the next line dereferences both.
    ASSERT_TRUE(list.stream.latest() && *list.stream.latest());
    EXPECT_TRUE((*list.stream.latest())->empty());
}

// Builds a call with only the fields the search looks at; an empty optional stands for a callee
// without a name or a number.
Call callee(const std::string& id, OptText name, OptText number) {
    Call c;
    c.callId = id;
    c.calleeName = std::move(name);
    c.calleePhoneNumber = std::move(number);
    return c;
}

// The numbers are compared in their cleaned form, "+14155550101", "4155550199" and
// "+442079460958", but the query's dash is not cleaned away. The fourth call has neither name nor
// number and must be passed over by every query.
TEST(CallSearchMatch, NamesByTextAndNumbersByCleanedDigits) {
    const std::vector<Call> calls{
        callee("1", "Alice Smith", "+1 415-555-0101"),
        callee("2", "Bob", "(415) 555-0199"),
        callee("3", std::nullopt, "+44 20 7946 0958"),
        callee("4", std::nullopt, std::nullopt),
    };
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases{
        {"ali", {"1"}},       // name prefix, any case
        {"SMITH", {"1"}},     // name part
        {"0199", {"2"}},      // number suffix
        {"+44", {"3"}},       // a leading "+" is kept by the cleaning
        {"555-0101", {}},     // a dash never matches: cleaned numbers have none
        {"415", {"1", "2"}},  // inside the number
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        for (const auto& call : CallActivityBloc::filterCallsBySearchQuery(calls, c.query))
            ids.push_back(call.callId);
        // Comparing the whole vectors checks the order too: matches keep the order of the calls
        // given.
        EXPECT_EQ(ids, c.ids) << c.query;
    }
    // Spaces and parentheses go and the leading plus stays, which is what lets the "+44" query
    // match.
    EXPECT_EQ(CallActivityBloc::cleanPhone(" +1 (415) 555 "), "+1415555");
    EXPECT_EQ(CallActivityBloc::cleanPhone(""), "");
}

// The abandoned flag decides when it is there; only without it does missed = 1 count as abandoned.
// An absent flag is therefore not the same as 0: (none, 1) is abandoned and saved, while (0, 1) is
// neither. That last pair is the only one not saved; (0, 0) is not abandoned, yet saved.
TEST(QueueInteractionRules, AbandonedAndSavedByTheEventsFlags) {
    struct Case {
        std::optional<int64_t> abandoned, missed;
        bool wasAbandoned, save;
    };
    const std::vector<Case> cases{
        {0, 1, false, false},  // a missed leg of an interaction someone else answered
        {std::nullopt, 1, true, true},
        {1, 0, true, true},
        {1, 1, true, true},
        {0, 0, false, true},
        {std::nullopt, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallActivityBloc::queueInteractionWasAbandoned("interaction_completed",
                                                                 c.abandoned, c.missed),
                  c.wasAbandoned);
        EXPECT_EQ(CallActivityBloc::shouldSaveQueueInteraction("interaction_completed", c.abandoned,
                                                               c.missed),
                  c.save);
    }
}

// The other party goes into the callee fields even though the call is inbound, and the contact's
// name "Carla" is preferred to the remote caller id "Remote". The row takes its id from
// userCallDataId and its call id from callData. The isMissed flag makes the status MISSED although
// the event type is call_ended.
TEST(LiveCallToHistoryRow, FieldsFromTheEventAndItsFirstContact) {
    const auto result = graphql::LiveCallResult::fromJson(graphql::Json::parse(R"({
        "eventType": "call_ended", "userId": "u-1", "userCallDataId": "ucd-9",
        "vennariMetadata": {"vennari_user_id": "u-1", "first_last_name": "Ursula"},
        "contact": {"data": {"contacts": [{"contactId": "ct-1", "contactName": "Carla"}]}},
        "device": {"type": "softphone"},
        "callData": {"callId": "c-9", "isMissed": 1, "direction": "inbound",
                     "remoteCallerIdName": "Remote", "duration": 7, "firstLastName": "Ursula",
                     "createdOn": "2026-12-16 09:00:00.000000"}})"));
    // The second argument is the consent, which comes out again as consentGranted below.
    const Call call = CallActivityBloc::callFromLiveCall(result, false);
    EXPECT_EQ(call.callId, "c-9");
    EXPECT_EQ(call.id, "ucd-9");
    EXPECT_EQ(call.status, "MISSED");
    EXPECT_EQ(call.calleeName, "Carla");
    EXPECT_EQ(call.contactId, "ct-1");
    EXPECT_EQ(call.callerName, "Ursula");
    EXPECT_EQ(call.typeName, "internal");
    EXPECT_EQ(call.duration, 7);
    EXPECT_EQ(call.consentGranted, false);
    EXPECT_FALSE(call.isRecorded);
}

// The process's time zone for one test, put back after it.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            _old = old;
        setenv("TZ", zone, 1);
        // The C library keeps the zone it last read, so it has to be told to read TZ again after
        // each change.
        tzset();
    }
    // A variable that was not set before is removed again and not given some text, so later tests
    // find the environment as it was.
    ~ZoneForTest() {
        if (_old)
            setenv("TZ", _old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> _old;
};

// The row made from the service's live event is what the call details open with: their header
// shows when the call started (the event's UTC time) in the user's own zone.
TEST(LiveCallToHistoryRow, TheDetailsHeaderShowsWhenTheCallStartedInLocalTime) {
    struct Case {
        const char* zone;
        const char* createdOn;
        const char* header;
    };
    // In December New York is five hours behind UTC, so 20:37 becomes 03:37 PM, and Tokyo is nine
    // ahead, so it becomes 05:37 AM on the next day. The Tokyo case thus checks the date along
    // with the hour.
    const Case cases[] = {
        {"UTC", "2026-12-27 20:37:12.000000", "December 27, 08:37 PM"},
        {"America/New_York", "2026-12-27 20:37:12.000000", "December 27, 03:37 PM"},
        {"Asia/Tokyo", "2026-12-27 20:37:12.000000", "December 28, 05:37 AM"},
    };
    for (const auto& c : cases) {
        // Set before the event is converted and kept until the header is formatted, as the local
        // time depends on the process's zone; it is put back at the end of each turn.
        ZoneForTest zone(c.zone);
        const auto result = graphql::LiveCallResult::fromJson(
            graphql::Json::parse(std::string(R"({"eventType": "call_ended", "userId": "u-1",
                "callData": {"callId": "sbx-call-1", "direction": "inbound",
                             "answeredOn": "2026-12-27 20:37:15.000000", "createdOn": ")") +
                                 c.createdOn + R"("}})"));
        const Call call = CallActivityBloc::callFromLiveCall(result, std::nullopt);
        EXPECT_EQ(Formatter::dateTimeFormat(toIso8601String(call.createdAt), true), c.header)
            << c.zone;
    }
}

// Goes through the record's own JSON reading, so the entry tests cover that step together with
// toLiveFeed.
graphql::CallV2 record(const std::string& json) {
    return graphql::CallV2::fromJson(graphql::Json::parse(json));
}

// For a queue call the queue's name stands as the caller and the real caller, "Caller", as the
// callee; the agent in the record's callee is not shown. For the outbound call the mapped
// contact's name wins over the record's calleeName, and the user's first name is trimmed from "
// Una ".
TEST(LiveFeedEntry, FetchedRecordsBecomeEntriesByCallType) {
    const LiveFeed pendingQueue = LiveFeedRemoteDataSourceImpl::toLiveFeed(record(R"({
        "id": "r1", "callId": "ab12", "status": "PENDING", "direction": "INBOUND",
        "callType": "internal", "interactionId": "i-1", "queueName": "Support",
        "callee": {"__typename": "UserV2", "id": "u-2", "lastName": "Agent", "extension": "201"},
        "caller": {"__typename": "UserV2", "id": "u-3", "lastName": "Caller", "extension": "305"}})"));
    // The key is the call id followed by the direction in lower case, "ab12" and "inbound".
    EXPECT_EQ(pendingQueue.callIdDirection, "ab12inbound");
    EXPECT_EQ(pendingQueue.callerName, "Support");
    EXPECT_EQ(pendingQueue.calleeName, "Caller");
    // This record has no userCallDataId, so its own id is used; the outbound record below has one,
    // and "ucd-2" is taken instead of "r2".
    EXPECT_EQ(pendingQueue.cdrCallId, "r1");
    EXPECT_TRUE(pendingQueue.isPending());
    EXPECT_TRUE(pendingQueue.isQueueCall());

    const LiveFeed outbound = LiveFeedRemoteDataSourceImpl::toLiveFeed(record(R"({
        "id": "r2", "callId": "cd34", "status": "IN_PROGRESS", "direction": "OUTBOUND",
        "callType": "external", "calleeName": "Fallback", "userCallDataId": "ucd-2",
        "contactMapping": {"contactName": "Mapped"},
        "user": {"__typename": "UserV2", "id": "u-1", "firstName": " Una ", "role": "AGENT"}})"));
    EXPECT_EQ(outbound.calleeName, "Mapped");
    EXPECT_EQ(outbound.callerName, "Una");
    EXPECT_EQ(outbound.userRole, "AGENT");
    EXPECT_EQ(outbound.cdrCallId, "ucd-2");
    EXPECT_TRUE(outbound.isInProgress());
    // The record gives no answer time, yet the entry of a call in progress has one later than the
    // epoch.
    EXPECT_EQ(outbound.answeredAt.time_since_epoch().count() > 0, true);
}

TEST(LiveFeedEntry, ShortNamesDeskPhonesAndCopies) {
    // Initials come from the first two words at most, so "lopez" adds nothing. A number or an
    // extension gives "N/A", and a blank name gives "U".
    EXPECT_EQ(formatCallerShortName("anna maria lopez"), "AM");
    EXPECT_EQ(formatCallerShortName("+14155550100"), "N/A");
    EXPECT_EQ(formatCallerShortName("Ext: 201"), "N/A");
    EXPECT_EQ(formatCallerShortName("   "), "U");
    EXPECT_EQ(formatCallerShortName("bob"), "B");
    LiveFeed f;
    f.deviceType = "DESKPHONE";
    // The direction is compared with its case: with the same device type, "outbound" is not a desk
    // phone and "OUTBOUND" is.
    f.direction = "outbound";
    EXPECT_FALSE(f.isDeviceTypeDeskPhone());
    f.direction = "OUTBOUND";
    EXPECT_TRUE(f.isDeviceTypeDeskPhone());
    f.deviceType = "softphone";
    EXPECT_FALSE(f.isDeviceTypeDeskPhone());
    // The phone type is enough by itself, even while the device type still says softphone.
    f.phoneType = "Yealink";
    EXPECT_TRUE(f.isDeviceTypeDeskPhone());
    f.status = "call_ended";
    f.isMissed = 0;
    EXPECT_FALSE(f.isMissedCall());
    LiveFeed g = f;
    g.duration = 5;
    EXPECT_NE(f, g);
    // An empty argument keeps the field, so a copy with nothing given equals the original; the
    // second argument sets the caller's name.
    EXPECT_EQ(f.copyWith(std::nullopt), f);
    EXPECT_EQ(f.copyWith(std::nullopt, "Name").callerName, "Name");
}

// Choosing the missed filter reports its screen each time, even when it is selected already, hence
// "Missed" twice; the incoming filter reports none. The page source stays at the missed tab after
// incoming is chosen, though the state has moved on.
TEST(CallFilters, PageSourceAndTheMissedScreen) {
    std::vector<std::string> screens;
    CallFilterBloc filter([&](const std::string& s) { screens.push_back(s); });
    EXPECT_TRUE(filter.state().allSelected());
    EXPECT_EQ(filter.pageSource(), "historyAllTab");
    filter.add(OnMissedCallFilterEvent{});
    filter.add(OnMissedCallFilterEvent{});
    filter.add(OnIncomingCallFilterEvent{});
    EXPECT_EQ(filter.pageSource(), "historyMissedTab");
    EXPECT_TRUE(filter.state().incomingSelected());
    EXPECT_EQ(screens, (std::vector<std::string>{"Missed", "Missed"}));
    QueueCallFilterBloc queue;
    queue.add(OnAbandonQueueCallFilterEvent{});
    EXPECT_TRUE(queue.state().abandonedSelected());
}

TEST(CrmLink, OnlyWebLinksCount) {
    EXPECT_TRUE(LiveFeedBloc::isWebLink("https://crm.example.test/c/1"));
    EXPECT_TRUE(LiveFeedBloc::isWebLink(" HTTP://crm.example.test "));
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "ms-settings:", "https://",
                            "vennari://dial", "crm.example.test", ""})
        EXPECT_FALSE(LiveFeedBloc::isWebLink(url)) << url;
}

// Nine keys, the number the round trip expects back from toJson. eventDateTime is left out so that
// the tests can add it in different forms.
graphql::Json campaignCallJson() {
    return graphql::Json{{"callId", "a"},
                         {"contactId", "contact-a"},
                         {"contactName", "Contact a"},
                         {"contactPrimaryNumber", "+14155554000"},
                         {"contactGroupId", "g-1"},
                         {"userId", "u-2"},
                         {"dialledAt", "2026-12-16T09:00:00.000Z"},
                         {"outcome", "In Progress"},
                         {"duration", 3}};
}

graphql::Json upcomingJson() {
    return graphql::Json{{"contactId", "k"},     {"primaryNumber", "+14155555000"},
                         {"groupId", "g-1"},     {"busyRetries", 0},
                         {"noAnswerRetries", 1}, {"voicemailRetries", 0},
                         {"outcome", "Upcoming"}};
}

// The query is dropped and the last segment decoded. Backslashes, colons and control characters
// are removed, not cut at: "c:\win.ini" becomes "cwin.ini". Leading dots go too, so
// "..\..\evil.wav" ends as "evil.wav" and ".wav" as "wav". If nothing is left, "voicemail" is
// used. The number goes in before the last dot, or at the end when there is no extension.
TEST(VoicemailFileName, TakesTheDecodedCleanedLastSegment) {
    struct Case {
        std::string url, name;
    };
    const std::vector<Case> cases{
        {"https://h.test/a/msg.wav?sig=1&x=../../y", "msg_1700.wav"},
        {"https://h.test/a/greeting%20one.wav", "greeting one_1700.wav"},
        {"https://h.test/a/..%2F..%2Fevil.wav", "evil_1700.wav"},
        {"https://h.test/a/%2E%2E%5C%2E%2E%5Cevil.wav", "evil_1700.wav"},
        {"https://h.test/a/bad%0Aname%00.wav", "badname_1700.wav"},
        {"https://h.test/a/c%3A%5Cwin.ini", "cwin_1700.ini"},
        {"https://h.test/a/", "voicemail_1700"},
        {"https://h.test/a/%2E%2E", "voicemail_1700"},
        {"https://h.test/a/.wav", "wav_1700"},
        {"https://h.test/a/archive.tar.gz", "archive.tar_1700.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(voicemailFileName(c.url, 1700), c.name) << c.url;
}

TEST(CampaignCallJson, RoundTripsAndReadsBadDatesAsNone) {
    graphql::Json full = campaignCallJson();
    CampaignCall call = CampaignCall::fromJson(full);
    EXPECT_EQ(call.toJson().size(), 9u);
    EXPECT_EQ(CampaignCall::fromJson(call.toJson()), call);
    for (const graphql::Json& when :
         {graphql::Json(nullptr), graphql::Json(""), graphql::Json("not a date")}) {
        // A copy, so full stays without an event time for the next turn.
        graphql::Json m = full;
        m["eventDateTime"] = when;
        EXPECT_FALSE(CampaignCall::fromJson(m).eventDateTime);
    }
    full["eventDateTime"] = "2026-12-16T09:00:04.000Z";
    call = CampaignCall::fromJson(full);
    // The time is written with a space where the input had a "T"; the next line shows that this
    // form is read back to the same value.
    EXPECT_EQ(call.toJson()["eventDateTime"], "2026-12-16 09:00:04.000Z");
    EXPECT_EQ(CampaignCall::fromJson(call.toJson()), call);
    EXPECT_EQ(call.copyWith(std::nullopt), call);
    EXPECT_NE(call.copyWith("polycom"), call);
    EXPECT_EQ(UpcomingCall::fromJson(upcomingJson()).toJson().size(), 7u);
    graphql::Json broken = full;
    // A duration given as text is an error and is not converted, whereas an unreadable event time
    // is merely read as none.
    broken["duration"] = "3";
    EXPECT_THROW(CampaignCall::fromJson(broken), JsonConversionError);
}

}  // namespace
}  // namespace vennari
