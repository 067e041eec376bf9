// CallPlanFormData: the call plan of one contact (or of one phone key) as the user fills it in
// and the service receives it, and the call-plan key under which it is looked up, stored and
// compared. Immutable value.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vennari {

struct CallPlanFormData {
    using Text = std::optional<std::string>;
    using Time = std::chrono::sys_time<std::chrono::microseconds>;

    std::string key;
    Text callType;  // "general", "sales", ... or a category name
    Text teach;
    Text learn;
    Text desiredOutcome;
    Text templateId;
    std::optional<Time> updatedAt;  // UTC

    // Only the key, the template and the time change: a plan's content is always carried over.
    CallPlanFormData copyWith(std::optional<std::string> newKey,
                              std::optional<Text> newTemplateId = std::nullopt,
                              std::optional<std::optional<Time>> newUpdatedAt = std::nullopt) const;
    // Same call type, teach, learn and desired outcome.
    bool sameContent(const CallPlanFormData& other) const;

    friend bool operator==(const CallPlanFormData&, const CallPlanFormData&) = default;
};

// The phone text with every character dropped that is neither an ASCII digit nor a plus sign.
std::string normalizePhoneKey(std::string_view phone);
// The trimmed contact id when there is one, else the phone key of the number.
std::string resolveCallPlanKey(std::string_view contactId, std::string_view phone);

}  // namespace vennari
