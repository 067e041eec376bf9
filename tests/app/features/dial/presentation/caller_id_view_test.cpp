// The dial pad's caller-ID selector and picker sheet, and the in-call controls that open the
// home screen's panels, drawn offscreen over the real call state holder: the box before the
// numbers come, the sheet loading and listing them (private ones first, the default checked),
// a number picked and the toast of its outcome, the sheet without numbers; the grid with every
// panel and with none. Screenshots: tests/screenshots/dial_caller_id_*.png,
// dial_grid_*.png.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QFile>
#include <QTest>

#include "app/components/app_toast_controller.h"
#include "app/components/kit_typeface.h"
#include "app/utils/phone_number_formatter.h"
#include "tests/app/features/dial/presentation/dial_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using sip::CallDirectionEnum;
using sip::CallStateEnum;
using PKind = UserPhoneNumbersState::Kind;

const QUrl kCallerIdPage("qrc:/qt/qml/Vennari/Dial/VuruZevRoot.qml");

user::PhoneNumber phoneNumberOf(const char* number, const char* name,
                                std::optional<std::string> type) {
    user::PhoneNumber n;
    n.id = number;
    n.active = true;
    n.number = number;
    n.name = std::string(name);
    n.ownershipType = std::move(type);
    return n;
}

// The server's order: shared numbers before the private ones.
std::vector<user::PhoneNumber> serverNumbers() {
    return {phoneNumberOf("+12025550100", "Main line", std::string("SHARED")),
            phoneNumberOf("+12025550111", "Support desk", std::string("PRE_PROVISIONED")),
            phoneNumberOf("+12025550122", "My direct line", std::string("PRIVATE")),
            phoneNumberOf("+442071234567", "London", std::nullopt)};
}

class Page {
public:
    // `before` sets up the world before the page loads.
    explicit Page(std::function<void(DialWorld&)> before = {}) {
        AppToastController::setInstanceForTesting(
            std::make_unique<AppToastController>(world.calls.clock));
        if (before)
            before(world);
        world.attachTo(harness.engine());
        EXPECT_TRUE(harness.load(kCallerIdPage, {390, 720}));
    }
    ~Page() {
        dial::CallScope::setPanelLookup(nullptr);
        AppToastController::setInstanceForTesting(nullptr);
    }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    bool shows(const char* name) {
        return waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    bool hidden(const char* name) { return harness.hidden(QString::fromLatin1(name)); }
    QString text(const char* name) {
        auto* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    bool click(const char* name) { return harness.click(QString::fromLatin1(name)); }
    void screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("dial_") + name)));
    }
    std::string toast() const {
        const auto& s = AppToastController::instance().state();
        return s.visible ? s.message + " [" + s.icon + "]" : "";
    }

    DialWorld world;
    QuickHarness harness;
};

