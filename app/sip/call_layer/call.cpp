#include "app/sip/call_layer/call.h"

#include <algorithm>
#include <regex>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/models/participant.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/rtc_session/refer_subscriber.h"
#include "app/sip/timers/timers.h"
#include "app/utils/contact_color.h"
#include "app/utils/name_parser.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::sip {

namespace {

// Waits for `completion` at most `ms`; false on time-out.
QCoro::Task<bool> waitClosed(Clock& clock, Completion<Nothing> completion, int ms) {
    Completion<bool> outcome;
    auto timer = setTimeout(
        clock, [outcome]() mutable { outcome.complete(false); }, ms);
    auto watch = [](Completion<Nothing> c, Completion<bool> out) -> QCoro::Task<> {
        co_await c;
        out.complete(true);
    };
    runDetached(watch(completion, outcome));
    const bool closed = co_await outcome;
    clearTimeout(timer);
    co_return closed;
}

}  // namespace

Call::Call(CallManager& manager, std::shared_ptr<RTCSession> s,
           std::shared_ptr<IncomingRequest> inviteRequest, bool voice)
    : id(s->id()),
      session(std::move(s)),
      direction(session->direction() == Direction::incoming ? CallDirectionEnum::INBOUND
                                                            : CallDirectionEnum::OUTBOUND),
      voiceOnly(voice),
      _manager(manager),
      _managerLife(manager.lifeToken()),
      _invite(std::move(inviteRequest)) {}

std::string Call::header(const std::string& name) const {
    try {
        if (!_invite)
            return {};
        auto value = _invite->getHeader(name);
        return value ? std::string(*value) : std::string();
    } catch (...) {
        return {};
    }
}

std::string Call::lumoraCallId() const {
    if (lumoraCallIdOverride && !lumoraCallIdOverride->empty())
        return *lumoraCallIdOverride;
    return header("X-Lumora-Call-Id");
}

bool Call::isActive() const {
    const auto& pc = session->connection();
    return pc && (pc->iceConnectionState() == webrtc::IceConnectionState::Connected ||
                  pc->iceConnectionState() == webrtc::IceConnectionState::Completed);
}

std::string Call::remote_identity() const {
    auto identity = session->remoteIdentity();
    if (!identity || !identity->uri().user())
        return {};
    const std::string user = *identity->uri().user();
    if (user.size() < 7)
        return user;
    static const std::regex digits(R"(^\+?\d+$)");
    if (!std::regex_match(user, digits))
        return {};
    return user.front() == '+' ? user : "+" + user;
}

std::string Call::remote_display_name() const {
    auto identity = session->remoteIdentity();
    return identity && identity->display_name() ? *identity->display_name() : std::string();
}

std::string Call::mwbFromNumber() const {
    auto identity = session->remoteIdentity();
    std::string user = identity && identity->uri().user() ? *identity->uri().user() : "";
    while (!user.empty() && std::isspace(static_cast<unsigned char>(user.front())))
        user.erase(0, 1);
    while (!user.empty() && std::isspace(static_cast<unsigned char>(user.back())))
        user.pop_back();
    if (user.empty())
        return {};
    static const std::regex ext(R"(^ext[:\s]*(\d+)$)", std::regex::icase);
    std::smatch m;
    if (std::regex_match(user, m, ext))
        return m[1];
    return remote_identity();
}

std::string Call::participantNameOrNumber() const {
    const auto& list = session->participants();
    if (list.is_array() && !list.empty()) {
        const auto& first = list.front();
        std::string name = first.value("firstName", std::string());
        const std::string last = first.value("lastName", std::string());
        if (!last.empty())
            name += name.empty() ? last : " " + last;
        if (!name.empty())
            return name;
    }
    return remote_identity();
}

std::optional<nlohmann::ordered_json> Call::firstExternalParticipant() const {
    for (const auto& p : session->participants()) {
        if (p.value("participantType", std::string()) == "Contact" ||
            p.value("number", std::string()).size() > 6)
            return p;
    }
    return std::nullopt;
}

std::string Call::remoteFirstName() const {
    return parseFullName(remote_display_name()).firstName;
}

std::string Call::remoteLastName() const {
    return parseFullName(remote_display_name()).lastName;
}

