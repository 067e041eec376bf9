/*
 * Works out which keys a call plan can be looked up by, whether two copies of a plan say the same,
 * and which copy to use. Keys come from the contact id and the phone number, reduced to digits and
 * plus signs. pickAuthoritativeCallPlan chooses between the local and the remote plan by comparing
 * normalised text, so outer spaces and a call type given as key or label make no difference to it.
 */
#include "app/features/assistant/domain/entities/call_plan_form_data.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "app/utils/ascii_text.h"

namespace vennari {

CallPlanFormData CallPlanFormData::copyWith(std::optional<std::string> newKey,
                                            std::optional<Text> newTemplateId,
                                            std::optional<std::optional<Time>> newUpdatedAt) const {
    CallPlanFormData copy = *this;
    if (newKey)
        copy.key = std::move(*newKey);
    if (newTemplateId)
        copy.templateId = std::move(*newTemplateId);
    // The outer optional says whether to change updatedAt and the inner one may be empty: none
    // keeps the time, a value holding none clears it.
    if (newUpdatedAt)
        copy.updatedAt = *newUpdatedAt;
    return copy;
}

// Compares the fields exactly as stored, unlike callPlanContentEqual, which trims them and maps
// the call type first.
bool CallPlanFormData::sameContent(const CallPlanFormData& other) const {
    return callType == other.callType && teach == other.teach && learn == other.learn &&
           desiredOutcome == other.desiredOutcome;
}

std::string normalizePhoneKey(std::string_view phone) {
    std::string key;
    // A plus is kept wherever it stands: "+1 (20) 3" gives "+1203", and text without digits or
    // plus gives an empty key.
    for (const char c : phone)
        if (ascii::isDigit(c) || c == '+')
            key += c;
    return key;
}

std::string resolveCallPlanKey(std::string_view contactId, std::string_view phone) {
    const auto id = ascii::trimmed(contactId);
    return id.empty() ? normalizePhoneKey(phone) : std::string(id);
}

namespace call_plan_call_type {
std::string label(const std::string& key) {
    static const std::map<std::string, std::string> labels = {{"general", "General Call"},
                                                              {"sales", "Sales Call"},
                                                              {"interview", "Candidate Interview"},
                                                              {"followup", "Follow-up"},
                                                              {"screening", "Call Screening"}};
    const auto it = labels.find(key);
    return it == labels.end() ? key : it->second;
}
}  // namespace call_plan_call_type

std::vector<std::string> callPlanLookupKeys(std::string_view contactId, std::string_view phone) {
    std::vector<std::string> keys;
    auto add = [&keys](std::string key) {
        if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(std::move(key));
    };
    // With contact "c7" and phone "+1 20" the keys are "c7", "+120" and "120". With a blank
    // contact the first two are equal and add drops the repeat.
    add(resolveCallPlanKey(contactId, phone));
    const auto phoneKey = normalizePhoneKey(phone);
    add(phoneKey);
    if (!phoneKey.empty())
        add(phoneKey.front() == '+' ? phoneKey.substr(1) : "+" + phoneKey);
    return keys;
}

namespace {

std::string normalizedCallType(const std::optional<std::string>& type) {
    const auto key = ascii::trim(type.value_or(""));
    return key.empty() ? key : call_plan_call_type::label(key);
}

// Drops case, spaces, underscores and hyphens, so "Executed_With-Note" becomes "executedwithnote"
// and counts as executed in the prefix test below.
std::string statusWord(const std::optional<std::string>& status) {
    std::string word;
    for (const char c : ascii::trim(status.value_or("")))
        if (!ascii::isSpace(c) && c != '_' && c != '-')
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

}  // namespace

bool callPlanContentEqual(const CallPlanFormData& a, const CallPlanFormData& b) {
    return normalizedCallType(a.callType) == normalizedCallType(b.callType) &&
           ascii::trim(a.teach.value_or("")) == ascii::trim(b.teach.value_or("")) &&
           ascii::trim(a.learn.value_or("")) == ascii::trim(b.learn.value_or("")) &&
           ascii::trim(a.desiredOutcome.value_or("")) == ascii::trim(b.desiredOutcome.value_or(""));
}

std::optional<CallPlanFormData> pickAuthoritativeCallPlan(
    const std::optional<CallPlanFormData>& local, const std::optional<CallPlanFormData>& remote) {
    if (!remote)
        return local;
    if (!local || !callPlanContentEqual(*local, *remote))
        return remote;
    // The contents are equal here, so local stays; only a blank template id is filled from remote,
    // and key and updatedAt remain local's.
    if (ascii::trim(local->templateId.value_or("")).empty() &&
        !ascii::trim(remote->templateId.value_or("")).empty())
        return local->copyWith(std::nullopt, remote->templateId);
    return local;
}

bool isExecutedCallPlanStatus(const std::optional<std::string>& status) {
    return statusWord(status).rfind("executed", 0) == 0;
}

bool isDeletedCallPlanStatus(const std::optional<std::string>& status) {
    return statusWord(status).rfind("deleted", 0) == 0;
}

}  // namespace vennari
