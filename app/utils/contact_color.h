// The colour that marks a CRM contact's entity type, as ARGB.
#pragma once

#include <cstdint>
#include <string_view>

namespace vennari {

class ContactColor {
public:
    static constexpr uint32_t kDefault = 0xFF60627B;
    // The CRM name is matched upper-cased by substring, the entity type exactly.
    static uint32_t getContactColor(std::string_view crmName, std::string_view entityType);
};

}  // namespace vennari
