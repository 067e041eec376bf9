#pragma once
// QueueCall: one call that reached the user through a call queue. Immutable value; equality
// over all 30 fields.
#include <cstdint>

#include "app/entities/models/contact_mapping.h"

namespace vennari {

struct QueueCall {
    OptText id;
    std::string createdAtId;  // the store's key
    std::string queueId;
    std::string interactionId;
    std::string queueName;
    std::string queueNumber;
    std::string status;  // "COMPLETED" or "MISSED"
    std::optional<double> waitTime;
    OptText agentName;
    OptText agentNumber;
    OptText contactId;
    OptText contactName;
    std::string contactNumber;
    std::optional<std::int64_t> length;
    std::optional<ContactMapping> contactMapping;
    OptText callId;
    OptText userId;
    DateTime createdAt{};
    std::optional<bool> isRecorded;
    double recordingDuration = 0;
    OptText callRecordingUrl;
    OptText storageId;
    OptText callType;
    OptText totalAgents;
    OptText callTime;
    OptText dateTime;
    std::optional<Json> voicemailData;
    OptText categoryId;
    OptText category;
    std::optional<bool> consentGranted;

    bool operator==(const QueueCall&) const = default;
    bool isMissed() const { return status == "MISSED"; }
    // Every field under its own name in declaration order, absent ones as null, the creation
    // time as ISO-8601 text: the form a queue call travels in as a page's argument.
    Json toJson() const;
};

}  // namespace vennari
