// The kit's audio player holder over a scripted engine: play, pause, seek, speed and the end of
// a source; a source the engine cannot play, an engine that ends without a length and a missing
// engine are errors; a new source stops the old one and its late end is not taken for the new
// one's; a closed holder lets go of its engine.
#include <gtest/gtest.h>

#include <deque>

#include "app/components/audio_player_bloc.h"
#include "platform/clock/fake_clock.h"
#include "platform/media_player/media_player.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Status = AudioPlayerState::Status;
using Event = platform::AudioPlayer::Event;

class ScriptedPlayer final : public platform::AudioPlayer {
public:
    void play(const std::string& file, bool) override { played.push_back(file); }
    void stop() override { ++stops; }
    void setVolume(double) override {}
    std::vector<Event> takeEvents() override {
        std::vector<Event> out(pending.begin(), pending.end());
        pending.clear();
        return out;
    }
    void setWakeup(std::function<void()> w) override { wakeup = std::move(w); }
    void setPaused(bool p) override { paused = p; }
    void seek(double s) override { sought.push_back(s); }
    void setSpeed(double f) override { speed = f; }
    double position() override { return at; }
    double duration() override { return length; }

    // The engine reports events and wakes its holder.
    void report(Event e) {
        pending.push_back(e);
        if (wakeup)
            wakeup();
    }

    std::vector<std::string> played;
    std::deque<Event> pending;
    std::function<void()> wakeup;
    std::vector<double> sought;
    int stops = 0;
    bool paused = false;
    double speed = 1;
    double at = -1;
    double length = -1;
};

class AudioPlayerBlocTest : public ::testing::Test {
protected:
    void make(bool withEngine = true) {
        bloc = std::make_unique<AudioPlayerBloc>(
            clock,
            [this, withEngine]() -> std::unique_ptr<platform::AudioPlayer> {
                if (!withEngine)
                    return nullptr;
                auto made = std::make_unique<ScriptedPlayer>();
                engine = made.get();
                return made;
            },
            [this](std::function<void()> work) { posted.push_back(std::move(work)); });
    }
    // The loop runs what the engine's thread handed over.
    void runPosted() {
        auto work = std::move(posted);
        posted.clear();
        for (auto& w : work)
            w();
    }
    void TearDown() override {
        if (bloc)
            bloc->close();
    }

    FakeClock clock;
    std::unique_ptr<AudioPlayerBloc> bloc;
    ScriptedPlayer* engine = nullptr;
    std::vector<std::function<void()>> posted;
};

TEST_F(AudioPlayerBlocTest, PlaysPausesSeeksAndEnds) {
    make();
    bloc->load("https://files.example/vm.mp3");
    EXPECT_EQ(bloc->state().status, Status::idle);
    bloc->setSpeed(1.5);
    bloc->play();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->played, std::vector<std::string>{"https://files.example/vm.mp3"});
    EXPECT_EQ(engine->speed, 1.5) << "a speed chosen before playing applies";
    EXPECT_EQ(bloc->state().status, Status::loading);

    engine->report(Event::started);
    EXPECT_EQ(bloc->state().status, Status::loading) << "events wait for the loop";
    runPosted();
    EXPECT_EQ(bloc->state().status, Status::playing);
    engine->length = 65;
    engine->at = 12;
    clock.advance(250ms);
    EXPECT_EQ(bloc->state().duration, 65);
    EXPECT_EQ(bloc->state().position, 12);

    bloc->toggle();
    EXPECT_EQ(bloc->state().status, Status::paused);
    EXPECT_TRUE(engine->paused);
    bloc->seek(90);
    EXPECT_EQ(engine->sought, std::vector<double>{65}) << "a seek stays inside the source";
    bloc->seek(-4);
    EXPECT_EQ(engine->sought.back(), 0);
    bloc->toggle();
    EXPECT_EQ(bloc->state().status, Status::playing);
    EXPECT_FALSE(engine->paused);
    EXPECT_EQ(engine->played.size(), 1u) << "resuming does not load again";

    engine->report(Event::ended);
    runPosted();
    EXPECT_EQ(bloc->state().status, Status::completed);
    EXPECT_EQ(bloc->state().position, 65);
    // Played again from the start.
    bloc->play();
    EXPECT_EQ(engine->played.size(), 2u);
    EXPECT_EQ(bloc->state().status, Status::loading);
}

TEST_F(AudioPlayerBlocTest, WhatCannotBePlayedIsAnError) {
    struct Case {
        const char* name;
        bool engine;
        std::vector<Event> events;
    };
    for (const auto& c :
         {Case{"the engine fails the source", true, {Event::started, Event::failed}},
          Case{"it ends without a length", true, {Event::started, Event::ended}},
          Case{"no engine", false, {}}}) {
        engine = nullptr;
        make(c.engine);
        bloc->load("https://files.example/expired.mp3");
        bloc->play();
        for (auto e : c.events)
            engine->report(e);
        runPosted();
        EXPECT_EQ(bloc->state().status, Status::error) << c.name;
        EXPECT_EQ(bloc->state().message, "Audio has failed to load") << c.name;
        bloc->close();
    }
}

TEST_F(AudioPlayerBlocTest, ANewSourceStopsTheOldOneWhoseLateEndIsIgnored) {
    make();
    bloc->load("a.mp3");
    bloc->play();
    engine->report(Event::started);
    runPosted();
    engine->length = 30;
    clock.advance(250ms);
    bloc->load("b.mp3");
    EXPECT_EQ(engine->stops, 1);
    EXPECT_EQ(bloc->state().status, Status::idle);
    EXPECT_EQ(bloc->state().duration, 0);
    bloc->play();
    // The old source's stop arrives after the new one was asked for.
    engine->report(Event::ended);
    engine->report(Event::started);
    runPosted();
    EXPECT_EQ(bloc->state().status, Status::playing);
    EXPECT_EQ(bloc->state().source, "b.mp3");
}

TEST_F(AudioPlayerBlocTest, AWakeUpThatArrivesAfterTheCloseChangesNothing) {
    make();
    bloc->load("a.mp3");
    bloc->play();
    engine->report(Event::started);
    ASSERT_EQ(posted.size(), 1u);
    bloc->close();  // the engine goes with it
    runPosted();
    EXPECT_EQ(bloc->state().status, Status::loading);
    bloc->play();
    EXPECT_EQ(bloc->state().status, Status::loading) << "a closed holder changes nothing";
}

}  // namespace
}  // namespace vennari
