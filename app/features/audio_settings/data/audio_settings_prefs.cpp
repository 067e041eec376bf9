#include "app/features/audio_settings/data/audio_settings_prefs.h"

#include <QDateTime>
#include <exception>

#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "platform/preferences/preference_store.h"

namespace vennari {

std::optional<std::string> AudioSettingsPrefs::getUserDevicePreference() const {
    if (!_store)
        return std::nullopt;
    if (_unsaved)
        return _unsaved;
    std::optional<std::string> value;
    try {
        value = platform::getString(*_store, kKey);
    } catch (const std::exception& e) {
        Log::e(std::string("AudioSettingsPrefs: getUserDevicePreference: ") + e.what());
        return std::nullopt;
    }
    Log::d("AudioSettingsPrefs: getUserDevicePreference: value: " + value.value_or("null"));
    return value;
}

bool AudioSettingsPrefs::store(const std::string& key, const std::string& what, const auto& value) {
    try {
        _store->set(key, platform::PreferenceValue(value));
        _told = false;
        return true;
    } catch (const platform::PreferenceError& error) {
        Log::e("AudioSettingsPrefs: " + what + " not saved: " + error.what());
        if (!_told && onSaveFailed) {
            _told = true;
            onSaveFailed(error.diskFull() ? "The disk is full: your audio settings could not be "
                                            "saved. Free some disk space to keep them."
                                          : "Your audio settings could not be saved.");
        }
        return false;
    }
}

bool AudioSettingsPrefs::setUserDevicePreference(const std::string& text) {
    if (!_store)
        return false;
    if (store(kKey, "the audio settings were", std::string(text))) {
        _unsaved.reset();
        Log::d("AudioSettingsPrefs: setUserDevicePreference: value: " + text);
        reportAppEvent("audio settings stored " + text);
        return true;
    }
    _unsaved = text;
    return false;
}

void AudioSettingsPrefs::markFirstRunBannerSeen() {
    if (_store && !store(kBannerKey, "the first-run banner's seen flag was", true))
        _bannerSeenUnsaved = true;
}

bool AudioSettingsPrefs::hasSeenFirstRunBanner() const {
    if (!_store)
        return false;
    if (_bannerSeenUnsaved)
        return true;
    const auto value = _store->get(kBannerKey);
    const bool* flag = value ? value->getIf<bool>() : nullptr;
    return flag && *flag;
}

std::optional<AudioSettingsRecord> AudioSettingsPrefs::record() const {
    const auto text = getUserDevicePreference();
    if (!text)
        return std::nullopt;
    const auto decoded = AudioSettingsRecord::Json::parse(*text, nullptr, false);
    if (!decoded.is_object()) {
        Log::e("AudioSettingsPrefs: the stored audio settings are not a JSON object");
        return std::nullopt;
    }
    return AudioSettingsRecord::fromJson(decoded);
}

bool AudioSettingsPrefs::update(const std::function<void(AudioSettingsRecord&)>& change,
                                const AudioSettingsRecord& fresh) {
    AudioSettingsRecord record = this->record().value_or(fresh);
    change(record);
    record.lastUpdated = localTimestamp();
    return setUserDevicePreference(record.toJson().dump());
}

bool AudioSettingsPrefs::createIfMissing(AudioSettingsRecord record) {
    if (getUserDevicePreference())
        return false;
    record.lastUpdated = localTimestamp();
    setUserDevicePreference(record.toJson().dump());
    return true;
}

std::string AudioSettingsPrefs::localTimestamp() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000")).toStdString();
}

}  // namespace vennari
