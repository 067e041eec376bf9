#include "app/features/contacts/domain/entities/teammate.h"

#include "app/utils/date_time_text.h"

namespace vennari::teammates {

namespace {

using Json = nlohmann::ordered_json;

Json optionalText(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}
Json optionalTime(const std::optional<Timestamp>& value) {
    return value ? Json(toIso8601String(*value)) : Json(nullptr);
}

bool present(const Json& map, const char* key) {
    return map.contains(key) && !map[key].is_null();
}

std::optional<std::string> readOptionalText(const Json& map, const char* key) {
    if (!present(map, key))
        return std::nullopt;
    if (!map[key].is_string())
        throw TeammateFormatError(std::string("\"") + key + "\" must be a text");
    return map[key].get<std::string>();
}

std::string readText(const Json& map, const char* key) {
    auto value = readOptionalText(map, key);
    if (!value)
        throw TeammateFormatError(std::string("\"") + key + "\" is missing");
    return *value;
}

std::optional<Timestamp> readOptionalTime(const Json& map, const char* key) {
    auto text = readOptionalText(map, key);
    if (!text)
        return std::nullopt;
    auto parsed = parseDateTime(*text);
    if (!parsed)
        throw TeammateFormatError(std::string("\"") + key + "\" is not a date-time: " + *text);
    return *parsed;
}

std::optional<std::vector<std::string>> readTextList(const Json& map, const char* key) {
    if (!present(map, key))
        return std::nullopt;
    if (!map[key].is_array())
        throw TeammateFormatError(std::string("\"") + key + "\" must be a list");
    std::vector<std::string> out;
    for (const auto& item : map[key]) {
        if (!item.is_string())
            throw TeammateFormatError(std::string("\"") + key + "\" must hold texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

std::string presenceStatusName(TeammatePresenceStatus status) {
    switch (status) {
        case TeammatePresenceStatus::AVAILABLE:
            return "AVAILABLE";
        case TeammatePresenceStatus::BUSY:
            return "BUSY";
        case TeammatePresenceStatus::OFFLINE:
            return "OFFLINE";
        case TeammatePresenceStatus::NONE:
            break;
    }
    return "NONE";
}

Json PhoneNumber::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["active"] = active;
    out["name"] = optionalText(name);
    out["number"] = number;
    out["routingType"] = routingType;
    out["routingData"] = optionalText(routingData);
    out["routingLocationName"] = optionalText(routingLocationName);
    out["createdAt"] = toIso8601String(createdAt);
    out["updatedAt"] = optionalTime(updatedAt);
    return out;
}

PhoneNumber PhoneNumber::fromJson(const Json& map) {
    if (!map.is_object())
        throw TeammateFormatError("a phone number must be a map");
    PhoneNumber out;
    out.number = readText(map, "number");
    out.id = readOptionalText(map, "id").value_or(out.number);
    if (!map.contains("active") || !map["active"].is_boolean())
        throw TeammateFormatError("\"active\" must be a boolean");
    out.active = map["active"].get<bool>();
    out.name = readOptionalText(map, "name");
    out.routingType = readText(map, "routingType");
    out.routingData = readOptionalText(map, "routingData");
    out.routingLocationName = readOptionalText(map, "routingLocationName");
    auto created = readOptionalTime(map, "createdAt");
    if (!created)
        throw TeammateFormatError("\"createdAt\" is missing");
    out.createdAt = *created;
    out.updatedAt = readOptionalTime(map, "updatedAt");
    return out;
}

Teammate Teammate::copyWith(std::optional<std::string> newPresence,
                            TeammatePresenceStatus newStatus) const {
    Teammate copy = *this;
    copy.presence = std::move(newPresence);
    copy.presenceStatus = newStatus;
    return copy;
}

Json Teammate::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["firstName"] = optionalText(firstName);
    out["lastName"] = optionalText(lastName);
    out["email"] = optionalText(email);
    out["role"] = optionalText(role);
    out["extension"] = optionalText(extension);
    out["timezone"] = optionalText(timezone);
    out["emergencyAddress"] = optionalText(emergencyAddress);
    out["emergencyPhoneNumber"] = optionalText(emergencyPhoneNumber);
    out["imageUrl"] = optionalText(imageUrl);
    out["defaultPhoneNumber"] = defaultPhoneNumber ? defaultPhoneNumber->toJson() : Json(nullptr);
    if (phoneNumbers) {
        Json list = Json::array();
        for (const auto& number : *phoneNumbers)
            list.push_back(number.toJson());
        out["phoneNumbers"] = std::move(list);
    } else {
        out["phoneNumbers"] = nullptr;
    }
    out["presence"] = optionalText(presence);
    out["createdAt"] = optionalTime(createdAt);
    out["updatedAt"] = optionalTime(updatedAt);
    out["teamIds"] = teamIds ? Json(*teamIds) : Json(nullptr);
    out["supervisedTeamIds"] = supervisedTeamIds ? Json(*supervisedTeamIds) : Json(nullptr);
    out["presenceStatus"] = presenceStatusName(presenceStatus);
    return out;
}

Teammate Teammate::fromJson(const Json& map) {
    if (!map.is_object())
        throw TeammateFormatError("a teammate must be a map");
    Teammate t;
    if (!map.contains("id") || !map["id"].is_string())
        throw TeammateFormatError("\"id\" must be a text");
    t.id = map["id"].get<std::string>();
    t.firstName = readOptionalText(map, "firstName");
    t.lastName = readOptionalText(map, "lastName");
    t.email = readOptionalText(map, "email");
    t.role = readOptionalText(map, "role");
    t.extension = readOptionalText(map, "extension");
    t.timezone = readOptionalText(map, "timezone");
    t.emergencyAddress = readOptionalText(map, "emergencyAddress");
    t.emergencyPhoneNumber = readOptionalText(map, "emergencyPhoneNumber");
    t.imageUrl = readOptionalText(map, "imageUrl");
    if (present(map, "defaultPhoneNumber"))
        t.defaultPhoneNumber = PhoneNumber::fromJson(map["defaultPhoneNumber"]);
    if (present(map, "phoneNumbers")) {
        if (!map["phoneNumbers"].is_array())
            throw TeammateFormatError("\"phoneNumbers\" must be a list");
        std::vector<PhoneNumber> numbers;
        for (const auto& item : map["phoneNumbers"])
            numbers.push_back(PhoneNumber::fromJson(item));
        t.phoneNumbers = std::move(numbers);
    }
    t.presence = readOptionalText(map, "presence");
    t.createdAt = readOptionalTime(map, "createdAt");
    t.updatedAt = readOptionalTime(map, "updatedAt");
    t.teamIds = readTextList(map, "teamIds");
    t.supervisedTeamIds = readTextList(map, "supervisedTeamIds");
    if (present(map, "presenceStatus")) {
        const auto text = readText(map, "presenceStatus");
        if (text == "AVAILABLE")
            t.presenceStatus = TeammatePresenceStatus::AVAILABLE;
        else if (text == "BUSY")
            t.presenceStatus = TeammatePresenceStatus::BUSY;
        else if (text == "OFFLINE")
            t.presenceStatus = TeammatePresenceStatus::OFFLINE;
        else if (text == "NONE")
            t.presenceStatus = TeammatePresenceStatus::NONE;
        else
            throw TeammateFormatError("unknown presenceStatus \"" + text +
                                      "\"; supported values: AVAILABLE, BUSY, OFFLINE, NONE");
    }
    return t;
}

}  // namespace vennari::teammates
