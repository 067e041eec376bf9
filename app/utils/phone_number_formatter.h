#pragma once
// PhoneNumberFormatter: the one place where numbers become what is shown, what is dialled and
// what is compared. Stateless static operations; the tables are indexed once on first use and
// then only read. UI thread only (the source-locale provider belongs to the user state holder).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vennari {

class PhoneNumberFormatter {
public:
    using Table = std::vector<std::pair<std::string_view, std::string_view>>;

    // Display form of a stored or received number.
    static std::string formatPhoneNumber(std::string_view number);
    // Display form of the destination form of a typed or received number.
    static std::string prettyPrint(std::string_view number);
    static std::string formatStaticPhoneNumber(std::string_view number);
    static std::string getFormattedNumberStartingWithPlus(std::string_view number);
    static std::string applyFormatting(std::string_view mask, std::string_view number,
                                       bool international);
    static std::string applyMask(std::string_view digits, std::string_view mask,
                                 bool international);

    // Destination form: "+" and the calling code for national numbers.
    static std::string processNumberForDestination(std::string_view number);
    static std::string cleanNumberToDial(std::string_view number);
    // The string that is dialled and looked up.
    static std::string cleanNumberAndProcessNumberForDestination(std::string_view number);
    // Comparison key: two numbers are the same when their keys are equal.
    static std::string extractNumericPortionOfPhoneNumber(std::string_view number);
    // Whether two numbers are the same person's: equal comparison keys or equal full numbers;
    // the loose rule (the last ten digits) only when one of them carries no country code.
    static bool numbersMatch(std::string_view a, std::string_view b);
    static std::string stripNumericPartFromTextPhoneNumber(std::string_view number);
    static bool isNumericWithOptionalPlus(std::string_view text);
    static bool hasEmergencyNumberMatch(std::string_view number);
    static std::optional<std::string> getInputMaskOnInput(std::string_view text);

    // The user's source locale tag ("_" already replaced by "-").
    static std::string sourceLocale();
    static std::optional<std::string> getLocale(std::string_view number);
    static std::optional<std::string> getLocaleByCountryCode(std::string_view number);
    static std::optional<std::string> getMaskFromLocale(std::string_view tag);
    static std::optional<std::string> getCountryCodeFromLocale(std::string_view tag);
    static std::string getCountryNameFromLocale(std::string_view text);

    // The tables, in table order.
    static const Table& masks();
    static const Table& countryCodeMap();
    static const Table& localeMap();
    static const Table& isoCodeMap();
    // Each caller gets its own copy (the country picker drops "System Default" from its copy).
    static std::vector<std::pair<std::string, std::string>> countryNameMap();
    // Two-letter code of a three-letter country code, or the empty text when unknown.
    static std::string isoAlpha2(std::string_view alpha3);

    // The source locale comes from the signed-in user's state holder, which installs its reader
    // here. Without one, the platform's locale (LANG) is used, "en-US" when it names none.
    static void setSourceLocaleProvider(std::function<std::string()> provider);
};

}  // namespace vennari
