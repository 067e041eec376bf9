// The kit's gallery: every component drawn in each of its states, one picture per component
// (tests/screenshots/kit_<component>.png), so the look can be reviewed without running the
// application. Each row also checks the sizes and texts other screens lay out by.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlEngine>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <ostream>

#include "app/components/app_toast_controller.h"
#include "app/components/kit_typeface.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();

namespace vennari {
namespace {

struct GalleryCase {
    const char* component;
    // The states, laid out in a column of the gallery page.
    const char* states;
    std::function<void(test::QuickHarness&)> check;
    // The check watches the component's animation itself, so it runs in time.
    bool animated = false;
};

void PrintTo(const GalleryCase& c, std::ostream* out) {
    *out << c.component;
}

QQuickItem* item(test::QuickHarness& h, const char* name) {
    auto* found = h.find(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString text(test::QuickHarness& h, const char* name) {
    auto* found = item(h, name);
    return found ? found->property("text").toString() : QString();
}

// Pixels of a clearly saturated colour inside an item of a picture of the page: the kit's
// texts are grey on grey, so only a colour emoji gives any.
int colouredPixels(const QImage& picture, test::QuickHarness& h, const char* name) {
    auto* found = item(h, name);
    if (!found)
        return 0;
    const QRect area =
        found->mapRectToScene(QRectF(0, 0, found->width(), found->height())).toRect();
    int count = 0;
    for (int y = std::max(0, area.top()); y <= area.bottom() && y < picture.height(); ++y)
        for (int x = std::max(0, area.left()); x <= area.right() && x < picture.width(); ++x)
            if (picture.pixelColor(x, y).hsvSaturation() > 120)
                ++count;
    return count;
}

class KitGallery : public ::testing::TestWithParam<GalleryCase> {
protected:
    void SetUp() override {
        qml_register_types_Vennari_Kit();
        useKitTypeface();
        AppToastController::setInstanceForTesting(std::make_unique<AppToastController>(_clock));
    }
    void TearDown() override { AppToastController::setInstanceForTesting(nullptr); }

    QUrl page(const GalleryCase& c) {
        QString dir =
            qEnvironmentVariable("VENNARI_BINARY_DIR", QDir::currentPath()) + "/tests/gallery";
        QDir().mkpath(dir);
        QString path = dir + "/" + c.component + ".qml";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&file);
        out << "import QtQuick\nimport Vennari.Kit\n"
               "Rectangle {\n  color: Theme.surfaceMuted\n"
               "  Column {\n    x: 12; y: 12; width: parent.width - 24; spacing: 16\n"
            << c.states << "\n  }\n}\n";
        return QUrl::fromLocalFile(path);
    }

    FakeClock _clock;
};

TEST_P(KitGallery, DrawsEachStateOfTheComponent) {
    const auto& c = GetParam();
    if (std::string(c.component) == "AppToastBanner")
        AppToastController::instance().show("Call Failed: busy here", "", {}, "warning");
    test::QuickHarness harness;
    harness.setAnimated(c.animated);
    ASSERT_TRUE(harness.load(page(c), {420, 760}));
    // Icons are canvases, which paint a frame after they first show. The picture is of the
    // states as declared: a check may click them away (the alert dialog's OK closes it).
    EXPECT_TRUE(harness.framesDrawn(2));
    EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("kit_") + c.component)));
    if (c.check)
        c.check(harness);
}

