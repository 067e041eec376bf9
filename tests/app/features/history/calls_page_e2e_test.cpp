// The calls page over the sandbox endpoint and the history holders of a signed-in session:
// the demo company's calls, queue calls and voicemails on their tabs, the filters, and the
// loading, empty and error states; the live feed for an admin. One screenshot per state
// (tests/screenshots/history_*.png).
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QHttpServer>
#include <QPointer>
#include <QQmlEngine>
#include <QTest>
#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/bloc/app_bloc.h"
#include "app/components/app_toast_controller.h"
#include "app/components/audio_playback_face.h"
#include "app/entities/models/campaign.h"
#include "app/entities/models/contact.h"
#include "app/features/history/presentation/history_scope.h"
#include "app/services/client.h"
#include "app/services/domain/contact_services.h"
#include "app/utils/date_time_text.h"
#include "app/utils/formatter.h"
#include "platform/clock/fake_clock.h"
#include "platform/media_player/media_player.h"
#include "tests/app/features/history/history_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"
#include "tests/support/tone_wav.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_History();
void qml_register_types_Vennari_Home();

namespace vennari::test {
namespace {

using namespace std::chrono_literals;

const QUrl kCallsPage("qrc:/qt/qml/Vennari/History/CallsPage.qml");
const QUrl kCampaignsPage("qrc:/qt/qml/Vennari/History/CampaignsPage.qml");
const QUrl kCampaignDetail("qrc:/qt/qml/Vennari/History/CampaignDetailRoot.qml");
const QUrl kDeskPhoneOverlay("qrc:/qt/qml/Vennari/History/DeskPhoneCallOverlay.qml");

// The sandbox's demo data, for this world's signed-in user.
Json sandboxHistory() {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/history.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    text.replace("\"user-1\"", QByteArray("\"") + HistoryWorld::kUserId + "\"");
    return Json::parse(text.toStdString());
}

Json liveRecord(const std::string& id, const std::string& status, const std::string& user) {
    return Json{{"id", "rec-" + id},
                {"callId", id},
                {"userCallDataId", "ucd-" + id},
                {"userId", user},
                {"status", status},
                {"direction", "INBOUND"},
                {"callType", "external"},
                {"duration", 10},
                {"createdAt", "2026-12-16T10:00:00.000Z"},
                {"answeredAt", "2026-12-16T10:00:03.000Z"},
                {"callerName", "Jordan Lee"},
                {"callerPhoneNumber", "+14155551001"},
                {"calleeName", "Avery Agent"},
                {"calleePhoneNumber", "+14155550100"},
                {"user", {{"id", user}, {"firstName", "Avery"}, {"role", "AGENT"}}}};
}

class CallsPageWorld : public HistoryWorld {
protected:
    void SetUp() override {
        // Before the world signs its client in: this clears the signed-in flag.
        AppBloc::resetProcessStateForTesting();
        HistoryWorld::SetUp();
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_History();
        qml_register_types_Vennari_Home();
        appBloc = std::make_unique<AppBloc>(clock, appbloc::Ports{});
    }
    void TearDown() override {
        harness.reset();
        holders.reset();
        if (appBloc)
            appBloc->close();
        appBloc.reset();
        AppBloc::resetProcessStateForTesting();
        HistoryWorld::TearDown();
    }
    void open(bool admin = false, const QUrl& page = kCallsPage, std::string query = "") {
        storedUser = StoredUserFacts{kUserId, admin ? "ADMIN" : "AGENT"};
        holders = std::make_unique<HistoryHolders>(context, appBloc.get());
        if (beforePage)
            beforePage();
        HistoryHooks hooks;
        hooks.showsLiveFeed = [admin] { return admin; };
        hooks.hasSmsPermission = [] { return true; };
        hooks.mwbSetting = [] { return true; };
        hooks.mwbPlanRestricted = [this] { return mwbPlanRestricted; };
        hooks.ownUserId = [] { return std::string(kUserId); };
        hooks.userRole = [admin] { return std::string(admin ? "ADMIN" : "AGENT"); };
        hooks.routeQuery = [query] { return query; };
        hooks.track = [this](const std::string& event, const std::string& pageSource) {
            tracked.push_back(event);
            trackedSources.push_back(pageSource);
        };
        hooks.toast = [this](const std::string& text) { toasts.push_back(text); };
        hooks.push = [this](const std::string& location, Json extra) {
            pushed.emplace_back(location, std::move(extra));
        };
        hooks.back = [this] { ++backs; };
        hooks.routeExtra = [this] { return routeExtra; };
        hooks.viewBuilt = [this](std::string_view view) {
            return builtViews.count(std::string(view));
        };
        hooks.call = [this](const Json& participant) { dialled.push_back(participant); };
        hooks.deskPhoneNotesInSoftphone = [this] { return notesInSoftphone; };
        hooks.softphoneCallConnected = [this] { return softphoneConnected; };
        if (withAssign)
            hooks.openDefaultContact = [this](const std::string& number, const std::string& id) {
                assigned.push_back(number + "|" + id);
            };
        hooks.openConversation = [this](const std::string& number, const std::string& contactId,
                                        const std::string& name) {
            conversations.push_back({number, contactId, name});
        };
        if (withContacts) {
            auto service = std::make_shared<ContactService>();
            hooks.storedContact = [service](const std::string& id) {
                return service->getContactFromStoreSync(id);
            };
            hooks.contactStoreFirst = [service](std::string id) {
                return service->getContactByContactIdStoreFirst(std::move(id));
            };
        }
        harness = std::make_unique<QuickHarness>();
        HistoryScope::attach(harness->engine(),
                             std::make_unique<HistoryScope>(clock, *holders, appBloc.get(), hooks));
        ASSERT_TRUE(harness->load(page, {390, 720}));
    }
    QQuickItem* item(const QString& name) { return harness->find(name); }
    bool shows(const QString& name) {
        auto* found = item(name);
        return found && found->isVisible();
    }
    bool waitFor(const QString& name, std::chrono::milliseconds limit = 10s) {
        return waitUntil([&] { return shows(name); }, limit);
    }
    // The named item below `root` once the view has made it; null after a while without.
    QQuickItem* below(QQuickItem* root, const char* name) {
        QQuickItem* found = nullptr;
        waitUntil([&] { return (found = findItem(root, name)) != nullptr; }, 3s);
        return found;
    }
    QString textBelow(QQuickItem* root, const char* name) {
        auto* found = root ? below(root, name) : nullptr;
        return found ? found->property("text").toString() : QString("<none: %1>").arg(name);
    }
    QString textOf(const QString& row, const char* child) {
        auto* found = item(row);
        auto* text = found ? findItem(found, child) : nullptr;
        return text ? text->property("text").toString() : QString();
    }
    void shot(const char* name) {
        // Canvas icons paint a frame after they first show.
        EXPECT_TRUE(harness->framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }

    std::unique_ptr<AppBloc> appBloc;
    std::unique_ptr<HistoryHolders> holders;
    std::unique_ptr<QuickHarness> harness;
    std::vector<std::string> tracked;
    std::vector<std::string> trackedSources;  // the page source of each tracked event
    std::vector<std::string> toasts;
    std::vector<std::pair<std::string, Json>> pushed;
    int backs = 0;
    Json routeExtra;
    std::set<std::string> builtViews;
    // Whether the window can open the number's default-contact panel (Assign contact).
    bool withAssign = false;
    // The rows look their mapped contacts up (the store, then the service).
    bool withContacts = false;
    std::vector<std::string> assigned;
    std::vector<Json> dialled;
    std::vector<std::vector<std::string>> conversations;
    bool notesInSoftphone = true;    // the user keeps notes and categories in the softphone
    bool mwbPlanRestricted = false;  // the plan lacks monitor, whisper and barge
    // The current softphone call's connected flag; none without a current call.
    std::optional<bool> softphoneConnected;
    // Runs once the holders are made, before the page opens.
    std::function<void()> beforePage;
};

TEST_F(CallsPageWorld, AnAgentSeesTheCompanysCallsQueueCallsAndVoicemails) {
    load(sandboxHistory());
    open();
    ASSERT_NE(item("callsTab_direct"), nullptr);
    EXPECT_EQ(item("callsTab_live"), nullptr) << "an agent has no live feed";
    ASSERT_TRUE(waitFor("callRow_call-demo-1"));
    EXPECT_EQ(textOf("callRow_call-demo-1", "callRowTitle"), "Jordan Lee");
    const Json fixture = sandboxHistory();
    for (const auto& row : fixture["callLogs"])
        EXPECT_TRUE(waitFor(QString::fromStdString("callRow_" + row["call_id"].get<std::string>())))
            << row["call_id"];
    // The arrow and its colour follow the row's direction.
    struct Arrow {
        const char* id;
        const char* icon;
        const char* colour;
    };
    for (const auto& [id, icon, colour] :
         {Arrow{"call-demo-1", "inbound", "#1b96ff"}, Arrow{"call-demo-2", "outbound", "#00aa7b"},
          Arrow{"call-demo-3", "missed", "#e72349"}}) {
        auto* arrow = findItem(item(QString("callRow_") + id), "callRowDirection");
        ASSERT_NE(arrow, nullptr) << id;
        EXPECT_EQ(arrow->property("name").toString(), icon) << id;
        EXPECT_EQ(arrow->property("color").value<QColor>(), QColor(colour)) << id;
    }
    shot("history_direct_list");

    // Missed: the pill, the service's filtered page, the list.
    ASSERT_TRUE(harness->click("directFilter_Missed"));
    EXPECT_TRUE(waitUntil([&] {
        return item("directFilter_Missed")->property("selected").toBool() &&
               !shows("callRow_call-demo-1");
    }));
    shot("history_direct_missed");
    ASSERT_TRUE(harness->click("directFilter_All"));
    ASSERT_TRUE(waitFor("callRow_call-demo-1"));

    // A row opens into its actions; opening another closes it.
    ASSERT_TRUE(harness->click("callRowSummary_call-demo-1"));
    EXPECT_TRUE(shows("callRowActions_call-demo-1"));
    shot("history_direct_open_row");
    ASSERT_TRUE(harness->click("callRowSummary_call-demo-1"));
    EXPECT_FALSE(shows("callRowActions_call-demo-1"));

    ASSERT_TRUE(harness->click("callsTab_queues"));
    ASSERT_TRUE(waitUntil([&] { return shows("queueCallsTab"); }));
    // The queue list asks the service for the user's abandoned interactions.
    auto* queueList = item("queueCallList");
    ASSERT_NE(queueList, nullptr);
    auto* queueView = findItem(queueList, "callListView");
    ASSERT_TRUE(
        waitUntil([&] { return queueView->isVisible() && queueView->property("count") == 1; }));
    EXPECT_EQ(textBelow(queueView, "callRowTitle"), "Lena Novak");
    EXPECT_EQ(textBelow(queueView, "callRowLength"), "ABANDONED");
    ASSERT_NE(below(queueView, "queueChip"), nullptr);
    EXPECT_TRUE(below(queueView, "queueChip")->isVisible());
    shot("history_queue_list");

    ASSERT_TRUE(harness->click("callsTab_voicemail"));
    ASSERT_TRUE(waitFor("voicemailRow_vm-demo-3"));
    EXPECT_EQ(textOf("voicemailRow_vm-demo-3", "voicemailTitle"), "Priya Shah");
    EXPECT_TRUE(findItem(item("voicemailRow_vm-demo-3"), "voicemailNew")->isVisible());
    shot("history_voicemail_list");
    // Opening a voicemail marks it read and asks for its link.
    ASSERT_TRUE(harness->click("voicemailRowSummary_vm-demo-3"));
    EXPECT_TRUE(waitUntil([&] { return variablesOf("generateVoicemailLink").size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return variablesOf("updateVoicemail").size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return appBloc->state().counts.voicemail == 1; }))
        << "the service's unread count no longer counts the opened voicemail";

    // Deleting asks first; only the confirmation sends the deletion.
    ASSERT_TRUE(harness->click("deleteVoicemail_vm-demo-3"));
    ASSERT_TRUE(shows("deleteVoicemailDialog"));
    shot("history_voicemail_delete_confirm");
    // The question covers the page: a press on another tab's header only dismisses it.
    ASSERT_TRUE(harness->click("callsTab_direct"));
    EXPECT_FALSE(shows("deleteVoicemailDialog"));
    EXPECT_TRUE(shows("voicemailRow_vm-demo-3"));
    ASSERT_TRUE(harness->click("deleteVoicemail_vm-demo-3"));
    ASSERT_TRUE(shows("deleteVoicemailDialog"));
    ASSERT_TRUE(harness->click("cancelDeleteVoicemail"));
    EXPECT_FALSE(shows("deleteVoicemailDialog"));
    ASSERT_TRUE(harness->click("deleteVoicemail_vm-demo-3"));
    ASSERT_TRUE(harness->click("confirmDeleteVoicemail"));
    ASSERT_TRUE(waitUntil([&] { return variablesOf("deleteVoicemail").size() == 1; }));
    EXPECT_NE(variablesOf("deleteVoicemail")[0].dump().find("vm-demo-3"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return !shows("voicemailRow_vm-demo-3"); }))
        << "the deleted voicemail leaves the list";

