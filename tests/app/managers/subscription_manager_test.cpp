// The conversation on screen as the manager reads it; and the notification sounds' players.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <thread>

#include "app/managers/notification_sounds.h"
#include "app/managers/open_conversation_port.h"
#include "app/managers/subscription_manager.h"
#include "app/resources/sound.h"
#include "platform/clock/fake_clock.h"
#include "platform/media_player/media_player.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

// The conversation on screen is the messages feature's record, read through the managers' port
// unless the manager was given a reader of its own.
TEST(ActiveConversation, IsReadThroughThePortOrTheManagersOwnReader) {
    std::optional<std::string> installed = "X";
    setOpenConversationReader([&] { return installed; });
    SubscriptionManager manager;
    EXPECT_EQ(manager.activeConversationId(), "X");
    EXPECT_TRUE(manager.isActiveConversation("X"));
    EXPECT_FALSE(manager.isActiveConversation("Y"));
    installed.reset();
    EXPECT_FALSE(manager.isActiveConversation("X"));
    installed = "";
    EXPECT_FALSE(manager.isActiveConversation("")) << "an empty id names no conversation";

    SubscriptionManager::Dependencies own;
    own.openConversation = [] { return std::optional<std::string>("Z"); };
    auto given = SubscriptionManager::create(std::move(own));
    EXPECT_TRUE(given->isActiveConversation("Z"));
    setOpenConversationReader({});
    EXPECT_FALSE(manager.activeConversationId());
}

class FakeAudioPlayer final : public platform::AudioPlayer {
public:
    explicit FakeAudioPlayer(std::vector<std::string>* log) : _log(log) {}
    ~FakeAudioPlayer() override { _log->push_back("released"); }
    void play(const std::string& file, bool loop) override {
        _log->push_back("play " + QFileInfo(QString::fromStdString(file)).fileName().toStdString() +
                        (loop ? " looped" : ""));
    }
    void stop() override { _log->push_back("stop"); }
    void setVolume(double) override {}
    std::vector<Event> takeEvents() override { return std::exchange(_events, {}); }
    void setWakeup(std::function<void()> wakeup) override { _wakeup = std::move(wakeup); }
    // As the engine reports: from a thread of its own.
    void report(Event event) {
        _events.push_back(event);
        if (auto wakeup = _wakeup)
            std::thread([wakeup] { wakeup(); }).join();
    }

private:
    std::vector<std::string>* _log;
    std::vector<Event> _events;
    std::function<void()> _wakeup;
};

TEST(NotificationSounds, EachSoundHasItsPlayerUntilItEndsOrFifteenSecondsPass) {
    QTemporaryDir assets;
    ASSERT_TRUE(QDir(assets.path()).mkpath("assets/audio"));
    QFile ding(assets.filePath("assets/audio/ding.mp3"));
    ASSERT_TRUE(ding.open(QIODevice::WriteOnly));
    ding.close();
    Sound::setAssetRoot(assets.path().toStdString());

    FakeClock clock;
    std::vector<std::string> log;
    std::vector<FakeAudioPlayer*> players;
    bool engineMissing = false;
    auto sounds = std::make_unique<NotificationSounds>(
        &clock, [&](std::string* error) -> std::unique_ptr<platform::AudioPlayer> {
            if (engineMissing) {
                *error = "libmpv.so.2: cannot open shared object file";
                return nullptr;
            }
            auto player = std::make_unique<FakeAudioPlayer>(&log);
            players.push_back(player.get());
            return player;
        });
    sounds->play(Sound::dingMedia());
    sounds->play(Sound::dingMedia());  // overlapping: a player of its own
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"play ding.mp3", "play ding.mp3"}));

    players[0]->report(platform::AudioPlayer::Event::started);
    test::drainLoop();
    EXPECT_EQ(sounds->playing(), 2u);
    players[0]->report(platform::AudioPlayer::Event::ended);
    EXPECT_TRUE(test::waitUntil([&] { return sounds->playing() == 1; }));
    // The other never reports its end: released after 15 s.
    clock.advance(NotificationSounds::kLongestSound - std::chrono::microseconds(1));
    EXPECT_EQ(sounds->playing(), 1u);
    clock.advance(std::chrono::microseconds(1));
    EXPECT_EQ(sounds->playing(), 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "released"), 2);

    // What cannot start says why, and holds nothing.
    EXPECT_THROW(sounds->play(MediaItem{"asset:///assets/audio/none.mp3"}), std::runtime_error);
    engineMissing = true;
    try {
        sounds->play(Sound::dingMedia());
        ADD_FAILURE() << "played without an engine";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "libmpv.so.2: cannot open shared object file");
    }
    EXPECT_EQ(sounds->playing(), 0u);

    // A sound still playing when its owner goes is released with it.
    engineMissing = false;
    sounds->play(Sound::dingMedia());
    log.clear();
    sounds.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"released"}));
    Sound::setAssetRoot("");
}

}  // namespace
}  // namespace vennari
