// The root view over an application scope built from fakes: the home screen of each tab, tab
// switching through the bottom bar, the slide-up panel of each panel state with its height and
// place, the modal layer and the status bars. Screenshots: tests/screenshots/home_*.png.
#include <gtest/gtest.h>

#include <QColor>
#include <QCursor>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <ostream>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "app/features/assistant/presentation/assistant_scope.h"
#include "app/features/home/bloc/bottom_nav_cubit.h"
#include "tests/app/features/dial/presentation/dial_world.h"
#include "tests/app/features/home/presentation/home_view.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using test::HomeView;
using test::kWindow;

TEST(HomeScreenView, TheRouterStartsOnTheSplashOutsideTheShell) {
    HomeView view;
    ASSERT_TRUE(view.load());
    EXPECT_EQ(view.scope().router().currentPath(), "/splash");
    EXPECT_EQ(view.item("homeScreen"), nullptr);
    EXPECT_NE(view.item("splashScreen"), nullptr) << "the splash page of the sign-in family";
}

TEST(HomeScreenView, EachTabTapSwitchesTabAndPageWithOneScreenshotPerTab) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/vuruzev");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("homeScreen") != nullptr; }));
    EXPECT_EQ(view.scope().tabs().state(), BottomNavCubit::kKeypad);
    // The tab bar is laid out before its first tap: each tap lands on one tab only.
    ASSERT_TRUE(view.harness().framesDrawn(2));
    ASSERT_GT(view.item("tab_CAMPAIGNS")->x(), 0);

    const char* tabs[] = {"CONTACTS", "CALLS", "KEYPAD", "MESSAGES", "CAMPAIGNS"};
    const char* views[] = {"ContactsPage", "CallsPage", "VuruZevRoot", "ThreadsPage",
                           "CampaignRoute"};
    for (int i : {0, 1, 3, 4, 2}) {
        ASSERT_TRUE(view.harness().click(QStringLiteral("tab_") + tabs[i])) << tabs[i];
        EXPECT_EQ(view.scope().tabs().state(), i) << "the tab shows at once";
        view.frames();
        EXPECT_EQ(view.scope().router().currentPath(), std::string(kShellTabRoots[size_t(i)]));
        // The page slides in over the last one, which goes once covered: the name is read
        // once the move has ended.
        EXPECT_TRUE(test::waitUntil([&] {
            auto* page = view.item("routePageName");
            return !view.item("shellRoot")->property("inMotion").toBool() && page &&
                   page->property("title") == views[i];
        })) << tabs[i];
        if (i == 1) {
            EXPECT_NE(view.item("callsPage"), nullptr) << "the calls tab shows the calls page";
        }
        if (i == 2) {
            // The keypad tab has its own page: the dial pad.
            EXPECT_TRUE(test::waitUntil([&] { return view.item("dialPadView") != nullptr; }));
        }
        if (i == 0) {
            EXPECT_NE(view.item("contactsPage"), nullptr)
                << "the contacts tab shows the contacts page";
        }
        // The side menu's button belongs to the keypad page, which asks the recording-consent
        // question itself: every other tab has the frame's banner instead.
        EXPECT_EQ(view.item("sideMenuHost")->property("buttonWanted").toBool(), i == 2) << tabs[i];
        EXPECT_EQ(view.item("homeConsentBannerLoader")->isVisible(), i != 2) << tabs[i];
        EXPECT_TRUE(QFile::exists(
            view.harness().screenshot(QStringLiteral("home_tab_") + QString(tabs[i]).toLower())));
    }
}

// The keypad page tells the shell where its caller-ID, number and contact lines end, so a card
// over the window can start below them; a page without such controls says nothing.
TEST(HomeScreenView, TheKeypadPageSaysWhereItsTopControlsEnd) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/vuruzev");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("dialPadView") != nullptr; }));
    auto* page = view.item("homePage");
    ASSERT_NE(page, nullptr);
    for (const char* line : {"numberField", "contactName"}) {
        auto* control = view.item(line);
        ASSERT_NE(control, nullptr) << line;
        const double bottom = control->mapToItem(page, QPointF(0, control->height())).y();
        EXPECT_TRUE(test::waitUntil([&] {
            return page->property("controlsBottom").toDouble() >= bottom;
        })) << line
            << " ends at " << bottom << ", the page says "
            << page->property("controlsBottom").toDouble();
    }
    auto* keypad = view.item("keypadKey_1");
    ASSERT_NE(keypad, nullptr);
    EXPECT_LT(page->property("controlsBottom").toDouble() + 16 + 64,
              keypad->mapToItem(page, QPointF(0, 0)).y())
        << "a card below the lines leaves the keys clear";

    // Typing reaches the number on the keypad page at once, without a click on the field.
    view.harness().view().requestActivate();
    view.harness().type("2000");
    EXPECT_EQ(view.item("numberField")->property("text").toString(), "2000");

    // The tab bar is laid out before the tap lands on it.
    ASSERT_TRUE(view.harness().framesDrawn(2));
    ASSERT_TRUE(view.harness().click("tab_CONTACTS"));
    view.frames();
    EXPECT_TRUE(test::waitUntil([&] { return view.item("contactsPage") != nullptr; }));
    auto* front = view.item("homePages")->property("frontItem").value<QQuickItem*>();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->property("controlsBottom").toDouble(), 0);
}

// The desk-phone call's card lies over the pages but under the side menu, whose log-out
// question it would otherwise cover: drawn later means drawn over.
TEST(HomeScreenView, TheSideMenuLiesOverTheDeskPhoneCard) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/vuruzev");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("sideMenuHost") != nullptr; }));
    auto* menu = view.item("sideMenuHost");
    auto* card = view.item("deskPhoneCallOverlayHost");
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(menu->parentItem(), card->parentItem());
    ASSERT_EQ(menu->z(), card->z());
    const auto layers = menu->parentItem()->childItems();
    EXPECT_GT(layers.indexOf(menu), layers.indexOf(card));
}

