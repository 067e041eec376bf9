// The call details state holder over a fake data source and a fake clock: which calls show a
// recording, the ways a call is loaded (route map, fetch with retries, link with its access
// check), the sections and their "still being produced" polls, late answers after a reset, and
// the earlier calls' list. Also the summary feedback store and the copied transcription.
#include <gtest/gtest.h>
#include <algorithm>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/app_storage/app_storage.h"
#include "app/entities/models/queue_call.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/bloc/call_summary_feedback_repository.h"
#include "app/features/call_details/data/call_details_remote_datasource.h"
#include "app/features/call_details/presentation/call_details_faces.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "tests/app/features/call_details/call_details_fakes.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using call_details::CallDetailsBloc;
using call_details::CallDetailsStatus;
using call_details::SectionStatus;

// The first row changes nothing, so recordedCall() itself has to be a call whose recording shows;
// the other rows each alter one field of it and so isolate one condition.
TEST(CallDetailsRecording, ShownForAnsweredRecordedCallsUnlessConsentWasDeclined) {
    struct Case {
        const char* what;
        std::function<void(Call&)> change;
        bool shown;
        // Not the opposite of shown: a missed or unrecorded call has both false, because declined
        // reports a refused consent and not just a recording that is absent.
        bool declined;
    };
    const Case cases[] = {
        {"recorded, consent never asked", [](Call&) {}, true, false},
        // Consent given shows the recording whether or not the company asks for consent.
        {"consent given", [](Call& c) { c.consentGranted = true; }, true, false},
        {"consent declined", [](Call& c) { c.consentGranted = false; }, false, true},
        {"missed", [](Call& c) { c.status = "MISSED"; }, false, false},
        {"not recorded", [](Call& c) { c.isRecorded = false; }, false, false},
        {"no recording length", [](Call& c) { c.recordingDuration.reset(); }, false, false},
        {"zero length", [](Call& c) { c.recordingDuration = 0.0; }, false, false},
    };
    for (const auto& c : cases) {
        // The call is built anew for each row, so a change made by one row cannot leak into the
        // next.
        Call call = recordedCall();
        c.change(call);
        EXPECT_EQ(call_details::recordingShown(call), c.shown) << c.what;
        EXPECT_EQ(call_details::consentDeclined(call), c.declined) << c.what;
    }
}

// The stored user as the user state holder reads it.
class StoredUserState : public UserStateReader {
public:
    std::optional<User> user;
    std::optional<Company> companyValue;
    std::optional<User> storedUser() const override { return user; }
    std::optional<Company> company() const override { return companyValue; }
    std::optional<user::UserSettings> userSettings() const override {
        // Checking the user first avoids reading through an empty optional. A missing user and a
        // user without settings therefore look the same to the caller: both give nullopt.
        return user ? user->userSettings : std::nullopt;
    }
    bool isAccessToCRMContacts() const override { return false; }
    std::string sourceLocale() const override { return "en-US"; }
};

// The page's rights come from the user's settings, the company's call summary and the plan; a
// setting that is absent or off grants nothing, and no stored user has the summary restricted.
TEST(CallDetailsRights, AreReadFromTheSettingsAndThePlan) {
    using call_details::CallDetailsRights;
    const auto on = [] { return user::UserPermissionSetting{.enabled = true}; };
    StoredUserState none;
    EXPECT_EQ(call_details::callDetailsRights(none), CallDetailsRights{});

    StoredUserState state;
    state.user = User{};
    state.user->userSettings = user::UserSettings{};
    // The stored user has settings, but none of the permissions in them is set. Writing
    // summaryPlanRestricted out keeps this expectation independent of the struct's default, which
    // is what the case without a user is compared with.
    EXPECT_EQ(call_details::callDetailsRights(state),
              (CallDetailsRights{.summaryPlanRestricted = false}));
    state.user->userSettings->callSummary = on();
    // Present but switched off has to read the same as absent: the expected rights below leave
    // callTranscription at its default, just as the case with empty settings did.
    state.user->userSettings->callTranscription = user::UserPermissionSetting{.enabled = false};
    state.companyValue = Company{};
    state.companyValue->settings = Settings{};
    state.companyValue->settings->callSummary = CompanySetting{.enabled = true};
    EXPECT_EQ(call_details::callDetailsRights(state),
              (CallDetailsRights{
                  .callSummary = true, .companySummary = true, .summaryPlanRestricted = false}));
    state.user->userSettings->callTranscription = on();
    // The user's and the company's summary settings stay on from the steps above, so the entry in
    // the plan's restriction set is the sole reason that summaryAllowed() and earlierAllowed()
    // turn false. The transcription right does not depend on that entry and holds.
    state.user->product = user::Product{.id = "starter", .restrictionSet = {"callSummary"}};
    const auto restricted = call_details::callDetailsRights(state);
    EXPECT_TRUE(restricted.callTranscription);
    EXPECT_TRUE(restricted.summaryPlanRestricted);
    EXPECT_FALSE(restricted.summaryAllowed());
    EXPECT_FALSE(restricted.earlierAllowed());
}

// Builds a bloc on fakes whose default answers are all finished ones, so a test overrides just the
// answer it is about, before it adds the event that asks for it. Events are added, settle() lets
// the handlers run, advance() moves the fake time, and the test then reads state() and the request
// counters in data.
class CallDetailsBlocTest : public ::testing::Test {
protected:
    // The order of these members matters. data is constructed with the clock and the bloc holds
    // pointers to both, so the bloc must be declared last: members are destroyed in reverse order
    // and it has to go first.
    FakeClock clock;
    FakeCallDetailsData data{clock};
    std::unique_ptr<CallDetailsBloc> bloc;

    void SetUp() override {
        // A list holds the answers to successive requests. They are used up from the front and the
        // last one keeps answering, so a single entry serves any number of requests, while {none,
        // address} means that the first request fails and the second finds it.
        data.recordings = {std::string("https://media.test/rec.wav?sig=secret")};
        data.summaries = {summaryOf("COMPLETED", "Dana asked for the renewal quote.")};
        data.transcriptions = {TranscriptionAnswer{"COMPLETED", {paragraph(0, 0, {"Hello."})}}};
        data.note = Note{.sessionId = "sip-cdr-1", .notes = "Send the quote."};
        // The dependencies are given by position: data source, clock, the function for the
        // application's user ids, the auto note reader, and the function for the rights. The two
        // left empty here are filled in by the tests that need them.
        bloc = std::make_unique<CallDetailsBloc>(
            call_details::CallDetailsDeps{&data, &clock, {}, {}, allRights});
    }
    void TearDown() override {
        // Handlers may still be waiting on the fake clock when a test ends. Closing the bloc first
        // and running the timers out afterwards lets them finish while the clock, the data and the
        // bloc still exist.
        bloc->close();
        clock.runOutTimers();
    }
    // Goes through the pointer at each call, so it also follows the tests that put another bloc in
    // place of the one from SetUp.
    const call_details::CallDetailsState& state() const { return bloc->state(); }
    // Lets detached handlers run to their next wait on the fake clock.
    static void settle() { QCoreApplication::processEvents(); }
    // The player reports the recording's length.
    void playRecording(double seconds = 42) {
        // A length above zero is what makes the bloc ask for the summary and the transcription.
        // Without this step both sections stay at initial after a load.
        bloc->add(call_details::UpdateAudioDurationEvent{seconds});
        settle();
    }
    void advance(Microseconds total) {
        // Moves in half-second steps and settles after each, so a handler that wakes can start its
        // next wait before time goes on. The total is rounded up to whole steps: 1 s takes two,
        // while a wait of 200 ms still moves the clock by 500 ms. Expectations about exact moments
        // have to allow for that.
        for (Microseconds done{0}; done < total; done += 500ms) {
            clock.advance(500ms);
            settle();
        }
    }
};

