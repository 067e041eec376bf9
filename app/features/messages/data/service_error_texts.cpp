/*
 * Sorts the service's failures by searching their raw text for known phrases, either to choose the
 * sentence shown to the user or to recognise a missing conversation.
 */
#include "app/features/messages/data/service_error_texts.h"

#include <string_view>

#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::string serviceErrorText(const std::string& failure, const std::string& fallback) {
    if (has(failure, "NOT_FOUND") && has(failure, "Channel not found"))
        return "Messages cannot be sent to this number.";
    if (has(failure, "NOT_FOUND") && has(failure, "createChannelMessage"))
        return "We are unable to send a message to this contact.";
    // The phrases below match in any letter case and must be written in lower case here; the codes
    // above match exactly.
    const std::string l = ascii::lower(failure);
    if (has(l, "contact not found") || has(l, "invalid contact") ||
        has(l, "contact has been deleted"))
        return "This contact is no longer available. Pick another recipient and try again.";
    if (has(l, "cannot archive") || has(l, "private channel"))
        return "This conversation is private and can't be deleted.";
    return fallback;
}

bool isConversationNotFound(const std::string& failure) {
    // A general server error counts only when the text also names threadMessages.
    return has(failure, "Failed to fetch Channel Details") || has(failure, "Channel not found") ||
           (has(failure, "threadMessages") && has(failure, "INTERNAL_SERVER_ERROR"));
}

}  // namespace vennari
