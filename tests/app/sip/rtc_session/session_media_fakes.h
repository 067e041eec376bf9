// Test doubles of the WebRTC layer for the call session's media and transfer tests: tracks,
// streams and senders that record what was done to them, a peer connection whose statistics
// reports and senders the test writes, and media devices with a device list, endpoint states,
// selections and the capture mute. Every operation completes at once, so tasks finish inside
// the call that starts them (no event loop needed).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/webrtc/webrtc_platform.h"

namespace vennari::sip::test {

// Plays the WebRTC layer in memory, with public fields that serve both as the test's script and as
// its record. FakePlatform creates FakePeerConnection objects and owns one FakeDevices; a capture
// yields a FakeStream of FakeTracks, and addTrack wraps a track in a FakeSender. Fail flags are
// read when an operation runs and become a WebRtcError before any state changes, so a failed call
// leaves counters and lists as they were. finishNow drives a coroutine from plain test code: it
// returns the value, rethrows the task's error, or throws logic_error if the task was still
// suspended.
class FakeTrack final : public webrtc::MediaStreamTrack {
public:
  explicit FakeTrack(QString id, QString kind = QStringLiteral("audio")) : _id(std::move(id)), _kind(std::move(kind)) {}
  QString id() const override { return _id; }
  QString kind() const override { return _kind; }
  QString label() const override { return QStringLiteral("Fake microphone"); }
  bool enabled() const override { return _enabled; }
  // Counts calls, not changes of value: switching off and on again adds 2 although enabled() ends
  // where it began.
  void setEnabled(bool enabled) override {
    _enabled = enabled;
    ++enableChanges;
  }
  // One way: nothing here clears the ended state, and the enabled flag is left alone.
  void stop() override { _ended = true; }
  bool ended() const override { return _ended; }
  int enableChanges = 0;

private:
  QString _id;
  QString _kind;
  bool _enabled = true;
  bool _ended = false;
};

class FakeStream final : public webrtc::MediaStream {
public:
  FakeStream(QString id, std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks)
      : _id(std::move(id)), _tracks(std::move(tracks)) {}
  QString id() const override { return _id; }
  std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks() const override { return _tracks; }
  // Stops the tracks before dropping them, so a test that kept a pointer to one can still see it
  // ended. Afterwards tracks() is empty, and a second call finds nothing to stop.
  void dispose() override {
    for (auto& t : _tracks) t->stop();
    _tracks.clear();
    disposed = true;
  }
  bool disposed = false;

private:
  QString _id;
  std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> _tracks;
};

class FakeSender final : public webrtc::RtpSender {
public:
  FakeSender(QString id, std::shared_ptr<webrtc::MediaStreamTrack> track) : _id(std::move(id)), _track(std::move(track)) {}
  QString id() const override { return _id; }
  std::shared_ptr<webrtc::MediaStreamTrack> track() const override { return _track; }
  // Accepts null, which leaves the sender without a track. A refusal is thrown before the
  // assignment, so the old track and the count stay; since this is a coroutine, the error travels
  // in the task and surfaces when it is awaited.
  QCoro::Task<> replaceTrack(std::shared_ptr<webrtc::MediaStreamTrack> track) override {
    if (failReplace) throw webrtc::WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("sender closed"));
    _track = std::move(track);
    ++replacements;
    co_return;
  }
  webrtc::DtmfSender* dtmfSender() override { return dtmf; }
  webrtc::DtmfSender* dtmf = nullptr;  // none, as the real layer
  bool failReplace = false;
  int replacements = 0;

private:
  QString _id;
  std::shared_ptr<webrtc::MediaStreamTrack> _track;
};

class FakePeerConnection final : public webrtc::PeerConnection {
public:
  std::vector<webrtc::StatsReport> reports;
  bool failStats = false;
  bool failSenders = false;
  // Kept by concrete type so that a test can set failReplace or read replacements on a sender the
  // session is using.
  std::vector<std::shared_ptr<FakeSender>> senders;

