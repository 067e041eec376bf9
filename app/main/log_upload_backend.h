// What the hourly log upload reads of the running application: the sign-in flag, the access
// token's claims, the stored SIP credentials, and the plain preference file that remembers
// which files went out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/services/upload_logs_service.h"
#include "platform/preferences/preference_store.h"

namespace vennari {

class AppLogUploadBackend final : public UploadLogsBackend {
public:
    bool isLoggedIn() override;
    std::optional<std::string> userId() override;
    std::optional<std::string> customerId() override;
    QCoro::Task<std::optional<std::string>> sipUserName() override;
};

// A claim of the access token: none for no token or a claim that is absent or not text; throws
// when the token cannot be read.
std::optional<std::string> accessTokenClaim(const std::string& token, const char* name);

// The uploader's lists and names in a preference store; a store that could not be opened keeps
// nothing, so every cycle finds its files again. A write that fails throws PreferenceError.
class StorePlainPreferences final : public PlainPreferences {
public:
    explicit StorePlainPreferences(platform::PreferenceStore* store) : _store(store) {}
    std::optional<std::vector<std::string>> getStringList(const std::string& key) override;
    std::optional<std::string> getString(const std::string& key) override;
    void setStringList(const std::string& key, const std::vector<std::string>& value) override;

private:
    platform::PreferenceStore* _store;
};

// Gives the process's uploader its backend, preferences, lifecycle and trust anchors (from
// VENNARI_LOG_UPLOAD_CA_FILE, ';'-separated), before its schedule starts.
void wireLogUpload();

}  // namespace vennari
