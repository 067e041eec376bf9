/*
 * Maps sounds and reaction emojis to media items, and their asset URIs to file paths. The items
 * hold only a URI; filePath joins it to the asset root when called, so a root set later also
 * applies to items already handed out.
 */
#include "app/resources/sound.h"

#include <QCoreApplication>

namespace vennari {
namespace {

// The root set by setAssetRoot, with empty meaning that none was set. Being local to a function,
// it is ready even if first used during static initialisation.
std::string& root() {
    static std::string value;
    return value;
}

}  // namespace

std::string MediaItem::filePath() const {
    constexpr std::string_view kScheme = "asset:///";
    std::string_view path = assetUri;
    // A URI shorter than the scheme is fine here: substr clips to what there is.
    if (path.substr(0, kScheme.size()) == kScheme)
        path.remove_prefix(kScheme.size());
    return Sound::assetRoot() + "/" + std::string(path);
}

const MediaItem& Sound::dingMedia() {
    static const MediaItem media{"asset:///assets/audio/ding.mp3"};
    return media;
}

const MediaItem& Sound::ringtoneMedia() {
    static const MediaItem media{"asset:///assets/audio/ringtone.mp3"};
    return media;
}

const MediaItem& Sound::callWaitingMedia() {
    static const MediaItem media{"asset:///assets/audio/call_waiting.wav"};
    return media;
}

const MediaItem& Sound::messageReceivedMedia() {
    static const MediaItem media{"asset:///assets/audio/receivedmessage.wav"};
    return media;
}

const MediaItem& Sound::tapbackHeartMedia() {
    static const MediaItem media{"asset:///assets/audio/text-message-acknowledgement-heart.wav"};
    return media;
}

const MediaItem& Sound::tapbackThumbsUpMedia() {
    static const MediaItem media{"asset:///assets/audio/text-message-acknowledgement-thumbsup.wav"};
    return media;
}

const MediaItem& Sound::tapbackThumbsDownMedia() {
    static const MediaItem media{
        "asset:///assets/audio/text-message-acknowledgement-thumbsdown.wav"};
    return media;
}

const MediaItem& Sound::tapbackHaHaMedia() {
    static const MediaItem media{"asset:///assets/audio/text-message-acknowledgement-haha.wav"};
    return media;
}

const MediaItem& Sound::tapbackExclamationMedia() {
    static const MediaItem media{
        "asset:///assets/audio/text-message-acknowledgement-exclamation.wav"};
    return media;
}

const MediaItem& Sound::tapbackQuestionMarkMedia() {
    static const MediaItem media{
        "asset:///assets/audio/text-message-acknowledgement-questionmark.wav"};
    return media;
}

const MediaItem* Sound::tapbackMediaForEmoji(std::optional<std::string_view> emoji) {
    if (!emoji)
        return nullptr;
    // The heart must carry its variation selector U+FE0F, as must the double exclamation mark
    // below; the bare character gets no sound.
    if (*emoji == "\u2764\uFE0F")
        return &tapbackHeartMedia();
    if (*emoji == "\U0001F44D")
        return &tapbackThumbsUpMedia();
    if (*emoji == "\U0001F44E")
        return &tapbackThumbsDownMedia();
    if (*emoji == "\U0001F602")
        return &tapbackHaHaMedia();
    if (*emoji == "\u203C\uFE0F")
        return &tapbackExclamationMedia();
    if (*emoji == "\u2753")
        return &tapbackQuestionMarkMedia();
    return nullptr;
}

std::string Sound::assetRoot() {
    // applicationDirPath needs the QCoreApplication to exist, so without a root of its own a
    // caller must wait for that.
    if (root().empty())
        return (QCoreApplication::applicationDirPath() + "/data").toStdString();
    return root();
}

// Setting an empty value brings the default folder back.
void Sound::setAssetRoot(std::string value) {
    root() = std::move(value);
}

}  // namespace vennari
