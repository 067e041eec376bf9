// The call layer's vocabulary: call, transport and registration states with their causes, the
// listener interface that CallManager calls synchronously for every change, the events it
// publishes on its call-event stream, and the SIP start configuration. UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/sip/event_manager/events.h"
#include "app/sip/syntax/enums.h"

namespace vennari::webrtc {
class MediaStream;
}

namespace vennari::sip {

class RTCSession;
class Call;

enum class CallStateEnum {
    NONE,
    CALL_INITIATION,
    PROGRESS,
    ACCEPTED,
    CONFIRMED,
    HOLD,
    UNHOLD,
    MUTED,
    UNMUTED,
    STREAM,
    ENDED,
    FAILED,
    REFER,
    CALL_SWAP,
    CALL_CONFERENCED,
    CALL_CONFERENCED_FAIL,
    // The call's media (or its signalling) is being recovered, or has been: the call's
    // isReconnecting() tells which. On the call-event stream only; the call's state stays.
    RECONNECTING
};
enum class CallDirectionEnum { INBOUND, OUTBOUND };
enum class TransportStateEnum { NONE, CONNECTING, CONNECTED, DISCONNECTED };
enum class RegistrationStateEnum { NONE, REGISTERED, UNREGISTERED, REGISTRATION_FAILED };

// "CallStateEnum.CONFIRMED", "RegistrationStateEnum.REGISTERED", ...
std::string toString(CallStateEnum value);
std::string toString(CallDirectionEnum value);
std::string toString(TransportStateEnum value);
std::string toString(RegistrationStateEnum value);
std::string transportTypeName(TransportType type);  // "TransportType.WS"
// "Code: [403], Cause: Rejected, Reason: Forbidden".
std::string toString(const ErrorCause& cause);

struct CallManagerState {
    CallStateEnum state = CallStateEnum::NONE;
    std::optional<ErrorCause> cause;
};
struct TransportState {
    TransportStateEnum state = TransportStateEnum::NONE;
    std::optional<ErrorCause> cause;
};
struct RegistrationState {
    RegistrationStateEnum state = RegistrationStateEnum::NONE;
    std::optional<ErrorCause> cause;
};

// Called by CallManager in the order the listeners were added, before the call-event stream
// hears of the same change. A listener must not throw.
class CallManagerListener {
public:
    virtual ~CallManagerListener() = default;
    virtual void callStateChanged(Call&, const CallManagerState&) {}
    virtual void transportStateChanged(const TransportState&) {}
    virtual void registrationStateChanged(const RegistrationState&) {}
    virtual void incomingMessageReceived() {}
    virtual void reInviteReceived() {}
};

// One event of the call-event stream, the application's call event bus: the session event
// that changed a call (its type is the state the call took), with what the session reported.
struct CallManagerEvent {
    CallStateEnum type = CallStateEnum::NONE;
    // The session's id (Call-ID and From tag), none without a session.
    std::optional<std::string> id;
    std::shared_ptr<RTCSession> session;
    Originator originator = Originator::remote;
    std::optional<ErrorCause> cause;
    std::string referTarget;                      // REFER only
    std::string endReason;                        // ENDED only: the BYE's "Reason" header
    std::shared_ptr<webrtc::MediaStream> stream;  // STREAM only
    // CALL_CONFERENCED and CALL_CONFERENCED_FAIL: the move it tells of, kMoveMerge or
    // kMoveTransfer (a taken transfer is no conference; a failed move is told to the user).
    std::string move;
};
inline constexpr const char* kMoveMerge = "merge";
inline constexpr const char* kMoveTransfer = "transfer";

// The SIP start configuration; the password is never part of its text form.
struct CallManagerConfig {
    std::string endpoint;
    std::string authUser;
    std::string password;
    std::string transportSchema;
    TransportType transportType = TransportType::WS;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::string version;

    // "host" and "port" may be missing; the others must be texts, and "transportType" the text
    // form of a TransportType. None when the map does not read.
    static std::optional<CallManagerConfig> fromMap(const nlohmann::ordered_json& map);
    std::string toString() const;
};

// What the call layer needs besides the account's credentials: settings of the build that the
// user state holder or the entry point hands over once (CallManager::setSettings), and tests
// directly.
struct CallLayerSettings {
    // The service's SIP edge, where a registration fails over to ("wss://" + edge host +
    // ":19306/ws").
    std::string defaultEndpoint = "wss://sip.vennari.invalid:19306/ws";
    // Public STUN hosts, each asked on port 19302.
    std::vector<std::string> stunHosts = {"stun.l.google.com", "stun1.l.google.com",
                                          "stun2.l.google.com"};
    // Extra trust anchors (PEM files) for the wss edge beside the system's (test certificates).
    std::vector<std::string> caCertificateFiles;
    // Extra peer-connection settings merged into every call's ("localAddresses" in tests).
    nlohmann::ordered_json pcConfigExtra = nlohmann::ordered_json::object();
};

}  // namespace vennari::sip
