/*
 * Two polling coroutines that ask a port, judge the answer, pause on the clock and ask again,
 * until an answer will do or the tries run out. What they share is the `_alive` flag: the
 * destructor clears it, and they test it after each wait before touching a member.
 */
#include "app/features/notes/bloc/auto_note_polls.h"

#include "app/core/state/delay.h"
#include "app/loggers/app_logger.h"

namespace vennari::notes {

AutoNotePolls::AutoNotePolls(Clock& clock, Ports ports) : _clock(clock), _ports(std::move(ports)) {}

AutoNotePolls::~AutoNotePolls() {
    *_alive = false;
}

QCoro::Task<std::string> AutoNotePolls::pollRecording(std::string callId) {
    // The coroutine keeps its own copy, readable after the object is gone.
    auto alive = _alive;
    Log::d("[NotesBottomSheet] Poll start | type=call_recording | cdrCallId=" + callId);
    for (int attempt = 1; attempt <= kRecordingTries; ++attempt) {
        std::optional<std::string> url;
        if (_ports.recordingUrl)
            url = co_await _ports.recordingUrl(callId);
        if (!*alive)
            co_return kNotFound;
        if (url && !url->empty()) {
            // The address carries its signature: logged without its query.
            Log::d("[PollCallRecording] Fetching callRecording: " + url->substr(0, url->find('?')));
            co_return *url;
        }
        // No pause follows the last try, so 3 tries would make 2 pauses.
        if (attempt < kRecordingTries) {
            co_await delay(_clock, kPause);
            if (!*alive)
                co_return kNotFound;
        }
    }
    co_return kNotFound;
}

QCoro::Task<std::optional<AutoNote>> AutoNotePolls::pollAutonote(std::string cdrCallId) {
    auto alive = _alive;
    Log::d("[NotesBottomSheet] fetching autonote | cdrCallId=" + cdrCallId);
    for (int read = 1; read <= kNoteReads; ++read) {
        std::optional<AutoNote> note;
        if (_ports.getAutonote)
            note = co_await _ports.getAutonote(cdrCallId);
        if (!*alive)
            co_return std::nullopt;
        // A failed note ends the polling too; one in another state counts as not ready and is read
        // again.
        if (note && (note->isGenerated() || note->isAccepted() || note->isFailed()))
            co_return note;
        if (read < kNoteReads) {
            co_await delay(_clock, kPause);
            if (!*alive)
                co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

}  // namespace vennari::notes
