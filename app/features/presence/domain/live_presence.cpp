#include "app/features/presence/domain/live_presence.h"

#include <map>

namespace vennari {

namespace {
std::map<std::string, std::string>& labels() {
    static std::map<std::string, std::string> map;
    return map;
}
}  // namespace

void LivePresence::remember(const std::string& userId, const std::string& label) {
    labels()[userId] = label;
}

std::optional<std::string> LivePresence::labelFor(const std::string& userId) {
    const auto it = labels().find(userId);
    if (it == labels().end())
        return std::nullopt;
    return it->second;
}

void LivePresence::clearForTesting() {
    labels().clear();
}

}  // namespace vennari
