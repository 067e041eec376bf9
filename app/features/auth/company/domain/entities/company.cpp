/*
 * Writes the company records as JSON. Each record type has a table that pairs a JSON key with a
 * member pointer, and its toJson() hands the record to that table's write(). The tables are
 * function-local statics, built on first use and shared by later calls. The two forwarding records
 * take theirs from the shared forwardSettingTable template instead. A new field reaches the JSON
 * only when it is added to the table as well as to the struct.
 */
#include "app/features/auth/company/domain/entities/company.h"

#include "app/entities/models/forward_setting_table.h"

namespace vennari {
namespace {

using field::omitAbsent;

const JsonTable<CompanySetting>& companySettingTable() {
    using T = CompanySetting;
    // omitAbsent leaves the key out when the optional is empty, so an unset setting writes {}
    // while one that was switched off writes {"enabled": false}.
    static const JsonTable<T> t = JsonTable<T>().add("enabled", &T::enabled, omitAbsent);
    return t;
}

const JsonTable<EmailNotifications>& emailNotificationsTable() {
    using T = EmailNotifications;
    // Plain bools have no absent state, so both keys are written: a default record gives false for
    // missedCalls and for voicemails.
    static const JsonTable<T> t =
        JsonTable<T>().add("missedCalls", &T::missedCalls).add("voicemails", &T::voicemails);
    return t;
}

const JsonTable<SoundNotifications>& soundNotificationsTable() {
    using T = SoundNotifications;
    // As with the e-mail notifications, the three keys are written whether or not the flags are
    // on.
    static const JsonTable<T> t = JsonTable<T>()
                                      .add("missedCalls", &T::missedCalls)
                                      .add("voicemails", &T::voicemails)
                                      .add("messages", &T::messages);
    return t;
}

const JsonTable<CompanyCallRecordingConsent>& companyCallRecordingConsentTable() {
    using T = CompanyCallRecordingConsent;
    // The two parts are left out independently: consent switched on without a message gives just
    // {"enabled": true}.
    static const JsonTable<T> t = JsonTable<T>()
                                      .add("enabled", &T::enabled, omitAbsent)
                                      .add("message", &T::message, omitAbsent);
    return t;
}

// autoAnswer is held but not written.
const JsonTable<Settings>& settingsTable() {
    using T = Settings;
    // syncThresholdDuration is a plain number and goes without omitAbsent, so a Settings with
    // nothing set still writes that key, with 0. The other entries are optionals and vanish when
    // empty, which keeps "not told" apart from "off" for a reader of the JSON.
    static const JsonTable<T> t =
        JsonTable<T>()
            .add("callTranscription", &T::callTranscription, omitAbsent)
            .add("callSummary", &T::callSummary, omitAbsent)
            .add("voicemailTranscription", &T::voicemailTranscription, omitAbsent)
            .add("callRecording", &T::callRecording, omitAbsent)
            .add("autoRecordInboundCall", &T::autoRecordInboundCall, omitAbsent)
            .add("autoRecordOutboundCall", &T::autoRecordOutboundCall, omitAbsent)
            .add("pauseResumeControls", &T::pauseResumeControls, omitAbsent)
            .add("alwaysForward", &T::alwaysForward, omitAbsent)
            .add("ifNoAnswerForward", &T::ifNoAnswerForward, omitAbsent)
            .add("ifBusyForward", &T::ifBusyForward, omitAbsent)
            .add("smsMessaging", &T::smsMessaging, omitAbsent)
            .add("soundNotifications", &T::soundNotifications, omitAbsent)
            .add("emailNotifications", &T::emailNotifications, omitAbsent)
            .add("consentMessage", &T::consentMessage, omitAbsent)
            .add("smsStop", &T::smsStop, omitAbsent)
            .add("smsStopText", &T::smsStopText, omitAbsent)
            .add("smsQuit", &T::smsQuit, omitAbsent)
            .add("smsQuitText", &T::smsQuitText, omitAbsent)
            .add("smsCancel", &T::smsCancel, omitAbsent)
            .add("smsCancelText", &T::smsCancelText, omitAbsent)
            .add("smsUnsubscribe", &T::smsUnsubscribe, omitAbsent)
            .add("smsUnsubscribeText", &T::smsUnsubscribeText, omitAbsent)
            .add("smsStopAll", &T::smsStopAll, omitAbsent)
            .add("smsStopAllText", &T::smsStopAllText, omitAbsent)
            .add("mwbSettings", &T::mwbSettings, omitAbsent)
            .add("queueCall", &T::queueCall, omitAbsent)
            .add("voicemailDrop", &T::voicemailDrop, omitAbsent)
            .add("shareContactsWithOrg", &T::shareContactsWithOrg, omitAbsent)
            .add("aiAutoCallSummary", &T::aiAutoCallSummary, omitAbsent)
            .add("aiSyncSummaryToCRM", &T::aiSyncSummaryToCRM, omitAbsent)
            .add("syncThresholdDuration", &T::syncThresholdDuration)
            .add("allowNewEntityForUnknownNumber", &T::allowNewEntityForUnknownNumber, omitAbsent)
            .add("callFeedbackPrompt", &T::callFeedbackPrompt, omitAbsent)
            .add("aiAutoNote", &T::aiAutoNote, omitAbsent)
            .add("autoDetectLangForTranscription", &T::autoDetectLangForTranscription, omitAbsent)
            .add("kestraCall", &T::kestraCall, omitAbsent)
            .add("kestraInsight", &T::kestraInsight, omitAbsent)
            .add("callRecordingConsent", &T::callRecordingConsent, omitAbsent);
    return t;
}

const JsonTable<Company>& companyTable() {
    using T = Company;
    // name and timezone are plain texts and are written even when empty. settings is optional but
    // is added without omitAbsent, so the rule that drops an empty locale or phone does not apply
    // to it.
    static const JsonTable<T> t = JsonTable<T>()
                                      .add("locale", &T::locale, omitAbsent)
                                      .add("name", &T::name)
                                      .add("phone", &T::phone, omitAbsent)
                                      .add("website", &T::website, omitAbsent)
                                      .add("profilePicture", &T::profilePicture, omitAbsent)
                                      .add("timezone", &T::timezone)
                                      .add("settings", &T::settings)
                                      .add("id", &T::id, omitAbsent);
    // The table lives until the program ends, so the returned reference stays valid for the
    // callers.
    return t;
}

}  // namespace

Json CompanySetting::toJson() const {
    return companySettingTable().write(*this);
}

Json CompanySettingForward::toJson() const {
    // The template is instantiated per record type, because this record has a waitingTime and the
    // always-forward one has none.
    return forwardSettingTable<CompanySettingForward>().write(*this);
}

Json CompanySettingAlwaysForward::toJson() const {
    return forwardSettingTable<CompanySettingAlwaysForward>().write(*this);
}

Json EmailNotifications::toJson() const {
    return emailNotificationsTable().write(*this);
}

Json SoundNotifications::toJson() const {
    return soundNotificationsTable().write(*this);
}

Json CompanyCallRecordingConsent::toJson() const {
    return companyCallRecordingConsentTable().write(*this);
}

Json Settings::toJson() const {
    // Starts from the table above, so autoAnswer is lost when a record goes through JSON.
    return settingsTable().write(*this);
}

Json Company::toJson() const {
    return companyTable().write(*this);
}

}  // namespace vennari
