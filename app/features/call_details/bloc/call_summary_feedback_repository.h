// CallSummaryFeedbackRepository: the user's thumbs-up or thumbs-down on a call's summary, kept
// once per call in the local store (the first feedback given for a call stays). Synchronous;
// UI thread. The store outlives the repository.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/utils/date_time_text.h"

namespace vennari {
class AppStorage;
struct RCallSummaryFeedback;
}  // namespace vennari

namespace vennari::call_details {

enum class CallSummaryFeedbackValue { positive, negative };

// "positive" or "negative" after trimming (letter case counts); anything else none.
std::optional<CallSummaryFeedbackValue> tryParseFeedback(std::string_view text);
const char* feedbackName(CallSummaryFeedbackValue value);

struct CallSummaryFeedbackRecord {
    std::string cdrCallId;
    CallSummaryFeedbackValue feedback = CallSummaryFeedbackValue::positive;
    std::optional<std::string> callId;
    std::optional<std::string> userId;
    std::optional<std::string> contactId;
    std::optional<std::string> interactionId;
    DateTime savedAt{};
    bool operator==(const CallSummaryFeedbackRecord&) const = default;
};

class CallSummaryFeedbackRepository {
public:
    explicit CallSummaryFeedbackRepository(AppStorage& storage) : _storage(storage) {}

    // None for an empty id, no stored row, or a stored text that is no feedback.
    std::optional<CallSummaryFeedbackRecord> getByCdrCallIdSync(const std::string& cdrCallId);
    // True only when this call stored the record.
    bool saveOnce(const CallSummaryFeedbackRecord& record);

private:
    AppStorage& _storage;
};

}  // namespace vennari::call_details
