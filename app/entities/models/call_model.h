#pragma once
// CallModel: a row of the service's call-history search as kept before it becomes a Call;
// CallListResult: one page of that search.
#include <vector>

#include "app/entities/models/call.h"

namespace vennari {

struct CallModel {
    std::string id;
    std::string callId;
    std::string typename_;  // "__typename": the call type
    std::string status;
    OptText userId;
    bool recorded = false;
    std::string direction;
    std::optional<std::int64_t> duration;
    std::optional<double> recordingDuration;
    OptText transcribedText;
    std::string createdAt;  // local time, platform default text without zone
    std::string answeredAt;
    OptText callerPhoneNumber;
    OptText callerName;
    OptText calleePhoneNumber;
    OptText calleeName;
    OptText queueName;
    OptText interactionId;
    OptText deviceType;
    OptText phoneType;
    std::optional<ContactMapping> contactMapping;
    std::optional<CallUser> user;
    std::optional<CallUser> caller;
    std::optional<CallUser> callee;
    OptText categoryId;
    OptText category;
    std::optional<bool> consentGranted;

    Json toJson() const;
    // Throws JsonConversionError when createdAt does not parse.
    Call toEntity() const;
};

struct CallListResult {
    std::vector<CallModel> items;
    OptText csvData;
    std::int64_t totalCount = 0;

    Json toJson() const;
};

}  // namespace vennari
