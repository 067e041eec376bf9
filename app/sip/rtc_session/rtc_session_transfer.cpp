// Call sessions: REFER and NOTIFY (transfer in both directions), DTMF and INFO.
#include <regex>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/sip/rtc_session/dtmf.h"
#include "app/sip/rtc_session/info.h"
#include "app/sip/rtc_session/refer_notifier.h"
#include "app/sip/rtc_session/refer_subscriber.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/uri_escaping.h"
#include "app/sip/ua.h"

namespace vennari::sip {

namespace {

// Milliseconds, like the limits below. They are used when the caller leaves the option unset;
// sendDTMF later forces a tone's duration into 70 to 6000 and its gap to at least 50, with no
// upper limit on the gap.
constexpr int kDefaultDuration = 100;
constexpr int kDefaultInterToneGap = 500;
constexpr int kMinDuration = 70;
constexpr int kMaxDuration = 6000;
constexpr int kMinInterToneGap = 50;
constexpr int kCommaPauseMs = 2000;

// A missing key and an explicit null both give nullopt, which lets sendDTMF apply its default. A
// number in quotes is not a number here and throws, naming the key and the value found.
std::optional<int> readInt(const Json& values, const char* key) {
    auto it = values.find(key);
    if (it == values.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw SipTypeError(std::string("Invalid ") + key + ": " + it->dump());
    return it->get<int>();
}

// The Replaces value a Refer-To URI carries, decoded; none without one. A value that does not
// decode, or that holds a line break, cannot be written as a header line.
struct ReplacesInUri {
    // Kept apart from `value` so that _receiveRefer can tell a URI without Replaces, which goes
    // ahead as a plain transfer, from one whose Replaces is unusable, which is refused.
    bool present = false;
    std::optional<std::string> value;
};
ReplacesInUri replacesOf(const URI& uri) {
    ReplacesInUri out;
    // Only the first Replaces counts. An empty list is treated as absent, while a first entry that
    // is an empty string is present without a value, and so ends in the 400.
    const auto* values = uri.getHeader("Replaces");
    if (!values || values->empty())
        return out;
    out.present = true;
    auto decoded = tryDecodeURIComponent(values->front());
    // The test runs on the decoded text because an escaped %0D%0A becomes a real line break only
    // after decoding.
    if (decoded && !decoded->empty() && !chars::hasControlCharacter(*decoded))
        out.value = std::move(decoded);
    return out;
}

// Starts the referred call. Errors that connect raises are logged and reported to the referrer
// as a failed transfer; `failed` tells accept whether that happened before the first wait.
QCoro::Task<> startReferredCall(std::shared_ptr<RTCSession> call, Json target, CallOptions options,
                                std::function<void(RTCSession&)> initCallback,
                                std::shared_ptr<ReferNotifier> notifier,
                                std::shared_ptr<bool> failed) {
    try {
        // The arguments were taken by value, so the coroutine's own frame keeps the call, the
        // notifier and the flag alive while connect waits, even after accept has returned.
        co_await call->connect(std::move(target), std::move(options), std::move(initCallback));
    } catch (const std::exception& error) {
        sipLogger().d(std::string("refer accept() | referred call not started: ") + error.what());
        *failed = true;
        notifier->notify(500);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// REFER and NOTIFY
// ---------------------------------------------------------------------------------------------

std::shared_ptr<ReferSubscriber> RTCSession::refer(const std::string& target,
                                                   SessionOptions options,
                                                   std::function<void()> onSuccess,
                                                   std::function<void()> onFailure) {
    sipLogger().d("refer()");
    // Outside these two states nothing is sent and neither callback runs; the null return is the
    // caller's only sign.
    if (_status != RtcSessionState::waitingForAck && _status != RtcSessionState::confirmed)
        return nullptr;

    auto subscriber = std::make_shared<ReferSubscriber>(*this);
    const bool withReplaces = options.replaces.has_value();
    subscriber->sendRefer(target, options, std::move(onSuccess), std::move(onFailure));
    reportAppEvent(withReplaces ? "transfer sent with replaces" : "transfer sent");
    // Entered right after the REFER left: no NOTIFY for it can have arrived yet.
    _referSubscribers[subscriber->id] = subscriber;
    return subscriber;
}

// Each path sends exactly one reply: 400 without an Event header, 489 for an event other than
// refer, 400 when the id is missing and the choice is unclear, 481 when nothing matches, else 200.
void RTCSession::_receiveNotify(std::shared_ptr<IncomingRequest> request) {
    sipLogger().d("receiveNotify()");
    const std::shared_ptr<ParsedData> event = request->event();
    if (!event) {
        request->reply(400);
        return;
    }
    if (event->event != "refer") {
        request->reply(489);
        return;
    }

    std::shared_ptr<ReferSubscriber> subscriber;
    // An id parameter that is present but null is handled like one that is absent.
    const GrammarValue* idParam = event->params ? event->params->find("id") : nullptr;
    if (!idParam || idParam->isNull()) {
        // Without an id the NOTIFY can be matched only when a single subscriber exists. With none
        // at all the answer is this 400 too, not the 481 below.
        if (_referSubscribers.size() != 1) {
            request->reply(400, "Missing event id parameter");
            return;
        }
        subscriber = _referSubscribers.begin()->second;
    } else {
        const std::string text = idParam->toText();
        // Nine digits at most keeps std::stoi from throwing: 999999999 fits a 32-bit int, while a
        // ten-digit text such as 2147483648 would not. Text that fails the test leaves
        // `subscriber` null and falls through to the 481.
        const bool decimal =
            !text.empty() && text.size() <= 9 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (decimal) {
            auto it = _referSubscribers.find(std::stoi(text));
            if (it != _referSubscribers.end())
                subscriber = it->second;
        }
    }
    if (!subscriber) {
        request->reply(481, "Subscription does not exist");
        return;
    }
    subscriber->receiveNotify(request);
    request->reply(200);
}

// Everything that can refuse the REFER by its own reply comes before the 202. After it, results
// reach the referrer through the notifier, and no call is started until a listener of the event
// runs accept.
void RTCSession::_receiveRefer(std::shared_ptr<IncomingRequest> request) {
    sipLogger().d("receiveRefer()");
    if (!request->refer_to) {
        sipLogger().d("no Refer-To header field present in REFER");
        request->reply(400);
        return;
    }
    const URI referTo = request->refer_to->uri();
    // Only SIP targets (sip and sips) start a call; any other scheme is refused before the 202.
    if (referTo.scheme() != "sip" && referTo.scheme() != "sips") {
        sipLogger().d("Refer-To header field points to a non-SIP URI scheme");
        request->reply(416, "Unsupported URI Scheme");
        return;
    }
    const ReplacesInUri replaces = replacesOf(referTo);
    if (replaces.present && !replaces.value) {
        sipLogger().d("Refer-To header field carries an invalid Replaces value");
        request->reply(400, "Invalid Replaces in Refer-To");
        return;
    }

    request->reply(202);
    // One notifier is shared by accept, reject and the new call's handlers, so it lives as long as
    // any of those closures does.
    auto notifier = std::make_shared<ReferNotifier>(*this, request->cseq.value_or(0), 300);
    notifier->notify(100);

    // A listener may keep the event's closures for long; a weak pointer keeps them from holding
    // this session alive.
    std::weak_ptr<RTCSession> weak = weak_from_this();
    const std::string target = referTo.toAor();

    EventCallRefer event;
    event.session = this;
    event.target = target;
    // The state is checked again because the call may have ended between the event and the user's
    // answer. True means only that the start did not fail before its first wait; a later failure
    // is reported through the notifier alone.
    event.accept = [weak, notifier, target, replaces](std::function<void(RTCSession&)> initCallback,
                                                      CallOptions options) -> bool {
        auto self = weak.lock();
        if (!self || (self->_status != RtcSessionState::waitingForAck &&
                      self->_status != RtcSessionState::confirmed))
            return false;
        if (!self->_ua)
            return false;

        auto call = RTCSession::create(*self->_ua);
        // The handlers are attached before connect starts, so events raised during its first steps
        // are reported as well.
        call->on<EventCallProgress>([notifier](const EventCallProgress& e) {
            if (e.response)
                notifier->notify(static_cast<int>(e.response->status_code.value_or(180)),
                                 e.response->reason_phrase);
        });
        call->on<EventCallAccepted>([notifier](const EventCallAccepted& e) {
            if (e.response)
                notifier->notify(static_cast<int>(e.response->status_code.value_or(200)),
                                 e.response->reason_phrase);
            else
                notifier->notify(200);
        });
        // A call cancelled here fails with no final code of its own (100): the referrer is told
        // the transfer ended, not that it is still trying.
        call->on<EventFailedUnderScore>([notifier](const EventFailedUnderScore& e) {
            // For example, a 486 is passed on with its own phrase, while a 100 becomes 487.
            if (e.cause.status_code >= 300)
                notifier->notify(static_cast<int>(e.cause.status_code), e.cause.reason_phrase);
            else
                notifier->notify(487);
        });

        // Must come before `options` is moved into the coroutine below.
        if (replaces.value)
            options.extraHeaders.push_back("Replaces: " + *replaces.value);

        // Shared rather than a local, since the coroutine may write to it after accept has
        // returned.
        auto failed = std::make_shared<bool>(false);
        runDetached(startReferredCall(call, Json{{"number", target}}, std::move(options),
                                      std::move(initCallback), notifier, failed));
        return !*failed;
    };
    event.reject = [notifier] { notifier->notify(603); };

    sipLogger().d("emit \"refer\"");
    emit(event);
}

// ---------------------------------------------------------------------------------------------
// DTMF and INFO
// ---------------------------------------------------------------------------------------------

DtmfOptions DtmfOptions::fromJson(const Json& values) {
    DtmfOptions options;
    // Only the type is checked here; the ranges are applied in sendDTMF, so a duration of 20 is
    // accepted at this point.
    options.duration = readInt(values, "duration");
    options.interToneGap = readInt(values, "interToneGap");
    options.sendInterval = readInt(values, "sendInterval");
    return options;
}

// Queues the tones rather than sending them directly. A wrong state or a bad character throws
// before anything is queued, so a string is never partly accepted.
void RTCSession::sendDTMF(const std::string& tones, SessionOptions options) {
    sipLogger().d("sendDTMF() | tones: " + tones);

    // With no options set, the interval is 100 + 500 = 600 ms. With a duration of 50 and a gap of
    // 100 it is 150 ms, although the tone is then sent with a duration of 70.
    int duration = options.dtmf.duration.value_or(kDefaultDuration);
    int interToneGap = options.dtmf.interToneGap.value_or(kDefaultInterToneGap);
    // The pacing uses the values as passed in, before the limits below.
    const int sendInterval = options.dtmf.sendInterval.value_or(duration + interToneGap);

    if (_status != RtcSessionState::confirmed && _status != RtcSessionState::waitingForAck)
        throw InvalidStateError(statusName(_status));

    // Static, so the pattern is compiled once. The + refuses an empty string; "12,#" passes and
    // "5E" does not.
    static const std::regex tonesRule("^[0-9A-DR#*,]+$",
                                      std::regex::ECMAScript | std::regex::icase);
    if (!std::regex_search(tones, tonesRule))
        throw SipTypeError("Invalid tones: " + tones);

    if (duration < kMinDuration) {
        sipLogger().d(
            "\"duration\" value is lower than the minimum allowed, setting it to 70 milliseconds");
        duration = kMinDuration;
    } else if (duration > kMaxDuration) {
        sipLogger().d(
            "\"duration\" value is greater than the maximum allowed, setting it to 6000 "
            "milliseconds");
        duration = kMaxDuration;
    }
    // Written back because each queued tone copies `options` and must carry the limited values.
    options.dtmf.duration = duration;
    if (interToneGap < kMinInterToneGap) {
        sipLogger().d(
            "\"interToneGap\" value is lower than the minimum allowed, setting it to 50 "
            "milliseconds");
        interToneGap = kMinInterToneGap;
    }
    options.dtmf.interToneGap = interToneGap;

    // Created on first use and then kept, so tones of a later sendDTMF join the same queue. The
    // cast below relies on `_dtmfQueue` holding nothing but a DtmfQueue.
    if (!_dtmfQueue)
        _dtmfQueue = std::make_shared<DtmfQueue>(_clock);
    auto& queue = *std::static_pointer_cast<DtmfQueue>(_dtmfQueue);
    std::weak_ptr<RTCSession> weak = weak_from_this();
    // Each entry returns the pause it asks for in milliseconds: "1,2" with the defaults gives 600,
    // 2000 and 600.
    for (char c : tones) {
        if (c == ',') {
            // Entries run later, when the session may be gone or terminated; they then return 0 so
            // that what remains passes without delay.
            queue.append([weak]() -> int {
                auto self = weak.lock();
                return self && self->_status != RtcSessionState::terminated ? kCommaPauseMs : 0;
            });
            continue;
        }
        // The tone check above ignores letter case while a single tone's does not: a lower-case
        // a-d or r is sent as its upper-case tone, as the user meant.
        const std::string tone(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        queue.append([weak, tone, options, sendInterval]() -> int {
            auto self = weak.lock();
            if (!self || self->_status == RtcSessionState::terminated)
                return 0;
            auto dtmf = std::make_shared<DTMF>(*self, DtmfMode::INFO);
            // The captured options are const inside the lambda, so each tone gets its own copy,
            // with a fresh event manager in place of the caller's.
            SessionOptions toneOptions = options;
            toneOptions.eventHandlers = std::make_shared<EventManager>();
            dtmf->send(tone, toneOptions);
            return sendInterval;
        });
    }
}

// Sets the three fields directly and leaves `_status` as it was.
void RTCSession::adoptDialogForTesting(std::shared_ptr<Dialog> dialog, std::string id,
                                       std::string contact) {
    _dialog = std::move(dialog);
    _id = std::move(id);
    _contact = std::move(contact);
}

// Looks in the same map as _receiveNotify; an id that is not there gives null.
std::shared_ptr<ReferSubscriber> RTCSession::referSubscriber(std::optional<int> id) const {
    auto it = _referSubscribers.find(id);
    return it == _referSubscribers.end() ? nullptr : it->second;
}

// The first sender with an audio track decides the result; empty slots and senders without a track
// are passed over. sendDTMF does not go through here, as it sends its tones in INFO mode.
webrtc::DtmfSender* RTCSession::dtmfSender() const {
    for (const auto& sender : _rtpSenders) {
        if (!sender)
            continue;
        auto track = sender->track();
        if (track && track->kind() == QStringLiteral("audio"))
            return sender->dtmfSender();
    }
    return nullptr;
}

void RTCSession::newDTMF(Originator originator, std::shared_ptr<IncomingRequest> request) {
    sipLogger().d("newDTMF()");
    EventNewDTMF event;
    event.session = this;
    event.originator = originator;
    // Without a request the event's field keeps its initial value.
    if (request)
        event.request = std::move(request);
    emit(event);
}

void RTCSession::newInfo(std::shared_ptr<IncomingRequest> request) {
    sipLogger().d("newInfo()");
    EventNewInfo event;
    event.session = this;
    event.request = std::move(request);
    emit(event);
}

void RTCSession::_receiveDtmfInfo(std::shared_ptr<IncomingRequest> request) {
    std::make_shared<DTMF>(*this, DtmfMode::INFO)->init_incoming(request);
}

void RTCSession::_receiveInfo(std::shared_ptr<IncomingRequest> request) {
    // The Info is a temporary that ends with this statement, so nothing may keep a reference to it
    // afterwards.
    Info(*this).init_incoming(request);
}

}  // namespace vennari::sip
