// CallDetailsRemoteDatasource: what the call details page reads from the service about one
// call: the call record, the recording address, the transcription, the AI summary, the earlier
// summaries of the same contact and the call note. Every read answers a value or "none"; a
// failure is logged without the addresses it carries. The GraphQL implementation is
// CallDetailsGraphqlDatasource; tests bind their own. UI thread only.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/entities/models/call.h"
#include "app/entities/models/historical_summary.h"
#include "app/entities/models/note.h"
#include "app/entities/models/transcribed_paragraph.h"
#include "app/features/history/data/call_activity/history_context.h"

namespace vennari::graphql {
struct CallSummary;
}

namespace vennari::call_details {

// An AI summary as the service's CallSummary answers it, its paragraphs read from the text that
// holds them: the one reading of that answer, for the call details and the application's feeds.
HistoricalSummary historicalSummaryFrom(const graphql::CallSummary& item);

// The transcription as the service answered it: its status text ("COMPLETED", "IN_PROGRESS",
// ...) and its paragraphs, possibly none.
struct TranscriptionAnswer {
    std::string status;
    std::vector<TranscribedParagraph> paragraphs;
    bool operator==(const TranscriptionAnswer&) const = default;
};

class CallDetailsRemoteDatasource {
public:
    virtual ~CallDetailsRemoteDatasource() = default;
    // The call whose record id ("user_call_data_id") or platform call id ("call_id") is `id`,
    // as far as the service lets the user see it; none when it answers no row.
    virtual QCoro::Task<std::optional<Call>> getCallDetails(std::string id) = 0;
    // The queue interaction with this id as a call (the queue-log row, with its voicemail).
    virtual QCoro::Task<std::optional<Call>> getQueueCallDetails(std::string interactionId) = 0;
    // The queue call that a link's `id` names, by its record id, platform call id or
    // interaction id, as far as the service lets the user see it; none when it answers no row.
    virtual QCoro::Task<std::optional<Call>> getLinkedQueueCall(std::string id) = 0;
    virtual QCoro::Task<std::optional<std::string>> getCallRecordingUrl(std::string cdrCallId) = 0;
    virtual QCoro::Task<std::optional<TranscriptionAnswer>> getTranscription(std::string cdrCallId,
                                                                             bool checkStatus) = 0;
    // None when the service has no summary for the call or refuses it.
    virtual QCoro::Task<std::optional<HistoricalSummary>> getCallSummary(
        std::string cdrCallId, std::optional<std::string> contactId) = 0;
    virtual QCoro::Task<std::vector<HistoricalSummary>> getHistoricalSummary(
        std::optional<std::string> contactId, std::optional<std::string> phoneNumber,
        std::vector<std::string> userIds) = 0;
    // None when the read failed (refused or unreachable); a call without a note answers a note
    // with the asked session id and empty text.
    virtual QCoro::Task<std::optional<Note>> getCallNotes(std::string sessionId) = 0;
    // The transcription text of an abandoned queue call's voicemail (a JSON list of
    // paragraphs); none when it has none or the read failed.
    virtual QCoro::Task<std::optional<std::string>> getQueueVoicemail(
        std::string interactionId) = 0;
    // The length in seconds of the WAV recording at `url`, read from its first 64 bytes; 0 when
    // it cannot be read.
    virtual QCoro::Task<double> getWavDuration(std::string url) = 0;
};

class CallDetailsGraphqlDatasource final : public CallDetailsRemoteDatasource {
public:
    explicit CallDetailsGraphqlDatasource(HistoryContext context) : _context(std::move(context)) {}

    QCoro::Task<std::optional<Call>> getCallDetails(std::string id) override;
    QCoro::Task<std::optional<Call>> getQueueCallDetails(std::string interactionId) override;
    QCoro::Task<std::optional<Call>> getLinkedQueueCall(std::string id) override;
    QCoro::Task<std::optional<std::string>> getCallRecordingUrl(std::string cdrCallId) override;
    QCoro::Task<std::optional<TranscriptionAnswer>> getTranscription(std::string cdrCallId,
                                                                     bool checkStatus) override;
    QCoro::Task<std::optional<HistoricalSummary>> getCallSummary(
        std::string cdrCallId, std::optional<std::string> contactId) override;
    QCoro::Task<std::vector<HistoricalSummary>> getHistoricalSummary(
        std::optional<std::string> contactId, std::optional<std::string> phoneNumber,
        std::vector<std::string> userIds) override;
    QCoro::Task<std::optional<Note>> getCallNotes(std::string sessionId) override;
    QCoro::Task<std::optional<std::string>> getQueueVoicemail(std::string interactionId) override;
    QCoro::Task<double> getWavDuration(std::string url) override;

private:
    // Whether a look-up of `id` may go out: a signed-in user and an id. Throws when the token
    // names no user, which the caller logs as its own failure.
    QCoro::Task<bool> mayLookUp(std::string id);
    HistoryContext _context;
};

// The paragraphs of a voicemail transcription text (a JSON list of paragraph maps), every one
// of them in order; none when the text is not such a list.
std::optional<std::vector<TranscribedParagraph>> voicemailParagraphs(const std::string& text);

// The length in seconds a canonical WAV header tells: the "data" chunk's size (bytes 40-43)
// over the byte rate (bytes 28-31), both little-endian; 0 for fewer than 44 bytes or a zero
// byte rate.
double wavHeaderSeconds(const QByteArray& header);

// A route's "call_data" map that holds a queue-list row (QueueCall::toJson) rather than a call.
bool isQueueCallMap(const Json& map);

// The call entity that a route's "call_data" map holds (Call::toJson); none when it is not one.
std::optional<Call> callFromRouteMap(const Json& map);

}  // namespace vennari::call_details