TEST(HomeScreenView, TheDotsFollowTheCountersAndAFilterPanelKeepsThem) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/contacts");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("tabDot_CALLS") != nullptr; }));
    EXPECT_FALSE(view.item("tabDot_CALLS")->isVisible());
    EXPECT_FALSE(view.item("tabDot_MESSAGES")->isVisible());
    view.scope().appBloc().add(AppVoicemailUnreadCountEvent{1});
    view.scope().appBloc().add(AppMessageUnreadCountEvent{2});
    EXPECT_TRUE(view.item("tabDot_CALLS")->isVisible());
    EXPECT_TRUE(view.item("tabDot_MESSAGES")->isVisible());
    view.scope().appBloc().add(OnOpenContactFilterEvent{});
    EXPECT_TRUE(view.item("tabDot_CALLS")->isVisible()) << "opening a panel keeps the dots";
    view.settle();
    view.harness().screenshot("home_dots_with_filter_panel");
}

struct PanelCase {
    const char* name;
    std::function<void(AppBloc&)> open;
    const char* title;
    double share;
    // What a screen reader hears for the header and its close button (the title and "Close"
    // unless a panel names them).
    const char* titleLabel = nullptr;
    const char* closeLabel = "Close";
};

void PrintTo(const PanelCase& c, std::ostream* out) {
    *out << c.name;
}

class HomePanels : public ::testing::TestWithParam<PanelCase> {};

// The animations under `item` that run now (a spinner's turn draws a frame each time).
int runningAnimations(QQuickItem& item) {
    int running = 0;
    for (QObject* object : item.findChildren<QObject*>())
        if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool())
            ++running;
    return running;
}

TEST_P(HomePanels, ThePanelRisesToItsShareAndATapOnTheBarrierLowersIt) {
    const auto& c = GetParam();
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/vuruzev");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("slideUpPanel") != nullptr; }));
    auto* panel = view.item("slideUpPanel");
    auto* main = view.item("homeMain");
    EXPECT_GT(panel->y(), main->height()) << "down below the screen at first";

    c.open(view.scope().appBloc());
    // Until the slide has put the panel's foot on the bottom: a panel with a view of its own
    // loads that view first, which on a loaded machine takes longer than the slide itself.
    EXPECT_TRUE(test::waitUntil([&] {
        return std::abs(panel->y() + panel->height() - main->height()) < 0.5;
    })) << "not anchored to the bottom: "
        << panel->y() + panel->height();
    double expected = std::min(c.share * kWindow.height() + 0.65, main->height() - 12);
    EXPECT_NEAR(panel->height(), expected, 0.01);
    EXPECT_EQ(view.item("cAppBarCloseTitle")->property("text").toString(),
              QString(c.title).toUpper());
    EXPECT_EQ(view.item("cAppBarClose")->property("titleLabel").toString(),
              QString(c.titleLabel ? c.titleLabel : c.title));
    EXPECT_EQ(view.item("cAppBarCloseButton")->property("label").toString(), QString(c.closeLabel));
    EXPECT_TRUE(view.item("slideUpBarrier")->isVisible());
    // Canvas icons (the rating's stars) paint a frame after they first show.
    EXPECT_TRUE(view.harness().framesDrawn(2));
    view.harness().screenshot(QStringLiteral("home_panel_") + c.name);

    // A tap on the barrier above the panel.
    QTest::mouseClick(&view.harness().view(), Qt::LeftButton, {},
                      main->mapToScene({main->width() / 2, 10}).toPoint());
    EXPECT_TRUE(test::waitUntil([&] { return panel->y() > main->height(); }))
        << "still up at " << panel->y();
    EXPECT_FALSE(view.item("slideUpBarrier")->isVisible());
    // Down below the window it is not visible, and nothing in it keeps turning: an idle window
    // draws no frame.
    EXPECT_TRUE(test::waitUntil([&] { return !panel->isVisible(); })) << "still visible below";
    EXPECT_EQ(runningAnimations(*panel), 0);
}

