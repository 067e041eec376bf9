#pragma once
// Voicemail: one voicemail of the user. Immutable value; equality over all 25 fields.
#include "app/entities/models/contact_mapping.h"
#include "app/utils/name_parser.h"

namespace vennari {

struct Voicemail {
    std::string id;
    std::string userId;
    std::string customerId;
    std::optional<bool> isRead;
    std::optional<bool> isDeleted;
    OptText callerId;
    OptText callerIdName;
    OptText number;
    OptText numberName;
    std::optional<std::int64_t> emailSent;
    std::optional<std::int64_t> emailError;
    OptText accessKey;
    OptText storageId;
    std::optional<bool> transcribed;
    std::optional<std::int64_t> fileSize;
    std::int64_t duration = 0;  // seconds
    OptText transcribedText;
    std::optional<bool> enabled;
    OptText text;
    OptText type;
    OptText audioLink;
    std::optional<bool> voicemailToEmailAble;
    DateTime createdAt{};
    DateTime updatedAt{};
    std::optional<ContactMapping> contactMapping;

    bool operator==(const Voicemail&) const = default;
    // Fails (JsonConversionError) without id, userId, customerId, duration, createdAt or updatedAt.
    static Voicemail fromJson(const Json& map);
    // All 25 keys, null when absent.
    Json toJson() const;
    // A copy whose read flag is the given one, else the current one, else false.
    Voicemail copyWith(std::optional<bool> isRead = std::nullopt) const;
    NameParts getContactName() const;
};

}  // namespace vennari
