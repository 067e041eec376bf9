#include "app/features/contacts/data/contact_model.h"

#include "app/entities/models/json_fields.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

ContactModel ContactModel::fromJson(const Json& map) {
    if (!map.is_object())
        throw JsonConversionError("contact: not a map");
    if (!map.contains("id") || !map["id"].is_string())
        throw JsonConversionError("\"id\": not a text");
    Json m = map;
    const auto numbers = map.find("phoneNumbers");
    const bool hasNumbers = numbers != map.end() && numbers->is_array() && !numbers->empty();
    if (!hasNumbers) {
        const auto phones = map.find("phones");
        Json derived = Json::array();
        if (phones != map.end() && !phones->is_null()) {
            if (!phones->is_array())
                throw JsonConversionError("\"phones\": not a list");
            for (const auto& p : *phones) {
                if (p.is_object() && p.contains("number") && p["number"].is_string())
                    derived.push_back(p["number"]);
                else
                    derived.push_back("");
            }
        }
        if (numbers == map.end() || numbers->is_null() || numbers->is_array())
            m["phoneNumbers"] = std::move(derived);
    }
    return ContactModel{Contact::fromJson(m)};
}

ContactModel ContactModel::fromRow(const graphql::NonCrmContactList& row) {
    return fromJson(row.toJson());
}

Json ContactModel::toJson() const {
    Json m = values.toJson();
    // The model writes a typed phone's values only when set.
    if (auto it = m.find("phones"); it != m.end() && it->is_array())
        for (auto& p : *it)
            if (p.is_object())
                for (auto entry = p.begin(); entry != p.end();)
                    entry = entry->is_null() ? p.erase(entry) : std::next(entry);
    return m;
}

Contact ContactModel::toEntity() const {
    return Contact::fromJson(toJson());
}

Json ContactsResponse::toJson() const {
    Json list = Json::array();
    for (const auto& c : contacts)
        list.push_back(c.toJson());
    return Json{{"total", total}, {"contacts", std::move(list)}};
}

}  // namespace vennari
