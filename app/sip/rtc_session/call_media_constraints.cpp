/*
 * Turns a call's media map into optional audio and video choices and back, and fills the gaps when
 * answering an offer. Capture goes through the same map form. An absent side stays absent until
 * answering() settles it.
 */
#include "app/sip/rtc_session/call_media_constraints.h"

namespace vennari::sip {

CallMediaConstraints CallMediaConstraints::fromJson(const nlohmann::ordered_json& map) {
    CallMediaConstraints out;
    if (!map.is_object())
        return out;
    if (auto a = map.find("audio"); a != map.end()) {
        // The boolean test comes before get<bool>(), which throws on other types; a string or null
        // thus gives audio off.
        if (a->is_object())
            out.audio = Audio{true, *a};
        else
            out.audio = Audio{a->is_boolean() && a->get<bool>(), {}};
    }
    if (auto v = map.find("video"); v != map.end())
        out.video = !v->is_null() && !(v->is_boolean() && !v->get<bool>());
    return out;
}

nlohmann::ordered_json CallMediaConstraints::toJson() const {
    auto out = nlohmann::ordered_json::object();
    if (audio) {
        if (audio->constraints.is_object())
            out["audio"] = audio->constraints;
        else
            out["audio"] = audio->on;
    }
    if (video)
        out["video"] = *video;
    return out;
}

webrtc::MediaConstraints CallMediaConstraints::capture() const {
    return webrtc::MediaConstraints::fromJson(toJson());
}

CallMediaConstraints CallMediaConstraints::answering(const OfferedMedia& offer) const {
    CallMediaConstraints out = *this;
    if (!out.audio)
        out.audio = Audio{offer.fullAudio, {}};
    if (!out.video)
        out.video = false;
    // Runs after the defaults so that it overrides explicit choices too: video true against an
    // offer without a video line ends up false.
    if (!offer.audioLine)
        out.audio = Audio{false, {}};
    if (!offer.videoLine)
        out.video = false;
    return out;
}

}  // namespace vennari::sip
