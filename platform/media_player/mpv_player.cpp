// libmpv's client API, declared here from its documented C interface: the library is opened
// at run time, so no development files are needed to build.
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/live_objects/live_objects.h"
#include "platform/media_player/media_player.h"

namespace vennari::platform {

namespace {
// Only ever goes up, so it tells how many counted players were made, while live::count tells how
// many exist now.
std::atomic<int64_t> gPlayersCreated{0};
}  // namespace

AudioPlayer::AudioPlayer() {
    live::add(live::Kind::player);
    ++gPlayersCreated;
}

// Raises neither counter, and the false flag makes the destructor skip live::remove, so the live
// count stays balanced.
AudioPlayer::AudioPlayer(Uncounted) : _counted(false) {}

AudioPlayer::~AudioPlayer() {
    if (_counted)
        live::remove(live::Kind::player);
}

AudioPlayerCounts audioPlayerCounts() {
    return {live::count(live::Kind::player), gPlayersCreated.load()};
}

namespace {

struct MpvHandle;
// Must keep the field order and types of the library's own event struct, because waitEvent returns
// a pointer to one.
struct MpvEvent {
    int eventId;
    int error;
    uint64_t replyUserdata;
    void* data;
};
struct MpvEndFile {
    int reason;
    int error;
};
// These are the library's own enumeration values, compared with what it returns, so they must not
// be renumbered.
constexpr int kEventNone = 0, kEventStartFile = 6, kEventEndFile = 7, kEventFileLoaded = 8;
constexpr int kEndReasonError = 4;

struct MpvApi {
    MpvHandle* (*create)() = nullptr;
    int (*initialize)(MpvHandle*) = nullptr;
    void (*terminateDestroy)(MpvHandle*) = nullptr;
    int (*setOptionString)(MpvHandle*, const char*, const char*) = nullptr;
    // Queued to the engine's core in order, never waited for: a command given while the core
    // closes its audio output (a stop right after a sound's end) waits up to half a second.
    int (*commandAsync)(MpvHandle*, uint64_t, const char**) = nullptr;
    MpvEvent* (*waitEvent)(MpvHandle*, double) = nullptr;
    void (*setWakeupCallback)(MpvHandle*, void (*)(void*), void*) = nullptr;
    char* (*getPropertyString)(MpvHandle*, const char*) = nullptr;
    void (*free)(void*) = nullptr;
    // Optional: the text of an error code.
    const char* (*errorString)(int) = nullptr;
};

void* openLibrary(const std::string& name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryA(name.c_str()));
#else
    // RTLD_NOW resolves the symbols here, so an unresolved function fails the load instead of a
    // later call; RTLD_LOCAL keeps the engine's symbols from serving libraries loaded afterwards.
    return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* symbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return ::dlsym(library, name);
#endif
}

template <class Fn>
bool bind(void* library, const char* name, Fn& target) {
    target = reinterpret_cast<Fn>(symbol(library, name));
    return target != nullptr;
}

// The engine's own thread: it loads the library, then ends the players' cores. Ending one
// closes its audio output if still open and joins its threads, which must not hold up the
// thread that let the player go (the UI loop, after every notification sound).
// Started by the first load or ending; waits without a timeout in between; at exit it finishes
// what it was handed and is joined. Any thread.
class EngineThread {
public:
    static EngineThread& instance() {
        // Never freed, so that a player let go after the join at exit still finds it (and is
        // ended at once).
        static auto* const engineThread = new EngineThread;
        static const Joiner joiner{engineThread};
        return *engineThread;
    }

    // Runs `work` on the thread, in the order handed over; on the calling thread once the
    // thread has been joined.
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(_mutex);
            if (!_finished) {
                _work.push_back(std::move(work));
                if (!_thread.joinable())
                    _thread = std::thread([this] { run(); });
                _wake.notify_one();
                return;
            }
        }
        work();
    }

private:
    struct Joiner {
        EngineThread* engineThread;
        ~Joiner() { engineThread->finish(); }
    };

    void run() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [&] { return !_work.empty() || _finished; });
            if (_work.empty())
                return;
            auto next = std::move(_work.front());
            _work.pop_front();
            lock.unlock();
            next();
            lock.lock();
        }
    }

    void finish() {
        std::thread thread;
        {
            std::lock_guard lock(_mutex);
            _finished = true;
            thread = std::move(_thread);
        }
        _wake.notify_one();
        if (thread.joinable())
            thread.join();
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _work;
    bool _finished = false;
    std::thread _thread;
};

