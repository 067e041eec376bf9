// Presence: the colleagues' live statuses against snapshots, the signed-in user's live changes
// handed to the user state holder, the teammate store kept in step, and the status chooser and
// dots drawn in each state (screenshots: tests/screenshots/presence_*.png).
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/cache/product_cache.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/features/presence/domain/live_presence.h"
#include "app/features/presence/presentation/presence_faces.h"
#include "app/services/domain/presence_service.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Drives a real user bloc and presence bloc over temporary storage with a scripted service, and
// checks what they show, store and send. Live events enter through one feed stream; the user's
// choices enter as events on the user bloc and end at the scripted service, whose flags decide the
// answer. Storage has to be open before the user bloc is built, and the user bloc before the
// presence bloc, which borrows both; teardown goes the other way. The rendering tests extend the
// same fixture with a small generated QML page and read the drawn items by name.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Presence();

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Accepts every change, or none, or fails, as told; while `held` the answer waits.
class ToldPresence final : public PresenceService {
public:
    // The flags are read after the wait on `held`, so a test can still change the answer while a
    // request is pending.
    bool accept = true;
    bool fail = false;
    bool held = false;
    // Filled before the wait, so it also counts requests that are still pending, refused or about
    // to fail.
    std::vector<graphql::UserPresenceStatusEnum> sent;
    QCoro::Task<bool> updateUserPresenceStatus(
        graphql::InputUpdateUserPresenceStatusInput input) override {
        // The status is read back from the serialised input, where it sits one level down under
        // "value", and turned into the enum again.
        sent.push_back(graphql::enumFromName<graphql::UserPresenceStatusEnum>(
            input.toJson()["status"]["value"].get<std::string>()));
        // Awaiting a short sleep gives control back to the event loop, so the test can go on
        // drawing and clear `held`; a blocking wait would never end. With `held` false the loop
        // body is skipped and the answer comes without suspending.
        while (held)
            co_await QCoro::sleepFor(1ms);
        // Failure is tested first and wins over `accept`: with both true the call throws.
        if (fail)
            throw std::runtime_error("the service is unreachable");
        co_return accept;
    }
};

// The same text goes into both status fields, so the event says the same whichever of them is
// read.
graphql::PublishPresenceResult live(const char* userId, const char* statusType) {
    graphql::PublishPresenceResult e;
    e.userId = userId;
    e.statusType = statusType;
    e.status = statusType;
    return e;
}

// The streams are declared before the blocs that are given them, so they also outlive them if
// TearDown does not run to its end.
class Presence : public ::testing::Test {
protected:
    QTemporaryDir home;
    std::shared_ptr<test::FakeSecureStorage> keyring = std::make_shared<test::FakeSecureStorage>();
    BroadcastStream<bool> connectivity;
    BroadcastStream<graphql::MutationUserResult> ddi;
    BroadcastStream<graphql::PublishPresenceResult> feed;
    std::shared_ptr<ToldPresence> service = std::make_shared<ToldPresence>();
    std::unique_ptr<UserBloc> user;
    std::unique_ptr<PresenceBloc> presence;
    // A clock that stands still at 1000 hours after the epoch. Live events are stamped from it, so
    // a query at `now - 1s` is older than each of them and one at `now + 1s` is newer, with no
    // sleeping in the test.
    Clock::time_point now = Clock::time_point(std::chrono::hours(1000));
    std::vector<std::string> tracked;

