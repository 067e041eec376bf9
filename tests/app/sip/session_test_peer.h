// A scripted peer connection and WebRTC platform for call-session tests: every operation
// completes at once (no event loop needed), offers and answers are small audio SDPs whose
// direction and ICE credentials the test can read, statistics counters are set by hand, and
// each failure can be switched on.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/webrtc/webrtc_platform.h"

namespace vennari::sip::test {

// Plays the WebRTC layer for session tests: ScriptedPlatform creates ScriptedPeerConnection
// objects, remembers them by raw pointer and passes ownership to the caller, while
// ScriptedMediaDevices supplies streams of one audio track. Tests set the failure switches, the
// direction and the statistics readings first, let the session run, then read the recorded
// descriptions, restarts and senders. Descriptions are written afresh from the current direction
// and an ICE generation number, so a restart shows up as a changed ufrag. Signals are emitted
// inside the calls themselves, so listeners must be connected beforehand.
class ScriptedTrack final : public webrtc::MediaStreamTrack {
public:
  explicit ScriptedTrack(QString id, QString kind = QStringLiteral("audio")) : _id(std::move(id)), _kind(std::move(kind)) {}
  QString id() const override { return _id; }
  QString kind() const override { return _kind; }
  QString label() const override { return QStringLiteral("Test microphone"); }
  bool enabled() const override { return _enabled; }
  void setEnabled(bool enabled) override { _enabled = enabled; }
  void stop() override { _ended = true; }
  bool ended() const override { return _ended; }

private:
  QString _id;
  QString _kind;
  bool _enabled = true;
  bool _ended = false;
};

class ScriptedStream final : public webrtc::MediaStream {
public:
  ScriptedStream(QString id, std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks)
      : _id(std::move(id)), _tracks(std::move(tracks)) {}
  QString id() const override { return _id; }
  std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks() const override { return _tracks; }
  void dispose() override {
    // Stopping comes before clearing, so a track that a sender still shares reports ended()
    // afterwards.
    for (auto& t : _tracks) t->stop();
    _tracks.clear();
    disposed = true;
  }
  bool disposed = false;

private:
  QString _id;
  std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> _tracks;
};

class ScriptedSender final : public webrtc::RtpSender {
public:
  ScriptedSender(QString id, std::shared_ptr<webrtc::MediaStreamTrack> track) : _id(std::move(id)), _track(std::move(track)) {}
  QString id() const override { return _id; }
  std::shared_ptr<webrtc::MediaStreamTrack> track() const override { return _track; }
  QCoro::Task<> replaceTrack(std::shared_ptr<webrtc::MediaStreamTrack> track) override {
    _track = std::move(track);
    // Counts every call, including one that passes a null track or the same track again.
    ++replacements;
    co_return;
  }
  webrtc::DtmfSender* dtmfSender() override { return nullptr; }
  int replacements = 0;

private:
  QString _id;
  std::shared_ptr<webrtc::MediaStreamTrack> _track;
};

class ScriptedPeerConnection final : public webrtc::PeerConnection {
public:
  // Knobs.
  bool failCreateOffer = false;
  bool failCreateAnswer = false;
  bool failSetRemote = false;
  // Read at the moment a description is created, so a change affects the next offer or answer and
  // not those already recorded.
  std::string direction = "sendrecv";  // written into created descriptions
  // Statistics: each getStats() reading returns the next entry (the last one repeats).
  struct Counters {
    // Both counters are bytes. getStats derives the packet counts by integer division by 100, so
    // 250 bytes are reported as 2 packets.
    std::int64_t received = 0;
    std::int64_t sent = 0;
  };
  // Must keep at least one entry, because getStats takes the last index from size() - 1.
  std::vector<Counters> readings{{0, 0}};

  // What happened.
  std::vector<webrtc::SessionDescription> remoteDescriptions;
  std::vector<webrtc::SessionDescription> localDescriptions;
  // One entry per offer that was created, true where an ICE restart was asked for. Refused offers
  // leave no entry.
  std::vector<bool> offerIceRestarts;
  int statsReads = 0;
  bool closed = false;
  std::vector<std::shared_ptr<ScriptedSender>> senders;

