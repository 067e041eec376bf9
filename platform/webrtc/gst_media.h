// GStreamer side of local and remote media and of the audio device module: capture tracks on
// PulseAudio (a record stream of the sound server, fanned out to the senders' appsrc), remote
// tracks (the playback volume of one receive chain), streams, and device choice.
//
// Objects are created and used on the UI thread; capture callbacks run on the sound server
// client's thread and share only the mutex-guarded sender list and the atomic flags.
#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/webrtc/audio_meter.h"
#include "platform/webrtc/capture_pacer.h"
#include "platform/webrtc/media_devices.h"
#include "platform/webrtc/voice_processing.h"

struct pa_context;
struct pa_mainloop_api;
struct pa_stream;
struct pa_time_event;
struct timeval;

namespace vennari::webrtc {

class PulseLoop;

// What every capture and playback of one platform shares: the capture mute, the playback
// sinks and the captures' echo references that follow the selected output device, and whether
// the voice processing could be built.
class GstAudioTrack;

struct AudioDeviceModule {
    std::atomic<bool> microphoneMuted{false};
    std::mutex mutex;          // guards the fields below; taken on GStreamer and UI threads
    std::string outputDevice;  // pulse sink name; empty: the server's default
    std::vector<GstElement*> playbackSinks;  // borrowed, removed before they are freed
    // Captures whose echo reference follows the output device; borrowed, removed before they
    // are freed.
    std::vector<GstAudioTrack*> captures;
    std::string processingProblem;  // the last capture's reason it ran without

    void addSink(GstElement* sink);
    void removeSink(GstElement* sink);
    void setOutputDevice(const std::string& device);
    // A capture's echo reference follows the output device from here on (told the current one
    // at once), or no longer.
    void addCapture(GstAudioTrack* capture);
    void removeCapture(GstAudioTrack* capture);
    void setProcessingProblem(std::string problem);
};

// A sender's chain, as its connection sees it: opened once the transport sends media, from
// when a frame pushed into the chain from the capture thread can no longer wait on negotiation
// or the DTLS handshake. It stays open for the chain's life.
struct SendRoute {
    std::atomic<bool> open{false};
};

class GstAudioTrack : public MediaStreamTrack, public std::enable_shared_from_this<GstAudioTrack> {
public:
    GstAudioTrack(QString label, std::string device, std::shared_ptr<AudioDeviceModule> adm,
                  VoiceProcessingSettings processing = {});
    ~GstAudioTrack() override;

    // Blocking (starts the capture); call off the UI thread. False when the device cannot be
    // opened.
    bool start();

    QString id() const override { return _id; }
    QString kind() const override { return QStringLiteral("audio"); }
    QString label() const override { return _label; }
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override { _enabled = enabled; }
    double volume() const override { return _volume; }
    void setVolume(double volume) override;
    void stop() override;
    bool ended() const override { return _ended; }

