// The two waits of an AI AutoNote: for the call's recording (up to 10 tries 3 s apart) and for
// the note the service writes (up to 30 reads 3 s apart, until a final status). Each wait is its
// own task; the waits end early, with nothing, once their owner is gone.
//
// UI thread. Owned by the notes session; the clock outlives it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/entities/models/auto_note.h"
#include "platform/clock/clock.h"

namespace vennari::notes {

class AutoNotePolls {
public:
    struct Ports {
        std::function<QCoro::Task<std::optional<AutoNote>>(std::string cdrCallId)> getAutonote;
        std::function<QCoro::Task<std::optional<std::string>>(std::string callId)> recordingUrl;
    };
    static constexpr int kRecordingTries = 10;
    static constexpr int kNoteReads = 30;
    static constexpr auto kPause = std::chrono::seconds(3);
    static constexpr const char* kNotFound = "not_found";

    AutoNotePolls(Clock& clock, Ports ports);
    ~AutoNotePolls();

    // The recording's address, or "not_found" after the last try.
    QCoro::Task<std::string> pollRecording(std::string callId);
    // The note once its status is generated, accepted or failed; none after the last read.
    QCoro::Task<std::optional<AutoNote>> pollAutonote(std::string cdrCallId);

private:
    Clock& _clock;
    Ports _ports;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace vennari::notes
