// Entry point of the WebRTC layer: creates peer connections and owns the audio device module
// (MediaDevices) they share. UI thread; one per process in the product, outliving every peer
// connection and stream it made.
#pragma once

#include <memory>

#include "platform/webrtc/media_devices.h"
#include "platform/webrtc/peer_connection.h"

namespace vennari::webrtc {

class WebRtcPlatform {
public:
    virtual ~WebRtcPlatform() = default;
    // Throws WebRtcError "NotSupportedError" for a semantics other than "unified-plan" and
    // "InvalidAccessError" for a malformed ICE server.
    virtual std::unique_ptr<PeerConnection> createPeerConnection(
        const Configuration& configuration) = 0;
    virtual MediaDevices& mediaDevices() = 0;
};

// The GStreamer implementation (webrtcbin, Opus, libnice, PulseAudio).
std::unique_ptr<WebRtcPlatform> createGstWebRtcPlatform();

}  // namespace vennari::webrtc
