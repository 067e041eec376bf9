/*
 * Turns a stored presence text into its enum value by upper-casing it once and comparing it with
 * the three known names.
 */
#include "app/app_storage/teammates/models/r_teammate.h"

#include <QString>

#include "app/features/contacts/domain/entities/teammate.h"

namespace vennari::teammates {

TeammatePresenceStatus mapPresenceStatusFromString(const std::optional<std::string>& text) {
    if (!text)
        return TeammatePresenceStatus::NONE;
    const QString upper = QString::fromStdString(*text).toUpper();
    if (upper == QLatin1String("AVAILABLE"))
        return TeammatePresenceStatus::AVAILABLE;
    if (upper == QLatin1String("BUSY"))
        return TeammatePresenceStatus::BUSY;
    if (upper == QLatin1String("OFFLINE"))
        return TeammatePresenceStatus::OFFLINE;
    // Nothing is trimmed, so " BUSY" ends here too, as does an empty text.
    return TeammatePresenceStatus::NONE;
}

}  // namespace vennari::teammates