// Escape puts a slide-up panel away, as its close button does.
TEST_P(HomePanels, EscapeClosesThePanel) {
    const auto& c = GetParam();
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/vuruzev");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("homeScreen") != nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] { return view.item("slideUpBarrier") != nullptr; }));
    c.open(view.scope().appBloc());
    ASSERT_TRUE(test::waitUntil([&] { return view.item("slideUpBarrier")->isVisible(); }));
    view.harness().view().requestActivate();
    QTest::keyClick(&view.harness().view(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !view.item("slideUpBarrier")->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Panels, HomePanels,
    ::testing::Values(
        PanelCase{"keypad", [](AppBloc& b) { b.add(AppShowSlidingBoxKeyboardEvent{"c1"}); },
                  "Keypad", 0.8},
        PanelCase{"transfer", [](AppBloc& b) { b.add(AppShowTransferCallEvent{}); },
                  "Transfer call", 0.8},
        PanelCase{"add_to_call", [](AppBloc& b) { b.add(AppShowAdd2CallSlidingBoxEvent{"c1"}); },
                  "Add to call", 0.8},
        PanelCase{"audio_settings", [](AppBloc& b) { b.add(AppShowAudioSettingSlidingBoxEvent{}); },
                  "Audio settings", 0.9, "Audio Settings", "Audio Settings cross close button"},
        PanelCase{"call_rating",
                  [](AppBloc& b) {
                      b.add(AppShowCallRatingSlidingBoxEvent{"c1", "{}", false});
                  },
                  "Call feedback", 0.7},
        PanelCase{"notes",
                  [](AppBloc& b) {
                      b.add(AppShowNoteSlidingBoxEvent{"lumora-1", "cdr-1", "contact-1", "+1",
                                                       "CONTACT", false});
                  },
                  "Notes", 0.8},
        PanelCase{"ai_assist",
                  [](AppBloc& b) {
                      b.add(AppShowAiAssistSlidingBoxEvent{"contact", "+1"});
                  },
                  "Historical summary", 0.85},
        // The call details page's panels.
        PanelCase{"call_summary",
                  [](AppBloc& b) { b.add(AppShowCallSummarySlidingBoxEvent{"cdr-1"}); }, "SUMMARY",
                  0.8},
        PanelCase{"transcription",
                  [](AppBloc& b) { b.add(AppShowTranscriptionSlidingBoxEvent{"cdr-1"}); },
                  "TRANSCRIPTION", 0.8},
        // A missed queue call's transcription is its voicemail's.
        PanelCase{"voicemail_transcription",
                  [](AppBloc& b) {
                      b.add(AppShowTranscriptionSlidingBoxEvent{"int-7", true});
                  },
                  "Voicemail Transcription", 0.8},
        PanelCase{"earlier_calls",
                  [](AppBloc& b) { b.add(AppShowHistoricalSummarySlidingBoxEvent{"cdr-1"}); },
                  "HISTORICAL SUMMARY", 0.8}),
    [](const auto& info) { return std::string(info.param.name); });

// An alert sent as a modal: drawn across the width 60 pixels down with its title, text and
// buttons; a button closes it and runs its action, the backdrop only closes it.
TEST(HomeScreenView, TheAlertModalShowsItsButtonsAndCloses) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/vuruzev");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("modalOverlay") != nullptr; }));
    EXPECT_FALSE(view.item("modalOverlay")->isVisible());
    int deleted = 0;
    const auto alert = [&] {
        return AppModal::alert(
            "Delete Voicemail", "Are you sure you want to delete this voicemail?",
            {{.label = "Delete", .primary = true, .onPressed = [&] { ++deleted; }},
             {.label = "Cancel"}});
    };
    view.scope().appBloc().add(AppShowModalEvent{alert()});
    ASSERT_TRUE(test::waitUntil([&] { return view.item("modalButton_1") != nullptr; }));
    auto* card = view.item("modalCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->mapToScene({0, 0}).y(), 60);
    EXPECT_EQ(view.item("modalSlot")->width(), kWindow.width());
    EXPECT_EQ(view.item("modalTitle")->property("text").toString(), "Delete Voicemail");
    EXPECT_EQ(view.item("modalButton_0")->property("text").toString(), "Delete");
    view.harness().screenshot("home_modal_alert");

    ASSERT_TRUE(view.harness().click("modalButton_0"));
    ASSERT_TRUE(test::waitUntil([&] { return !view.item("modalOverlay")->isVisible(); }));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(view.scope().appBloc().state().kind, AppStateKind::ReadyToDial);

    view.scope().appBloc().add(AppShowModalEvent{alert()});
    ASSERT_TRUE(test::waitUntil([&] { return view.item("modalOverlay")->isVisible(); }));
    QTest::mouseClick(&view.harness().view(), Qt::LeftButton, {}, QPoint(200, 700));
    EXPECT_EQ(view.scope().appBloc().state().kind, AppStateKind::ReadyToDial);
    EXPECT_FALSE(view.item("modalOverlay")->isVisible());
    EXPECT_EQ(deleted, 1) << "the backdrop runs no button";
}

TEST(HomeScreenView, TheStatusBarsOverThePage) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/calls");
    auto* connection = view.item("connectionBar");
    ASSERT_NE(connection, nullptr);
    view.scope().appBloc().add(AppOfflineModeEvent{});
    view.settle();
    // Under the title bar, whose buttons stay reachable (once its slide-in, which runs on the
    // scene graph's clock, has ended: on a loaded machine that outlasts one settling).
    constexpr double kUnderTheTitleBar = 36;
    EXPECT_TRUE(test::waitUntil([&] { return connection->y() == kUnderTheTitleBar; }))
        << connection->y();
    view.harness().screenshot("home_offline");
    view.scope().appBloc().add(AppOnlineModeEvent{});
    view.settle();
    view.harness().screenshot("home_online");
    view.clock().advance(std::chrono::seconds(3));
    EXPECT_TRUE(test::waitUntil([&] { return connection->y() == -200; })) << connection->y();

    view.scope().appBloc().add(AppRegistrationFailedEvent{});
    view.settle();
    auto* registration = view.item("registrationBar");
    EXPECT_TRUE(test::waitUntil([&] { return registration->y() == kUnderTheTitleBar; }))
        << registration->y();
    view.harness().screenshot("home_registration_failed");
}

TEST(HomeScreenView, APagePushedOverTheShellKeepsItAndGoesBack) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/contacts");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("homeScreen") != nullptr; }));
    QPointer<QQuickItem> home = view.item("homeScreen");
    view.scope().router().push("/voicemail");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("voicemailScreen") != nullptr; }));
    EXPECT_FALSE(home.isNull()) << "the shell lives on under the page";
    EXPECT_FALSE(home->property("keypadShown").toBool());
    view.harness().screenshot("page_over_shell");
    view.harness().view().requestActivate();
    QTest::keyClick(&view.harness().view(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return view.scope().router().currentPath() == "/contacts"; }))
        << view.scope().router().currentPath();

    // Under a page pushed over the keypad, the home screen still draws the keypad's frame.
    view.scope().router().go("/vuruzev");
    ASSERT_TRUE(test::waitUntil([&] { return home->property("keypadShown").toBool(); }));
    view.scope().router().push("/voicemail");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("voicemailScreen") != nullptr; }));
    EXPECT_TRUE(home->property("keypadShown").toBool());
}

// A page that is a bottom sheet (the import's contact type) lies over the screen it came from:
// the shell stays drawn under its veil, where an ordinary page covers it.
TEST(HomeScreenView, ASheetPageLeavesTheShellDrawnUnderIt) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/contacts");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("homeScreen") != nullptr; }));
    QQuickItem* shell = view.item("shellHost");
    QQuickItem* pages = view.item("pageHost");
    const auto settled = [&] { return !pages->property("inMotion").toBool(); };
    view.scope().router().push("/voicemail");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("voicemailScreen") != nullptr; }));
    ASSERT_TRUE(test::waitUntil(settled));
    EXPECT_FALSE(shell->isVisible()) << "an ordinary page covers the shell";
    view.scope().router().pop();
    ASSERT_TRUE(
        test::waitUntil([&] { return view.scope().router().currentPath() == "/contacts"; }));
    ASSERT_TRUE(test::waitUntil(settled));

    view.scope().router().push("/import-contacts");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("importContactTypeSheet") != nullptr; }));
    ASSERT_TRUE(test::waitUntil(settled));
    EXPECT_TRUE(pages->property("frontSeeThrough").toBool());
    EXPECT_TRUE(shell->isVisible()) << "the screen under the sheet stays drawn";
    view.harness().screenshot("sheet_page_over_shell");
}

// The frames of a page stack as they come and go: each frame made from now on, in order, and
// every x position a shown frame takes (with `also` read at that moment).
struct FrameWatch {
    struct Step {
        QQuickItem* frame;
        qreal x;
        bool also;
    };
    std::vector<QPointer<QQuickItem>> frames;
    std::vector<Step> steps;
    std::vector<QMetaObject::Connection> connections;
    QQuickItem* stack;
    std::function<bool(QQuickItem*)> also;

