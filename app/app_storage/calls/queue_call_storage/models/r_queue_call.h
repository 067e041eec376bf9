// The queue-calls file's record types: RQueueCall (one call that came through a call queue) and
// RVoicemailData, the voicemail a caller left in a queue, which nothing writes yet.
#pragma once

#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct QueueCall;

struct RVoicemailData {
    std::optional<std::string> voicemailMessageId;
    std::optional<std::string> storageId;
    std::optional<std::string> vmRecordingUrl;
    std::optional<double> vmRecordingDuration;
    std::optional<std::string> transcriptionTrackingId;
    std::optional<std::string> transcriptions;

    static const storage::Schema<RVoicemailData>& schema();
    friend bool operator==(const RVoicemailData&, const RVoicemailData&) = default;
};

struct RQueueCall {
    using Text = std::optional<std::string>;

    std::string createdAtId;
    std::string interactionId;
    std::string queueId;
    std::string queueName;
    std::string queueNumber;
    std::string status;
    std::optional<double> waitTime;
    Text id;
    Text agentName;
    Text agentNumber;
    Text contactId;
    Text contactName;
    std::string contactNumber;
    std::optional<double> length;
    Text callId;
    Text userId;
    storage::Timestamp createdAt{};
    std::optional<bool> isRecorded;
    double recordingDuration = 0;
    Text callRecordingUrl;
    Text storageId;
    Text callType;
    Text totalAgents;
    Text callTime;
    Text dateTime;
    std::optional<RVoicemailData> voicemailData;
    Text categoryId;
    Text category;
    std::optional<bool> consentGranted;

    static const storage::Schema<RQueueCall>& schema();
    QueueCall toEntity() const;
    friend bool operator==(const RQueueCall&, const RQueueCall&) = default;
};

RQueueCall toRQueueCall(const QueueCall& call);

}  // namespace vennari