TEST_F(CallDetailsBlocTest, RouteMapCallShowsAtOnceAndLoadsItsSections) {
    // call_data carries the whole call as JSON, which is why the call can show without a fetch.
    // The id on its own would send the bloc to the data source.
    bloc->add(call_details::LoadCallDetailsEvent{Json{
        {"id", "cdr-1"}, {"isFromCallActivity", true}, {"call_data", recordedCall().toJson()}}});
    settle();
    EXPECT_EQ(state().summary, SectionStatus::initial) << "asked for once the recording plays";
    // A section that was never asked for counts as 0, so these checks hold even though nothing has
    // touched the counters yet.
    EXPECT_EQ(data.asked["summary"], 0);
    EXPECT_EQ(data.asked["transcription"], 0);
    playRecording();
    EXPECT_EQ(state().status, CallDetailsStatus::loaded);
    EXPECT_EQ(data.asked["call"], 0) << "the row's entity needs no fetch";
    ASSERT_TRUE(state().call);
    EXPECT_EQ(state().call->id, "cdr-1");
    EXPECT_EQ(state().recording, SectionStatus::ready);
    // The address is compared whole, query included, since a signed link stops working once its
    // signature is cut off.
    EXPECT_EQ(state().audioUrl, "https://media.test/rec.wav?sig=secret");
    EXPECT_EQ(state().summary, SectionStatus::ready);
    EXPECT_EQ(state().summaryText, "Dana asked for the renewal quote.");
    EXPECT_EQ(state().transcription, SectionStatus::ready);
    EXPECT_EQ(state().paragraphs.size(), 1u);
    EXPECT_EQ(state().note, SectionStatus::ready);
    EXPECT_EQ(state().noteText, "Send the quote.");
    // askedIds records the section and the id it was asked with. The call's own id is cdr-1, so
    // finding sip-cdr-1 here tells the two ids apart.
    EXPECT_NE(std::find(data.askedIds.begin(), data.askedIds.end(), "note:sip-cdr-1"),
              data.askedIds.end())
        << "the note is keyed by the platform id";
}

// The call's AI AutoNote is read once the call shows, keyed by the call record's id, and its
// status word (any case) decides what the row offers.
TEST_F(CallDetailsBlocTest, TheAutoNoteIsReadWithTheCallAndItsStatusMapped) {
    using call_details::AutoNoteStatus;
    struct Case {
        const char* what;
        std::optional<AutoNote> answer;
        AutoNoteStatus status;
    };
    // The text defaults to something non-empty, so a row tests the status word alone unless it
    // passes an empty text itself.
    const auto note = [](const char* status, const char* text = "Wants a quote") {
        AutoNote n;
        n.userCallDataId = "cdr-1";
        n.status = status;
        n.autonote = text;
        return n;
    };
    const Case cases[] = {
        {"accepted with text", note("accepted"), AutoNoteStatus::accepted},
        {"pending", note("PENDING"), AutoNoteStatus::pending},
        {"rejected", note("rejected"), AutoNoteStatus::rejected},
        {"generated", note("Generated"), AutoNoteStatus::generated},
        {"not found", note("not_found", ""), AutoNoteStatus::initial},
        {"failed", note("failed"), AutoNoteStatus::error},
        // Nothing answered: a new request can be made, rather than a row that waits for ever.
        {"no answer", std::nullopt, AutoNoteStatus::initial},
        // Accepted but empty: nothing to show, and nothing to ask for again.
        {"accepted without text", note("accepted", ""), AutoNoteStatus::loading},
        {"an unknown word", note("archived"), AutoNoteStatus::loading},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        // The reader is handed over at construction, so each row needs its own bloc. The previous
        // one is closed before it is replaced.
        bloc->close();
        bloc = std::make_unique<CallDetailsBloc>(call_details::CallDetailsDeps{
            &data,
            &clock,
            {},
            [&](std::string id) -> QCoro::Task<std::optional<AutoNote>> {
                // The id is taken by value because this is a coroutine: its frame keeps a copy,
                // whereas a reference could outlive the caller's string. The reader also refers to
                // the locals of this iteration, so it may run only while the row is being tested.
                asked.push_back(id);
                co_return c.answer;
            },
            allRights});
        bloc->add(call_details::LoadCallDetailsEvent{
            Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}}});
        settle();
        EXPECT_EQ(asked, std::vector<std::string>{"cdr-1"}) << c.what;
        EXPECT_EQ(state().autoNoteStatus, c.status) << c.what;
        // The two rows that end at loading check the status alone. In the others the state keeps
        // the answer as it came, which for the row without an answer means no note.
        if (c.status != AutoNoteStatus::loading) {
            EXPECT_EQ(state().autoNote, c.answer) << c.what;
        }
    }

    // A requested note becomes the call's without changing the status; a reload reads again.
    bloc->add(call_details::AutoNoteRequestedEvent{note("pending")});
    // The bloc is still the one of the last row, whose unknown word left the status at loading.
    // The new note says pending, which a read would have mapped to AutoNoteStatus::pending, so a
    // status still at loading shows that the request stores the note without mapping it.
    settle();
    EXPECT_EQ(state().autoNote, note("pending"));
    EXPECT_EQ(state().autoNoteStatus, AutoNoteStatus::loading);
}

// An abandoned queue call has no conversation, so no note is read for it.
TEST_F(CallDetailsBlocTest, AnAbandonedQueueCallReadsNoAutoNote) {
    int asked = 0;
    bloc->close();
    bloc = std::make_unique<CallDetailsBloc>(
        call_details::CallDetailsDeps{&data,
                                      &clock,
                                      {},
                                      [&](std::string) -> QCoro::Task<std::optional<AutoNote>> {
                                          ++asked;
                                          co_return std::nullopt;
                                      },
                                      allRights});
    Call call = recordedCall();
    call.status = "MISSED";
    call.interactionId = "int-1";
    // Guards the premise: a missed status together with an interaction id makes this an abandoned
    // queue call. If that rule changed, the zero below could come about for some other reason.
    ASSERT_TRUE(call_details::abandonedQueueCall(call));
    bloc->add(
        call_details::LoadCallDetailsEvent{Json{{"id", "cdr-1"}, {"call_data", call.toJson()}}});
    settle();
    // Checked so that the zero requests cannot be explained by a call that failed to show.
    EXPECT_EQ(state().status, CallDetailsStatus::loaded);
    EXPECT_EQ(asked, 0);
}

// With no call_data in the map the call has to be fetched. Requests go out at 0 s, 1 s and 2 s;
// the status stays loading between them and turns to error with the third empty answer, without
// another wait. The five further seconds show that no fourth request follows.
TEST_F(CallDetailsBlocTest, FetchRetriesTwiceASecondApartThenFails) {
    data.calls = {std::nullopt};
    bloc->add(call_details::LoadCallDetailsEvent{Json{{"id", "cdr-1"}}});
    settle();
    EXPECT_EQ(state().status, CallDetailsStatus::loading);
    advance(1s);
    EXPECT_EQ(data.asked["call"], 2);
    advance(1s);
    EXPECT_EQ(data.asked["call"], 3);
    EXPECT_EQ(state().status, CallDetailsStatus::error);
    EXPECT_EQ(state().errorMessage, CallDetailsBloc::kLoadError);
    advance(5s);
    EXPECT_EQ(data.asked["call"], 3);
}