void Call::setInboundParticipant() {
    const std::string number = isMwb() ? mwbFromNumber() : remote_identity();
    const std::string first = remoteFirstName();
    const std::string last = remoteLastName();
    const std::string joinedAt = nowMillis();
    nlohmann::ordered_json data = {
        {"number", number},
        {"firstName", first},
        {"lastName", last},
        {"formattedPhoneNumber", PhoneNumberFormatter::formatPhoneNumber(number)},
        {"participantType", "Anonymous"},
        {"joinedAt", joinedAt}};
    auto participant = data;
    participant["data"] = data;
    session->setParticipants(nlohmann::ordered_json::array({participant}));
}

std::string Call::nowMillis() const {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              _manager.clock().now().time_since_epoch())
                              .count());
}

void Call::setContact(std::optional<vennari::Contact> value) {
    _contact = std::move(value);
    if (!_contact)
        return;
    const vennari::Contact& c = *_contact;
    const std::string number = remote_identity();
    const std::string formatted = PhoneNumberFormatter::formatPhoneNumber(number);
    const std::string joinedAt = nowMillis();
    const nlohmann::ordered_json entity =
        c.entity ? nlohmann::ordered_json(*c.entity) : nlohmann::ordered_json();
    const nlohmann::ordered_json externalId = c.externalContactId
                                                  ? nlohmann::ordered_json(*c.externalContactId)
                                                  : nlohmann::ordered_json();
    char color[16];
    std::snprintf(color, sizeof color, "%06x",
                  ContactColor::getContactColor(c.deeplinkUrl.value_or(""), c.entity.value_or("")));
    nlohmann::ordered_json data = {{"id", c.id},
                                   {"number", number},
                                   {"firstName", c.firstName.value_or("")},
                                   {"entity", entity},
                                   {"lastName", c.lastName.value_or("")},
                                   {"phoneNumbers", nlohmann::ordered_json::array({number})},
                                   {"emails", nlohmann::ordered_json::array()},
                                   {"formattedPhoneNumber", formatted},
                                   {"participantType", "Contact"},
                                   {"joinedAt", joinedAt},
                                   {"contactId", c.id},
                                   {"deeplinkUrl", c.deeplinkUrl.value_or("")},
                                   {"externalContactId", externalId},
                                   {"entityColor", color}};
    nlohmann::ordered_json participant = {{"id", c.id},
                                          {"number", number},
                                          {"firstName", c.firstName.value_or("")},
                                          {"lastName", c.lastName.value_or("")},
                                          {"formattedPhoneNumber", formatted},
                                          {"participantType", "Contact"},
                                          {"externalContactId", externalId},
                                          {"joinedAt", joinedAt},
                                          {"entity", entity},
                                          {"data", std::move(data)}};
    session->setParticipants(nlohmann::ordered_json::array({std::move(participant)}));
}

void Call::setTeammateAsParticipant(const Participant& teammate) {
    session->setParticipants(nlohmann::ordered_json::array({teammate.toJson()}));
}

bool Call::addMwbParticipant(MwbParticipant participant) {
    for (auto& listed : _mwbParticipants) {
        if (listed.managerId == participant.managerId) {
            listed = std::move(participant);
            return false;
        }
    }
    _mwbParticipants.push_back(std::move(participant));
    return true;
}

bool Call::removeMwbParticipant(const std::string& managerId) {
    auto it = std::find_if(_mwbParticipants.begin(), _mwbParticipants.end(),
                           [&](const MwbParticipant& p) { return p.managerId == managerId; });
    if (it == _mwbParticipants.end())
        return false;
    _mwbParticipants.erase(it);
    return true;
}

void Call::seedMwbParticipant(const std::string& managerId) {
    const std::string target = mwbDestCallId();
    if (target.empty() || managerId.empty() || !_mwbParticipants.empty())
        return;
    _mwbParticipants.push_back({managerId, target, MwbParticipant::getMWBMode(getMWBMode()),
                                MonitorWhisperBargeAction::INIT});
}

std::optional<MwbParticipant> Call::mwbParticipant() const {
    if (_mwbParticipants.empty())
        return std::nullopt;
    return _mwbParticipants.front();
}

std::optional<MonitorWhisperBargeMode> Call::getMWBParticipantMode() const {
    if (_mwbParticipants.empty())
        return std::nullopt;
    return _mwbParticipants.front().mode;
}

