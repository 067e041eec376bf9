// The company file's record types: RCompany with its settings tree (RSettings and the leaves it
// links). The tree has no keys: it is owned by its company record and replaced with each save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct Company;
struct Settings;
struct CompanySetting;
struct CompanySettingForward;
struct CompanySettingAlwaysForward;
struct SoundNotifications;
struct EmailNotifications;
struct CompanyCallRecordingConsent;

struct RCompanySetting {
    std::optional<bool> enabled = false;

    static const storage::Schema<RCompanySetting>& schema();
    CompanySetting toEntity() const;
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const RCompanySetting&, const RCompanySetting&) = default;
};

struct RCompanySettingAlwaysForward {
    bool enabled = false;
    std::optional<std::string> type;
    std::optional<std::string> externalPhoneNumber;
    std::optional<std::string> teamId;
    std::optional<std::string> teammateId;

    static const storage::Schema<RCompanySettingAlwaysForward>& schema();
    CompanySettingAlwaysForward toEntity() const;
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const RCompanySettingAlwaysForward&,
                           const RCompanySettingAlwaysForward&) = default;
};

struct RCompanySettingForward {
    bool enabled = false;
    std::optional<std::string> type;
    std::optional<int64_t> waitingTime;
    std::optional<std::string> externalPhoneNumber;
    std::optional<std::string> teamId;
    std::optional<std::string> teammateId;

    static const storage::Schema<RCompanySettingForward>& schema();
    CompanySettingForward toEntity() const;
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const RCompanySettingForward&, const RCompanySettingForward&) = default;
};

struct RSoundNotifications {
    bool missedCalls = false;
    bool voicemails = false;
    bool messages = false;

    static const storage::Schema<RSoundNotifications>& schema();
    SoundNotifications toEntity() const;
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const RSoundNotifications&, const RSoundNotifications&) = default;
};

struct REmailNotifications {
    bool missedCalls = false;
    bool voicemails = false;

    static const storage::Schema<REmailNotifications>& schema();
    EmailNotifications toEntity() const;
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const REmailNotifications&, const REmailNotifications&) = default;
};

struct RCompanyCallRecordingConsent {
    std::optional<bool> enabled;
    std::optional<std::string> message;

    static const storage::Schema<RCompanyCallRecordingConsent>& schema();
    CompanyCallRecordingConsent toEntity() const;
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const RCompanyCallRecordingConsent&,
                           const RCompanyCallRecordingConsent&) = default;
};

struct RSettings {
    using Switch = std::optional<RCompanySetting>;
    using Text = std::optional<std::string>;
    using Flag = std::optional<bool>;

    Flag autoAnswer;
    Switch callTranscription;
    Switch callSummary;
    Switch voicemailTranscription;
    Switch callRecording;
    Switch autoRecordInboundCall;
    Switch autoRecordOutboundCall;
    Switch pauseResumeControls;
    std::optional<RCompanySettingAlwaysForward> alwaysForward;
    std::optional<RCompanySettingForward> ifNoAnswerForward;
    std::optional<RCompanySettingForward> ifBusyForward;
    Switch smsMessaging;
    std::optional<RSoundNotifications> soundNotifications;
    std::optional<REmailNotifications> emailNotifications;
    Text consentMessage;
    Switch smsStop;
    Text smsStopText;
    Switch smsQuit;
    Text smsQuitText;
    Switch smsCancel;
    Text smsCancelText;
    Switch smsUnsubscribe;
    Text smsUnsubscribeText;
    Switch smsStopAll;
    Text smsStopAllText;
    Switch mwbSettings;
    Flag queueCall;
    Flag voicemailDrop;
    Flag shareContactsWithOrg;
    Switch aiAutoCallSummary;
    Switch aiSyncSummaryToCRM;
    std::optional<int64_t> syncThresholdDuration;
    Flag allowNewEntityForUnknownNumber;
    Flag callFeedbackPrompt;
    Flag aiAutoNote;
    Flag autoDetectLangForTranscription;
    Switch kestraCall;
    Switch kestraInsight;
    std::optional<RCompanyCallRecordingConsent> callRecordingConsent;

    static const storage::Schema<RSettings>& schema();
    Settings toEntity() const;
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const RSettings&, const RSettings&) = default;
};

struct RCompany {
    std::optional<std::string> id;
    std::string name;
    std::string timezone;
    std::optional<RSettings> settings;
    std::optional<std::string> locale;
    std::optional<std::string> phone;
    std::optional<std::string> website;
    std::optional<std::string> profilePicture;

    static const storage::Schema<RCompany>& schema();
    Company toCompany() const;
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const RCompany&, const RCompany&) = default;
};

std::vector<const storage::TypeInfo*> companyFileSchema();
// The company as the fetch stores it, with its whole settings tree.
RCompany toRCompany(const Company& company);

}  // namespace vennari