    void SetUp() override {
        // Set before the store is created, so that a data path taken from this variable lands in
        // the temporary directory.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        // The store, the product cache and the live statuses are shared by the whole process.
        // Without these resets a status left by one test, such as ann as Offline, would be seen by
        // the next.
        AppStorage::resetInstanceForTests();
        ProductCache::instance().clearCache();
        LivePresence::clearForTesting();
        auto& store = AppStorage::instance();
        store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                      [](const std::string&) {}});
        store.setSecureStorage(keyring);
        // Blocks until the databases are open, for at most 10 seconds; the user and the teammate
        // saved below need them.
        test::runTask(store.createDatabases(), 10s);
        // Saved without a status, so a test can tell that nothing was stored by finding the field
        // still empty. The id matches the one `signedIn` uses and the one in the "me" feed events.
        user::User me;
        me.id = "me";
        me.role = "AGENT";
        store.saveUser(users::toRUser(me));
        // Ann is the one teammate with a record. Bob, cid and dan have none, so their statuses can
        // come from memory alone.
        teammates::RTeammate mate;
        mate.id = "ann";
        mate.presence = "Available";
        mate.presenceStatus = "AVAILABLE";
        store.teammatesDatabase()->write([&] { store.teammatesDatabase()->add(mate); });

        UserBloc::Dependencies d;
        d.storage = &store;
        d.presenceService = service;
        d.isOnline = [] { return true; };
        d.connectivity = &connectivity;
        d.ddiUpdates = &ddi;
        // The `co_return` makes each of these lambdas a coroutine that finishes at once, so a
        // sign-in step that awaits it goes straight on.
        d.initializeSubscriptions = []() -> QCoro::Task<> { co_return; };
        d.saveBackupCredentials = [](user::Credentials) -> QCoro::Task<> { co_return; };
        d.identifyUser = [](const User&) {};
        d.track = [](const std::string&) {};
        user = std::make_unique<UserBloc>(std::move(d));
        presence = std::make_unique<PresenceBloc>(*user, store, feed);
        // Captures the fixture, not the value, so a test that moves `now` moves the bloc's clock
        // with it.
        presence->now = [this] { return now; };
    }
    void TearDown() override {
        // The presence bloc refers to the user bloc and both use the store, so they go in this
        // order, before the store is reset.
        presence.reset();
        user.reset();
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
    // The user state holder in its fetched state, as after sign-in.
    void signedIn() {
        graphql::User u{};
        u.typeName = "User";
        u.id = "me";
        u.role = graphql::UserRole::AGENT;
        // The state is checked right after `add`, without a wait, so the event has to be handled
        // inside the call. A failed ASSERT leaves this helper but not the test that called it.
        user->add(RefreshUserToStoreEvent{u});
        ASSERT_TRUE(user->state().isFetched());
    }
    // Empty both for a teammate without a record and for a record without a presence; compared
    // with a text, either one fails the test.
    std::optional<std::string> storedPresence(const std::string& id) {
        auto r = AppStorage::instance().teammatesDatabase()->find<teammates::RTeammate>(id);
        return r ? r->presence : std::nullopt;
    }
};

TEST_F(Presence, LiveEventsApplyInOrderAndAreKeptAgainstTeammateSnapshots) {
    // Matching ignores case: "Busy" and "OFFLINE" are both understood, and the later of ann's two
    // events wins. Each event takes effect inside `add`, so no wait is needed before the checks.
    feed.add(live("ann", "Busy"));
    feed.add(live("bob", "away"));
    feed.add(live("ann", "OFFLINE"));
    feed.add(live("cid", ""));
    EXPECT_EQ(presence->statusOf("ann"), UserPresenceStatusEnum::OFFLINE);
    // "away" matches no known status and is kept as NONE, which still counts as a live status for
    // bob.
    EXPECT_EQ(presence->statusOf("bob"), UserPresenceStatusEnum::NONE);
    EXPECT_EQ(presence->statusOf("cid"), UserPresenceStatusEnum::NONE);
    // An empty status is dropped. `statusOf` gives NONE for bob and cid alike, so the map itself
    // is asked whether cid has an entry.
    EXPECT_FALSE(presence->state().statuses.count("cid"));
    // The record gets the label, not the text received: "OFFLINE" came in and "Offline" is stored.
    EXPECT_EQ(storedPresence("ann"), "Offline");
    EXPECT_EQ(LivePresence::labelFor("bob"), "None");  // not stored, kept in memory

    // A status copied from a teammate record fills gaps but does not replace a live one: ann stays
    // OFFLINE, while dan, who has had no event, becomes BUSY.
    presence->add(UpdatePresenceList{
        {{"ann", "Available"}, {"dan", "busy"}}, PresenceListSource::teammateRecord, std::nullopt});
    EXPECT_EQ(presence->statusOf("ann"), UserPresenceStatusEnum::OFFLINE);
    EXPECT_EQ(presence->statusOf("dan"), UserPresenceStatusEnum::BUSY);

    // A presence query that started before the last live event does not override it; one that
    // started after does, and one without a start time overrides every colleague.
    presence->add(
        UpdatePresenceList{{{"ann", "Available"}}, PresenceListSource::presenceQuery, now - 1s});
    EXPECT_EQ(presence->statusOf("ann"), UserPresenceStatusEnum::OFFLINE);
    presence->add(
        UpdatePresenceList{{{"ann", "Available"}}, PresenceListSource::presenceQuery, now + 1s});
    EXPECT_EQ(presence->statusOf("ann"), UserPresenceStatusEnum::AVAILABLE);
    presence->add(
        UpdatePresenceList{{{"bob", "Busy"}}, PresenceListSource::presenceQuery, std::nullopt});
    EXPECT_EQ(presence->statusOf("bob"), UserPresenceStatusEnum::BUSY);
}

