// The side menu, the settings hub, the support page and the profile page with its editor, over a
// real user state holder and store in a temporary folder: the menu's rows and sign-out, the
// user's own presence chooser, the help-centre articles, and the profile's save, which shows a
// change only once the service has taken it. One screenshot per state
// (tests/screenshots/settings_*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/cache/product_cache.h"
#include "app/components/view_network_guard.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/home/presentation/route_views.h"
#include "app/features/logging/bloc/logging_bloc.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/features/presence/domain/live_presence.h"
#include "app/features/presence/presentation/presence_faces.h"
#include "app/features/settings/bloc/profile_settings/profile_bloc.h"
#include "app/features/settings/data/profile_settings/profile_service.h"
#include "app/features/settings/presentation/settings_faces.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "app/services/domain/presence_service.h"
#include "tests/app/features/settings/settings_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Presence();
void qml_register_types_Vennari_Settings();

namespace vennari {
namespace {

using namespace std::chrono_literals;

const QUrl kDrawer("qrc:/qt/qml/Vennari/Settings/VennariDrawer.qml");
const QUrl kHub("qrc:/qt/qml/Vennari/Settings/SettingsScreen.qml");
const QUrl kSupport("qrc:/qt/qml/Vennari/Settings/SupportScreen.qml");
const QUrl kProfile("qrc:/qt/qml/Vennari/Settings/ProfileScreen.qml");
const char* kOrigin = "https://help.test";

class ToldPresence final : public PresenceService {
public:
    std::vector<std::string> sent;
    QCoro::Task<bool> updateUserPresenceStatus(
        graphql::InputUpdateUserPresenceStatusInput input) override {
        sent.push_back(input.toJson()["status"]["value"].get<std::string>());
        co_return true;
    }
};

// Answers each profile save as told, and keeps what it was sent.
class ToldProfile final : public ProfileService {
public:
    enum class Answer { accept, refuse, fail };
    Answer answer = Answer::accept;
    Answer pictureAnswer = Answer::accept;
    std::vector<nlohmann::ordered_json> sent;
    // Each call in order: "image", "fetch", "names".
    std::vector<std::string> calls;
    std::vector<nlohmann::ordered_json> pictures;
    QCoro::Task<bool> updateUserImage(graphql::InputUpdateUserImageInput input) override {
        calls.push_back("image");
        pictures.push_back(input.toJson());
        if (pictureAnswer == Answer::fail)
            throw std::runtime_error("updateUserImage: internal error");
        if (pictureAnswer == Answer::accept)
            imageUrl = "https://cdn.test/me.png";
        co_return pictureAnswer == Answer::accept;
    }
    QCoro::Task<std::optional<graphql::User>> fetchUser() override {
        calls.push_back("fetch");
        co_return withImage(serviceUser());
    }
    // The service's picture of the user, once one was taken.
    std::string imageUrl;
    graphql::User withImage(graphql::User user) const {
        if (!imageUrl.empty()) {
            user.image = graphql::Image{};
            user.image->url = imageUrl;
        }
        return user;
    }
    QCoro::Task<std::optional<graphql::User>> updateUser(
        graphql::InputUpdateUserInput input) override {
        sent.push_back(input.toJson());
        calls.push_back("names");
        if (answer == Answer::fail)
            throw std::runtime_error("updateUser: internal error");
        if (answer == Answer::refuse)
            co_return std::nullopt;
        auto user = serviceUser();
        user.firstName = input.toJson()["firstName"].get<std::string>();
        user.lastName = input.toJson()["lastName"].get<std::string>();
        co_return withImage(std::move(user));
    }
    static graphql::User serviceUser() {
        graphql::User u{};
        u.typeName = "User";
        u.id = "me";
        u.role = graphql::UserRole::AGENT;
        u.firstName = "Mara";
        u.lastName = "Quint";
        u.email = "mara@example.test";
        u.extension = "201";
        u.companyName = "Northwind Trading";
        graphql::PhoneNumber main{};
        main.id = "n1";
        main.number = "+14155550101";
        graphql::PhoneNumber other{};
        other.id = "n2";
        other.number = "+442071838750";
        u.phoneNumbers = {main, other};
        u.productName = "Pro";
        return u;
    }
};

class SettingsScreens : public ::testing::Test {
protected:
    test::SettingsUserWorld world;
    BroadcastStream<graphql::PublishPresenceResult> feed;
    std::shared_ptr<ToldPresence> presenceService = std::make_shared<ToldPresence>();
    ToldProfile profileService;
    UserBloc* user = nullptr;
    std::unique_ptr<PresenceBloc> presence;
    std::unique_ptr<test::QuickHarness> harness;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::vector<std::string> tracked, screens, pushed, opened, copied, toasts;
    int backs = 0;
    int logouts = 0;
    std::string picked;  // what the picture dialog answers

