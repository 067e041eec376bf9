// The call details tests' data source: answers set per test, each read counted, and an
// optional wait on the fake clock before an answer (so a test can move on while one is out).
#pragma once

#include <deque>
#include <map>

#include "app/core/state/delay.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/data/call_details_remote_datasource.h"
#include "platform/clock/fake_clock.h"

namespace vennari::test {

using call_details::TranscriptionAnswer;

// Each read logs itself, waits on the test's clock and only then takes its answer, so an answer a
// test swaps in while a read is out is the one delivered. The coroutines use members after that
// wait, so this object has to outlive the reads it has started.
class FakeCallDetailsData final : public call_details::CallDetailsRemoteDatasource {
public:
    // The clock is held by reference and must outlive this object.
    explicit FakeCallDetailsData(FakeClock& clock) : _clock(clock) {}

    // Answers, taken front first; the last one repeats.
    std::deque<std::optional<Call>> calls;
    // What the queue logs answer a link's id.
    std::deque<std::optional<Call>> queueLinks;
    std::deque<std::optional<std::string>> recordings;
    std::deque<std::optional<HistoricalSummary>> summaries;
    // An entry of nullopt is an answer in its own right; an empty deque answers nullopt as well.
    std::deque<std::optional<TranscriptionAnswer>> transcriptions;
    std::optional<Note> note;
    std::optional<std::string> voicemailText;
    double wavSeconds = 0;
    std::vector<HistoricalSummary> earlier;
    // Taken when a read starts its wait: a change applies to later reads, not to one already
    // waiting.
    Microseconds answerAfter{0};

    // The user ids and the number of the last request for earlier calls.
    std::vector<std::string> earlierUserIds;
    std::optional<std::string> earlierPhoneNumber;
    // Empty both before a request and after one without a contact; asked["earlier"] tells the two
    // apart.
    std::optional<std::string> earlierContactId;
    // Reading a missing key with [] inserts it with 0, so a later asked.count() of that key gives
    // 1 though nothing was read.
    std::map<std::string, int> asked;
    // Reads of every kind in the order they began, as "queue call:int-7".
    std::vector<std::string> askedIds;

    QCoro::Task<std::optional<Call>> getCallDetails(std::string id) override {
        count("call", id);
        co_await delay(_clock, answerAfter);
        co_return next(calls);
    }
    // Draws on the same deque as getCallDetails, so a read of either kind uses up an answer for
    // both.
    QCoro::Task<std::optional<Call>> getQueueCallDetails(std::string id) override {
        count("queue call", id);
        co_await delay(_clock, answerAfter);
        co_return next(calls);
    }
    QCoro::Task<std::optional<Call>> getLinkedQueueCall(std::string id) override {
        count("queue link", id);
        co_await delay(_clock, answerAfter);
        co_return next(queueLinks);
    }
    QCoro::Task<std::optional<std::string>> getCallRecordingUrl(std::string id) override {
        count("recording", id);
        co_await delay(_clock, answerAfter);
        co_return next(recordings);
    }
    // The flag is ignored: status checks and real requests count alike and share one run of
    // answers.
    QCoro::Task<std::optional<TranscriptionAnswer>> getTranscription(std::string id,
                                                                     bool) override {
        count("transcription", id);
        co_await delay(_clock, answerAfter);
        co_return next(transcriptions);
    }
    QCoro::Task<std::optional<HistoricalSummary>> getCallSummary(
        std::string id, std::optional<std::string>) override {
        count("summary", id);
        co_await delay(_clock, answerAfter);
        co_return next(summaries);
    }
    QCoro::Task<std::vector<HistoricalSummary>> getHistoricalSummary(
        std::optional<std::string> contactId, std::optional<std::string> phoneNumber,
        std::vector<std::string> userIds) override {
        // There is no single id to log, so askedIds gets "earlier:".
        count("earlier", "");
        // The arguments are kept before the wait, so a test can check them while the answer is
        // still out; the next request overwrites them.
        earlierContactId = std::move(contactId);
        earlierUserIds = std::move(userIds);
        earlierPhoneNumber = std::move(phoneNumber);
        co_await delay(_clock, answerAfter);
        co_return earlier;
    }
    QCoro::Task<std::optional<Note>> getCallNotes(std::string id) override {
        count("note", id);
        co_await delay(_clock, answerAfter);
        co_return note;
    }

    QCoro::Task<std::optional<std::string>> getQueueVoicemail(std::string id) override {
        count("voicemail", id);
        co_await delay(_clock, answerAfter);
        co_return voicemailText;
    }
    QCoro::Task<double> getWavDuration(std::string url) override {
        count("wav", url);
        co_await delay(_clock, answerAfter);
        co_return wavSeconds;
    }

private:
    // With {nullopt, A} the first read gets nullopt, the second A, and so does every later one
    // until a test changes the deque.
    template <class T>
    static std::optional<T> next(std::deque<std::optional<T>>& answers) {
        if (answers.empty())
            return std::nullopt;
        // A copy, since pop_front destroys the front element.
        auto value = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return value;
    }
    void count(const std::string& what, const std::string& id) {
        ++asked[what];
        askedIds.push_back(what + ":" + id);
    }
    FakeClock& _clock;
};

// Every right of the call details page: the user's and the company's settings, and a plan with
// the call summary.
inline call_details::CallDetailsRights allRights() {
    return {.callSummary = true,
            .callTranscription = true,
            .companySummary = true,
            .summaryPlanRestricted = false};
}

// A recorded, answered external call of 3 minutes with a mapped contact.
inline Call recordedCall(const std::string& id = "cdr-1") {
    Call c;
    c.id = id;
    // Derived from the record id: "cdr-1" gives "sip-cdr-1", the form the tests' notes use as
    // sessionId.
    c.callId = "sip-" + id;
    c.typeName = "external";
    c.status = "COMPLETED";
    c.direction = "OUTBOUND";
    c.isRecorded = true;
    // 3 * 60 + 5 seconds, which the page shows as "3m 5s".
    c.duration = 185;
    c.recordingDuration = 185.0;
    c.createdAt = DateTime(std::chrono::seconds(1765965600));  // 2025-12-17 10:00:00 UTC
    c.contactMapping = ContactMapping{std::string("ct-9"), std::string("Dana Whitfield")};
    // The same id as the mapping's, but a separate field: a test that resets contactMapping leaves
    // this one set.
    c.contactId = "ct-9";
    c.callerName = "Alex Morgan";
    c.callerPhoneNumber = "+15550100";
    c.calleeName = "Dana Whitfield";
    c.calleePhoneNumber = "+14155550123";
    // Matches the own user id the screen tests' hooks return.
    c.userId = "u-1";
    return c;
}

inline HistoricalSummary summaryOf(const std::string& status, const std::string& text) {
    HistoricalSummary s;
    s.status = Status{status};
    // An empty text still sets the field, to an empty string and not to nullopt.
    s.summary = text;
    return s;
}

inline TranscribedParagraph paragraph(std::int64_t speaker, double start,
                                      std::vector<std::string> sentences) {
    TranscribedParagraph p;
    p.speaker = speaker;
    p.start = start;
    // A fixed length whatever the sentences: a start of 4.5 ends at 9.5.
    p.end = start + 5;
    std::vector<std::optional<TranscribedSentence>> list;
    for (auto& text : sentences)
        list.push_back(TranscribedSentence{start, start + 1, text});
    p.sentences = std::move(list);
    // Counts sentences, so a paragraph of one long sentence has 1 here.
    p.numWords = std::int64_t(sentences.size());
    return p;
}

}  // namespace vennari::test
