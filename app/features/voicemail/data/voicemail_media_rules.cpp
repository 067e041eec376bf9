/*
 * Checks an audio file against the size and length limits, reading the size first, and stops at
 * the first refusal.
 */
#include "app/features/voicemail/data/voicemail_media_rules.h"

#include <utility>

namespace vennari::voicemail {

QCoro::Task<const char*> audioLimitsRefusal(std::string path, FileSizeProbe fileSize,
                                            DurationProbe duration) {
    const auto size = fileSize ? fileSize(path) : std::nullopt;
    if (!size)
        co_return kAudioUploadFailed;
    // The limit itself passes: 5,000,000 bytes go on to the length check, 5,000,001 are refused.
    if (*size > kMaxAudioBytes)
        co_return kAudioTooLarge;
    std::optional<double> seconds;
    if (duration) {
        // Built before the await: GCC destroys a temporary of the awaited expression twice.
        auto measuring = duration(std::move(path));
        seconds = co_await std::move(measuring);
    }
    // A missing duration probe ends here too.
    if (!seconds)
        co_return kAudioNotMp3;
    if (*seconds > kMaxAudioSeconds)
        co_return kAudioTooLong;
    co_return nullptr;
}

}  // namespace vennari::voicemail
