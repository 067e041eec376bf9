#include "app/utils/initial_util.h"

#include <QString>

#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

QString firstCharacterUpper(std::string_view s) {
    const QString q = QString::fromUtf8(s.data(), qsizetype(s.size()));
    // A character outside the basic plane is two UTF-16 units; keep it whole.
    const qsizetype n = q.size() > 1 && q.at(0).isHighSurrogate() ? 2 : 1;
    return q.left(n).toUpper();
}

}  // namespace

std::string initialUtil(std::optional<std::string_view> firstName,
                        std::optional<std::string_view> lastName) {
    if (!firstName || !lastName || firstName->empty() || lastName->empty())
        return {};
    return (firstCharacterUpper(*firstName) + firstCharacterUpper(*lastName)).toStdString();
}

std::string entityInitials(std::string_view firstName, std::string_view lastName,
                           std::string_view number, std::string_view fallback) {
    std::string letters;
    for (auto name : {ascii::trimmed(firstName), ascii::trimmed(lastName)})
        if (const char c = name.empty() ? '\0' : name.front();
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            letters.push_back(c >= 'a' ? char(c - 'a' + 'A') : c);
    if (!letters.empty())
        return letters;
    if (const auto label = ascii::trimmed(fallback); !label.empty())
        return QString::fromUtf8(label.data(), qsizetype(label.size())).toUpper().toStdString();
    if (number.empty())
        return "?";
    std::string digits;
    for (char c : number)
        if (ascii::isDigit(c))
            digits.push_back(c);
    if (digits.size() >= 2)
        return digits.substr(digits.size() - 2);
    if (!digits.empty())
        return digits;
    return firstCharacterUpper(number).toStdString();
}

}  // namespace vennari