    FrameWatch(QQuickItem* stackItem, std::function<bool(QQuickItem*)> alsoRead)
        : stack(stackItem), also(std::move(alsoRead)) {
        for (QQuickItem* child : stack->childItems())
            watch(child);
        connections.push_back(QObject::connect(stack, &QQuickItem::childrenChanged, stack, [this] {
            for (QQuickItem* child : stack->childItems())
                watch(child);
        }));
    }
    // The view outlives the watch: nothing may call it back once it is gone.
    ~FrameWatch() {
        for (const auto& connection : connections)
            QObject::disconnect(connection);
    }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;
    void watch(QQuickItem* frame) {
        if (!frame->property("path").isValid())
            return;
        for (const auto& f : frames)
            if (f == frame)
                return;
        frames.emplace_back(frame);
        connections.push_back(QObject::connect(frame, &QQuickItem::xChanged, frame, [this, frame] {
            if (frame->isVisible())
                steps.push_back({frame, frame->x(), also(frame)});
        }));
    }
    // The frame in the item tree that shows `path`, if any.
    QQuickItem* with(const QString& path) const {
        for (QQuickItem* child : stack->childItems())
            if (child->property("path").toString() == path)
                return child;
        return nullptr;
    }
    std::vector<Step> of(QQuickItem* frame) const {
        std::vector<Step> out;
        for (const auto& step : steps)
            if (step.frame == frame)
                out.push_back(step);
        return out;
    }
};

// A page pushed over the shell slides in from the right edge with the shell drawn under it, and
// on the way back slides out to the right over the shell again; only then is it gone.
TEST(HomeScreenView, APageSlidesInOverTheShellAndOutAgain) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/contacts");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("homeScreen") != nullptr; }));
    QQuickItem* shell = view.item("shellHost");
    ASSERT_NE(shell, nullptr);
    const qreal width = view.item("shellRoot")->width();
    // Every position a frame takes, and whether the shell was drawn at that moment.
    FrameWatch watch(view.item("pageHost"), [shell](QQuickItem*) { return shell->isVisible(); });

    view.scope().router().push("/voicemail");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("voicemailScreen") != nullptr; }));
    QPointer<QQuickItem> frame = watch.with("/voicemail");
    ASSERT_NE(frame, nullptr);
    // Half-way, for the eye; the positions below are what is checked.
    if (test::waitUntil([&] { return frame->x() > width * 0.2 && frame->x() < width * 0.8; }))
        view.harness().screenshot("page_sliding_in");
    ASSERT_TRUE(
        test::waitUntil([&] { return !view.item("shellRoot")->property("inMotion").toBool(); }));
    auto steps = watch.of(frame);
    ASSERT_FALSE(steps.empty());
    EXPECT_DOUBLE_EQ(steps.front().x, width) << "it starts at the right edge";
    EXPECT_DOUBLE_EQ(steps.back().x, 0.0);
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i].x, steps[i - 1].x) << "step " << i;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
        EXPECT_TRUE(steps[i].also) << "the shell under the moving page, step " << i;
    EXPECT_FALSE(shell->isVisible()) << "a settled page covers the shell";

    watch.steps.clear();
    view.harness().view().requestActivate();
    QTest::keyClick(&view.harness().view(), Qt::Key_Escape);
    ASSERT_TRUE(
        test::waitUntil([&] { return view.scope().router().currentPath() == "/contacts"; }));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible()) << "the page goes by sliding out, not at once";
    ASSERT_TRUE(test::waitUntil([&] { return frame == nullptr || !frame->isVisible(); }));
    steps = watch.steps;
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_GE(steps[i].x, steps[i - 1].x) << "step " << i;
    EXPECT_DOUBLE_EQ(steps.back().x, width) << "it leaves by the right edge";
    for (const auto& step : steps)
        EXPECT_TRUE(step.also);
    EXPECT_TRUE(test::waitUntil([&] { return view.item("voicemailScreen") == nullptr; }));
    EXPECT_TRUE(shell->isVisible());
}

// From one page to the next: the new page slides in above the one it covers, which is kept as
// it is, out of sight, once it is covered; back, the page uncovered is the same page, in place at
// once under the one sliding out, which then goes. A page that takes another's place (the same
// depth) does not keep the one it replaces.
TEST(HomeScreenView, APagePushedOverAPageKeepsItAndBackUncoversTheSamePage) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/contacts");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("homeScreen") != nullptr; }));
    FrameWatch watch(view.item("pageHost"), [](QQuickItem*) { return true; });
    const auto settled = [&] {
        return test::waitUntil(
            [&] { return !view.item("shellRoot")->property("inMotion").toBool(); });
    };

    view.scope().router().push("/voicemail");
    ASSERT_TRUE(test::waitUntil([&] { return watch.with("/voicemail") != nullptr; }));
    ASSERT_TRUE(settled());
    QPointer<QQuickItem> first = watch.with("/voicemail");
    QPointer<QQuickItem> firstPage = view.item("voicemailScreen");
    ASSERT_NE(firstPage, nullptr);

    view.scope().router().push("/help-and-support");
    ASSERT_TRUE(test::waitUntil([&] { return watch.with("/help-and-support") != nullptr; }));
    QPointer<QQuickItem> second = watch.with("/help-and-support");
    EXPECT_GT(second->z(), first->z()) << "the new page comes in above";
    if (view.item("shellRoot")->property("inMotion").toBool()) {
        EXPECT_TRUE(first->isVisible()) << "the covered page stays drawn while the new one moves";
    }
    ASSERT_TRUE(settled());
    EXPECT_EQ(second->x(), 0.0);
    ASSERT_NE(first, nullptr) << "a covered page is kept";
    EXPECT_EQ(first->parentItem(), nullptr) << "out of the item tree, neither drawn nor found";
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(view.item("voicemailScreen"), nullptr);
    EXPECT_NE(firstPage, nullptr) << "its page lives on";

    view.scope().router().pop();
    ASSERT_TRUE(test::waitUntil([&] { return watch.with("/voicemail") != nullptr; }));
    EXPECT_EQ(watch.with("/voicemail"), first) << "the same frame comes back";
    EXPECT_EQ(view.item("voicemailScreen"), firstPage) << "with the same page, as it was left";
    EXPECT_GT(second->z(), first->z()) << "the leaving page goes over the one it uncovers";
    EXPECT_EQ(first->x(), 0.0) << "the uncovered page is in place at once";
    if (view.item("shellRoot")->property("inMotion").toBool()) {
        EXPECT_TRUE(second->isVisible()) << "the leaving page is drawn until it has gone";
    }
    ASSERT_TRUE(settled());
    EXPECT_TRUE(test::waitUntil([&] { return second == nullptr; })) << "the page left goes";
    EXPECT_TRUE(first->isVisible());

    // In place of the top page: the replaced one goes, nothing is kept for it.
    view.scope().router().replace("/help-and-support");
    ASSERT_TRUE(test::waitUntil([&] { return watch.with("/help-and-support") != nullptr; }));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(test::waitUntil([&] { return first == nullptr && firstPage == nullptr; }))
        << "a replaced page is not kept";
}