TEST_F(CallDetailsBlocTest, FetchFindsTheCallOnARetry) {
    // One empty answer and then the call: a single one-second wait is enough, and success stops
    // the retries, so the count ends at 2 and not 3.
    data.calls = {std::nullopt, recordedCall()};
    bloc->add(call_details::LoadCallDetailsEvent{Json{{"id", "cdr-1"}}});
    advance(1s);
    EXPECT_EQ(state().status, CallDetailsStatus::loaded);
    EXPECT_EQ(data.asked["call"], 2);
}

// A queue call's row is looked up by its interaction, with the same two retries: a queue call
// opened as it ends may not be in the queue logs yet.
TEST_F(CallDetailsBlocTest, AQueueRowsLookupIsRetriedTooBeforeItFails) {
    QueueCall row;
    row.id = "q-7";
    row.interactionId = "int-7";
    row.status = "MISSED";
    const Json opened{{"id", "q-7"}, {"isQueueCall", true}, {"call_data", row.toJson()}};
    Call queued = recordedCall("cdr-7");
    queued.interactionId = "int-7";
    data.calls = {std::nullopt, queued};
    bloc->add(call_details::LoadCallDetailsEvent{opened});
    settle();
    EXPECT_EQ(state().status, CallDetailsStatus::loading);
    advance(1s);
    EXPECT_EQ(data.asked["queue call"], 2);
    EXPECT_EQ(state().status, CallDetailsStatus::loaded);
    EXPECT_EQ(state().call->id, "cdr-7");

    data.calls = {std::nullopt};
    data.asked.clear();
    bloc->add(call_details::LoadCallDetailsEvent{opened});
    advance(2s);
    EXPECT_EQ(data.asked["queue call"], 3);
    EXPECT_EQ(data.asked["call"], 0);
    EXPECT_EQ(state().status, CallDetailsStatus::error);
    EXPECT_EQ(state().errorMessage, CallDetailsBloc::kLoadError);
}

TEST_F(CallDetailsBlocTest, LinkOpensOnlyWhatTheServiceLetsTheUserSee) {
    // A link's map carries no call: the service's answer alone decides.
    data.calls = {std::nullopt};
    bloc->add(call_details::LoadCallDetailsEvent{Json{{"id", "cdr-2"}, {"isDeepLink", true}}});
    settle();
    // The same empty answer that a plain load retries and finally reports as error means a refusal
    // for a link: status denied after one request, and no section of the call is asked for.
    EXPECT_EQ(state().status, CallDetailsStatus::denied);
    EXPECT_FALSE(state().call);
    EXPECT_EQ(data.asked["call"], 1) << "a refusal is not retried";
    EXPECT_EQ(data.asked["recording"], 0);
    EXPECT_EQ(data.asked["note"], 0);

    data.calls = {recordedCall("cdr-3")};
    // The map names cdr-9 while the service answers cdr-3, so the id that shows reveals which of
    // the two sources was used.
    bloc->add(call_details::LoadCallDetailsEvent{Json{
        {"id", "cdr-3"}, {"isDeepLink", true}, {"call_data", recordedCall("cdr-9").toJson()}}});
    settle();
    EXPECT_EQ(state().status, CallDetailsStatus::loaded);
    EXPECT_EQ(state().call->id, "cdr-3") << "a link's own map is never trusted for the call";
}

// A link to the call that a link shows reloads nothing, whatever panel it asks for; the same id
// loaded otherwise (as a list row opens it), a link after that, a link to another call and a
// link again after a refusal each load afresh.
TEST_F(CallDetailsBlocTest, ALinkToTheCallALinkShowsReloadsNothing) {
    data.calls = {recordedCall("cdr-3")};
    int fresh = 0;  // loads begun: each shows the loading state first
    auto watch = bloc->listen([&](const call_details::CallDetailsState& s) {
        fresh += s.status == CallDetailsStatus::loading ? 1 : 0;
    });
    const auto load = [&](Json arguments) {
        bloc->add(call_details::LoadCallDetailsEvent{std::move(arguments)});
        settle();
    };
    // The link names the call by its platform id: the id it carries is what counts.
    const Json link{{"id", "sip-cdr-3"}, {"isDeepLink", true}, {"loadSummary", false}};
    load(link);
    ASSERT_EQ(state().status, CallDetailsStatus::loaded);
    ASSERT_EQ(fresh, 1);
    EXPECT_TRUE(bloc->showsLinkedCall(link));

    struct Case {
        const char* what;
        Json arguments;
        bool reloads;
    };
    const Case cases[] = {
        {"the same link", link, false},
        {"asking for the summary",
         {{"id", "sip-cdr-3"}, {"isDeepLink", true}, {"loadSummary", true}},
         false},
        {"asking for the AI AutoNote",
         {{"id", "sip-cdr-3"}, {"isDeepLink", true}, {"aiAutonote", true}},
         false},
        {"the same id from a list row", {{"id", "sip-cdr-3"}}, true},
        {"a link over the list row's page", link, true},
        {"the same link once more", link, false},
        {"a link to another call", {{"id", "cdr-4"}, {"isDeepLink", true}}, true},
    };
    for (const auto& c : cases) {
        const int before = fresh;
        const int fetched = data.asked["call"];
        EXPECT_EQ(bloc->showsLinkedCall(c.arguments), !c.reloads) << c.what;
        load(c.arguments);
        EXPECT_EQ(fresh - before, c.reloads ? 1 : 0) << c.what;
        EXPECT_EQ(data.asked["call"] > fetched, c.reloads) << c.what;
        EXPECT_EQ(state().status, CallDetailsStatus::loaded) << c.what;
    }

    // A refused link shows no call: the same link again asks the service again.
    data.calls = {std::nullopt};
    const Json refused{{"id", "cdr-5"}, {"isDeepLink", true}};
    load(refused);
    ASSERT_EQ(state().status, CallDetailsStatus::denied);
    EXPECT_FALSE(bloc->showsLinkedCall(refused));
    const int fetched = data.asked["call"];
    load(refused);
    EXPECT_GT(data.asked["call"], fetched);
}

