// The kit's audio player holder over a scripted engine: play, pause, seek, speed and the end of
// a source; a source the engine cannot play, an engine that ends without a length and a missing
// engine are errors that say why; a new source stops the old one and its late end is not taken
// for the new one's; a closed holder lets go of its engine. A remote source is played from its
// copy, fetched once; a failed fetch says why and Retry fetches afresh; a late copy of an old
// source is ignored.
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
    std::string lastError() override { return error; }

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
    std::string error;
};

class AudioPlayerBlocTest : public ::testing::Test {
protected:
    void make(bool withEngine = true, bool copying = false) {
        AudioPlayerBloc::Fetch fetch;
        if (copying)
            fetch = [this](std::string source, std::function<void(AudioPlayerBloc::Copy)> done) {
                fetches.push_back({std::move(source), std::move(done)});
            };
        bloc = std::make_unique<AudioPlayerBloc>(
            clock,
            [this, withEngine]() -> std::unique_ptr<platform::AudioPlayer> {
                if (!withEngine)
                    return nullptr;
                auto made = std::make_unique<ScriptedPlayer>();
                engine = made.get();
                return made;
            },
            [this](std::function<void()> work) { posted.push_back(std::move(work)); },
            std::move(fetch));
    }
    // The oldest fetch asked for ends with `copy`.
    void answerFetch(AudioPlayerBloc::Copy copy) {
        ASSERT_FALSE(fetches.empty());
        auto done = std::move(fetches.front().second);
        fetches.pop_front();
        done(std::move(copy));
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
    std::deque<std::pair<std::string, std::function<void(AudioPlayerBloc::Copy)>>> fetches;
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

TEST_F(AudioPlayerBlocTest, WhatCannotBePlayedIsAnErrorThatSaysWhy) {
    struct Case {
        const char* name;
        bool engine;
        std::vector<Event> events;
        const char* engineError;
        const char* reason;
    };
    for (const auto& c :
         {Case{"the engine fails the source",
               true,
               {Event::started, Event::failed},
               "unrecognized file format",
               "the file could not be played (unrecognized file format)"},
          Case{
              "it fails without a word", true, {Event::failed}, "", "the file could not be played"},
          Case{"it ends without a length",
               true,
               {Event::started, Event::ended},
               "",
               "the file holds no sound"},
          Case{"no engine", false, {}, "", "sound cannot be played on this computer"}}) {
        engine = nullptr;
        make(c.engine);
        bloc->load("https://files.example/expired.mp3");
        bloc->play();
        if (engine)
            engine->error = c.engineError;
        for (auto e : c.events)
            engine->report(e);
        runPosted();
        EXPECT_EQ(bloc->state().status, Status::error) << c.name;
        EXPECT_EQ(bloc->state().message, "Audio has failed to load") << c.name;
        EXPECT_EQ(bloc->state().reason, c.reason) << c.name;
        bloc->close();
    }
}

TEST_F(AudioPlayerBlocTest, ARemoteSourcePlaysFromItsCopyFetchedOnce) {
    make(true, true);
    bloc->load("https://media.example/files/vm.mp3?X-Sig=1");
    bloc->play();
    EXPECT_EQ(bloc->state().status, Status::loading) << "waiting for the copy";
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches.front().first, "https://media.example/files/vm.mp3?X-Sig=1");
    EXPECT_EQ(engine, nullptr) << "nothing is handed to the engine before the copy is there";
    answerFetch({"/cache/abc_vm.mp3", ""});
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->played, std::vector<std::string>{"/cache/abc_vm.mp3"});
    engine->report(Event::started);
    engine->length = 4;
    engine->report(Event::ended);
    runPosted();
    EXPECT_EQ(bloc->state().status, Status::completed);
    bloc->play();
    EXPECT_TRUE(fetches.empty()) << "played again from the same copy";
    EXPECT_EQ(engine->played.size(), 2u);

    // A local file is the engine's at once.
    bloc->load("/home/user/greeting.mp3");
    bloc->play();
    EXPECT_TRUE(fetches.empty());
    EXPECT_EQ(engine->played.back(), "/home/user/greeting.mp3");
}

TEST_F(AudioPlayerBlocTest, AFailedFetchSaysWhyAndRetryFetchesAfresh) {
    make(true, true);
    bloc->load("https://media.example/files/gone.wav");
    bloc->retry();
    EXPECT_TRUE(fetches.empty()) << "Retry is only for a player that failed";
    bloc->play();
    answerFetch({"", "the server answered 405 Method Not Allowed"});
    EXPECT_EQ(bloc->state().status, Status::error);
    EXPECT_EQ(bloc->state().message, "Audio has failed to load");
    EXPECT_EQ(bloc->state().reason, "the server answered 405 Method Not Allowed");
    bloc->retry();
    EXPECT_EQ(bloc->state().status, Status::loading);
    EXPECT_TRUE(bloc->state().reason.empty());
    ASSERT_EQ(fetches.size(), 1u);
    answerFetch({"/cache/gone.wav", ""});
    engine->report(Event::failed);
    runPosted();
    EXPECT_EQ(bloc->state().status, Status::error) << "a copy that does not decode";
    bloc->retry();
    EXPECT_EQ(fetches.size(), 1u) << "a retry after a bad copy fetches it again";
}

TEST_F(AudioPlayerBlocTest, ALateCopyOfAnOldSourceOrForAClosedHolderIsIgnored) {
    make(true, true);
    bloc->load("https://media.example/files/a.mp3");
    bloc->play();
    bloc->load("https://media.example/files/b.mp3");
    bloc->play();
    ASSERT_EQ(fetches.size(), 2u);
    answerFetch({"/cache/a.mp3", ""});
    EXPECT_EQ(engine, nullptr) << "a's copy is not played for b";
    EXPECT_EQ(bloc->state().status, Status::loading);
    answerFetch({"/cache/b.mp3", ""});
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->played, std::vector<std::string>{"/cache/b.mp3"});

    bloc->load("https://media.example/files/c.mp3");
    bloc->play();
    bloc->close();
    answerFetch({"", "the server refused the connection"});
    EXPECT_EQ(bloc->state().status, Status::loading) << "a closed holder changes nothing";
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