TEST_F(Presence, TheSignedInUsersLiveChangeReachesTheUserStateHolder) {
    signedIn();
    feed.add(live("me", "busy"));
    EXPECT_EQ(user->state().presenceStatus, UserPresenceStatusEnum::BUSY);
    // An unknown status is a change too: it replaces BUSY with NONE instead of leaving BUSY in
    // place.
    feed.add(live("me", "away"));
    EXPECT_EQ(user->state().presenceStatus, UserPresenceStatusEnum::NONE);
    EXPECT_EQ(user->presenceStatus(), UserPresenceStatusEnum::NONE);
    // The feed's value is shown, not stored and not sent.
    EXPECT_TRUE(service->sent.empty());
}

TEST_F(Presence, AChoiceGoesToTheServiceAndShowsOnlyOnceAccepted) {
    signedIn();
    service->accept = false;
    user->add(OnUpdatePresenceStatusEvent{UserPresenceStatusEnum::BUSY});
    ASSERT_TRUE(test::waitUntil([&] { return service->sent.size() == 1; }, 2s));
    // The refused BUSY leaves no trace: the state keeps AVAILABLE and the stored user still has no
    // status.
    EXPECT_EQ(user->state().presenceStatus, UserPresenceStatusEnum::AVAILABLE);
    EXPECT_FALSE(AppStorage::instance().getUser()->status);
    service->accept = true;
    // Choosing NONE is turned into offline on the way out: the service gets `offline`, and OFFLINE
    // is both shown and stored.
    user->add(OnUpdatePresenceStatusEvent{UserPresenceStatusEnum::NONE});
    // Waits for the state and not for the request, because the state changes after the answer. The
    // checks below rely on the status being stored by then.
    ASSERT_TRUE(test::waitUntil(
        [&] { return user->state().presenceStatus == UserPresenceStatusEnum::OFFLINE; }, 2s));
    EXPECT_EQ(service->sent.back(), graphql::UserPresenceStatusEnum::offline);
    EXPECT_EQ(AppStorage::instance().getUser()->status, "OFFLINE");
}