// The summary and the transcription are asked of the service only for a user who has them: the
// user's call-summary setting on a plan with the call summary, the user's transcription setting.
// Earlier calls also need the company's call summary, and go out with the application's user ids.
TEST_F(CallDetailsBlocTest, OnlyWhatTheUserHasTheRightsForIsAsked) {
    using call_details::CallDetailsRights;
    // The last three flags are the requests expected for a row. earlier needs the user's summary
    // right, a plan that allows it and the company's summary, so it is off in each row where
    // summary is off, and also where just the company's setting is off.
    struct Case {
        const char* what;
        std::function<void(CallDetailsRights&)> change;
        bool summary;
        bool transcription;
        bool earlier;
    };
    const Case cases[] = {
        {"every right", [](CallDetailsRights&) {}, true, true, true},
        {"no summary setting", [](CallDetailsRights& r) { r.callSummary = false; }, false, true,
         false},
        {"a plan without the summary", [](CallDetailsRights& r) { r.summaryPlanRestricted = true; },
         false, true, false},
        {"no transcription setting", [](CallDetailsRights& r) { r.callTranscription = false; },
         true, false, true},
        {"company summary off", [](CallDetailsRights& r) { r.companySummary = false; }, true, true,
         false},
        {"no rights at all", [](CallDetailsRights& r) { r = CallDetailsRights{}; }, false, false,
         false},
    };
    // The summary carries paragraphs too: they are the transcription only for a user who has it.
    auto withParagraphs = summaryOf("COMPLETED", "Dana asked for the renewal quote.");
    withParagraphs.paragraphs = {paragraph(1, 0, {"From the summary."})};
    data.summaries = {withParagraphs};
    // The transcription service has nothing to give in this test, so the section can become ready
    // in just one way: through the paragraphs that came with the summary.
    data.transcriptions = {std::nullopt};
    for (const auto& c : cases) {
        // The row's change is applied before the bloc is built. The bloc gets a function that
        // returns this local, so the local has to stay alive while the row's events run.
        CallDetailsRights rights = allRights();
        c.change(rights);
        bloc->close();
        bloc = std::make_unique<CallDetailsBloc>(
            call_details::CallDetailsDeps{&data,
                                          &clock,
                                          [] { return std::vector<std::string>{"user-7"}; },
                                          {},
                                          [&rights] { return rights; }});
        // The fake is shared by all rows, so the counters and the recorded user ids are emptied
        // before the new bloc asks for anything.
        data.asked.clear();
        data.earlierUserIds.clear();
        bloc->add(call_details::LoadCallDetailsEvent{
            Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}}});
        settle();
        playRecording();
        bloc->add(call_details::LoadEarlierCallsEvent{});
        settle();
        EXPECT_EQ(data.asked["summary"], c.summary ? 1 : 0) << c.what;
        // A summary that brought the paragraphs leaves the transcription nothing to ask.
        EXPECT_EQ(data.asked["transcription"], c.transcription && !c.summary ? 1 : 0) << c.what;
        EXPECT_EQ(data.asked["earlier"], c.earlier ? 1 : 0) << c.what;
        EXPECT_EQ(state().summary, c.summary ? SectionStatus::ready : SectionStatus::unavailable)
            << c.what;
        // Ready needs both rights. Without the summary setting the transcription is asked for but
        // answered with none; without the transcription setting the summary's paragraphs arrive
        // but must not be shown.
        EXPECT_EQ(state().transcription == SectionStatus::ready, c.summary && c.transcription)
            << c.what;
        EXPECT_EQ(state().earlier, c.earlier ? SectionStatus::ready : SectionStatus::unavailable)
            << c.what;
        if (c.earlier) {
            EXPECT_EQ(data.earlierUserIds, std::vector<std::string>{"user-7"}) << c.what;
        }
        EXPECT_EQ(data.asked["recording"], 1) << c.what << ": the recording needs no right";
        EXPECT_EQ(data.asked["note"], 1) << c.what;
    }
}

// A link's id may name a queue call: the queue logs are asked beside the call logs, and a direct
// call the id names wins.
TEST_F(CallDetailsBlocTest, ALinkOpensAQueueCallTheQueueLogsLetTheUserSee) {
    Call queued = recordedCall("cdr-q");
    queued.interactionId = "int-5";
    struct Case {
        const char* what;
        std::optional<Call> direct;
        std::optional<Call> queue;
        CallDetailsStatus status;
        const char* shown;
    };
    const Case cases[] = {
        {"a queue call only", std::nullopt, queued, CallDetailsStatus::loaded, "cdr-q"},
        {"both", recordedCall("cdr-d"), queued, CallDetailsStatus::loaded, "cdr-d"},
        {"neither", std::nullopt, std::nullopt, CallDetailsStatus::denied, ""},
    };
    for (const auto& c : cases) {
        // Each case a page of its own: the same link over the call it shows would reload nothing.
        bloc->add(call_details::ResetCallDetailsEvent{});
        data.asked.clear();
        data.calls = {c.direct};
        data.queueLinks = {c.queue};
        bloc->add(call_details::LoadCallDetailsEvent{Json{{"id", "int-5"}, {"isDeepLink", true}}});
        settle();
        EXPECT_EQ(data.asked["call"], 1) << c.what;
        EXPECT_EQ(data.asked["queue link"], 1) << c.what;
        EXPECT_EQ(state().status, c.status) << c.what;
        EXPECT_EQ(state().call ? state().call->id : std::string(), c.shown) << c.what;
    }
}

TEST_F(CallDetailsBlocTest, SectionsTheCallHasNoneOfAreUnavailableWithoutAsking) {
    struct Case {
        const char* what;
        std::function<void(Call&)> change;
        // The note belongs to the conversation and not to the recording, so it is still read for
        // an answered call that was not recorded or whose consent was declined, but not for a
        // missed one.
        bool noteAsked;
    };
    const Case cases[] = {
        {"consent declined", [](Call& c) { c.consentGranted = false; }, true},
        {"not recorded", [](Call& c) { c.isRecorded = false; }, true},
        {"missed", [](Call& c) { c.status = "MISSED"; }, false},
    };
    for (const auto& c : cases) {
        data.asked.clear();
        Call call = recordedCall();
        c.change(call);
        bloc->add(call_details::LoadCallDetailsEvent{
            Json{{"id", "cdr-1"}, {"call_data", call.toJson()}}});
        settle();
        EXPECT_EQ(state().recording, SectionStatus::unavailable) << c.what;
        EXPECT_EQ(state().summary, SectionStatus::unavailable) << c.what;
        EXPECT_EQ(state().transcription, SectionStatus::unavailable) << c.what;
        // Counts cannot be negative, so a sum of 0 proves that none of the three sections was
        // asked for.
        EXPECT_EQ(data.asked["recording"] + data.asked["summary"] + data.asked["transcription"], 0)
            << c.what;
        EXPECT_EQ(data.asked["note"], c.noteAsked ? 1 : 0) << c.what;
    }
}

TEST_F(CallDetailsBlocTest, RefusedOrMissingAnswersShowAsUnavailable) {
    data.recordings = {std::nullopt};
    data.summaries = {std::nullopt};
    data.transcriptions = {std::nullopt};
    data.note.reset();
    bloc->add(call_details::LoadCallDetailsEvent{
        Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}}});
    // The first recording request has already come back empty here. The second goes out after
    // kRecordingAttemptWait, and until it fails as well the section must not say that there is no
    // recording.
    settle();
    EXPECT_EQ(state().recording, SectionStatus::loading) << "the recording is asked twice";
    advance(CallDetailsBloc::kRecordingAttemptWait);
    EXPECT_EQ(data.asked["recording"], 2);
    EXPECT_EQ(state().recording, SectionStatus::unavailable);
    EXPECT_EQ(state().recordingError, "No recording available for this call");
    EXPECT_FALSE(state().audioUrl);
    // No recording plays: the summary and the transcription are never asked for.
    EXPECT_EQ(state().summary, SectionStatus::initial);
    // Initial is not the same as unavailable: a call without a recording of its own gets
    // unavailable at load, whereas here the sections are still waiting for a recording length that
    // does not come.
    EXPECT_EQ(state().transcription, SectionStatus::initial);
    EXPECT_EQ(data.asked["summary"], 0);
    EXPECT_EQ(state().note, SectionStatus::unavailable);
}