    // Opened again, the page syncs anew: the service no longer has it.
    harness.reset();
    holders.reset();
    open();
    ASSERT_TRUE(harness->click("callsTab_voicemail"));
    ASSERT_TRUE(waitFor("voicemailRow_vm-demo-2"));
    EXPECT_FALSE(shows("voicemailRow_vm-demo-3"));
}

// A tapped pill holds for half a second: a second tap on it meanwhile sends nothing, another
// pill goes at once (and is the one held then), and once its hold ends the pill goes again.
TEST_F(CallsPageWorld, ATappedPillHoldsForHalfASecond) {
    load(sandboxHistory());
    open();
    ASSERT_TRUE(waitFor("callRow_call-demo-1"));
    tracked.clear();
    const auto sent = [&](const char* event) {
        return std::count(tracked.begin(), tracked.end(), std::string(event));
    };
    ASSERT_TRUE(harness->click("directFilter_Incoming"));
    ASSERT_TRUE(harness->click("directFilter_Incoming"));
    EXPECT_EQ(sent("Click OnIncomingCall Filter"), 1);
    ASSERT_TRUE(harness->click("directFilter_Outgoing"));
    EXPECT_EQ(sent("Click OnOutgoingCall Filter"), 1);
    advance(400ms);
    ASSERT_TRUE(harness->click("directFilter_Outgoing"));
    EXPECT_EQ(sent("Click OnOutgoingCall Filter"), 1) << "still held";
    ASSERT_TRUE(harness->click("directFilter_Incoming"));
    EXPECT_EQ(sent("Click OnIncomingCall Filter"), 2) << "only the last pill is held";
    advance(600ms);
    ASSERT_TRUE(harness->click("directFilter_Incoming"));
    EXPECT_EQ(sent("Click OnIncomingCall Filter"), 3) << "the hold has ended";
}

TEST_F(CallsPageWorld, LoadingEmptyAndErrorStates) {
    load({{"callLogs", Json::array()},
          {"queueLogs", Json::array()},
          {"fail", {{"voicemails", "voicemails are down"}}}});
    open();
    auto* direct = item("directCallList");
    ASSERT_NE(direct, nullptr);
    ASSERT_TRUE(waitUntil([&] { return findItem(direct, "callListEmpty")->isVisible(); }));
    shot("history_direct_empty");

    // A search shows the spinner until the service answers.
    load({{"callLogs", Json::array()},
          {"fail", {{"voicemails", "voicemails are down"}}},
          {"delays", {{"callLogs", {3000}}}}});
    auto* search = item("directSearch");
    ASSERT_NE(search, nullptr);
    QMetaObject::invokeMethod(search, "textEdited", Q_ARG(QString, " jordan "));
    advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return findItem(direct, "callListSpinner")->isVisible(); }, 3s));
    EXPECT_EQ(tracked, std::vector<std::string>{"Search Call"});
    shot("history_direct_loading");
    ASSERT_TRUE(waitUntil([&] { return findItem(direct, "callListEmpty")->isVisible(); }));

    ASSERT_TRUE(harness->click("callsTab_queues"));
    auto* queue = item("queueCallList");
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(waitUntil([&] { return findItem(queue, "callListEmpty")->isVisible(); }));
    shot("history_queue_empty");

    ASSERT_TRUE(harness->click("callsTab_voicemail"));
    // The sync tries three times with growing waits on the fake clock.
    ASSERT_TRUE(waitUntil(
        [&] {
            advance(1s);
            return shows("voicemailError");
        },
        20s));
    EXPECT_TRUE(shows("voicemailRetry"));
    shot("history_voicemail_error");

    load({{"voicemails", Json::array()}, {"delays", {{"voicemails", {1500}}}}});
    ASSERT_TRUE(harness->click("voicemailRetry"));
    ASSERT_TRUE(waitFor("voicemailSpinner", 3s));
    shot("history_voicemail_loading");
    ASSERT_TRUE(waitFor("voicemailEmpty"));
    shot("history_voicemail_empty");
}

// On a plan without monitor, whisper and barge the live feed's supervisor buttons are greyed,
// and a tap gives the plan notice and sends nothing; on a plan with them the same tap starts the
// supervisor's call.
TEST_F(CallsPageWorld, TheSupervisorButtonsFollowThePlan) {
    const char* notice =
        "The Monitor Whisper Barge feature is not a part of your subscription plan. Please "
        "contact your administrator to upgrade your subscription.";
    for (const bool restricted : {true, false}) {
        SCOPED_TRACE(restricted ? "a plan without the feature" : "a plan with it");
        // The page of the first round goes before its holders.
        harness.reset();
        holders.reset();
        Json fixture = sandboxHistory();
        fixture["liveCalls"] = Json::array({liveRecord("live-2", "IN_PROGRESS", "u-3")});
        load(fixture);
        mwbPlanRestricted = restricted;
        tracked.clear();
        AppToastController::instance().dismiss();
        open(true);
        ASSERT_TRUE(harness->click("callsTab_live"));
        ASSERT_TRUE(waitFor("liveFeedCard_live-2"));
        QQuickItem* monitor = item("supervise_Monitor_live-2");
        ASSERT_NE(monitor, nullptr);
        EXPECT_DOUBLE_EQ(monitor->parentItem()->opacity(), restricted ? 0.5 : 1.0);
        EXPECT_EQ(shows("mwb_Barge_live-2PlanRestricted"), restricted);
        if (restricted) {
            shot("history_live_feed_mwb_plan_restricted");
            ASSERT_TRUE(harness->click("mwb_Monitor_live-2PlanRestricted"));
            EXPECT_TRUE(AppToastController::instance().state().visible);
            EXPECT_EQ(AppToastController::instance().state().message, notice);
            settle();  // a request sent would have reached the endpoint
            EXPECT_TRUE(variablesOf("initiateMWB").empty());
            EXPECT_TRUE(std::find(tracked.begin(), tracked.end(), "Click OnMonitor") ==
                        tracked.end());
        } else {
            ASSERT_TRUE(harness->click("supervise_Monitor_live-2"));
            ASSERT_TRUE(waitUntil([&] { return variablesOf("initiateMWB").size() == 1; }));
            const auto& toast = AppToastController::instance().state();
            EXPECT_FALSE(toast.visible && toast.message == notice);
        }
    }
}