QCoro::Task<> Call::answer(AnswerOptions options) {
    auto self = shared_from_this();
    Log::d("Call.answer(): Letting rtc_session handle getUserMedia");
    if (direction == CallDirectionEnum::INBOUND) {
        Log::d("Call.answer(): re-applying the preferred audio devices");
        try {
            co_await session->reapplyAudioDeviceIds();
        } catch (const std::exception& error) {
            Log::d(std::string(
                       "Call.answer(): reapplyAudioDeviceIds failed (continuing to answer): ") +
                   error.what());
        }
    }
    co_await session->answer(std::move(options));
}

QCoro::Task<> Call::hangup(TerminateOptions options) {
    auto self = shared_from_this();
    if (isHangingUp || isHangupDone) {
        Log::d("CallManager: hangup ignored (already ending/ended)");
        co_return;
    }
    isHangingUp = true;
    isEndedByUser = true;
    isEnded = true;
    Log::d("CallManager: hangup started (isEndedByUser=true)");
    Clock& clock = _manager.clock();
    try {
        // Audio off first, so the far end hears no clipped word while the BYE goes out.
        if (auto stream = session->localMediaStream()) {
            for (const auto& track : stream->audioTracks()) {
                if (track->enabled()) {
                    track->setEnabled(false);
                    Log::d("CallManager: audio track disabled");
                }
            }
        }
        co_await delay(clock, std::chrono::milliseconds(200));
        if (!_managerLife.alive())
            co_return;
        if (terminateSafely(options))
            co_await waitClosed(clock, session->closed(), 2000);
    } catch (const std::exception& error) {
        Log::e(std::string("CallManager: hangup error: ") + error.what());
    }
    isHangupDone = true;
    isHangingUp = false;
    Log::d("CallManager: hangup completed");
}

bool Call::terminateSafely(const TerminateOptions& options) {
    Log::d("CallManager: terminating RTC session");
    try {
        session->terminate(options);
        return true;
    } catch (const TransportClosedError& error) {
        Log::e(std::string("CallManager: session terminate failed: ") + error.what());
        if (_managerLife.alive())
            _manager.notifyHangupDeferred(*this);
        return false;
    } catch (const std::exception& error) {
        // Already terminated and the like: nothing left to send.
        Log::e(std::string("CallManager: session terminate failed: ") + error.what());
        return false;
    }
}

void Call::hold() {
    SessionOptions options;
    options.forConference = false;
    session->hold(options);
}

void Call::unhold(SessionOptions options) {
    session->unhold(options, {});
}

void Call::unholdAfterMerge(SessionOptions options) {
    // The far end's media changed with the merge: the microphone track is renewed once the
    // unhold's answer is in, so the new path carries it.
    std::weak_ptr<RTCSession> weak = session;
    session->unhold(options, [weak] {
        if (auto s = weak.lock())
            runDetached([](std::shared_ptr<RTCSession> held) -> QCoro::Task<> {
                co_await held->refreshAudioTracks();
            }(s));
    });
}

void Call::refer(const std::string& target, std::function<void()> failed) {
    auto handlers = std::make_shared<EventManager>();
    std::weak_ptr<RTCSession> weak = session;
    handlers->on<EventReferAccepted>([weak](const EventReferAccepted&) {
        if (auto s = weak.lock()) {
            try {
                s->terminate();
            } catch (...) {
            }
        }
    });
    handlers->on<EventReferFailed>([failed](const EventReferFailed&) {
        if (failed)
            failed();
    });
    SessionOptions options;
    options.eventHandlers = handlers;
    session->refer(target, options, {}, [failed] {
        if (failed)
            failed();
    });
}

bool Call::renegotiate(std::function<void(std::shared_ptr<IncomingResponse>)> done, bool iceRestart,
                       SessionOptions options) {
    const bool wasOnHold = isOnHold();
    std::weak_ptr<Call> weak = shared_from_this();
    return session->renegotiate(
        iceRestart, options, [weak, wasOnHold, done](std::shared_ptr<IncomingResponse> response) {
            auto self = weak.lock();
            if (self && wasOnHold)
                self->hold();
            if (done)
                done(std::move(response));
        });
}

void Call::setVolume(double level) {
    volume = std::clamp(level, 0.0, 1.0);
}

}  // namespace vennari::sip