// The summary and the transcription are asked for the first time the player knows the
// recording's length, once per load; a Request after the service had none asks again, one
// while they are on their way asks nothing.
TEST_F(CallDetailsBlocTest, TheFirstRecordingLengthAsksForTheSummaryOnceAndRequestAsksAgain) {
    // The first answer is none and the second is complete, so the automatic request ends in
    // unavailable and the later Request is the one that succeeds.
    data.summaries = {std::nullopt, summaryOf("COMPLETED", "Dana asked for the quote.")};
    data.transcriptions = {std::nullopt,
                           TranscriptionAnswer{"COMPLETED", {paragraph(0, 0, {"Hi."})}}};
    bloc->add(call_details::LoadCallDetailsEvent{
        Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}}});
    settle();
    playRecording(0);
    EXPECT_EQ(data.asked["summary"], 0) << "no length yet";
    playRecording(42);
    // The player may refine the length while it plays. The second value updates audioDuration to
    // 42.5 but starts no new request, so the counts stay at 1.
    playRecording(42.5);
    EXPECT_EQ(data.asked["summary"], 1);
    EXPECT_EQ(data.asked["transcription"], 1);
    EXPECT_EQ(state().summary, SectionStatus::unavailable);
    EXPECT_EQ(state().transcription, SectionStatus::unavailable);
    EXPECT_EQ(state().audioDuration, 42.5);

    // Delayed answers leave the requests open on the fake clock, which makes the loading state
    // visible and lets another Request arrive while the first is still out.
    data.answerAfter = 1s;
    bloc->add(call_details::AskCallSummaryEvent{});
    bloc->add(call_details::AskTranscriptionEvent{});
    settle();
    EXPECT_EQ(state().summary, SectionStatus::loading);
    EXPECT_EQ(state().transcription, SectionStatus::loading);
    bloc->add(call_details::AskCallSummaryEvent{});
    settle();
    EXPECT_EQ(data.asked["summary"], 2) << "one request on its way at a time";
    advance(1s);
    EXPECT_EQ(state().summary, SectionStatus::ready);
    EXPECT_EQ(state().summaryText, "Dana asked for the quote.");
    EXPECT_EQ(state().transcription, SectionStatus::ready);
    bloc->add(call_details::AskCallSummaryEvent{});
    advance(1s);
    EXPECT_EQ(data.asked["summary"], 2) << "a summary that is there is not asked again";

    // A fresh load asks again at its first length.
    data.answerAfter = 0s;
    bloc->add(call_details::LoadCallDetailsEvent{
        Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}}});
    settle();
    // The load takes the section back from ready to initial and arms the one-time request again.
    // The counter was not cleared, so the next length brings it from 2 to 3.
    EXPECT_EQ(state().summary, SectionStatus::initial);
    playRecording(42);
    EXPECT_EQ(data.asked["summary"], 3);
}

// The recording search of a page opened at hang-up, before the service has stored the
// recording: the live feed's events about the shown call and the fallback timer ask again.
class CallDetailsRecordingSearch : public CallDetailsBlocTest {
protected:
    // The bloc belongs to the base fixture, so it is destroyed after this stream and ownId. The
    // base TearDown closes it while both still exist, and that has to remain so.
    BroadcastStream<graphql::LiveCallResult> liveCalls;
    std::string ownId = "u-1";

    void SetUp() override {
        // The base SetUp has to run first, as it fills in the answers for the other sections. Its
        // bloc knows no live feed, so it is closed and replaced by one that does.
        CallDetailsBlocTest::SetUp();
        bloc->close();
        call_details::CallDetailsDeps deps{&data, &clock, {}, {}, allRights};
        deps.liveCalls = &liveCalls;
        // Read through this whenever the bloc asks, so a test can change ownId without building a
        // new bloc.
        deps.ownUserId = [this] { return ownId; };
        bloc = std::make_unique<CallDetailsBloc>(std::move(deps));
        // Not stored yet: every request answers none until a test says otherwise.
        data.recordings = {std::nullopt};
    }
    void open(const Call& call = recordedCall()) {
        bloc->add(call_details::LoadCallDetailsEvent{
            Json{{"id", call.id}, {"isFromCallActivity", true}, {"call_data", call.toJson()}}});
        settle();
        // Lets the second of the two load requests go out. With nothing stored, a test starts with
        // 2 requests counted, the section unavailable and half a second gone on the fake clock.
        advance(CallDetailsBloc::kRecordingAttemptWait);
    }
    // Changes just what later requests will be answered. Nothing is shown until an event or the
    // fallback timer makes the bloc ask again.
    void stored() { data.recordings = {std::string("https://media.test/rec.wav?sig=late")}; }
    static graphql::LiveCallResult event(const std::string& type, const std::string& user,
                                         const std::string& record, bool withRecording) {
        graphql::LiveCallResult e;
        e.eventType = type;
        e.userId = user;
        graphql::LiveCallData data;
        data.userCallDataId = record;
        e.callData = data;
        // The recording part is optional, and a call_ended event counts as news of a recording
        // only when it carries one. The record's id is repeated in it, as in the call data above.
        if (withRecording) {
            graphql::LiveCallRecordingInfo info;
            info.user_call_data_id = record;
            info.recording_state = "processing";
            e.recording = info;
        }
        return e;
    }
    void publish(const graphql::LiveCallResult& e) {
        liveCalls.add(e);
        settle();
    }
};

TEST_F(CallDetailsRecordingSearch, CallEndedAnnouncesItAndTenSecondsLaterSixRequestsFindIt) {
    open();
    EXPECT_EQ(data.asked["recording"], CallDetailsBloc::kRecordingAttempts);
    EXPECT_EQ(state().recording, SectionStatus::unavailable);
    publish(event("call_ended", "u-1", "cdr-1", true));
    EXPECT_EQ(state().recording, SectionStatus::producing);
    // Stops at 9.5 s after the event, one step short, so the half second that follows lands on the
    // 10 s mark exactly.
    advance(CallDetailsBloc::kEndedRecordingWait - 500ms);
    EXPECT_EQ(data.asked["recording"], 2) << "nothing is asked before the 10 s";
    // The service stores it while the six requests, 200 ms apart, are out: the third finds it.
    advance(500ms);
    EXPECT_EQ(data.asked["recording"], 3);
    // Request 3 was the first of the six and found nothing. This list gives none to request 4 and
    // the address to request 5, which ends the search, so the remaining three requests are not
    // made.
    data.recordings = {std::nullopt, std::string("https://media.test/rec.wav?sig=late")};
    advance(CallDetailsBloc::kRecordingAttemptWait * 2);
    EXPECT_EQ(data.asked["recording"], 5);
    EXPECT_EQ(state().recording, SectionStatus::ready);
    EXPECT_EQ(state().audioUrl, "https://media.test/rec.wav?sig=late");
    EXPECT_EQ(state().recordingError, "");
    // The live event stopped the 16 s fallback; a held address ends every later search.
    advance(CallDetailsBloc::kFallbackRecordingWait);
    // On a call without an address this event would ask for the recording at once. The count still
    // at 5 shows that neither it nor the time that has passed led to another request.
    publish(event("call_recording_available", "u-1", "cdr-1", false));
    EXPECT_EQ(data.asked["recording"], 5);
}

TEST_F(CallDetailsRecordingSearch, SixRequestsWithoutAnAnswerEndInNoRecording) {
    open();
    publish(event("call_ended", "u-1", "cdr-1", true));
    // Long enough for the 10 s wait and the six requests, yet short of the 16 s fallback, so the 2
    // requests of the load and these 6 are the whole count.
    advance(CallDetailsBloc::kEndedRecordingWait + CallDetailsBloc::kRecordingAttemptWait * 6);
    EXPECT_EQ(data.asked["recording"], 2 + CallDetailsBloc::kEndedRecordingAttempts);
    EXPECT_EQ(state().recording, SectionStatus::unavailable);
    EXPECT_EQ(state().recordingError, CallDetailsBloc::kNoRecording);
}

