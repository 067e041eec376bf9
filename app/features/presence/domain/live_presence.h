// LivePresence: the last live presence label ("Available", "Busy", "Offline" or "None") of each
// colleague, as the real-time feed last reported it. Process-wide, empty at start and never
// cleared; the teammate store's writer reads it so that a teammate list fetched later does not
// undo a live change. UI thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vennari {

class LivePresence {
public:
    // `at` is when the event arrived; a teammate page requested later is newer than it.
    static void remember(
        const std::string& userId, const std::string& label,
        std::chrono::system_clock::time_point at = std::chrono::system_clock::now());
    static std::optional<std::string> labelFor(const std::string& userId);
    static std::optional<std::chrono::system_clock::time_point> rememberedAt(
        const std::string& userId);
    static void clearForTesting();
};

}  // namespace vennari
