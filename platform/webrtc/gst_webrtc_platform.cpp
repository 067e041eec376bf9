#include "platform/webrtc/gst_media.h"
#include "platform/webrtc/gst_peer_connection.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari::webrtc {
namespace {

class GstWebRtcPlatform : public WebRtcPlatform {
public:
    std::unique_ptr<PeerConnection> createPeerConnection(
        const Configuration& configuration) override {
        if (configuration.sdpSemantics != QStringLiteral("unified-plan"))
            throw WebRtcError(QStringLiteral("NotSupportedError"),
                              QStringLiteral("sdpSemantics ") + configuration.sdpSemantics +
                                  QStringLiteral(" is not supported"));
        for (const auto& server : configuration.iceServers) {
            for (const auto& url : server.urls) {
                bool stun = url.startsWith(QStringLiteral("stun:")) ||
                            url.startsWith(QStringLiteral("stuns:"));
                bool turn = url.startsWith(QStringLiteral("turn:")) ||
                            url.startsWith(QStringLiteral("turns:"));
                if (!stun && !turn)
                    throw WebRtcError(QStringLiteral("SyntaxError"),
                                      QStringLiteral("bad ICE server URL: ") + url);
                if (turn && (server.username.isEmpty() || server.credential.isEmpty()))
                    throw WebRtcError(
                        QStringLiteral("InvalidAccessError"),
                        QStringLiteral("a TURN server needs a username and a credential"));
            }
        }
        return std::make_unique<GstPeerConnection>(configuration, _devices.adm());
    }
    MediaDevices& mediaDevices() override { return _devices; }

private:
    GstMediaDevices _devices;
};

}  // namespace

std::unique_ptr<WebRtcPlatform> createGstWebRtcPlatform() {
    return std::make_unique<GstWebRtcPlatform>();
}

}  // namespace vennari::webrtc