TEST(CallerIdSheet, TheSheetListsPrivateNumbersFirstAndMarksTheDefault) {
    Page page;
    auto* face = page.harness.root()->findChild<dial::CallerIdFace*>();
    ASSERT_NE(face, nullptr);
    QAbstractItemModelTester tester(face->numbersModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    page.world.callerIds.set(
        UserPhoneNumbersState::of(PKind::Loaded, serverNumbers(), serverNumbers()[0]));
    auto* model = face->numbersModel();
    ASSERT_EQ(model->rowCount(), 4);
    auto cell = [&](int row, int role) { return model->index(row).data(role); };
    using R = dial::CallerIdListModel;
    EXPECT_EQ(cell(0, R::NameRole).toString(), "My direct line") << "private first";
    EXPECT_EQ(cell(0, R::OwnershipRole).toString(), "Private");
    EXPECT_EQ(cell(1, R::NameRole).toString(), "Main line") << "then the server's order";
    EXPECT_TRUE(cell(1, R::IsDefaultRole).toBool());
    EXPECT_FALSE(cell(0, R::IsDefaultRole).toBool());
    EXPECT_EQ(cell(2, R::OwnershipRole).toString(), "Pre Provisioned");
    EXPECT_EQ(cell(3, R::OwnershipRole).toString(), "") << "no ownership, no pill";

    // A failed fetch leaves nothing to list.
    page.world.callerIds.set(UserPhoneNumbersState::error(kNoPhoneNumbersFound));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(page.toast(), "") << "no number was picked: nothing failed to update";
}

TEST(CallerIdSheet, APickedNumberBecomesTheDefaultAndTheBoxShowsIt) {
    Page page;
    auto& ids = page.world.callerIds;
    ASSERT_TRUE(page.shows("callerIdButton"));
    // Before the numbers come the stored user's caller id shows.
    EXPECT_EQ(page.text("callerIdName"), "Main line");
    EXPECT_FALSE(page.text("callerIdNumber").isEmpty());
    page.screenshot("caller_id_box");

    ASSERT_TRUE(page.click("callerIdButton"));
    EXPECT_EQ(ids.fetches, 1) << "the numbers are fetched again";
    ASSERT_TRUE(page.shows("callerIdSheet"));
    ids.set(UserPhoneNumbersState::of(PKind::Loading, serverNumbers(), serverNumbers()[0]));
    ASSERT_TRUE(page.shows("callerIdLoading"));
    ASSERT_TRUE(page.shows("callerIdRow_0"));
    page.screenshot("caller_id_sheet_loading");
    ids.set(UserPhoneNumbersState::of(PKind::Loaded, serverNumbers(), serverNumbers()[0]));
    EXPECT_TRUE(waitUntil([&] { return page.hidden("callerIdLoading"); }));
    // Each number is led by its country's flag where the emoji font draws it.
    EXPECT_EQ(findItem(page.item("callerIdRow_0"), "phoneAvatar")->property("flag").toString(),
              QString::fromStdString(kitFlagOfNumber("+12025550100")));
    EXPECT_EQ(kitFlagOfNumber("+12025550100").empty(), !kitDrawsFlags());
    page.screenshot("caller_id_sheet");

    ASSERT_TRUE(page.click("callerIdRow_0"));
    EXPECT_EQ(ids.chosen, std::vector<std::string>{"+12025550122"});
    EXPECT_NE(
        std::find(page.world.tracked.begin(), page.world.tracked.end(), "Set Outbound Identity "),
        page.world.tracked.end());
    EXPECT_TRUE(waitUntil([&] { return page.hidden("callerIdSheet"); })) << "the sheet closes";
    ids.set(UserPhoneNumbersState::of(PKind::DefaultUpdated, serverNumbers(), serverNumbers()[2]));
    EXPECT_EQ(page.toast(), "Default number updated successfully [check]");
    EXPECT_TRUE(waitUntil([&] { return page.text("callerIdName") == "My direct line"; }));
    page.screenshot("caller_id_chosen");

    // A change the service refuses says so.
    ASSERT_TRUE(page.click("callerIdButton"));
    ASSERT_TRUE(page.shows("callerIdRow_1"));
    ASSERT_TRUE(page.click("callerIdRow_1"));
    ids.set(UserPhoneNumbersState::error(kFailedToUpdateDefault));
    EXPECT_EQ(page.toast(), "Default number failed to update, try again later [warning]");
    // The box falls back to the stored user's caller id.
    EXPECT_TRUE(waitUntil([&] { return page.text("callerIdName") == "Main line"; }));
}

// The dial pad is made again when a call ends: a change told before the call is not told again.
TEST(CallerIdSheet, AChangeIsToldOnceNotAgainAfterACall) {
    Page page;
    auto& ids = page.world.callerIds;
    ASSERT_TRUE(page.shows("callerIdButton"));
    ASSERT_TRUE(page.click("callerIdButton"));
    ids.set(UserPhoneNumbersState::of(PKind::Loaded, serverNumbers(), serverNumbers()[0]));
    ASSERT_TRUE(page.shows("callerIdRow_0"));
    ASSERT_TRUE(page.click("callerIdRow_0"));
    ids.set(UserPhoneNumbersState::of(PKind::DefaultUpdated, serverNumbers(), serverNumbers()[2]));
    EXPECT_EQ(page.toast(), "Default number updated successfully [check]");
    page.world.calls.clock.advance(4s);
    ASSERT_EQ(page.toast(), "") << "the toast has gone";

    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    l.end("c1");
    ASSERT_TRUE(page.shows("callerIdButton"));
    EXPECT_EQ(page.text("callerIdName"), "My direct line") << "the chosen number still shows";
    EXPECT_EQ(page.toast(), "") << "nothing new to tell";
}

TEST(CallerIdSheet, WithoutNumbersTheSheetSaysSo) {
    Page page;
    page.world.callerIds.callerName.reset();
    page.world.callerIds.set(UserPhoneNumbersState::error(kNoPhoneNumbersFound));
    EXPECT_EQ(page.text("callerIdName"), "+12025550100") << "no name: the number";
    ASSERT_TRUE(page.click("callerIdButton"));
    ASSERT_TRUE(page.shows("callerIdNone"));
    EXPECT_EQ(page.text("callerIdNone"), "No phone numbers available");
    page.screenshot("caller_id_sheet_empty");
    ASSERT_TRUE(page.click("callerIdSheetClose"));
    EXPECT_TRUE(waitUntil([&] { return page.hidden("callerIdSheet"); }));
    // Escape puts it away too, with the number field still taking the keys.
    ASSERT_TRUE(page.click("callerIdButton"));
    ASSERT_TRUE(page.shows("callerIdSheet"));
    page.harness.view().requestActivate();
    QTest::keyClick(&page.harness.view(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return page.hidden("callerIdSheet"); }));
}

