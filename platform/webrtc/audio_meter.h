// Level and energy of an audio path, measured on its samples as they pass (a GStreamer
// streaming thread writes, the UI thread reads snapshots). Figures follow the W3C statistics:
// audioLevel is linear 0..1 (the peak of the latest buffer), totalAudioEnergy the sum of
// level² × duration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vennari::webrtc {

class AudioMeter {
public:
    struct Snapshot {
        double audioLevel = 0;
        double totalAudioEnergy = 0;
        double totalSamplesDuration = 0;  // seconds
        uint64_t totalSamples = 0;
        uint64_t concealedSamples = 0;
    };
    void addSamples(const int16_t* samples, size_t count, int channels, int rate);
    void addConcealed(uint64_t samples);
    Snapshot snapshot() const;

private:
    mutable std::mutex _mutex;
    Snapshot _s;
};

}  // namespace vennari::webrtc
