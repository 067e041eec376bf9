/*
 * Reads a call's parts from the service and turns the answers into the app's entities. The link
 * look-ups first check the login and then search the logs by any id the link may carry; the
 * recording, transcription, summary and note reads go straight to their own requests. These
 * methods catch and log a failure and answer none or an empty list, so a caller sees no exception
 * from them. Queue call parts go through QueueCallService instead, and a voicemail's length comes
 * from a plain HTTP read of the first bytes of its audio.
 */
#include "app/features/call_details/data/call_details_remote_datasource.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <cstdint>
#include <exception>
#include <initializer_list>

#include <qcoro/qcoronetworkreply.h>
#include <stdexcept>
#include <vector>

#include "app/extensions/call_model_helper.h"
#include "app/extensions/queue_call_model_helper.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/history/data/call_activity/call_service.h"
#include "app/features/history/data/call_activity/queue_call_service.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"

namespace vennari::call_details {
namespace {

using graphql::InputReportDimensionFilter;

// The "OR" belongs to the filter that follows another one; without orJoined the field is left out
// of the input altogether.
InputReportDimensionFilter dimension(std::string name, std::string value, bool orJoined) {
    return InputReportDimensionFilter(
        {.dimension = std::move(name),
         .logical_op = orJoined ? std::optional<std::string>("OR") : std::nullopt,
         .values = std::vector<std::string>{std::move(value)}});
}

// The first row of a `type` log with `id` in any of `dimensions`: a link may carry any of a
// call's ids.
graphql::InputLogsFilterInput rowWithId(graphql::LogsType type, const std::string& id,
                                        std::initializer_list<const char*> dimensions) {
    std::vector<InputReportDimensionFilter> filters;
    // The list is still empty for the first name, so only later filters get the "OR": for
    // {"user_call_data_id", "call_id"} the first has no operator and the second has "OR", which
    // matches a row carrying the id in either place.
    for (const char* name : dimensions)
        filters.push_back(dimension(name, id, !filters.empty()));
    return graphql::InputLogsFilterInput(
        {.type = type,
         .filter = graphql::InputReportFilter({.dimensionFilters = std::move(filters)}),
         .pagination = graphql::InputPagination({.rows = 1, .pgnum = 1})});
}

// A queue call's part, read by its interaction id; none without one.
template <class Answer>
QCoro::Task<std::optional<Answer>> askQueueService(
    HistoryContext context, std::string interactionId,
    QCoro::Task<std::optional<Answer>> (QueueCallService::*read)(std::string)) {
    if (interactionId.empty())
        co_return std::nullopt;
    // The service lives in this coroutine's frame, so awaiting the read here keeps it alive until
    // the answer is in. Returning the read's task instead would destroy the service while its read
    // may still be running.
    QueueCallService service(std::move(context));
    auto pending = (service.*read)(std::move(interactionId));
    co_return co_await std::move(pending);
}

graphql::CustomQueryOptions policy(graphql::FetchPolicy fetch) {
    return graphql::CustomQueryOptions({.fetchPolicy = fetch});
}

}  // namespace

// Copies field by field, leaving the defaults where the service sent nothing. The status and
// direction enums become their schema texts.
HistoricalSummary historicalSummaryFrom(const graphql::CallSummary& item) {
    HistoricalSummary summary;
    if (item.status)
        summary.status = Status{graphql::toString(*item.status)};
    summary.summary = item.summary;
    if (item.contact)
        summary.contact = {item.contact->firstName, item.contact->lastName};
    if (item.agent)
        summary.agent = {item.agent->firstName, item.agent->lastName};
    summary.vennariUserId = item.vennariUserId;
    summary.id = item.id;
    if (item.direction)
        summary.direction = Status{graphql::toString(*item.direction)};
    summary.localCallerIdNumber = item.localCallerIdNumber;
    summary.remoteCallerIdNumber = item.remoteCallerIdNumber;
    summary.recordingId = item.recordingId;
    summary.duration = item.duration;
    // A missing time becomes the text "null", not an empty string, so a test for emptiness does
    // not find it.
    summary.createdAt =
        item.createdAt ? toIso8601String(item.createdAt->instant) : std::string("null");
    // The paragraphs arrive as a text holding a JSON list.
    if (item.paragraphs && !item.paragraphs->empty()) {
        // With the last argument false, a malformed text gives a discarded value instead of an
        // exception; that is no array, so the summary keeps its other fields and has no
        // paragraphs.
        const Json list = Json::parse(*item.paragraphs, nullptr, false);
        if (list.is_array())
            for (const auto& p : list)
                if (p.is_object())
                    summary.paragraphs.push_back(TranscribedParagraph::fromJson(p));
    }
    return summary;
}

// Paragraphs that happen to have the same number of words are different paragraphs: all are
// kept.
std::optional<std::vector<TranscribedParagraph>> voicemailParagraphs(const std::string& text) {
    // None means the text is not a readable list, while "[]" gives a list with no paragraphs;
    // callers can tell the two apart.
    const Json list = Json::parse(text, nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    // Times of whole seconds may come as integers; they are times all the same.
    const auto asReal = [](Json& map) {
        for (const char* key : {"start", "end"})
            if (map.contains(key) && map[key].is_number_integer())
                map[key] = map[key].get<double>();
    };
    std::vector<TranscribedParagraph> out;
    try {
        // Each element is copied because asReal rewrites it in place and the list is const. For
        // example {"start": 3, "sentences": [{"end": 5}]} becomes 3.0 and 5.0 before fromJson sees
        // it; times that already have a fraction are left alone.
        for (Json p : list) {
            if (!p.is_object())
                continue;
            asReal(p);
            if (p.contains("sentences") && p["sentences"].is_array())
                for (auto& sentence : p["sentences"])
                    if (sentence.is_object())
                        asReal(sentence);
            out.push_back(TranscribedParagraph::fromJson(p));
        }
    } catch (const std::exception& e) {
        Log::d(std::string("CallDetailsRemoteDatasource: voicemail transcription unreadable: ") +
               e.what());
        // One paragraph that fromJson refuses drops the whole transcription, whereas an element
        // that is no object is merely skipped.
        return std::nullopt;
    }
    return out;
}

QCoro::Task<std::optional<std::string>> CallDetailsGraphqlDatasource::getQueueVoicemail(
    std::string interactionId) {
    // Not a coroutine itself: it hands on the helper's task, whose frame holds its own context and
    // id, so nothing refers to this method's parameters once it returns.
    return askQueueService(_context, std::move(interactionId),
                           &QueueCallService::fetchQueueVoicemail);
}

QCoro::Task<std::optional<Call>> CallDetailsGraphqlDatasource::getQueueCallDetails(
    std::string interactionId) {
    return askQueueService(_context, std::move(interactionId),
                           &QueueCallService::fetchQueueCallDetails);
}

bool isQueueCallMap(const Json& map) {
    // The order matters: at() throws for a missing key, so contains() comes before it. Only the
    // interaction id's type is checked; a queueId of any type, even null, counts.
    return map.is_object() && map.contains("queueId") && map.contains("interactionId") &&
           map.at("interactionId").is_string();
}

std::optional<Call> callFromRouteMap(const Json& map) {
    // Both keys must be there, whatever their values; a map that names only an id gives none and
    // the call has to be fetched.
    if (!map.is_object() || !map.contains("id") || !map.contains("callId"))
        return std::nullopt;
    try {
        return Call::fromJson(map);
    } catch (const std::exception& e) {
        Log::d(std::string("CallDetailsRemoteDatasource: call_data is not a call: ") + e.what());
    }
    return std::nullopt;
}

// Tells whether a look-up makes sense at all. No login check, a signed-out user or an empty id is
// a quiet false, and the callers then answer none without a request.
QCoro::Task<bool> CallDetailsGraphqlDatasource::mayLookUp(std::string id) {
    if (!_context.isLoggedIn || !_context.isLoggedIn() || id.empty())
        co_return false;
    auto pendingId = _context.tokenUserId();
    const std::optional<std::string> userId = co_await std::move(pendingId);
    // Signed in but without a user id is an error, not a plain "no": the throw lands in the
    // caller's outer catch, which logs it and answers none.
    if (!userId)
        throw std::runtime_error("User ID not found");
    co_return true;
}

QCoro::Task<std::optional<Call>> CallDetailsGraphqlDatasource::getCallDetails(std::string id) {
    try {
        auto allowed = mayLookUp(id);
        if (!co_await std::move(allowed))
            co_return std::nullopt;
        // The record id or the platform id.
        auto input = rowWithId(graphql::LogsType::call, id, {"user_call_data_id", "call_id"});
        graphql::CallLogsListResult result;
        // A failed query is caught here and not by the outer catch, so result keeps its default
        // value and control goes on to the row search below it.
        try {
            auto pending = graphql::Query::callLogs(std::move(input), callLogSelection(),
                                                    policy(graphql::FetchPolicy::noCache));
            result = co_await std::move(pending);
        } catch (...) {
            Log::d("CallDetailsRemoteDatasource: callLogs error id=" + id +
                   " error=" + errorText(std::current_exception()));
        }
        // Null rows and rows that toCallModel cannot read are passed over; the first one that
        // converts is the answer.
        if (result.items)
            for (const auto& row : *result.items)
                if (row)
                    if (auto model = toCallModel(row->toJson()))
                        co_return model->toEntity();
        Log::d("CallDetailsRemoteDatasource: callLogs returned no row id=" + id);
        // Reached when the search ended without a usable row, but not when mayLookUp said no or
        // threw.
        reportAppEvent("call details found no row " + id);
    } catch (...) {
        Log::d("CallDetailsRemoteDatasource: getCallDetails error id=" + id +
               " error=" + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Call>> CallDetailsGraphqlDatasource::getLinkedQueueCall(std::string id) {
    try {
        auto allowed = mayLookUp(id);
        if (!co_await std::move(allowed))
            co_return std::nullopt;
        // A queue call's link may carry any of its three ids.
        auto input = rowWithId(graphql::LogsType::queue_call, id,
                               {"user_call_data_id", "call_id", "interaction_id"});
        // There is no inner catch as in getCallDetails: a failed query goes straight to the outer
        // one and skips the "no row" log.
        auto pending =
            graphql::Query::queueLogs(std::move(input), policy(graphql::FetchPolicy::noCache));
        const graphql::QueueLogsResult result = co_await std::move(pending);
        // The first row that is not null decides the answer, and it is converted directly, without
        // a model step between.
        if (result.items)
            for (const auto& row : *result.items)
                if (row)
                    co_return queueCallToCall(row->toJson());
        Log::d("CallDetailsRemoteDatasource: queueLogs returned no row id=" + id);
    } catch (...) {
        Log::d("CallDetailsRemoteDatasource: queue call access error id=" + id +
               " error=" + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> CallDetailsGraphqlDatasource::getCallRecordingUrl(
    std::string cdrCallId) {
    try {
        // The id is passed as a copy, not moved, because the catch below still needs it for the
        // log. This is the one request here whose policy involves the cache; the others use
        // noCache or networkOnly.
        auto pending = graphql::Query::getCallRecordingUrl(
            cdrCallId, policy(graphql::FetchPolicy::cacheAndNetwork));
        const auto answer = co_await std::move(pending);
        // An answer with an empty address counts as no recording, so a caller that gets a value
        // can rely on it having text.
        if (answer && answer->url && !answer->url->empty())
            co_return answer->url;
    } catch (...) {
        // The address is a time-limited access link: only the failure is logged, never a link.
        Log::d("CallDetailsRemoteDatasource: getCallRecordingUrl error id=" + cdrCallId +
               " error=" + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TranscriptionAnswer>> CallDetailsGraphqlDatasource::getTranscription(
    std::string cdrCallId, bool checkStatus) {
    try {
        auto pending = graphql::Mutation::transcribe(
            cdrCallId, checkStatus, transcriptionSelection(),
            graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        const auto result = co_await std::move(pending);
        // None stands for a refused or failed request; an answer that has a value but no
        // paragraphs yet is still returned, so that its status reaches the caller.
        if (!result || !result->value)
            co_return std::nullopt;
        TranscriptionAnswer answer;
        // A missing status becomes an empty text, which the caller cannot tell from one sent
        // empty.
        answer.status = result->value->status.value_or("");
        if (result->value->paragraphs)
            for (const auto& p : *result->value->paragraphs)
                if (p)
                    answer.paragraphs.push_back(TranscribedParagraph::fromJson(p->toJson()));
        co_return answer;
    } catch (...) {
        Log::d("CallDetailsRemoteDatasource: transcribe error id=" + cdrCallId +
               " error=" + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<HistoricalSummary>> CallDetailsGraphqlDatasource::getCallSummary(
    std::string cdrCallId, std::optional<std::string> contactId) {
    try {
        // The page asks again while the summary is still being produced, so the answer has to come
        // from the network: a cached one would repeat the old status.
        auto pending = graphql::Query::callSummary(cdrCallId, std::move(contactId), true,
                                                   policy(graphql::FetchPolicy::networkOnly));
        const auto answer = co_await std::move(pending);
        if (answer)
            co_return historicalSummaryFrom(*answer);
    } catch (...) {
        Log::d("CallDetailsRemoteDatasource: callSummary error id=" + cdrCallId +
               " error=" + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::vector<HistoricalSummary>> CallDetailsGraphqlDatasource::getHistoricalSummary(
    std::optional<std::string> contactId, std::optional<std::string> phoneNumber,
    std::vector<std::string> userIds) {
    std::vector<HistoricalSummary> summaries;
    try {
        // The filter takes a list of nullable ids, hence the copy into optionals. With no user ids
        // an empty list is sent rather than the field being left out.
        std::vector<std::optional<std::string>> ids(userIds.begin(), userIds.end());
        auto pending = graphql::Query::callSummaryList(
            graphql::InputCallSummaryFilterInput({.contactId = std::move(contactId),
                                                  .phoneNumber = std::move(phoneNumber),
                                                  .userIds = std::move(ids)}),
            policy(graphql::FetchPolicy::noCache));
        const auto result = co_await std::move(pending);
        // A null item becomes a blank summary instead of being skipped, so the result keeps the
        // service's length and order: three items with a null second one give three summaries, the
        // second blank.
        if (result && result->data)
            for (const auto& item : *result->data)
                summaries.push_back(item ? historicalSummaryFrom(*item) : HistoricalSummary{});
    } catch (...) {
        Log::d("CallDetailsRemoteDatasource: callSummaryList error " +
               errorText(std::current_exception()));
        // If converting fails halfway, the summaries gathered so far are dropped, so a failure
        // gives an empty list and never a partial one.
        summaries.clear();
    }
    co_return summaries;
}

// Tells "no note" from "not known": a call without a note gives a Note that has only its session
// id set, and a failed request gives none.
QCoro::Task<std::optional<Note>> CallDetailsGraphqlDatasource::getCallNotes(std::string sessionId) {
    try {
        auto pending = graphql::Query::findNoteBySessionId(
            sessionId, policy(graphql::FetchPolicy::networkOnly));
        const auto answer = co_await std::move(pending);
        if (answer)
            co_return Note::fromGraphql(answer->toJson());
        Note empty;
        empty.sessionId = sessionId;
        co_return empty;
    } catch (...) {
        Log::d("CallDetailsRemoteDatasource: findNoteBySessionId error id=" + sessionId +
               " error=" + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace vennari::call_details

namespace vennari::call_details {

// Works out the length from fixed places in the header, the byte rate at 28 and the size of the
// audio data at 40, so it holds for the plain 44-byte layout where the data follows at once.
// Returns 0 when the length cannot be told.
double wavHeaderSeconds(const QByteArray& header) {
    // The last read is word(40), which takes bytes 40 to 43, so fewer than 44 bytes would be read
    // past their end.
    if (header.size() < 44)
        return 0.0;
    const auto word = [&](int at) {
        std::uint32_t v = 0;
        // WAV numbers are little-endian, so the loop starts at the highest byte: 80 3E 00 00 gives
        // 0x3E80, which is 16000. The cast to unsigned char keeps a byte such as 0x80 from being
        // sign-extended over the bytes above it.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(header[at + i]);
        return v;
    };
    const std::uint32_t byteRate = word(28);
    // Guards the division, as a zero rate would give infinity or NaN instead of a length.
    if (byteRate == 0)
        return 0.0;
    // Dividing as doubles keeps the fraction: 24000 bytes at 16000 a second are 1.5 seconds, where
    // integers would give 1.
    return static_cast<double>(word(40)) / static_cast<double>(byteRate);
}

QCoro::Task<double> CallDetailsGraphqlDatasource::getWavDuration(std::string url) {
    // One manager for the page's probes; it lives as long as the process, as the service's.
    static QNetworkAccessManager* network = new QNetworkAccessManager();
    const QUrl address(QString::fromStdString(url));
    // A relative text such as "audio/a.wav" is a valid QUrl too, so the scheme is tested as well.
    if (!address.isValid() || address.scheme().isEmpty()) {
        Log::printWrapped("Error parsing WAV header: not an address");
        co_return 0.0;
    }
    QNetworkRequest request(address);
    // The range includes both ends, so this asks for 64 bytes, enough for the 44 the header needs
    // without fetching the whole recording.
    request.setRawHeader("Range", "bytes=0-63");
    // In milliseconds: a transfer that stalls for 30 seconds is aborted, which ends the wait
    // below.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network->get(request);
    // The reply can be destroyed during the wait; the QPointer is then null, and it must be tested
    // before the raw pointer is used again.
    QPointer<QNetworkReply> watched(reply);
    co_await reply;
    if (!watched)
        co_return 0.0;
    // The reply is ours to free. It goes only once control is back in the event loop, so the reads
    // of its attribute and body below still work.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // The error text names the address, a time-limited access link: only its kind is told.
        Log::printWrapped("Error parsing WAV header: network error " +
                          std::to_string(int(reply->error())));
        co_return 0.0;
    }
    // 206 is the answer to a range request, and 200 comes from a server that ignores the range and
    // sends the whole file; the header is at the start of either. Any other status, such as an
    // error page, must not be read as audio.
    if (status.toInt() != 200 && status.toInt() != 206)
        co_return 0.0;
    co_return wavHeaderSeconds(reply->readAll());
}

}  // namespace vennari::call_details
