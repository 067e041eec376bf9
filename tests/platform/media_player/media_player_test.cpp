// Playback through libmpv on the null audio output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/media_player/media_player.h"
#include "tests/support/poll.h"

namespace {

using vennari::platform::AudioPlayer;

// Collects events until `wanted` arrives or five seconds pass.
bool waitFor(AudioPlayer& player, AudioPlayer::Event wanted) {
    return vennari::test::pollUntil([&] {
        bool seen = false;
        for (auto event : player.takeEvents())
            seen = seen || event == wanted;
        return seen;
    });
}

// Every event until `last` arrives or five seconds pass, in order: a slow look may read a short
// file's start and end together.
std::vector<AudioPlayer::Event> eventsUntil(AudioPlayer& player, AudioPlayer::Event last) {
    std::vector<AudioPlayer::Event> events;
    vennari::test::pollUntil([&] {
        for (auto event : player.takeEvents())
            events.push_back(event);
        return !events.empty() && events.back() == last;
    });
    return events;
}

std::string asset(const char* name) {
    return std::string(std::getenv("VENNARI_SOURCE_DIR")) + "/app/resources/assets/audio/" + name;
}

TEST(MediaPlayerTest, PlaysAssetsToTheEndAndReportsBrokenFiles) {
    std::string error;
    auto player = vennari::platform::createAudioPlayer({.audioOutput = "null"}, &error);
    ASSERT_TRUE(player) << error;
    int wakeups = 0;
    player->setWakeup([&] { ++wakeups; });
    for (const char* name : {"receivedmessage.wav", "ding.mp3"}) {
        player->play(asset(name), false);
        const auto events = eventsUntil(*player, AudioPlayer::Event::ended);
        EXPECT_EQ(events, (std::vector{AudioPlayer::Event::started, AudioPlayer::Event::ended}))
            << name;
    }
    player->play(asset("missing.wav"), false);
    EXPECT_TRUE(waitFor(*player, AudioPlayer::Event::failed));
    player->setWakeup(nullptr);
    EXPECT_GT(wakeups, 0);
}

TEST(MediaPlayerTest, MissingLibraryGivesNoPlayerAndAReason) {
    std::string error;
    EXPECT_FALSE(
        vennari::platform::initializeMediaEngine({.library = "libmpv-missing.so.9"}, &error));
    EXPECT_EQ(error, "cannot load libmpv-missing.so.9");
    error.clear();
    auto player = vennari::platform::createAudioPlayer({.library = "libmpv-missing.so.9"}, &error);
    EXPECT_FALSE(player);
    EXPECT_EQ(error, "cannot load libmpv-missing.so.9") << "a player fails as the start-up did";
}

TEST(MediaPlayerTest, TheEngineLoadedAtStartServesThePlayers) {
    std::string error;
    ASSERT_TRUE(vennari::platform::initializeMediaEngine({}, &error)) << error;
    EXPECT_TRUE(error.empty());
    auto player = vennari::platform::createAudioPlayer({.audioOutput = "null"}, &error);
    ASSERT_TRUE(player) << error;
    player->play(asset("ding.mp3"), false);
    EXPECT_TRUE(waitFor(*player, AudioPlayer::Event::started));
}

// Commands are not waited for, yet take effect in the order given: after a quick series the
// file playing is the last one asked for, once, and a stop in between does not reach past it.
TEST(MediaPlayerTest, CommandsGivenInARowTakeEffectInTheirOrder) {
    // Each file's length, on a player of its own.
    const auto lengthOf = [](const char* name) {
        auto player = vennari::platform::createAudioPlayer({.audioOutput = "null"});
        if (!player)
            return -1.0;
        player->play(asset(name), false);
        double length = -1;
        vennari::test::pollUntil([&] {
            player->takeEvents();
            return (length = player->duration()) > 0;
        });
        return length;
    };
    // The player learns a file's length when it reads the load's event; a look later than the
    // whole file finds the engine idle and no length. So the file asked for last is the longest
    // sound (a second), told from the two before it by its length.
    const double ding = lengthOf("ding.mp3");
    const double message = lengthOf("receivedmessage.wav");
    const double ring = lengthOf("ringtone.mp3");
    ASSERT_GT(ring, 0);
    ASSERT_NE(ring, ding);
    ASSERT_NE(ring, message);
    std::string error;
    auto player = vennari::platform::createAudioPlayer({.audioOutput = "null"}, &error);
    ASSERT_TRUE(player) << error;
    // Twice: the second series follows a file played to its end.
    for (int round = 0; round < 2; ++round) {
        player->play(asset("receivedmessage.wav"), true);
        player->play(asset("ding.mp3"), true);
        player->stop();
        player->setVolume(40);
        player->play(asset("ringtone.mp3"), false);
        // The files replaced or stopped end too; the last file's end is the one after the last
        // start. A slow look may take the last file's load and its end in one batch, so every
        // batch is read.
        bool endedAfterLastStart = false;
        const auto take = [&] {
            for (auto event : player->takeEvents()) {
                if (event == AudioPlayer::Event::started)
                    endedAfterLastStart = false;
                if (event == AudioPlayer::Event::ended)
                    endedAfterLastStart = true;
            }
        };
        // takeEvents() keeps the length of what has loaded past its end.
        EXPECT_TRUE(vennari::test::pollUntil([&] {
            take();
            return player->duration() == ring;
        })) << "round "
            << round;
        EXPECT_TRUE(vennari::test::pollUntil([&] {
            take();
            return endedAfterLastStart;
        })) << "round "
            << round << ": the ringtone does not loop";
    }
}

// Players let go while they play: their cores end on the engine's thread, none of them wakes
// its owner afterwards, and players made after them still play to the end. The cores still
// ending when the test ends are ended before the process exits.
TEST(MediaPlayerTest, PlayersLetGoWhilePlayingStayQuietAndLaterOnesPlay) {
    auto wakeupsAfterRelease = std::make_shared<std::atomic<int>>(0);
    for (int round = 0; round < 4; ++round) {
        std::string error;
        auto player = vennari::platform::createAudioPlayer({.audioOutput = "null"}, &error);
        ASSERT_TRUE(player) << error;
        auto released = std::make_shared<std::atomic<bool>>(false);
        player->setWakeup([released, wakeupsAfterRelease] {
            if (*released)
                ++*wakeupsAfterRelease;
        });
        player->play(asset(round % 2 ? "ding.mp3" : "receivedmessage.wav"), true);
        ASSERT_TRUE(waitFor(*player, AudioPlayer::Event::started));
        player.reset();
        *released = true;
    }
    std::string error;
    auto later = vennari::platform::createAudioPlayer({.audioOutput = "null"}, &error);
    ASSERT_TRUE(later) << error;
    later->play(asset("receivedmessage.wav"), false);
    EXPECT_TRUE(waitFor(*later, AudioPlayer::Event::ended));
    EXPECT_EQ(*wakeupsAfterRelease, 0);
    auto playing = vennari::platform::createAudioPlayer({.audioOutput = "null"}, &error);
    ASSERT_TRUE(playing) << error;
    playing->play(asset("ding.mp3"), true);
}

// The start-up's background load: its outcome reaches the caller from the loading thread, and a
// player asked for right after the call (while the load may still run) is served by it, or
// fails with the same reason.
TEST(MediaPlayerTest, TheBackgroundLoadReportsItsOutcomeAndServesThePlayers) {
    struct Case {
        const char* library;
        const char* error;
    };
    const Case cases[] = {{"libmpv-missing-too.so.9", "cannot load libmpv-missing-too.so.9"},
                          {"libmpv.so.2", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        std::promise<std::string> outcome;
        const auto caller = std::this_thread::get_id();
        std::thread::id reportedOn;
        vennari::platform::loadMediaEngineInBackground({.library = c.library},
                                                       [&](const std::string& error) {
                                                           reportedOn = std::this_thread::get_id();
                                                           outcome.set_value(error);
                                                       });
        std::string error;
        auto player = vennari::platform::createAudioPlayer(
            {.library = c.library, .audioOutput = "null"}, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(bool(player), error.empty());
        auto reported = outcome.get_future();
        ASSERT_EQ(reported.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(reported.get(), c.error);
        EXPECT_NE(reportedOn, caller) << "reported from the loading thread";
        if (player) {
            player->play(asset("ding.mp3"), false);
            EXPECT_TRUE(waitFor(*player, AudioPlayer::Event::started));
        }
    }
}

}  // namespace

namespace vennari::platform {
namespace {

struct SilentPlayer final : AudioPlayer {
    void play(const std::string&, bool) override {}
    void stop() override {}
    void setVolume(double) override {}
    std::vector<Event> takeEvents() override { return {}; }
    void setWakeup(std::function<void()>) override {}
};

TEST(AudioPlayerCountsTest, PlayersAliveAndEverCreatedFollowTheirLives) {
    const auto before = audioPlayerCounts();
    {
        SilentPlayer first, second;
        EXPECT_EQ(audioPlayerCounts().alive, before.alive + 2);
        EXPECT_EQ(audioPlayerCounts().created, before.created + 2);
    }
    SilentPlayer third;
    EXPECT_EQ(audioPlayerCounts().alive, before.alive + 1);
    EXPECT_EQ(audioPlayerCounts().created, before.created + 3);
}

}  // namespace
}  // namespace vennari::platform
