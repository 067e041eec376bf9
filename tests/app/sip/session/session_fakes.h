// A scripted WebRTC layer for call-session tests: peer connections whose offers and answers
// complete at once, whose ICE gathering the test drives (or that completes on setting the local
// description), and a media-device module that captures fake audio tracks or fails on demand.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/webrtc/media_devices.h"
#include "platform/webrtc/peer_connection.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari::sip::test {

// Stands in for the WebRTC layer: FakeWebRtc builds a FakePeerConnection, lets the test's
// configure hook adjust it, notes a raw pointer to it and hands ownership to the caller. A capture
// from FakeMediaDevices yields a FakeStream with one audio FakeTrack, and addTrack wraps a track
// in a FakeSender. What the caller does is recorded in public fields for the test to read, while
// candidate, setGathering and setIce play the network's part in the other direction. Those three
// store the new value before they emit, so a directly connected slot that queries the connection
// already sees it. The coroutines wait for nothing, so no event loop is needed to finish them.
class FakeTrack final : public webrtc::MediaStreamTrack {
public:
  explicit FakeTrack(QString id, QString kind = QStringLiteral("audio")) : _id(std::move(id)), _kind(std::move(kind)) {}
  QString id() const override { return _id; }
  QString kind() const override { return _kind; }
  QString label() const override { return QStringLiteral("fake"); }
  bool enabled() const override { return _enabled; }
  void setEnabled(bool enabled) override { _enabled = enabled; }
  void stop() override { _ended = true; }
  bool ended() const override { return _ended; }

private:
  QString _id, _kind;
  bool _enabled = true, _ended = false;
};

class FakeStream final : public webrtc::MediaStream {
public:
  // The track id is built from the member, because the parameter has already been moved from. A
  // stream called stream1 holds the track stream1-a.
  explicit FakeStream(QString id) : _id(std::move(id)) { _tracks.push_back(std::make_shared<FakeTrack>(_id + "-a")); }
  QString id() const override { return _id; }
  std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks() const override { return _tracks; }
  // Tracks are stopped before the list is cleared, so whoever still shares a track sees ended()
  // turn true. Afterwards tracks() is empty, and a second call changes nothing more.
  void dispose() override {
    disposed = true;
    for (auto& t : _tracks) t->stop();
    _tracks.clear();
  }
  bool disposed = false;

private:
  QString _id;
  std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> _tracks;
};

class FakeSender final : public webrtc::RtpSender {
public:
  explicit FakeSender(std::shared_ptr<webrtc::MediaStreamTrack> track) : _track(std::move(track)) {}
  // The id follows the current track, so it changes after replaceTrack. With a null track it is
  // just "sender-".
  QString id() const override { return QStringLiteral("sender-") + (_track ? _track->id() : QString()); }
  std::shared_ptr<webrtc::MediaStreamTrack> track() const override { return _track; }
  QCoro::Task<> replaceTrack(std::shared_ptr<webrtc::MediaStreamTrack> track) override {
    _track = std::move(track);
    co_return;
  }
  webrtc::DtmfSender* dtmfSender() override { return nullptr; }

private:
  std::shared_ptr<webrtc::MediaStreamTrack> _track;
};

// A small valid SDP with one audio section (and optionally one video section).
inline std::string fakeSdp(const std::string& origin, bool video = false, const std::string& audioDirection = "sendrecv") {
  // origin lands in the session id field of the o= line, so callers that pass different values,
  // such as offer1 and offer2, get descriptions that can be told apart.
  std::string sdp = "v=0\r\no=- " + origin + " 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  sdp += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:111 opus/48000/2\r\na=mid:0\r\na=" +
         audioDirection + "\r\n";
  // The video section takes mid 1 after the audio's mid 0 and stays sendrecv whatever
  // audioDirection says.
  if (video) sdp += "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 127.0.0.1\r\na=rtpmap:96 VP8/90000\r\na=mid:1\r\na=sendrecv\r\n";
  return sdp;
}

class FakePeerConnection final : public webrtc::PeerConnection {
public:
  // Gathering: Complete when the local description is set (the default), or left to the test.
  bool gatherOnSetLocal = true;
  bool failCreateOffer = false;
  bool failSetRemote = false;
  int offers = 0, answers = 0;
  std::vector<webrtc::SessionDescription> remoteSet;
  std::vector<webrtc::SessionDescription> localSet;
  std::vector<std::string> candidates;
  bool closed = false;
  webrtc::IceGatheringState gathering = webrtc::IceGatheringState::New;
  webrtc::IceConnectionState ice = webrtc::IceConnectionState::New;
  webrtc::SignalingState signaling = webrtc::SignalingState::Stable;
  std::vector<std::shared_ptr<webrtc::RtpSender>> senders;