// Inside the shell a sub-page slides in from the right edge of the page area over the tab page,
// which stays drawn (with the bottom bar) until it is covered and is then kept; back, the
// sub-page slides out to the right over the same tab page, in place at once, as it was left.
TEST(HomeScreenView, AShellSubPageSlidesInOverItsTabPageAndOutAgain) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/calls");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("callsPage") != nullptr; }));
    QQuickItem* pages = view.item("homePages");
    ASSERT_NE(pages, nullptr);
    const qreal width = pages->width();
    const auto moving = [&] { return view.item("shellRoot")->property("inMotion").toBool(); };
    QQuickItem* bar = view.item("bottomBar");
    QPointer<QQuickItem> tab;
    // Every position a moving frame takes, with whether the tab page and the bar were drawn.
    FrameWatch watch(pages, [&](QQuickItem* frame) {
        return frame != tab && tab && tab->isVisible() && bar->isVisible();
    });
    tab = watch.with("/calls");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->x(), 0.0) << "the shell's first page is there with the shell";
    QPointer<QQuickItem> tabPage = view.item("callsPage");

    view.scope().router().push("/calls/call-details", {{"id", "call-7"}});
    ASSERT_TRUE(test::waitUntil([&] { return watch.with("/calls/call-details") != nullptr; }));
    QPointer<QQuickItem> sub = watch.with("/calls/call-details");
    EXPECT_GT(sub->z(), tab->z()) << "the sub-page comes in above its tab page";
    EXPECT_TRUE(moving()) << "the UI test driver waits while the page moves";
    if (test::waitUntil([&] { return sub->x() > width * 0.2 && sub->x() < width * 0.8; }))
        view.harness().screenshot("shell_page_sliding_in");
    ASSERT_TRUE(test::waitUntil([&] { return !moving(); }));
    auto steps = watch.of(sub);
    ASSERT_FALSE(steps.empty());
    EXPECT_DOUBLE_EQ(steps.front().x, width) << "it starts at the right edge";
    EXPECT_DOUBLE_EQ(steps.back().x, 0.0);
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i].x, steps[i - 1].x) << "step " << i;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
        EXPECT_TRUE(steps[i].also) << "the tab page and the bar under the moving one, step " << i;
    ASSERT_NE(tab, nullptr) << "a covered tab page is kept";
    EXPECT_FALSE(tab->isVisible());
    EXPECT_EQ(view.item("callsPage"), nullptr) << "and neither drawn nor found";

    watch.steps.clear();
    view.scope().router().pop();
    ASSERT_TRUE(test::waitUntil([&] { return watch.with("/calls") != nullptr; }));
    EXPECT_EQ(watch.with("/calls"), tab);
    EXPECT_EQ(view.item("callsPage"), tabPage) << "the tab page as it was left";
    EXPECT_EQ(tab->x(), 0.0) << "the uncovered page is in place at once";
    EXPECT_GT(sub->z(), tab->z()) << "the leaving page goes over the one it uncovers";
    EXPECT_TRUE(moving());
    if (test::waitUntil([&] { return sub->x() > width * 0.3 && sub->x() < width * 0.8; }))
        view.harness().screenshot("shell_page_sliding_out");
    ASSERT_TRUE(test::waitUntil([&] { return !moving(); }));
    steps = watch.steps;
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_GE(steps[i].x, steps[i - 1].x) << "step " << i;
    EXPECT_DOUBLE_EQ(steps.back().x, width) << "it leaves by the right edge";
    EXPECT_TRUE(test::waitUntil([&] { return sub == nullptr; })) << "the sub-page left goes";
    EXPECT_TRUE(tab->isVisible());
}

// A link to another call's details while one call's show: the page is built anew for the call
// the link names, never the first call's page under a new route. The same call again keeps it,
// also when asked for with other inputs (a link that asks for a panel).
TEST(HomeScreenView, AnotherCallsDetailsOverOnesDetailsIsAPageOfItsOwn) {
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/calls");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("callsPage") != nullptr; }));
    QQuickItem* pages = view.item("homePages");
    const auto settled = [&] {
        return test::waitUntil(
            [&] { return !view.item("shellRoot")->property("inMotion").toBool(); });
    };
    FrameWatch watch(pages, [](QQuickItem*) { return true; });
    view.scope().router().go("/calls/call-details", {{"id", "call-A"}});
    ASSERT_TRUE(test::waitUntil([&] { return watch.with("/calls/call-details") != nullptr; }));
    ASSERT_TRUE(settled());
    QPointer<QQuickItem> first = watch.with("/calls/call-details");

    view.scope().router().go("/calls/call-details", {{"id", "call-A"}});
    ASSERT_TRUE(settled());
    EXPECT_EQ(watch.with("/calls/call-details"), first) << "the same call keeps its page";
    const std::size_t made = watch.frames.size();
    view.scope().router().go("/calls/call-details",
                             {{"id", "call-A"}, {"isDeepLink", true}, {"loadSummary", true}});
    ASSERT_TRUE(view.harness().framesDrawn(2));
    ASSERT_TRUE(settled());
    EXPECT_EQ(watch.frames.size(), made) << "other inputs make no page";
    EXPECT_EQ(watch.with("/calls/call-details"), first) << "other inputs keep the call's page";

    view.scope().router().go("/calls/call-details", {{"id", "call-B"}});
    ASSERT_TRUE(test::waitUntil([&] {
        auto* shown = watch.with("/calls/call-details");
        return shown && shown != first && shown->property("pageKey").toString().contains("call-B");
    }));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(test::waitUntil([&] { return first == nullptr; })) << "call A's page goes";
    view.harness().screenshot("shell_second_call_details");
}

