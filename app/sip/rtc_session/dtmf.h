// DTMF of a call session. A DTMF object sends one tone, as an INFO with an
// "application/dtmf-relay" body or through the peer connection's DTMF sender, or handles one
// received DTMF INFO; it lives for that tone only (the INFO's handler table keeps it until the
// answer). DtmfQueue plays the steps of successive sendDTMF calls strictly one after another.
//
// Both hold their session weakly: an answer or a timer may outlive the call. SIP loop only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/timers/timers.h"

namespace vennari::sip {

class RTCSession;
struct SessionOptions;
enum class DtmfMode;

class DTMF : public EventManager, public std::enable_shared_from_this<DTMF> {
public:
    // Create with std::make_shared: send keeps the object alive until its INFO is answered.
    DTMF(RTCSession& session, DtmfMode mode);

    // One tone of the set 0-9 A-D R # * (letter case significant). options.dtmf holds the
    // limited duration and inter-tone gap; extraHeaders go into the INFO. Throws
    // InvalidStateError when the call is not established (or, in RFC 2833 mode, has no audio
    // sender) and SipTypeError for any other tone.
    void send(const std::string& tone, const SessionOptions& options);
    // A received DTMF relay INFO: always answered 200; a valid Signal line raises EventNewDTMF.
    void init_incoming(const std::shared_ptr<IncomingRequest>& request);

    std::weak_ptr<RTCSession> session;
    DtmfMode mode;
    std::optional<std::string> tone;
    std::optional<int> duration;
    std::optional<int> interToneGap;
    std::shared_ptr<IncomingRequest> request;

private:
    std::shared_ptr<EventManager> _eventHandlers;
};

// The chain of a session's DTMF steps. Each step runs once every earlier step has completed and
// returns how many milliseconds pass before it completes (0: at once). A step that throws is
// logged and completes at once, so one bad step never stalls the tones behind it. Destroying
// the queue drops the steps not yet run.
class DtmfQueue {
public:
    explicit DtmfQueue(Clock& clock) : _clock(clock) {}
    ~DtmfQueue();
    DtmfQueue(const DtmfQueue&) = delete;
    DtmfQueue& operator=(const DtmfQueue&) = delete;

    void append(std::function<int()> step);
    // No step running or waiting.
    bool idle() const { return !_running && _steps.empty(); }

private:
    void runNext();

    Clock& _clock;
    std::deque<std::function<int()>> _steps;
    TimerHandle _timer;
    bool _running = false;
};

}  // namespace vennari::sip