  QCoro::Task<webrtc::SessionDescription> createOffer(webrtc::OfferOptions options) override {
    if (failCreateOffer) throw webrtc::WebRtcError(QStringLiteral("OperationError"), QStringLiteral("offer refused"));
    offerIceRestarts.push_back(options.iceRestart);
    // Raised before describe() runs, so this very offer carries the new credentials: the first
    // restart moves from ufrag1 to ufrag2.
    if (options.iceRestart) ++_iceGeneration;
    co_return webrtc::SessionDescription{QStringLiteral("offer"), describe()};
  }
  QCoro::Task<webrtc::SessionDescription> createAnswer() override {
    if (failCreateAnswer) throw webrtc::WebRtcError(QStringLiteral("OperationError"), QStringLiteral("answer refused"));
    // An answer does not touch the ICE generation, so it repeats the credentials of the
    // description created before it unless restartIce was called in between.
    co_return webrtc::SessionDescription{QStringLiteral("answer"), describe()};
  }
  QCoro::Task<> setLocalDescription(webrtc::SessionDescription description) override {
    // The description and the signaling state are stored before the first signal, so a slot that
    // reads them during gathering gets the new values.
    localDescriptions.push_back(description);
    _local = description;
    _signaling = description.type == QLatin1String("offer") ? webrtc::SignalingState::HaveLocalOffer : webrtc::SignalingState::Stable;
    // A whole gathering round is played inside this call: Gathering, one host candidate, Complete.
    // The candidate is only announced by signal and is not written into the stored local
    // description.
    Q_EMIT iceGatheringStateChanged(webrtc::IceGatheringState::Gathering);
    Q_EMIT iceCandidate(webrtc::IceCandidate{QStringLiteral("candidate:1 1 udp 2122260223 127.0.0.1 40000 typ host"),
                                             QStringLiteral("0"), 0});
    Q_EMIT iceGatheringStateChanged(webrtc::IceGatheringState::Complete);
    co_return;
  }
  QCoro::Task<> setRemoteDescription(webrtc::SessionDescription description) override {
    // A refusal happens before anything is stored, so the previous remote description and
    // signaling state stay in force.
    if (failSetRemote) throw webrtc::WebRtcError(QStringLiteral("InvalidAccessError"), QStringLiteral("description refused"));
    remoteDescriptions.push_back(description);
    _remote = description;
    _signaling = description.type == QLatin1String("offer") ? webrtc::SignalingState::HaveRemoteOffer : webrtc::SignalingState::Stable;
    co_return;
  }
  std::optional<webrtc::SessionDescription> localDescription() const override { return _local; }
  std::optional<webrtc::SessionDescription> remoteDescription() const override { return _remote; }
  webrtc::SignalingState signalingState() const override { return _signaling; }
  webrtc::IceConnectionState iceConnectionState() const override { return _ice; }
  // This is a constant, so it reads Complete even before a local description is set and while the
  // Gathering signal is being delivered. Code that follows the progress has to use the signals.
  webrtc::IceGatheringState iceGatheringState() const override { return webrtc::IceGatheringState::Complete; }

  std::shared_ptr<webrtc::RtpSender> addTrack(std::shared_ptr<webrtc::MediaStreamTrack> track,
                                              std::shared_ptr<webrtc::MediaStream>) override {
    // The serial number only goes up, giving sender-1, sender-2 and so on, so an id is not used
    // again after removeTrack.
    auto sender = std::make_shared<ScriptedSender>(QStringLiteral("sender-%1").arg(++_senderSerial), std::move(track));
    senders.push_back(sender);
    return sender;
  }
  void removeTrack(const std::shared_ptr<webrtc::RtpSender>& sender) override {
    // Compares by object identity, so a null or unknown sender removes nothing.
    std::erase_if(senders, [&](const auto& s) { return s == sender; });
  }
  std::shared_ptr<webrtc::RtpTransceiver> addTransceiver(const QString&, webrtc::TransceiverDirection) override { return nullptr; }
  // Copies the list through iterators because the elements have to be converted to pointers to the
  // base class.
  std::vector<std::shared_ptr<webrtc::RtpSender>> getSenders() const override { return {senders.begin(), senders.end()}; }
  std::vector<std::shared_ptr<webrtc::RtpTransceiver>> getTransceivers() const override { return {}; }
  // Emits nothing; the change becomes visible with the next description. Followed by an offer that
  // also asks for a restart, it moves the generation twice, from 1 to 3.
  void restartIce() override { ++_iceGeneration; }
  QCoro::Task<std::vector<webrtc::StatsReport>> getStats() override {
    // The index stops at the last entry: with three readings, successive calls return entries 0,
    // 1, 2, 2. A test for stalled media can therefore end its list with the value that should
    // stand still.
    const auto& c = readings[std::min<std::size_t>(statsReads, readings.size() - 1)];
    ++statsReads;
    std::vector<webrtc::StatsReport> reports;
    reports.push_back({QStringLiteral("in"), QStringLiteral("inbound-rtp"),
                       nlohmann::ordered_json{{"kind", "audio"}, {"bytesReceived", c.received}, {"packetsReceived", c.received / 100}}});
    reports.push_back({QStringLiteral("out"), QStringLiteral("outbound-rtp"),
                       nlohmann::ordered_json{{"kind", "audio"}, {"bytesSent", c.sent}, {"packetsSent", c.sent / 100}}});
    co_return reports;
  }
  // Only sets the flag: no signal is sent, and the ICE and signaling states keep their values.
  void close() override { closed = true; }

