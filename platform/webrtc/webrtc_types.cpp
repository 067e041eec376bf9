#include "platform/webrtc/webrtc_types.h"

#include "platform/webrtc/media_stream.h"

namespace vennari::webrtc {

QString toString(IceConnectionState state) {
    switch (state) {
        case IceConnectionState::New:
            return QStringLiteral("new");
        case IceConnectionState::Checking:
            return QStringLiteral("checking");
        case IceConnectionState::Connected:
            return QStringLiteral("connected");
        case IceConnectionState::Completed:
            return QStringLiteral("completed");
        case IceConnectionState::Disconnected:
            return QStringLiteral("disconnected");
        case IceConnectionState::Failed:
            return QStringLiteral("failed");
        case IceConnectionState::Closed:
            return QStringLiteral("closed");
    }
    return {};
}

QString toString(IceGatheringState state) {
    switch (state) {
        case IceGatheringState::New:
            return QStringLiteral("new");
        case IceGatheringState::Gathering:
            return QStringLiteral("gathering");
        case IceGatheringState::Complete:
            return QStringLiteral("complete");
    }
    return {};
}

QString toString(SignalingState state) {
    switch (state) {
        case SignalingState::Stable:
            return QStringLiteral("stable");
        case SignalingState::HaveLocalOffer:
            return QStringLiteral("have-local-offer");
        case SignalingState::HaveRemoteOffer:
            return QStringLiteral("have-remote-offer");
        case SignalingState::Closed:
            return QStringLiteral("closed");
    }
    return {};
}

QString toString(TransceiverDirection direction) {
    switch (direction) {
        case TransceiverDirection::SendRecv:
            return QStringLiteral("sendrecv");
        case TransceiverDirection::SendOnly:
            return QStringLiteral("sendonly");
        case TransceiverDirection::RecvOnly:
            return QStringLiteral("recvonly");
        case TransceiverDirection::Inactive:
            return QStringLiteral("inactive");
    }
    return {};
}

std::optional<TransceiverDirection> directionFromString(const QString& text) {
    for (auto d : {TransceiverDirection::SendRecv, TransceiverDirection::SendOnly,
                   TransceiverDirection::RecvOnly, TransceiverDirection::Inactive})
        if (toString(d) == text)
            return d;
    return std::nullopt;
}

namespace {
QString text(const nlohmann::ordered_json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}
bool truthy(const nlohmann::ordered_json& value) {
    return (value.is_boolean() && value.get<bool>()) ||
           (value.is_string() && value.get<std::string>() == "true");
}
}  // namespace

Configuration Configuration::fromJson(const nlohmann::ordered_json& map) {
    Configuration out;
    if (!map.is_object())
        return out;
    if (auto it = map.find("iceServers"); it != map.end() && it->is_array()) {
        for (const auto& server : *it) {
            if (!server.is_object())
                continue;
            IceServer s;
            if (auto urls = server.find("urls"); urls != server.end()) {
                if (urls->is_string())
                    s.urls << text(*urls);
                else if (urls->is_array())
                    for (const auto& u : *urls)
                        s.urls << text(u);
            } else if (auto url = server.find("url"); url != server.end()) {
                s.urls << text(*url);
            }
            if (auto u = server.find("username"); u != server.end())
                s.username = text(*u);
            if (auto c = server.find("credential"); c != server.end())
                s.credential = text(*c);
            out.iceServers.push_back(std::move(s));
        }
    }
    if (auto it = map.find("iceTransportPolicy"); it != map.end() && it->is_string())
        out.iceTransportPolicy = text(*it);
    if (auto it = map.find("sdpSemantics"); it != map.end() && it->is_string())
        out.sdpSemantics = text(*it);
    return out;
}

OfferOptions OfferOptions::fromConstraints(const nlohmann::ordered_json& constraints) {
    OfferOptions out;
    if (!constraints.is_object())
        return out;
    if (auto m = constraints.find("mandatory"); m != constraints.end() && m->is_object()) {
        if (auto r = m->find("IceRestart"); r != m->end())
            out.iceRestart = truthy(*r);
        if (auto a = m->find("OfferToReceiveAudio"); a != m->end())
            out.offerToReceiveAudio = truthy(*a);
        if (auto v = m->find("OfferToReceiveVideo"); v != m->end())
            out.offerToReceiveVideo = truthy(*v);
    }
    if (auto r = constraints.find("iceRestart"); r != constraints.end())
        out.iceRestart = out.iceRestart || truthy(*r);
    return out;
}

MediaConstraints MediaConstraints::fromJson(const nlohmann::ordered_json& map) {
    MediaConstraints out;
    out.audio = false;
    if (!map.is_object())
        return out;
    if (auto a = map.find("audio"); a != map.end()) {
        if (a->is_boolean()) {
            out.audio = a->get<bool>();
        } else if (a->is_object()) {
            out.audio = true;
            if (auto id = a->find("deviceId"); id != a->end()) {
                if (id->is_string())
                    out.audioDeviceId = text(*id);
                else if (id->is_object() && id->contains("exact"))
                    out.audioDeviceId = text((*id)["exact"]);
            }
            // A flag that is not a boolean (nor one inside exact/ideal) leaves the default.
            auto flag = [&](const char* name, bool& into) {
                auto f = a->find(name);
                if (f == a->end())
                    return;
                const nlohmann::ordered_json* value = &*f;
                if (value->is_object()) {
                    auto inner = value->find("exact");
                    if (inner == value->end())
                        inner = value->find("ideal");
                    if (inner == value->end())
                        return;
                    value = &*inner;
                }
                if (value->is_boolean())
                    into = value->get<bool>();
            };
            flag("echoCancellation", out.echoCancellation);
            flag("noiseSuppression", out.noiseSuppression);
            flag("autoGainControl", out.autoGainControl);
        }
    }
    if (auto v = map.find("video"); v != map.end())
        out.video = !(v->is_boolean() && !v->get<bool>()) && !v->is_null();
    return out;
}

std::vector<std::shared_ptr<MediaStreamTrack>> MediaStream::audioTracks() const {
    std::vector<std::shared_ptr<MediaStreamTrack>> out;
    for (auto& t : tracks())
        if (t->kind() == QStringLiteral("audio"))
            out.push_back(t);
    return out;
}

}  // namespace vennari::webrtc
