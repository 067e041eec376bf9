/*
 * Copies a stored phone number record field by field into the GraphQL PhoneNumber, turning its
 * routing and ownership texts into enum values on the way.
 */
#include "app/app_storage/generated/records/user_phone_numbers.h"

#include "app/app_storage/object_db/database.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari::user_phone_numbers {

graphql::PhoneNumber RPhoneNumber::toSchemaPhoneNumber() const {
    using graphql::PhoneNumberOwnershipType;
    using graphql::PhoneNumberRoutingType;
    // The braces give every field a defined start value, which the fields set only under a
    // condition below rely on.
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
    // An absent ownership text leaves the field as initialised. A text that is present takes
    // whatever the parser returns, with no fallback like the routing type's.
    if (ownershipType)
        out.ownershipType = graphql::fromJsonPhoneNumberOwnershipType(*ownershipType);
    return out;
}

}  // namespace vennari::user_phone_numbers
