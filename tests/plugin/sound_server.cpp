/*
 * Runs a PulseAudio server through a script and records what its sinks play, so that tests can
 * measure real output. startSoundServer() must come first: it sets the directory that recordings
 * go into and puts the server's address into the environment, which the parec child processes
 * inherit. A recorder lets parec write raw samples to a file and uses the file's size as its
 * clock. stop() ends the process, reads the file and deletes it.
 */
#include "tests/plugin/sound_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/support/poll.h"

extern char** environ;

namespace vennari_kit::testing {
namespace {

std::string g_dir;

std::string worldScript() {
    return std::string(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/pulseaudio";
}

}  // namespace

std::string run(const std::string& command) {
    std::string out;
    // Error output is merged in, so that a failed start can hand the script's complaint to the
    // caller. The time limit keeps a stuck command from blocking the tests.
    FILE* pipe = popen(("timeout 10 " + command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    pclose(pipe);
    return out;
}

bool startSoundServer(std::string& error) {
    const char* bin = std::getenv("VENNARI_BINARY_DIR");
    g_dir = std::string(bin ? bin : "/tmp") + "/tests/pulse-" + std::to_string(getpid());
    const std::string out =
        run(worldScript() + " start " + g_dir + " --sink '" + kBuiltIn + "=" + kBuiltInDescription +
            "' --sink '" + kHeadset + "=" + kHeadsetDescription + "' --source '" + kMic +
            "=Built-in Audio Analog Stereo' --source '" + kHeadsetMic + "=Jabra Evolve2 65 Mic'");
    const auto at = out.find("PULSE_SERVER=");
    if (at == std::string::npos) {
        error = out;
        return false;
    }
    // Without a line end, `end` is npos and substr() takes the rest of the text. 13 is the length
    // of "PULSE_SERVER=".
    const auto end = out.find('\n', at);
    setenv("PULSE_SERVER", out.substr(at + 13, end - at - 13).c_str(), 1);
    return true;
}

void stopSoundServer() {
    if (!g_dir.empty())
        run(worldScript() + " stop " + g_dir);
}

MonitorRecorder::MonitorRecorder(const std::string& sink) {
    static int counter = 0;
    _file = g_dir + "/record-" + std::to_string(++counter) + ".raw";
    const std::string device = "--device=" + sink + ".monitor";
    const char* argv[] = {"parec",        device.c_str(), "--format=s16le",    "--rate=44100",
                          "--channels=1", "--raw",        "--latency-msec=10", _file.c_str(),
                          nullptr};
    if (posix_spawnp(&_pid, "parec", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        _pid = -1;
}

MonitorRecorder::~MonitorRecorder() {
    if (_pid > 0)
        stop();
}

bool MonitorRecorder::started() {
    // More than 4410 samples, a tenth of a second.
    return vennari::test::pollUntil([&] { return recorded() > 4410; });
}

bool MonitorRecorder::recordFor(std::chrono::milliseconds span) {
    // Counted from what is recorded now: 250 ms ask for 11025 more samples.
    const size_t until = recorded() + size_t(span.count()) * kRate / 1000;
    return vennari::test::pollUntil([&] { return recorded() >= until; },
                                    span + std::chrono::seconds(10));
}

size_t MonitorRecorder::recorded() const {
    struct stat st {};
    // Two bytes make a sample; a file that does not exist yet counts as empty.
    return stat(_file.c_str(), &st) == 0 ? size_t(st.st_size) / 2 : 0;
}

std::vector<double> MonitorRecorder::stop() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        int status = 0;
        // Nonzero means the child was reaped or waitpid failed; either way there is nothing more
        // to wait for.
        const bool ended = vennari::test::pollUntil(
            [&] { return waitpid(_pid, &status, WNOHANG) != 0; }, std::chrono::seconds(3));
        if (!ended) {
            kill(_pid, SIGKILL);
            waitpid(_pid, &status, 0);
        }
        // Keeps the destructor from signalling a process id that may by then belong to another
        // process.
        _pid = -1;
    }
    auto samples = soFar();
    std::remove(_file.c_str());
    return samples;
}

std::vector<double> MonitorRecorder::soFar() const {
    std::ifstream in(_file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Rounds down, so half a sample at the end of a file still being written is dropped.
    std::vector<double> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        int16_t s;
        std::memcpy(&s, &bytes[2 * i], 2);
        samples[i] = s;
    }
    return samples;
}

}  // namespace vennari_kit::testing