TEST_F(CallsPageWorld, AnAdminLandsOnDirectAndSeesTheLiveFeed) {
    // The feed's rows read the wall clock where the service gives no time: the test's clock
    // starts at the real time.
    clock.setWallOffset(std::chrono::duration_cast<Microseconds>(nowDateTime() - clock.now()));
    // The service writes its times with a blank and milliseconds.
    const DateTime now = std::chrono::floor<std::chrono::seconds>(clock.now());
    Json fixture = sandboxHistory();
    Json waiting = liveRecord("live-1", "PENDING", "u-2");
    waiting["createdAt"] = toDefaultText(now - 65s, true);
    Json talking = liveRecord("live-2", "IN_PROGRESS", "u-3");
    talking["createdAt"] = toDefaultText(now - 200s, true);
    talking["answeredAt"] = toDefaultText(now - 125s, true);
    fixture["liveCalls"] = Json::array({waiting, talking});
    load(fixture);
    open(true);
    ASSERT_NE(item("callsTab_live"), nullptr);
    EXPECT_TRUE(item("callsTab_direct")->property("selected").toBool())
        << "an admin opening the page lands on Direct";
    ASSERT_TRUE(waitUntil([&] { return !variablesOf("liveCalls").empty(); }))
        << "the page's opening fetches the live feed";
    ASSERT_TRUE(harness->click("callsTab_live"));
    ASSERT_TRUE(waitFor("liveFeedCard_live-2"));
    EXPECT_TRUE(waitFor("liveFeedCard_live-1"));
    EXPECT_TRUE(item("supervise_Monitor_live-2") != nullptr);
    EXPECT_EQ(item("supervise_Monitor_live-1"), nullptr) << "a waiting call has no buttons";
    EXPECT_EQ(textBelow(item("liveFeedCard_live-1"), "liveFeedRunning").toStdString(),
              "Waiting for 1m 05s");
    EXPECT_EQ(textBelow(item("liveFeedCard_live-2"), "liveFeedRunning").toStdString(),
              "Talking for 2m 05s");
    shot("history_live_feed");

    // A second later both times have moved on in the same cards: the tick changes the rows'
    // texts, not the list, so no card is made again and none moves.
    QPointer<QQuickItem> waitingCard = item("liveFeedCard_live-1");
    QPointer<QQuickItem> talkingCard = item("liveFeedCard_live-2");
    const qreal waitingY = waitingCard->y(), talkingY = talkingCard->y();
    advance(1s, 1s);
    waitUntil([&] {
        return !waitingCard || textBelow(waitingCard, "liveFeedRunning") == "Waiting for 1m 06s";
    });
    ASSERT_TRUE(waitingCard && talkingCard) << "the tick made the cards again";
    EXPECT_EQ(textBelow(waitingCard, "liveFeedRunning").toStdString(), "Waiting for 1m 06s");
    EXPECT_EQ(textBelow(talkingCard, "liveFeedRunning").toStdString(), "Talking for 2m 06s");
    EXPECT_EQ(item("liveFeedCard_live-1"), waitingCard.data());
    EXPECT_EQ(item("liveFeedCard_live-2"), talkingCard.data());
    EXPECT_EQ(waitingCard->y(), waitingY);
    EXPECT_EQ(talkingCard->y(), talkingY);

    ASSERT_TRUE(harness->click("liveFeedFilter_Waiting"));
    auto* list = item("liveFeedList");
    EXPECT_TRUE(waitUntil([&] { return list->property("count") == 1; }));
    EXPECT_TRUE(item("liveFeedFilter_Waiting")->property("selected").toBool());
    shot("history_live_feed_waiting");
}

// On the live feed a desk-phone call shows the desk-phone marker instead of the supervisor
// buttons; the user's own one adds NOTES when notes are kept in the softphone, which opens the
// desk-phone notes panel of that call.
TEST_F(CallsPageWorld, ADeskPhoneCardOffersItsNotesOnTheUsersOwnCall) {
    for (const bool inSoftphone : {false, true}) {
        SCOPED_TRACE(inSoftphone ? "notes in the softphone" : "notes in the CRM");
        harness.reset();
        holders.reset();
        Json fixture = sandboxHistory();
        Json own = liveRecord("desk-1", "IN_PROGRESS", kUserId);
        Json other = liveRecord("desk-2", "IN_PROGRESS", "u-3");
        for (Json* desk : {&own, &other}) {
            (*desk)["deviceType"] = "softphone";
            (*desk)["phoneType"] = "Yealink";
        }
        fixture["liveCalls"] = Json::array({own, other});
        load(fixture);
        notesInSoftphone = inSoftphone;
        open(true);
        ASSERT_TRUE(harness->click("callsTab_live"));
        ASSERT_TRUE(waitFor("liveFeedCard_desk-1"));
        ASSERT_TRUE(waitFor("liveFeedCard_desk-2"));
        for (const char* key : {"desk-1", "desk-2"}) {
            EXPECT_TRUE(shows(QString("deskPhoneMarker_") + key)) << key;
            EXPECT_EQ(item(QString("supervise_Monitor_") + key), nullptr) << key;
        }
        EXPECT_FALSE(shows("deskPhoneNotes_desk-2")) << "another agent's call has no notes here";
        EXPECT_EQ(shows("deskPhoneNotes_desk-1"), inSoftphone);
        if (!inSoftphone)
            continue;
        shot("history_live_feed_desk_phone_notes");
        ASSERT_TRUE(harness->click("deskPhoneNotes_desk-1"));
        ASSERT_TRUE(waitUntil(
            [&] { return appBloc->state().kind == AppStateKind::ShowDeskPhoneNotePanel; }));
        EXPECT_EQ(appBloc->state().callId(), "desk-1");
    }
}

// The user's own desk-phone call, answered.
Json deskPhoneCallAnswered() {
    return {{"eventType", "call_resolved"},
            {"userId", HistoryWorld::kUserId},
            {"callType", "External"},
            {"direction", "inbound"},
            {"response", 200},
            {"device", {{"type", "softphone"}, {"phoneType", "Yealink"}}},
            {"vennariMetadata",
             {{"vennari_user_id", HistoryWorld::kUserId},
              {"first_last_name", "Avery Agent"},
              {"call_and_sms_logs_access", {{"accessType", "ALLOW_ALL"}}}}},
            {"callData",
             {{"callId", "desk-1"},
              {"callScope", "external"},
              {"numberFrom", "+14155553000"},
              {"numberTo", "+14155550100"},
              {"nameFrom", "Rita Remote"},
              {"createdOn", "2026-12-16 10:00:00.000000"},
              {"answeredOn", "2026-12-16 10:00:05.000000"}}}};
}

// A supervisor whose current softphone call is connected lands on the live feed, on the user's
// own calls, as during a desk-phone call with no softphone call; a softphone call still ringing
// is no call in progress, whatever the desk phone does.
TEST_F(CallsPageWorld, AConnectedSoftphoneCallOrADeskPhoneCallOpensTheLiveFeed) {
    load(sandboxHistory());
    struct Case {
        const char* name;
        std::optional<bool> softphone;  // the current call's connected flag
        bool deskPhone;
        bool live;
    };
    for (const Case& c :
         {Case{"no call", std::nullopt, false, false},
          Case{"connected softphone call", true, false, true},
          Case{"ringing softphone call", false, false, false},
          Case{"desk-phone call", std::nullopt, true, true},
          Case{"ringing softphone call beside the desk phone", false, true, false}}) {
        softphoneConnected = c.softphone;
        beforePage = [this, &c] {
            if (c.deskPhone) {
                liveCalls.add(liveCall(deskPhoneCallAnswered()));
                ASSERT_TRUE(holders->liveFeed.isDeskPhoneCallOngoing()) << c.name;
            }
        };
        open(true);
        EXPECT_EQ(item("callsTab_live")->property("selected").toBool(), c.live) << c.name;
        EXPECT_EQ(item("callsTab_direct")->property("selected").toBool(), !c.live) << c.name;
        if (c.live) {
            ASSERT_TRUE(waitFor("liveFeedFilter_My calls")) << c.name;
            EXPECT_TRUE(item("liveFeedFilter_My calls")->property("selected").toBool())
                << c.name << ": the feed opens on the user's own calls";
        }
        harness.reset();
        holders.reset();
    }
}