  // Offer and answer carry the same fixed body and differ in their type alone; the options have no
  // influence.
  QCoro::Task<webrtc::SessionDescription> createOffer(webrtc::OfferOptions) override {
    co_return webrtc::SessionDescription{QStringLiteral("offer"), describe()};
  }
  QCoro::Task<webrtc::SessionDescription> createAnswer() override {
    co_return webrtc::SessionDescription{QStringLiteral("answer"), describe()};
  }
  QCoro::Task<> setLocalDescription(webrtc::SessionDescription description) override {
    _local = description;
    co_return;
  }
  QCoro::Task<> setRemoteDescription(webrtc::SessionDescription description) override {
    _remote = description;
    co_return;
  }
  std::optional<webrtc::SessionDescription> localDescription() const override { return _local; }
  std::optional<webrtc::SessionDescription> remoteDescription() const override { return _remote; }
  // The three states are constants. Setting a local offer does not move signalling away from
  // Stable, so code that waits for a transition sees none.
  webrtc::SignalingState signalingState() const override { return webrtc::SignalingState::Stable; }
  webrtc::IceConnectionState iceConnectionState() const override { return webrtc::IceConnectionState::Completed; }
  webrtc::IceGatheringState iceGatheringState() const override { return webrtc::IceGatheringState::Complete; }
  std::shared_ptr<webrtc::RtpSender> addTrack(std::shared_ptr<webrtc::MediaStreamTrack> track,
                                              std::shared_ptr<webrtc::MediaStream>) override {
    // Numbered from the list size before the insertion: the first sender is "sender-1", the second
    // "sender-2". Each connection counts for itself, so two connections both have a "sender-1".
    auto sender = std::make_shared<FakeSender>(QStringLiteral("sender-%1").arg(senders.size() + 1), std::move(track));
    senders.push_back(sender);
    return sender;
  }
  // Leaves the sender in the list with its track, so getSenders still reports it.
  void removeTrack(const std::shared_ptr<webrtc::RtpSender>&) override {}
  std::shared_ptr<webrtc::RtpTransceiver> addTransceiver(const QString&, webrtc::TransceiverDirection) override { return nullptr; }
  std::vector<std::shared_ptr<webrtc::RtpSender>> getSenders() const override {
    // Not a coroutine, so this error leaves the call itself, whereas getStats delivers its error
    // through the task.
    if (failSenders) throw webrtc::WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("closed"));
    // Builds a new vector of base pointers; the sender objects themselves are shared with the list
    // above.
    return {senders.begin(), senders.end()};
  }
  std::vector<std::shared_ptr<webrtc::RtpTransceiver>> getTransceivers() const override { return {}; }
  void restartIce() override {}
  QCoro::Task<std::vector<webrtc::StatsReport>> getStats() override {
    if (failStats) throw webrtc::WebRtcError(QStringLiteral("OperationError"), QStringLiteral("stats unavailable"));
    // A named copy: g++ 12 moves a member named in co_return, which would empty the reports.
    std::vector<webrtc::StatsReport> copy = reports;
    co_return copy;
  }
  // Records the call and nothing else: descriptions, senders and statistics remain readable after
  // it.
  void close() override { closed = true; }
  bool closed = false;

  void addReport(const char* type, nlohmann::ordered_json values) {
    // Ids count from the current size, "r0", "r1" and so on, and start at "r0" again once a test
    // clears the reports.
    reports.push_back({QStringLiteral("r%1").arg(reports.size()), QString::fromLatin1(type), std::move(values)});
  }

private:
  static QString describe() {
    // One audio section with a single codec, payload 111 for Opus. Lines end in CRLF, as SDP
    // requires.
    return QStringLiteral(
        "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 40000 UDP/TLS/RTP/SAVPF 111\r\n"
        "c=IN IP4 127.0.0.1\r\na=mid:0\r\na=ice-ufrag:abcd\r\na=ice-pwd:passwordpasswordpassword\r\n"
        "a=fingerprint:sha-256 AA:BB\r\na=setup:actpass\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\na=sendrecv\r\n");
  }
  std::optional<webrtc::SessionDescription> _local;
  std::optional<webrtc::SessionDescription> _remote;
};

class FakeDevices final : public webrtc::MediaDevices {
public:
  std::vector<webrtc::MediaDeviceInfo> devices;
  bool failEnumerate = false;
  bool failCapture = false;
  bool captureWithoutAudio = false;
  int captures = 0;
  std::vector<std::shared_ptr<FakeStream>> streams;
  std::vector<QString> selectedOutputs;
  std::vector<QString> selectedInputs;
  bool micMuted = false;
  int muteRequests = 0;
  std::optional<webrtc::AudioEndpointState> inputState;
  std::optional<webrtc::AudioEndpointState> outputState;
  bool failEndpointState = false;