    static void SetUpTestSuite() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Presence();
        qml_register_types_Vennari_Settings();
    }
    void SetUp() override {
        world.setUp(presenceService);
        user = world.user.get();
        LivePresence::clearForTesting();
        presence = std::make_unique<PresenceBloc>(*user, AppStorage::instance(), feed);
        UserBloc::platformLocale = [] { return std::string("en_GB"); };
    }
    void TearDown() override {
        tester.reset();
        harness.reset();
        presence.reset();
        UserBloc::platformLocale = nullptr;
        world.tearDown();
    }
    // The user as sign-in leaves it: stored with the customer id and presence the service's
    // user record does not carry, and fetched.
    void signedIn() {
        user->add(RefreshUserToStoreEvent{ToldProfile::serviceUser()});
        auto stored = *AppStorage::instance().getUser();
        stored.customerId = "cust-7";
        stored.status = "AVAILABLE";
        stored.presenceStatus = "AVAILABLE";
        AppStorage::instance().saveUser(stored);
        user->setFetchedUserValue(UserFetchStatusEnum::fetched);
    }
    void open(const QUrl& view) {
        SettingsHooks hooks;
        hooks.track = [this](const std::string& event, const nlohmann::ordered_json&) {
            tracked.push_back(event);
        };
        hooks.screen = [this](const std::string& name) { screens.push_back(name); };
        hooks.push = [this](const std::string& path) { pushed.push_back(path); };
        hooks.back = [this] { ++backs; };
        hooks.openLink = [this](const std::string& url) { opened.push_back(url); };
        hooks.logout = [this] { ++logouts; };
        hooks.copyText = [this](const std::string& text) { copied.push_back(text); };
        hooks.toast = [this](const std::string& text) { toasts.push_back(text); };
        hooks.pickPicture = [this](std::function<void(const std::string&)> answer) {
            answer(picked);
        };
        hooks.version = "2.0.19";
        hooks.buildNumber = "997";
        hooks.helpCentreOrigin = kOrigin;
        hooks.viewBuilt = [](std::string_view view) {
            return !RouteViewsFace::source(QString::fromUtf8(view.data(), qsizetype(view.size())))
                        .isEmpty();
        };
        harness = std::make_unique<test::QuickHarness>();
        PresenceScope::attach(harness->engine(), std::make_unique<PresenceScope>(*user, *presence));
        SettingsScope::attach(
            harness->engine(),
            std::make_unique<SettingsScope>(*user, SettingsServices{&profileService, nullptr},
                                            std::move(hooks)));
        ASSERT_TRUE(harness->load(view, {400, 700}));
    }
    QQuickItem* item(const QString& name) { return harness->find(name); }
    bool shows(const QString& name) {
        auto* found = item(name);
        return found && found->isVisible();
    }
    bool waitFor(const QString& name, std::chrono::milliseconds limit = 5s) {
        return test::waitUntil([&] { return shows(name); }, limit);
    }
    QString textOf(const QString& name) {
        auto* found = item(name);
        return found ? found->property("text").toString() : QString("<none: %1>").arg(name);
    }
    void shot(const char* name) {
        test::drainLoop();
        EXPECT_TRUE(harness->framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }
    // The panel has slid to where the menu's state puts it.
    bool settled(bool open) {
        return test::waitUntil([&] {
            auto* panel = item("sideMenuPanel");
            return panel && (open ? panel->x() == 0 : panel->x() + panel->width() <= 0);
        });
    }
    // A fresh window may drop the very first click: the button is clicked until the menu opens.
    bool openByButton(SideMenuFace& menu) {
        return test::waitUntil([&] {
                   harness->click("sideMenuButton");
                   return menu.open();
               }) &&
               settled(true);
    }
    template <class Face>
    Face* face() {
        return harness->root()->findChild<Face*>();
    }
};

TEST_F(SettingsScreens, TheMenuShowsTheUserTheirPresenceAndOnlyPagesThatExist) {
    open(kDrawer);
    auto* menu = face<SideMenuFace>();
    ASSERT_NE(menu, nullptr);
    tester = std::make_unique<QAbstractItemModelTester>(
        menu->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Before the user is known: only the button; the panel is out of sight.
    EXPECT_TRUE(shows("sideMenuButton"));
    EXPECT_FALSE(menu->hasUser());
    shot("settings_menu_closed");

    signedIn();
    ASSERT_TRUE(openByButton(*menu));
    EXPECT_TRUE(shows("sideMenuBarrier"));
    EXPECT_EQ(textOf("sideMenuName"), "Mara Quint");
    EXPECT_EQ(textOf("sideMenuCompany"), "Northwind Trading");
    EXPECT_EQ(textOf("menuVersion"), "Version 2.0.19(997)");
    EXPECT_TRUE(shows("sideMenuPresence"));
    // Only the rows whose page this build draws: help and support among them, below the rows
    // that scroll, and no developer options while diagnostic logging is off.
    const auto keysOf = [&](QAbstractListModel* rows) {
        std::vector<QString> keys;
        for (int i = 0; i < rows->rowCount(); ++i) {
            const auto row = rows->index(i);
            keys.push_back(row.data(SettingsRowsModel::KeyRole).toString());
            EXPECT_TRUE(
                SettingsScope::of(&harness->engine())
                    ->hasPage(row.data(SettingsRowsModel::PathRole).toString().toStdString()))
                << qPrintable(keys.back());
        }
        return keys;
    };
    const auto keys = keysOf(menu->rows());
    EXPECT_EQ(keys.front(), "audio");
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "help"), keys.end());
    EXPECT_EQ(keysOf(menu->pinnedRows()), std::vector<QString>{"help"});
    shot("settings_menu_open");

    // The user's own presence: the chooser opens, Busy goes to the service and shows.
    ASSERT_TRUE(harness->click("presenceStatusPill"));
    ASSERT_TRUE(waitFor("presenceStatusMenu"));
    shot("settings_menu_presence_chooser");
    ASSERT_TRUE(harness->click("presenceStatusChoice1"));
    ASSERT_TRUE(test::waitUntil([&] { return presenceService->sent.size() == 1; }));
    EXPECT_EQ(presenceService->sent.back(), "busy");
    ASSERT_TRUE(test::waitUntil(
        [&] { return user->state().presenceStatus == UserPresenceStatusEnum::BUSY; }));