// The window syncs the voicemails once the user is signed in, so the Voicemail tab has them and
// its dot before the CALLS page has ever been opened; the page's Direct tab syncs them again.
TEST_F(CallsPageWorld, TheVoicemailsSyncOnceSignedInBeforeTheCallsPageOpens) {
    Json fixture = sandboxHistory();
    fixture["unreadVoicemailCount"] = 3;
    load(fixture);
    // The window starts before the stored sign-in is restored: the voicemails wait for it.
    ServiceClient::isLoggedIn = false;
    holders = std::make_unique<HistoryHolders>(context, appBloc.get());
    settle();  // a request sent would have reached the endpoint
    EXPECT_TRUE(variablesOf("voicemails").empty());
    ServiceClient::isLoggedIn = true;
    appBloc->add(AppMissedCallCountUpdateEvent{1});
    ASSERT_TRUE(waitUntil([&] { return appBloc->state().counts.voicemail == 3; }))
        << "no page is open, yet the voicemails' unread count has arrived";
    EXPECT_EQ(variablesOf("voicemails").size(), 1u);
    appBloc->add(AppMissedCallCountUpdateEvent{2});
    settle();  // a second request sent would have reached the endpoint
    EXPECT_EQ(variablesOf("voicemails").size(), 1u) << "once per sign-in";
    EXPECT_EQ(holders->voicemail.state().status, VoicemailStatus::loaded);
    holders.reset();

    open();
    EXPECT_TRUE(waitUntil([&] { return variablesOf("voicemails").size() == 3u; }))
        << "the new window's start, then the Direct tab's opening";
    ASSERT_TRUE(waitFor("callsTab_voicemail"));
    EXPECT_TRUE(waitUntil([&] { return item("callsTab_voicemail")->property("dot").toBool(); }));
}

// A horizontal swipe over the lists moves to the next tab and back, as the tab bar does: the
// Queues tab opens its list on its first showing, and Direct keeps its search meanwhile.
TEST_F(CallsPageWorld, ASwipeMovesBetweenTheTabs) {
    load(sandboxHistory());
    open();
    ASSERT_TRUE(item("callsTab_direct")->property("selected").toBool());
    ASSERT_TRUE(waitFor("directSearch"));
    const size_t queueLoads = variablesOf("queueLogs").size();
    const auto swipe = [&](int dx) {
        auto* views = item("callsTabViews");
        const QPoint from =
            views->mapToScene(QPointF(views->width() / 2, views->height() / 2)).toPoint();
        QTest::mousePress(&harness->view(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(&harness->view(), from + QPoint(dx * step / 12, 0), 16);
        QTest::mouseRelease(&harness->view(), Qt::LeftButton, {}, from + QPoint(dx, 0), 16);
    };
    swipe(-250);
    EXPECT_TRUE(waitUntil([&] { return item("callsTab_queues")->property("selected").toBool(); }))
        << "a swipe to the left shows Queues";
    EXPECT_TRUE(waitFor("callsTabView_queues"));
    EXPECT_FALSE(shows("callsTabView_direct")) << "once settled only the shown tab is drawn";
    EXPECT_TRUE(waitUntil([&] { return variablesOf("queueLogs").size() > queueLoads; }));
    swipe(250);
    EXPECT_TRUE(waitUntil([&] { return item("callsTab_direct")->property("selected").toBool(); }))
        << "a swipe to the right shows Direct again";
    EXPECT_TRUE(shows("callsTabView_direct"));
}

TEST_F(CallsPageWorld, TheRoutesSelectedTabOpensVoicemailInEitherLayout) {
    load(sandboxHistory());
    for (auto [admin, query] : {std::pair{false, "selectedTab=2"}, std::pair{true, "selectedTab=3"},
                                std::pair{false, "selectedTab=7"}}) {
        open(admin, kCallsPage, query);
        const bool voicemail = std::string(query) != "selectedTab=7";
        EXPECT_EQ(item("callsTab_voicemail")->property("selected").toBool(), voicemail) << query;
        EXPECT_EQ(item("callsTab_direct")->property("selected").toBool(), !voicemail)
            << query << ": a tab the layout lacks opens the direct calls";
        if (voicemail) {
            EXPECT_TRUE(waitFor("voicemailRow_vm-demo-3")) << query;
        }
        harness.reset();
        holders.reset();
    }
}

TEST_F(CallsPageWorld, TheCampaignsPageListsCampaignsStopsOneOnlyOnceConfirmedAndStartsItAgain) {
    Json fixture = sandboxHistory();
    // A stopped campaign may be started again while its period runs.
    const DateTime now = clock.now();
    fixture["campaigns"][0]["startDate"] = toIso8601String(now - 24h);
    fixture["campaigns"][0]["endDate"] = toIso8601String(now + 24h);
    load(fixture);
    open(true, kCampaignsPage);
    ASSERT_TRUE(waitFor("campaignRow_camp-demo-1"));
    auto* row = item("campaignRow_camp-demo-1");
    EXPECT_EQ(textBelow(row, "campaignName"), "December renewals");
    EXPECT_EQ(textBelow(row, "campaignCounters"), "2 Agents | 3 Contacts");
    EXPECT_TRUE(shows("stopCampaign_camp-demo-1")) << "an admin may stop an active campaign";
    // The status pill's colour follows the row's status, its text beside it.
    auto* pill = findItem(row, "campaignStatus");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->property("color").value<QColor>(), QColor("#e3f6e8"));
    shot("history_campaigns_list");

    ASSERT_TRUE(harness->click("stopCampaign_camp-demo-1"));
    ASSERT_TRUE(shows("campaignConfirm"));
    EXPECT_EQ(item("campaignConfirmText")->property("text").toString(),
              "Are you sure you want to stop December renewals campaign?");
    shot("history_campaigns_confirm");
    ASSERT_TRUE(harness->click("campaignConfirmCancel"));
    EXPECT_FALSE(shows("campaignConfirm"));
    settle();
    EXPECT_TRUE(variablesOf("stopCampaign").empty()) << "a cancelled stop sends nothing";

    ASSERT_TRUE(harness->click("stopCampaign_camp-demo-1"));
    ASSERT_TRUE(harness->click("campaignConfirmYes"));
    ASSERT_TRUE(waitUntil([&] { return variablesOf("stopCampaign").size() == 1; }));
    EXPECT_EQ(variablesOf("stopCampaign")[0].dump().find("camp-demo-1") != std::string::npos, true);
    // The list the stop reloads shows the campaign stopped, and it may be started again.
    ASSERT_TRUE(waitFor("startCampaign_camp-demo-1"));
    EXPECT_FALSE(shows("stopCampaign_camp-demo-1"));
    EXPECT_NE(findItem(item("campaignRow_camp-demo-1"), "campaignStatus")
                  ->property("color")
                  .value<QColor>(),
              QColor("#e3f6e8"))
        << "the pill no longer draws an active campaign";
    ASSERT_TRUE(harness->click("startCampaign_camp-demo-1"));
    ASSERT_TRUE(harness->click("campaignConfirmYes"));
    ASSERT_TRUE(waitFor("stopCampaign_camp-demo-1"));
}

TEST_F(CallsPageWorld, AnAgentSeesCampaignCountsWithoutActionsAndAnEmptySearch) {
    load(sandboxHistory());
    open(false, kCampaignsPage);
    ASSERT_TRUE(waitFor("campaignRow_camp-demo-1"));
    EXPECT_EQ(textBelow(item("campaignRow_camp-demo-1"), "campaignCounters"), "3 Contacts");
    EXPECT_FALSE(shows("stopCampaign_camp-demo-1"));
    EXPECT_FALSE(shows("startCampaign_camp-demo-1"));

    QMetaObject::invokeMethod(item("campaignSearch"), "textEdited", Q_ARG(QString, "zzz"));
    advance(500ms);
    ASSERT_TRUE(waitFor("campaignEmpty"));
    shot("history_campaigns_empty");
}

TEST_F(CallsPageWorld, ACampaignRowOpensItsDetailsAndAStopThereReloadsTheList) {
    load(sandboxHistory());
    open(true, kCampaignsPage);
    ASSERT_TRUE(waitFor("campaignRow_camp-demo-1"));
    ASSERT_TRUE(harness->click("campaignRowOpen_camp-demo-1"));
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, "/campaigns/campaign-details");
    EXPECT_EQ(Campaign::fromJson(pushed[0].second).campaignName, "December renewals");
    // The details page reports its stop; the list asks for its campaigns again.
    Q_EMIT HistoryScope::of(&harness->engine())->campaignStopped();
    EXPECT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 2; }));
}

