// The subscription notice: shown once per context with the stored user's plan, acknowledged in
// the plain preferences; its colours by plan word; and the overlay's look in each state
// (screenshots: tests/screenshots/tout_*.png).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <ostream>
#include <stdexcept>

#include "app/features/home/presentation/subscription_tout_face.h"
#include "app/features/subscription_touts/bloc/subscription_touts_bloc.h"
#include "app/main/app_scope.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "platform/channels/binary_messenger.h"
#include "platform/clock/fake_clock.h"
#include "platform/preferences/preference_store.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Home();
void qml_register_types_Vennari_Main();
void qml_register_types_Vennari_History();

namespace vennari {
namespace {

using Kind = SubscriptionToutsState::Kind;

struct StoredUser final : UserStateReader {
    std::optional<User> user;
    std::optional<User> storedUser() const override { return user; }
    std::optional<Company> company() const override { return std::nullopt; }
    std::optional<user::UserSettings> userSettings() const override { return std::nullopt; }
    bool isAccessToCRMContacts() const override { return false; }
    std::string sourceLocale() const override { return "en_US"; }
    void plan(std::optional<std::string> productName) {
        User u;
        u.productName = std::move(productName);
        user = std::move(u);
    }
};

// A store whose writes fail, as a full disk would.
struct FailingStore final : platform::PreferenceStore {
    std::optional<platform::PreferenceValue> get(const std::string&) const override {
        return std::nullopt;
    }
    void set(const std::string&, platform::PreferenceValue) override {
        throw platform::PreferenceError("disk full");
    }
    void remove(const std::string&) override {}
    std::vector<std::string> keys() const override { return {}; }
};

struct Touts {
    QTemporaryDir dir;
    FakeClock clock;
    StoredUser user;
    std::unique_ptr<platform::PreferenceStore> store =
        platform::openPlainPreferences(dir.filePath("preferences.bin").toStdString());
    SubscriptionToutsBloc bloc{user, store.get(), clock};
};

TEST(SubscriptionTouts, TheFirstVisitShowsTheStoredPlanAndOkHidesItForGood) {
    Touts t;
    t.user.plan("Pro Bundle");
    t.bloc.add(ShowSubscriptionToutEvent{"CALLS"});
    EXPECT_EQ(t.bloc.state(), (SubscriptionToutsState{Kind::visible, "", "CALLS", "Pro Bundle"}));

    t.bloc.add(MarkToutAsSeenEvent{"CALLS"});
    EXPECT_EQ(t.bloc.state().kind, Kind::hidden);
    auto stored = t.store->get("subscription_tout_CALLS");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->longValue(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                       t.clock.now().time_since_epoch())
                                       .count());

    // A later visit (a new holder over the same device's preferences) shows nothing.
    SubscriptionToutsBloc later(t.user, t.store.get(), t.clock);
    later.add(ShowSubscriptionToutEvent{"CALLS"});
    EXPECT_EQ(later.state().kind, Kind::hidden);
}

TEST(SubscriptionTouts, WithoutAStoredUserThePlanIsStarterWithTheGeneralUpSell) {
    Touts t;
    t.bloc.add(ShowSubscriptionToutEvent{"CALLS"});
    EXPECT_EQ(t.bloc.state().plan, "Starter");
    EXPECT_EQ(t.bloc.upSellText(), "More advanced features are available.");
    t.user.plan(std::nullopt);
    SubscriptionToutsBloc noProduct(t.user, t.store.get(), t.clock);
    noProduct.add(ShowSubscriptionToutEvent{"CALLS"});
    EXPECT_EQ(noProduct.state().plan, "Starter");
}

TEST(SubscriptionTouts, AStoreThatFailsHidesOnShowAndKeepsTheNoticeOnOk) {
    FakeClock clock;
    StoredUser user;
    SubscriptionToutsBloc none(user, nullptr, clock);
    none.add(ShowSubscriptionToutEvent{"CALLS"});
    EXPECT_EQ(none.state().kind, Kind::hidden);

    FailingStore failing;
    SubscriptionToutsBloc bloc(user, &failing, clock);
    bloc.add(ShowSubscriptionToutEvent{"CALLS"});
    ASSERT_EQ(bloc.state().kind, Kind::visible);
    bloc.add(MarkToutAsSeenEvent{"CALLS"});
    EXPECT_EQ(bloc.state().kind, Kind::visible) << "not stored: still on screen";
}

struct WordCase {
    const char* plan;
    const char* word;
};

class ToutPlanWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(ToutPlanWord, PicksTheFirstWordInOrder) {
    EXPECT_EQ(toutPlanWord(GetParam().plan), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, ToutPlanWord,
    ::testing::Values(WordCase{"Starter", "starter"}, WordCase{"Professional", "pro"},
                      // pro is tested before bundle and advanced.
                      WordCase{"Advanced Bundle Pro", "pro"}, WordCase{"Bundle", "bundle"},
                      WordCase{"ADVANCED", "advanced"}, WordCase{"Enterprise", "starter"},
                      WordCase{"", "starter"}));

// Nobody answers the kit's channels.
class SilentMessenger final : public channels::BinaryMessenger {
public:
    void send(const std::string&, channels::ByteView, channels::BinaryReply reply) const override {
        if (reply)
            reply({});
    }
    void setMessageHandler(const std::string&, channels::BinaryMessageHandler) override {}
};

class ToutView {
public:
    ToutView() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Home();
        qml_register_types_Vennari_Main();
        qml_register_types_Vennari_History();
        SubscriptionToutFace::setSourcesForTesting(&user, store.get());
        AppScope::attach(_harness.engine(),
                         std::make_unique<AppScope>(std::make_unique<SilentMessenger>(), clock));
    }
    ~ToutView() { SubscriptionToutFace::setSourcesForTesting(nullptr, nullptr); }

