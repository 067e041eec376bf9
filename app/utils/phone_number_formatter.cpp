#include "app/utils/phone_number_formatter.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_tables.h"

namespace vennari {
namespace {

namespace tables = phone_tables;

constexpr std::string_view kExtensionPrefix = "Ext: ";
constexpr std::size_t kShortNumberBound = 7;  // shorter texts are short numbers (extensions)

bool startsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// The second "-" field of a locale tag; none when the tag has no "-".
std::optional<std::string_view> regionOf(std::string_view tag) {
    const auto dash = tag.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto rest = tag.substr(dash + 1);
    return rest.substr(0, rest.find('-'));
}

struct Indexes {
    PhoneNumberFormatter::Table masks, codes, localeMap, iso;
    std::unordered_map<std::string_view, std::size_t> rowByRegion;
    std::unordered_map<std::string_view, std::string_view> tagByCode;
    std::unordered_map<std::string_view, std::string_view> nameByRegion;
    std::unordered_map<std::string_view, std::string_view> alpha2ByAlpha3;
};

const Indexes& indexes() {
    static const Indexes built = [] {
        Indexes i;
        i.masks.reserve(tables::kLocaleRowCount);
        i.codes.reserve(tables::kLocaleRowCount);
        for (std::size_t r = 0; r < tables::kLocaleRowCount; ++r) {
            const auto& row = tables::kLocaleRows[r];
            i.masks.emplace_back(row.tag, row.mask);
            i.codes.emplace_back(row.tag, row.code);
            // Every region occurs in one tag only; keep the first should that ever change.
            i.rowByRegion.emplace(*regionOf(row.tag), r);
        }
        for (std::size_t r = 0; r < tables::kLocaleByCodeCount; ++r) {
            i.localeMap.emplace_back(tables::kLocaleByCode[r].code, tables::kLocaleByCode[r].tag);
            i.tagByCode.emplace(tables::kLocaleByCode[r].code, tables::kLocaleByCode[r].tag);
        }
        for (std::size_t r = 0; r < tables::kCountryNameCount; ++r)
            i.nameByRegion.emplace(tables::kCountryNames[r].region, tables::kCountryNames[r].name);
        for (std::size_t r = 0; r < tables::kIsoCodeCount; ++r) {
            i.iso.emplace_back(tables::kIsoCodes[r].alpha3, tables::kIsoCodes[r].alpha2);
            i.alpha2ByAlpha3.emplace(tables::kIsoCodes[r].alpha3, tables::kIsoCodes[r].alpha2);
        }
        return i;
    }();
    return built;
}

const tables::LocaleRow* rowForTag(std::string_view tag) {
    const auto region = regionOf(tag);
    if (!region)
        return nullptr;
    const auto& byRegion = indexes().rowByRegion;
    const auto it = byRegion.find(*region);
    return it == byRegion.end() ? nullptr : &tables::kLocaleRows[it->second];
}

constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How many characters from `i` on belong to an extension: a marker ("x", "ext", "ext." or
// ";ext=", in any case), optional blanks and at least one digit, all of which are left out of
// the number; 0 when no extension starts at `i`.
std::size_t extensionLength(std::string_view s, std::size_t i) {
    static constexpr std::string_view kMarkers[] = {";ext=", "ext.", "ext", "x"};
    for (std::string_view marker : kMarkers) {
        if (s.size() - i < marker.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < marker.size() && same; ++k)
            same = lower(s[i + k]) == marker[k];
        if (!same)
            continue;
        std::size_t end = i + marker.size();
        while (end < s.size() && ascii::isSpace(s[end]))
            ++end;
        if (end == s.size() || !ascii::isDigit(s[end]))
            continue;
        while (end < s.size() && ascii::isDigit(s[end]))
            ++end;
        return end - i;
    }
    return 0;
}

// Appends the digits of `s` (and "*" when `keepStar`), leaving out every extension with its
// digits.
// The key of the dial pad that carries a letter (A-C on 2 ... W-Z on 9), or 0.
char keypadDigit(char c) {
    static constexpr std::string_view kKeys = "22233344455566677778889999";
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper >= 'A' && upper <= 'Z' ? kKeys[static_cast<std::size_t>(upper - 'A')] : 0;
}

// `dialling`: the number is about to be dialled, so the letters of a number written in words
// ("555-FLOWERS") become the keys that carry them, as on a phone's dial pad. Only where the
// text also holds three digits or more: text that is no number ("N/A") still dials nothing.
void appendDigitsWithoutExtension(std::string& out, std::string_view s, bool keepStar = false,
                                  bool dialling = false) {
    if (dialling && std::count_if(s.begin(), s.end(), [](char c) { return ascii::isDigit(c); }) < 3)
        dialling = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (const std::size_t skip = extensionLength(s, i)) {
            i += skip - 1;
            continue;
        }
        if (ascii::isDigit(c) || (keepStar && c == '*')) {
            out.push_back(c);
        } else if (dialling && keypadDigit(c)) {
            std::size_t end = i;
            std::string word;
            while (end < s.size() && keypadDigit(s[end]) &&
                   (end == i || extensionLength(s, end) == 0))
                word.push_back(lower(s[end++]));
            // An extension's marker with no digits after it ("… ext") is no word to dial.
            if (word != "x" && word != "ext")
                for (char letter : word)
                    out.push_back(keypadDigit(letter));
            i = end - 1;
        }
    }
}

std::string digitsOf(std::string_view number) {
    if (startsWith(number, "+"))
        number.remove_prefix(1);
    std::string digits;
    digits.reserve(number.size());
    appendDigitsWithoutExtension(digits, number);
    return digits;
}

std::size_t placesOf(std::string_view mask) {
    std::size_t n = 0;
    for (char c : mask)
        if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '+')
            ++n;
    return n;
}

// A national number written with the international access prefix: where that prefix is "00"
// (every calling code but the North American plan's 1) it stands for "+" alone; under code 1
// "00" is kept as the historical rule has it, and becomes "+1".
std::string replaceDoubleZeroPrefix(std::string_view number, std::string_view code) {
    std::string out = "+";
    if (code == "1")
        out.append(code);
    out.append(number.substr(2));
    return out;
}

std::function<std::string()>& provider() {
    static std::function<std::string()> p;
    return p;
}

std::string platformLocale() {
    const char* lang = std::getenv("LANG");
    std::string_view v = lang ? lang : "";
    v = v.substr(0, v.find('.'));
    v = v.substr(0, v.find('@'));
    if (v.empty() || v == "C" || v == "POSIX")
        return "en-US";
    return std::string(v);
}

}  // namespace