TEST_F(CallsPageWorld, AnAdminSeesACampaignsListsCountersAndStopsItOnceConfirmed) {
    // The running call's label counts from the wall clock: the test's clock starts at the
    // real time.
    clock.setWallOffset(std::chrono::duration_cast<Microseconds>(nowDateTime() - clock.now()));
    Json fixture = sandboxHistory();
    const DateTime now = std::chrono::floor<std::chrono::seconds>(clock.now());
    fixture["campaignCalls"]["camp-demo-1"][0]["eventDateTime"] = toIso8601String(now - 65s);
    load(fixture);
    routeExtra = fixture["campaigns"][0];
    open(true, kCampaignDetail);
    EXPECT_EQ(item("campaignDetailTitle")->property("text").toString(), "DECEMBER RENEWALS");
    EXPECT_TRUE(item("campaignPill_Live")->property("selected").toBool());
    ASSERT_TRUE(waitFor("campaignCallRow_camp-call-demo-3"));
    EXPECT_EQ(variablesOf("campaignCallList")[0]["filter"].dump(), R"({"outcome":"In Progress"})");
    auto* running = item("campaignCallRow_camp-call-demo-3");
    EXPECT_EQ(textBelow(running, "campaignCallStatusLabel"), "In Progress 1m 05s");
    EXPECT_TRUE(item("campaignCallMenu_camp-call-demo-3")->isEnabled());
    // The timeline's disc draws the call's status.
    const auto disc = [&](const char* key) {
        auto* icon = findItem(item(QString("campaignCallRow_") + key), "campaignCallStatusIcon");
        return icon ? icon->property("name").toString() : QString();
    };
    EXPECT_EQ(disc("camp-call-demo-3"), "phone");
    shot("history_campaign_detail_live");
    advance(1s, 1s);
    EXPECT_TRUE(waitUntil(
        [&] { return textBelow(running, "campaignCallStatusLabel") == "In Progress 1m 06s"; }));

    // The supervisor menu of the running call asks the service to barge in.
    ASSERT_TRUE(harness->click("campaignCallMenu_camp-call-demo-3"));
    ASSERT_TRUE(shows("campaignCallMenuList_camp-call-demo-3"));
    shot("history_campaign_detail_supervise_menu");
    ASSERT_TRUE(harness->click("campaignCallBarge_camp-call-demo-3"));
    ASSERT_TRUE(waitUntil([&] { return variablesOf("initiateMWB").size() == 1; }));
    EXPECT_EQ(variablesOf("initiateMWB")[0]["input"]["mode"], "BARGE");
    EXPECT_FALSE(shows("campaignCallMenuList_camp-call-demo-3"));

    ASSERT_TRUE(harness->click("campaignPill_Past"));
    ASSERT_TRUE(waitFor("campaignCallRow_camp-call-demo-1"));
    EXPECT_TRUE(waitFor("campaignCallRow_camp-call-demo-2"));
    EXPECT_FALSE(item("campaignCallMenu_camp-call-demo-1")->isEnabled())
        << "a finished call has no supervisor menu";
    EXPECT_EQ(disc("camp-call-demo-1"), "check");
    EXPECT_EQ(disc("camp-call-demo-2"), "close");
    shot("history_campaign_detail_past");

    // The panel's numbers are those of the list shown when it opened.
    ASSERT_TRUE(harness->click("campaignInfoButton"));
    ASSERT_TRUE(shows("campaignInfoPanel"));
    EXPECT_EQ(item("campaignInfoCompleted")->property("text").toString(), "Completed Calls: 1/2");
    EXPECT_EQ(item("campaignInfoTime")->property("text").toString(), "Total Call Time: 02m:22s");
    ASSERT_TRUE(shows("campaignStop")) << "an admin may stop an active campaign";
    shot("history_campaign_detail_info");

    ASSERT_TRUE(harness->click("campaignStop"));
    ASSERT_TRUE(shows("campaignStopConfirm"));
    EXPECT_EQ(item("campaignStopQuestion")->property("text").toString(),
              "Are you sure you want to stop \"December renewals\" campaign?");
    shot("history_campaign_detail_stop_confirm");
    ASSERT_TRUE(harness->click("campaignStopCancel"));
    settle();
    EXPECT_TRUE(variablesOf("stopCampaign").empty()) << "a cancelled stop sends nothing";
    ASSERT_TRUE(harness->click("campaignStop"));
    ASSERT_TRUE(harness->click("campaignStopYes"));
    ASSERT_TRUE(waitUntil([&] { return variablesOf("stopCampaign").size() == 1; }));
    EXPECT_FALSE(shows("campaignInfoPanel"));

    ASSERT_TRUE(harness->click("campaignPill_Upcoming"));
    ASSERT_TRUE(waitFor("campaignCallRow_contact-demo-3"));
    EXPECT_EQ(textBelow(item("campaignCallRow_contact-demo-3"), "campaignCall_contactName"),
              "Ines Moreau");
    EXPECT_EQ(disc("contact-demo-3"), "hourglass");
    shot("history_campaign_detail_upcoming");

    // Leaving after the stop tells the campaign list.
    int stopped = 0;
    QObject::connect(HistoryScope::of(&harness->engine()), &HistoryScope::campaignStopped,
                     [&] { ++stopped; });
    ASSERT_TRUE(harness->click("campaignDetailBack"));
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(stopped, 1);
}

