#include "app/utils/phone_number_formatter.h"

#include <gtest/gtest.h>

#include <set>

#include "app/utils/locale.h"

namespace vennari {
namespace {

using F = PhoneNumberFormatter;

class PhoneNumberFormatterTest : public ::testing::Test {
protected:
    void useLocale(std::string tag) {
        F::setSourceLocaleProvider([tag] { return tag; });
    }
    void SetUp() override { useLocale("en-US"); }
    void TearDown() override { F::setSourceLocaleProvider(nullptr); }
};

struct Row {
    const char* input;
    const char* expected;
};

TEST_F(PhoneNumberFormatterTest, FormatsNumbersUnderUsLocale) {
    const Row rows[] = {
        {"", ""},
        {"   ", "   "},
        {"911", "911"},
        {"112", "112"},
        {"1001", "Ext: 1001"},
        {"+1001", "Ext: 1001"},
        {"123456", "Ext: 123456"},
        {"+123456", "+123456"},
        {"2025550123", "(202) 555-0123"},
        {"(202) 555-0123", "(202) 555-0123"},
        {"555-0123", "5550123"},
        {"12025550123", "12025550123"},
        {"02025550123", "+1 (202) 555-0123"},
        {"0012025550123", "+112025550123"},  // under calling code 1 "00" keeps the "+1" rule
        {"+12025550123", "+1 (202) 555-0123"},
        {"+12025550123x89", "+1 (202) 555-0123"},
        {"+1 (242) 555-0123", "+1 (242) 555-0123"},
        {"+12025550123456", "+12025550123456"},
        {"+442079460123", "+44 207 946 0123"},
        {"+353 1 555 0123", "+35315550123"},
        {"+3455550123", "+(345) 555-0123"},
        {"Anonymous", ""},
        {"+abcdefgh", "+abcdefgh"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(F::formatPhoneNumber(r.input), r.expected) << "input: '" << r.input << "'";
}

TEST_F(PhoneNumberFormatterTest, FormatsNumbersUnderGbLocale) {
    useLocale("en_GB");  // "_" separators are accepted
    const Row rows[] = {
        {"02079460123", "+44 207 946 0123"},
        {"07700900123", "+44 770 090 0123"},
        {"7700900123", "770 090 0123"},
        {"447700900123", "447700900123"},
        // "00" is the international access prefix here: it stands for "+" alone.
        {"00447700900123", "+44 770 090 0123"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(F::formatPhoneNumber(r.input), r.expected) << "input: " << r.input;
}

TEST_F(PhoneNumberFormatterTest, NumberIsShownUnchangedWithoutRegion) {
    useLocale("en");
    EXPECT_EQ(F::formatPhoneNumber("2025550123"), "2025550123");
    EXPECT_EQ(F::processNumberForDestination("2025550123"), "+2025550123");
}

TEST_F(PhoneNumberFormatterTest, PrettyPrintShowsDestinationForm) {
    EXPECT_EQ(F::prettyPrint("  2025550123 "), "+1 (202) 555-0123");
    EXPECT_EQ(F::prettyPrint("1001"), "Ext: 1001");
    EXPECT_EQ(F::prettyPrint("   "), "");
}

TEST_F(PhoneNumberFormatterTest, DestinationFormUnderUsLocale) {
    for (const char* in : {"2025550123", "12025550123", "02025550123", "002025550123"})
        EXPECT_EQ(F::processNumberForDestination(in), "+12025550123") << in;
    EXPECT_EQ(F::processNumberForDestination("(202) 555-0123"), "+1(202) 555-0123");
    for (const char* in : {"*72", "1001", "twc4f7e2a9c-1d2b"})
        EXPECT_EQ(F::processNumberForDestination(in), in);
}

TEST_F(PhoneNumberFormatterTest, DestinationFormUnderGbLocale) {
    useLocale("en-GB");
    EXPECT_EQ(F::processNumberForDestination("02079460123"), "+442079460123");
    EXPECT_EQ(F::processNumberForDestination("447700900123"), "+447700900123");
    EXPECT_EQ(F::processNumberForDestination("7700900123"), "+447700900123");
    EXPECT_EQ(F::processNumberForDestination("00447700900123"), "+447700900123");
    EXPECT_EQ(F::cleanNumberAndProcessNumberForDestination("00 44 7700 900123"), "+447700900123");
}

TEST_F(PhoneNumberFormatterTest, DialledNumbers) {
    const Row rows[] = {
        {"Ext: 1001", "1001"},
        {"(202) 555-0123", "+12025550123"},
        {"+1 (202) 555-0123", "+12025550123"},
        // The extension is not dialled as part of the number.
        {"+1 202 555 0123 x89", "+12025550123"},
        {"*72#", "*72"},
        // A number written in words dials the keys that carry its letters.
        {"555-FLOWERS", "+15553569377"},
        {"1-800-flowers", "+18003569377"},
        {"+1 800 CALL NOW x12", "+18002255669"},
        {"N/A", ""},  // text that is no number dials nothing
    };
    for (const auto& r : rows)
        EXPECT_EQ(F::cleanNumberAndProcessNumberForDestination(r.input), r.expected)
            << "input: " << r.input;
    EXPECT_EQ(F::cleanNumberToDial("+44 (0) 20-7946"), "+440207946");
}

// Each way people write an extension: its digits are never dialled, shown or compared as part
// of the number.
TEST_F(PhoneNumberFormatterTest, ExtensionNotations) {
    const char* const notations[] = {"x89",     "X89",      " x 89",   "ext89",  " ext 89",
                                     " ext.89", " Ext. 89", " EXT 89", ";ext=89"};
    for (const char* notation : notations) {
        SCOPED_TRACE(notation);
        const std::string number = std::string("+1 202 555 0123") + notation;
        EXPECT_EQ(F::cleanNumberAndProcessNumberForDestination(number), "+12025550123");
        EXPECT_EQ(F::cleanNumberToDial(number), "+12025550123");
        EXPECT_EQ(F::formatPhoneNumber(number), "+1 (202) 555-0123");
        EXPECT_EQ(F::extractNumericPortionOfPhoneNumber(number), "12025550123");
    }
    // A marker that no digits follow is only a letter, and the short-number prefix is no marker.
    EXPECT_EQ(F::cleanNumberToDial("+1 202 555 0123 ext"), "+12025550123");
    EXPECT_EQ(F::cleanNumberAndProcessNumberForDestination("Ext: 1001"), "1001");
    EXPECT_EQ(F::extractNumericPortionOfPhoneNumber("Ext: 1001"), "1001");
}

TEST_F(PhoneNumberFormatterTest, ComparisonKeyAndPredicates) {
    EXPECT_EQ(F::extractNumericPortionOfPhoneNumber("+1 202 555 0123 x89"), "12025550123");
    EXPECT_EQ(F::extractNumericPortionOfPhoneNumber("(202) 555-0123"),
              F::extractNumericPortionOfPhoneNumber("2025550123"));
    EXPECT_EQ(F::stripNumericPartFromTextPhoneNumber("+1 (202) 555-0123 x9"), "12025550123x9");
    EXPECT_TRUE(F::isNumericWithOptionalPlus("+447700900123"));
    EXPECT_TRUE(F::isNumericWithOptionalPlus("12"));
    for (const char* t : {"", "+", "++1", "12 34", "Ann"})
        EXPECT_FALSE(F::isNumericWithOptionalPlus(t)) << t;
    for (const char* t : {"911", "933", "988", "999", "112"})
        EXPECT_TRUE(F::hasEmergencyNumberMatch(t)) << t;
    for (const char* t : {"9111", "91", "+911", ""})
        EXPECT_FALSE(F::hasEmergencyNumberMatch(t)) << t;
    EXPECT_EQ(F::formatStaticPhoneNumber("999"), "999");
    EXPECT_EQ(F::formatStaticPhoneNumber("42"), "Ext: 42");
    EXPECT_EQ(F::formatStaticPhoneNumber(""), "Ext: ");
}

TEST_F(PhoneNumberFormatterTest, SamePersonsNumbersFullNumbersExactlyTheLooseRuleOnlyWithoutCode) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    const Case cases[] = {
        {"+1 555 123 4567", "+15551234567", true},
        {"+1 555 123 4567", "+44 555 123 4567", false},  // last ten digits agree, people do not
        {"5551234567", "+1 (555) 123-4567", true},       // no country code: the loose rule
        {"07700 900123", "+44 7700 900123", true},       // trunk zero against the full number
        {"123456789", "+1123456789", false},             // nine digits match only when equal
        {"123456789", "123456789", true},
        {"", "+15551234567", false},
        {"abc", "abc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::numbersMatch(c.a, c.b), c.match) << c.a << " vs " << c.b;
}

TEST_F(PhoneNumberFormatterTest, InputMasks) {
    EXPECT_EQ(F::getInputMaskOnInput("+"), std::nullopt);
    EXPECT_EQ(F::getInputMaskOnInput("+4"), std::nullopt);
    EXPECT_EQ(F::getInputMaskOnInput("+1"), "+# (###) ###-####");
    EXPECT_EQ(F::getInputMaskOnInput("+33"), "+## # ## ## ## ##");
    EXPECT_EQ(F::getInputMaskOnInput("555012"), std::nullopt);
    EXPECT_EQ(F::getInputMaskOnInput("5550123"), "(###) ###-####");
    EXPECT_EQ(F::getInputMaskOnInput("20255501234"), "(###) ###-####");
    EXPECT_EQ(F::getInputMaskOnInput("202555012345"), std::nullopt);
}

TEST_F(PhoneNumberFormatterTest, LocaleLookups) {
    EXPECT_EQ(F::getLocaleByCountryCode("+7 495"), "ru-RU");
    EXPECT_EQ(F::getLocaleByCountryCode("+358 18"), "en-FI");
    // A code written apart is the digits before the separator; run together, the longest code.
    EXPECT_EQ(F::getLocaleByCountryCode("+34 5"), "es-ES");
    EXPECT_EQ(F::getLocaleByCountryCode("+345 949 0000"), "en-KY");
    EXPECT_EQ(F::getLocaleByCountryCode("+3455551234"), "en-KY");
    EXPECT_EQ(F::getLocaleByCountryCode("+34911234567"), "es-ES");
    EXPECT_EQ(F::getLocaleByCountryCode("+1.202.555.0123"), "en-US");
    EXPECT_EQ(F::getLocaleByCountryCode("+1 242 555 0123"), "en-US");
    EXPECT_EQ(F::getLocaleByCountryCode("+"), std::nullopt);
    EXPECT_EQ(F::getLocale("+44 20"), "en-GB");
    EXPECT_EQ(F::getLocale("020"), "en-US");
    EXPECT_EQ(F::getCountryNameFromLocale("en-US"), "United States");
    EXPECT_EQ(F::getCountryNameFromLocale("GB"), "United Kingdom");
    EXPECT_EQ(F::getCountryNameFromLocale("en"), "en");
    EXPECT_EQ(F::getCountryNameFromLocale("nl-SX"), "nl-SX");
    EXPECT_EQ(F::getCountryNameFromLocale("System Default"), "System Default");
    // Only the region counts: another language with region US finds the US mask.
    EXPECT_EQ(F::getMaskFromLocale("es-US"), "+# (###) ###-####");
    EXPECT_EQ(F::getMaskFromLocale("en"), std::nullopt);
    EXPECT_EQ(F::getMaskFromLocale(""), std::nullopt);
    EXPECT_EQ(F::getCountryCodeFromLocale("sv-AX"), "358");
    EXPECT_EQ(F::getCountryCodeFromLocale("en-KY"), "345");
    EXPECT_EQ(F::getCountryCodeFromLocale("xx"), std::nullopt);
    EXPECT_EQ(processLocale("en_US"), "us");
    EXPECT_EQ(processLocale("zh-Hant-TW"), "hanttw");
    EXPECT_EQ(processLocale("en"), "");
}

TEST_F(PhoneNumberFormatterTest, TablesHoldEveryRowOnce) {
    ASSERT_EQ(F::masks().size(), 243u);
    ASSERT_EQ(F::countryCodeMap().size(), 243u);
    ASSERT_EQ(F::localeMap().size(), 207u);
    ASSERT_EQ(F::isoCodeMap().size(), 243u);
    std::set<std::string_view> regions, codes;
    for (const auto& [tag, mask] : F::masks()) {
        regions.insert(tag.substr(tag.find('-') + 1));
        // The country-code group has one place per digit of the row's calling code.
        const auto code = *F::getCountryCodeFromLocale(tag);
        const auto group = mask.substr(0, mask.find(' '));
        EXPECT_EQ(std::count(group.begin(), group.end(), '#'), std::ptrdiff_t(code.size())) << tag;
        EXPECT_EQ(mask.front(), '+') << tag;
        EXPECT_EQ(mask.back(), '#') << tag;
    }
    EXPECT_EQ(regions.size(), 243u);
    for (const auto& [code, tag] : F::localeMap()) {
        EXPECT_TRUE(codes.insert(code).second) << code;
        EXPECT_EQ(F::getCountryCodeFromLocale(tag), std::string(code)) << tag;
    }
    EXPECT_EQ(F::getLocaleByCountryCode("+47"), "no-NO");
    EXPECT_EQ(F::getLocaleByCountryCode("+599"), "nl-CW");
    EXPECT_EQ(F::isoAlpha2("USA"), "US");
    EXPECT_EQ(F::isoAlpha2("XKX"), "XK");
    EXPECT_EQ(F::isoAlpha2("ANT"), "AN");
    EXPECT_EQ(F::isoAlpha2("ZZZ"), "");
    for (const auto& [alpha3, alpha2] : F::isoCodeMap())
        EXPECT_TRUE(regions.count(alpha2)) << alpha3;
}

TEST_F(PhoneNumberFormatterTest, CountryNameMapIsACopyInPickerOrder) {
    auto names = F::countryNameMap();
    ASSERT_EQ(names.size(), 247u);
    EXPECT_EQ(names.front(),
              (std::pair<std::string, std::string>{"System Default", "System Default"}));
    EXPECT_EQ(names[1].first, "AF");
    EXPECT_EQ(names.back(), (std::pair<std::string, std::string>{"ZW", "Zimbabwe"}));
    names.erase(names.begin());
    EXPECT_EQ(F::countryNameMap().size(), 247u);
    EXPECT_EQ(F::getCountryNameFromLocale("en-CC"), "Cocos [Keeling] Islands");
    EXPECT_EQ(F::getCountryNameFromLocale("en-TT"), "Trinidad/Tobago");
}

}  // namespace
}  // namespace vennari
