// Test double of a preference store: entries in memory, with a switch that makes every change
// fail as a full disk does, and a count of writes.
#pragma once

#include <map>

#include "platform/preferences/preference_store.h"

namespace vennari::test {

class FakePreferenceStore final : public platform::PreferenceStore {
public:
    std::map<std::string, platform::PreferenceValue> entries;
    bool failWrites = false;
    int writes = 0;

    std::optional<platform::PreferenceValue> get(const std::string& key) const override {
        auto found = entries.find(key);
        if (found == entries.end())
            return std::nullopt;
        return found->second;
    }
    void set(const std::string& key, platform::PreferenceValue value) override {
        ++writes;
        if (failWrites)
            throw platform::PreferenceError("No space left on device",
                                            platform::PreferenceError::DiskFull{});
        entries[key] = std::move(value);
    }
    void remove(const std::string& key) override {
        ++writes;
        if (failWrites)
            throw platform::PreferenceError("No space left on device",
                                            platform::PreferenceError::DiskFull{});
        entries.erase(key);
    }
    std::vector<std::string> keys() const override {
        std::vector<std::string> names;
        for (const auto& entry : entries)
            names.push_back(entry.first);
        return names;
    }
};

}  // namespace vennari::test
