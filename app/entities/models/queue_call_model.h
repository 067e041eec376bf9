/*
 * Holds a queue-log row's raw values and derives display values from them on request; toEntity
 * passes the derived ones on, toJson the raw ones.
 */
#pragma once
// QueueCallModel: a row of the service's queue-log search as kept before it becomes a QueueCall.
#include "app/entities/models/queue_call.h"

namespace vennari {

struct QueueCallModel {
    OptText id;
    std::string queueId;
    std::string interactionId;
    std::string queueName;
    std::string queueNumber;
    std::string status;
    // A plain number, so a wait that was never set looks the same as one of 0; length below
    // behaves alike.
    std::int64_t waitTime = 0;
    OptText agentName;
    OptText agentNumber;
    OptText contactName;
    std::string contactNumber;
    std::int64_t length = 0;
    std::optional<ContactMapping> contactMapping;
    OptText callId;
    std::string userId;
    DateTime createdAt{};
    bool isRecorded = false;
    double recordingDuration = 0;
    OptText callRecordingUrl;
    OptText storageId;
    OptText callType;
    OptText totalAgents;
    OptText callTime;
    std::string dateTime;
    std::optional<Json> voicemailData;
    OptText categoryId;
    OptText category;
    std::optional<bool> consentGranted;

    // Caller means the agent members here, callee the contact members, whatever the call's
    // direction.
    std::string getCallerName() const;
    std::string getCallerPhoneNumber() const;
    std::string getContactId() const;
    std::string getCalleeName() const;
    std::string getCalleePhoneNumber() const;

    Json toJson() const;
    QueueCall toEntity() const;
};

}  // namespace vennari
