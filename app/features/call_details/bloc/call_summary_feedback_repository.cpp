/*
 * Turns a call's feedback between the local store's text row and the typed record, with the call's
 * record id as the key both ways. Saving looks for a stored row first and adds one only when there
 * is none; reading passes the row's text back through the parser, so a text it does not know reads
 * as no feedback.
 */
#include "app/features/call_details/bloc/call_summary_feedback_repository.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/call_summary_feedback.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari::call_details {
namespace {}  // namespace

std::optional<CallSummaryFeedbackValue> tryParseFeedback(std::string_view text) {
    const auto t = ascii::trimmed(text);
    if (t == "positive")
        return CallSummaryFeedbackValue::positive;
    if (t == "negative")
        return CallSummaryFeedbackValue::negative;
    return std::nullopt;
}

// The texts must stay the ones tryParseFeedback accepts: saveOnce stores this text and
// getByCdrCallIdSync parses it back, so a changed spelling here alone would make new rows read as
// none.
const char* feedbackName(CallSummaryFeedbackValue value) {
    return value == CallSummaryFeedbackValue::positive ? "positive" : "negative";
}

std::optional<CallSummaryFeedbackRecord> CallSummaryFeedbackRepository::getByCdrCallIdSync(
    const std::string& cdrCallId) {
    if (cdrCallId.empty())
        return std::nullopt;
    const auto row = _storage.getCallSummaryFeedbackByCdrCallId(cdrCallId);
    if (!row)
        return std::nullopt;
    const auto value = tryParseFeedback(row->feedback);
    if (!value)
        return std::nullopt;
    // Filled by position, so the order must follow the record's fields: callId, userId, contactId,
    // interactionId. All four are optional strings, and a swapped pair would still compile.
    return CallSummaryFeedbackRecord{row->cdrCallId,        *value,         row->callId,
                                     row->userId,           row->contactId, row->interactionId,
                                     DateTime(row->savedAt)};
}

bool CallSummaryFeedbackRepository::saveOnce(const CallSummaryFeedbackRecord& record) {
    if (record.cdrCallId.empty())
        return false;
    // A second feedback never reaches the write: after a stored "positive", a "negative" for the
    // same call returns false and leaves the row as it was.
    if (const auto stored = _storage.getCallSummaryFeedbackByCdrCallId(record.cdrCallId)) {
        Log::d("[CallSummaryFeedback] step=already-saved cdrCallId=" + record.cdrCallId +
               " existing=" + stored->feedback);
        return false;
    }
    RCallSummaryFeedback row;
    row.cdrCallId = record.cdrCallId;
    row.feedback = feedbackName(record.feedback);
    row.savedAt = record.savedAt;
    row.callId = record.callId;
    row.contactId = record.contactId;
    row.interactionId = record.interactionId;
    row.userId = record.userId;
    // The store can still turn the row down; the caller then gets false, as for a call that
    // already has feedback, and only the log tells the two apart.
    if (_storage.addCallSummaryFeedback(row)) {
        Log::d("[CallSummaryFeedback] step=saved cdrCallId=" + record.cdrCallId +
               " callId=" + record.callId.value_or("") + " feedback=" + row.feedback);
        return true;
    }
    Log::d("[CallSummaryFeedback] step=save-rejected cdrCallId=" + record.cdrCallId);
    return false;
}

}  // namespace vennari::call_details
