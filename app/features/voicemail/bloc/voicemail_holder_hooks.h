// What the voicemail drop and greeting holders both take from the session beside their service:
// the stored user, the toast, and how a picked file's size and length are read, with the steps
// both take through them. A member left empty does nothing (or answers none).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/features/auth/user/domain/entities/user.h"
#include "app/features/voicemail/data/voicemail_media_rules.h"

namespace vennari::voicemail {

struct VoicemailHolderHooks {
    std::function<std::optional<User>()> storedUser;
    std::function<void(const std::string&)> toast;
    // The file's size in bytes, none when it cannot be read.
    FileSizeProbe fileSize;
    // The audio's length in seconds, none when it cannot be read.
    DurationProbe duration;

    std::optional<User> user() const { return storedUser ? storedUser() : std::nullopt; }
    // The stored user's id; empty without one.
    std::string userId() const {
        const auto stored = user();
        return stored ? stored->id : std::string();
    }
    void showToast(const std::string& text) const {
        if (toast)
            toast(text);
    }
};

}  // namespace vennari::voicemail