// How each shell page comes in from another tab: the tabs slide, the keypad asked for without
// its animation is there at once.
TEST(HomeScreenView, EachShellPageComesInByItsRoutesMotion) {
    struct Case {
        const char* name;
        const char* path;
        nlohmann::ordered_json extra;
        bool slides;
    };
    const Case cases[] = {
        {"a tab", "/messages", nullptr, true},
        {"the keypad", "/vuruzev", nullptr, true},
        {"the keypad, animate true", "/vuruzev", {{"animate", true}}, true},
        {"the keypad, animate false", "/vuruzev", {{"animate", false}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeView view;
        ASSERT_TRUE(view.load());
        view.scope().router().go("/contacts");
        ASSERT_TRUE(test::waitUntil([&] { return view.item("contactsPage") != nullptr; }));
        FrameWatch watch(view.item("homePages"), [](QQuickItem*) { return true; });

        view.scope().router().go(c.path, c.extra);
        const auto frame = [&] { return watch.with(c.path); };
        ASSERT_TRUE(test::waitUntil([&] { return frame() != nullptr; }));
        if (c.slides) {
            EXPECT_TRUE(view.item("shellRoot")->property("inMotion").toBool());
            ASSERT_TRUE(test::waitUntil(
                [&] { return !view.item("shellRoot")->property("inMotion").toBool(); }));
            const auto steps = watch.of(frame());
            ASSERT_FALSE(steps.empty());
            EXPECT_DOUBLE_EQ(steps.front().x, view.item("homePages")->width());
        } else {
            EXPECT_FALSE(view.item("shellRoot")->property("inMotion").toBool());
            EXPECT_EQ(frame()->x(), 0.0);
            for (const auto& step : watch.steps)
                EXPECT_EQ(step.x, 0.0) << "no step off to the side";
        }
        EXPECT_EQ(frame()->x(), 0.0);
        EXPECT_TRUE(test::waitUntil([&] { return watch.with("/contacts") == nullptr; }))
            << "the tab page left for another tab goes";
        EXPECT_EQ(view.item("contactsPage"), nullptr);
    }
}

// Another tab chosen during a call: the call's controls fade out on the keypad page, which
// stays, under the page that slides over it, until they are out; then it goes.
TEST(HomeScreenView, TheKeypadPageStaysUntilTheCallsControlsHaveFadedOut) {
    // The world outlives the view, whose faces hold on to it.
    test::DialWorld world;
    HomeView view;
    world.attachTo(view.harness().engine());
    auto tabs = view.scope().tabs().listen(
        [&](const int& tab) { world.selectKeypadTab(tab == BottomNavCubit::kKeypad); });
    // This test watches the fade itself.
    view.harness().setAnimated(true);
    ASSERT_TRUE(view.load());
    view.scope().router().go("/vuruzev");
    world.layer().newCall("c1", sip::CallDirectionEnum::OUTBOUND, "2000");
    world.layer().step("c1", sip::CallStateEnum::CONFIRMED);
    ASSERT_TRUE(test::waitUntil([&] { return view.item("inCallControlsFade") != nullptr; }));
    QPointer<QQuickItem> fade = view.item("inCallControlsFade");
    QPointer<QQuickItem> keypadPage = view.item("vuruZevRoot");
    ASSERT_TRUE(test::waitUntil([&] { return fade->opacity() == 1.0; }));
    // Each opacity the controls take while they are drawn: the page is there for each of them.
    std::vector<qreal> seen;
    QObject::connect(fade, &QQuickItem::opacityChanged, fade,
                     [&] { seen.push_back(fade->opacity()); });

    ASSERT_TRUE(view.harness().framesDrawn(2));
    ASSERT_TRUE(view.harness().click("tab_CALLS"));
    view.frames();
    ASSERT_TRUE(test::waitUntil([&] { return view.item("callsPage") != nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] { return keypadPage == nullptr; }))
        << "the keypad page goes once its controls are out";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 0.0) << "the page went before its controls were out";
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](qreal o) { return o > 0 && o < 1; }))
        << "the controls fade rather than go at once";
    EXPECT_TRUE(
        test::waitUntil([&] { return !view.item("shellRoot")->property("inMotion").toBool(); }));
    EXPECT_EQ(view.item("inCallScreen"), nullptr);
}

// A page opened without history (a link, a restart on it) still has its way back to the shell:
// Escape and Alt+Left each lead there; with history they go back one page. (The pages' own back
// buttons take the same road: ShellNavigation::back, tested with the router.)
TEST(HomeScreenView, EveryPageOutsideTheShellHasItsWayBack) {
    struct Case {
        const char* name;
        bool history;
        std::function<void(HomeView&)> back;
        const char* arrives;
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m) {
        return [k, m](HomeView& v) { QTest::keyClick(&v.harness().view(), k, m); };
    };
    const Case cases[] = {
        {"Escape, no history", false, key(Qt::Key_Escape, Qt::NoModifier), "/vuruzev"},
        {"Alt+Left, no history", false, key(Qt::Key_Left, Qt::AltModifier), "/vuruzev"},
        {"Escape, over the contacts tab", true, key(Qt::Key_Escape, Qt::NoModifier), "/contacts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeView view;
        ASSERT_TRUE(view.load());
        if (c.history) {
            view.scope().router().go("/contacts");
            ASSERT_TRUE(test::waitUntil([&] { return view.item("homeScreen") != nullptr; }));
            view.scope().router().push("/voicemail");
        } else {
            view.scope().router().go("/voicemail");
        }
        ASSERT_TRUE(test::waitUntil([&] { return view.item("voicemailScreen") != nullptr; }));
        view.harness().view().requestActivate();
        c.back(view);
        EXPECT_TRUE(test::waitUntil([&] {
            return view.scope().router().currentPath() == c.arrives;
        })) << view.scope().router().currentPath();
    }
}

}  // namespace
}  // namespace vennari