void PhoneNumberFormatter::setSourceLocaleProvider(std::function<std::string()> p) {
    provider() = std::move(p);
}

std::string PhoneNumberFormatter::sourceLocale() {
    std::string tag = provider() ? provider()() : platformLocale();
    for (char& c : tag)
        if (c == '_')
            c = '-';
    return tag;
}

std::optional<std::string> PhoneNumberFormatter::getMaskFromLocale(std::string_view tag) {
    if (const auto* row = rowForTag(tag))
        return std::string(row->mask);
    return std::nullopt;
}

std::optional<std::string> PhoneNumberFormatter::getCountryCodeFromLocale(std::string_view tag) {
    if (const auto* row = rowForTag(tag))
        return std::string(row->code);
    return std::nullopt;
}

bool PhoneNumberFormatter::numbersMatch(std::string_view a, std::string_view b) {
    const std::string da = extractNumericPortionOfPhoneNumber(a);
    const std::string db = extractNumericPortionOfPhoneNumber(b);
    if (da.empty() || db.empty())
        return false;
    if (da == db)
        return true;
    const auto hasCountryCode = [](std::string_view number) {
        const std::string t = ascii::trim(number);
        return !t.empty() && (t[0] == '+' || t.rfind("00", 0) == 0);
    };
    // Two full international numbers are one person's only when they are the same number: the
    // last ten digits of +1 555 123 4567 and +44 555 123 4567 agree, their owners do not.
    if (hasCountryCode(a) && hasCountryCode(b))
        return false;
    // A national number: in the user's own country's full form first.
    const auto full = [](std::string_view n) {
        return extractNumericPortionOfPhoneNumber(cleanNumberAndProcessNumberForDestination(n));
    };
    if (full(a) == full(b))
        return true;
    if (da.size() < 10 || db.size() < 10)
        return false;
    return da.substr(da.size() - 10) == db.substr(db.size() - 10);
}

std::string PhoneNumberFormatter::stripNumericPartFromTextPhoneNumber(std::string_view number) {
    std::string out;
    out.reserve(number.size());
    for (char c : number)
        if (c != '+' && c != ' ' && c != '(' && c != ')' && c != '-')
            out.push_back(c);
    return out;
}