TEST_F(CallDetailsRecordingSearch, RecordingAvailableAsksTwiceAtOnce) {
    open();
    stored();
    publish(event("call_recording_available", "u-1", "cdr-1", false));
    // The event allows two requests, but the recording is already stored, so the first finds it
    // and the second is not needed: 2 from the load and 1 here.
    EXPECT_EQ(data.asked["recording"], 3);
    EXPECT_EQ(state().recording, SectionStatus::ready);
    advance(CallDetailsBloc::kFallbackRecordingWait);
    EXPECT_EQ(data.asked["recording"], 3) << "the fallback does not fire after a live event";
}

TEST_F(CallDetailsRecordingSearch, WithoutALiveEventFourRequestsSixteenSecondsAfterLoad) {
    open();
    // open() has already spent half a second, so this stops at 15.5 s after the load, just before
    // the fallback. The next advance goes past 16 s and covers its four requests, which makes 2 +
    // 4.
    advance(CallDetailsBloc::kFallbackRecordingWait - 1s);
    EXPECT_EQ(data.asked["recording"], 2);
    advance(1s + CallDetailsBloc::kRecordingAttemptWait * 4);
    EXPECT_EQ(data.asked["recording"], 2 + CallDetailsBloc::kFallbackRecordingAttempts);
    EXPECT_EQ(state().recordingError, CallDetailsBloc::kNoRecording);
    // Found at load: no fallback at all.
    data.asked.clear();
    stored();
    // The first request finds the address, so neither the second request of the load nor the
    // fallback follows, and the count stays at 1.
    open(recordedCall("cdr-2"));
    advance(CallDetailsBloc::kFallbackRecordingWait + 1s);
    EXPECT_EQ(data.asked["recording"], 1);
}

TEST_F(CallDetailsRecordingSearch, EventsOfOtherUsersOrOtherCallsChangeNothing) {
    struct Case {
        const char* what;
        std::string ownId;
        graphql::LiveCallResult event;
    };
    // In the row without a stored user both ids are empty and hence equal. That must not pass for
    // a match, or a signed-out user would react to events that name nobody.
    const Case cases[] = {
        {"another user's call", "u-1", event("call_recording_available", "u-2", "cdr-1", false)},
        {"another call of the user", "u-1",
         event("call_recording_available", "u-1", "cdr-9", false)},
        {"no stored user", "", event("call_recording_available", "", "cdr-1", false)},
        {"an ended call without a recording", "u-1", event("call_ended", "u-1", "cdr-1", false)},
        {"another event", "u-1", event("call_answered", "u-1", "cdr-1", true)},
    };
    for (const auto& c : cases) {
        data.asked.clear();
        ownId = c.ownId;
        open(recordedCall("cdr-1"));
        // Stored after the load has given up, so a request wrongly caused by the event would find
        // the recording and show up in the count as well as in the state.
        stored();
        publish(c.event);
        // 11 s pass the wait after an ended call but, with the half second from open(), stay below
        // the 16 s fallback of this load. The fallback of the previous row's load would come due
        // during this row, so the count of 2 also shows that a new load cancels it.
        advance(CallDetailsBloc::kEndedRecordingWait + 1s);
        EXPECT_EQ(data.asked["recording"], 2) << c.what;
        EXPECT_EQ(state().recording, SectionStatus::unavailable) << c.what;
        data.recordings = {std::nullopt};
    }
}

TEST_F(CallDetailsRecordingSearch, NoAttemptsAskNothingAndTellThereIsNoRecording) {
    open();
    data.asked.clear();
    // The second value is the number of attempts. Zero must end like a search that ran out, with
    // the section unavailable and the message set, and not leave it loading.
    bloc->add(call_details::LoadCallRecordingEvent{"cdr-1", 0});
    settle();
    EXPECT_EQ(data.asked["recording"], 0);
    EXPECT_EQ(state().recording, SectionStatus::unavailable);
    EXPECT_EQ(state().recordingError, "No recording available for this call");
}

// An abandoned queue call's voicemail comes with its address: only its length is read, and no
// search runs, at load or later.
TEST_F(CallDetailsRecordingSearch, AVoicemailsLengthIsReadFromItsHeaderWithoutASearch) {
    data.wavSeconds = 12.5;
    Call call = recordedCall();
    call.status = "MISSED";
    call.interactionId = "int-1";
    call.vmRecordingUrl = "https://media.test/vm.wav";
    open(call);
    EXPECT_EQ(data.asked["wav"], 1);
    // askedIds is in request order, so the header read is the last thing asked for at this load.
    EXPECT_EQ(data.askedIds.back(), "wav:https://media.test/vm.wav");
    EXPECT_EQ(state().recording, SectionStatus::ready);
    EXPECT_EQ(state().audioUrl, "https://media.test/vm.wav");
    EXPECT_EQ(state().audioDuration, 12.5);
    // This event would start a search for an ordinary recorded call. The voicemail's address is
    // already held, so it has no effect, and neither does the time past the fallback wait.
    publish(event("call_ended", "u-1", "cdr-1", true));
    advance(CallDetailsBloc::kFallbackRecordingWait + 1s);
    EXPECT_EQ(data.asked["recording"], 0);
    // A header that cannot be read still shows the voicemail, with no length.
    data.wavSeconds = 0;
    open(call);
    // A length of 0 means unknown and not missing: the section stays ready, and the 12.5 s of the
    // previous load must not linger.
    EXPECT_EQ(state().recording, SectionStatus::ready);
    EXPECT_EQ(state().audioDuration, 0);
}

TEST(CallDetailsWavHeader, TheLengthIsTheDataSizeOverTheByteRate) {
    // Builds a header with just two fields set, the byte rate at offset 28 and the data size at
    // offset 40. The rest is zero, the format tags included, so the length must be read without
    // checking them.
    const auto header = [](std::uint32_t byteRate, std::uint32_t dataSize, int size = 44) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < 4; ++i) {
            // WAV fields are little-endian, lowest byte first: 16000 is 0x3E80 and is stored as 80
            // 3E 00 00.
            bytes[28 + i] = char((byteRate >> (8 * i)) & 0xff);
            bytes[40 + i] = char((dataSize >> (8 * i)) & 0xff);
        }
        return bytes;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        double seconds;
    };
    // 160000 bytes at 16000 bytes a second give 10 s. The size 4233600000 is above 2^31 and would
    // turn negative if read as signed; as unsigned it gives 4233600000 / 176400 = 24000 s. A zero
    // rate must give 0 and not a division by zero, and 43 bytes cut off the last byte of the size
    // field.
    const Case cases[] = {
        {"8 kHz 16-bit mono, 10 s", header(16000, 160000), 10.0},
        {"44.1 kHz stereo, a large data chunk", header(176400, 4233600000u), 24000.0},
        {"fractional", header(16000, 8000), 0.5},
        {"zero byte rate", header(0, 160000), 0.0},
        {"43 bytes", header(16000, 160000).left(43), 0.0},
        {"nothing", QByteArray(), 0.0},
        {"64 bytes, as the range asks", header(16000, 32000, 64), 2.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(call_details::wavHeaderSeconds(c.bytes), c.seconds) << c.what;
}

TEST_F(CallDetailsBlocTest, SummaryAndTranscriptionInProgressArePolledUntilReady) {
    // The service's status names come as the enum's JSON form.
    data.summaries = {summaryOf("CallSummaryStatus.IN_PROGRESS", ""),
                      summaryOf("CallSummaryStatus.IN_PROGRESS", ""),
                      summaryOf("CallSummaryStatus.COMPLETED", "Done.")};
    // The plain form of the status is used here and the prefixed one above, so both spellings have
    // to be understood. The single entry keeps the transcription in progress for good.
    data.transcriptions = {TranscriptionAnswer{"IN_PROGRESS", {}}};
    bloc->add(call_details::LoadCallDetailsEvent{
        Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}}});
    settle();
    playRecording();
    EXPECT_EQ(state().summary, SectionStatus::producing);
    EXPECT_EQ(state().transcription, SectionStatus::producing);
    // The first request is made when the recording plays and finds the summary in progress. The
    // first poll finds the same and the second finds it completed, hence two waits.
    advance(CallDetailsBloc::kProducingPollWait * 2);
    EXPECT_EQ(state().summary, SectionStatus::ready);
    EXPECT_EQ(state().summaryText, "Done.");
    // Still in progress after every poll: the page keeps saying so, and asks no more.
    advance(CallDetailsBloc::kProducingPollWait * (CallDetailsBloc::kProducingPolls + 2));
    EXPECT_EQ(state().transcription, SectionStatus::producing);
    // The first request plus kProducingPolls polls. The time advanced covers two waits more than
    // that, so a poll too many would show up in the count.
    EXPECT_EQ(data.asked["transcription"], CallDetailsBloc::kProducingPolls + 1);
}