  QCoro::Task<webrtc::SessionDescription> createOffer(webrtc::OfferOptions options) override {
    // Thrown before the counter moves, so a refused offer leaves offers and the gathering state as
    // they were.
    if (failCreateOffer) throw webrtc::WebRtcError("OperationError", "offer refused");
    ++offers;
    // The field is assigned directly instead of through setGathering, so this reset sends no
    // signal. Earlier entries in candidates are kept.
    if (options.iceRestart) gathering = webrtc::IceGatheringState::New;  // new credentials gather again
    co_return webrtc::SessionDescription{"offer", QString::fromStdString(fakeSdp("offer" + std::to_string(offers)))};
  }
  QCoro::Task<webrtc::SessionDescription> createAnswer() override {
    ++answers;
    co_return webrtc::SessionDescription{"answer", QString::fromStdString(fakeSdp("answer" + std::to_string(answers)))};
  }
  QCoro::Task<> setLocalDescription(webrtc::SessionDescription d) override {
    // Recorded before gathering is reported, because a slot reacting to Complete may read
    // localDescription() at once and must get this description.
    localSet.push_back(d);
    signaling = d.type == "offer" ? webrtc::SignalingState::HaveLocalOffer : webrtc::SignalingState::Stable;
    // The signal goes out inside this call, so a listener has to be connected before the local
    // description is set. With gatherOnSetLocal false, the test calls setGathering itself when it
    // wants gathering to end.
    if (gatherOnSetLocal) setGathering(webrtc::IceGatheringState::Complete);
    co_return;
  }
  QCoro::Task<> setRemoteDescription(webrtc::SessionDescription d) override {
    // A refused description is not recorded and leaves the signaling state untouched.
    if (failSetRemote) throw webrtc::WebRtcError("InvalidAccessError", "remote refused");
    remoteSet.push_back(d);
    signaling = d.type == "offer" ? webrtc::SignalingState::HaveRemoteOffer : webrtc::SignalingState::Stable;
    co_return;
  }
  std::optional<webrtc::SessionDescription> localDescription() const override {
    if (localSet.empty()) return std::nullopt;
    // Candidates are added to a copy, so localSet keeps the text exactly as it was passed in. Each
    // read includes the candidates reported so far: the text "candidate:1 ..." becomes the line
    // "a=candidate:1 ..." at the end of the SDP.
    auto d = localSet.back();
    for (const auto& c : candidates) d.sdp += QString::fromStdString("a=" + c + "\r\n");
    return d;
  }
  std::optional<webrtc::SessionDescription> remoteDescription() const override {
    if (remoteSet.empty()) return std::nullopt;
    return remoteSet.back();
  }
  webrtc::SignalingState signalingState() const override { return signaling; }
  webrtc::IceConnectionState iceConnectionState() const override { return ice; }
  webrtc::IceGatheringState iceGatheringState() const override { return gathering; }
  std::shared_ptr<webrtc::RtpSender> addTrack(std::shared_ptr<webrtc::MediaStreamTrack> track,
                                              std::shared_ptr<webrtc::MediaStream>) override {
    // The sender returned is the same object that is kept in senders, so a test can follow a later
    // replaceTrack through that list.
    auto s = std::make_shared<FakeSender>(std::move(track));
    senders.push_back(s);
    return s;
  }
  // Removal is ignored, so senders still lists the sender afterwards.
  void removeTrack(const std::shared_ptr<webrtc::RtpSender>&) override {}
  std::shared_ptr<webrtc::RtpTransceiver> addTransceiver(const QString&, webrtc::TransceiverDirection) override { return nullptr; }
  std::vector<std::shared_ptr<webrtc::RtpSender>> getSenders() const override { return senders; }
  std::vector<std::shared_ptr<webrtc::RtpTransceiver>> getTransceivers() const override { return {}; }
  void restartIce() override {}
  QCoro::Task<std::vector<webrtc::StatsReport>> getStats() override { co_return std::vector<webrtc::StatsReport>{}; }
  void close() override {
    closed = true;
    *closedFlag = true;
  }
  // Shared so that a test can copy the pointer early and still read the result after the session
  // has destroyed the connection, when the closed field is gone.
  std::shared_ptr<bool> closedFlag = std::make_shared<bool>(false);

  // The test's hands.
  void candidate(const std::string& text) {
    // Stored before the signal, so a slot that reads localDescription() finds the new candidate in
    // it. The mid "0" and index 0 sent along match the audio section of fakeSdp.
    candidates.push_back(text);
    Q_EMIT iceCandidate(webrtc::IceCandidate{QString::fromStdString(text), "0", 0});
  }
  void setGathering(webrtc::IceGatheringState state) {
    gathering = state;
    Q_EMIT iceGatheringStateChanged(state);
  }
  void setIce(webrtc::IceConnectionState state) {
    ice = state;
    Q_EMIT iceConnectionStateChanged(state);
  }
};

class FakeMediaDevices final : public webrtc::MediaDevices {
public:
  bool fail = false;
  std::vector<webrtc::MediaConstraints> captures;
  std::vector<std::shared_ptr<FakeStream>> streams;

  QCoro::Task<std::shared_ptr<webrtc::MediaStream>> getUserMedia(webrtc::MediaConstraints constraints) override {
    // The request is noted before the failure check, so captures also counts attempts that were
    // refused.
    captures.push_back(constraints);
    if (fail) throw webrtc::WebRtcError("NotFoundError", "no microphone");
    // Numbering follows successful captures: the first gives stream1 with track stream1-a, and a
    // failed one uses up no number.
    auto s = std::make_shared<FakeStream>(QStringLiteral("stream") + QString::number(streams.size() + 1));
    streams.push_back(s);
    co_return s;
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
  bool micMuted = false;
};

class FakeWebRtc final : public webrtc::WebRtcPlatform {
public:
  // A pointer here is valid only while its session keeps the connection; entries are not removed
  // when a connection is destroyed.
  std::vector<FakePeerConnection*> connections;  // owned by their sessions
  std::function<void(FakePeerConnection&)> configure;
  std::unique_ptr<webrtc::PeerConnection> createPeerConnection(const webrtc::Configuration&) override {
    auto pc = std::make_unique<FakePeerConnection>();
    // Runs before the caller receives the connection, so switches such as failCreateOffer or
    // gatherOnSetLocal are in place for its first operation. Set the hook before the call is
    // started.
    if (configure) configure(*pc);
    connections.push_back(pc.get());
    return pc;
  }
  webrtc::MediaDevices& mediaDevices() override { return devices; }
  FakeMediaDevices devices;
};

}  // namespace vennari::sip::test
