// A private sound server for the plug-in's end-to-end tests (scripts/world/pulseaudio) and a
// recorder of a sink's monitor (parec). Linux only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vennari_kit::testing {

inline const char* kBuiltIn = "alsa_output.pci-0000_00_1f.3.analog-stereo";
inline const char* kBuiltInDescription = "Built-in Audio Analog Stereo";
inline const char* kHeadset = "bluez_output.00_1B_66_A1_B2_C3.1";
inline const char* kHeadsetDescription = "Jabra Evolve2 65";
inline const char* kMic = "alsa_input.pci-0000_00_1f.3.analog-stereo";
inline const char* kHeadsetMic = "bluez_input.00_1B_66_A1_B2_C3.0";

// Starts the server with the two sinks and two sources above (the built-in ones the defaults)
// and points this process's sound-server clients at it. False (with a message) when it failed.
bool startSoundServer(std::string& error);
void stopSoundServer();

// Runs a command with the test server's address; its standard output.
std::string run(const std::string& command);

// Records a sink's monitor as 44.1 kHz mono 16-bit until stop().
class MonitorRecorder {
public:
    static constexpr size_t kRate = 44100;  // samples a second, one channel
    explicit MonitorRecorder(const std::string& sink);
    ~MonitorRecorder();
    // True once data flows (bounded wait).
    bool started();
    // The samples recorded so far: where an event of now falls in the recording that stop()
    // returns, however long the recorder took to start.
    size_t recorded() const;
    // Waits until `span` more of the sink's sound has been recorded (bounded): the recording's
    // own time, which is what the cadence is measured in, however loaded the machine.
    bool recordFor(std::chrono::milliseconds span);
    // The samples recorded so far, while the recorder goes on.
    std::vector<double> soFar() const;
    std::vector<double> stop();

private:
    std::string _file;
    pid_t _pid = -1;
};

}  // namespace vennari_kit::testing