    // The appsrc of a sender starts or stops receiving this track's samples. Once `route` is
    // open the frames go into the chain past the appsrc, on the capture thread.
    void attach(GstElement* appsrc, std::shared_ptr<const SendRoute> route = {});
    void detach(GstElement* appsrc);
    AudioMeter::Snapshot meter() const { return _meter.snapshot(); }
    // Any thread: the echo reference moves to `device`'s monitor (the client thread moves it).
    void followOutput(const std::string& device);

private:
    using Frame = std::vector<int16_t>;
    static void onReadable(pa_stream* stream, size_t bytes, void* self);
    static void onPaceDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void onReference(pa_stream* stream, size_t bytes, void* self);
    void followReference();                              // the client thread only
    void releaseDue();                                   // the client thread only
    void deliver(const int16_t* samples, size_t count);  // the client thread only
    void release();
    struct Sink;
    static void unrefSink(Sink& sink);
    QString _id;
    QString _label;
    std::string _device;
    std::shared_ptr<AudioDeviceModule> _adm;
    VoiceProcessingSettings _processing;
    // Client thread only once started; null when not asked for or it could not be built.
    std::unique_ptr<VoiceProcessor> _processor;
    // The sound server connection: libpulse calls onReadable on its own thread with each
    // fragment, which is handed on from there (no further GStreamer threads on the way).
    std::unique_ptr<PulseLoop> _loop;  // the capture client's thread
    pa_context* _context = nullptr;
    pa_stream* _stream = nullptr;
    // The output device's monitor, for the echo canceller: opened with the microphone's first
    // fragment (the canceller takes the oldest reference first, so one opened earlier would be
    // held back by as long), moved when the output changes.
    pa_stream* _reference = nullptr;
    std::mutex _referenceMutex;  // guards _referenceDevice
    std::string _referenceDevice;
    std::atomic<bool> _referenceMoved{false};
    std::atomic<bool> _enabled{true};
    std::atomic<double> _volume{1.0};      // read by the client thread
    std::atomic<bool> _delivering{false};  // the device has sent its first fragment
    bool _ended = false;
    std::vector<int16_t> _frame;  // client thread only: samples of the frame being filled
    // Client thread only: frames on their way to the senders at the pace they were recorded,
    // and the timer that hands on those held.
    CapturePacer<Frame> _pacer;
    pa_time_event* _paceTimer = nullptr;
    struct Sink {
        GstElement* appsrc;
        GstClockTime next = GST_CLOCK_TIME_NONE;  // timestamp of the next buffer
        std::shared_ptr<const SendRoute> route;
        GstPad* direct = nullptr;  // owned ref: the pad after the appsrc, once the route is open
    };
    std::mutex _mutex;
    std::vector<Sink> _sinks;
    AudioMeter _meter;
};

class RemoteAudioTrack : public MediaStreamTrack {
public:
    RemoteAudioTrack(QString id, GstElement* volume);
    ~RemoteAudioTrack() override;
    QString id() const override { return _id; }
    QString kind() const override { return QStringLiteral("audio"); }
    QString label() const override { return QStringLiteral("remote audio"); }
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;
    double volume() const override { return _level; }
    void setVolume(double volume) override;
    void stop() override;
    bool ended() const override { return _ended; }
    // A restarted transport plays the same remote track through a new chain.
    void rebind(GstElement* volume);

private:
    QString _id;
    GstElement* _volume;
    double _level = 1.0;
    bool _enabled = true;
    bool _ended = false;
};

class SimpleMediaStream : public MediaStream {
public:
    explicit SimpleMediaStream(QString id) : _id(std::move(id)) {}
    QString id() const override { return _id; }
    std::vector<std::shared_ptr<MediaStreamTrack>> tracks() const override { return _tracks; }
    void addTrack(std::shared_ptr<MediaStreamTrack> track) { _tracks.push_back(std::move(track)); }
    void dispose() override;

private:
    QString _id;
    std::vector<std::shared_ptr<MediaStreamTrack>> _tracks;
};

class GstMediaDevices : public MediaDevices {
public:
    GstMediaDevices();
    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(MediaConstraints constraints) override;
    QCoro::Task<std::vector<MediaDeviceInfo>> enumerateDevices() override;
    QCoro::Task<> selectAudioOutput(QString deviceId) override;
    QCoro::Task<> selectAudioInput(QString deviceId) override;
    QString selectedAudioOutput() const override { return _selectedOutput; }
    QString selectedAudioInput() const override { return _selectedInput; }
    void setMicrophoneMuted(bool muted) override { _adm->microphoneMuted = muted; }
    bool microphoneMuted() const override { return _adm->microphoneMuted; }
    QString voiceProcessingProblem() const override;
    void setVoiceProcessingAllowed(bool allowed) override { _processingAllowed = allowed; }
    QCoro::Task<std::optional<AudioEndpointState>> inputEndpointState(QString deviceId) override;
    QCoro::Task<std::optional<AudioEndpointState>> outputEndpointState(QString deviceId) override;

    const std::shared_ptr<AudioDeviceModule>& adm() const { return _adm; }

private:
    QCoro::Task<std::optional<MediaDeviceInfo>> findDevice(QString kind, QString deviceId);
    std::shared_ptr<AudioDeviceModule> _adm;
    QString _selectedInput;
    QString _selectedOutput;
    bool _processingAllowed = true;
};

QString newObjectId();

}  // namespace vennari::webrtc