  QCoro::Task<std::shared_ptr<webrtc::MediaStream>> getUserMedia(webrtc::MediaConstraints) override {
    // Checked before the counter moves, so captures counts successful captures and the ids below
    // have no gaps after a failure.
    if (failCapture) throw webrtc::WebRtcError(QStringLiteral("NotFoundError"), QStringLiteral("no microphone"));
    ++captures;
    std::vector<std::shared_ptr<webrtc::MediaStreamTrack>> tracks;
    // The microphone track goes in first: the first capture gives "mic-1", "extra-1" and
    // "stream-1". With captureWithoutAudio the video track stands alone at index 0.
    if (!captureWithoutAudio) tracks.push_back(std::make_shared<FakeTrack>(QStringLiteral("mic-%1").arg(captures)));
    tracks.push_back(std::make_shared<FakeTrack>(QStringLiteral("extra-%1").arg(captures), QStringLiteral("video")));
    auto stream = std::make_shared<FakeStream>(QStringLiteral("stream-%1").arg(captures), std::move(tracks));
    // Shared with the caller, so a test can check disposed after the session has let the stream
    // go.
    streams.push_back(stream);
    co_return stream;
  }
  QCoro::Task<std::vector<webrtc::MediaDeviceInfo>> enumerateDevices() override {
    if (failEnumerate) throw webrtc::WebRtcError(QStringLiteral("NotAllowedError"), QStringLiteral("no sound server"));
    std::vector<webrtc::MediaDeviceInfo> copy = devices;
    co_return copy;
  }
  // The id is not checked against the device list. Selections are appended, so the last entry is
  // the current one and the vector shows how often a selection was made.
  QCoro::Task<> selectAudioOutput(QString id) override {
    selectedOutputs.push_back(id);
    co_return;
  }
  QCoro::Task<> selectAudioInput(QString id) override {
    selectedInputs.push_back(id);
    co_return;
  }
  QString selectedAudioOutput() const override { return selectedOutputs.empty() ? QString() : selectedOutputs.back(); }
  QString selectedAudioInput() const override { return selectedInputs.empty() ? QString() : selectedInputs.back(); }
  // Counts repeated requests for the same state too.
  void setMicrophoneMuted(bool muted) override {
    micMuted = muted;
    ++muteRequests;
  }
  bool microphoneMuted() const override { return micMuted; }
  // The id is ignored: whichever endpoint is asked for, the state set by the test comes back, or
  // nullopt if none was set.
  QCoro::Task<std::optional<webrtc::AudioEndpointState>> inputEndpointState(QString) override {
    if (failEndpointState) throw webrtc::WebRtcError(QStringLiteral("OperationError"), QStringLiteral("mixer gone"));
    std::optional<webrtc::AudioEndpointState> copy = inputState;
    co_return copy;
  }
  QCoro::Task<std::optional<webrtc::AudioEndpointState>> outputEndpointState(QString) override {
    if (failEndpointState) throw webrtc::WebRtcError(QStringLiteral("OperationError"), QStringLiteral("mixer gone"));
    std::optional<webrtc::AudioEndpointState> copy = outputState;
    co_return copy;
  }
};

class FakePlatform final : public webrtc::WebRtcPlatform {
public:
  std::unique_ptr<webrtc::PeerConnection> createPeerConnection(const webrtc::Configuration&) override {
    auto pc = std::make_unique<FakePeerConnection>();
    // A plain pointer for the test to look through; the caller gets the ownership, so the entry is
    // valid only as long as that owner keeps the connection.
    connections.push_back(pc.get());
    return pc;
  }
  webrtc::MediaDevices& mediaDevices() override { return devices; }
  std::vector<FakePeerConnection*> connections;  // owned by their sessions
  FakeDevices devices;
};

// Runs a task that completes at once (every fake above does) and gives its value; rethrows
// what it failed with.
template <class T>
T finishNow(QCoro::Task<T> task) {
  // Shared with the wrapper's coroutine frame, which can outlive this call if the task suspends; a
  // late write then still lands in live memory.
  auto result = std::make_shared<std::optional<T>>();
  auto error = std::make_shared<std::exception_ptr>();
  // Captures nothing and takes everything as parameters, because parameters are copied into the
  // coroutine frame while captures would stay in the lambda object.
  auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out,
                    std::shared_ptr<std::exception_ptr> failed) -> QCoro::Task<> {
    try {
      *out = co_await std::move(t);
    } catch (...) {
      *failed = std::current_exception();
    }
  };
  auto running = wrapper(std::move(task), result, error);
  // Checked before the result: a failed task leaves the result empty as well, and the logic_error
  // below would hide the real cause.
  if (*error) std::rethrow_exception(*error);
  if (!*result) throw std::logic_error("task did not finish at once");
  return std::move(**result);
}

// Without a value to look at, a flag set after the await tells a finished task from a suspended
// one.
inline void finishNow(QCoro::Task<> task) {
  auto done = std::make_shared<bool>(false);
  auto error = std::make_shared<std::exception_ptr>();
  auto wrapper = [](QCoro::Task<> t, std::shared_ptr<bool> out, std::shared_ptr<std::exception_ptr> failed) -> QCoro::Task<> {
    try {
      co_await std::move(t);
      *out = true;
    } catch (...) {
      *failed = std::current_exception();
    }
  };
  auto running = wrapper(std::move(task), done, error);
  if (*error) std::rethrow_exception(*error);
  if (!*done) throw std::logic_error("task did not finish at once");
}

}  // namespace vennari::sip::test