// Once the recording plays the page checks whether the summary and the transcription are done:
// one check per call at a time, and a check never takes back what the page shows.
TEST_F(CallDetailsBlocTest, TheStatusCheckRunsOncePerCallAtATimeAndShowsWhatIsDone) {
    data.summaries = {summaryOf("IN_PROGRESS", "")};
    data.transcriptions = {TranscriptionAnswer{"IN_PROGRESS", {}}};
    bloc->add(call_details::LoadCallDetailsEvent{
        Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}}});
    settle();
    playRecording();
    ASSERT_EQ(state().summary, SectionStatus::producing);
    data.asked.clear();
    // The answers are delayed so that the second check arrives while the first is still out.
    // Without the delay the first could have ended already and the second would rightly ask again.
    data.answerAfter = 1s;
    data.summaries = {summaryOf("COMPLETED", "Dana asked for the quote.")};
    data.transcriptions = {TranscriptionAnswer{"COMPLETED", {paragraph(0, 0, {"Hello."})}}};
    bloc->add(call_details::CheckSummaryTranscriptionStatusEvent{"cdr-1", "ct-9"});
    bloc->add(call_details::CheckSummaryTranscriptionStatusEvent{"cdr-1", "ct-9"});
    settle();
    EXPECT_EQ(data.asked["summary"], 1) << "the second check waits for none: it is dropped";
    EXPECT_EQ(data.asked["transcription"], 1);
    advance(1s);
    EXPECT_EQ(state().summary, SectionStatus::ready);
    EXPECT_EQ(state().summaryText, "Dana asked for the quote.");
    EXPECT_EQ(state().transcription, SectionStatus::ready);
    // Another check once that one ended; an unfinished answer leaves the page as it is.
    data.summaries = {summaryOf("IN_PROGRESS", "")};
    data.transcriptions = {TranscriptionAnswer{"IN_PROGRESS", {}}};
    bloc->add(call_details::CheckSummaryTranscriptionStatusEvent{"cdr-1", "ct-9"});
    advance(1s);
    EXPECT_GE(data.asked["summary"], 2);
    // The check was answered with in progress, but a section that is already ready is not put back
    // to producing.
    EXPECT_EQ(state().summary, SectionStatus::ready);
    EXPECT_EQ(state().transcription, SectionStatus::ready);
    // Another call's check asks nothing.
    const int asked = data.asked["summary"];
    bloc->add(call_details::CheckSummaryTranscriptionStatusEvent{"cdr-9", std::nullopt});
    advance(1s);
    EXPECT_EQ(data.asked["summary"], asked);
}

TEST_F(CallDetailsBlocTest, LateAnswersAfterAResetOrAnotherCallAreDropped) {
    data.answerAfter = 2s;
    data.calls = {recordedCall("cdr-1")};
    bloc->add(call_details::LoadCallDetailsEvent{Json{{"id", "cdr-1"}}});
    settle();
    // The fetch is still out at this point and its answer comes 2 s after the request. The 3 s
    // that follow take the test past that moment, so a late answer that was not dropped would
    // bring the call back.
    bloc->add(call_details::ResetCallDetailsEvent{});
    advance(3s);
    EXPECT_EQ(state().status, CallDetailsStatus::initial);
    EXPECT_FALSE(state().call);

    bloc->add(call_details::LoadCallDetailsEvent{
        Json{{"id", "cdr-1"}, {"call_data", recordedCall("cdr-1").toJson()}}});
    settle();
    // Another call opens while the first one's sections are still out.
    data.recordings = {std::string("https://media.test/other.wav")};
    // The section requests of both calls come due within the next 3 s. The answers to the first
    // call's requests must not write into the state that now belongs to cdr-2.
    bloc->add(call_details::LoadCallDetailsEvent{
        Json{{"id", "cdr-2"}, {"call_data", recordedCall("cdr-2").toJson()}}});
    advance(3s);
    EXPECT_EQ(state().call->id, "cdr-2");
    EXPECT_EQ(state().audioUrl, "https://media.test/other.wav");
}

TEST_F(CallDetailsBlocTest, EarlierCallsAreNewestFirstWithoutTheShownCallOrEmptyOnes) {
    auto earlier = [](const char* id, const char* at, const char* text) {
        HistoricalSummary s = summaryOf("COMPLETED", text);
        s.id = id;
        s.createdAt = at;
        s.agent = historical_summary::Contact{std::string("Alex"), std::string("Morgan")};
        return s;
    };
    // Given out of order on purpose of the check: cdr-1 is the shown call and the last entry is
    // empty, so both are dropped, and of the other two cdr-b from December comes before cdr-a from
    // November.
    data.earlier = {earlier("cdr-a", "2025-11-02T09:00:00.000Z", "Asked about pricing."),
                    earlier("cdr-1", "2025-12-17T10:00:00.000Z", "This very call."),
                    earlier("cdr-b", "2025-12-01T15:30:00.000Z", "Agreed on a trial."),
                    HistoricalSummary{}};
    bloc->add(call_details::LoadEarlierCallsEvent{});
    settle();
    EXPECT_EQ(data.asked["earlier"], 0) << "nothing to ask for before a call shows";
    bloc->add(call_details::LoadCallDetailsEvent{
        Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}}});
    settle();
    bloc->add(call_details::LoadEarlierCallsEvent{});
    settle();
    // Asserts and not expects, because the lines below index into the list and must not run when
    // it is shorter.
    ASSERT_EQ(state().earlier, SectionStatus::ready);
    ASSERT_EQ(state().earlierCalls.size(), 2u);
    EXPECT_EQ(state().earlierCalls[0].id, "cdr-b");
    EXPECT_EQ(state().earlierCalls[1].id, "cdr-a");
    EXPECT_EQ(state().earlierCalls[0].agent, "Alex Morgan");
}

