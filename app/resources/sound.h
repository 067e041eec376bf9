// Sound: the application's notification and ring sounds, one media item per asset file,
// created on first use and kept for the life of the process. UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vennari {

struct MediaItem {
    std::string assetUri;  // "asset:///assets/audio/ding.mp3"
    // The asset's file on disk, under the asset root.
    std::string filePath() const;
};

class Sound {
public:
    static const MediaItem& dingMedia();
    static const MediaItem& ringtoneMedia();
    static const MediaItem& callWaitingMedia();
    static const MediaItem& messageReceivedMedia();
    static const MediaItem& tapbackHeartMedia();
    static const MediaItem& tapbackThumbsUpMedia();
    static const MediaItem& tapbackThumbsDownMedia();
    static const MediaItem& tapbackHaHaMedia();
    static const MediaItem& tapbackExclamationMedia();
    static const MediaItem& tapbackQuestionMarkMedia();

    // The reaction sound for an emoji text (exact matches only), or null.
    static const MediaItem* tapbackMediaForEmoji(std::optional<std::string_view> emoji);

    // Where asset paths start: by default the "data" folder beside the executable, where the
    // build copies the assets.
    static std::string assetRoot();
    static void setAssetRoot(std::string root);
};

}  // namespace vennari
