// The operating system's audio endpoints and its output volume: the outputs and microphones the
// sound server offers, which of them are the system's defaults, and the default output's level,
// read, written and watched. A worker thread of its own talks to the server, so no caller ever
// waits on it. Qt-free; callbacks run on that worker thread and must hand over to their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vennari::platform {

struct SoundEndpoint {
    std::string name;         // the server's identifier
    std::string description;  // what people see
    bool operator==(const SoundEndpoint&) const = default;
};

struct SoundServerSnapshot {
    std::vector<SoundEndpoint> outputs;
    std::vector<SoundEndpoint> inputs;  // capture devices, without the outputs' monitors
    std::string defaultOutput;
    std::string defaultInput;
    std::optional<double> outputVolume;  // the default output's, 0..1; none when unknown
    bool operator==(const SoundServerSnapshot&) const = default;
};

class SystemAudio {
public:
    virtual ~SystemAudio() = default;
    // The last snapshot read; empty before the first read and without a server.
    virtual SoundServerSnapshot snapshot() const = 0;
    // `onChange` gets the current snapshot once it is read, then every different one; null stops.
    virtual void watch(std::function<void(const SoundServerSnapshot&)> onChange) = 0;
    // Sets the default output's level (0..1) without waiting; the change comes back as a
    // snapshot.
    virtual void setOutputVolume(double level) = 0;
};

// Over the sound server (PulseAudio, or PipeWire's pulse server) on Linux, reconnecting when the
// server goes and comes back; over Core Audio on Windows (endpoint ids as names, the console
// defaults).
std::unique_ptr<SystemAudio> createSystemAudio();

}  // namespace vennari::platform
