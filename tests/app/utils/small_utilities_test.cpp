// Contact colours, device-list filters, enumeration texts, link and folder opening, ASCII case.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>

#include "app/utils/ascii_text.h"
#include "app/utils/contact_color.h"
#include "app/utils/country_flag.h"
#include "app/utils/device_filters_utils.h"
#include "app/utils/message_result.h"
#include "app/utils/phone_number_formatter.h"
#include "app/utils/small_enums.h"
#include "app/utils/url_launcher.h"
#include "platform/url_launcher/url_launcher.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

// Keys and codes change case letter by letter in ASCII only: other bytes, a UTF-8 name's
// included, stay as they are, whatever the user's locale.
TEST(AsciiCase, OnlyAsciiLettersChange) {
    struct Case {
        const char* text;
        const char* upper;
        const char* lower;
    };
    // The fourth row mixes ASCII with multi-byte letters: only "stanbul" changes case. The last
    // row holds the neighbours of the two letter ranges, "@" and "[" around A to Z, "`" and "{"
    // around a to z, so a range check off by one would alter one of them.
    const Case cases[] = {
        {"", "", ""},
        {"ws", "WS", "ws"},
        {"In_Progress.2", "IN_PROGRESS.2", "in_progress.2"},
        {"ïstanbul Ğ é", "ïSTANBUL Ğ é", "ïstanbul Ğ é"},
        {"@[`{", "@[`{", "@[`{"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii::upper(c.text), c.upper) << c.text;
        EXPECT_EQ(ascii::lower(c.text), c.lower) << c.text;
    }
}

TEST(ContactColorTest, ByCrmAndEntityType) {
    struct Case {
        const char* crm;
        const char* type;
        uint32_t color;
    };
    // The CRM name matches as a part of the text in any case, so "my bullhorn crm" counts, while
    // the entity type must match exactly: "contact" in lower case gets 0xFF60627B, not
    // Salesforce's 0xFF9602C7. That same grey answers an unknown CRM, empty input and Bullhorn's
    // own Contact. A name holding both CRMs does not get Salesforce's Account colour.
    const Case cases[] = {
        {"Bullhorn", "Candidate", 0xFF14BE8F},
        {"my bullhorn crm", "ClientContact", 0xFFE79F3C},
        {"BULLHORN", "Lead", 0xFFAA6699},
        {"bullHorn", "Contact", 0xFF60627B},
        {"Salesforce", "Account", 0xFF5867E8},
        {"salesforce", "Lead", 0xFF1B96FF},
        {"SalesForce", "Contact", 0xFF9602C7},
        {"Salesforce Bullhorn", "Account", 0xFF60627B},
        {"Salesforce", "contact", 0xFF60627B},
        {"HubSpot", "Lead", 0xFF60627B},
        {"", "", 0xFF60627B},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContactColor::getContactColor(c.crm, c.type), c.color) << c.crm << "/" << c.type;
}

// Reducing the devices to their labels lets one comparison check both which devices were kept and
// in which order.
std::vector<std::string> labels(const std::vector<AudioDeviceEntry>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back(d.label);
    return out;
}

// A flag is the regional-indicator pair of a listed code, in either case; anything else has none.
TEST(CountryFlagTest, KnownCodesGiveTheirIndicatorPairs) {
    const auto& codes = knownFlagCodes();
    // The order matters to the next check too: adjacent_find sees only neighbours, so it finds
    // every repeated code only in a sorted list.
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end()) << "a code twice";
    // A regional indicator takes four bytes in UTF-8, so a pair is eight bytes long.
    for (const auto& code : codes)
        EXPECT_EQ(flagGlyphs(code).size(), 8u) << code;
    EXPECT_EQ(flagGlyphs("gb"), "\U0001F1EC\U0001F1E7");
    EXPECT_EQ(flagGlyphs("US"), "\U0001F1FA\U0001F1F8");
    EXPECT_EQ(flagGlyphs("eu"), "\U0001F1EA\U0001F1FA");
    // One case for each way to miss: empty, too short, two letters that are not listed, too long,
    // and a digit. "uk" misses as well, since the listed code for that country is "gb".
    for (const char* none : {"", "g", "zz", "gbr", "1a", "uk"})
        EXPECT_EQ(flagGlyphs(none), "") << none;
}

// A number's flag code follows its calling code; a number without "+" takes the user's locale.
TEST(CountryFlagTest, ANumbersCodeIsItsLocalesRegion) {
    // The provider is static, shared by the whole process, so the test replaces it again at its
    // end. It matters for "02079460000", which has no calling code and becomes "gb" only through
    // the region of "en-GB".
    PhoneNumberFormatter::setSourceLocaleProvider([] { return std::string("en-GB"); });
    EXPECT_EQ(flagCodeOfNumber("+14155550100"), "us");
    EXPECT_EQ(flagCodeOfNumber("+442079460000"), "gb");
    EXPECT_EQ(flagCodeOfNumber("+4930123456"), "de");
    EXPECT_EQ(flagCodeOfNumber("02079460000"), "gb");
    PhoneNumberFormatter::setSourceLocaleProvider({});
}

