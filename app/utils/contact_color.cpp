#include "app/utils/contact_color.h"

#include <QString>
#include <array>

namespace vennari {

namespace {

struct EntityColor {
    std::string_view entityType;
    uint32_t color;
};

struct CrmColors {
    const char* crm;  // upper case
    std::array<EntityColor, 3> entities;
};

// In the order tried: the first CRM the name holds decides, even for a type it does not list.
constexpr CrmColors kCrmColors[] = {
    {"BULLHORN",
     {{{"Candidate", 0xFF14BE8F}, {"ClientContact", 0xFFE79F3C}, {"Lead", 0xFFAA6699}}}},
    {"SALESFORCE", {{{"Account", 0xFF5867E8}, {"Lead", 0xFF1B96FF}, {"Contact", 0xFF9602C7}}}},
};

}  // namespace

uint32_t ContactColor::getContactColor(std::string_view crmName, std::string_view entityType) {
    const QString crm = QString::fromUtf8(crmName.data(), qsizetype(crmName.size())).toUpper();
    for (const auto& family : kCrmColors) {
        if (!crm.contains(QLatin1String(family.crm)))
            continue;
        for (const auto& entity : family.entities)
            if (entity.entityType == entityType)
                return entity.color;
        return kDefault;
    }
    return kDefault;
}

}  // namespace vennari
