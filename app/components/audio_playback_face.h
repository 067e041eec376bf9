// The QML face of the kit's audio player: it owns one AudioPlayerBloc over the media layer and
// shows its state as the player's properties (play or pause, the position and length, the speed,
// the error and why). A remote source is played from its copy in the audio cache
// (audio_source_fetch.h). A failed load is also told by the application's toast. UI thread;
// owned by the QML object tree (the AudioPlayer component).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <memory>

#include "app/components/audio_player_bloc.h"

namespace vennari {

class AudioPlaybackFace : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AudioPlayback)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY stateChanged)
    Q_PROPERTY(PlaybackStatus status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    // 0 to 1: how far playback has come.
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    // The source's length in seconds once the player knows it, else 0.
    Q_PROPERTY(double duration READ duration NOTIFY stateChanged)
    // "00:12 / 01:05".
    Q_PROPERTY(QString timeText READ timeText NOTIFY stateChanged)
    Q_PROPERTY(double speed READ speed NOTIFY stateChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY stateChanged)
    // "Audio has failed to load: the server answered 404 Not Found".
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    // Where the player is: nothing asked, loading the source, playing, paused, played to the end,
    // or failed (errorText says why).
    enum PlaybackStatus { Idle, Loading, Playing, Paused, Completed, Failed };
    Q_ENUM(PlaybackStatus)
    explicit AudioPlaybackFace(QObject* parent = nullptr);
    ~AudioPlaybackFace() override;

    // Where every player gets its engine (tests: a silent output or a fake); empty restores the
    // default, the engine on the default output.
    static void setPlayerFactory(AudioPlayerBloc::MakePlayer make);
    // How every player copies a remote source (tests: a fake); empty restores the default, the
    // copy into the audio cache.
    static void setSourceFetcher(AudioPlayerBloc::Fetch fetch);

    QString source() const;
    void setSource(const QString& source);
    PlaybackStatus status() const;
    bool playing() const;
    double progress() const;
    double duration() const;
    QString timeText() const;
    double speed() const { return _bloc->state().speed; }
    QString speedText() const;
    QString errorText() const;

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void seekTo(double fraction);
    Q_INVOKABLE void chooseSpeed(double factor);

    AudioPlayerBloc& bloc() { return *_bloc; }

signals:
    void stateChanged();
    // Playback of the current source is running (once per play from its start).
    void started();

private:
    std::unique_ptr<AudioPlayerBloc> _bloc;
    Subscription _shown;
    AudioPlayerState::Status _last = AudioPlayerState::Status::idle;
};

}  // namespace vennari
