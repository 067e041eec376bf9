// RCall: one call of the signed-in user's history in the calls file, with the call entity's
// conversions both ways.
#pragma once

#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct Call;

struct RCall {
    using Text = std::optional<std::string>;

    std::string callId;
    std::string id;
    std::string typeName;
    std::string status;
    std::string direction;
    bool isRecorded = false;
    std::optional<double> duration;
    storage::Timestamp createdAt{};
    Text callerPhoneNumber;
    Text calleePhoneNumber;
    std::optional<double> recordingDuration;
    Text contactId;
    Text contactName;
    Text transcribedText;
    Text userId;
    Text answeredAt;
    Text callerName;
    Text calleeName;
    Text queueName;
    Text interactionId;
    Text deviceType;
    Text phoneType;
    Text categoryId;
    Text category;
    std::optional<bool> consentGranted;

    static const storage::Schema<RCall>& schema();
    Call toEntity() const;
    friend bool operator==(const RCall&, const RCall&) = default;
};

RCall toRCall(const Call& call);

}  // namespace vennari