// Typed digits take the mask of the user's country; the erase key takes the digit before the
// caret, wherever it is.
TEST(DialPadNumber, TypedDigitsAreMaskedAndEraseTakesTheDigitBeforeTheCaret) {
    PhoneNumberFormatter::setSourceLocaleProvider([] { return std::string("en-US"); });
    struct Reset {
        ~Reset() { PhoneNumberFormatter::setSourceLocaleProvider(nullptr); }
    } reset;
    Page page;
    for (const char* key : {"2", "0", "2", "5", "5", "5", "0", "1", "2", "3"})
        ASSERT_TRUE(page.click((std::string("keypadKey_") + key).c_str())) << key;
    EXPECT_EQ(page.text("numberField"), "(202) 555-0123");
    page.screenshot("pad_masked");
    auto* field = page.item("numberField");
    ASSERT_NE(field, nullptr);
    field->setProperty("cursorPosition", 6);  // after "(202) "
    ASSERT_TRUE(page.click("eraseKey"));
    EXPECT_EQ(page.text("numberField"), "(205) 550-123");
    EXPECT_EQ(field->property("cursorPosition").toInt(), 3) << "the caret stays after \"20\"";
    page.screenshot("pad_erased_inside");
}

// The first-run audio-setup card: shown over the pad while the stored record names no device the
// user chose; PROCEED opens the audio settings panel, the close icon only hides it, and either
// keeps it away for good. Without the panel to open, or once used, it never shows.
TEST(AudioSetupBanner, ProceedOpensTheAudioPanelAndEitherButtonRetiresIt) {
    const std::string firstLaunch = R"({"inputDevice":"Built-in","outputDevice":"Speakers"})";
    auto due = [&](bool panel) {
        return [&firstLaunch, panel](DialWorld& w) {
            w.audioRecord = firstLaunch;
            dial::CallScope::setPanelLookup(
                [panel](const QString& view) { return panel && view == "AudioSettingsPanel"; });
        };
    };
    {
        Page page(due(true));
        ASSERT_TRUE(page.shows("audioSetupBanner"));
        EXPECT_EQ(page.text("audioSetupMessage"), "Confirm your audio device is correctly set up.");
        page.screenshot("audio_setup_banner");
        ASSERT_TRUE(page.click("audioSetupProceed"));
        EXPECT_TRUE(waitUntil([&] { return page.hidden("audioSetupBanner"); }));
        EXPECT_EQ(page.world.audioSettingsOpened, 1);
        EXPECT_EQ(page.world.audioSetupMarked, 1);
        EXPECT_TRUE(page.shows("dialPadView"));
    }
    {
        Page page(due(true));
        ASSERT_TRUE(page.shows("audioSetupBanner"));
        ASSERT_TRUE(page.click("audioSetupClose"));
        EXPECT_TRUE(waitUntil([&] { return page.hidden("audioSetupBanner"); }));
        EXPECT_EQ(page.world.audioSettingsOpened, 0) << "closing only hides the card";
        EXPECT_EQ(page.world.audioSetupMarked, 1);
    }
    auto hiddenWith = [](std::function<void(DialWorld&)> setUp, const char* why) {
        Page page(std::move(setUp));
        ASSERT_TRUE(page.shows("dialPadView"));
        test::drainLoop();
        EXPECT_TRUE(page.hidden("audioSetupBanner")) << why;
        EXPECT_EQ(page.world.audioSetupMarked, 0) << why;
    };
    hiddenWith(due(false), "no audio panel to open");
    hiddenWith(
        [&](DialWorld& w) {
            due(true)(w);
            w.audioSetupSeen = true;
        },
        "a button was used before");
    hiddenWith(
        [&](DialWorld& w) {
            due(true)(w);
            w.audioRecord = R"({"userPreferredOutputDevice":"Headset"})";
        },
        "the user chose a device");
}