INSTANTIATE_TEST_SUITE_P(
    Components, KitGallery,
    ::testing::Values(
        GalleryCase{"AppButton",
                    R"(AppButton { objectName: "primary"; text: "Call" }
                       AppButton { text: "Cancel"; kind: "secondary" }
                       AppButton { objectName: "tertiary"; text: "Save"; kind: "tertiary" }
                       AppButton { text: "Disabled"; enabled: false }
                       AppButton { text: "Busy"; busy: true })",
                    [](test::QuickHarness& h) {
                        EXPECT_EQ(item(h, "primary")->implicitHeight(), 40);
                        EXPECT_EQ(item(h, "tertiary")->property("color").value<QColor>().alpha(), 0)
                            << "the tertiary button is text only";
                    }},
        // Emoji that the kit's typeface lacks draw in colour, in the kit's family and where a
        // text names none; each alone, so one drawn as a black outline leaves its line grey.
        // Those it draws itself (a heart) are in colour in the emoji family, as reactions are.
        GalleryCase{
            "AppText",
            R"(AppText { objectName: "plain"; text: "Ada Lovelace <b>not bold</b>"
                                 font.family: Theme.fontFamily; font.pixelSize: Theme.fontBody }
                       AppText { objectName: "laughing"; text: "\u{1F602}"; font.family: Theme.fontFamily; font.pixelSize: 28 }
                       AppText { objectName: "victory"; text: "\u270C\uFE0F"; font.family: Theme.fontFamily; font.pixelSize: 28 }
                       AppText { objectName: "smiling"; text: "\u263A\uFE0F"; font.family: Theme.fontFamily; font.pixelSize: 28 }
                       AppText { objectName: "unnamed"; text: "\u{1F602} \u270C\uFE0F"; font.pixelSize: 28 }
                       AppText { objectName: "heart"; text: "\u2764\uFE0F \u203C\uFE0F"; font.family: Theme.emojiFontFamily; font.pixelSize: 28 })",
            [](test::QuickHarness& h) {
                EXPECT_EQ(text(h, "plain"), "Ada Lovelace <b>not bold</b>");
                const QImage picture(h.screenshot(QStringLiteral("kit_AppText")));
                EXPECT_EQ(colouredPixels(picture, h, "plain"), 0);
                for (const char* emoji : {"laughing", "victory", "smiling", "unnamed", "heart"})
                    EXPECT_GT(colouredPixels(picture, h, emoji), 20) << emoji;
            }},
        GalleryCase{"BottomSheetCloseButton",
                    R"(BottomSheetCloseButton { objectName: "close"; label: "Close panel" })",
                    [](test::QuickHarness& h) {
                        auto* close = item(h, "close");
                        EXPECT_EQ(close->size(), QSizeF(32, 32));
                    }},
        GalleryCase{
            "VennariBackButton",
            R"(VennariBackButton { objectName: "plain" }
                       VennariBackButton { label: "Back to calls"; plateColor: Theme.brand; arrowColor: Theme.textOnBrand })",
            [](test::QuickHarness& h) { EXPECT_EQ(item(h, "plain")->size(), QSizeF(48, 48)); }},
        GalleryCase{"DesktopChromeBar",
                    R"(DesktopChromeBar { objectName: "light"; width: 390 }
                       DesktopChromeBar { width: 390; background: Theme.surfaceDark })",
                    [](test::QuickHarness& h) {
                        EXPECT_EQ(item(h, "light")->height(), 36);
                        EXPECT_NE(h.find("chromeButton_minimise"), nullptr);
                        EXPECT_NE(h.find("chromeButton_maximise"), nullptr);
                        EXPECT_NE(h.find("chromeButton_close"), nullptr);
                    }},
        GalleryCase{"DesktopResizeHandle", R"(DesktopResizeHandle {})", nullptr},
        GalleryCase{"SearchBox",
                    R"(SearchBox { placeholder: "Search contacts" }
                       SearchBox { objectName: "filled"; text: "Ada" })",
                    [](test::QuickHarness& h) {
                        EXPECT_TRUE(item(h, "searchClear")->isVisible() ||
                                    h.find("filled") != nullptr);
                    }},
        GalleryCase{
            "FilterPill",
            R"(Row { spacing: 8
                         FilterPill { objectName: "on"; label: "All"; selected: true }
                         FilterPill { objectName: "off"; label: "Incoming" }
                         FilterPill { objectName: "dotted"; label: "Missed"; dot: true } })",
            [](test::QuickHarness& h) {
                EXPECT_EQ(item(h, "on")->height(), 30);
                EXPECT_NE(item(h, "on")->property("color"), item(h, "off")->property("color"))
                    << "a selected pill is filled";
                EXPECT_TRUE(test::findItem(item(h, "dotted"), "filterPillDot")->isVisible());
                EXPECT_FALSE(test::findItem(item(h, "off"), "filterPillDot")->isVisible());
            }},
        GalleryCase{
            "TabItem",
            R"(Row { width: 390
                         TabItem { objectName: "current"; width: 130; label: "DIRECT"; selected: true }
                         TabItem { width: 130; label: "QUEUES" }
                         TabItem { objectName: "dotted"; width: 130; label: "VOICEMAIL"; dot: true } }
                       TabItem { objectName: "narrow"; width: 60; label: "A VERY LONG LABEL"; dot: true })",
            [](test::QuickHarness& h) {
                EXPECT_EQ(item(h, "current")->height(), 40);
                EXPECT_TRUE(test::findItem(item(h, "dotted"), "tabItemDot")->isVisible());
                auto* dot = test::findItem(item(h, "narrow"), "tabItemDot");
                EXPECT_LE(dot->mapToItem(item(h, "narrow"), QPointF(dot->width(), 0)).x(), 60)
                    << "a long label is cut so that its dot stays inside the tab";
            }},
        GalleryCase{
            "TransferPanel",
            R"(TransferPanel { id: panel; objectName: "panel"; width: 390; height: 120; current: 1
                         onTabTapped: index => current = index
                         colleagues: Component { Text { objectName: "colleaguesShown"; text: "colleagues" } }
                         contacts: Component { Text { objectName: "contactsShown"; text: "contacts" } }
                         keypad: Component { Text { objectName: "keypadShown"; text: "keypad" } } })",
            [](test::QuickHarness& h) {
                EXPECT_TRUE(item(h, "transferTab_1")->property("selected").toBool());
                EXPECT_TRUE(item(h, "transferContactsContent")->isVisible());
                EXPECT_FALSE(item(h, "transferKeypadContent")->isVisible());
                ASSERT_TRUE(h.click("transferTab_2"));
                EXPECT_TRUE(item(h, "transferKeypadContent")->isVisible());
                EXPECT_NE(h.find("contactsShown"), nullptr) << "a hidden tab stays alive";
            }},
        GalleryCase{"TransferCallModalDialog",
                    R"(Item { width: 390; height: 300
                         TransferCallModalDialog { id: d; anchors.fill: parent; shown: true
                           question: "How would you like to transfer this call to Ada Lovelace"
                           onDismissed: shown = false } })",
                    [](test::QuickHarness& h) {
                        EXPECT_TRUE(item(h, "blindTransferButton")->isVisible());
                        EXPECT_TRUE(item(h, "attendedTransferButton")->isVisible());
                        ASSERT_TRUE(h.click("transferDialogClose"));
                        EXPECT_FALSE(item(h, "transferCallModalDialog")->isVisible());
                    }},
        GalleryCase{
            "AppDropdown",
            R"(AppDropdown { options: ["Headset", "Speakers"]; placeholder: "Output device" }
                       AppDropdown { options: ["Headset", "Speakers"]; currentIndex: 1; open: true }
                       Item { width: 1; height: 80 }
                       AppDropdown { objectName: "invalid"; options: ["Ohio"]; placeholder: "State"; invalid: true }
                       AppDropdown { objectName: "narrow"; width: 150; options: ["United Arab Emirates", "Chad"]
                                     currentIndex: 0; open: true }
                       Item { width: 1; height: 80 })",
            [](test::QuickHarness& h) {
                auto* narrow = item(h, "narrow");
                auto* shown = test::findItem(narrow, "dropdownText");
                auto* chevron = test::findItem(narrow, "dropdownChevron");
                EXPECT_TRUE(shown->property("truncated").toBool());
                EXPECT_LE(shown->mapToItem(narrow, QPointF(shown->width(), 0)).x(),
                          chevron->mapToItem(narrow, QPointF(0, 0)).x())
                    << "a long choice ends before the chevron";
                auto* option = test::findItem(narrow, "dropdownOption_0");
                EXPECT_LE(option->width(), narrow->width()) << "the list keeps the field's width";
            }},
        GalleryCase{"FormLabel",
                    R"(FormLabel { text: "First name" }
                       FormLabel { text: "Street"; mandatory: true })",
                    nullptr},
        GalleryCase{"AppAlertDialog",
                    R"(Item { width: 390; height: 300
                         AppAlertDialog { title: "Access denied"; text: "You do not have permissions to view details for this SMS." } })",
                    [](test::QuickHarness& h) {
                        EXPECT_EQ(text(h, "alertTitle"), "Access denied");
                        ASSERT_TRUE(h.click("alertOk"));
                        EXPECT_FALSE(item(h, "appAlertDialog")->isVisible());
                    }},
        GalleryCase{"ModalOverlay",
                    R"(Item { width: 390; height: 300
                         ModalOverlay { shown: true; topInset: 0
                           modal: Component { Rectangle { objectName: "modalBody"; height: 120; color: Theme.surface } } } })",
                    [](test::QuickHarness& h) {
                        auto* body = item(h, "modalBody");
                        ASSERT_NE(body, nullptr);
                        EXPECT_EQ(body->mapToItem(item(h, "modalOverlay"), QPointF()).y(), 60);
                        EXPECT_EQ(body->width(), 390) << "the modal spans the full width";
                    }},
        GalleryCase{"AppToastBanner", R"(AppToastBanner { width: 390 })",
                    [](test::QuickHarness& h) {
                        EXPECT_EQ(text(h, "toastMessage"), "Call Failed: busy here");
                        EXPECT_FALSE(item(h, "toastAction")->isVisible());
                    }},
        GalleryCase{
            "ConnectionStatusSnackBar",
            R"(ConnectionStatusSnackBar { objectName: "off"; width: 390; offline: true; dismissible: true }
                       ConnectionStatusSnackBar { objectName: "on"; width: 390; offline: false })",
            [](test::QuickHarness& h) {
                auto texts = h.root()->findChildren<QQuickItem*>("connectionStatusText");
                ASSERT_EQ(texts.size(), 2);
                EXPECT_EQ(texts[0]->property("text").toString(),
                          "You are offline. Some features\n may be unavailable.");
                EXPECT_EQ(texts[1]->property("text").toString(), "Connection restored.");
            }},
        GalleryCase{
            "RegistrationStatusSnackBar",
            R"(RegistrationStatusSnackBar { width: 390; message: "Experiencing Unstable Network Connectivity\nAttempting to Reconnect..." })",
            nullptr},
        // The flag comes from the row's state holder: here the United Kingdom's, on the page
        // itself, on a translucent hover colour over the page, and none (the call icon).
        GalleryCase{
            "PhoneAvatar",
            R"(Row { spacing: 12
                         PhoneAvatar { objectName: "flagged"; flag: "\u{1F1EC}\u{1F1E7}"; backdrop: Theme.surfaceMuted }
                         Rectangle { width: 48; height: 48; color: Theme.tileActiveFill
                           PhoneAvatar { anchors.centerIn: parent; flag: "\u{1F1EC}\u{1F1E7}"
                                         backdrop: parent.color } }
                         PhoneAvatar { objectName: "plain" } })",
            [](test::QuickHarness& h) {
                EXPECT_TRUE(test::findItem(item(h, "flagged"), "phoneAvatarFlag")->isVisible());
                EXPECT_FALSE(test::findItem(item(h, "plain"), "phoneAvatarFlag")->isVisible());
            }},
        GalleryCase{"Avatar",
                    R"(Row { spacing: 12
                         Avatar { initials: "AL" }
                         Avatar { initials: "GH"; presence: "available"; tint: Theme.success }
                         Avatar { initials: "KJ"; presence: "busy"; size: 56 }
                         Avatar { objectName: "nobody" }
                         Avatar { objectName: "unloadable"; initials: "NP"; source: "file:///nonexistent/picture.png" } }
                       Item { width: 120; height: 40
                         Spinner { objectName: "shownSpinner" }
                         Item { visible: false; Spinner { objectName: "hiddenSpinner" } } })",
                    [](test::QuickHarness& h) {
                        // No initials and no picture: the placeholder figure; a picture that
                        // cannot be loaded: the initials.
                        EXPECT_EQ(item(h, "nobody")->property("shows").toString(), "placeholder");
                        EXPECT_TRUE(item(h, "nobody_placeholder")->isVisible());
                        EXPECT_TRUE(test::waitUntil([&] {
                            return item(h, "unloadable")->property("shows") == "initials";
                        }));
                        // A spinner turns only while it can be seen.
                        const auto turning = [&](const char* name) {
                            for (QObject* o : item(h, name)->findChildren<QObject*>())
                                if (o->inherits("QQuickAbstractAnimation"))
                                    return o->property("running").toBool();
                            ADD_FAILURE() << name << " has no animation";
                            return false;
                        };
                        // The case runs animated: with the harness's instant motion a turn
                        // lasts 0 ms, and an endless animation of no length stops at its first
                        // tick, which on a loaded machine could come before this look.
                        EXPECT_TRUE(test::waitUntil([&] { return turning("shownSpinner"); }))
                            << "window visibility " << int(h.view().visibility()) << ", exposed "
                            << h.view().isExposed();
                        EXPECT_FALSE(turning("hiddenSpinner"));
                        item(h, "shownSpinner")->setVisible(false);
                        EXPECT_FALSE(turning("shownSpinner"));
                        h.view().hide();
                        item(h, "shownSpinner")->setVisible(true);
                        EXPECT_FALSE(turning("shownSpinner")) << "its window is hidden";
                    },
                    true},
        GalleryCase{
            "RestingCaret",
            R"(TextInput { objectName: "field"; width: 200; height: 40; focus: true
                         text: "2000"; font.pixelSize: 24
                         cursorDelegate: RestingCaret { objectName: "caret"; blinks: 1 } })",
            [](test::QuickHarness& h) {
                h.view().requestActivate();
                auto* caret = item(h, "caret");
                QObject* blink = caret->findChild<QObject*>("caretBlink");
                ASSERT_TRUE(blink);
                // It blinks, then stays lit with nothing running.
                EXPECT_TRUE(test::waitUntil([&] { return caret->isVisible(); }));
                EXPECT_TRUE(blink->property("running").toBool());
                EXPECT_TRUE(test::waitUntil([&] { return !blink->property("running").toBool(); },
                                            std::chrono::seconds(10)));
                EXPECT_TRUE(caret->isVisible());
                EXPECT_EQ(caret->opacity(), 1.0);
                // Typing moves it: it blinks again.
                item(h, "field")->setProperty("text", "20005");
                EXPECT_TRUE(test::waitUntil([&] { return blink->property("running").toBool(); }));
            },
            true},
        GalleryCase{
            "EmptyState",
            R"(EmptyState { title: "No calls yet"; hint: "Calls you make and receive show up here." })",
            nullptr},
        GalleryCase{"PlanRestricted",
                    R"(PlanRestricted { width: 200; height: 44; restricted: false; feature: "mwb"
                         AppButton { text: "Record" } }
                       PlanRestricted { width: 200; height: 44; restricted: true; feature: "mwb"
                         label: "Record - plan restricted"
                         AppButton { text: "Record" } })",
                    nullptr},
        GalleryCase{"VennariPurpleOverlay",
                    R"(Item { width: 180; height: 180; VennariPurpleOverlay {} }
                       Item { width: 180; height: 100; VennariPurpleOverlay { showContent: false } })",
                    nullptr},
        GalleryCase{
            "HeaderCallBadge",
            R"(HeaderCallBadge { width: 390; active: true; ringing: true; callerName: "Ada Lovelace"; detail: "INCOMING CALL" }
                       HeaderCallBadge { width: 390; active: true; mergeable: true; callerName: "Grace Hopper"; detail: "00:42" }
                       HeaderCallBadge { width: 390; active: true; callerName: "Alan Turing" }
                       HeaderCallBadge { objectName: "idle"; width: 390 })",
            [](test::QuickHarness& h) { EXPECT_EQ(item(h, "idle")->implicitHeight(), 0); }},
        GalleryCase{"CallBadgeOverlay", R"(CallBadgeOverlay { width: 390; height: 40 })",
                    [](test::QuickHarness& h) {
                        EXPECT_FALSE(item(h, "callBadgeOverlay")->isEnabled())
                            << "the layer lets every input through";
                    }},
        GalleryCase{"AppBars",
                    R"(CAppBar { width: 390; title: "Voicemail" }
                       CAppBar { width: 390; title: "Emergency information"; centerTitle: true; topInset: true; barHeight: 76 }
                       CAppBarClose { objectName: "bare"; width: 390; title: "Transfer call" }
                       CAppBarClose { objectName: "withSub"; width: 390; title: "Add to call"; subtitle: "Choose a colleague or a contact" }
                       CAppBarClose { objectName: "emptyTitle"; width: 390; title: "" }
                       AppbarNavigateModal { width: 390; title: "EDIT PROFILE"; actionLabel: "Save" }
                       AppbarNavigateModal { objectName: "saving"; width: 390; title: "EDIT PROFILE"; actionLabel: "Save"; loading: true }
                       CAppbarSafeArea { objectName: "safe"; extraTop: true })",
                    [](test::QuickHarness& h) {
                        EXPECT_EQ(item(h, "bare")->property("preferredHeight"), 58);
                        EXPECT_EQ(item(h, "withSub")->property("preferredHeight"), 102);
                        EXPECT_EQ(item(h, "emptyTitle")->property("preferredHeight"), 58);
                        EXPECT_EQ(item(h, "safe")->property("preferredHeight"), 50);
                        EXPECT_EQ(item(h, "safe")->implicitHeight(), 36);
                        auto* saving = item(h, "saving");
                        EXPECT_FALSE(test::findItem(saving, "navigateModalAction")->isVisible());
                        EXPECT_TRUE(test::findItem(saving, "navigateModalBusy")->isVisible());
                        EXPECT_TRUE(test::findItem(saving, "navigateModalBack")->isEnabled());
                    }},
        GalleryCase{
            "KeypadWidget",
            R"(Row { spacing: 16
                         KeypadWidget { objectName: "light"; keySize: 56
                           property string typed: ""
                           onKeyPressed: key => typed += key }
                         Rectangle { width: 200; height: 300; color: Theme.surfaceDark
                           KeypadWidget { anchors.centerIn: parent; keySize: 52; dark: true } } })",
            [](test::QuickHarness& h) {
                // A tap reports its key; "0" held for half a second reports "+".
                ASSERT_TRUE(h.click("keypadKey_7"));
                ASSERT_TRUE(h.click("keypadKey_star"));
                auto* zero = item(h, "keypadKey_0");
                ASSERT_NE(zero, nullptr);
                auto* hold = zero->findChild<QObject*>("keypadHold");
                ASSERT_NE(hold, nullptr);
                EXPECT_EQ(hold->property("interval").toInt(), 500);
                const auto running = [&] { return hold->property("running").toBool(); };
                const QPoint centre =
                    zero->mapToScene(QPointF(zero->width() / 2, zero->height() / 2)).toPoint();
                // Held until the key's timer has run out.
                QTest::mousePress(&h.view(), Qt::LeftButton, Qt::NoModifier, centre);
                ASSERT_TRUE(running());
                ASSERT_TRUE(test::waitUntil([&] { return !running(); }));
                QTest::mouseRelease(&h.view(), Qt::LeftButton, Qt::NoModifier, centre);
                // Released while the timer still runs: the release stops it, so no hold can
                // follow.
                QTest::mousePress(&h.view(), Qt::LeftButton, Qt::NoModifier, centre);
                ASSERT_TRUE(running());
                QTest::mouseRelease(&h.view(), Qt::LeftButton, Qt::NoModifier, centre);
                EXPECT_FALSE(running());
                EXPECT_EQ(item(h, "light")->property("typed").toString(), "7*+0");
            }},
        GalleryCase{"ActionBarButton",
                    R"(Row { spacing: 4
                         ActionBarButton { objectName: "on"; icon: "calls"; label: "Call button"; property int taps: 0; onTapped: taps++ }
                         ActionBarButton { objectName: "muted"; icon: "logo"; label: "Insights"; muted: true; property int taps: 0; onTapped: taps++ }
                         ActionBarButton { objectName: "off"; icon: "messages"; label: "Message button"; enabled: false; property int taps: 0; onTapped: taps++ } })",
                    [](test::QuickHarness& h) {
                        // Muted still takes its tap; disabled takes none.
                        for (const char* name : {"on", "muted", "off"})
                            h.click(QString::fromLatin1(name));
                        EXPECT_EQ(item(h, "on")->property("taps"), 1);
                        EXPECT_EQ(item(h, "muted")->property("taps"), 1);
                        EXPECT_EQ(item(h, "off")->property("taps"), 0);
                    }},
        GalleryCase{"Icons",
                    R"(Flow { width: 390; spacing: 12
                         Repeater { model: ["back", "close", "contacts", "calls", "keypad", "messages", "campaigns", "info", "warning", "check", "search", "chevron", "logo", "minimise", "maximise", "grip", "phone", "hangup", "erase", "mute", "hold", "voicemail", "transfer", "add", "notes", "audio", "record", "spark", "eye", "download", "copy", "refresh", "inbound", "outbound", "missed"]
                           Icon { required property string modelData; name: modelData; width: 24; height: 24 } } }
                       Row { spacing: 12; Spinner {} Spinner { size: 32; color: Theme.danger } })",
                    nullptr}),
    [](const auto& info) { return std::string(info.param.component); });

}  // namespace
}  // namespace vennari
