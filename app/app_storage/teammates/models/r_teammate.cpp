#include "app/app_storage/teammates/models/r_teammate.h"

#include <QString>

#include "app/app_storage/object_db/database.h"
#include "app/app_storage/object_db/record_fields.h"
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
    return TeammatePresenceStatus::NONE;
}

namespace {

using storage::RecordFields;

const RecordFields<PhoneNumber, RPhoneNumber>& phoneNumberFields() {
    using P = PhoneNumber;
    using R = RPhoneNumber;
    static const RecordFields<P, R> f = RecordFields<P, R>()
                                            .add(&P::id, &R::id)
                                            .add(&P::active, &R::active)
                                            .add(&P::name, &R::name)
                                            .add(&P::number, &R::number)
                                            .add(&P::routingType, &R::routingType)
                                            .add(&P::routingData, &R::routingData)
                                            .add(&P::routingLocationName, &R::routingLocationName)
                                            .add(&P::createdAt, &R::createdAt)
                                            .add(&P::updatedAt, &R::updatedAt);
    return f;
}

std::optional<RPhoneNumber> storedNumber(const std::optional<PhoneNumber>& n) {
    return n ? std::optional(phoneNumberFields().toRecord(*n)) : std::nullopt;
}
std::optional<PhoneNumber> entityNumber(const std::optional<RPhoneNumber>& r) {
    return r ? std::optional(phoneNumberFields().toEntity(*r)) : std::nullopt;
}

// An absent list is stored empty; a loaded teammate always has its (maybe empty) list.
std::vector<RPhoneNumber> storedNumbers(const std::optional<std::vector<PhoneNumber>>& numbers) {
    std::vector<RPhoneNumber> out;
    if (numbers)
        for (const auto& n : *numbers)
            out.push_back(phoneNumberFields().toRecord(n));
    return out;
}
std::optional<std::vector<PhoneNumber>> entityNumbers(const std::vector<RPhoneNumber>& records) {
    std::vector<PhoneNumber> out;
    out.reserve(records.size());
    for (const auto& r : records)
        out.push_back(phoneNumberFields().toEntity(r));
    return out;
}

std::vector<std::string> storedIds(const std::optional<std::vector<std::string>>& ids) {
    return ids.value_or(std::vector<std::string>{});
}
std::optional<std::vector<std::string>> entityIds(const std::vector<std::string>& ids) {
    return ids;
}

const RecordFields<Teammate, RTeammate>& teammateFields() {
    using T = Teammate;
    using R = RTeammate;
    static const RecordFields<T, R> f =
        RecordFields<T, R>()
            .add(&T::id, &R::id)
            .add(&T::firstName, &R::firstName)
            .add(&T::lastName, &R::lastName)
            .add(&T::email, &R::email)
            .add(&T::role, &R::role)
            .add(&T::extension, &R::extension)
            .add(&T::timezone, &R::timezone)
            .add(&T::emergencyAddress, &R::emergencyAddress)
            .add(&T::emergencyPhoneNumber, &R::emergencyPhoneNumber)
            .add(&T::imageUrl, &R::imageUrl)
            .add(&T::defaultPhoneNumber, &R::defaultPhoneNumber, storedNumber, entityNumber)
            .add(&T::phoneNumbers, &R::phoneNumbers, storedNumbers, entityNumbers)
            .add(&T::presence, &R::presence)
            .add(&T::createdAt, &R::createdAt)
            .add(&T::updatedAt, &R::updatedAt)
            .add(&T::teamIds, &R::teamIds, storedIds, entityIds)
            .add(&T::supervisedTeamIds, &R::supervisedTeamIds, storedIds, entityIds)
            // Read from the record, never carried into it.
            .add(&T::presenceStatus, &R::presenceStatus, nullptr, mapPresenceStatusFromString);
    return f;
}

}  // namespace

Teammate RTeammate::toTeammate() const {
    return teammateFields().toEntity(*this);
}

RTeammate Teammate::toRTeammate() const {
    return teammateFields().toRecord(*this);
}

}  // namespace vennari::teammates
