// Value types of the peer-connection layer: the subset of the W3C WebRTC dictionaries and enums
// the call code uses. Plain values; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/webrtc/webrtc_states.h"

namespace vennari::webrtc {

// The W3C spellings: "connected", "have-local-offer", "sendonly", ...
QString toString(IceConnectionState state);
QString toString(IceGatheringState state);
QString toString(SignalingState state);
QString toString(TransceiverDirection direction);
std::optional<TransceiverDirection> directionFromString(const QString& text);

struct IceServer {
    QStringList urls;  // "stun:host:port", "turn:host:port[?transport=udp]"
    QString username;
    QString credential;
};

struct Configuration {
    std::vector<IceServer> iceServers;
    QString iceTransportPolicy = QStringLiteral("all");  // or "relay"
    QString sdpSemantics = QStringLiteral("unified-plan");
    // Local addresses ICE may gather on; empty means every interface. Tests keep ICE on loopback.
    QStringList localAddresses;
    bool iceTcp = false;

    // From the map the call code keeps: {"iceServers": [{"urls": ..., "username", "credential"}],
    // "iceTransportPolicy", "sdpSemantics"}. Unknown keys are ignored.
    static Configuration fromJson(const nlohmann::ordered_json& map);
};

struct SessionDescription {
    QString type;  // "offer" or "answer"
    QString sdp;
    bool operator==(const SessionDescription&) const = default;
};

struct IceCandidate {
    QString candidate;  // "candidate:..."
    QString sdpMid;
    int sdpMLineIndex = 0;
    bool operator==(const IceCandidate&) const = default;
};

struct OfferOptions {
    bool iceRestart = false;
    bool offerToReceiveAudio = true;
    // Never honoured: this client is audio only.
    bool offerToReceiveVideo = false;

    // Reads both the legacy form {"mandatory": {"IceRestart": true|"true", ...}} and the W3C
    // form {"iceRestart": true}.
    static OfferOptions fromConstraints(const nlohmann::ordered_json& constraints);
};

// One statistics report: its type ("inbound-rtp", "outbound-rtp", "media-source",
// "media-playout", "transport", ...) and its values under the W3C member names.
struct StatsReport {
    QString id;
    QString type;
    nlohmann::ordered_json values;  // always an object; holds "kind" for RTP and media reports
};

struct MediaDeviceInfo {
    QString deviceId;
    QString kind;  // "audioinput" or "audiooutput"
    QString label;
    QString groupId;
    bool operator==(const MediaDeviceInfo&) const = default;
};

struct MediaConstraints {
    bool audio = true;
    bool video = false;     // never captured: this client is audio only
    QString audioDeviceId;  // empty: the selected input device
    // The capture's voice processing. Each is on unless the constraints turn it off, as a
    // browser does: a call on a laptop's own speakers needs all three.
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;

    // {"audio": true|{"deviceId": ..., "echoCancellation": ..., ...}, "video": ...}, where
    // a value is given plainly or as {"exact": ...} or {"ideal": ...}.
    static MediaConstraints fromJson(const nlohmann::ordered_json& map);
};

// A failure of a platform operation, with the W3C error name ("InvalidStateError",
// "OperationError", "NotFoundError", ...).
class WebRtcError : public std::runtime_error {
public:
    WebRtcError(QString name, const QString& message)
        : std::runtime_error((name + QStringLiteral(": ") + message).toStdString()),
          _name(std::move(name)) {}
    const QString& name() const { return _name; }

private:
    QString _name;
};

}  // namespace vennari::webrtc