    // A row: its analytics call, then its page; the menu stays open under the page.
    ASSERT_TRUE(waitFor("settingsRow_help"));
    ASSERT_TRUE(harness->click("settingsRow_help"));
    EXPECT_EQ(screens, std::vector<std::string>{"help"});
    EXPECT_EQ(pushed, std::vector<std::string>{"/help-and-support"});
    ASSERT_TRUE(harness->click("sideMenuProfileTap"));
    EXPECT_EQ(screens.back(), "profile");
    EXPECT_EQ(pushed.back(), "/profile");
    EXPECT_TRUE(menu->open());
    // The chevron beside the names opens it too, wherever the names end.
    pushed.clear();
    ASSERT_TRUE(harness->click("sideMenuProfileChevron"));
    EXPECT_EQ(pushed, std::vector<std::string>{"/profile"});

    // The barrier closes it; so does Escape.
    ASSERT_TRUE(harness->click("sideMenuOutside"));
    EXPECT_FALSE(menu->open());
    menu->openMenu();
    ASSERT_TRUE(menu->open());
    harness->view().requestActivate();
    QTest::keyClick(&harness->view(), Qt::Key_Escape);
    EXPECT_FALSE(menu->open());
}

// A closed menu's panel takes no taps while it slides away: a row still passing under the
// pointer neither tracks nor opens its page, and the sign-out asks nothing.
// A window whose engine has no settings scope draws no menu: its face says the scope is not
// there, and opening it does nothing.
TEST_F(SettingsScreens, WithoutItsScopeTheMenuShowsNothing) {
    harness = std::make_unique<test::QuickHarness>();
    PresenceScope::attach(harness->engine(), std::make_unique<PresenceScope>(*user, *presence));
    ASSERT_TRUE(harness->load(kDrawer, {400, 700}));
    auto* menu = face<SideMenuFace>();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->property("available").toBool());
    EXPECT_FALSE(shows("sideMenuButton"));
    menu->openMenu();
    test::drainLoop();
    EXPECT_FALSE(menu->open());
    EXPECT_FALSE(shows("sideMenuPanel"));
}

TEST_F(SettingsScreens, TheClosingPanelTakesNoTapsWhileItSlidesAway) {
    open(kDrawer);
    // The panel slides away: this test watches the motion itself.
    harness->setAnimated(true);
    auto* menu = face<SideMenuFace>();
    ASSERT_NE(menu, nullptr);
    signedIn();
    for (const char* target :
         {"settingsRow_help", "sideMenuProfileTap", "sideMenuProfileChevron", "menuLogOut"}) {
        ASSERT_TRUE(openByButton(*menu)) << target;
        ASSERT_TRUE(waitFor(target)) << target;
        ASSERT_TRUE(harness->click("sideMenuOutside")) << target;
        EXPECT_FALSE(menu->open()) << target;
        // At once, while the panel is still where it was.
        ASSERT_TRUE(item("sideMenuPanel")->x() > -item("sideMenuPanel")->width() / 2) << target;
        EXPECT_TRUE(harness->click(target)) << target;
        EXPECT_TRUE(settled(false)) << target;
        EXPECT_TRUE(pushed.empty()) << target;
        EXPECT_TRUE(screens.empty()) << target;
        EXPECT_TRUE(tracked.empty()) << target;
        EXPECT_FALSE(menu->confirmingSignOut()) << target;
        EXPECT_FALSE(menu->open()) << target;
    }
}

// Counts the key presses that reach the window's focused item.
class KeyProbe final : public QQuickItem {
public:
    using QQuickItem::QQuickItem;
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++presses;
        event->ignore();
    }
};

// Ctrl+D on the open menu switches diagnostic logging once per key-down: holding the keys (a
// press, then the keyboard's repeats) switches it once, the next key-down switches it back, and
// every press still reaches the focused item. With the menu closed nothing is switched.
TEST_F(SettingsScreens, HoldingCtrlDSwitchesLoggingOnceAndPassesTheKeyOn) {
    open(kDrawer);
    auto* menu = face<SideMenuFace>();
    ASSERT_NE(menu, nullptr);
    signedIn();
    auto& logging = LoggingBloc::instance();
    const bool before = logging.state().isEnabled;
    auto* probe = new KeyProbe(harness->view().contentItem());
    probe->setFlag(QQuickItem::ItemIsFocusScope);
    probe->forceActiveFocus();
    ASSERT_TRUE(probe->hasActiveFocus());
    const auto press = [&](bool repeat, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_D, modifiers, QStringLiteral("\x04"), repeat);
        QGuiApplication::sendEvent(&harness->view(), &event);
    };
    const auto release = [&] {
        QKeyEvent event(QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier);
        QGuiApplication::sendEvent(&harness->view(), &event);
    };

    // Closed: no switch.
    press(false);
    release();
    test::drainLoop();
    EXPECT_EQ(logging.state().isEnabled, before);

    ASSERT_TRUE(openByButton(*menu));
    press(false);
    for (int i = 0; i < 8; ++i)
        press(true);
    release();
    ASSERT_TRUE(test::waitUntil([&] { return logging.state().isEnabled != before; }));
    test::drainLoop();
    EXPECT_NE(logging.state().isEnabled, before) << "a repeat switched it back";
    EXPECT_TRUE(shows("settingsRow_developer") || before);
    EXPECT_EQ(probe->presses, 10) << "every press goes on to the window's focused item";

    // Meta+D is the same key-down.
    press(false, Qt::MetaModifier);
    release();
    ASSERT_TRUE(test::waitUntil([&] { return logging.state().isEnabled == before; }));
    EXPECT_EQ(probe->presses, 11);
}

