#include "app/utils/country_flag.h"

#include <algorithm>

#include "app/utils/ascii_text.h"
#include "app/utils/locale.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace {

// ISO 3166-1 alpha-2, and the two regional flags the emoji font has.
const char* const kCodes[] = {
    "ad", "ae", "af", "ag", "ai", "al", "am", "ao", "aq", "ar", "as", "at", "au", "aw", "ax", "az",
    "ba", "bb", "bd", "be", "bf", "bg", "bh", "bi", "bj", "bl", "bm", "bn", "bo", "bq", "br", "bs",
    "bt", "bv", "bw", "by", "bz", "ca", "cc", "cd", "cf", "cg", "ch", "ci", "ck", "cl", "cm", "cn",
    "co", "cr", "cu", "cv", "cw", "cx", "cy", "cz", "de", "dj", "dk", "dm", "do", "dz", "ec", "ee",
    "eg", "eh", "er", "es", "et", "eu", "fi", "fj", "fk", "fm", "fo", "fr", "ga", "gb", "gd", "ge",
    "gf", "gg", "gh", "gi", "gl", "gm", "gn", "gp", "gq", "gr", "gs", "gt", "gu", "gw", "gy", "hk",
    "hm", "hn", "hr", "ht", "hu", "id", "ie", "il", "im", "in", "io", "iq", "ir", "is", "it", "je",
    "jm", "jo", "jp", "ke", "kg", "kh", "ki", "km", "kn", "kp", "kr", "kw", "ky", "kz", "la", "lb",
    "lc", "li", "lk", "lr", "ls", "lt", "lu", "lv", "ly", "ma", "mc", "md", "me", "mf", "mg", "mh",
    "mk", "ml", "mm", "mn", "mo", "mp", "mq", "mr", "ms", "mt", "mu", "mv", "mw", "mx", "my", "mz",
    "na", "nc", "ne", "nf", "ng", "ni", "nl", "no", "np", "nr", "nu", "nz", "om", "pa", "pe", "pf",
    "pg", "ph", "pk", "pl", "pm", "pn", "pr", "ps", "pt", "pw", "py", "qa", "re", "ro", "rs", "ru",
    "rw", "sa", "sb", "sc", "sd", "se", "sg", "sh", "si", "sj", "sk", "sl", "sm", "sn", "so", "sr",
    "ss", "st", "sv", "sx", "sy", "sz", "tc", "td", "tf", "tg", "th", "tj", "tk", "tl", "tm", "tn",
    "to", "tr", "tt", "tv", "tw", "tz", "ua", "ug", "um", "un", "us", "uy", "uz", "va", "vc", "ve",
    "vg", "vi", "vn", "vu", "wf", "ws", "xk", "ye", "yt", "za", "zm", "zw"};

// U+1F1E6 (regional indicator A) onwards, in UTF-8: F0 9F 87 A6 + letter.
void appendIndicator(std::string& out, char letter) {
    const int offset = letter - 'a';
    out += char(0xF0);
    out += char(0x9F);
    out += char(0x87);
    out += char(0xA6 + offset);
}

}  // namespace

const std::vector<std::string>& knownFlagCodes() {
    static const std::vector<std::string> codes(std::begin(kCodes), std::end(kCodes));
    return codes;
}

std::string flagGlyphs(std::string_view code) {
    if (code.size() != 2)
        return {};
    const std::string key = ascii::lower(code);
    const auto& codes = knownFlagCodes();
    if (!std::binary_search(codes.begin(), codes.end(), key))
        return {};
    std::string glyphs;
    appendIndicator(glyphs, key[0]);
    appendIndicator(glyphs, key[1]);
    return glyphs;
}

std::string flagCodeOfNumber(std::string_view number) {
    const auto locale = PhoneNumberFormatter::getLocale(number);
    return locale ? processLocale(*locale) : std::string();
}

}  // namespace vennari
