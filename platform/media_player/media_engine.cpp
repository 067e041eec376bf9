#include "platform/media_player/media_engine.h"

#include <optional>
#include <utility>
#include <vector>

namespace vennari::platform {

namespace {

// What a stand-in player was asked before the load ended, and the engine's player after.
struct Standing : std::enable_shared_from_this<Standing> {
    MediaEngine::Post post;
    std::unique_ptr<AudioPlayer> engine;
    bool failed = false;
    // The last sound asked for and not stopped: the file and whether it loops.
    std::optional<std::pair<std::string, bool>> sound;
    std::optional<double> volume;
    std::optional<std::string> device;
    std::optional<bool> paused;
    std::optional<double> speed;
    std::vector<AudioPlayer::Event> events;
    std::function<void()> wakeup;

    // As the engine reports a sound it cannot play: an event, and a wake-up that comes later.
    void fail() {
        events.push_back(AudioPlayer::Event::failed);
        std::weak_ptr<Standing> weak = weak_from_this();
        post([weak] {
            if (auto self = weak.lock(); self && self->wakeup)
                self->wakeup();
        });
    }

    void loadEnded(const std::string& error, const MediaEngine::MakePlayer& make) {
        if (error.empty())
            engine = make(nullptr);
        if (!engine) {
            failed = true;
            if (std::exchange(sound, std::nullopt))
                fail();
            return;
        }
        if (wakeup)
            engine->setWakeup(wakeup);
        if (volume)
            engine->setVolume(*volume);
        if (device)
            engine->setAudioDevice(*device);
        if (speed)
            engine->setSpeed(*speed);
        if (paused)
            engine->setPaused(*paused);
        if (auto asked = std::exchange(sound, std::nullopt))
            engine->play(asked->first, asked->second);
    }
};

// Not counted itself: the engine's player it makes is.
class StandInPlayer final : public AudioPlayer {
public:
    explicit StandInPlayer(MediaEngine::Post post)
        : AudioPlayer(Uncounted{}), _standing(std::make_shared<Standing>()) {
        _standing->post = std::move(post);
    }
    ~StandInPlayer() override = default;

    std::weak_ptr<Standing> standing() const { return _standing; }

    void play(const std::string& file, bool loop) override {
        if (auto* engine = _standing->engine.get())
            engine->play(file, loop);
        else if (_standing->failed)
            _standing->fail();
        else
            _standing->sound.emplace(file, loop);
    }
    void stop() override {
        if (auto* engine = _standing->engine.get())
            engine->stop();
        else
            _standing->sound.reset();
    }
    void setVolume(double percent) override {
        if (auto* engine = _standing->engine.get())
            engine->setVolume(percent);
        else
            _standing->volume = percent;
    }
    std::vector<Event> takeEvents() override {
        auto events = std::exchange(_standing->events, {});
        if (auto* engine = _standing->engine.get())
            for (auto event : engine->takeEvents())
                events.push_back(event);
        return events;
    }
    void setWakeup(std::function<void()> wakeup) override {
        if (auto* engine = _standing->engine.get())
            engine->setWakeup(wakeup);
        _standing->wakeup = std::move(wakeup);
    }
    std::string audioDeviceListJson() override {
        auto* engine = _standing->engine.get();
        return engine ? engine->audioDeviceListJson() : std::string();
    }
    void setAudioDevice(const std::string& name) override {
        if (auto* engine = _standing->engine.get())
            engine->setAudioDevice(name);
        else
            _standing->device = name;
    }
    void setPaused(bool paused) override {
        if (auto* engine = _standing->engine.get())
            engine->setPaused(paused);
        else
            _standing->paused = paused;
    }
    // Nothing plays before the load has ended, so there is nowhere to move to.
    void seek(double seconds) override {
        if (auto* engine = _standing->engine.get())
            engine->seek(seconds);
    }
    void setSpeed(double factor) override {
        if (auto* engine = _standing->engine.get())
            engine->setSpeed(factor);
        else
            _standing->speed = factor;
    }
    double position() override {
        auto* engine = _standing->engine.get();
        return engine ? engine->position() : -1;
    }
    double duration() override {
        auto* engine = _standing->engine.get();
        return engine ? engine->duration() : -1;
    }
    std::string lastError() override {
        if (auto* engine = _standing->engine.get())
            return engine->lastError();
        return _standing->failed ? "the sound engine could not be loaded" : std::string();
    }

private:
    std::shared_ptr<Standing> _standing;
};

}  // namespace

struct MediaEngine::Core : std::enable_shared_from_this<Core> {
    Load load;
    Post post;
    MakePlayer make;
    State state = State::unloaded;
    std::string error;
    std::function<void(const std::string&)> report;
    std::vector<std::function<void(const std::string&)>> waiting;

    void ended(const std::string& failure) {
        state = failure.empty() ? State::loaded : State::failed;
        error = failure;
        if (!failure.empty() && report)
            report(failure);
        for (auto& then : std::exchange(waiting, {}))
            then(failure);
    }
};

MediaEngine::MediaEngine(Load load, Post post, MakePlayer makePlayer)
    : _core(std::make_shared<Core>()) {
    _core->load = std::move(load);
    _core->post = std::move(post);
    _core->make = std::move(makePlayer);
}

MediaEngine::~MediaEngine() = default;

MediaEngine::State MediaEngine::state() const {
    return _core->state;
}

void MediaEngine::onFailure(std::function<void(const std::string& error)> report) {
    _core->report = std::move(report);
}

void MediaEngine::whenLoaded(std::function<void(const std::string& error)> then) {
    if (_core->state == State::loaded || _core->state == State::failed) {
        then(_core->error);
        return;
    }
    _core->waiting.push_back(std::move(then));
    if (_core->state != State::unloaded)
        return;
    _core->state = State::loading;
    // The load may end after this engine has gone.
    std::weak_ptr<Core> weak = _core;
    _core->load([weak, post = _core->post](const std::string& error) {
        post([weak, error] {
            if (auto core = weak.lock())
                core->ended(error);
        });
    });
}

std::unique_ptr<AudioPlayer> MediaEngine::createPlayer(std::string* error) {
    if (_core->state == State::loaded)
        return _core->make(error);
    if (_core->state == State::failed) {
        if (error)
            *error = _core->error;
        return nullptr;
    }
    auto player = std::make_unique<StandInPlayer>(_core->post);
    whenLoaded([standing = player->standing(), make = _core->make](const std::string& failure) {
        if (auto held = standing.lock())
            held->loadEnded(failure, make);
    });
    return player;
}

}  // namespace vennari::platform
