// The keypad page's rules: which body each call state selects, what a key does to the number
// field, the participant of a typed number and the call-timer texts.
#include <gtest/gtest.h>

#include <limits>

#include "app/features/dial/presentation/call_screen_rules.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::dial {
namespace {

using callbloc::CallInfo;
using callbloc::CallState;
using Kind = CallState::Kind;

CallInfo callOf(const std::string& id, sip::CallDirectionEnum direction, bool confirmed,
                const std::string& remote = "2000") {
    CallInfo c;
    c.id = id;
    c.direction = direction;
    c.isConfirmed = confirmed;
    c.remoteIdentity = remote;
    return c;
}

CallState stateOf(Kind kind, std::optional<CallInfo> call, std::vector<CallInfo> calls = {}) {
    CallState s;
    s.kind = kind;
    s.call = std::move(call);
    s.calls = calls.empty() && s.call ? std::vector<CallInfo>{*s.call} : std::move(calls);
    return s;
}

TEST(CallScreenRules, EachStateSelectsItsBody) {
    const auto OUT = sip::CallDirectionEnum::OUTBOUND;
    const auto IN = sip::CallDirectionEnum::INBOUND;
    const auto up = callOf("a", OUT, true);
    const auto waiting = callOf("b", IN, false, "2001");
    struct Case {
        const char* what;
        CallState state;
        CallBody body;
    };
    const Case cases[] = {
        {"initial", stateOf(Kind::Initial, std::nullopt), CallBody::DialPad},
        {"failed", stateOf(Kind::Failed, std::nullopt), CallBody::DialPad},
        {"ended with a call left in the state", stateOf(Kind::Ended, up), CallBody::DialPad},
        {"contact name searched", stateOf(Kind::ContactNameSearched, std::nullopt),
         CallBody::DialPad},
        {"desk-phone call", stateOf(Kind::C2CDeskPhoneCallInitiated, std::nullopt),
         CallBody::DeskPhoneConnecting},
        {"connecting out", stateOf(Kind::Connecting, callOf("a", OUT, false)),
         CallBody::Connecting},
        {"ringing in", stateOf(Kind::Connecting, callOf("a", IN, false)), CallBody::Connecting},
        {"confirmed", stateOf(Kind::Confirmed, up), CallBody::InCall},
        {"accepted", stateOf(Kind::Accepted, callOf("a", IN, false)), CallBody::InCall},
        {"connected", stateOf(Kind::Connected, up), CallBody::InCall},
        {"conference", stateOf(Kind::Conference, up), CallBody::InCall},
        {"an in-call kind without a call", stateOf(Kind::Confirmed, std::nullopt),
         CallBody::DialPad},
        {"to a voicemail box", stateOf(Kind::Confirmed, callOf("a", OUT, true, "*204")),
         CallBody::Voicemail},
        {"connecting to a voicemail box", stateOf(Kind::Connecting, callOf("a", OUT, false, "*9")),
         CallBody::Voicemail},
        {"a second call rings in", stateOf(Kind::Connecting, waiting, {waiting, up}),
         CallBody::InboundWhileInCall},
        {"a second call rings in while the first is up",
         stateOf(Kind::Connected, waiting, {waiting, up}), CallBody::InboundWhileInCall},
        {"the newest call is outbound",
         stateOf(Kind::Connecting, callOf("b", OUT, false), {callOf("b", OUT, false), up}),
         CallBody::Connecting},
        {"the shown call is confirmed",
         stateOf(Kind::Confirmed, callOf("b", IN, true), {callOf("b", IN, true), up}),
         CallBody::InCall},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(bodyName(bodyFor(c.state)), bodyName(c.body)) << c.what;
}

TEST(CallScreenRules, KeysChangeTheNumberField) {
    struct Case {
        const char* field;
        const char* key;
        const char* result;
    };
    const Case cases[] = {
        {"", "2", "2"},         {"200", "0", "2000"}, {"1", "#", "1#"},  {"1", "*", "1*"},
        {"", "+", "+"},         {"0", "+", "+"},      {"00", "+", "+"},  {"000", "+", "+"},
        {"0000", "+", "0000+"}, {"10", "+", "10+"},   {"12", "a", "12"}, {"12", "", "12"},
        {"12", "22", "12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyKey(c.field, c.key), c.result) << c.field << " + " << c.key;
}

TEST(CallScreenRules, TheSearchedNumberKeepsOnlyPlusAndDigits) {
    EXPECT_EQ(numericNumber("+1 (555) 123-0001"), "+15551230001");
    EXPECT_EQ(numericNumber("*#12"), "12");
    EXPECT_EQ(numericNumber(""), "");
}

// The user's locale decides the national mask.
struct UsLocale {
    UsLocale() {
        PhoneNumberFormatter::setSourceLocaleProvider([] { return std::string("en-US"); });
    }
    ~UsLocale() { PhoneNumberFormatter::setSourceLocaleProvider(nullptr); }
};

TEST(CallScreenRules, TypedNumbersTakeTheMaskOfWhatWasTyped) {
    UsLocale us;
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"555012", "555012"},                // an extension: no mask
        {"5550123", "(555) 012-3"},          // a national number as it grows
        {"(555) 012-34", "(555) 012-34"},    // typed into the mask, it stays in it
        {"2025550123", "(202) 555-0123"},    //
        {"20255501234", "20255501234"},      // more digits than the mask has places
        {"(202) 555-01234", "20255501234"},  // and the mask goes once the digits outgrow it
        {"+1202", "+1 (202"},                // an international number, its country's mask
        {"+", "+"},                          //
        {"*204", "*204"},                    // a voicemail box is left as typed
        {"12#45678", "12#45678"},            //
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskedNumber(c.typed), c.shown) << c.typed;
}

TEST(CallScreenRules, EraseTakesTheDigitBeforeTheCaret) {
    UsLocale us;
    struct Case {
        const char* field;
        int caret;
        const char* after;
        int caretAfter;
    };
    const Case cases[] = {
        {"(202) 555-0123", -1, "(202) 555-012", 13},  // no caret: the last digit
        {"(202) 555-0123", 14, "(202) 555-012", 13},  // at the end
        {"(202) 555-0123", 6, "(205) 550-123", 3},    // the mask's ") " is passed over
        {"(202) 555-0123", 1, "(202) 555-0123", 1},   // only the mask's "(" before the caret
        {"(555) 012-3", 11, "555012", 6},             // down to an extension: the mask goes
        {"911", 1, "11", 0},
        {"911", 0, "911", 0},
        {"", -1, "", 0},
    };
    for (const auto& c : cases) {
        int caret = c.caret;
        EXPECT_EQ(eraseBeforeCaret(c.field, caret), c.after) << c.field << " @" << c.caret;
        EXPECT_EQ(caret, c.caretAfter) << c.field << " @" << c.caret;
    }
    int caret = 4;  // typed inside the mask: the caret stays behind the typed digit
    EXPECT_EQ(typedBeforeCaret("(2502) 555-012", caret), "(250) 255-5012");
    EXPECT_EQ(caret, 4);
}

TEST(CallScreenRules, ShortEntriesAreExtensionsAndLongOnesNumbers) {
    const WallTime now{std::chrono::seconds(1'700'000'000)};
    const auto ext = dialPadParticipant("204060", "Robin", std::nullopt, now);
    EXPECT_EQ(ext.value("participantType", ""), "TEAMMATE");
    EXPECT_EQ(ext.value("number", ""), "204060");
    EXPECT_EQ(ext.value("formattedPhoneNumber", ""), "Ext: 204060");
    EXPECT_EQ(ext.value("firstName", ""), "Robin");
    EXPECT_EQ(ext["data"]["data"].value("role", ""), "AGENT") << ext.dump();

    const auto admin = dialPadParticipant("2000", "", std::string("ADMIN"), now);
    EXPECT_EQ(admin["data"]["data"].value("role", ""), "ADMIN") << admin.dump();

    const auto number = dialPadParticipant("5551230", "", std::nullopt, now);
    EXPECT_EQ(number.value("participantType", ""), "ANONYMOUS");
    EXPECT_EQ(number.value("number", ""), "+15551230") << "in its destination form";

    // Nothing typed still goes to the holder, which answers it with its own message.
    EXPECT_EQ(dialPadParticipant("", "", std::nullopt, now).value("number", "x"), "");
}

// A number typed on the add-to-call or transfer keypad: an extension (under 7 characters once
// its "*" are gone) of a stored colleague is that colleague; anything else goes out as typed.
TEST(CallScreenRules, ATypedExtensionOfAStoredColleagueIsThatColleague) {
    const WallTime now{std::chrono::seconds(1'700'000'000)};
    teammates::Teammate grace;
    grace.id = "tm-7";
    grace.firstName = "Grace";
    grace.lastName = "Hopper";
    grace.email = "grace@example.test";
    grace.role = "AGENT";
    grace.extension = "21";
    grace.createdAt = grace.updatedAt = now;
    grace.presenceStatus = teammates::TeammatePresenceStatus::NONE;
    struct Case {
        const char* typed;
        std::vector<std::string> asked;  // the extensions looked up
        const char* type;                // the party's participant type
        const char* number;
    };
    const Case cases[] = {
        {"21", {"21"}, "Teammate", "21"},
        {"*21", {"21"}, "Teammate", "21"},
        {"2002", {"2002"}, "ANONYMOUS", "2002"},
        {"4155550100", {}, "ANONYMOUS", "+14155550100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> asked;
        const auto party = manualDialParticipant(
            c.typed, [&](const std::string& extension) -> std::optional<teammates::Teammate> {
                asked.push_back(extension);
                if (extension == "21")
                    return grace;
                return std::nullopt;
            });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(party.value("participantType", ""), c.type) << party.dump();
        EXPECT_EQ(party.value("number", ""), c.number) << party.dump();
        if (std::string(c.type) == "Teammate") {
            EXPECT_EQ(party.value("id", ""), "tm-7") << party.dump();
            EXPECT_EQ(party.value("firstName", ""), "Grace");
        }
    }
    // Without a look-up the extension goes out as typed.
    EXPECT_EQ(manualDialParticipant("21", nullptr).value("participantType", ""), "ANONYMOUS");
}

// The grid's lengths for the height offered: the padding gives first, then all three evenly by
// weight, down to their floors.
TEST(CallScreenRules, TheActionGridShrinksItsGapsToTheHeightOffered) {
    struct Case {
        double height, padding, gap, row;
    };
    const Case cases[] = {
        {300, 16, 8, 2},
        {265, 16, 8, 2},
        {245, 12.67, 8, 2},
        {230, 10.17, 8, 2},
        {200, 7.28, 5.11, 0},
        {171, 4, 2, 0},
        {150, 4, 2, 0},
        {std::numeric_limits<double>::quiet_NaN(), 16, 8, 2},
        {std::numeric_limits<double>::infinity(), 16, 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const auto lengths = actionGridLengths(c.height);
        EXPECT_NEAR(lengths.tilePadding, c.padding, 0.01);
        EXPECT_NEAR(lengths.iconLabelGap, c.gap, 0.01);
        EXPECT_NEAR(lengths.rowGap, c.row, 0.01);
        // The grid is exactly as high as offered while the floors allow.
        const double height =
            3 * (2 * lengths.tilePadding + 36 + lengths.iconLabelGap + 11) + 2 * lengths.rowGap;
        if (c.height >= 171 && c.height <= 265) {
            EXPECT_NEAR(height, c.height, 0.05);
        }
    }
}

TEST(CallScreenRules, CallTimesSplitOffHoursOnlyInTheStatusBar) {
    struct Case {
        int seconds;
        const char* bar;
        const char* badge;
    };
    const Case cases[] = {{0, "00:00", "00:00"},         {59, "00:59", "00:59"},
                          {307, "05:07", "05:07"},       {3599, "59:59", "59:59"},
                          {3600, "1:00:00", "60:00"},    {4500, "1:15:00", "75:00"},
                          {36000, "10:00:00", "600:00"}, {-5, "00:00", "00:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(callTimeText(c.seconds), c.bar) << c.seconds;
        EXPECT_EQ(callTimerBadgeText(c.seconds), c.badge) << c.seconds;
    }
}

// The first launch stores the system's devices without a user's choice: that record asks for the
// banner until one of its buttons was used; a user's choice of any device, nothing stored or an
// unreadable record never do.
TEST(CallScreenRules, TheAudioSetupBannerIsDueOnlyForARecordWithoutAChosenDevice) {
    const std::string firstLaunch =
        R"({"inputDevice":"Built-in","outputDevice":"Speakers","ringDevice":"Speakers"})";
    struct Case {
        std::optional<std::string> record;
        bool seen;
        bool due;
    };
    const Case cases[] = {
        {firstLaunch, false, true},
        {firstLaunch, true, false},
        {std::nullopt, false, false},
        {R"({"userPreferredInputDevice":"Headset mic"})", false, false},
        {R"({"userPreferredOutputDevice":"Headset"})", false, false},
        {R"({"userPreferredRingDevice":"Speakers"})", false, false},
        {R"({"userPreferredInputDevice":null,"userPreferredOutputDevice":null})", false, true},
        {"not json", false, false},
        {"[1,2]", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audioSetupBannerDue(c.record, c.seen), c.due)
            << c.record.value_or("(none)") << " seen " << c.seen;
}

}  // namespace
}  // namespace vennari::dial
