// The voicemails file's record types. Nothing converts them to entities; the file is opened
// and cleared with the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

// Plain value types for stored voicemails and for contact id and name pairs, each with a static
// schema() that maps its members to stored properties. Optional members can tell an absent value
// from an empty text, a zero or false.
struct RVoicemail {
    using Text = std::optional<std::string>;

    std::string id;
    std::string userId;
    std::string customerId;
    std::optional<bool> isRead;
    std::optional<bool> isDeleted;
    Text callerId;
    Text callerIdName;
    Text number;
    Text numberName;
    std::optional<int64_t> emailSent;
    std::optional<int64_t> emailError;
    Text accessKey;
    Text storageId;
    std::optional<bool> transcribed;
    std::optional<int64_t> fileSize;
    // Duration is not optional, so a record without a known length reads as 0.
    int64_t duration = 0;
    Text transcribedText;
    storage::Timestamp createdAt{};
    storage::Timestamp updatedAt{};
    Text contactId;
    Text contactName;

    static const storage::Schema<RVoicemail>& schema();
    // Compares every member, so two copies of one voicemail differ once isRead does.
    friend bool operator==(const RVoicemail&, const RVoicemail&) = default;
};

struct RContactMapping {
    using Text = std::optional<std::string>;

    Text contactId;
    Text contactName;

    static const storage::Schema<RContactMapping>& schema();
    friend bool operator==(const RContactMapping&, const RContactMapping&) = default;
};

}  // namespace vennari
