// Sound playback through libmpv, loaded at run time by file name so that a machine without it
// still runs (without sounds). Qt-free; the player is used from one thread, its wake-up
// callback comes from the engine's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vennari::platform {

class AudioPlayer {
public:
    enum class Event { started, ended, failed };
    // Counted in audioPlayerCounts().
    AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;
    // Never waits for the engine: a player's core is ended on the engine's own thread, and no
    // wake-up comes once this has returned.
    virtual ~AudioPlayer();
    // Replaces what is playing with `file`; `loop` repeats it until stop().
    virtual void play(const std::string& file, bool loop) = 0;
    virtual void stop() = 0;
    virtual void setVolume(double percent) = 0;
    // The events that arrived since the last call; never waits.
    virtual std::vector<Event> takeEvents() = 0;
    // Called on the engine's thread whenever events wait; hand over to your own thread and
    // call takeEvents() there.
    virtual void setWakeup(std::function<void()> wakeup) = 0;
    // The engine's output devices as its JSON text: a list of objects with "name" (what
    // setAudioDevice takes) and "description" (what people see); empty when unknown.
    virtual std::string audioDeviceListJson() { return {}; }
    // Plays on the named output from now on ("auto": the engine's default).
    virtual void setAudioDevice(const std::string& name) { (void)name; }

    // Holds or resumes what is playing.
    virtual void setPaused(bool paused) { (void)paused; }
    // Moves to `seconds` from the start of what is playing.
    virtual void seek(double seconds) { (void)seconds; }
    // 1 is normal speed.
    virtual void setSpeed(double factor) { (void)factor; }
    // Where playback is and how long the file lasts, in seconds; negative while unknown.
    virtual double position() { return -1; }
    virtual double duration() { return -1; }
    // Why the last source failed (Event::failed), in the engine's words; empty when unknown.
    virtual std::string lastError() { return {}; }

protected:
    // For a player that stands in for another (which is counted itself): not counted.
    struct Uncounted {};
    explicit AudioPlayer(Uncounted);

private:
    bool _counted = true;
};

// Players of the process alive now and ever created, whatever their kind (the memory monitor's
// figures). Any thread.
struct AudioPlayerCounts {
    int64_t alive = 0;
    int64_t created = 0;
};
AudioPlayerCounts audioPlayerCounts();

struct AudioPlayerOptions {
#if defined(_WIN32)
    std::string library = "libmpv-2.dll";
#else
    std::string library = "libmpv.so.2";
#endif
    std::string audioOutput;  // empty: the engine's default; "null" plays silently (tests)
    // Remote sources carry their access in the address: the server's certificate is checked,
    // against the system's authorities and, when set, this PEM file's.
    std::string caFile;
};

// Null, with `error` set, when the library or one of its functions is missing. Loads the library
// on the calling thread when no load has ended yet (MediaEngine makes players without that wait).
std::unique_ptr<AudioPlayer> createAudioPlayer(const AudioPlayerOptions& options,
                                               std::string* error = nullptr);

// Loads the engine's library and its client functions on the calling thread; false, with `error`
// set, when the library or a function is missing (players then fail the same way). Later calls
// answer from the first load.
bool initializeMediaEngine(const AudioPlayerOptions& options, std::string* error = nullptr);

// The same load on a thread of its own, so it does not hold up the screens: the engine and the
// libraries it pulls in take about half a second to map and relocate. Returns at once; `done` runs
// on that thread once the load has ended, with the error ("" when the engine loaded). A player made
// meanwhile waits for the load to end. The same thread later ends the cores of the players let go;
// it is joined at exit, once it has ended the cores handed to it.
void loadMediaEngineInBackground(AudioPlayerOptions options,
                                 std::function<void(const std::string& error)> done);

}  // namespace vennari::platform