TEST(DeviceFiltersTest, OutputDevices) {
    // "Default" and the microphone are dropped, and the Realtek speakers move ahead of the
    // headphones although they come later in the input.
    EXPECT_EQ(
        labels(filterOutputDevices({{"1", "Headphones (USB Headset)"},
                                    {"2", "Default"},
                                    {"3", "Speakers (Realtek(R) Audio)"},
                                    {"4", "Microphone (Webcam)"}})),
        (std::vector<std::string>{"Speakers (Realtek(R) Audio)", "Headphones (USB Headset)"}));
    // Without system devices: input order, repeats (by id) and meeting-app devices dropped.
    EXPECT_EQ(labels(filterOutputDevices({{"b", "Dock Audio"},
                                          {"a", "Headphones (Jabra)"},
                                          {"b", "Dock Audio again"},
                                          {"z", "Zoom Audio Device"},
                                          {"m", "Mic (USB) output"}})),
              (std::vector<std::string>{"Dock Audio", "Headphones (Jabra)", "Mic (USB) output"}));
    // A whole-word mic hint drops a device; "mic" inside a word does not.
    EXPECT_EQ(labels(filterOutputDevices({{"1", "USB mic"}, {"2", "Dynamic Speaker"}})),
              (std::vector<std::string>{"Dynamic Speaker"}));
    // The speakers come out before the other Realtek entry although they were given after it, and
    // the headphones, first in the input, end up last.
    EXPECT_EQ(labels(filterOutputDevices({{"1", "Headphones (USB)"},
                                          {"2", "Realtek High Definition Audio"},
                                          {"3", "Speakers (Intel SST)"}})),
              (std::vector<std::string>{"Speakers (Intel SST)", "Realtek High Definition Audio",
                                        "Headphones (USB)"}));
    EXPECT_TRUE(filterOutputDevices({}).empty());
}

TEST(DeviceFiltersTest, InputDevices) {
    // "Stereo Mix" is no microphone and is dropped; the Realtek array goes ahead of the USB
    // headset.
    EXPECT_EQ(labels(filterInputDevices({{"1", "Headset Microphone (USB)"},
                                         {"2", "Microphone Array (Realtek(R) Audio)"},
                                         {"3", "Stereo Mix"}})),
              (std::vector<std::string>{"Microphone Array (Realtek(R) Audio)",
                                        "Headset Microphone (USB)"}));
    // An output device is dropped from the inputs, but a label with "Headphones" stays when it
    // names a headset too.
    EXPECT_EQ(
        labels(filterInputDevices({{"1", "Speakers (USB)"}, {"2", "Headset Headphones (USB)"}})),
        (std::vector<std::string>{"Headset Headphones (USB)"}));
    // Repeated labels (trimmed, any case) keep the first; no built-in device keeps list order.
    EXPECT_EQ(labels(filterInputDevices({{"1", "Yeti Stereo Microphone"},
                                         {"2", " yeti stereo microphone "},
                                         {"3", "Webcam Mic"}})),
              (std::vector<std::string>{"Yeti Stereo Microphone", "Webcam Mic"}));
    // Built-in first, then the first preferred keyword that matches moves to the front.
    EXPECT_EQ(labels(filterInputDevices({{"1", "Webcam Mic"},
                                         {"2", "Internal Microphone"},
                                         {"3", "Microphone (Realtek High Definition Audio)"}})),
              (std::vector<std::string>{"Microphone (Realtek High Definition Audio)",
                                        "Internal Microphone", "Webcam Mic"}));
    EXPECT_TRUE(filterInputDevices({}).empty());
}

TEST(SmallEnumsTest, TextForms) {
    // The text carries the type's name as well as the enumerator's, with any leading "e" kept, so
    // equal enumerator names in two types still give different texts.
    EXPECT_EQ(toString(EForwardType::eNone), "EForwardType.eNone");
    EXPECT_EQ(toString(EForwardType::eExternalNumber), "EForwardType.eExternalNumber");
    EXPECT_EQ(toString(EC2CDefaultDevice::eDeskphone), "EC2CDefaultDevice.eDeskphone");
    EXPECT_EQ(toString(DesktopLifecycleState::sleep), "DesktopLifecycleState.sleep");
    EXPECT_EQ(toString(UserFetchStatusEnum::notFetched), "UserFetchStatusEnum.notFetched");
    // The extra parentheses are needed: without them the preprocessor would split the braces at
    // their commas and pass the macro too many arguments. Two results built apart compare equal by
    // value.
    EXPECT_EQ((MessageResult{true, "saved"}), (MessageResult{true, "saved"}));
}