namespace vennari {
namespace {

// The assistant's side panel in the home screen: docked beside the 390-pixel column at 838,
// laid over the column below 600, and gone again once dismissed.
// The assistant's scope over the view's clock, for one contact; its close button dismisses.
void attachAssistant(HomeView& view) {
    AssistantParts parts;
    parts.clock = &view.clock();
    parts.enabled = [] { return true; };
    parts.contactName = [](const std::string&) { return std::string("Dana Reyes"); };
    parts.dismiss = [&view] { view.scope().appBloc().add(AppDismissKestraInsightsEvent{}); };
    AssistantScope::attach(view.harness().engine(),
                           std::make_unique<AssistantScope>(std::move(parts)));
}

TEST(HomeScreenView, TheAssistantPanelDocksBesideTheColumnOrLiesOverIt) {
    HomeView view;
    attachAssistant(view);
    ASSERT_TRUE(view.load());
    view.scope().router().go("/vuruzev");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("dialPadView") != nullptr; }));
    EXPECT_EQ(view.item("insightsPanel"), nullptr) << "nothing is drawn before a request";

    view.harness().view().resize(838, 780);
    view.scope().appBloc().add(AppShowKestraInsightsEvent{"demo-contact-1", "+15550100", true});
    view.clock().advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(test::waitUntil([&] {
        auto* panel = view.item("insightsPanel");
        return panel && panel->isVisible() && view.item("appColumn")->width() == 390;
    }));
    view.settle();
    auto* panel = view.item("insightsPanel");
    // Positions are read once the panel's slide has ended, which a loaded machine (or a
    // sanitizer build) can stretch past one settling.
    EXPECT_TRUE(test::waitUntil([&] {
        return panel->mapToScene({0, 0}).x() == 391;
    })) << panel->mapToScene({0, 0}).x();
    EXPECT_EQ(panel->width(), 440);
    EXPECT_EQ(view.item("assistantDivider")->x(), 390);
    EXPECT_EQ(view.item("assistantDivider")->opacity(), 1);
    EXPECT_EQ(view.item("insightsTitle")->property("text"), "Zaderarid Insights");
    view.harness().screenshot("assistant_panel_docked_838");

    view.harness().view().resize(560, 780);
    ASSERT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == 560; }));
    view.settle();
    EXPECT_TRUE(test::waitUntil([&] {
        return panel->mapToScene({0, 0}).x() == 0;
    })) << "over the column: "
        << panel->mapToScene({0, 0}).x();
    EXPECT_EQ(panel->width(), 560);
    EXPECT_EQ(panel->mapToScene({0, 0}).y(), 36);
    view.harness().screenshot("assistant_panel_overlay_560");
    // A tap on the panel stays on the panel: the keypad it covers takes no key.
    auto* key = view.item("keypadKey_5");
    ASSERT_NE(key, nullptr);
    const QPoint underPanel = key->mapToScene({key->width() / 2, key->height() / 2}).toPoint();
    ASSERT_GE(underPanel.y(), 36);
    QTest::mouseClick(&view.harness().view(), Qt::LeftButton, {}, underPanel);
    view.settle();
    EXPECT_EQ(view.item("numberField")->property("text").toString(), "");

    // A slide-up panel of the column comes up (the notes of the assistant's /note): the panel
    // steps aside by the right edge while it is up, so it is seen and takes its taps, and comes
    // back once it is down.
    view.scope().appBloc().add(
        AppShowNoteSlidingBoxEvent{"lumora-1", "cdr-1", "contact-1", "+1", "CONTACT", false});
    ASSERT_TRUE(test::waitUntil([&] { return view.item("slideUpBarrier")->isVisible(); }));
    EXPECT_TRUE(test::waitUntil([&] {
        return panel->mapToScene({0, 0}).x() == 560;
    })) << panel->mapToScene({0, 0}).x();
    EXPECT_TRUE(view.item("homeMain")->isEnabled());
    EXPECT_EQ(view.item("insightsPanel"), panel) << "kept while it steps aside";
    view.harness().screenshot("assistant_panel_overlay_steps_aside_560");
    auto* main = view.item("homeMain");
    QTest::mouseClick(&view.harness().view(), Qt::LeftButton, {},
                      main->mapToScene({main->width() / 2, 10}).toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return !view.item("slideUpBarrier")->isVisible(); }));
    EXPECT_TRUE(test::waitUntil([&] {
        return panel->mapToScene({0, 0}).x() == 0;
    })) << panel->mapToScene({0, 0}).x();
    EXPECT_FALSE(view.item("homeMain")->isEnabled());

    // It slides out by the right edge before it goes.
    ASSERT_TRUE(view.harness().click("insightsClose"));
    EXPECT_TRUE(test::waitUntil([&] {
        return panel->mapToScene({0, 0}).x() == 560;
    })) << panel->mapToScene({0, 0}).x();
    EXPECT_NE(view.item("insightsPanel"), nullptr) << "slid away, not gone at once";
    view.clock().advance(std::chrono::milliseconds(600));
    EXPECT_TRUE(test::waitUntil([&] { return view.item("insightsPanel") == nullptr; }));
}

// Opens the assistant panel on a tab other than the keypad, with the window at the given width,
// and waits until the panel is drawn.
QQuickItem* openBesideCalls(HomeView& view, int width) {
    view.scope().router().go("/calls");
    if (!test::waitUntil([&] { return view.item("callsPage") != nullptr; }))
        return nullptr;
    view.harness().view().resize(width, 780);
    view.scope().appBloc().add(AppShowKestraInsightsEvent{"demo-contact-1", "+15550100", true});
    view.clock().advance(std::chrono::milliseconds(600));
    // Wide enough, until the handle stands at the column's edge (the resize lands a frame later).
    if (!test::waitUntil([&] {
            auto* panel = view.item("insightsPanel");
            auto* handle = view.item("panelDragHandle");
            return panel && panel->isVisible() &&
                   (width < 600 || (handle->isVisible() && handle->x() >= 380));
        }))
        return nullptr;
    return view.item("insightsPanel");
}

