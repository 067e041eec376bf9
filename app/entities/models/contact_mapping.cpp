#include "app/entities/models/contact_mapping.h"

#include "app/entities/models/call_user.h"

namespace vennari {

using namespace json_fields;

Json ContactMapping::toJson() const {
    Json m = Json::object();
    m["contactId"] = orNull(contactId);
    m["contactName"] = orNull(contactName);
    return m;
}

ContactMapping ContactMapping::fromJson(const Json& map) {
    return {optText(map, "contactId"), optText(map, "contactName")};
}

std::string CallUser::fullName() const {
    std::string s = firstName.value_or("") + " " + lastName.value_or("");
    const auto b = s.find_first_not_of(" \t\n\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\n\r") - b + 1);
}

Json CallUser::toJson() const {
    Json m = Json::object();
    m["firstName"] = orNull(firstName);
    m["lastName"] = orNull(lastName);
    return m;
}

}  // namespace vennari
