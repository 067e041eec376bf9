/*
 * Turns teammates and their phone numbers into JSON maps and back, and makes copies with a changed
 * presence. Both directions share two tables, one for the optional texts and one for the status
 * names, so a row added there is written and read alike. Writing puts in every key, with null for
 * an absent value, and the ordered map keeps them in the order of assignment. Reading treats a
 * missing optional key like a null one and throws TeammateFormatError for a value of the wrong
 * kind.
 */
#include "app/features/contacts/domain/entities/teammate.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/utils/date_time_text.h"

namespace vennari::teammates {

namespace {

using Json = nlohmann::ordered_json;

// The colleague's optional texts after its id, by their keys in the map, in the map's order:
// written and read alike.
constexpr std::pair<const char*, std::optional<std::string> Teammate::*> kDetailTexts[] = {
    {"firstName", &Teammate::firstName},
    {"lastName", &Teammate::lastName},
    {"email", &Teammate::email},
    {"role", &Teammate::role},
    {"extension", &Teammate::extension},
    {"timezone", &Teammate::timezone},
    {"emergencyAddress", &Teammate::emergencyAddress},
    {"emergencyPhoneNumber", &Teammate::emergencyPhoneNumber},
    {"imageUrl", &Teammate::imageUrl},
};

// Each presence status by its name in the map.
constexpr std::pair<TeammatePresenceStatus, const char*> kStatusNames[] = {
    {TeammatePresenceStatus::AVAILABLE, "AVAILABLE"},
    {TeammatePresenceStatus::BUSY, "BUSY"},
    {TeammatePresenceStatus::OFFLINE, "OFFLINE"},
    {TeammatePresenceStatus::NONE, "NONE"},
};

Json optionalText(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}
Json optionalTime(const std::optional<Timestamp>& value) {
    return value ? Json(toIso8601String(*value)) : Json(nullptr);
}

// The key is checked first because indexing a const map with a missing key is undefined in this
// JSON library.
bool present(const Json& map, const char* key) {
    return map.contains(key) && !map[key].is_null();
}

// Missing and null both give none, while an empty text is a value and is returned as such.
// readText and readOptionalTime build on this, so they share its type check.
std::optional<std::string> readOptionalText(const Json& map, const char* key) {
    if (!present(map, key))
        return std::nullopt;
    if (!map[key].is_string())
        throw TeammateFormatError(std::string("\"") + key + "\" must be a text");
    return map[key].get<std::string>();
}

// Required means present and not null; an empty text passes.
std::string readText(const Json& map, const char* key) {
    auto value = readOptionalText(map, key);
    if (!value)
        throw TeammateFormatError(std::string("\"") + key + "\" is missing");
    return *value;
}

// Text that cannot be parsed throws instead of counting as absent, so a damaged time is not
// silently lost.
std::optional<Timestamp> readOptionalTime(const Json& map, const char* key) {
    auto text = readOptionalText(map, key);
    if (!text)
        return std::nullopt;
    auto parsed = parseDateTime(*text);
    if (!parsed)
        throw TeammateFormatError(std::string("\"") + key + "\" is not a date-time: " + *text);
    return *parsed;
}

// The list itself may be null or missing, but a null inside it throws. An empty list stays an
// empty list.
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
    for (const auto& [known, name] : kStatusNames)
        if (known == status)
            return name;
    // Reached only for a value without a row in kStatusNames.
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

// `number`, `active`, `routingType` and `createdAt` are required; the other keys may be missing or
// null.
PhoneNumber PhoneNumber::fromJson(const Json& map) {
    if (!map.is_object())
        throw TeammateFormatError("a phone number must be a map");
    PhoneNumber out;
    out.number = readText(map, "number");
    // Needs `number` to be read first: a map with number "100" and no id gets the id "100". An id
    // that is an empty text is kept.
    out.id = readOptionalText(map, "id").value_or(out.number);
    // There is no default: a missing key, a null and a text such as "true" all throw.
    if (!map.contains("active") || !map["active"].is_boolean())
        throw TeammateFormatError("\"active\" must be a boolean");
    out.active = map["active"].get<bool>();
    out.name = readOptionalText(map, "name");
    out.routingType = readText(map, "routingType");
    out.routingData = readOptionalText(map, "routingData");
    out.routingLocationName = readOptionalText(map, "routingLocationName");
    // The shared reader allows absence, so the check after it is what makes this time required.
    auto created = readOptionalTime(map, "createdAt");
    if (!created)
        throw TeammateFormatError("\"createdAt\" is missing");
    out.createdAt = *created;
    out.updatedAt = readOptionalTime(map, "updatedAt");
    return out;
}

// Both values are replaced outright. Passing none clears the presence instead of keeping the old
// one, so a caller changing only the status must pass the current presence too.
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
    for (const auto& [key, member] : kDetailTexts)
        out[key] = optionalText(this->*member);
    out["defaultPhoneNumber"] = defaultPhoneNumber ? defaultPhoneNumber->toJson() : Json(nullptr);
    // An absent list is written as null and an empty one as [], which fromJson reads back as the
    // same two states.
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

// Fills a local teammate, so an error at any key leaves the caller with the exception and no
// half-read result.
Teammate Teammate::fromJson(const Json& map) {
    if (!map.is_object())
        throw TeammateFormatError("a teammate must be a map");
    Teammate t;
    if (!map.contains("id") || !map["id"].is_string())
        throw TeammateFormatError("\"id\" must be a text");
    t.id = map["id"].get<std::string>();
    // Each table row pairs a key with a member pointer, so this loop fills the same fields that
    // toJson writes from the table.
    for (const auto& [key, member] : kDetailTexts)
        t.*member = readOptionalText(map, key);
    if (present(map, "defaultPhoneNumber"))
        t.defaultPhoneNumber = PhoneNumber::fromJson(map["defaultPhoneNumber"]);
    if (present(map, "phoneNumbers")) {
        if (!map["phoneNumbers"].is_array())
            throw TeammateFormatError("\"phoneNumbers\" must be a list");
        std::vector<PhoneNumber> numbers;
        // One malformed number fails the whole teammate; entries are not skipped.
        for (const auto& item : map["phoneNumbers"])
            numbers.push_back(PhoneNumber::fromJson(item));
        t.phoneNumbers = std::move(numbers);
    }
    t.presence = readOptionalText(map, "presence");
    t.createdAt = readOptionalTime(map, "createdAt");
    t.updatedAt = readOptionalTime(map, "updatedAt");
    t.teamIds = readTextList(map, "teamIds");
    t.supervisedTeamIds = readTextList(map, "supervisedTeamIds");
    // A missing or null status leaves the field at its default and is not derived from `presence`.
    if (present(map, "presenceStatus")) {
        const auto text = readText(map, "presenceStatus");
        // The match is exact, so "BUSY" is accepted and "Busy" throws, unlike the service text
        // that statusOfServiceText reads without regard to case.
        const auto* known = std::find_if(std::begin(kStatusNames), std::end(kStatusNames),
                                         [&](const auto& entry) { return text == entry.second; });
        // The names in this message are written out by hand, so a new row in kStatusNames needs a
        // change here as well.
        if (known == std::end(kStatusNames))
            throw TeammateFormatError("unknown presenceStatus \"" + text +
                                      "\"; supported values: AVAILABLE, BUSY, OFFLINE, NONE");
        t.presenceStatus = known->first;
    }
    return t;
}

}  // namespace vennari::teammates
