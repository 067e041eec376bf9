// The media a call asks its capture for, as the call layer gives it: {"audio": true | false |
// {capture constraints}, "video": true | false}. Read from its map once; printed back as the
// same map for the log lines.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/webrtc/webrtc_types.h"

namespace vennari::sip {

// What an incoming offer holds, as the answer's defaults need it.
struct OfferedMedia {
    bool audioLine = false;
    bool fullAudio = false;  // an audio section that sends and receives
    bool videoLine = false;
};

struct CallMediaConstraints {
    // Audio on, off, or on with a map of capture constraints (deviceId, echoCancellation, ...)
    // that the WebRTC layer reads.
    struct Audio {
        bool on = false;
        nlohmann::ordered_json constraints;  // the map when given as one (then on); else null
        bool operator==(const Audio&) const = default;
    };
    // Absent: an answer takes the side from the offer.
    std::optional<Audio> audio;
    std::optional<bool> video;

    bool operator==(const CallMediaConstraints&) const = default;

    static CallMediaConstraints audioOnly() { return {Audio{true, {}}, false}; }

    // A boolean is taken as given; a map turns audio on with it (a map for video only turns
    // video on); null or any other value is off. Anything but a map reads as both absent.
    static CallMediaConstraints fromJson(const nlohmann::ordered_json& map);
    // The map it was read from, audio first; {} when both are absent.
    nlohmann::ordered_json toJson() const;

    bool asksAudio() const { return audio && audio->on; }
    bool asksVideo() const { return video.value_or(false); }
    // What the capture is opened with.
    webrtc::MediaConstraints capture() const;
    // An answer's constraints: each absent side from the offer (audio when its section sends
    // and receives; video never, this client being audio only), and a side the offer has no
    // section for is off.
    CallMediaConstraints answering(const OfferedMedia& offer) const;
};

}  // namespace vennari::sip
