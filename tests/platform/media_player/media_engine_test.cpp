// The media engine loaded at the first sound, with a fake load, a fake hand-over to the owner's
// thread and fake engine players: what a player asked for before the load ended does once it has
// (a sound plays, a stopped one does not, two players each play theirs), a failed load (reported
// once, the waiting sounds fail, later players are refused) and the players' count.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media_player/media_engine.h"

namespace vennari::platform {
namespace {

using Event = AudioPlayer::Event;

// An engine player that writes what it is asked into a shared list, prefixed with its number.
class RecordingPlayer final : public AudioPlayer {
public:
    RecordingPlayer(int number, std::vector<std::string>& calls, RecordingPlayer*& last)
        : _name("p" + std::to_string(number) + " "), _calls(calls) {
        last = this;
    }
    void play(const std::string& file, bool loop) override {
        note("play " + file + (loop ? " loop" : ""));
    }
    void stop() override { note("stop"); }
    void setVolume(double percent) override { note("volume " + std::to_string(int(percent))); }
    std::vector<Event> takeEvents() override { return std::exchange(events, {}); }
    void setWakeup(std::function<void()> wakeup) override { this->wakeup = std::move(wakeup); }
    std::string audioDeviceListJson() override { return R"([{"name":"auto"}])"; }
    void setAudioDevice(const std::string& name) override { note("device " + name); }
    void setPaused(bool paused) override { note(paused ? "paused" : "unpaused"); }
    void seek(double seconds) override { note("seek " + std::to_string(int(seconds))); }
    void setSpeed(double factor) override { note("speed " + std::to_string(int(factor * 10))); }
    double position() override { return 2; }

    std::vector<Event> events;
    std::function<void()> wakeup;

private:
    void note(const std::string& call) { _calls.push_back(_name + call); }
    std::string _name;
    std::vector<std::string>& _calls;
};

// The engine over fakes, and the owner's loop as a list of handed-over work.
struct Harness {
    Harness()
        : engine(
              [this](std::function<void(const std::string&)> done) {
                  ++loads;
                  finishLoad = std::move(done);
              },
              [this](std::function<void()> work) { posted.push_back(std::move(work)); },
              [this](std::string* error) -> std::unique_ptr<AudioPlayer> {
                  if (refuseMake) {
                      if (error)
                          *error = "mpv_create failed";
                      return nullptr;
                  }
                  return std::make_unique<RecordingPlayer>(++made, calls, last);
              }) {
        engine.onFailure([this](const std::string& error) { reports.push_back(error); });
    }

    // The owner's loop: runs what was handed over, and what that hands over in turn.
    void runPosted() {
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.erase(posted.begin());
            work();
        }
    }
    // The load's thread ends the load; the owner's loop then takes it over.
    void endLoad(const std::string& error = {}) {
        ASSERT_TRUE(finishLoad) << "no load was started";
        finishLoad(error);
        EXPECT_EQ(engine.state(), MediaEngine::State::loading)
            << "the end is the owner's to take, not the load thread's";
        runPosted();
    }

