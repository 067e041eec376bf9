// The sounds' assets and the emoji that pick reaction sounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/resources/sound.h"

namespace vennari {
namespace {

// The lookup matches the whole byte sequence, so the heart and the double exclamation mark need
// their variation selector U+FE0F. Comparing addresses shows that the result is the very object
// its accessor returns, not a copy.
TEST(SoundTest, TapbackForEmoji) {
    EXPECT_EQ(Sound::tapbackMediaForEmoji("\u2764\uFE0F"), &Sound::tapbackHeartMedia());
    EXPECT_EQ(Sound::tapbackMediaForEmoji("\U0001F44D"), &Sound::tapbackThumbsUpMedia());
    EXPECT_EQ(Sound::tapbackMediaForEmoji("\U0001F44E"), &Sound::tapbackThumbsDownMedia());
    EXPECT_EQ(Sound::tapbackMediaForEmoji("\U0001F602"), &Sound::tapbackHaHaMedia());
    EXPECT_EQ(Sound::tapbackMediaForEmoji("\u203C\uFE0F"), &Sound::tapbackExclamationMedia());
    EXPECT_EQ(Sound::tapbackMediaForEmoji("\u2753"), &Sound::tapbackQuestionMarkMedia());
    EXPECT_EQ(Sound::tapbackMediaForEmoji("\u2764"),
              nullptr);  // plain heart without the variation selector
    EXPECT_EQ(Sound::tapbackMediaForEmoji(""), nullptr);
    EXPECT_EQ(Sound::tapbackMediaForEmoji(std::nullopt), nullptr);
}

TEST(SoundTest, EveryAssetExists) {
    // VENNARI_SOURCE_DIR must name the source tree, since filePath is resolved against this root;
    // assetUri does not contain the root.
    Sound::setAssetRoot(std::string(std::getenv("VENNARI_SOURCE_DIR")) + "/app/resources");
    EXPECT_EQ(Sound::dingMedia().assetUri, "asset:///assets/audio/ding.mp3");
    for (const MediaItem* item :
         {&Sound::dingMedia(), &Sound::ringtoneMedia(), &Sound::callWaitingMedia(),
          &Sound::messageReceivedMedia(), &Sound::tapbackHeartMedia(),
          &Sound::tapbackThumbsUpMedia(), &Sound::tapbackThumbsDownMedia(),
          &Sound::tapbackHaHaMedia(), &Sound::tapbackExclamationMedia(),
          &Sound::tapbackQuestionMarkMedia()}) {
        // file_size throws for a missing file, which also fails the test, and the limit of 1000
        // bytes catches empty or stub files.
        EXPECT_GT(std::filesystem::file_size(item->filePath()), 1000u) << item->filePath();
    }
}

}  // namespace
}  // namespace vennari