TEST_F(CallsPageWorld, ARefusedStopOrBargeOnACampaignIsTold) {
    Json fixture = sandboxHistory();
    fixture["results"] = {
        {"initiateMWB",
         {{"success", false},
          {"errors", Json::array({{{"code", "BAD_REQUEST"}, {"message", "Not allowed"}}})}}},
        {"stopCampaign", {{"success", false}, {"errors", Json::array()}}}};
    load(fixture);
    routeExtra = fixture["campaigns"][0];
    open(true, kCampaignDetail);
    ASSERT_TRUE(waitFor("campaignCallRow_camp-call-demo-3"));

    // A refused stop is told, not taken for a stopped campaign.
    ASSERT_TRUE(harness->click("campaignInfoButton"));
    ASSERT_TRUE(harness->click("campaignStop"));
    ASSERT_TRUE(harness->click("campaignStopYes"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts.back(), "The campaign could not be stopped");
    EXPECT_TRUE(shows("campaignCallRow_camp-call-demo-3")) << "the list stays";

    // A refused barge shows the service's reason over an emptied list.
    ASSERT_TRUE(harness->click("campaignCallMenu_camp-call-demo-3"));
    ASSERT_TRUE(shows("campaignCallMenuList_camp-call-demo-3"));
    ASSERT_TRUE(harness->click("campaignCallMonitor_camp-call-demo-3"));
    ASSERT_TRUE(waitUntil([&] { return variablesOf("initiateMWB").size() == 1; }));
    ASSERT_TRUE(waitFor("campaignWarning"));
    EXPECT_FALSE(shows("campaignCallList"));
    shot("history_campaign_detail_refused");
    ASSERT_TRUE(harness->click("alertOk"));
    EXPECT_FALSE(shows("campaignWarning"));
}

TEST_F(CallsPageWorld, AnAgentSeesTheSimplerRowsAndNoStop) {
    Json fixture = sandboxHistory();
    load(fixture);
    routeExtra = fixture["campaigns"][0];
    open(false, kCampaignDetail);
    ASSERT_TRUE(waitFor("campaignCallRow_camp-call-demo-3"));
    EXPECT_EQ(textBelow(item("campaignCallRow_camp-call-demo-3"), "campaignCallResult"), "Ongoing");
    EXPECT_FALSE(shows("campaignCallMenu_camp-call-demo-3"));
    shot("history_campaign_detail_agent_live");
    ASSERT_TRUE(harness->click("campaignPill_Past"));
    ASSERT_TRUE(waitFor("campaignCallRow_camp-call-demo-1"));
    EXPECT_EQ(textBelow(item("campaignCallRow_camp-call-demo-1"), "campaignCallResult"), "02:22s");
    EXPECT_EQ(textBelow(item("campaignCallRow_camp-call-demo-2"), "campaignCallResult"),
              "No Answer");
    shot("history_campaign_detail_agent_past");
    ASSERT_TRUE(harness->click("campaignInfoButton"));
    EXPECT_FALSE(shows("campaignStop")) << "an agent never stops a campaign";
}

// A row draws the contact its mapping names: the stored one at once, else the service's (which
// is stored then), with the contact's initials in its colour; a row without a mapped contact
// keeps its own initials in the default colour.
TEST_F(CallsPageWorld, CallRowsDrawTheirMappedContactsInTheirColours) {
    Json fixture = sandboxHistory();
    fixture["callLogs"][0]["contact_id"] = "contact-jordan";
    fixture["callLogs"][1]["contact_id"] = "contact-priya";
    fixture["voicemails"][0]["contactMapping"] = {{"contactId", "contact-jordan"},
                                                  {"contactName", "Priya Shah"}};
    fixture["contacts"] = Json::array({{{"id", "contact-priya"},
                                        {"firstName", "Uma"},
                                        {"lastName", "Shah"},
                                        {"type", "CRM"},
                                        {"entity", "Account"},
                                        {"deeplinkUrl", "https://acme.my.salesforce.com/001"}}});
    load(fixture);
    Contact jordan;
    jordan.id = "contact-jordan";
    jordan.firstName = "Kim";
    jordan.lastName = "Lane";
    jordan.type = "CRM";
    jordan.entity = "Lead";
    jordan.deeplinkUrl = "https://demo.bullhorn.example/lead/1";
    jordan.phoneNumbers = {"+14155551001"};
    AppStorage::instance().saveContacts({toRContact(jordan)});
    withContacts = true;
    open();
    ASSERT_TRUE(waitFor("callRow_call-demo-3"));
    // What a row's avatar draws: its initials and its colour.
    const auto avatar = [&](const char* row) {
        auto* found = item(row) ? findItem(item(row), "avatar") : nullptr;
        return found ? found->property("initials").toString() + " " +
                           found->property("tint").value<QColor>().name(QColor::HexArgb)
                     : QString("<no avatar>");
    };
    EXPECT_EQ(avatar("callRow_call-demo-1"), "KL #ffaa6699")
        << "the stored contact's names and colour (a Bullhorn lead), not the row's";
    ASSERT_TRUE(waitUntil([&] { return avatar("callRow_call-demo-2") == "US #ff5867e8"; }))
        << "a Salesforce account, from the service: " << qPrintable(avatar("callRow_call-demo-2"));
    EXPECT_TRUE(AppStorage::instance().getContactById("contact-priya").has_value())
        << "what the service gave is stored";
    EXPECT_TRUE(avatar("callRow_call-demo-3").endsWith("#ff60627b"))
        << "no mapped contact: the default colour; " << qPrintable(avatar("callRow_call-demo-3"));
    shot("history_contact_avatars");
    // A voicemail's mapping too.
    ASSERT_TRUE(harness->click("callsTab_voicemail"));
    ASSERT_TRUE(waitFor("voicemailRow_vm-demo-3"));
    EXPECT_EQ(avatar("voicemailRow_vm-demo-3"), "KL #ffaa6699");
    shot("history_voicemail_contact_avatars");
}

TEST_F(CallsPageWorld, ACallRowsActionsCallBackMessageAndOpenTheCallAndTheContact) {
    Json fixture = sandboxHistory();
    fixture["callLogs"][0]["contact_id"] = "contact-jordan";
    load(fixture);
    // The call-details page is not in every build: its action shows only where it is.
    for (const bool built : {false, true}) {
        builtViews = built ? std::set<std::string>{"CallDetailsRoot"} : std::set<std::string>{};
        open();
        ASSERT_TRUE(waitFor("callRow_call-demo-1"));
        ASSERT_TRUE(harness->click("callRowSummary_call-demo-1"));
        ASSERT_TRUE(waitFor("callAction_call-demo-1"));
        EXPECT_EQ(shows("detailsAction_call-demo-1"), built);
        if (!built) {
            harness.reset();
            holders.reset();
        }
    }
    EXPECT_TRUE(item("messageAction_call-demo-1")->isEnabled());
    EXPECT_TRUE(item("contactAction_call-demo-1")->isEnabled());
    shot("history_direct_action_bar");

    ASSERT_TRUE(harness->click("callAction_call-demo-1"));
    ASSERT_EQ(dialled.size(), 1u);
    EXPECT_EQ(dialled[0]["number"], "+14155551001");
    EXPECT_EQ(dialled[0]["firstName"], "Jordan");
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), "Initiate Call"), tracked.end());

    ASSERT_TRUE(harness->click("messageAction_call-demo-1"));
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0][0], "+1 (415) 555-1001") << "the callee's number as the call has it";
    EXPECT_EQ(conversations[0][1], "contact-jordan");
    EXPECT_EQ(conversations[0][2], "Jordan Lee");

    ASSERT_TRUE(harness->click("detailsAction_call-demo-1"));
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, "/calls/call-details");
    EXPECT_EQ(pushed[0].second["id"], "ucd-demo-1");
    EXPECT_EQ(pushed[0].second["isQueueCall"], false);
    EXPECT_EQ(pushed[0].second["call_data"]["callId"], "call-demo-1");

    ASSERT_TRUE(harness->click("contactAction_call-demo-1"));
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1].first, "/contacts/contacts-details");
    const Contact contact = Contact::fromJson(pushed[1].second["contact-details"]);
    EXPECT_EQ(contact.id, "contact-jordan");
    EXPECT_EQ(contact.firstName, "Jordan");
    EXPECT_EQ(contact.lastName, "Lee");

    // A row without a mapped contact cannot open one.
    ASSERT_TRUE(harness->click("callRowSummary_call-demo-2"));
    ASSERT_TRUE(waitFor("contactAction_call-demo-2"));
    EXPECT_FALSE(item("contactAction_call-demo-2")->isEnabled());
    ASSERT_TRUE(harness->click("contactAction_call-demo-2"));
    EXPECT_EQ(pushed.size(), 2u);

    // A queue row calls back the queue's caller and opens the queue call's details.
    ASSERT_TRUE(harness->click("callsTab_queues"));
    ASSERT_TRUE(waitUntil([&] { return shows("queueCallsTab"); }));
    auto* queueView = findItem(item("queueCallList"), "callListView");
    ASSERT_TRUE(waitUntil([&] { return queueView->property("count") == 1; }));
    // The queue row's key is made from its times: take it from the one row shown.
    QString key;
    std::function<void(QQuickItem*)> findRow = [&](QQuickItem* at) {
        for (auto* child : at->childItems()) {
            if (child->objectName().startsWith("callRowSummary_") && child->isVisible())
                key = child->objectName().mid(int(qstrlen("callRowSummary_")));
            findRow(child);
        }
    };
    ASSERT_TRUE(waitUntil([&] {
        findRow(queueView);
        return !key.isEmpty();
    }));
    ASSERT_TRUE(harness->click("callRowSummary_" + key));
    ASSERT_TRUE(waitFor("callAction_" + key));
    shot("history_queue_action_bar");
    ASSERT_TRUE(harness->click("callAction_" + key));
    ASSERT_EQ(dialled.size(), 2u);
    EXPECT_EQ(dialled[1]["number"], "+14155552102");
    // A queue row's call back has its own analytics name and page source.
    EXPECT_EQ(tracked.back(), "callInitiated");
    EXPECT_EQ(trackedSources.back(), "allHistory");
    // Its message tap opens the conversation and tracks nothing.
    const size_t trackedBefore = tracked.size();
    ASSERT_TRUE(harness->click("messageAction_" + key));
    EXPECT_EQ(conversations.size(), 2u);
    EXPECT_EQ(tracked.size(), trackedBefore) << "a queue row's message is not tracked";
    ASSERT_TRUE(harness->click("detailsAction_" + key));
    ASSERT_EQ(pushed.size(), 3u);
    EXPECT_EQ(pushed[2].second["id"], "int-demo-2");
    EXPECT_EQ(pushed[2].second["isQueueCall"], true);
}

TEST_F(CallsPageWorld, AnOpenedVoicemailPlaysItsRecordingOrSaysItCannot) {
    // The recordings' server; a link it does not know has expired.
    QHttpServer files;
    const QByteArray wav = toneWav();
    int refused = 0;
    files.route("/vm/<arg>", [&](const QString& name) {
        if (name != "storage-demo-3.wav") {
            ++refused;
            return QHttpServerResponse(QHttpServerResponder::StatusCode::Forbidden);
        }
        return QHttpServerResponse("audio/wav", wav);
    });
    const int port = files.listen(QHostAddress::LocalHost, 0);
    ASSERT_GT(port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/vm/";
    AudioPlaybackFace::setPlayerFactory(
        [] { return platform::createAudioPlayer({.audioOutput = "null"}); });
    FakeClock toastClock;
    AppToastController::setInstanceForTesting(std::make_unique<AppToastController>(toastClock));

    Json fixture = sandboxHistory();
    fixture["voicemailLinks"] = {{"storage-demo-3", base + "storage-demo-3.wav?X-Sig=1"},
                                 {"storage-demo-2", base + "expired.wav?X-Sig=1"}};
    load(fixture);
    open();
    ASSERT_TRUE(harness->click("callsTab_voicemail"));
    ASSERT_TRUE(waitFor("voicemailRow_vm-demo-3"));
    ASSERT_TRUE(harness->click("voicemailRowSummary_vm-demo-3"));
    auto* player = item("voicemailPlayer_vm-demo-3");
    ASSERT_NE(player, nullptr);
    auto status = [&](QQuickItem* p) {
        return p->property("playback").value<QObject*>()->property("status").toInt();
    };
    ASSERT_TRUE(waitUntil([&] { return !player->property("source").toString().isEmpty(); }))
        << "the opened row plays its fresh link";
    const auto reads = variablesOf("updateVoicemail").size();
    auto press = [&](QQuickItem* inside) {
        auto* toggle = findItem(inside, "audioPlayerToggle");
        ASSERT_NE(toggle, nullptr);
        QTest::mouseClick(&harness->view(), Qt::LeftButton, Qt::NoModifier,
                          toggle->mapToScene(QPointF(20, 20)).toPoint());
    };
    press(player);
    ASSERT_TRUE(waitUntil([&] { return status(player) == AudioPlaybackFace::Playing; }, 15s));
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), "Play VoiceMail"), tracked.end());
    EXPECT_TRUE(waitUntil([&] { return variablesOf("updateVoicemail").size() > reads; }))
        << "playing marks the voicemail read";
    ASSERT_TRUE(
        waitUntil([&] { return findItem(player, "audioPlayerProgress")->width() > 0; }, 10s));
    shot("history_voicemail_playing");

    // Download: a link that cannot be saved (this server's is plain http) says why.
    std::vector<std::string> failedDownloads;
    holders->voicemail.showDownloadFailed = [&](const std::string& reason) {
        failedDownloads.push_back(reason);
    };
    ASSERT_TRUE(harness->click("voicemailDownload_vm-demo-3"));
    ASSERT_TRUE(waitUntil([&] { return !failedDownloads.empty(); }));
    EXPECT_EQ(failedDownloads.back(), "Only https links can be downloaded");
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), "Download Voicemail"), tracked.end());

    // Opening another row stops this one; that one's link has expired.
    ASSERT_TRUE(harness->click("voicemailRowSummary_vm-demo-2"));
    auto* expired = item("voicemailPlayer_vm-demo-2");
    ASSERT_NE(expired, nullptr);
    EXPECT_TRUE(waitUntil([&] { return status(player) == AudioPlaybackFace::Idle; }));
    ASSERT_TRUE(waitUntil([&] { return !expired->property("source").toString().isEmpty(); }));
    press(expired);
    ASSERT_TRUE(waitUntil([&] { return status(expired) == AudioPlaybackFace::Failed; }, 15s));
    EXPECT_TRUE(findItem(expired, "audioPlayerError")->isVisible());
    shot("history_voicemail_play_failed");
    // Retry, in the list, asks the server again.
    const int before = refused;
    auto* retry = findItem(expired, "audioPlayerRetry");
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(
        &harness->view(), Qt::LeftButton, Qt::NoModifier,
        retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return refused > before; }, 15s));

    harness.reset();
    AudioPlaybackFace::setPlayerFactory({});
    AppToastController::setInstanceForTesting(nullptr);
}