std::optional<std::string> PhoneNumberFormatter::getLocaleByCountryCode(std::string_view number) {
    const auto& byCode = indexes().tagByCode;
    // A calling code written apart from the rest ("+34 5", "+1.202") is exactly the digits
    // before the separator: read as one run, "+34 5" would be the Cayman Islands' 345.
    {
        std::string_view rest = number;
        if (startsWith(rest, "+"))
            rest.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < rest.size() && ascii::isDigit(rest[digits]))
            ++digits;
        if (digits >= 1 && digits <= 3 && digits < rest.size()) {
            const auto it = byCode.find(rest.substr(0, digits));
            if (it != byCode.end())
                return std::string(it->second);
        }
    }
    const std::string s = stripNumericPartFromTextPhoneNumber(number);
    // Longest key first: the first run of three digits, then of two, then the first digit.
    for (std::size_t len = 3; len >= 1; --len) {
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            run = ascii::isDigit(s[i]) ? run + 1 : 0;
            if (run == len) {
                const auto it = byCode.find(std::string_view(s).substr(i + 1 - len, len));
                if (it != byCode.end())
                    return std::string(it->second);
                break;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> PhoneNumberFormatter::getLocale(std::string_view number) {
    if (startsWith(number, "+"))
        return getLocaleByCountryCode(number);
    return sourceLocale();
}

std::string PhoneNumberFormatter::getCountryNameFromLocale(std::string_view text) {
    std::string_view region = text;
    if (text.find('-') != std::string_view::npos)
        region = *regionOf(text);
    if (region.empty())
        return std::string(text);
    const auto& names = indexes().nameByRegion;
    const auto it = names.find(region);
    return std::string(it == names.end() ? text : it->second);
}

bool PhoneNumberFormatter::hasEmergencyNumberMatch(std::string_view number) {
    return number == "911" || number == "933" || number == "988" || number == "999" ||
           number == "112";
}

bool PhoneNumberFormatter::isNumericWithOptionalPlus(std::string_view text) {
    if (startsWith(text, "+"))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (char c : text)
        if (!ascii::isDigit(c))
            return false;
    return true;
}

std::string PhoneNumberFormatter::applyMask(std::string_view digits, std::string_view mask,
                                            bool international) {
    if (!international) {
        const auto blank = mask.find(' ');
        mask = blank == std::string_view::npos ? std::string_view() : mask.substr(blank + 1);
    }
    mask = ascii::trimmed(mask);
    std::size_t places = 0;
    std::size_t lastPlace = 0;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i] == '#') {
            ++places;
            lastPlace = i;
        }
    std::string out;
    if (places == digits.size() && places > 0) {
        out.reserve(lastPlace + 1);
        std::size_t d = 0;
        for (std::size_t i = 0; i <= lastPlace; ++i)
            out.push_back(mask[i] == '#' ? digits[d++] : mask[i]);
        return out;
    }
    if (international && !startsWith(digits, "+"))
        out.push_back('+');
    out.append(digits);
    return out;
}

std::string PhoneNumberFormatter::applyFormatting(std::string_view mask, std::string_view number,
                                                  bool international) {
    const std::string digits = digitsOf(number);
    if (placesOf(mask) >= digits.size())
        return applyMask(digits, mask, international);
    return std::string(number);
}

std::string PhoneNumberFormatter::getFormattedNumberStartingWithPlus(std::string_view number) {
    const auto tag = getLocaleByCountryCode(number);
    if (!tag)
        return std::string(number);
    const auto* row = rowForTag(*tag);
    if (!row)
        return std::string(number);
    return applyFormatting(row->mask, number, true);
}

std::string PhoneNumberFormatter::formatStaticPhoneNumber(std::string_view number) {
    if (hasEmergencyNumberMatch(number))
        return std::string(number);
    if (number.size() >= kShortNumberBound)
        return formatPhoneNumber(number);
    std::string out(kExtensionPrefix);
    out.append(number);
    return out;
}

