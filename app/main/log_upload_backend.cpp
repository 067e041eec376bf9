#include "app/main/log_upload_backend.h"

#include <QString>

#include "app/bloc/app_bloc.h"
#include "app/loggers/app_logger.h"
#include "app/managers/credentials_manager.h"
#include "app/services/client.h"
#include "app/services/qt_app_lifecycle.h"

namespace vennari {

bool AppLogUploadBackend::isLoggedIn() {
    return AppBloc::isLoggedIn();
}

std::optional<std::string> accessTokenClaim(const std::string& token, const char* name) {
    if (token.empty())
        return std::nullopt;
    const graphql::Json payload = ServiceClient::parseJwt(token);
    if (!payload.is_object())
        return std::nullopt;
    const auto claim = payload.find(name);
    if (claim == payload.end() || !claim->is_string() || claim->get<std::string>().empty())
        return std::nullopt;
    return claim->get<std::string>();
}

std::optional<std::string> AppLogUploadBackend::userId() {
    return accessTokenClaim(ServiceClient::currentAccessToken(), "userId");
}

std::optional<std::string> AppLogUploadBackend::customerId() {
    return accessTokenClaim(ServiceClient::currentAccessToken(), "customerId");
}

QCoro::Task<std::optional<std::string>> AppLogUploadBackend::sipUserName() {
    auto reading = CredentialsManager::instance().getCredentials();
    const std::optional<BackupCredentials> credentials = co_await std::move(reading);
    if (!credentials || credentials->username.empty())
        co_return std::nullopt;
    co_return credentials->username;
}

// A value of another kind under the key reads as none: the next write replaces it, where a
// failure would stop every later cycle at the same read.
std::optional<std::vector<std::string>> StorePlainPreferences::getStringList(
    const std::string& key) {
    try {
        return _store ? platform::getStringList(*_store, key) : std::nullopt;
    } catch (const platform::PreferenceError&) {
        return std::nullopt;
    }
}

std::optional<std::string> StorePlainPreferences::getString(const std::string& key) {
    try {
        return _store ? platform::getString(*_store, key) : std::nullopt;
    } catch (const platform::PreferenceError&) {
        return std::nullopt;
    }
}

void StorePlainPreferences::setStringList(const std::string& key,
                                          const std::vector<std::string>& value) {
    if (_store)
        _store->set(key, platform::stringList(value));
}

void wireLogUpload() {
    static AppLogUploadBackend backend;
    std::string error;
    platform::PreferenceStore* store = platform::sharedAppPreferences(&error);
    if (!store)
        Log::e("Main: the log upload cannot remember what it sent: " + error);
    static StorePlainPreferences preferences(store);
    UploadLogsService& service = UploadLogsService::instance();
    service.setBackend(&backend);
    service.setPreferences(&preferences);
    service.setLifecycleEvents(&QtAppLifecycle::instance());
    service.setTrustAnchors(
        qEnvironmentVariable("VENNARI_LOG_UPLOAD_CA_FILE").split(';', Qt::SkipEmptyParts));
}

}  // namespace vennari