TEST_F(CallsPageWorld, AVoicemailCallsBackAndMessagesItsCaller) {
    Json fixture = sandboxHistory();
    fixture["voicemailLinks"] = {{"storage-demo-3", "https://127.0.0.1:9/vm.wav"}};
    load(fixture);
    open();
    ASSERT_TRUE(harness->click("callsTab_voicemail"));
    ASSERT_TRUE(waitFor("voicemailRow_vm-demo-3"));
    ASSERT_TRUE(harness->click("voicemailRowSummary_vm-demo-3"));
    ASSERT_TRUE(waitFor("callVoicemail_vm-demo-3"));
    // The opened row has been laid out once its link came back.
    ASSERT_TRUE(waitUntil([&] { return variablesOf("generateVoicemailLink").size() == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        return !item("voicemailPlayer_vm-demo-3")->property("source").toString().isEmpty();
    }));
    ASSERT_TRUE(harness->click("callVoicemail_vm-demo-3"));
    ASSERT_EQ(dialled.size(), 1u);
    EXPECT_EQ(dialled[0]["number"], "+14155551002") << "an outside number is dialled as it is";
    // Two taps within three seconds open the conversation once; each is reported.
    ASSERT_TRUE(harness->click("messageVoicemail_vm-demo-3"));
    ASSERT_TRUE(harness->click("messageVoicemail_vm-demo-3"));
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0][0], "+14155551002");
    EXPECT_EQ(std::count(tracked.begin(), tracked.end(), "Send Message"), 2);
    advance(3s);
    ASSERT_TRUE(harness->click("messageVoicemail_vm-demo-3"));
    EXPECT_EQ(conversations.size(), 2u);
    shot("history_voicemail_actions");

    // The speed menu opens over the row's action bar: a speed tapped where the bar's Delete lies
    // beneath is chosen, and Delete does not react.
    auto* player = item("voicemailPlayer_vm-demo-3");
    auto* playback = player->property("playback").value<QObject*>();
    auto* pill = findItem(player, "audioPlayerSpeed");
    ASSERT_NE(pill, nullptr);
    const auto centre = [](QQuickItem* at) {
        return at->mapToScene(QPointF(at->width() / 2, at->height() / 2));
    };
    // The shown choice of that speed once the menu is open.
    const auto choose = [&](const QString& speed) {
        QTest::mouseClick(&harness->view(), Qt::LeftButton, Qt::NoModifier, centre(pill).toPoint());
        QQuickItem* choice = nullptr;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == "audioPlayerSpeed_" + speed && at->isVisible())
                choice = at;
            for (auto* child : at->childItems())
                walk(child);
        };
        waitUntil([&] {
            walk(harness->view().contentItem());
            return choice != nullptr;
        });
        return choice;
    };
    auto* twice = choose("2");
    ASSERT_NE(twice, nullptr);
    QTest::mouseClick(&harness->view(), Qt::LeftButton, Qt::NoModifier, centre(twice).toPoint());
    ASSERT_TRUE(waitUntil([&] { return playback->property("speed").toDouble() == 2; }));
    EXPECT_FALSE(twice->isVisible()) << "a choice closes the menu";
    auto* normal = choose("1");
    ASSERT_NE(normal, nullptr);
    auto* remove = item("deleteVoicemail_vm-demo-3");
    ASSERT_TRUE(remove->contains(remove->mapFromScene(centre(normal))))
        << "the choice is drawn where Delete lies";
    harness->framesDrawn();
    shot("history_voicemail_speed_menu");
    QTest::mouseClick(&harness->view(), Qt::LeftButton, Qt::NoModifier, centre(normal).toPoint());
    EXPECT_TRUE(waitUntil([&] { return playback->property("speed").toDouble() == 1; }));
    EXPECT_EQ(item("voicemailTab")->property("pendingDelete").toString(), "");
}

TEST_F(CallsPageWorld, TheCampaignFilterSheetNarrowsTheListByStatus) {
    load(sandboxHistory());
    open(true, kCampaignsPage);
    ASSERT_TRUE(waitFor("campaignRow_camp-demo-1"));
    EXPECT_EQ(item("campaignFilterButton")->property("color"), QColor("#ffffff"))
        << "no filter yet";
    ASSERT_TRUE(harness->click("campaignFilterButton"));
    ASSERT_TRUE(shows("campaignFilterSheet"));
    EXPECT_FALSE(item("campaignFilterApply")->isEnabled()) << "nothing chosen, nothing to apply";
    EXPECT_FALSE(shows("campaignFilterReset"));
    // The drop-down offers the options not chosen yet.
    auto pick = [&](const QString& option) {
        ASSERT_TRUE(harness->click("dropdownField"));
        // The list lays its rows out at the next frame; a person clicks after it showed.
        ASSERT_TRUE(harness->framesDrawn());
        auto* dropdown = item("campaignStatusDropdown");
        const QStringList offered = dropdown->property("options").toStringList();
        const int index = int(offered.indexOf(option));
        ASSERT_GE(index, 0) << option.toStdString();
        ASSERT_TRUE(harness->click("dropdownOption_" + QString::number(index)));
    };
    pick("Draft");
    pick("Active");
    EXPECT_TRUE(shows("campaignStatusChip_Draft"));
    EXPECT_TRUE(shows("campaignStatusChip_Active"));
    EXPECT_TRUE(shows("campaignFilterReset"));
    pick("Inactive");
    EXPECT_TRUE(waitFor("campaignStatusChip_All")) << "a third status chooses them all";
    shot("history_campaign_filter_sheet");
    ASSERT_TRUE(harness->click("campaignStatusChipRemove_Active"));
    EXPECT_TRUE(waitUntil([&] { return !shows("campaignStatusChip_All"); }));
    EXPECT_FALSE(shows("campaignStatusChip_Active"));
    ASSERT_TRUE(harness->click("campaignFilterApply"));
    EXPECT_FALSE(shows("campaignFilterSheet"));
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 2; }));
    EXPECT_EQ(variablesOf("campaigns")[1]["filter"].dump(), R"({"isActive":false,"isDraft":true})");
    EXPECT_TRUE(waitUntil([&] {
        return item("campaignFilterButton")->property("color") == QColor("#6e4afc");
    })) << "the button shows the filter is on";
    // The sheet starts from the filters of a loaded list only: a person reopens it once the
    // filtered list has come.
    ASSERT_TRUE(waitUntil([&] { return !shows("campaignSpinner"); }));
    // The sheet reopens with the applied statuses (its chips come with the sheet's next layout,
    // which a loaded machine can draw late); Reset clears them and reloads at once.
    ASSERT_TRUE(harness->click("campaignFilterButton"));
    EXPECT_TRUE(waitFor("campaignStatusChip_Draft"));
    EXPECT_TRUE(waitFor("campaignStatusChip_Inactive"));
    ASSERT_TRUE(waitFor("campaignFilterReset"));
    ASSERT_TRUE(harness->click("campaignFilterReset"));
    EXPECT_FALSE(shows("campaignStatusChip_Draft"));
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 3; }));
    EXPECT_TRUE(variablesOf("campaigns")[2]["filter"].is_null());
    ASSERT_TRUE(harness->click("campaignFilterCancel"));
    EXPECT_FALSE(shows("campaignFilterSheet"));
    // Escape puts the sheet away, as Cancel does.
    ASSERT_TRUE(harness->click("campaignFilterButton"));
    ASSERT_TRUE(shows("campaignFilterSheet"));
    harness->view().requestActivate();
    QTest::keyClick(&harness->view(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !shows("campaignFilterSheet"); }));
}

