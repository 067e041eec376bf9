#include "platform/webrtc/audio_meter.h"

#include <cstdlib>

namespace vennari::webrtc {

void AudioMeter::addSamples(const int16_t* samples, size_t count, int channels, int rate) {
    if (channels <= 0 || rate <= 0 || count == 0)
        return;
    int peak = 0;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    double level = std::min(1.0, peak / 32767.0);
    uint64_t frames = count / static_cast<size_t>(channels);
    double duration = static_cast<double>(frames) / rate;
    std::lock_guard lock(_mutex);
    _s.audioLevel = level;
    _s.totalAudioEnergy += level * level * duration;
    _s.totalSamplesDuration += duration;
    _s.totalSamples += frames;
}

void AudioMeter::addConcealed(uint64_t samples) {
    std::lock_guard lock(_mutex);
    _s.concealedSamples += samples;
}

AudioMeter::Snapshot AudioMeter::snapshot() const {
    std::lock_guard lock(_mutex);
    return _s;
}

}  // namespace vennari::webrtc