// On the settings hub Ctrl+D answers the keyboard's repeats too: a key-down and seven repeats
// switch logging eight times, and every press still reaches the focused item.
TEST_F(SettingsScreens, HoldingCtrlDOnTheHubSwitchesLoggingWithEveryRepeat) {
    signedIn();
    open(kHub);
    auto& logging = LoggingBloc::instance();
    const bool before = logging.state().isEnabled;
    int switches = 0;
    auto counting = logging.listen([&](const LoggingState&) { ++switches; });
    auto* probe = new KeyProbe(harness->view().contentItem());
    probe->setFlag(QQuickItem::ItemIsFocusScope);
    probe->forceActiveFocus();
    ASSERT_TRUE(probe->hasActiveFocus());
    for (int i = 0; i < 8; ++i) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier, QStringLiteral("\x04"),
                        i > 0);
        QGuiApplication::sendEvent(&harness->view(), &event);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier);
    QGuiApplication::sendEvent(&harness->view(), &release);
    EXPECT_TRUE(test::waitUntil([&] { return switches >= 8; })) << switches;
    test::drainLoop();
    EXPECT_EQ(switches, 8);
    EXPECT_EQ(logging.state().isEnabled, before);
    EXPECT_EQ(probe->presses, 8);
}

// The header's avatar: the user's picture once it has loaded, else the placeholder figure (never
// the initials); the profile page's hero: the picture, else the initials. A picture the service
// names is trusted by the views' network guard before a view is given it.
TEST_F(SettingsScreens, TheMenuAndTheProfileShowTheUsersPicture) {
    signedIn();
    open(kDrawer);
    auto* menu = face<SideMenuFace>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(openByButton(*menu));
    EXPECT_TRUE(menu->imageUrl().isEmpty());
    EXPECT_TRUE(waitFor("sideMenuAvatar_placeholder"));
    EXPECT_FALSE(shows("sideMenuAvatar_initials"));
    shot("settings_menu_avatar_placeholder");

    // A picture the service names on an origin the views did not know.
    const QUrl store("https://pictures.example.test/u/me.png");
    ASSERT_FALSE(ViewNetworkGuard::allows(ViewNetworkGuard::allowed(), store));
    const auto withPicture = [&](const QString& url) {
        auto answer = ToldProfile::serviceUser();
        if (!url.isEmpty()) {
            answer.image = graphql::Image{};
            answer.image->url = url.toStdString();
        }
        user->add(OnUpdateUserEvent{answer});
    };
    withPicture(store.toString());
    ASSERT_TRUE(test::waitUntil([&] { return !menu->imageUrl().isEmpty(); }));
    EXPECT_TRUE(ViewNetworkGuard::allows(ViewNetworkGuard::allowed(), QUrl(menu->imageUrl())));
    // Until it has loaded (here it never does), the placeholder stays.
    EXPECT_TRUE(shows("sideMenuAvatar_placeholder"));

    // A picture that loads shows, round.
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor("#00aa7b"));
    const QString file = dir.filePath("me.png");
    ASSERT_TRUE(image.save(file));
    withPicture(QUrl::fromLocalFile(file).toString());
    ASSERT_TRUE(waitFor("sideMenuAvatar_picture")) << menu->imageUrl().toStdString();
    EXPECT_FALSE(shows("sideMenuAvatar_placeholder"));
    shot("settings_menu_avatar_picture");
    const QImage frame = harness->view().grabWindow();
    const auto* avatar = item("sideMenuAvatar");
    const QPointF centre = avatar->mapToScene({avatar->width() / 2, avatar->height() / 2});
    const qreal ratio = frame.devicePixelRatio();
    EXPECT_EQ(frame.pixelColor((centre * ratio).toPoint()), QColor("#00aa7b"));
    // Round: the corner of its square is not the picture.
    const QPointF corner = avatar->mapToScene({1, 1});
    EXPECT_NE(frame.pixelColor((corner * ratio).toPoint()), QColor("#00aa7b"));
    // Another picture replaces it.
    image.fill(QColor("#e0409b"));
    const QString other = dir.filePath("other.png");
    ASSERT_TRUE(image.save(other));
    withPicture(QUrl::fromLocalFile(other).toString());
    EXPECT_TRUE(test::waitUntil([&] {
        return harness->view().grabWindow().pixelColor((centre * ratio).toPoint()) ==
               QColor("#e0409b");
    }));
    withPicture(QUrl::fromLocalFile(file).toString());
    ASSERT_TRUE(test::waitUntil([&] {
        return harness->view().grabWindow().pixelColor((centre * ratio).toPoint()) ==
               QColor("#00aa7b");
    }));

    harness.reset();
    open(kProfile);
    auto* profile = face<ProfileFace>();
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return profile->loaded(); }));
    EXPECT_TRUE(profile->imageUrl().startsWith(QUrl::fromLocalFile(file).toString()));
    ASSERT_TRUE(waitFor("profileAvatar_picture"));
    EXPECT_FALSE(shows("profileAvatar_initials"));
    shot("settings_profile_avatar_picture");

    // Without a picture the hero shows the initials.
    harness.reset();
    withPicture({});
    open(kProfile);
    profile = face<ProfileFace>();
    ASSERT_TRUE(test::waitUntil([&] { return profile && profile->loaded(); }));
    EXPECT_TRUE(waitFor("profileAvatar_initials"));
    EXPECT_FALSE(shows("profileAvatar_picture"));
}

