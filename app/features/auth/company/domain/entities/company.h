#pragma once
// Company: the signed-in user's company (customer account) and the settings its administrators
// chose, as read from the local company store. Plain records; only CompanyCallRecordingConsent
// has value equality.
#include "app/entities/models/json_fields.h"

namespace vennari {

struct CompanySetting {
    std::optional<bool> enabled;
    Json toJson() const;  // {"enabled"} when set, else {}
};

// A setting is on when it is there and enabled; one the service left out is off.
inline bool isOn(const std::optional<CompanySetting>& setting) {
    return setting && setting->enabled.value_or(false);
}

struct CompanySettingForward {
    bool enabled = false;
    OptText type;
    std::optional<std::int64_t> waitingTime;
    OptText externalPhoneNumber;
    OptText teamId;
    OptText teammateId;
    Json toJson() const;
};

struct CompanySettingAlwaysForward {
    bool enabled = false;
    OptText type;
    OptText externalPhoneNumber;
    OptText teamId;
    OptText teammateId;
    Json toJson() const;
};

struct EmailNotifications {
    bool missedCalls = false;
    bool voicemails = false;
    Json toJson() const;
};

struct SoundNotifications {
    bool missedCalls = false;
    bool voicemails = false;
    bool messages = false;
    Json toJson() const;
};

struct CompanyCallRecordingConsent {
    std::optional<bool> enabled;
    OptText message;
    bool operator==(const CompanyCallRecordingConsent&) const = default;
    Json toJson() const;
};

struct Settings {
    std::optional<bool> autoAnswer;
    std::optional<CompanySetting> callTranscription;
    std::optional<CompanySetting> callSummary;
    std::optional<CompanySetting> voicemailTranscription;
    std::optional<CompanySetting> callRecording;
    std::optional<CompanySetting> autoRecordInboundCall;
    std::optional<CompanySetting> autoRecordOutboundCall;
    std::optional<CompanySetting> pauseResumeControls;
    std::optional<CompanySettingAlwaysForward> alwaysForward;
    std::optional<CompanySettingForward> ifNoAnswerForward;
    std::optional<CompanySettingForward> ifBusyForward;
    std::optional<CompanySetting> smsMessaging;
    std::optional<SoundNotifications> soundNotifications;
    std::optional<EmailNotifications> emailNotifications;
    OptText consentMessage;
    std::optional<CompanySetting> smsStop;
    OptText smsStopText;
    std::optional<CompanySetting> smsQuit;
    OptText smsQuitText;
    std::optional<CompanySetting> smsCancel;
    OptText smsCancelText;
    std::optional<CompanySetting> smsUnsubscribe;
    OptText smsUnsubscribeText;
    std::optional<CompanySetting> smsStopAll;
    OptText smsStopAllText;
    std::optional<CompanySetting> mwbSettings;  // monitor, whisper and barge allowed
    std::optional<bool> queueCall;
    std::optional<bool> voicemailDrop;
    std::optional<bool> shareContactsWithOrg;
    std::optional<CompanySetting> aiAutoCallSummary;
    std::optional<CompanySetting> aiSyncSummaryToCRM;
    std::int64_t syncThresholdDuration = 0;
    std::optional<bool> allowNewEntityForUnknownNumber;
    std::optional<bool> callFeedbackPrompt;
    std::optional<bool> aiAutoNote;
    std::optional<bool> autoDetectLangForTranscription;
    std::optional<CompanySetting> kestraCall;
    std::optional<CompanySetting> kestraInsight;
    std::optional<CompanyCallRecordingConsent> callRecordingConsent;

    // Every field but autoAnswer, each only when set; syncThresholdDuration always.
    Json toJson() const;
};

struct Company {
    OptText id;
    std::string name;
    std::string timezone;
    std::optional<Settings> settings;
    OptText locale;  // the source locale when the user's own is the empty text
    OptText phone;
    OptText website;
    OptText profilePicture;

    Json toJson() const;
};

}  // namespace vennari
