/*
 * Sends one DTMF tone per object, either through the call's media sender or as a SIP INFO request,
 * and reads tones arriving by INFO. Outgoing results return as events on the tone, while timeouts
 * and transport or dialog errors are passed to the session. The queue is independent of the tones:
 * it runs steps in order and waits between them for as long as each step asks.
 */
#include "app/sip/rtc_session/dtmf.h"

#include <QString>
#include <regex>

#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/sip_logger.h"

namespace vennari::sip {

namespace {

// Matches exactly one character, so "12" and a lower-case "a" are refused. R is accepted here but
// not in the incoming rule.
const std::regex& toneRule() {
    static const std::regex rule("^[0-9A-DR#*]$");
    return rule;
}
// The tone must follow the equals sign directly or after white space; whatever comes after it is
// not checked.
const std::regex& signalLineRule() {
    static const std::regex rule("^(Signal\\s*?=\\s*?)([0-9A-D#*]{1})(\\s)?.*");
    return rule;
}

}  // namespace

// The weak reference keeps a tone from prolonging its call.
DTMF::DTMF(RTCSession& owner, DtmfMode mode) : session(owner.weak_from_this()), mode(mode) {}

void DTMF::send(const std::string& tone_, const SessionOptions& options) {
    auto owner = session.lock();
    if (!owner)
        throw InvalidStateError(statusName(RtcSessionState::terminated));
    if (owner->status() != RtcSessionState::confirmed &&
        owner->status() != RtcSessionState::waitingForAck)
        throw InvalidStateError(statusName(owner->status()));

    std::vector<std::string> extraHeaders = options.extraHeaders;
    _eventHandlers =
        options.eventHandlers ? options.eventHandlers : std::make_shared<EventManager>();

    if (!std::regex_search(tone_, toneRule()))
        throw SipTypeError("Invalid tone: " + tone_);

    tone = tone_;
    // Milliseconds: a 100 ms tone and a 500 ms gap unless the options say otherwise.
    duration = options.dtmf.duration.value_or(100);
    interToneGap = options.dtmf.interToneGap.value_or(500);

    // This path sends no INFO, so it returns before the session is told of a new DTMF and no
    // success or failure event follows.
    if (mode == DtmfMode::RFC2833) {
        webrtc::DtmfSender* sender = owner->dtmfSender();
        if (!sender)
            throw InvalidStateError("no audio sender for DTMF");
        sender->insertDtmf(QString::fromStdString(*tone), *duration, *interToneGap);
        return;
    }

    extraHeaders.emplace_back("Content-Type: application/dtmf-relay");
    // Tone 5 with the default length gives "Signal=5", CRLF, "Duration=100".
    std::string body = "Signal=" + *tone + "\r\nDuration=" + std::to_string(*duration);

    owner->newDTMF(Originator::local, nullptr);

    // The handlers hold the tone strongly, so it lives until the answer arrives even if the caller
    // drops it.
    auto self = shared_from_this();
    auto handlers = std::make_shared<EventManager>();
    handlers->on<EventOnSuccessResponse>([self](const EventOnSuccessResponse& e) {
        // Held in s while the event is emitted, because the event carries just a raw pointer; that
        // pointer is null if the call is already gone.
        auto s = self->session.lock();
        EventSucceeded event;
        event.session = s.get();
        event.response = e.response;
        self->emit(event);
    });
    handlers->on<EventOnErrorResponse>([self](const EventOnErrorResponse& e) {
        auto s = self->session.lock();
        EventOnFialed failed;
        failed.session = s.get();
        // The caller's handlers get this failure only, while the tone's own listeners get it and
        // then the one carrying the response.
        self->_eventHandlers->emit(failed);
        self->emit(failed);
        EventCallFailed event;
        event.session = s.get();
        event.response = e.response;
        event.originator = Originator::remote;
        self->emit(event);
    });
    handlers->on<EventOnRequestTimeout>([self](const EventOnRequestTimeout&) {
        if (auto s = self->session.lock())
            s->onRequestTimeout();
    });
    handlers->on<EventOnTransportError>([self](const EventOnTransportError&) {
        if (auto s = self->session.lock())
            s->onTransportError();
    });
    handlers->on<EventOnDialogError>([self](const EventOnDialogError&) {
        if (auto s = self->session.lock())
            s->onDialogError();
    });

    SessionOptions requestOptions;
    requestOptions.extraHeaders = std::move(extraHeaders);
    requestOptions.eventHandlers = std::move(handlers);
    requestOptions.body = std::move(body);
    owner->sendRequest(SipMethod::INFO, requestOptions);
}

void DTMF::init_incoming(const std::shared_ptr<IncomingRequest>& request_) {
    request = request_;
    // Answered before the body is checked, so a malformed tone also gets a 200 and is then
    // dropped.
    request->reply(200);

    bool valid = false;
    if (!request->body().empty()) {
        const std::string body(request->body());
        // Without a newline find gives npos, and substr then takes the whole body. With CRLF line
        // ends the first line keeps its "\r", as in "Signal=5\r", which the rule allows.
        const auto firstEnd = body.find('\n');
        const std::string first = body.substr(0, firstEnd);
        // Only the Signal line decides: nothing here plays the tone, so its Duration is not read.
        valid = std::regex_search(first, signalLineRule());
    }
    if (!valid) {
        sipLogger().d("invalid INFO DTMF received, discarded");
        return;
    }
    if (auto owner = session.lock())
        owner->newDTMF(Originator::remote, request);
}

DtmfQueue::~DtmfQueue() {
    // The timer's callback captures this, so it must not fire after destruction.
    clearTimeout(_timer);
}

void DtmfQueue::append(std::function<int()> step) {
    _steps.push_back(std::move(step));
    // While a step runs or a wait is pending the new step is just queued, which also stops a step
    // that appends from re-entering the loop.
    if (!_running)
        runNext();
}

void DtmfQueue::runNext() {
    _running = true;
    while (!_steps.empty()) {
        // Taken off the queue before it runs, so a step may append safely and one that throws is
        // not repeated.
        auto step = std::move(_steps.front());
        _steps.pop_front();
        int waitMs = 0;
        try {
            waitMs = step();
        } catch (const std::exception& error) {
            sipLogger().d(std::string("sendDTMF() | tone not sent: ") + error.what());
        }
        if (waitMs > 0) {
            // _running stays true during the wait. If a step returns 600, the next starts 600 ms
            // later; a step that returns 0 or throws is followed at once.
            _timer = setTimeout(
                _clock, [this] { runNext(); }, waitMs);
            return;
        }
    }
    _running = false;
}

}  // namespace vennari::sip