    int loads = 0;
    int made = 0;
    bool refuseMake = false;
    std::function<void(const std::string&)> finishLoad;
    std::vector<std::function<void()>> posted;
    std::vector<std::string> calls;
    std::vector<std::string> reports;
    RecordingPlayer* last = nullptr;
    MediaEngine engine;
};

class MediaEngineTest : public ::testing::Test, public Harness {};

// Nothing loads until a player is asked for; what it is asked meanwhile reaches the engine's
// player once loaded, the settings before the sound, the last sound only; the wake-up and the
// events go through to it, and players made after the load are the engine's own.
TEST_F(MediaEngineTest, ASoundAskedBeforeTheLoadPlaysOnceItHasLoaded) {
    EXPECT_EQ(engine.state(), MediaEngine::State::unloaded);
    EXPECT_EQ(loads, 0);
    auto player = engine.createPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(engine.state(), MediaEngine::State::loading);
    EXPECT_EQ(loads, 1);
    int wakeups = 0;
    player->setWakeup([&] { ++wakeups; });
    player->setVolume(40);
    player->setAudioDevice("pulse/headset");
    player->setSpeed(1.5);
    player->setPaused(false);
    player->seek(30);
    player->play("first.mp3", false);
    player->play("ring.mp3", true);
    EXPECT_EQ(player->audioDeviceListJson(), "") << "unknown before the load";
    EXPECT_EQ(player->position(), -1);
    EXPECT_TRUE(player->takeEvents().empty());
    EXPECT_EQ(made, 0);

    endLoad();
    EXPECT_EQ(engine.state(), MediaEngine::State::loaded);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"p1 volume 40", "p1 device pulse/headset", "p1 speed 15",
                                        "p1 unpaused", "p1 play ring.mp3 loop"}));
    ASSERT_TRUE(last && last->wakeup);
    last->events = {Event::started};
    last->wakeup();
    EXPECT_EQ(wakeups, 1);
    EXPECT_EQ(player->takeEvents(), std::vector<Event>{Event::started});
    EXPECT_EQ(player->audioDeviceListJson(), R"([{"name":"auto"}])");
    EXPECT_EQ(player->position(), 2);
    player->seek(5);
    player->stop();
    EXPECT_EQ(calls.back(), "p1 stop");
    EXPECT_EQ(calls[calls.size() - 2], "p1 seek 5");

    auto later = engine.createPlayer();
    EXPECT_EQ(made, 2) << "made at once, without a stand-in";
    EXPECT_EQ(last, later.get());
    EXPECT_EQ(loads, 1);
}

// A sound stopped before the load ended never plays; one asked for again after the stop does; a
// player given up before the load ended gets no engine player at all.
TEST_F(MediaEngineTest, AStopBeforeTheLoadEndedMeansTheSoundNeverPlays) {
    auto stopped = engine.createPlayer();
    auto again = engine.createPlayer();
    auto gone = engine.createPlayer();
    stopped->play("ding.mp3", false);
    stopped->stop();
    again->play("ding.mp3", false);
    again->stop();
    again->play("tapback.mp3", false);
    gone->play("ring.mp3", true);
    gone.reset();
    endLoad();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(calls, std::vector<std::string>{"p2 play tapback.mp3"});
    EXPECT_TRUE(stopped->takeEvents().empty());
}

// Two sounds asked for while the engine loads: one load; each player plays its own once it has.
TEST_F(MediaEngineTest, TwoSoundsAskedWhileLoadingBothPlayOnceLoaded) {
    auto ding = engine.createPlayer();
    ding->play("ding.mp3", false);
    auto ring = engine.createPlayer();
    ring->play("ring.mp3", true);
    EXPECT_EQ(loads, 1);
    std::vector<std::string> ended;
    engine.whenLoaded([&](const std::string& error) { ended.push_back("then:" + error); });
    endLoad();
    EXPECT_EQ(calls, (std::vector<std::string>{"p1 play ding.mp3", "p2 play ring.mp3 loop"}));
    EXPECT_EQ(ended, std::vector<std::string>{"then:"});
    engine.whenLoaded([&](const std::string& error) { ended.push_back("now:" + error); });
    EXPECT_EQ(ended.back(), "now:") << "answered at once once loaded";
    EXPECT_EQ(loads, 1);
}

