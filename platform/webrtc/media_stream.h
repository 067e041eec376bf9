// Local and remote media: tracks and the streams that group them. Tracks are shared between
// the stream that captured them and the senders that carry them, hence shared_ptr. Objects of
// this layer live on the UI thread; their media runs on GStreamer's threads.
#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace vennari::webrtc {

class MediaStreamTrack {
public:
    virtual ~MediaStreamTrack() = default;
    virtual QString id() const = 0;
    virtual QString kind() const = 0;  // "audio"
    virtual QString label() const = 0;
    // A disabled track carries silence.
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // The level of the track, 0 (silent) to 1 (as captured or received): the capture gain of a
    // local track, the playback volume of a remote one. Values outside are clamped.
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;
    // Ends the track for good: capture stops, every sender carrying it goes silent.
    virtual void stop() = 0;
    virtual bool ended() const = 0;
};

class MediaStream {
public:
    virtual ~MediaStream() = default;
    virtual QString id() const = 0;
    virtual std::vector<std::shared_ptr<MediaStreamTrack>> tracks() const = 0;
    std::vector<std::shared_ptr<MediaStreamTrack>> audioTracks() const;
    // Stops every track and releases the stream; the object stays valid and empty.
    virtual void dispose() = 0;
};

}  // namespace vennari::webrtc