// Each tile of a panel the home screen has opens that panel for the shown call; without the
// panels the tiles are left out and KEYPAD shows the screen's own keypad.
TEST(InCallPanels, EachShownControlOpensItsPanel) {
    Page page;
    dial::CallScope::setPanelLookup([](const QString&) { return true; });
    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    for (const char* tile : {"actionNotes", "actionAudio", "actionAiAssist", "callerInfoButton"})
        EXPECT_TRUE(page.shows(tile)) << tile;
    // The caller's info button is named as the waiting view's is.
    auto* info = QAccessible::queryAccessibleInterface(page.item("callerInfoButton"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text(QAccessible::Name).toStdString(), "call-info-button");
    page.screenshot("grid_all_panels");
    for (const char* tile :
         {"actionNotes", "actionAiAssist", "actionKeypad", "callerInfoButton", "actionAudio"})
        ASSERT_TRUE(page.click(tile)) << tile;
    auto& panels = page.world.calls.app.panels;
    EXPECT_TRUE(waitUntil([&] { return panels.size() == 4; }));
    EXPECT_EQ(panels, std::vector<std::string>({"notes lumora-c1 contact-c1 +15551230001",
                                                "aiAssist - +15551230001", "keypad c1",
                                                "participants c1"}));
    EXPECT_EQ(page.world.audioSettingsOpened, 1);
    EXPECT_TRUE(page.hidden("keypad")) << "the panel's keypad, not the screen's";
}

TEST(InCallPanels, WithoutThePanelsTheirControlsAreLeftOut) {
    Page page;
    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("actionGrid"));
    for (const char* tile : {"actionNotes", "actionAudio", "actionAiAssist", "callerInfoButton"})
        EXPECT_TRUE(page.hidden(tile)) << tile;
    page.screenshot("grid_no_panels");
    ASSERT_TRUE(page.click("actionKeypad"));
    EXPECT_TRUE(page.shows("keypad"));
    EXPECT_TRUE(page.world.calls.app.panels.empty());
}

}  // namespace
}  // namespace vennari::test
