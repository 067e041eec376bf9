// CallPlanFormData: the call plan of one contact (or of one phone key) as the user fills it in
// and the service receives it, and the call-plan key under which it is looked up, stored and
// compared. Immutable value.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

namespace call_plan_call_type {
// "general" -> "General Call", "sales" -> "Sales Call", "interview" -> "Candidate Interview",
// "followup" -> "Follow-up", "screening" -> "Call Screening", compared exactly; any other text
// (a category name, the empty text) is its own label.
std::string label(const std::string& key);
}  // namespace call_plan_call_type

// The phone text with every character dropped that is neither an ASCII digit nor a plus sign.
std::string normalizePhoneKey(std::string_view phone);
// The trimmed contact id when there is one, else the phone key of the number.
std::string resolveCallPlanKey(std::string_view contactId, std::string_view phone);
// The plan key, the phone key and the phone key's other form (with or without its leading
// plus), in this order, without empty or repeated entries.
std::vector<std::string> callPlanLookupKeys(std::string_view contactId, std::string_view phone);
// Equal call types once a key is read as its label, and equal texts once trimmed (none counting
// as empty); key and template do not count.
bool callPlanContentEqual(const CallPlanFormData& a, const CallPlanFormData& b);
// The remote plan wins when the contents differ; equal contents keep the local plan, which takes
// the remote template id when it has none of its own.
std::optional<CallPlanFormData> pickAuthoritativeCallPlan(
    const std::optional<CallPlanFormData>& local, const std::optional<CallPlanFormData>& remote);
// A plan row's status word: lower-cased and trimmed, runs of blanks, "_" and "-" removed, then
// tested for its start ("Executed", "EXECUTED_OK", "deleted - by user").
bool isExecutedCallPlanStatus(const std::optional<std::string>& status);
bool isDeletedCallPlanStatus(const std::optional<std::string>& status);

}  // namespace vennari
