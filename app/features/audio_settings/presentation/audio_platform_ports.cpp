#include "app/features/audio_settings/presentation/audio_platform_ports.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <cmath>
#include <coroutine>
#include <exception>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/sip/call_layer/app_audio_device_manager.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "kit/tone_clients.h"
#include "platform/audio_recorder/audio_recorder.h"
#include "platform/audio_recorder/microphone_permission.h"
#include "platform/media_player_qt/process_media_engine.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari {
namespace {

webrtc::MediaDevices* mediaDevices() {
    auto* platform = sip::CallManager::instance().webRtcPlatform();
    return platform ? &platform->mediaDevices() : nullptr;
}

std::vector<OutputDeviceInfo> outputsOf(const platform::SoundServerSnapshot& s) {
    std::vector<OutputDeviceInfo> out;
    for (const auto& e : s.outputs)
        out.push_back({SoundServerEndpoints::playerName(e.name), e.description});
    return out;
}

std::vector<InputDeviceInfo> inputsOf(const platform::SoundServerSnapshot& s) {
    std::vector<InputDeviceInfo> out;
    for (const auto& e : s.inputs)
        out.push_back({e.name, e.description});
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SoundServerEndpoints::SoundServerEndpoints(std::unique_ptr<platform::SystemAudio> audio)
    : _audio(std::move(audio)) {
    if (!_audio)
        return;
    QPointer<SoundServerEndpoints> self(this);
    _audio->watch([self](const platform::SoundServerSnapshot& snapshot) {
        // The layer's worker thread: over to the UI thread, where this object lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, snapshot] {
                if (self)
                    self->received(snapshot);
            },
            Qt::QueuedConnection);
    });
}

SoundServerEndpoints::~SoundServerEndpoints() {
    if (_audio)
        _audio->watch(nullptr);
}

std::string SoundServerEndpoints::playerName(const std::string& serverName) {
    // The player's audio output prefixes the server's own id: a sink, or a Core Audio endpoint.
#ifdef _WIN32
    return "wasapi/" + serverName;
#else
    return "pulse/" + serverName;
#endif
}

void SoundServerEndpoints::received(const platform::SoundServerSnapshot& snapshot) {
    const bool first = !_seen;
    const bool outputsChanged = first || outputsOf(snapshot) != outputsOf(_last);
    const bool inputsChanged = first || snapshot.inputs != _last.inputs;
    _last = snapshot;
    _seen = true;
    if (outputsChanged && _onOutputs)
        _onOutputs(outputsOf(snapshot));
    if (inputsChanged && _onInputs)
        _onInputs(inputsOf(snapshot));
    if (snapshot.outputVolume && snapshot.outputVolume != _lastVolume) {
        _lastVolume = snapshot.outputVolume;
        if (_onVolume)
            _onVolume(*snapshot.outputVolume);
    }
}

std::vector<OutputDeviceInfo> SoundServerEndpoints::outputDevices() {
    return outputsOf(_last);
}

QCoro::Task<std::vector<InputDeviceInfo>> SoundServerEndpoints::inputDevices() {
    co_return inputsOf(_last);
}

std::string SoundServerEndpoints::systemOutputName() {
    return _last.defaultOutput.empty() ? std::string() : playerName(_last.defaultOutput);
}

std::string SoundServerEndpoints::systemInputId() {
    return _last.defaultInput;
}

void SoundServerEndpoints::watchOutputs(std::function<void(std::vector<OutputDeviceInfo>)> onList) {
    _onOutputs = std::move(onList);
    // The watch starts with the list as it is now.
    if (_onOutputs && _seen)
        _onOutputs(outputsOf(_last));
}

std::optional<double> SoundServerEndpoints::systemVolume() {
    return _last.outputVolume;
}

void SoundServerEndpoints::setSystemVolume(double level) {
    if (!_audio)
        throw std::runtime_error("no system volume on this machine");
    _audio->setOutputVolume(level);
}

void SoundServerEndpoints::watchSystemVolume(std::function<void(double)> onLevel) {
    _onVolume = std::move(onLevel);
    if (_onVolume && _lastVolume)
        _onVolume(*_lastVolume);
}

// ---------------------------------------------------------------------------------------------

CallLayerAudio::CallLayerAudio(DtmfTones& dtmf, RingPlayerUtil& ring,
                               channels::BinaryMessenger* messenger)
    : _dtmf(dtmf), _ring(ring), _messenger(messenger) {}

bool CallLayerAudio::hasActiveCalls() {
    return sip::CallManager::instance().hasActiveCalls();
}

QCoro::Task<std::vector<WebRtcDeviceEntry>> CallLayerAudio::webRtcDevices() {
    std::vector<WebRtcDeviceEntry> out;
    auto* devices = mediaDevices();
    if (!devices)
        co_return out;
    for (const auto& d : co_await devices->enumerateDevices())
        out.push_back({d.deviceId.toStdString(), d.kind.toStdString(), d.label.toStdString()});
    co_return out;
}

QCoro::Task<> CallLayerAudio::selectWebRtcOutput(std::string deviceId) {
    if (auto* devices = mediaDevices())
        co_await devices->selectAudioOutput(QString::fromStdString(deviceId));
}

QCoro::Task<> CallLayerAudio::selectWebRtcInput(std::string deviceId) {
    if (auto* devices = mediaDevices())
        co_await devices->selectAudioInput(QString::fromStdString(deviceId));
}

QCoro::Task<> CallLayerAudio::setDtmfOutputDevice(std::string description) {
    co_await _dtmf.setDTMFOutputDevice(std::move(description));
}

QCoro::Task<> CallLayerAudio::setRingAudioOutput(std::string description) {
    const auto reply = co_await _ring.setRingAudioOutput(std::move(description));
    (void)reply;
}