class MpvPlayer final : public AudioPlayer {
public:
    MpvPlayer(MpvApi api, MpvHandle* handle) : _api(api), _handle(handle) {
        _api.setWakeupCallback(_handle, &MpvPlayer::onWakeup, this);
    }
    // Once the wake-up is cleared the engine no longer calls into this player: its core is
    // ended on the engine's thread, which owns the handle from here.
    ~MpvPlayer() override {
        _api.setWakeupCallback(_handle, nullptr, nullptr);
        EngineThread::instance().post(
            [end = _api.terminateDestroy, handle = _handle] { end(handle); });
    }

    void play(const std::string& file, bool loop) override {
        const char* looping[] = {"set", "loop-file", loop ? "inf" : "no", nullptr};
        send(looping);
        const char* load[] = {"loadfile", file.c_str(), "replace", nullptr};
        _loadedDuration = -1;
        send(load);
    }

    void stop() override {
        const char* stop[] = {"stop", nullptr};
        send(stop);
    }

    void setVolume(double percent) override {
        const std::string value = std::to_string(percent);
        const char* set[] = {"set", "volume", value.c_str(), nullptr};
        send(set);
    }

    std::vector<Event> takeEvents() override {
        std::vector<Event> events;
        for (;;) {
            // A timeout of 0 returns at once, so the loop drains the queue without blocking. The
            // event and its data are valid only until the next waitEvent call on this handle.
            MpvEvent* event = _api.waitEvent(_handle, 0);
            if (!event || event->eventId == kEventNone)
                break;
            if (event->eventId == kEventStartFile)
                events.push_back(Event::started);
            // Kept for after the end, when the engine no longer knows it.
            if (event->eventId == kEventFileLoaded)
                _loadedDuration = number("duration");
            if (event->eventId == kEventEndFile) {
                const auto* end = static_cast<const MpvEndFile*>(event->data);
                // Only an error end counts as failed; every other reason, such as stop() or a
                // replacing play(), is reported as ended.
                const bool failed = end && end->reason == kEndReasonError;
                if (failed) {
                    const char* text = _api.errorString ? _api.errorString(end->error) : nullptr;
                    _lastError = text ? text : "";
                }
                events.push_back(failed ? Event::failed : Event::ended);
            }
        }
        return events;
    }

    std::string audioDeviceListJson() override {
        char* text = _api.getPropertyString(_handle, "audio-device-list");
        if (!text)
            return {};
        std::string out(text);
        // The engine allocated the text, so its own free must release it, after the copy is made.
        _api.free(text);
        return out;
    }

    void setAudioDevice(const std::string& name) override {
        const char* set[] = {"set", "audio-device", name.c_str(), nullptr};
        send(set);
    }

    void setPaused(bool paused) override {
        const char* set[] = {"set", "pause", paused ? "yes" : "no", nullptr};
        send(set);
    }

    void seek(double seconds) override {
        const std::string value = std::to_string(seconds < 0 ? 0 : seconds);
        const char* seek[] = {"seek", value.c_str(), "absolute", nullptr};
        send(seek);
    }

    void setSpeed(double factor) override {
        const std::string value = std::to_string(factor);
        const char* set[] = {"set", "speed", value.c_str(), nullptr};
        send(set);
    }

    double position() override { return number("time-pos"); }
    std::string lastError() override { return _lastError; }
    double duration() override {
        // The live value wins. After a 12.5 second file has ended the property is gone, number()
        // gives -1 and the remembered 12.5 is returned, provided takeEvents() handled the
        // file-loaded event.
        const double now = number("duration");
        return now >= 0 ? now : _loadedDuration;
    }

    void setWakeup(std::function<void()> wakeup) override {
        // Waits for a running callback, so once this returns the old one neither runs nor will
        // run. The callback must not call setWakeup itself: the mutex is not recursive.
        std::lock_guard lock(_wakeupMutex);
        _wakeup = std::move(wakeup);
    }

private:
    // Its reply (an event takeEvents passes over) is not waited for; the arguments are copied.
    void send(const char** command) { _api.commandAsync(_handle, 0, command); }

    // A numeric property, -1 while the engine has none (nothing loaded yet). Read from the core,
    // so it waits for a command the core is still carrying out.
    double number(const char* property) {
        char* text = _api.getPropertyString(_handle, property);
        if (!text)
            return -1;
        // The engine writes C-locale numbers whatever the process's locale.
        double value = -1;
        // A view into the engine's text, so parsing must finish before the text is freed. "12.5"
        // gives 12.5; text that is no number gives -1.
        const std::string_view digits(text);
        const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        _api.free(text);
        return read.ec == std::errc() ? value : -1;
    }

    // The engine may call this on any of its threads and forbids client calls inside it, so the
    // wakeup should only signal another thread to call takeEvents().
    static void onWakeup(void* self) {
        auto* player = static_cast<MpvPlayer*>(self);
        std::lock_guard lock(player->_wakeupMutex);
        if (player->_wakeup)
            player->_wakeup();
    }

