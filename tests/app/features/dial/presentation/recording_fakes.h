// The recording control's rights and service answers in memory, for its own tests and the
// call screens' tests: each request is answered after its latency on a fake clock.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "app/core/state/delay.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"
#include "platform/clock/fake_clock.h"

namespace vennari::dial::recording_test {

using namespace std::chrono_literals;
using callbloc::CallInfo;
using Kind = CallRecordingRequests::Kind;

// At most one call is held, and lookups and setters match it by id. A write for another id, or
// after the test has cleared `call`, is dropped without a sign.
struct FakeCalls : RecordingCalls {
    std::optional<CallInfo> call;
    std::vector<std::string> started;
    std::optional<CallInfo> currentCall() const override { return call; }
    std::optional<CallInfo> findCall(const std::string& id) const override {
        if (call && call->id == id)
            return call;
        return std::nullopt;
    }
    // Logged without comparing the id with the held call, so a start reported for a call that is
    // gone still shows up here.
    void recordingStarted(const std::string& id) override { started.push_back(id); }
    void setRecordingConsent(const std::string& id, std::optional<bool> consent) override {
        if (call && call->id == id)
            call->recordingConsent = consent;
    }
    void setRecorded(const std::string& id, bool recorded) override {
        if (call && call->id == id)
            call->isRecorded = recorded;
    }
    bool lastHeld = false;
    bool lastCallOnHold() const override { return lastHeld; }
};

struct FakeUser : RecordingUserFacts {
    // Read afresh on every query, so a test can flip a right midway. By default both recording
    // permissions are granted and the company consent flag is off.
    bool user = true, company = true, consent = false, autoRecord = true, pauseResume = true;
    bool hasCallRecordingPermission() const override { return user; }
    bool hasCompanyCallRecordingPermission() const override { return company; }
    bool hasCompanyCallRecordingConsent() const override { return consent; }
    bool userAutoCallRecording() const override { return autoRecord; }
    bool canPauseResume() const override { return pauseResume; }
    std::string companyCallRecordingConsentMessage() const override { return "We record."; }
};

struct Sent {
    Kind kind;
    std::string callId, sipCallId;
    bool operator==(const Sent&) const = default;
};

struct FakeRequests : CallRecordingRequests {
    explicit FakeRequests(FakeClock& c) : clock(c) {}
    // Held by reference: the test's clock must outlive the fake and any request still waiting on
    // it.
    FakeClock& clock;
    std::vector<Sent> sent;
    // Replace an entry to script another answer. An erased kind answers with an empty optional,
    // because operator[] inserts one.
    std::map<Kind, std::optional<CallRecordingDetails>> answers = {
        {Kind::Start, CallRecordingDetails{true, ""}},
        {Kind::Stop, CallRecordingDetails{true, ""}},
        {Kind::Pause, CallRecordingDetails{true, ""}},
        {Kind::Resume, CallRecordingDetails{true, ""}}};
    QCoro::Task<std::optional<CallRecordingDetails>> send(Kind kind, std::string callId,
                                                          std::string sipCallId) override {
        // Logged before the wait, so a test sees the request while its answer is still pending.
        sent.push_back({kind, callId, sipCallId});
        // Copied before the wait: changing `answers` while a request is in flight affects later
        // requests, not this one.
        const auto answer = answers[kind];
        co_await delay(clock, 100ms);
        co_return answer;
    }
    int count(Kind k) const {
        return int(std::count_if(sent.begin(), sent.end(), [k](auto& s) { return s.kind == k; }));
    }
};

struct FakeConsent : RecordingConsentSaver {
    explicit FakeConsent(FakeClock& c) : clock(c) {}
    FakeClock& clock;
    std::vector<bool> saved;
    std::optional<bool> answer = true;
    // Works like the request fake: the choice is logged at once, and the answer is fixed before
    // the 100 ms pass. The call itself is ignored.
    QCoro::Task<std::optional<bool>> save(CallInfo, bool granted) override {
        saved.push_back(granted);
        const auto a = answer;
        co_await delay(clock, 100ms);
        co_return a;
    }
};

}  // namespace vennari::dial::recording_test