std::string PhoneNumberFormatter::formatPhoneNumber(std::string_view number) {
    if (ascii::trimmed(number).empty())
        return std::string(number);
    if (number.size() < kShortNumberBound) {
        if (startsWith(number, "+"))
            number.remove_prefix(1);
        return formatStaticPhoneNumber(number);
    }
    if (startsWith(number, "+"))
        return getFormattedNumberStartingWithPlus(number);
    const std::string source = sourceLocale();
    const auto* row = rowForTag(source);
    if (!row)
        return std::string(number);
    const std::string_view code = row->code;
    if (startsWith(number, "00"))
        return applyFormatting(row->mask, replaceDoubleZeroPrefix(number, code), true);
    if (startsWith(number, "0")) {
        std::string international = "+";
        international.append(code).append(number.substr(1));
        return applyFormatting(row->mask, international, true);
    }
    return applyFormatting(row->mask, number, false);
}

std::string PhoneNumberFormatter::prettyPrint(std::string_view number) {
    const auto t = ascii::trimmed(number);
    if (t.empty())
        return {};
    return formatPhoneNumber(processNumberForDestination(t));
}

std::string PhoneNumberFormatter::processNumberForDestination(std::string_view number) {
    if (startsWith(number, "twc") || startsWith(number, "*") || number.size() < kShortNumberBound ||
        startsWith(number, "+"))
        return std::string(number);
    const auto* row = rowForTag(sourceLocale());
    const std::string_view code = row ? std::string_view(row->code) : std::string_view();
    if (startsWith(number, "00"))
        return replaceDoubleZeroPrefix(number, code);
    std::string out = "+";
    if (startsWith(number, "0")) {
        out.append(code).append(number.substr(1));
        return out;
    }
    if (code.empty() || !startsWith(number, code))
        out.append(code);
    out.append(number);
    return out;
}

std::string PhoneNumberFormatter::cleanNumberToDial(std::string_view number) {
    const bool plus = startsWith(number, "+");
    std::string compact;
    compact.reserve(number.size());
    for (char c : number)
        if (!ascii::isSpace(c))
            compact.push_back(c);
    std::string out;
    out.reserve(compact.size() + 1);
    if (plus)
        out.push_back('+');
    // An extension's digits must not run on into the dialled number: the marker and its digits go.
    appendDigitsWithoutExtension(out, compact, true, true);
    return out;
}

std::string PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(
    std::string_view number) {
    std::string withoutPrefix;
    withoutPrefix.reserve(number.size());
    for (std::size_t i = 0; i < number.size();) {
        if (number.substr(i, kExtensionPrefix.size()) == kExtensionPrefix) {
            i += kExtensionPrefix.size();
            continue;
        }
        withoutPrefix.push_back(number[i++]);
    }
    return cleanNumberToDial(processNumberForDestination(withoutPrefix));
}

std::string PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(std::string_view number) {
    return digitsOf(number);
}

std::optional<std::string> PhoneNumberFormatter::getInputMaskOnInput(std::string_view text) {
    if (startsWith(text, "+")) {
        const auto tag = getLocaleByCountryCode(text);
        if (!tag)
            return std::nullopt;
        return getMaskFromLocale(*tag);
    }
    if (text.size() >= 7 && text.size() <= 11) {
        const auto mask = getMaskFromLocale(sourceLocale());
        if (!mask || !startsWith(*mask, "+"))
            return std::nullopt;
        const auto blank = mask->find(' ');
        return blank == std::string::npos ? std::string() : mask->substr(blank + 1);
    }
    return std::nullopt;
}

const PhoneNumberFormatter::Table& PhoneNumberFormatter::masks() {
    return indexes().masks;
}
const PhoneNumberFormatter::Table& PhoneNumberFormatter::countryCodeMap() {
    return indexes().codes;
}
const PhoneNumberFormatter::Table& PhoneNumberFormatter::localeMap() {
    return indexes().localeMap;
}
const PhoneNumberFormatter::Table& PhoneNumberFormatter::isoCodeMap() {
    return indexes().iso;
}

std::vector<std::pair<std::string, std::string>> PhoneNumberFormatter::countryNameMap() {
    std::vector<std::pair<std::string, std::string>> copy;
    copy.reserve(tables::kCountryNameCount);
    for (std::size_t r = 0; r < tables::kCountryNameCount; ++r)
        copy.emplace_back(tables::kCountryNames[r].region, tables::kCountryNames[r].name);
    return copy;
}

std::string PhoneNumberFormatter::isoAlpha2(std::string_view alpha3) {
    const auto& m = indexes().alpha2ByAlpha3;
    const auto it = m.find(alpha3);
    return it == m.end() ? std::string() : std::string(it->second);
}

}  // namespace vennari