// The service's records hold numbers in E.164: the call's party (the callee, in either
// direction: the caller is the user) goes out in that form, however the call shows it (the
// user's country is the United States here).
TEST_F(CallDetailsBlocTest, EarlierCallsAskForThePartysNumberInE164) {
    struct Case {
        const char* shown;
        const char* direction;
        std::optional<std::string> sent;
    };
    const Case cases[] = {
        {"+1(415)556-1227", "OUTBOUND", "+14155561227"},
        {"(415) 556-1227", "OUTBOUND", "+14155561227"},
        {"+14155561227", "INBOUND", "+14155561227"},
        {"+44 20 7946 0958", "INBOUND", "+442079460958"},
        {"", "OUTBOUND", ""},
    };
    for (const auto& c : cases) {
        Call call = recordedCall();
        call.direction = c.direction;
        call.callerPhoneNumber = "+15550100";  // the user's own line
        call.calleePhoneNumber = c.shown;
        bloc->add(call_details::LoadCallDetailsEvent{
            Json{{"id", "cdr-1"}, {"call_data", call.toJson()}}});
        settle();
        bloc->add(call_details::LoadEarlierCallsEvent{});
        settle();
        EXPECT_EQ(data.earlierPhoneNumber, c.sent) << c.shown;
    }

    // The call's own contact id first, else its mapped contact's.
    for (const auto& [own, sent] :
         {std::pair<std::optional<std::string>, std::string>{"ct-1", "ct-1"},
          {std::nullopt, "ct-9"}}) {
        Call call = recordedCall();
        call.contactId = own;
        bloc->add(call_details::LoadCallDetailsEvent{
            Json{{"id", "cdr-1"}, {"call_data", call.toJson()}}});
        settle();
        bloc->add(call_details::LoadEarlierCallsEvent{});
        settle();
        EXPECT_EQ(data.earlierContactId, sent);
    }
}

// The summary feedback's analytics carry what the call has, trimmed, and nothing empty.
TEST(CallDetailsSummaryFeedback, ThePropertiesCarryOnlyWhatHasAValueInTheirOrder) {
    Call full = recordedCall();
    full.interactionId = " int-4 ";
    // The text is compared as dumped, so the order of the keys is part of the expectation. The
    // spaces around int-4 are gone, and the user id passed in is used in place of the call's own.
    EXPECT_EQ(call_details::summaryFeedbackProperties(full, true, "u-7", "3.4.1(512)").dump(),
              R"j({"feedback":"positive","call_id":"sip-cdr-1","user_data_call_id":"cdr-1",)j"
              R"j("user_id":"u-7","contact_id":"ct-9","interaction_id":"int-4",)j"
              R"j("call_duration_sec":185,"from_call_details":true,"platform":"Windows",)j"
              R"j("app_version":"3.4.1(512)"})j");
    // No stored user: the call's; no contact id: the mapping's; blanks and absences dropped.
    Call bare = recordedCall();
    bare.callId = "  ";
    bare.contactId.reset();
    bare.contactMapping = ContactMapping{std::string("ct-3"), std::string("Dana")};
    bare.duration.reset();
    // The user id of one space counts as blank, so the call's u-1 takes its place. The blank call
    // id, the absent duration and the empty version leave out their keys altogether instead of
    // sending empty values.
    EXPECT_EQ(call_details::summaryFeedbackProperties(bare, false, " ", "").dump(),
              R"j({"feedback":"negative","user_data_call_id":"cdr-1","user_id":"u-1",)j"
              R"j("contact_id":"ct-3","from_call_details":true,"platform":"Windows"})j");
}

TEST(CallDetailsCopy, TranscriptionTextHasSpeakerAndTimeLinesApartByOneEmptyLine) {
    // 10:00:00 local time, whatever the zone the test runs in.
    const DateTime start = fromLocalCivil(CivilTime{2025, 12, 17, 10, 0, 0, 0});
    // The time is the start of the call plus the paragraph's offset with the fraction cut off and
    // not rounded: 10:00:00 plus 75.9 s gives 10:01:15. The sentences of a paragraph are joined by
    // one space.
    const auto text = call_details::transcriptionText(
        {paragraph(0, 0, {"Hello,", "this is Dana."}), paragraph(1, 75.9, {"Hi Dana."})}, start);
    EXPECT_EQ(text, "Speaker 0,  10:00:00\nHello, this is Dana.\n\nSpeaker 1,  10:01:15\nHi Dana.");
    TranscribedParagraph bare;
    bare.speaker = 2;
    // A paragraph without sentences or offset still gets its heading, at the start time of the
    // call, followed by an empty text line.
    EXPECT_EQ(call_details::transcriptionText({bare}, start), "Speaker 2,  10:00:00\n");
    EXPECT_EQ(call_details::transcriptionText({}, start), "");
}

class CallSummaryFeedbackTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    void SetUp() override {
        // The data directory is redirected and the old instance dropped before instance() is used,
        // so that the storage made for the test works in the temporary directory and not in the
        // user's own.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        StorageOutput out;
        out.print = out.log = out.mute = [](const std::string&) {};
        AppStorage::instance().setOutput(out);
        // Set before the databases are created, so that creating them does not reach for the
        // system's real secure storage.
        AppStorage::instance().setSecureStorage(std::make_shared<FakeSecureStorage>());
        runTask(AppStorage::instance().createDatabases(), 10s);
    }
    void TearDown() override {
        // The instance goes first, while the variable still points to the temporary directory. The
        // directory itself is removed later, when the fixture is destroyed.
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
};

TEST_F(CallSummaryFeedbackTest, TheFirstFeedbackOfACallStays) {
    using call_details::CallSummaryFeedbackValue;
    call_details::CallSummaryFeedbackRepository store(AppStorage::instance());
    call_details::CallSummaryFeedbackRecord record{
        "cdr-1",      CallSummaryFeedbackValue::negative,        "sip-1", "u-1", "ct-9",
        std::nullopt, DateTime(std::chrono::seconds(1765965600))};
    EXPECT_TRUE(store.saveOnce(record));
    auto second = record;
    second.feedback = CallSummaryFeedbackValue::positive;
    EXPECT_FALSE(store.saveOnce(second));
    // Compares the whole record, so it shows that the refused positive feedback changed no field
    // of the stored negative one.
    EXPECT_EQ(store.getByCdrCallIdSync("cdr-1"), record);
    EXPECT_EQ(store.getByCdrCallIdSync("cdr-2"), std::nullopt);

    auto unnamed = record;
    // The call's id is the key of a feedback record. Without one nothing is saved, and a lookup
    // with an empty id finds nothing.
    unnamed.cdrCallId.clear();
    EXPECT_FALSE(store.saveOnce(unnamed));
    EXPECT_EQ(store.getByCdrCallIdSync(""), std::nullopt);
}

TEST(CallSummaryFeedbackValues, OnlyTheTwoNamesTrimmedReadAsFeedback) {
    using call_details::CallSummaryFeedbackValue;
    EXPECT_EQ(call_details::tryParseFeedback("positive"), CallSummaryFeedbackValue::positive);
    EXPECT_EQ(call_details::tryParseFeedback(" negative "), CallSummaryFeedbackValue::negative);
    // Spaces around the name are forgiven but its case is not, unlike the status word of an auto
    // note, which is read in any case.
    EXPECT_EQ(call_details::tryParseFeedback("Negative"), std::nullopt);
    EXPECT_EQ(call_details::tryParseFeedback(""), std::nullopt);
}

}  // namespace
}  // namespace vennari::test
