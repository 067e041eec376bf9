/*
 * Holds one map for the process, from user id to the last label and its arrival time, which
 * remember writes and the two lookups read. An id never remembered gives nullopt from both.
 */
#include "app/features/presence/domain/live_presence.h"

#include <map>

#include "app/core/state/process_state_resets.h"

namespace vennari {

namespace {
struct Entry {
    std::string label;
    std::chrono::system_clock::time_point at;
};
// Built on first use, so it is ready even if called while other statics are being set up.
std::map<std::string, Entry>& labels() {
    static std::map<std::string, Entry> map;
    return map;
}
}  // namespace

void LivePresence::remember(const std::string& userId, const std::string& label,
                            std::chrono::system_clock::time_point at) {
    // Replaces label and time together without comparing times: the last call wins, even with an
    // earlier time.
    labels()[userId] = Entry{label, at};
}

std::optional<std::string> LivePresence::labelFor(const std::string& userId) {
    const auto it = labels().find(userId);
    if (it == labels().end())
        return std::nullopt;
    return it->second.label;
}

std::optional<std::chrono::system_clock::time_point> LivePresence::rememberedAt(
    const std::string& userId) {
    const auto it = labels().find(userId);
    if (it == labels().end())
        return std::nullopt;
    return it->second.at;
}

void LivePresence::clearForTesting() {
    labels().clear();
}
const process_state::Reset kLivePresenceReset{"the live presence labels",
                                              process_state::Between::kCase,
                                              [] { LivePresence::clearForTesting(); }};

}  // namespace vennari
