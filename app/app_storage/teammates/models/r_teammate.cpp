#include "app/app_storage/teammates/models/r_teammate.h"

#include <QString>

#include "app/app_storage/object_db/database.h"
#include "app/features/contacts/teammates/domain/entities/teammate.h"

namespace vennari::teammates {

using storage::Key;
using storage::Schema;

const Schema<RPhoneNumber>& RPhoneNumber::schema() {
    using R = RPhoneNumber;
    static const Schema<R> s = Schema<R>("RPhoneNumber")
                                   .add("id", &R::id)
                                   .add("number", &R::number)
                                   .add("routingType", &R::routingType)
                                   .add("createdAt", &R::createdAt)
                                   .add("active", &R::active)
                                   .add("name", &R::name)
                                   .add("routingData", &R::routingData)
                                   .add("routingLocationName", &R::routingLocationName)
                                   .add("updatedAt", &R::updatedAt)
                                   .add("ownershipType", &R::ownershipType)
                                   .add("carrier", &R::carrier)
                                   .add("isSms", &R::isSms)
                                   .add("status", &R::status)
                                   .add("accountName", &R::accountName)
                                   .add("city", &R::city)
                                   .add("state", &R::state)
                                   .add("country", &R::country);
    return s;
}

const Schema<RTeammate>& RTeammate::schema() {
    using R = RTeammate;
    static const Schema<R> s = Schema<R>("RTeammate")
                                   .add("id", &R::id, Key::primary)
                                   .add("firstName", &R::firstName, Key::indexed)
                                   .add("lastName", &R::lastName, Key::indexed)
                                   .add("active", &R::active)
                                   .add("email", &R::email)
                                   .add("role", &R::role)
                                   .add("status", &R::status)
                                   .add("extension", &R::extension, Key::indexed)
                                   .add("timezone", &R::timezone)
                                   .add("emergencyAddress", &R::emergencyAddress)
                                   .add("emergencyPhoneNumber", &R::emergencyPhoneNumber)
                                   .add("imageUrl", &R::imageUrl)
                                   .add("defaultPhoneNumber", &R::defaultPhoneNumber)
                                   .add("phoneNumbers", &R::phoneNumbers)
                                   .add("presence", &R::presence)
                                   .add("presenceStatus", &R::presenceStatus)
                                   .add("createdAt", &R::createdAt, Key::indexed)
                                   .add("updatedAt", &R::updatedAt, Key::indexed)
                                   .add("teamIds", &R::teamIds)
                                   .add("supervisedTeamIds", &R::supervisedTeamIds);
    return s;
}

namespace {

RPhoneNumber toRecord(const PhoneNumber& number) {
    RPhoneNumber r;
    r.id = number.id;
    r.number = number.number;
    r.routingType = number.routingType;
    r.createdAt = number.createdAt;
    r.active = number.active;
    r.name = number.name;
    r.routingData = number.routingData;
    r.routingLocationName = number.routingLocationName;
    r.updatedAt = number.updatedAt;
    return r;
}

PhoneNumber toPhoneNumber(const RPhoneNumber& r) {
    return PhoneNumber{r.id,
                       r.active,
                       r.name,
                       r.number,
                       r.routingType,
                       r.routingData,
                       r.routingLocationName,
                       r.createdAt,
                       r.updatedAt};
}

}  // namespace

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
    return TeammatePresenceStatus::NONE;
}

Teammate RTeammate::toTeammate() const {
    Teammate t;
    t.id = id;
    t.firstName = firstName;
    t.lastName = lastName;
    t.email = email;
    t.role = role;
    t.extension = extension;
    t.timezone = timezone;
    t.emergencyAddress = emergencyAddress;
    t.emergencyPhoneNumber = emergencyPhoneNumber;
    t.imageUrl = imageUrl;
    if (defaultPhoneNumber)
        t.defaultPhoneNumber = toPhoneNumber(*defaultPhoneNumber);
    std::vector<PhoneNumber> numbers;
    numbers.reserve(phoneNumbers.size());
    for (const auto& number : phoneNumbers)
        numbers.push_back(toPhoneNumber(number));
    t.phoneNumbers = std::move(numbers);
    t.presence = presence;
    t.createdAt = createdAt;
    t.updatedAt = updatedAt;
    t.teamIds = teamIds;
    t.supervisedTeamIds = supervisedTeamIds;
    t.presenceStatus = mapPresenceStatusFromString(presenceStatus);
    return t;
}

RTeammate Teammate::toRTeammate() const {
    RTeammate r;
    r.id = id;
    r.firstName = firstName;
    r.lastName = lastName;
    r.email = email;
    r.role = role;
    r.extension = extension;
    r.timezone = timezone;
    r.emergencyAddress = emergencyAddress;
    r.emergencyPhoneNumber = emergencyPhoneNumber;
    r.imageUrl = imageUrl;
    r.presence = presence;
    r.createdAt = createdAt;
    r.updatedAt = updatedAt;
    if (defaultPhoneNumber)
        r.defaultPhoneNumber = toRecord(*defaultPhoneNumber);
    if (phoneNumbers)
        for (const auto& number : *phoneNumbers)
            r.phoneNumbers.push_back(toRecord(number));
    if (teamIds)
        r.teamIds = *teamIds;
    if (supervisedTeamIds)
        r.supervisedTeamIds = *supervisedTeamIds;
    return r;
}

}  // namespace vennari::teammates
