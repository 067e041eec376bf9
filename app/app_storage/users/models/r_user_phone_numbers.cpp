#include "app/app_storage/users/models/r_user_phone_numbers.h"

#include "app/app_storage/object_db/database.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari::user_phone_numbers {

using storage::Key;
using storage::Schema;

const Schema<RPhoneNumber>& RPhoneNumber::schema() {
    using R = RPhoneNumber;
    static const Schema<R> s = Schema<R>("RPhoneNumber")
                                   .add("id", &R::id, Key::primary)
                                   .add("number", &R::number)
                                   .add("routingType", &R::routingType)
                                   .add("createdAt", &R::createdAt)
                                   .add("active", &R::active)
                                   .add("name", &R::name)
                                   .add("routingData", &R::routingData)
                                   .add("routingLocationName", &R::routingLocationName)
                                   .add("updatedAt", &R::updatedAt)
                                   .add("ownershipType", &R::ownershipType);
    return s;
}

const Schema<RUserPhoneNumbers>& RUserPhoneNumbers::schema() {
    using R = RUserPhoneNumbers;
    static const Schema<R> s = Schema<R>("RUserPhoneNumbers")
                                   .add("userId", &R::userId, Key::primary)
                                   .add("phoneNumbers", &R::phoneNumbers);
    return s;
}

graphql::PhoneNumber RPhoneNumber::toSchemaPhoneNumber() const {
    using graphql::PhoneNumberOwnershipType;
    using graphql::PhoneNumberRoutingType;
    graphql::PhoneNumber out{};
    out.id = id;
    out.active = active;
    out.name = name;
    out.number = number;
    // Exact names only; "Unknown" is a name too, any other text is taken as not routed.
    out.routingType = routingType == "Unknown"
                          ? PhoneNumberRoutingType::Unknown
                          : graphql::fromJsonPhoneNumberRoutingType(routingType);
    if (out.routingType == PhoneNumberRoutingType::Unknown && routingType != "Unknown")
        out.routingType = PhoneNumberRoutingType::NOT_ROUTED;
    out.routingData = routingData;
    out.routingLocationName = routingLocationName;
    out.createdAt = graphql::DateTime{createdAt, true};
    if (updatedAt)
        out.updatedAt = graphql::DateTime{*updatedAt, true};
    if (ownershipType)
        out.ownershipType = graphql::fromJsonPhoneNumberOwnershipType(*ownershipType);
    return out;
}

}  // namespace vennari::user_phone_numbers
