#include "app/utils/contact_color.h"

#include <QString>

namespace vennari {

uint32_t ContactColor::getContactColor(std::string_view crmName, std::string_view entityType) {
    const QString crm = QString::fromUtf8(crmName.data(), qsizetype(crmName.size())).toUpper();
    if (crm.contains(QLatin1String("BULLHORN"))) {
        if (entityType == "Candidate")
            return 0xFF14BE8F;
        if (entityType == "ClientContact")
            return 0xFFE79F3C;
        if (entityType == "Lead")
            return 0xFFAA6699;
        return kDefault;
    }
    if (crm.contains(QLatin1String("SALESFORCE"))) {
        if (entityType == "Account")
            return 0xFF5867E8;
        if (entityType == "Lead")
            return 0xFF1B96FF;
        if (entityType == "Contact")
            return 0xFF9602C7;
    }
    return kDefault;
}

}  // namespace vennari
