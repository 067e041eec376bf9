#include "app/utils/initial_util.h"

#include <QString>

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

}  // namespace vennari