QCoro::Task<> CallLayerAudio::setCallOutputVolume(double level) {
    co_await sip::CallManager::instance().setOutputVolume(level);
}

QCoro::Task<> CallLayerAudio::setCallInputVolume(double level) {
    co_await sip::CallManager::instance().setInputVolume(level);
}

QCoro::Task<> CallLayerAudio::setAppInputVolume(double level) {
    co_await AppAudioDeviceManager::setAppInputVolume(_messenger, level);
}

void CallLayerAudio::notifyTopologyChanged() {
    sip::CallManager::instance().notifyAudioDeviceTopologyChanged();
}

bool CallLayerAudio::hasConnectedCall() {
    const auto& calls = sip::CallManager::instance().callStack();
    if (calls.empty() || !calls.front() || calls.front()->isEnded)
        return false;
    return sip::isEstablished(calls.front()->session->status());
}

QCoro::Task<> CallLayerAudio::reapplyAudioDeviceIds() {
    const auto& calls = sip::CallManager::instance().callStack();
    if (calls.empty() || !calls.front())
        co_return;
    auto session = calls.front()->session;
    co_await session->reapplyAudioDeviceIds();
}

void CallLayerAudio::refreshAudioTracks() {
    const auto& calls = sip::CallManager::instance().callStack();
    if (calls.empty() || !calls.front())
        return;
    auto session = calls.front()->session;
    runDetached([](std::shared_ptr<sip::RTCSession> s) -> QCoro::Task<> {
        co_await s->refreshAudioTracks();
    }(session));
}

// ---------------------------------------------------------------------------------------------

namespace {

class MediaTestPlayer final : public AudioTestPlayer {
public:
    explicit MediaTestPlayer(std::unique_ptr<platform::AudioPlayer> player)
        : _player(std::move(player)), _life(std::make_shared<bool>(true)) {
        std::weak_ptr<bool> life = _life;
        auto* raw = _player.get();
        _player->setWakeup([this, life, raw] {
            // The engine's thread: read the events on the UI thread while this player lives.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, life, raw] {
                    if (life.expired())
                        return;
                    // A sound the engine could not play ends the test as well: the page
                    // must not go on showing it as playing.
                    for (auto event : raw->takeEvents())
                        if ((event == platform::AudioPlayer::Event::ended ||
                             event == platform::AudioPlayer::Event::failed) &&
                            _done) {
                            if (event == platform::AudioPlayer::Event::failed)
                                Log::d("AudioSettingBloc: the test sound could not be played");
                            auto done = std::exchange(_done, nullptr);
                            done();
                            return;
                        }
                },
                Qt::QueuedConnection);
        });
    }
    ~MediaTestPlayer() override {
        _life.reset();
        _player->setWakeup(nullptr);
    }

    void setDevice(const OutputDeviceInfo& device) override {
        _player->setAudioDevice(device.name.empty() ? "auto" : device.name);
    }
    void setVolume(double percent) override { _player->setVolume(percent); }
    std::optional<std::string> play(const std::string& file) override {
        if (!QFile::exists(QString::fromStdString(file)))
            return "cannot open " + file;
        _player->play(file, false);
        return std::nullopt;
    }
    void stop() override { _player->stop(); }
    void onCompleted(std::function<void()> done) override { _done = std::move(done); }

private:
    std::unique_ptr<platform::AudioPlayer> _player;
    std::shared_ptr<bool> _life;
    std::function<void()> _done;
};

}  // namespace

std::unique_ptr<AudioTestPlayer> createMediaTestPlayer() {
    std::string error;
    auto player = platform::processMediaEngine().createPlayer(&error);
    if (!player) {
        Log::d("AudioSettingBloc: no media player: " + error);
        return nullptr;
    }
    return createMediaTestPlayer(std::move(player));
}

std::unique_ptr<AudioTestPlayer> createMediaTestPlayer(
    std::unique_ptr<platform::AudioPlayer> player) {
    return std::make_unique<MediaTestPlayer>(std::move(player));
}

// ---------------------------------------------------------------------------------------------

GstTestRecorder::GstTestRecorder() : _recorder(platform::createAudioRecorder()) {}
GstTestRecorder::~GstTestRecorder() = default;

bool GstTestRecorder::hasPermission() {
    return platform::microphonePermission();
}

std::optional<std::string> GstTestRecorder::start(const InputDeviceInfo& device,
                                                  const std::string& path) {
    if (!_recorder)
        return std::string("no audio recorder on this machine");
    return _recorder->start(device.id, path, platform::RecordingSettings{});
}

bool GstTestRecorder::isRecording() const {
    return _recorder && _recorder->isRecording();
}

namespace {

// Resumes the awaiting coroutine on the UI thread with the recorder's path.
class StopAwaiter {
public:
    StopAwaiter(platform::AudioRecorder* recorder, QPointer<QObject> owner)
        : _recorder(recorder), _owner(std::move(owner)) {}
    bool await_ready() const noexcept { return !_recorder; }
    void await_suspend(std::coroutine_handle<> waiter) {
        auto result = std::make_shared<std::string>();
        _result = result;
        _recorder->stop([waiter, result](std::string path) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [waiter, result, path = std::move(path)] {
                    *result = path;
                    waiter.resume();
                },
                Qt::QueuedConnection);
        });
    }
    std::string await_resume() const { return _result ? *_result : std::string(); }

private:
    platform::AudioRecorder* _recorder;
    QPointer<QObject> _owner;
    std::shared_ptr<std::string> _result;
};

}  // namespace

QCoro::Task<std::string> GstTestRecorder::stop() {
    co_return co_await StopAwaiter(_recorder.get(), this);
}

}  // namespace vennari
