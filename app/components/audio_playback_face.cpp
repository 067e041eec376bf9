#include "app/components/audio_playback_face.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>

#include "app/components/app_toast_controller.h"
#include "app/components/audio_source_fetch.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/media_player_qt/process_media_engine.h"

namespace vennari {

using Status = AudioPlayerState::Status;

namespace {

AudioPlayerBloc::MakePlayer& factory() {
    static AudioPlayerBloc::MakePlayer make;
    return make;
}

AudioPlayerBloc::Fetch& fetcher() {
    static AudioPlayerBloc::Fetch fetch;
    return fetch;
}

QCoro::Task<> copySource(std::string source, std::function<void(AudioPlayerBloc::Copy)> done) {
    const AudioSourceCopy copy = co_await fetchAudioSource(std::move(source));
    // `done` holds its own guard of the holder that asked.
    done({copy.file, copy.error});
}

void fetchSource(std::string source, std::function<void(AudioPlayerBloc::Copy)> done) {
    if (fetcher()) {
        fetcher()(std::move(source), std::move(done));
        return;
    }
    QCoro::Task<> dropped = copySource(std::move(source), std::move(done));
}

std::unique_ptr<platform::AudioPlayer> makePlayer() {
    if (factory())
        return factory()();
    return platform::processMediaEngine().createPlayer();
}

QString clockText(double seconds) {
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void AudioPlaybackFace::setPlayerFactory(AudioPlayerBloc::MakePlayer make) {
    factory() = std::move(make);
}

void AudioPlaybackFace::setSourceFetcher(AudioPlayerBloc::Fetch fetch) {
    fetcher() = std::move(fetch);
}

AudioPlaybackFace::AudioPlaybackFace(QObject* parent) : QObject(parent) {
    // The engine's wake-ups arrive on its thread; the holder stops them before the face goes.
    auto post = [this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    _bloc = std::make_unique<AudioPlayerBloc>(QtClock::instance(), &makePlayer, std::move(post),
                                              &fetchSource);
    _shown = _bloc->listen([this](const AudioPlayerState& state) {
        const Status before = _last;
        _last = state.status;
        if (state.status == Status::error && before != Status::error)
            AppToastController::instance().showToast(AudioPlayerBloc::kLoadFailed);
        Q_EMIT stateChanged();
        if (state.status == Status::playing && before == Status::loading)
            Q_EMIT started();
    });
}

AudioPlaybackFace::~AudioPlaybackFace() {
    _shown.cancel();
    _bloc->close();
}

QString AudioPlaybackFace::source() const {
    return QString::fromStdString(_bloc->state().source);
}

void AudioPlaybackFace::setSource(const QString& source) {
    _bloc->load(source.toStdString());
}

AudioPlaybackFace::PlaybackStatus AudioPlaybackFace::status() const {
    switch (_bloc->state().status) {
        case Status::idle:
            return Idle;
        case Status::loading:
            return Loading;
        case Status::playing:
            return Playing;
        case Status::paused:
            return Paused;
        case Status::completed:
            return Completed;
        case Status::error:
            break;
    }
    return Failed;
}

bool AudioPlaybackFace::playing() const {
    const auto s = _bloc->state().status;
    return s == Status::playing || s == Status::loading;
}

double AudioPlaybackFace::duration() const {
    return std::max(0.0, _bloc->state().duration);
}

double AudioPlaybackFace::progress() const {
    const auto& s = _bloc->state();
    return s.duration > 0 ? std::clamp(s.position / s.duration, 0.0, 1.0) : 0.0;
}

QString AudioPlaybackFace::timeText() const {
    const auto& s = _bloc->state();
    return clockText(s.position) + QStringLiteral(" / ") + clockText(s.duration);
}

QString AudioPlaybackFace::speedText() const {
    return QString::number(_bloc->state().speed) + QStringLiteral("x");
}

QString AudioPlaybackFace::errorText() const {
    const auto& s = _bloc->state();
    return QString::fromStdString(s.reason.empty() ? s.message : s.message + ": " + s.reason);
}

void AudioPlaybackFace::toggle() {
    _bloc->toggle();
}

void AudioPlaybackFace::retry() {
    _bloc->retry();
}

void AudioPlaybackFace::seekTo(double fraction) {
    const double length = _bloc->state().duration;
    if (length > 0)
        _bloc->seek(std::clamp(fraction, 0.0, 1.0) * length);
}

void AudioPlaybackFace::chooseSpeed(double factor) {
    _bloc->setSpeed(factor);
}

}  // namespace vennari