// A failed load is reported once, however many sounds wait; each waiting sound fails as a sound
// the engine cannot play does (an event, then a wake-up on the owner's loop), a player with no
// sound waiting stays quiet, and players asked for afterwards are refused with the load's error.
// An engine player that cannot be made fails its waiting sound the same way.
TEST_F(MediaEngineTest, AFailedLoadIsReportedOnceAndFailsTheWaitingSounds) {
    struct Case {
        const char* name;
        std::string loadError;
        bool refuseMake;
        std::vector<std::string> reports;
        MediaEngine::State state;
    };
    const Case cases[] = {
        {"the library is missing",
         "cannot load libmpv.so.2",
         false,
         {"cannot load libmpv.so.2"},
         MediaEngine::State::failed},
        {"the engine's player cannot be made", "", true, {}, MediaEngine::State::loaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh;
        fresh.refuseMake = c.refuseMake;
        int wakeups = 0;
        auto ding = fresh.engine.createPlayer();
        ding->setWakeup([&] { ++wakeups; });
        ding->play("ding.mp3", false);
        auto ring = fresh.engine.createPlayer();
        ring->play("ring.mp3", true);
        auto quiet = fresh.engine.createPlayer();
        fresh.finishLoad(c.loadError);
        // The waiting sounds' ends are handed over before their wake-ups run.
        fresh.posted.front()();
        fresh.posted.erase(fresh.posted.begin());
        EXPECT_EQ(wakeups, 0) << "woken from inside the load's hand-over";
        fresh.runPosted();
        EXPECT_EQ(fresh.engine.state(), c.state);
        EXPECT_EQ(fresh.reports, c.reports);
        EXPECT_EQ(wakeups, 1);
        EXPECT_EQ(ding->takeEvents(), std::vector<Event>{Event::failed});
        EXPECT_EQ(ring->takeEvents(), std::vector<Event>{Event::failed});
        EXPECT_TRUE(quiet->takeEvents().empty());
        EXPECT_TRUE(fresh.calls.empty());
        // A stand-in asked again fails again.
        ding->play("ding.mp3", false);
        fresh.runPosted();
        EXPECT_EQ(wakeups, 2);
        EXPECT_EQ(ding->takeEvents(), std::vector<Event>{Event::failed});
        if (c.state == MediaEngine::State::failed) {
            std::string error;
            EXPECT_FALSE(fresh.engine.createPlayer(&error));
            EXPECT_EQ(error, c.loadError);
            std::string answered = "none";
            fresh.engine.whenLoaded([&](const std::string& e) { answered = e; });
            EXPECT_EQ(answered, c.loadError);
        }
        EXPECT_EQ(fresh.loads, 1);
        EXPECT_EQ(fresh.reports.size(), c.reports.size()) << "reported once";
    }
}

// The memory monitor counts the engine's players; a stand-in is not one.
TEST_F(MediaEngineTest, StandInsAreNotCountedAsPlayers) {
    const auto before = audioPlayerCounts();
    auto player = engine.createPlayer();
    EXPECT_EQ(audioPlayerCounts().alive, before.alive);
    EXPECT_EQ(audioPlayerCounts().created, before.created);
    endLoad();
    EXPECT_EQ(audioPlayerCounts().alive, before.alive + 1);
    EXPECT_EQ(audioPlayerCounts().created, before.created + 1);
    player.reset();
    EXPECT_EQ(audioPlayerCounts().alive, before.alive);
}

// A load that ends after its engine has gone finds nothing to hand over to.
TEST(MediaEngineLifetimeTest, ALoadEndingAfterTheEngineHasGoneIsIgnored) {
    std::function<void(const std::string&)> finish;
    std::vector<std::function<void()>> posted;
    int made = 0;
    auto engine = std::make_unique<MediaEngine>(
        [&](std::function<void(const std::string&)> done) { finish = std::move(done); },
        [&](std::function<void()> work) { posted.push_back(std::move(work)); },
        [&](std::string*) -> std::unique_ptr<AudioPlayer> {
            ++made;
            return nullptr;
        });
    auto player = engine->createPlayer();
    player->play("ding.mp3", false);
    engine.reset();
    finish("");
    for (auto& work : posted)
        work();
    EXPECT_EQ(made, 0);
}

}  // namespace
}  // namespace vennari::platform