    MpvApi _api;
    MpvHandle* _handle;
    // Length in seconds saved by takeEvents() when a file has loaded, -1 when unknown.
    double _loadedDuration = -1;
    std::string _lastError;
    std::mutex _wakeupMutex;
    std::function<void()> _wakeup;
};

}  // namespace

namespace {

// One load per library name for the process: the library stays open, as players may be made
// again later.
struct LoadedApi {
    // True only when every required function was found; otherwise `error` says why.
    bool ok = false;
    MpvApi api;
    std::string error;
};

// The mutex guards the map; entries are added but never changed or erased.
struct LoadedApis {
    std::mutex mutex;
    std::map<std::string, LoadedApi> byName;
};

LoadedApis& loadedApis() {
    static LoadedApis apis;
    return apis;
}

const LoadedApi& loadApi(const std::string& name) {
    auto& apis = loadedApis();
    auto& loaded = apis.byName;
    std::lock_guard lock(apis.mutex);
    auto found = loaded.find(name);
    if (found != loaded.end())
        return found->second;
    LoadedApi result;
    void* library = openLibrary(name);
    if (!library) {
        result.error = "cannot load " + name;
    } else if (!bind(library, "mpv_create", result.api.create) ||
               !bind(library, "mpv_initialize", result.api.initialize) ||
               !bind(library, "mpv_terminate_destroy", result.api.terminateDestroy) ||
               !bind(library, "mpv_set_option_string", result.api.setOptionString) ||
               !bind(library, "mpv_command_async", result.api.commandAsync) ||
               !bind(library, "mpv_wait_event", result.api.waitEvent) ||
               !bind(library, "mpv_set_wakeup_callback", result.api.setWakeupCallback) ||
               !bind(library, "mpv_get_property_string", result.api.getPropertyString) ||
               !bind(library, "mpv_free", result.api.free)) {
        result.error = name + " lacks a client function";
    } else {
        bind(library, "mpv_error_string", result.api.errorString);
        result.ok = true;
    }
    return loaded.emplace(name, std::move(result)).first->second;
}

}  // namespace

bool initializeMediaEngine(const AudioPlayerOptions& options, std::string* error) {
    // Blocks until the library is loaded, or until a load already under way has ended. `error` is
    // written only on failure.
    const auto& loaded = loadApi(options.library);
    if (!loaded.ok && error)
        *error = loaded.error;
    return loaded.ok;
}

void loadMediaEngineInBackground(AudioPlayerOptions options,
                                 std::function<void(const std::string& error)> done) {
    // Made before the engine's thread, so they are destroyed after it has been joined.
    loadedApis();
    EngineThread::instance().post([options = std::move(options), done = std::move(done)] {
        const auto& loaded = loadApi(options.library);
        if (done)
            done(loaded.ok ? std::string() : loaded.error);
    });
}

std::unique_ptr<AudioPlayer> createAudioPlayer(const AudioPlayerOptions& options,
                                               std::string* error) {
    auto fail = [&](const std::string& text) -> std::unique_ptr<AudioPlayer> {
        if (error)
            *error = text;
        return nullptr;
    };
    const auto& loaded = loadApi(options.library);
    if (!loaded.ok)
        return fail(loaded.error);
    const MpvApi& api = loaded.api;
    MpvHandle* handle = api.create();
    if (!handle)
        return fail("mpv_create failed");
    // Options come before initialize, since some, such as "config", take effect only then. The two
    // video options keep pictures inside sound files from opening a video output.
    api.setOptionString(handle, "vid", "no");
    api.setOptionString(handle, "video", "no");
    api.setOptionString(handle, "terminal", "no");
    // Keeps the engine running without a file, so a player can wait for its first play() and be
    // used again after an end.
    api.setOptionString(handle, "idle", "yes");
    api.setOptionString(handle, "config", "no");
    // A web address is opened by the engine itself, never handed to an outside downloader.
    api.setOptionString(handle, "ytdl", "no");
    if (!options.audioOutput.empty())
        api.setOptionString(handle, "ao", options.audioOutput.c_str());
    api.setOptionString(handle, "tls-verify", "yes");
    if (!options.caFile.empty())
        api.setOptionString(handle, "tls-ca-file", options.caFile.c_str());
    if (api.initialize(handle) < 0) {
        // No player owns the handle yet, so it is released here; after success MpvPlayer's
        // destructor does it.
        api.terminateDestroy(handle);
        return fail("mpv_initialize failed");
    }
    return std::make_unique<MpvPlayer>(api, handle);
}

}  // namespace vennari::platform
