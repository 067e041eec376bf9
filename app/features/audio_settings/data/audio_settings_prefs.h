// The user's audio choices, one JSON text under "audioSettings" in the plain preference store,
// and the flag "audio_settings_first_run_banner_seen" beside it. UI thread; the store must
// outlive it. Without a store (an unreadable preference file) nothing is stored and reads give
// nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/features/audio_settings/data/audio_settings_record.h"

namespace vennari::platform {
class PreferenceStore;
}

namespace vennari {

class AudioSettingsPrefs {
public:
    static constexpr const char* kKey = "audioSettings";
    static constexpr const char* kBannerKey = "audio_settings_first_run_banner_seen";

    explicit AudioSettingsPrefs(platform::PreferenceStore* store) : _store(store) {}

    // A write that fails (a full disk) throws nothing: it is logged, the value is kept in memory
    // for this run, and `onSaveFailed` gets the words for the user, once until a write
    // succeeds again.
    std::function<void(const std::string& text)> onSaveFailed;

    std::optional<std::string> getUserDevicePreference() const;
    // True when the store took the text (false without a store, or when it refused it).
    bool setUserDevicePreference(const std::string& text);
    void markFirstRunBannerSeen();
    bool hasSeenFirstRunBanner() const;

    // The stored record decoded; none when nothing (or no JSON object) is stored.
    std::optional<AudioSettingsRecord> record() const;
    // One read-modify-write with nothing in between: `change` edits the stored record (or
    // `fresh` when none is stored), "lastUpdated" is set and the whole object is stored. Handlers
    // interleave at their awaits, so a read early in one and a write late in it would drop
    // what another handler stored meanwhile; this keeps every write a whole step. True when the
    // store took it.
    bool update(const std::function<void(AudioSettingsRecord&)>& change,
                const AudioSettingsRecord& fresh = {});
    // Stores `record` only when nothing is stored yet; true when it did.
    bool createIfMissing(AudioSettingsRecord record);

    // "2026-12-17T20:14:38.123456": local time, no zone.
    static std::string localTimestamp();

private:
    // False when the store refused the write.
    bool store(const std::string& key, const std::string& what, const auto& value);

    platform::PreferenceStore* _store;
    bool _told = false;
    std::optional<std::string> _unsaved;  // the record the store refused, kept for this run
    bool _bannerSeenUnsaved = false;
};

}  // namespace vennari