// The chooser and the dots, drawn in each state.
class PresenceView : public Presence {
protected:
    test::QuickHarness harness;
    // The base set-up comes first because the scope takes references to both blocs. Types and
    // scope are in place before a test loads the page that needs them.
    void SetUp() override {
        Presence::SetUp();
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Presence();
        PresenceScope::attach(harness.engine(), std::make_unique<PresenceScope>(
                                                    *user, *presence, [this](const std::string& e) {
                                                        tracked.push_back(e);
                                                    }));
    }
    QUrl page() {
        // With VENNARI_BINARY_DIR set to /b the page goes to /b/tests/presence; when it is unset,
        // the working directory takes the place of /b.
        const QString dir =
            qEnvironmentVariable("VENNARI_BINARY_DIR", QDir::currentPath()) + "/tests/presence";
        QDir().mkpath(dir);
        QFile file(dir + "/PresencePage.qml");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The stream is a temporary, so it flushes at the end of this statement, and the file
        // closes on return; the page is complete on disk before it is loaded.
        QTextStream(&file) << "import QtQuick\nimport Vennari.Kit\nimport Vennari.Presence\n"
                              "Rectangle {\n  color: Theme.surface\n"
                              "  PresenceStatusView { x: 16; y: 16 }\n"
                              "  PresenceStatusIndicator { x: 200; y: 24; userId: \"ann\" }\n"
                              "  UserPresenceStatusIndicator { x: 220; y: 24 }\n}\n";
        return QUrl::fromLocalFile(file.fileName());
    }
    // Gives every value as text, so a boolean reads "true" or "false". A missing item gives an
    // empty text, which equals neither, so a check for "false" cannot pass because the item is
    // absent.
    QString property(const char* item, const char* name) {
        auto* found = harness.find(QString::fromLatin1(item));
        return found ? found->property(name).toString() : QString();
    }
};

TEST_F(PresenceView, TheChooserShowsTheStatusOpensItsMenuAndWaitsForTheService) {
    signedIn();
    ASSERT_TRUE(harness.load(page(), {320, 200}));
    // The signed-in user has no stored status yet, and the pill shows that as OFFLINE.
    EXPECT_EQ(property("presenceStatusPill", "code"), "OFFLINE");
    harness.screenshot("presence_offline");

    ASSERT_TRUE(harness.click("presenceStatusPill"));
    // The menu may not exist yet when first asked for, hence the null check before its visibility.
    EXPECT_TRUE(test::waitUntil([&] {
        auto* menu = harness.find("presenceStatusMenu");
        return menu && menu->isVisible();
    }));
    ASSERT_TRUE(harness.framesDrawn());  // the choices are laid out before one is clicked
    harness.screenshot("presence_menu");
    // Picking the shown status sends it but shows no progress.
    service->accept = false;
    ASSERT_TRUE(harness.click("presenceStatusChoice2"));
    // Compared as a whole list: one pick gives one event, and opening the menu gives none.
    EXPECT_EQ(tracked, std::vector<std::string>{"Change OnAgentPresence"});
    EXPECT_EQ(property("presenceStatusPill", "pending"), "false");

    ASSERT_TRUE(harness.click("presenceStatusPill"));
    // Set before the click, as an answer that came at once could end the wait before `pending` is
    // read. `accept` is still false from above, so releasing the service yields a refusal.
    service->held = true;  // the service's answer is on its way
    ASSERT_TRUE(harness.click("presenceStatusChoice1"));
    EXPECT_EQ(property("presenceStatusPill", "pending"), "true");
    harness.screenshot("presence_pending");
    service->held = false;  // refused: the wait ends (AChangeThatDoesNotTakeEndsTheWait)
    ASSERT_TRUE(
        test::waitUntil([&] { return property("presenceStatusPill", "pending") == "false"; }, 2s));
    // The next fetched state ends the wait.
    service->accept = true;
    user->add(OnUpdatePresenceStatusEvent{UserPresenceStatusEnum::BUSY});
    ASSERT_TRUE(
        test::waitUntil([&] { return property("presenceStatusPill", "code") == "BUSY"; }, 2s));
    EXPECT_EQ(property("presenceStatusPill", "pending"), "false");
    // The down arrow stands after the code, whatever its length: AVAILABLE, the longest, once
    // ran under it.
    service->accept = true;
    // Each status differs from the one before it, starting from BUSY, so each wait below needs a
    // real change to pass. The last is BUSY again, which the check of the user's dot further down
    // relies on.
    for (const auto status : {UserPresenceStatusEnum::AVAILABLE, UserPresenceStatusEnum::OFFLINE,
                              UserPresenceStatusEnum::BUSY}) {
        user->add(OnUpdatePresenceStatusEvent{status});
        const QString code = PresenceLook::of(status).code;
        ASSERT_TRUE(
            test::waitUntil([&] { return property("presenceStatusPill", "code") == code; }, 2s));
        // The code property changes before the pill is laid out anew; positions read without a
        // drawn frame could belong to the previous text.
        ASSERT_TRUE(harness.framesDrawn());
        auto* pill = harness.find("presenceStatusPill");
        auto* text = pill->findChild<QQuickItem*>("statusPillCode");
        auto* arrow = pill->findChild<QQuickItem*>("statusPillArrow");
        ASSERT_TRUE(text && arrow);
        // Both edges are mapped to scene coordinates, because the text and the arrow may have
        // different parents. A text ending at 110 with the arrow starting at 114 passes; equal
        // values pass too.
        const double textEnd = text->mapToScene(QPointF(text->width(), 0)).x();
        const double arrowStart = arrow->mapToScene(QPointF(0, 0)).x();
        EXPECT_LE(textEnd, arrowStart) << code.toStdString();
        // The icon draws the status the face decides: a check when available, a cross when
        // offline.
        auto* check = pill->findChild<QQuickItem*>("statusIconCheck");
        auto* cross = pill->findChild<QQuickItem*>("statusIconCross");
        ASSERT_TRUE(check && cross);
        // BUSY expects neither icon, so each one is also checked for being hidden.
        EXPECT_EQ(check->isVisible(), status == UserPresenceStatusEnum::AVAILABLE)
            << code.toStdString();
        EXPECT_EQ(cross->isVisible(), status == UserPresenceStatusEnum::OFFLINE)
            << code.toStdString();
    }
    // A status with no look of its own draws as offline, as its text reads.
    EXPECT_EQ(PresenceStatusFace::statusOf(UserPresenceStatusEnum::NONE),
              PresenceStatusFace::Offline);
    // Ann's dot turns busy through the feed; the user's own dot is busy already, from the last
    // round of the loop.
    feed.add(live("ann", "busy"));
    const auto colour = [&](const char* dot) {
        return harness.find(QString::fromLatin1(dot))->property("color").value<QColor>();
    };
    // The result is not tested here: after a timeout the expectations below fail and report the
    // colour found.
    test::waitUntil([&] { return colour("presenceDot") == QColor(0xFFC9052Bu); });
    EXPECT_EQ(colour("presenceDot"), QColor(0xFFC9052Bu));
    EXPECT_EQ(colour("userPresenceDot"), QColor(0xFFC9052Bu));
    harness.screenshot("presence_busy");
}

