// RNote: a call note keyed by its session id. Nothing reads or writes notes here yet; the file
// is opened and cleared with the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct RNote {
    using Text = std::optional<std::string>;

    std::string sessionId;
    Text callId;
    Text callCategory;
    Text participantId;
    Text notes;
    Text participantPhoneNumber;
    Text subject;
    Text interactionType;
    Text createdDateTime;
    Text vennariUser;
    Text contactId;

    static const storage::Schema<RNote>& schema();
    friend bool operator==(const RNote&, const RNote&) = default;
};

}  // namespace vennari
