/*
 * Normalises time texts by their shape alone and capitalises labels. The time helpers edit the end
 * of the text without parsing it, so a result can still be unreadable as a date.
 */
#include "app/extensions/string_extension.h"

#include <QString>

namespace vennari {
namespace {

// The length is checked before any access, so a short text gives false.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size())
        return false;
    for (std::size_t i = pos; i < pos + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

}  // namespace

std::string replaceLastThreeZerosToZ(std::string_view text) {
    // Looks at the last three characters only: ".123000" becomes ".123Z".
    if (text.size() >= 3 && text.substr(text.size() - 3) == "000")
        return std::string(text.substr(0, text.size() - 3)) + "Z";
    return std::string(text);
}

std::string addLastThreeZerosToZ(std::string_view text) {
    if (isValidFormat(text))
        return std::string(text);
    return std::string(text) + ".000Z";
}

bool isValidFormat(std::string_view s) {
    // 0123456789012345678 9
    // yyyy-MM-dd HH:mm:ss .digits Z
    if (s.size() < 22)
        return false;
    // The shortest match has 22 characters: 20 up to the dot, one digit and "Z". Only the shape
    // counts, so a month of 13 passes.
    if (!digitsAt(s, 0, 4) || s[4] != '-' || !digitsAt(s, 5, 2) || s[7] != '-' ||
        !digitsAt(s, 8, 2) || s[10] != ' ' || !digitsAt(s, 11, 2) || s[13] != ':' ||
        !digitsAt(s, 14, 2) || s[16] != ':' || !digitsAt(s, 17, 2) || s[19] != '.' ||
        s.back() != 'Z')
        return false;
    // The digits between dot and "Z": a length of 24 leaves three to check.
    return digitsAt(s, 20, s.size() - 21);
}

std::string toCapitalizedFirst(std::string_view text) {
    if (text.empty())
        return {};
    // QString handles case beyond ASCII, which a bytewise conversion of UTF-8 would not.
    const QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return (q.left(1).toUpper() + q.mid(1).toLower()).toStdString();
}

}  // namespace vennari