// A change the service refuses, or that fails, emits no state; the pill stops waiting all the
// same and still shows the status it had, and the next change waits again.
TEST_F(PresenceView, AChangeThatDoesNotTakeEndsTheWait) {
    signedIn();
    ASSERT_TRUE(harness.load(page(), {320, 200}));
    struct Case {
        const char* name;
        bool accept;
        bool fail;
    };
    // The failing case leaves `accept` true, so it is the exception alone that keeps the change
    // from taking.
    const Case cases[] = {{"refused", false, false}, {"failed", true, true}};
    for (const Case& c : cases) {
        service->accept = c.accept;
        service->fail = c.fail;
        service->held = true;
        // `sent` grows over both cases, so each round waits for one more than it had before its
        // own click.
        const size_t sent = service->sent.size();
        ASSERT_TRUE(harness.click("presenceStatusPill")) << c.name;
        ASSERT_TRUE(harness.click("presenceStatusChoice1")) << c.name;
        // Once the request has arrived while the service is held, `pending` can be read without
        // racing the answer.
        ASSERT_TRUE(test::waitUntil([&] { return service->sent.size() == sent + 1; }, 2s));
        EXPECT_EQ(property("presenceStatusPill", "pending"), "true") << c.name;
        service->held = false;
        EXPECT_TRUE(test::waitUntil(
            [&] { return property("presenceStatusPill", "pending") == "false"; }, 2s))
            << c.name;
        // OFFLINE is the status from before the first round. The second round also shows that the
        // chooser takes another pick after a refused one.
        EXPECT_EQ(property("presenceStatusPill", "code"), "OFFLINE") << c.name;
    }
    harness.screenshot("presence_refused");
}

}  // namespace
}  // namespace vennari
