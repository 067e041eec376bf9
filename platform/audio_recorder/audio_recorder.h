// Records a microphone to a file: AAC-LC in an MP4 container, as the microphone test plays it
// back. Qt-free; one recording at a time; used from one thread, with the stop's completion
// called on a thread of the recorder's own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vennari::platform {

struct RecordingSettings {
    int bitRate = 128000;
    int sampleRate = 44100;
    int channels = 2;
};

class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // Starts recording the capture device `device` (the sound server's name; empty: the
    // default) into `path`; the failure's text, none once it records.
    virtual std::optional<std::string> start(const std::string& device, const std::string& path,
                                             const RecordingSettings& settings) = 0;
    // Ends the file and calls `done` with its path (empty when nothing usable was written).
    virtual void stop(std::function<void(std::string path)> done) = 0;
    virtual bool isRecording() const = 0;
};

// Over GStreamer (the sound server's source) on Linux; none where it is not available.
std::unique_ptr<AudioRecorder> createAudioRecorder();

}  // namespace vennari::platform