// The sheet's calendar: a first day shows Reset but keeps Apply off, a second day closes the
// period and shows it as a chip; Apply sends the period to the service, which keeps the
// campaigns running within it; the chip's close clears it.
TEST_F(CallsPageWorld, TheCampaignFilterCalendarChoosesAPeriod) {
    load(sandboxHistory());
    open(true, kCampaignsPage);
    ASSERT_TRUE(waitFor("campaignRow_camp-demo-1"));
    ASSERT_TRUE(harness->click("campaignFilterButton"));
    ASSERT_TRUE(waitFor("campaignPeriodCalendar"));
    const CivilTime today = toLocalCivil(clock.now());
    const auto dayKey = [&](int day) {
        return QString::asprintf("campaignCalendarDay_%04d-%02d-%02d", today.year, today.month,
                                 day);
    };
    EXPECT_TRUE(shows("campaignPeriodEmpty")) << "No Campaign dates selected";
    ASSERT_TRUE(harness->click(dayKey(5)));
    EXPECT_TRUE(shows("campaignFilterReset"));
    EXPECT_FALSE(item("campaignFilterApply")->isEnabled()) << "the period has no last day yet";
    ASSERT_TRUE(harness->click(dayKey(20)));
    ASSERT_TRUE(waitFor("campaignPeriodChip"));
    const DateTime from = fromLocalCivil({today.year, today.month, 5});
    const DateTime to = fromLocalCivil({today.year, today.month, 20}) + std::chrono::seconds(86399);
    EXPECT_EQ(item("campaignPeriodText")->property("text").toString().toStdString(),
              Formatter::dateFormatWithMonthDayYear(from) + " - " +
                  Formatter::dateFormatWithMonthDayYear(to));
    EXPECT_TRUE(item("campaignFilterApply")->isEnabled());
    shot("history_campaign_filter_period");

    // The chip's close clears the period; choosing it again and applying sends it.
    ASSERT_TRUE(harness->click("campaignPeriodClear"));
    EXPECT_TRUE(waitFor("campaignPeriodEmpty"));
    EXPECT_FALSE(shows("campaignFilterReset"));
    ASSERT_TRUE(harness->click(dayKey(5)));
    ASSERT_TRUE(harness->click(dayKey(20)));
    ASSERT_TRUE(harness->click("campaignFilterApply"));
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 2; }));
    const Json filter = variablesOf("campaigns")[1]["filter"];
    EXPECT_EQ(filter["duration"]["startDate"].get<std::string>().substr(0, 19),
              toIso8601String(from).substr(0, 19));
    EXPECT_EQ(filter["duration"]["endDate"].get<std::string>().substr(0, 19),
              toIso8601String(to).substr(0, 19));
    EXPECT_FALSE(filter.contains("isActive"));
    EXPECT_FALSE(filter.contains("isDraft"));
    // The sandbox's one campaign runs through December 2026.
    const bool overlaps = today.year == 2026 && today.month == 12;
    EXPECT_TRUE(waitFor(overlaps ? "campaignRow_camp-demo-1" : "campaignEmpty"));
    EXPECT_TRUE(waitUntil([&] {
        return item("campaignFilterButton")->property("color") == QColor("#6e4afc");
    })) << "a period alone turns the filter on";
    // The sheet reopens on the applied period, once the filtered list has come.
    ASSERT_TRUE(waitUntil([&] { return !shows("campaignSpinner"); }));
    ASSERT_TRUE(harness->click("campaignFilterButton"));
    EXPECT_TRUE(waitFor("campaignPeriodChip"));
}

// "Assign contact" opens the number's default-contact panel with the contact now matched; a
// window that cannot open it offers no such action.
TEST_F(CallsPageWorld, AssignContactOpensTheNumbersDefaultContactPanel) {
    Json fixture = sandboxHistory();
    fixture["callLogs"][0]["contact_id"] = "contact-jordan";
    load(fixture);
    open();
    ASSERT_TRUE(waitFor("callRow_call-demo-1"));
    ASSERT_TRUE(harness->click("callRowSummary_call-demo-1"));
    ASSERT_TRUE(waitFor("callAction_call-demo-1"));
    EXPECT_FALSE(shows("assignAction_call-demo-1"));
    harness.reset();
    holders.reset();

    withAssign = true;
    open();
    ASSERT_TRUE(waitFor("callRow_call-demo-1"));
    ASSERT_TRUE(harness->click("callRowSummary_call-demo-1"));
    ASSERT_TRUE(waitFor("assignAction_call-demo-1"));
    shot("history_direct_action_bar_assign");
    ASSERT_TRUE(harness->click("assignAction_call-demo-1"));
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0], "+1 (415) 555-1001|contact-jordan");
}

// The card of the user's desk-phone call: one at a time, where it starts (lower when the consent
// question may stand above it), dragged up and down within the window, and a notes icon for the
// user's own call when notes are kept in the softphone.
TEST_F(CallsPageWorld, TheDeskPhoneCardStandsOneAtATimeDragsWithinTheWindowAndOpensItsNotes) {
    open(false, kDeskPhoneOverlay);
    auto& overlay = holders->deskPhoneCard;
    std::vector<std::pair<std::string, OptText>> notesFor;
    overlay.setNotesAction([&](const DeskPhoneCallOverlay::Card& card) {
        notesFor.emplace_back(card.entry.callId, card.entity);
    });
    EXPECT_FALSE(shows("deskPhoneCard"));
    LiveFeed call;
    call.callId = "desk-1";
    call.direction = "OUTBOUND";
    call.status = "IN_PROGRESS";
    call.userId = std::string(kUserId);
    call.calleeName = "Alice Archer";
    call.calleePhoneNumber = "+15550101";
    overlay.show(call, std::string("Lead"), false);
    ASSERT_TRUE(waitFor("deskPhoneCard"));
    auto* card = item("deskPhoneCard");
    EXPECT_EQ(card->y(), 32);
    EXPECT_EQ(card->x(), 12);
    EXPECT_EQ(card->width(), 390 - 24);
    EXPECT_EQ(textOf("deskPhoneCard", "deskPhoneCardTitle"), "Call in progress on desk phone");
    EXPECT_EQ(textOf("deskPhoneCard", "deskPhoneCardParty"), "Alice Archer");
    shot("desk_phone_card_view");

    // Dragged up past the top it stops 12 from it; down past the bottom, 80 above it.
    const auto drag = [&](int dy) {
        const QPoint from =
            card->mapToScene(QPointF(card->width() / 3, card->height() / 2)).toPoint();
        QTest::mousePress(&harness->view(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(&harness->view(), from + QPoint(step, dy * step / 10), 10);
        QTest::mouseRelease(&harness->view(), Qt::LeftButton, {}, from + QPoint(10, dy));
    };
    drag(-300);
    EXPECT_EQ(card->y(), 12);
    drag(2000);
    EXPECT_EQ(card->y(), 720 - 80);
    EXPECT_EQ(card->x(), 12) << "the card moves up and down only";

    // A second card replaces the first, at its own place: lower, under the consent question.
    LiveFeed later = call;
    later.callId = "desk-2";
    overlay.show(later, std::nullopt, true);
    EXPECT_NEAR(card->y(), 720 * 0.19 + 16, 0.5);
    ASSERT_TRUE(harness->click("deskPhoneCardNotes"));
    EXPECT_EQ(notesFor, (std::vector<std::pair<std::string, OptText>>{{"desk-2", std::nullopt}}));

    // No notes icon for someone else's call, nor when notes are kept in the CRM.
    struct Case {
        const char* name;
        std::string userId;
        bool inSoftphone;
        bool icon;
    };
    for (const Case& c :
         {Case{"own call", kUserId, true, true}, Case{"a colleague's", "user-9", true, false},
          Case{"notes in the CRM", kUserId, false, false}}) {
        notesInSoftphone = c.inSoftphone;
        LiveFeed entry = call;
        entry.userId = c.userId;
        overlay.show(entry, std::nullopt, false);
        EXPECT_EQ(shows("deskPhoneCardNotes"), c.icon) << c.name;
    }

    EXPECT_TRUE(overlay.hide());
    EXPECT_TRUE(waitUntil([&] { return !shows("deskPhoneCard"); }));
    EXPECT_FALSE(overlay.hide()) << "no card to take away";
}

// Where the card starts over a page: 32 below the window's own bar, lower for the consent
// question, and never over the page's top controls (the dial pad's caller-ID and number).
TEST_F(CallsPageWorld, TheDeskPhoneCardStartsClearOfTheWindowBarAndThePagesTopControls) {
    open(false, kDeskPhoneOverlay);
    auto& overlay = holders->deskPhoneCard;
    LiveFeed call;
    call.callId = "desk-1";
    call.direction = "OUTBOUND";
    call.status = "IN_PROGRESS";
    call.userId = std::string(kUserId);
    struct Case {
        const char* name;
        double controlsBottom;
        bool lowered;
        double top;
    };
    for (const Case& c :
         {Case{"no controls", 0, false, 36 + 32},
          Case{"the dial pad's lines", 170, false, 36 + 170 + 16},
          Case{"lowered, below short controls", 50, true, 36 + 720 * 0.19 + 16},
          Case{"lowered, the dial pad's lines lower still", 170, true, 36 + 170 + 16}}) {
        harness->root()->setProperty("safeTop", 36);
        harness->root()->setProperty("controlsBottom", c.controlsBottom);
        overlay.show(call, std::nullopt, c.lowered);
        ASSERT_TRUE(waitFor("deskPhoneCard")) << c.name;
        EXPECT_NEAR(item("deskPhoneCard")->y(), c.top, 0.5) << c.name;
    }
    // Another page shown under the card (a conversation's header and search bar): the card
    // moves below its controls, as it has not been dragged.
    overlay.show(call, std::nullopt, false);
    harness->root()->setProperty("controlsBottom", 0);
    ASSERT_TRUE(waitFor("deskPhoneCard"));
    harness->root()->setProperty("controlsBottom", 120);
    EXPECT_NEAR(item("deskPhoneCard")->y(), 36 + 120 + 16, 0.5);
    shot("desk_phone_card_below_controls");
    EXPECT_TRUE(overlay.hide());
}

}  // namespace
}  // namespace vennari::test