// The profile's numbers: each with its country's flag (by its calling code) and a copy action
// that copies it as stored; the e-mail address opens as a mail link, escaped.
TEST_F(SettingsScreens, TheProfilesNumbersCopyAndItsEmailOpensAsAMailLink) {
    auto answer = ToldProfile::serviceUser();
    answer.email = "mara+desk@example.test?cc=x@evil.test";
    user->add(RefreshUserToStoreEvent{answer});
    user->setFetchedUserValue(UserFetchStatusEnum::fetched);
    open(kProfile);
    auto* profile = face<ProfileFace>();
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return profile->loaded(); }));
    tester = std::make_unique<QAbstractItemModelTester>(
        profile->numbers(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(profile->numbers()->rowCount(), 2);
    const auto flag = [&](int row) {
        return profile->numbers()->index(row).data(ProfileNumbersModel::FlagRole).toString();
    };
    EXPECT_EQ(flag(0), QString::fromUtf8("\U0001F1FA\U0001F1F8"));  // +1: the United States
    EXPECT_EQ(flag(1), QString::fromUtf8("\U0001F1EC\U0001F1E7"));  // +44: the United Kingdom
    EXPECT_EQ(ProfileNumbersModel::flagOf("en_gb"), flag(1));
    EXPECT_TRUE(ProfileNumbersModel::flagOf("en").isEmpty());
    EXPECT_TRUE(ProfileNumbersModel::flagOf("").isEmpty());
    EXPECT_TRUE(ProfileNumbersModel::flagOf("es-419").isEmpty());

    ASSERT_TRUE(waitFor("profileNumberCopy_1"));
    ASSERT_TRUE(harness->click("profileNumberCopy_1"));
    EXPECT_EQ(copied, std::vector<std::string>{"+442071838750"});
    EXPECT_EQ(toasts, std::vector<std::string>{"Phone number copied to clipboard"});

    ASSERT_TRUE(harness->click("profileEmailLink"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "mailto:mara+desk@example.test%3Fcc=x@evil.test");
    shot("settings_profile_numbers_and_email");
}

TEST_F(SettingsScreens, SignOutAsksFirstAndWaitsForTheFetchedUser) {
    user->add(OnUpdateUserEvent{ToldProfile::serviceUser()});
    open(kDrawer);
    // The progress turns: this test watches the motion itself.
    harness->setAnimated(true);
    auto* menu = face<SideMenuFace>();
    ASSERT_TRUE(openByButton(*menu));
    // Not fetched yet: the row shows its progress and ignores taps.
    ASSERT_TRUE(waitFor("menuLogOutProgress"));
    EXPECT_TRUE(harness->click("menuLogOut"));
    EXPECT_FALSE(menu->confirmingSignOut());
    shot("settings_menu_logout_waiting");
    // Put away while the progress turns: once the panel has slid out it is not visible, and
    // its spinner stops.
    const auto turning = [&] {
        for (QObject* o : item("menuLogOutProgress")->findChildren<QObject*>())
            if (o->inherits("QQuickAbstractAnimation") && o->property("running").toBool())
                return true;
        return false;
    };
    EXPECT_TRUE(turning());
    menu->closeMenu();
    ASSERT_TRUE(settled(false));
    EXPECT_TRUE(test::waitUntil([&] { return !item("sideMenuPanel")->isVisible(); }));
    EXPECT_FALSE(turning());
    ASSERT_TRUE(openByButton(*menu));
    EXPECT_TRUE(turning());

    user->setFetchedUserValue(UserFetchStatusEnum::fetched);
    ASSERT_TRUE(test::waitUntil([&] { return !shows("menuLogOutProgress"); }));
    ASSERT_TRUE(harness->click("menuLogOut"));
    ASSERT_TRUE(waitFor("logoutDialog"));
    EXPECT_FALSE(menu->open());  // the tap closed the menu first
    shot("settings_menu_logout_question");
    ASSERT_TRUE(harness->click("logoutDialogCancel"));
    EXPECT_FALSE(shows("logoutDialog"));
    EXPECT_EQ(logouts, 0);

    menu->openMenu();
    ASSERT_TRUE(settled(true));
    ASSERT_TRUE(harness->click("menuLogOut"));
    ASSERT_TRUE(waitFor("logoutDialog"));
    ASSERT_TRUE(harness->click("logoutDialogConfirm"));
    EXPECT_EQ(logouts, 1);
    EXPECT_FALSE(shows("logoutDialog"));
}

TEST_F(SettingsScreens, TheSupportPageOpensEachArticleAfterItsAnalyticsEvent) {
    open(kSupport);
    auto* support = face<SupportFace>();
    ASSERT_NE(support, nullptr);
    tester = std::make_unique<QAbstractItemModelTester>(
        support->articles(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(support->articles()->rowCount(), 6);
    ASSERT_TRUE(waitFor("supportOption_Call Quality"));
    shot("settings_support");
    const struct {
        const char* title;
        const char* path;
        const char* event;
    } cases[] = {
        {"Product (Features)", "/hc/en-gb/categories/13257048543889-Product-Features-",
         "Click OnProductFeatures Tile"},
        {"Call Quality", "/hc/en-gb/categories/13261747462929-Call-Quality",
         "Click OnCallQuality Tile"},
        {"Useful Links", "/hc/en-gb/categories/10364363990673-Useful-Links",
         "Click OnUsefulLinks Tile"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(waitFor(QString("supportOption_") + c.title)) << c.title;
        ASSERT_TRUE(harness->click(QString("supportOption_") + c.title)) << c.title;
        EXPECT_EQ(tracked.back(), c.event);
        EXPECT_EQ(opened.back(), std::string(kOrigin) + c.path);
    }
    EXPECT_EQ(tracked.size(), 3u);
    // An address that is not one of the articles opens nothing.
    support->openArticle("https://elsewhere.test/hc/en-gb/categories/x");
    EXPECT_EQ(opened.size(), 3u);
    ASSERT_TRUE(harness->click("cAppBarBack"));
    EXPECT_EQ(backs, 1);
}

// Every icon of the menu, the hub and the support page is its own named picture and loads (a
// missing picture, or a missing SVG reader, draws nothing); the help row ends without a chevron.
TEST_F(SettingsScreens, EachMenuHubAndSupportIconIsItsNamedPictureAndLoads) {
    // The picture an item draws once it has loaded; "" while it has not.
    const auto loaded = [&](const QString& name) -> QString {
        auto* image = item(name);
        if (!image || !image->isVisible() || image->property("status").toInt() != 1)
            return {};
        return image->property("source").toUrl().fileName();
    };
    const auto expectIcons = [&](const std::map<QString, QString>& icons) {
        for (const auto& icon : icons) {
            // Named locals: clang 14 does not capture structured bindings.
            const QString& name = icon.first;
            const QString& file = icon.second;
            EXPECT_TRUE(test::waitUntil([&] { return loaded(name) == file; }))
                << qPrintable(name) << " draws '" << qPrintable(loaded(name)) << "'";
        }
    };
    signedIn();
    open(kDrawer);
    auto* menu = face<SideMenuFace>();
    ASSERT_NE(menu, nullptr);
    // Diagnostic logging on, so the developer options show.
    const bool logging = LoggingBloc::instance().state().isEnabled;
    LoggingBloc::instance().add(ToggleLoggingEvent{true});
    ASSERT_TRUE(openByButton(*menu));
    ASSERT_TRUE(waitFor("settingsRow_developer"));
    std::map<QString, QString> icons = {
        {"settingsRowIcon_audio", "audio_settings.svg"},
        {"settingsRowIcon_callSummary", "ai.svg"},
        {"settingsRowIcon_callSettings", "ic_settings_call_forwarding.svg"},
        {"settingsRowIcon_emergency", "ic_emergency_info.svg"},
        {"settingsRowIcon_developer", "ic_bug_outlined.svg"},
        {"settingsRowIcon_help", "ic_help.svg"},
        {"menuLogOutIcon", "ic_exit.svg"},
        {"sideMenuAvatar_placeholder", "ic_avatar.svg"},
    };
    // The rows this build has a page for (and the plan allows) carry theirs too.
    for (const auto& [key, file] :
         {std::pair{"crm", "crm.svg"}, {"voicemail", "ic_voicemail32.svg"}})
        if (shows(QString("settingsRow_") + key))
            icons[QString("settingsRowIcon_") + key] = file;
    expectIcons(icons);
    auto* help = item("settingsRow_help");
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->property("chevron").toBool());
    EXPECT_TRUE(item("settingsRow_audio")->property("chevron").toBool());
    shot("settings_menu_icons");
    // The developer options and help follow the rows; in a short window the rows scroll and
    // those two stay in sight above LOG OUT.
    const auto bottomOf = [&](const QString& name) {
        auto* found = item(name);
        return found ? found->mapToScene({0, found->height()}).y() : -1.0;
    };
    const auto topOf = [&](const QString& name) {
        auto* found = item(name);
        return found ? found->mapToScene({0, 0}).y() : -1.0;
    };
    EXPECT_DOUBLE_EQ(topOf("settingsRow_developer"), bottomOf("sideMenuRows"));
    harness->view().resize(400, 480);
    ASSERT_TRUE(test::waitUntil([&] {
        auto* rows = item("sideMenuRows");
        return rows && rows->height() < rows->property("contentHeight").toReal();
    }));
    EXPECT_LE(bottomOf("settingsRow_help"), topOf("menuLogOut"));
    EXPECT_LE(bottomOf("sideMenuRows"), topOf("settingsRow_developer"));
    EXPECT_GE(topOf("sideMenuRows"), bottomOf("ProfileItemMenu"));
    shot("settings_menu_short_window");
    harness.reset();

    open(kHub);
    expectIcons({
        {"settingsRowIcon_callSummary", "ic_settings_call_summary.svg"},
        {"settingsRowIcon_callSettings", "ic_settings_call_forwarding.svg"},
        {"settingsRowIcon_audio", "audio_settings.svg"},
        {"settingsRowIcon_emergency", "ic_settings_emergency_info.svg"},
        {"settingsRowIcon_developer", "ic_bug_outlined.svg"},
    });
    harness.reset();

    open(kSupport);
    expectIcons({
        {"supportOptionIcon_Product (Features)", "product_features.svg"},
        {"supportOptionIcon_Integrations", "integrations.svg"},
        {"supportOptionIcon_Supported Hardware", "supported_hardware.svg"},
        {"supportOptionIcon_Call Quality", "call_quality.svg"},
        {"supportOptionIcon_Account Management", "account_management.svg"},
        {"supportOptionIcon_Useful Links", "useful_links.svg"},
    });
    LoggingBloc::instance().add(ToggleLoggingEvent{logging});
}

TEST_F(SettingsScreens, TheHubListsOnlyTheSettingsPagesThatExist) {
    signedIn();
    open(kHub);
    auto* hub = face<SettingsHubFace>();
    ASSERT_NE(hub, nullptr);
    tester = std::make_unique<QAbstractItemModelTester>(
        hub->tiles(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int i = 0; i < hub->tiles()->rowCount(); ++i) {
        const auto key = hub->tiles()->index(i).data(SettingsRowsModel::KeyRole).toString();
        EXPECT_NE(key, "developer");  // diagnostic logging is off
    }
    EXPECT_EQ(textOf("cAppBarTitle"), "SETTINGS");
    ASSERT_TRUE(waitFor("settingsRow_callSettings"));
    shot("settings_hub");
    // A tile: its analytics event, then its page.
    ASSERT_TRUE(test::waitUntil([&] {
        harness->click("settingsRow_callSettings");
        return !pushed.empty();
    }));
    EXPECT_EQ(tracked.back(), "Click OnCallSettings");
    EXPECT_EQ(pushed.back(), "/settings/call-settings");
}

TEST_F(SettingsScreens, AProfileSaveShowsTheChangeOnlyOnceTheServiceHasTakenIt) {
    signedIn();
    open(kProfile);
    auto* profile = face<ProfileFace>();
    ASSERT_NE(profile, nullptr);
    tester = std::make_unique<QAbstractItemModelTester>(
        profile->numbers(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(test::waitUntil([&] { return profile->loaded(); }));
    EXPECT_EQ(textOf("profileName"), "Mara Quint");
    EXPECT_EQ(textOf("profileCompany"), "Northwind Trading");
    ASSERT_EQ(profile->numbers()->rowCount(), 2);
    EXPECT_EQ(profile->numbers()->index(0).data(ProfileNumbersModel::LabelRole), "Main number");
    EXPECT_EQ(profile->numbers()->index(1).data(ProfileNumbersModel::LabelRole),
              "Additional number");
    EXPECT_TRUE(shows("profileNumbersSection"));
    EXPECT_TRUE(shows("profilePlan"));
    EXPECT_EQ(profile->planName(), "Pro");
    EXPECT_EQ(profile->localeName(), "United Kingdom");
    shot("settings_profile");

    ASSERT_TRUE(harness->click("btnEditProfile"));
    ASSERT_TRUE(waitFor("editProfileWidget"));
    EXPECT_EQ(textOf("firstNameInputText"), "Mara");
    EXPECT_EQ(textOf("lastNameInputText"), "Quint");
    shot("settings_profile_editor");

    // Refused, then failed: the editor stays with what was typed and says so; the page and the
    // store keep the old names.
    item("firstNameInputText")->setProperty("text", "Marta");
    for (auto answer : {ToldProfile::Answer::refuse, ToldProfile::Answer::fail}) {
        profileService.answer = answer;
        const auto before = profileService.sent.size();
        profile->save("Marta", "Quint");
        ASSERT_TRUE(test::waitUntil([&] { return profileService.sent.size() == before + 1; }));
        ASSERT_TRUE(waitFor("profileSaveError"));
        EXPECT_EQ(textOf("profileSaveError"), "Something went wrong");
        EXPECT_TRUE(profile->editing());
        EXPECT_FALSE(profile->saving());
        EXPECT_EQ(textOf("firstNameInputText"), "Marta");
        EXPECT_EQ(textOf("profileName"), "Mara Quint");
        EXPECT_EQ(AppStorage::instance().getUser()->firstName, "Mara");
    }
    shot("settings_profile_editor_refused");

    // Taken: the exact input (no "locale" when none was chosen), the editor closes, the page and
    // the store show the new name, and the stored customer id and presence stay.
    profileService.answer = ToldProfile::Answer::accept;
    ASSERT_TRUE(harness->click("navigateModalAction"));
    ASSERT_TRUE(test::waitUntil([&] { return !profile->editing(); }));
    EXPECT_EQ(profileService.sent.back(),
              nlohmann::ordered_json::parse(R"({"firstName":"Marta","lastName":"Quint"})"));
    EXPECT_EQ(tracked.back(), "Click OnSaveProfile");
    EXPECT_EQ(textOf("profileName"), "Marta Quint");
    const auto stored = AppStorage::instance().getUser();
    EXPECT_EQ(stored->firstName, "Marta");
    EXPECT_EQ(stored->customerId, "cust-7");
    EXPECT_EQ(stored->status, "AVAILABLE");
    EXPECT_FALSE(shows("editProfileWidget"));
    shot("settings_profile_saved");

    // The locale picker shows the user's own setting (none here: the machine's, which the page
    // names); a country picked goes with the next save as the first locale of that country,
    // "System Default" as the empty locale.
    ASSERT_TRUE(harness->click("btnEditProfile"));
    ASSERT_TRUE(waitFor("localeDropdown"));
    const QStringList options = profile->localeOptions();
    ASSERT_FALSE(options.isEmpty());
    EXPECT_EQ(options.front(), "System Default");
    EXPECT_EQ(options.value(profile->localeIndex()), "System Default");
    const auto spain = options.indexOf("Spain");
    ASSERT_GT(spain, 0);
    ASSERT_TRUE(harness->click("dropdownField"));
    shot("settings_profile_locale_open");
    profile->chooseLocale(int(spain));
    EXPECT_EQ(profile->localeIndex(), spain);
    profile->save("Marta", "Quint");
    ASSERT_TRUE(test::waitUntil([&] { return !profile->editing(); }));
    EXPECT_EQ(profileService.sent.back()["locale"], "es-ES");
    ASSERT_TRUE(harness->click("btnEditProfile"));
    ASSERT_TRUE(waitFor("localeDropdown"));
    profile->chooseLocale(0);
    profile->save("Marta", "Quint");
    ASSERT_TRUE(test::waitUntil([&] { return !profile->editing(); }));
    EXPECT_EQ(profileService.sent.back()["locale"], "");
}

// A file of `bytes` bytes named `name` in `dir`: `head` (a picture format's own first bytes)
// padded with filler.
std::string pictureFile(const QTemporaryDir& dir, const char* name, qint64 bytes,
                        const QByteArray& head = {}) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(head.left(bytes));
    file.write(QByteArray(std::max<qint64>(0, bytes - head.size()), 'p'));
    return file.fileName().toStdString();
}

const QByteArray kPngHead("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const QByteArray kJpegHead("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);

// What is sent is judged by the file's content, never its name: its type comes from the bytes,
// and the name's extension only when it is one of that type's.
TEST(ProfilePicture, IsSentWithTheTypeItsContentHasOnlyUpToTheLimit) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        qint64 bytes;
        QByteArray head;
        const char* problem;  // none: sent
        const char* type;
        const char* extension;
    } cases[] = {
        {"photo.png", 64, kPngHead, nullptr, "image/png", "png"},
        {"me.JPG", 64, kJpegHead, nullptr, "image/jpeg", "JPG"},
        {"named-wrong.png", 64, kJpegHead, nullptr, "image/jpeg", "jpg"},
        {"noextension", 64, kPngHead, nullptr, "image/png", "png"},
        {"notes.png", 64, "just some text\n", kProfilePictureNotAnImage, nullptr, ""},
        {"empty.png", 0, {}, kProfilePictureEmpty, nullptr, ""},
        {"huge.png", kMaxProfilePictureBytes + 1, kPngHead, kProfilePictureTooLarge, nullptr, ""},
        {"limit.png", kMaxProfilePictureBytes, kPngHead, nullptr, "image/png", "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = pictureFile(dir, c.name, c.bytes, c.head);
        EXPECT_EQ(profilePictureProblem(path), c.problem ? c.problem : "");
        const auto input = profileImageInput("me", path);
        ASSERT_EQ(input.has_value(), c.problem == nullptr);
        if (!input)
            continue;
        const auto& json = input->toJson();
        EXPECT_EQ(json["id"], "me");
        EXPECT_EQ(json["file"].get<std::string>().size(), std::size_t((c.bytes + 2) / 3 * 4));
        EXPECT_EQ(json["fileType"], c.type);
        EXPECT_EQ(json["fileExtension"], c.extension);
    }
    EXPECT_FALSE(profileImageInput("me", dir.filePath("missing.png").toStdString()));
    EXPECT_EQ(profilePictureProblem(dir.filePath("missing.png").toStdString()),
              kProfilePictureUnreadable);
}

TEST_F(SettingsScreens, APickedPictureGoesFirstAndARefusedOneStillSavesTheNames) {
    QTemporaryDir dir;
    signedIn();
    open(kProfile);
    auto* profile = face<ProfileFace>();
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return profile->loaded(); }));
    ASSERT_TRUE(harness->click("btnEditProfile"));
    ASSERT_TRUE(waitFor("profilePictureBox"));
    EXPECT_TRUE(profile->editorPicture().isEmpty());

    // Too large: said at once, nothing kept for the save.
    picked = pictureFile(dir, "huge.png", kMaxProfilePictureBytes + 1, kPngHead);
    ASSERT_TRUE(harness->click("profilePictureBox"));
    ASSERT_TRUE(waitFor("profileSaveError"));
    EXPECT_EQ(textOf("profileSaveError"), "Pick a picture of 5 MB or less");
    EXPECT_EQ(tracked.back(), "Click OnEditProfileAvatar");
    shot("settings_profile_picture_too_large");

    // A small picture shows at once and goes before the names; the user fetched after it is
    // stored.
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    picked = dir.filePath("photo.png").toStdString();
    ASSERT_TRUE(image.save(QString::fromStdString(picked)));
    ASSERT_TRUE(harness->click("profilePictureBox"));
    ASSERT_TRUE(waitFor("profilePicture"));
    EXPECT_FALSE(shows("profileSaveError"));
    EXPECT_TRUE(profile->editorPicture().startsWith("file://"));
    shot("settings_profile_picture_picked");
    profile->save("Mara", "Quint");
    ASSERT_TRUE(test::waitUntil([&] { return !profile->editing(); }));
    EXPECT_EQ(profileService.calls, (std::vector<std::string>{"image", "fetch", "names"}));
    EXPECT_EQ(profileService.pictures.back()["fileType"], "image/png");
    // The store marks the address with a version of its own.
    EXPECT_TRUE(
        AppStorage::instance().getUser()->image->url.starts_with("https://cdn.test/me.png"));

    // A refused picture is not fetched again, and the names are still saved.
    for (auto answer : {ToldProfile::Answer::refuse, ToldProfile::Answer::fail}) {
        profileService.calls.clear();
        profileService.pictureAnswer = answer;
        ASSERT_TRUE(harness->click("btnEditProfile"));
        ASSERT_TRUE(waitFor("profilePictureBox"));
        // The stored picture until another is picked.
        EXPECT_TRUE(profile->editorPicture().startsWith("https://cdn.test/me.png"));
        ASSERT_TRUE(harness->click("profilePictureBox"));
        profile->save("Mara", "Quint");
        ASSERT_TRUE(test::waitUntil([&] { return !profile->editing(); }));
        EXPECT_EQ(profileService.calls, (std::vector<std::string>{"image", "names"}));
    }
}

}  // namespace
}  // namespace vennari