// Stands in for the desktop's opener and gives a fixed answer. The launcher owns the opener
// through a unique_ptr, so the addresses go to a list the test owns, which must outlive the opener
// and can still be read after the opener is replaced.
class RecordingOpener final : public platform::UrlOpener {
public:
    explicit RecordingOpener(std::vector<std::string>* opened, bool accept)
        : _opened(opened), _accept(accept) {}
    bool open(const std::string& url) override {
        // The address is recorded before the answer is given, so a refused one is in the list as
        // well.
        _opened->push_back(url);
        return _accept;
    }

private:
    std::vector<std::string>* _opened;
    bool _accept;
};

// "" on success, else the failure's text.
std::string launchOutcome(std::string url) {
    // Shared between this function and the coroutine: if the wait below runs out, the coroutine
    // may still write its outcome after this function has returned.
    auto outcome = std::make_shared<std::optional<std::string>>();
    // The lambda captures nothing on purpose. Its closure is a temporary that is gone after this
    // statement, while the coroutine may be suspended for longer; parameters are moved into the
    // coroutine's frame and live as long as it does. The returned task is dropped, and the
    // coroutine runs on without it.
    auto run = [](std::string address,
                  std::shared_ptr<std::optional<std::string>> out) -> QCoro::Task<> {
        // Nobody awaits the task, so a failure has to be caught in here to reach the caller as
        // text.
        try {
            co_await UrlLauncher::launch(address);
            *out = "";
        } catch (const std::exception& e) {
            *out = e.what();
        }
    }(std::move(url), outcome);
    // A browser that keeps running takes the address after a few seconds.
    test::waitUntil([&] { return outcome->has_value(); }, std::chrono::seconds(15));
    // No test expects this fallback text, so a launch that never ends fails the comparison instead
    // of blocking the run.
    return outcome->value_or("<no outcome>");
}

TEST(UrlLauncherTest, OpensAddressesAndFailsWithItsText) {
    std::vector<std::string> opened;
    UrlLauncher::setOpenerForTesting(std::make_unique<RecordingOpener>(&opened, true));
    EXPECT_EQ(launchOutcome("https://crm.example.com/contact/7"), "");
    EXPECT_EQ(opened, std::vector<std::string>{"https://crm.example.com/contact/7"});
    EXPECT_EQ(launchOutcome("not a link"), "Could not launch not a link");
    UrlLauncher::setOpenerForTesting(std::make_unique<RecordingOpener>(&opened, false));
    EXPECT_EQ(launchOutcome("mailto:a@example.com"), "Could not launch mailto:a@example.com");
    // The two are the https address and the refused mailto. "not a link" left no entry, so it was
    // turned down before any opener was asked.
    EXPECT_EQ(opened.size(), 2u);
    // The installed opener points to the local list, so it has to go before the list does.
    UrlLauncher::setOpenerForTesting(nullptr);
}

// The desktop's own opener, with an xdg-open that acts as the browser it starts does: one that
// cannot start fails the launch; one that starts, or keeps running, takes the address.
TEST(UrlLauncherTest, TheDesktopsOpenerFailsWhenTheBrowserItStartsFails) {
    QTemporaryDir bin;
    const QByteArray path = qgetenv("PATH");
    // The directory goes in front so that the script made below is found before a real xdg-open.
    // The old value stays behind it, because the script itself needs sh, dirname and sleep.
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    UrlLauncher::setOpenerForTesting(nullptr);
    // Each script first writes the address it was given to a file beside itself, then ends in its
    // own way. The third sleeps 30 seconds, longer than the 15 that launchOutcome waits, so
    // success must be reported while the script is still running.
    const struct {
        const char* script;
        const char* outcome;
    } cases[] = {
        {"echo \"$1\" > \"$(dirname \"$0\")/asked\"; exit 4",
         "Could not launch https://help.example.com/a"},
        {"echo \"$1\" > \"$(dirname \"$0\")/asked\"; exit 0", ""},
        {"echo \"$1\" > \"$(dirname \"$0\")/asked\"; sleep 30", ""},
    };
    for (const auto& c : cases) {
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        // Closing writes the buffered text out, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Removes the record of the case before, which would otherwise satisfy the check below
        // even if this script never ran.
        QFile::remove(bin.filePath("asked"));
        EXPECT_EQ(launchOutcome("https://help.example.com/a"), c.outcome) << c.script;
        QFile asked(bin.filePath("asked"));
        ASSERT_TRUE(asked.open(QIODevice::ReadOnly)) << c.script;
        // echo ends the address with a newline, hence the trimming.
        EXPECT_EQ(asked.readAll().trimmed(), "https://help.example.com/a");
    }
    qputenv("PATH", path);
}

TEST(FileUtilTest, OpenPathRunsTheProgramWithThePathAsItsOneArgument) {
    QTemporaryDir dir;
    // A shell would split this name at the space and the semicolon and run "rm" as a second
    // command. Passed as one argument, it is simply an odd file name.
    const std::string target = dir.path().toStdString() + "/a folder; rm -rf x";
    // touch takes the file manager's place because it leaves proof of its argument: a file of
    // exactly this name exists only if the path arrived whole.
    test::runTask(openPathOnExplorer(target, "touch"));
    EXPECT_TRUE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace vennari