// Presses the handle at its middle, moves the pointer by each step in turn and lets go.
void dragHandle(HomeView& view, const std::vector<int>& steps) {
    auto* handle = view.item("panelDragHandle");
    QPoint at = handle->mapToScene({handle->width() / 2, handle->height() / 2}).toPoint();
    auto* window = &view.harness().view();
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    for (int dx : steps) {
        at.rx() += dx;
        QTest::mouseMove(window, at);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
}

// Beside any tab but the keypad the column and the panel share the window with a 6-pixel handle
// between them. Dragging the handle moves the column's edge with the pointer, never below 380
// and never beyond what leaves a 300-pixel panel (and never beyond 520).
TEST(HomeScreenView, DraggingTheHandleResizesTheColumnWithinItsBounds) {
    struct Drag {
        const char* name;
        int window;
        std::vector<int> steps;
        double column;
    };
    const Drag drags[] = {
        {"untouched", 838, {}, 390},
        {"wider", 838, {60}, 450},
        {"in small steps", 838, {5, 5, 5, 5, 5, 5}, 420},
        {"narrower, down to the floor", 838, {-30, -100}, 380},
        {"past the ceiling, then back: the stored width stopped at 520", 838, {200, -50}, 470},
        {"a 700 window leaves room for 394", 700, {100}, 394},
        {"a 650 window leaves room for no more than the floor", 650, {100}, 380},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.name);
        HomeView view;
        attachAssistant(view);
        ASSERT_TRUE(view.load());
        auto* panel = openBesideCalls(view, d.window);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(view.item("panelDragHandle")->isVisible());
        dragHandle(view, d.steps);
        EXPECT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == d.column; }))
            << view.item("appColumn")->width();
        EXPECT_EQ(view.item("panelDragHandle")->x(), d.column);
        EXPECT_EQ(view.item("panelDragHandle")->width(), 6);
        EXPECT_EQ(panel->mapToScene({0, 0}).x(), d.column + 6);
        EXPECT_EQ(panel->width(), d.window - d.column - 6) << "the panel takes the rest";
        EXPECT_FALSE(view.item("assistantDivider")->isVisible()) << "the keypad's line is not here";
    }
}

// The handle's look: a grey line that turns violet under the pointer, with the column-resize
// cursor. A narrower window narrows the column without losing the width the user chose, and
// below 600 the panel lies over the column instead, below the title bar.
TEST(HomeScreenView, TheHandleLightsUpAndTheChosenWidthOutlivesANarrowerWindow) {
    HomeView view;
    attachAssistant(view);
    ASSERT_TRUE(view.load());
    auto* panel = openBesideCalls(view, 838);
    ASSERT_NE(panel, nullptr);
    auto* handle = view.item("panelDragHandle");
    auto* line = view.item("panelDragHandleLine");
    auto* area = view.item("panelDragHandleArea");
    ASSERT_TRUE(handle && line && area);
    EXPECT_EQ(area->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(line->width(), 1);
    EXPECT_LE(std::abs(line->x() + 0.5 - 3), 0.5) << "centred in the handle: " << line->x();
    const QColor grey("#d9d9d9");
    const QColor violet("#6e4afc");
    EXPECT_EQ(line->property("color").value<QColor>(), grey);
    auto* window = &view.harness().view();
    const auto middle = [&] {
        return handle->mapToScene({handle->width() / 2, handle->height() / 2}).toPoint();
    };
    QTest::mouseMove(window, middle());
    EXPECT_TRUE(test::waitUntil([&] { return line->property("color").value<QColor>() == violet; }));
    view.settle();
    view.harness().screenshot("assistant_beside_calls_hovered_838");

    dragHandle(view, {110});
    ASSERT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == 500; }));
    QTest::mouseMove(window, {100, 300});
    EXPECT_TRUE(test::waitUntil([&] { return line->property("color").value<QColor>() == grey; }));
    view.harness().screenshot("assistant_beside_calls_dragged_838");

    const struct {
        int window;
        double column;
    } widths[] = {{700, 394}, {650, 380}, {838, 500}};
    for (const auto& w : widths) {
        window->resize(w.window, 780);
        EXPECT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == w.column; }))
            << w.window << ": " << view.item("appColumn")->width();
        EXPECT_EQ(panel->width(), w.window - w.column - 6) << w.window;
    }

    window->resize(560, 780);
    ASSERT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == 560; }));
    EXPECT_FALSE(handle->isVisible());
    EXPECT_TRUE(test::waitUntil([&] {
        return panel->mapToScene({0, 0}).x() == 0;
    })) << panel->mapToScene({0, 0}).x();
    EXPECT_EQ(panel->width(), 560);
    EXPECT_EQ(panel->mapToScene({0, 0}).y(), 36);
    view.settle();
    view.harness().screenshot("assistant_over_calls_560");

    window->resize(838, 780);
    EXPECT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == 500; }))
        << "the chosen width is back once there is room";
}

// The keypad keeps its fixed layout (column 390, panel at 391 and 440 wide, no handle); another
// tab with the same request open shows the column the user can resize, and back again.
TEST(HomeScreenView, TheKeypadTabKeepsTheFixedLayoutAndTheOtherTabsTheResizableOne) {
    HomeView view;
    attachAssistant(view);
    ASSERT_TRUE(view.load());
    auto* panel = openBesideCalls(view, 838);
    ASSERT_NE(panel, nullptr);
    dragHandle(view, {40});
    ASSERT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == 430; }));

    ASSERT_TRUE(view.harness().click("tab_KEYPAD"));
    view.frames();
    ASSERT_TRUE(test::waitUntil([&] { return view.item("dialPadView") != nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == 390; }));
    EXPECT_FALSE(view.item("panelDragHandle")->isVisible());
    auto* keypadPanel = view.item("insightsPanel");
    ASSERT_NE(keypadPanel, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return keypadPanel->mapToScene({0, 0}).x() == 391; }));
    EXPECT_EQ(keypadPanel->width(), 440);
    EXPECT_TRUE(view.item("assistantDivider")->isVisible());

    ASSERT_TRUE(view.harness().click("tab_CALLS"));
    view.frames();
    EXPECT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == 430; }))
        << "the width dragged on this tab before";
    EXPECT_TRUE(view.item("panelDragHandle")->isVisible());
    EXPECT_EQ(view.item("insightsPanel")->mapToScene({0, 0}).x(), 436);

    // Closed beside the keypad, the panel fades out, taking no input meanwhile, before it goes.
    ASSERT_TRUE(view.harness().click("tab_KEYPAD"));
    view.frames();
    ASSERT_TRUE(test::waitUntil([&] { return view.item("appColumn")->width() == 390; }));
    auto* frame = view.item("panelShellPanel");
    ASSERT_TRUE(test::waitUntil([&] { return frame->opacity() == 1; }));
    ASSERT_TRUE(view.harness().click("insightsClose"));
    EXPECT_FALSE(frame->isEnabled());
    EXPECT_TRUE(test::waitUntil([&] { return frame->opacity() == 0; })) << frame->opacity();
    EXPECT_NE(view.item("insightsPanel"), nullptr) << "faded, not gone at once";
    view.clock().advance(std::chrono::milliseconds(600));
    EXPECT_TRUE(test::waitUntil([&] { return view.item("insightsPanel") == nullptr; }));
    EXPECT_EQ(view.item("appColumn")->width(), 838);
}

}  // namespace
}  // namespace vennari