  // The test's hands.
  void reportIce(webrtc::IceConnectionState state) {
    // Stored first, so a slot that asks iceConnectionState() gets the state being reported.
    _ice = state;
    Q_EMIT iceConnectionStateChanged(state);
  }
  std::string iceUfrag() const { return "ufrag" + std::to_string(_iceGeneration); }

private:
  QString describe() const {
    // The ICE values respect the minimum lengths of the standard, 4 characters for the ufrag and
    // 22 for the password: generation 1 gives ufrag1 and a password of 8 + 1 + 16 = 25 characters.
    // Offers and answers share this text, and the single audio section has mid 0, the one named in
    // the BUNDLE group and in the announced candidate.
    const std::string sdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
                            "m=audio 40000 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 127.0.0.1\r\na=mid:0\r\n"
                            "a=ice-ufrag:" + iceUfrag() + "\r\na=ice-pwd:password" + std::to_string(_iceGeneration) +
                            "passwordpassword\r\na=fingerprint:sha-256 AA:BB\r\na=setup:actpass\r\na=rtcp-mux\r\n"
                            "a=rtpmap:111 opus/48000/2\r\na=" + direction + "\r\n";
    return QString::fromStdString(sdp);
  }

  std::optional<webrtc::SessionDescription> _local;
  std::optional<webrtc::SessionDescription> _remote;
  webrtc::SignalingState _signaling = webrtc::SignalingState::Stable;
  // Starts as Completed, so a session sees working connectivity until the test reports something
  // else through reportIce.
  webrtc::IceConnectionState _ice = webrtc::IceConnectionState::Completed;
  int _iceGeneration = 1;
  int _senderSerial = 0;
};

class ScriptedMediaDevices final : public webrtc::MediaDevices {
public:
  bool failCapture = false;
  int captures = 0;
  std::vector<std::shared_ptr<ScriptedStream>> streams;
  bool micMuted = false;

  QCoro::Task<std::shared_ptr<webrtc::MediaStream>> getUserMedia(webrtc::MediaConstraints) override {
    // Thrown before the count, so captures holds successful captures only.
    if (failCapture) throw webrtc::WebRtcError(QStringLiteral("NotFoundError"), QStringLiteral("no microphone"));
    ++captures;
    // Stream and track share the number of the capture: the first gives stream-1 with track-1. The
    // stream is also kept in streams, so a test can check disposed after the session has let go of
    // it.
    auto stream = std::make_shared<ScriptedStream>(
        QStringLiteral("stream-%1").arg(captures),
        std::vector<std::shared_ptr<webrtc::MediaStreamTrack>>{std::make_shared<ScriptedTrack>(QStringLiteral("track-%1").arg(captures))});
    streams.push_back(stream);
    co_return stream;
  }
  QCoro::Task<std::vector<webrtc::MediaDeviceInfo>> enumerateDevices() override { co_return std::vector<webrtc::MediaDeviceInfo>{}; }
  QCoro::Task<> selectAudioOutput(QString) override { co_return; }
  QCoro::Task<> selectAudioInput(QString) override { co_return; }
  QString selectedAudioOutput() const override { return {}; }
  QString selectedAudioInput() const override { return {}; }
  void setMicrophoneMuted(bool muted) override { micMuted = muted; }
  bool microphoneMuted() const override { return micMuted; }
  QCoro::Task<std::optional<webrtc::AudioEndpointState>> inputEndpointState(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<webrtc::AudioEndpointState>> outputEndpointState(QString) override { co_return std::nullopt; }
};

class ScriptedPlatform final : public webrtc::WebRtcPlatform {
public:
  std::unique_ptr<webrtc::PeerConnection> createPeerConnection(const webrtc::Configuration&) override {
    auto pc = std::make_unique<ScriptedPeerConnection>();
    // The raw pointer is noted before ownership leaves with the return value. It stays in the list
    // after the connection is destroyed, so use it only while the session still holds that
    // connection.
    connections.push_back(pc.get());
    return pc;
  }
  webrtc::MediaDevices& mediaDevices() override { return devices; }

  // Gives null until a connection has been created, then the newest one, which matters when a
  // session replaces its connection.
  ScriptedPeerConnection* last() const { return connections.empty() ? nullptr : connections.back(); }
  std::vector<ScriptedPeerConnection*> connections;  // owned by their sessions
  ScriptedMediaDevices devices;
};

}  // namespace vennari::sip::test