    bool load() {
        return _harness.load(QUrl("qrc:/qt/qml/Vennari/Home/SubscriptionToutOverlay.qml"),
                             {390, 140});
    }
    bool loadCallsPage() {
        return _harness.load(QUrl("qrc:/qt/qml/Vennari/History/CallsPage.qml"), {390, 780});
    }
    test::QuickHarness& harness() { return _harness; }
    QQuickItem* item(const char* name) { return _harness.find(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    FakeClock clock;
    StoredUser user;
    std::unique_ptr<platform::PreferenceStore> store =
        platform::openPlainPreferences(dir.filePath("preferences.bin").toStdString());

private:
    test::QuickHarness _harness;
};

struct LookCase {
    const char* name;
    std::optional<std::string> plan;
    const char* colour;  // the card's background
};

void PrintTo(const LookCase& c, std::ostream* out) {
    *out << c.name;
}

class ToutOverlay : public ::testing::TestWithParam<LookCase> {};

TEST_P(ToutOverlay, SlidesInWithThePlansColoursAndOkAcknowledges) {
    const auto& c = GetParam();
    ToutView view;
    if (c.plan)
        view.user.plan(*c.plan);
    ASSERT_TRUE(view.load());
    auto* card = view.item("subscriptionToutCard");
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(card->property("color").value<QColor>(), QColor(c.colour));
    // The slide ends 8 px below the top, 16 px from either side.
    ASSERT_TRUE(test::waitUntil([&] { return card->y() == 8; }, std::chrono::seconds(2)));
    EXPECT_EQ(card->x(), 16);
    EXPECT_EQ(card->width(), 390 - 32);
    auto* message = view.item("subscriptionToutMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->property("text").toString().startsWith(
        "You are on the <b>" + QString::fromStdString(c.plan.value_or("Starter")) + "</b>"));
    view.harness().screenshot(QString("tout_") + c.name);

    ASSERT_TRUE(view.harness().click("subscriptionToutOk"));
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(view.store->get("subscription_tout_CALLS").has_value());
}

INSTANTIATE_TEST_SUITE_P(Plans, ToutOverlay,
                         ::testing::Values(LookCase{"StarterWithoutAStoredUser", std::nullopt,
                                                    "#fff3cd"},
                                           LookCase{"Pro", "Vennari Pro", "#d1ecf1"},
                                           LookCase{"Advanced", "Advanced", "#d4edda"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToutOverlay, AnAcknowledgedNoticeDrawsNothing) {
    ToutView view;
    view.store->set("subscription_tout_CALLS", platform::PreferenceValue(int64_t(1)));
    ASSERT_TRUE(view.load());
    auto* card = view.item("subscriptionToutCard");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isVisible());
    view.harness().screenshot("tout_Acknowledged");
}

// The calls page is where the notice shows: over the top of the page, above its title.
TEST(ToutOverlay, TheCallsPageShowsTheNoticeOverItsTopOnce) {
    ToutView view;
    view.user.plan("Vennari Pro");
    ASSERT_TRUE(view.loadCallsPage());
    ASSERT_NE(view.item("callsPage"), nullptr);
    auto* card = view.item("subscriptionToutCard");
    ASSERT_NE(card, nullptr) << "the calls page carries the notice";
    ASSERT_TRUE(card->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return card->y() == 8; }, std::chrono::seconds(2)));
    auto* overlay = view.item("subscriptionToutOverlay");
    auto* title = view.item("callsPageTitle");
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(overlay->mapToScene({0, 0}).y(), 0) << "pinned to the page's top edge";
    EXPECT_EQ(overlay->width(), 390);
    EXPECT_GT(overlay->z(), title->parentItem()->z()) << "drawn over the page's header";
    // The title and the tab bar stay in sight: the header moves down under the card.
    const qreal cardBottom = card->mapToScene({0, card->height()}).y();
    EXPECT_GE(title->mapToScene({0, 0}).y(), cardBottom) << "the title is not covered";
    auto* tab = view.item("callsTab_direct");
    ASSERT_NE(tab, nullptr);
    EXPECT_GE(tab->mapToScene({0, 0}).y(), cardBottom) << "the tabs are not covered";
    view.harness().screenshot("tout_calls_page");

    ASSERT_TRUE(view.harness().click("subscriptionToutOk"));
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(test::waitUntil([&] {
        return title->mapToScene({0, 0}).y() == 0;
    })) << "the header returns to the top once the notice is gone";
    EXPECT_TRUE(view.store->get("subscription_tout_CALLS").has_value());
}

}  // namespace
}  // namespace vennari
