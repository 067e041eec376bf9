/*
 * Keeps the audio settings as one JSON text under a single preference key, with a separate boolean
 * for the first-run banner. Changes read the whole record, edit it and write it back with a new
 * lastUpdated stamp. Without a store, reads yield nothing and nothing is written.
 */
#include "app/features/menu/settings/audio_settings/data/audio_settings_prefs.h"

#include <QDateTime>
#include <exception>

#include "app/loggers/app_logger.h"
#include "platform/preferences/preference_store.h"

namespace vennari {

std::optional<std::string> AudioSettingsPrefs::getUserDevicePreference() const {
    if (!_store)
        return std::nullopt;
    std::optional<std::string> value;
    // A read that throws is logged and then looks the same to callers as a missing value.
    try {
        value = platform::getString(*_store, kKey);
    } catch (const std::exception& e) {
        Log::e(std::string("AudioSettingsPrefs: getUserDevicePreference: ") + e.what());
        return std::nullopt;
    }
    Log::d("AudioSettingsPrefs: getUserDevicePreference: value: " + value.value_or("null"));
    return value;
}

void AudioSettingsPrefs::setUserDevicePreference(const std::string& text) {
    if (!_store)
        return;
    _store->set(kKey, platform::PreferenceValue(std::string(text)));
    Log::d("AudioSettingsPrefs: setUserDevicePreference: value: " + text);
}

void AudioSettingsPrefs::markFirstRunBannerSeen() {
    if (_store)
        _store->set(kBannerKey, platform::PreferenceValue(true));
}

bool AudioSettingsPrefs::hasSeenFirstRunBanner() const {
    if (!_store)
        return false;
    const auto value = _store->get(kBannerKey);
    // A stored value of another type gives a null pointer and so counts as not seen.
    const bool* flag = value ? value->getIf<bool>() : nullptr;
    return flag && *flag;
}

std::optional<AudioSettingsPrefs::Json> AudioSettingsPrefs::record() const {
    const auto text = getUserDevicePreference();
    if (!text)
        return std::nullopt;
    // With exceptions turned off, malformed text yields a discarded value, which is_object()
    // rejects just as it rejects valid JSON such as [1,2].
    Json decoded = Json::parse(*text, nullptr, false);
    if (!decoded.is_object()) {
        Log::e("AudioSettingsPrefs: the stored audio settings are not a JSON object");
        return std::nullopt;
    }
    return decoded;
}

// Keys that change leaves alone survive, but a missing or unreadable record is replaced by fresh.
// The stamp is set last, so it overrides one written by change.
void AudioSettingsPrefs::update(const std::function<void(Json&)>& change, const Json& fresh) {
    Json map = record().value_or(fresh);
    change(map);
    map["lastUpdated"] = localTimestamp();
    setUserDevicePreference(map.dump());
}

bool AudioSettingsPrefs::createIfMissing(Json map) {
    // Any stored text counts as present, even if record() could not parse it.
    if (getUserDevicePreference())
        return false;
    map["lastUpdated"] = localTimestamp();
    setUserDevicePreference(map.dump());
    return true;
}

std::string AudioSettingsPrefs::localTimestamp() {
    const QDateTime now = QDateTime::currentDateTime();
    // Local time without an offset. Qt supplies milliseconds and the literal zeros pad them to six
    // digits, so 09:05:07.042 ends up as 09:05:07.042000.
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000")).toStdString();
}

}  // namespace vennari
