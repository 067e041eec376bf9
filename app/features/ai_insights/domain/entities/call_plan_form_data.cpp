/*
 * Makes changed copies of a call plan, compares the content of two plans and derives the key a
 * plan is filed under, working from its arguments alone.
 */
#include "app/features/ai_insights/domain/entities/call_plan_form_data.h"

#include "app/utils/ascii_text.h"

namespace vennari {

// An outer none keeps the old value, while an outer value that holds none clears the field.
CallPlanFormData CallPlanFormData::copyWith(std::optional<std::string> newKey,
                                            std::optional<Text> newTemplateId,
                                            std::optional<std::optional<Time>> newUpdatedAt) const {
    CallPlanFormData copy = *this;
    if (newKey)
        copy.key = std::move(*newKey);
    if (newTemplateId)
        copy.templateId = std::move(*newTemplateId);
    if (newUpdatedAt)
        copy.updatedAt = *newUpdatedAt;
    return copy;
}

bool CallPlanFormData::sameContent(const CallPlanFormData& other) const {
    return callType == other.callType && teach == other.teach && learn == other.learn &&
           desiredOutcome == other.desiredOutcome;
}

std::string normalizePhoneKey(std::string_view phone) {
    std::string key;
    for (const char c : phone)
        if (ascii::isDigit(c) || c == '+')
            key += c;
    return key;
}

// An id of blanks counts as none: " " with "+1 (55)" gives "+155".
std::string resolveCallPlanKey(std::string_view contactId, std::string_view phone) {
    const auto id = ascii::trimmed(contactId);
    return id.empty() ? normalizePhoneKey(phone) : std::string(id);
}

}  // namespace vennari
