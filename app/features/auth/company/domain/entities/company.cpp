#include "app/features/auth/company/domain/entities/company.h"

namespace vennari {
namespace {

using namespace json_fields;

template <class T>
void putObject(Json& m, const char* key, const std::optional<T>& v) {
    if (v)
        m[key] = v->toJson();
}

}  // namespace

Json CompanySetting::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    return m;
}

Json CompanySettingForward::toJson() const {
    Json m = Json::object();
    m["enabled"] = enabled;
    putIfSet(m, "type", type);
    putIfSet(m, "waitingTime", waitingTime);
    putIfSet(m, "externalPhoneNumber", externalPhoneNumber);
    putIfSet(m, "teamId", teamId);
    putIfSet(m, "teammateId", teammateId);
    return m;
}

Json CompanySettingAlwaysForward::toJson() const {
    Json m = Json::object();
    m["enabled"] = enabled;
    putIfSet(m, "type", type);
    putIfSet(m, "externalPhoneNumber", externalPhoneNumber);
    putIfSet(m, "teamId", teamId);
    putIfSet(m, "teammateId", teammateId);
    return m;
}

Json EmailNotifications::toJson() const {
    Json m = Json::object();
    m["missedCalls"] = missedCalls;
    m["voicemails"] = voicemails;
    return m;
}

Json SoundNotifications::toJson() const {
    Json m = Json::object();
    m["missedCalls"] = missedCalls;
    m["voicemails"] = voicemails;
    m["messages"] = messages;
    return m;
}

Json CompanyCallRecordingConsent::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    putIfSet(m, "message", message);
    return m;
}

Json Settings::toJson() const {
    Json m = Json::object();
    putObject(m, "callTranscription", callTranscription);
    putObject(m, "callSummary", callSummary);
    putObject(m, "voicemailTranscription", voicemailTranscription);
    putObject(m, "callRecording", callRecording);
    putObject(m, "autoRecordInboundCall", autoRecordInboundCall);
    putObject(m, "autoRecordOutboundCall", autoRecordOutboundCall);
    putObject(m, "pauseResumeControls", pauseResumeControls);
    putObject(m, "alwaysForward", alwaysForward);
    putObject(m, "ifNoAnswerForward", ifNoAnswerForward);
    putObject(m, "ifBusyForward", ifBusyForward);
    putObject(m, "smsMessaging", smsMessaging);
    putObject(m, "soundNotifications", soundNotifications);
    putObject(m, "emailNotifications", emailNotifications);
    putIfSet(m, "consentMessage", consentMessage);
    putObject(m, "smsStop", smsStop);
    putIfSet(m, "smsStopText", smsStopText);
    putObject(m, "smsQuit", smsQuit);
    putIfSet(m, "smsQuitText", smsQuitText);
    putObject(m, "smsCancel", smsCancel);
    putIfSet(m, "smsCancelText", smsCancelText);
    putObject(m, "smsUnsubscribe", smsUnsubscribe);
    putIfSet(m, "smsUnsubscribeText", smsUnsubscribeText);
    putObject(m, "smsStopAll", smsStopAll);
    putIfSet(m, "smsStopAllText", smsStopAllText);
    putObject(m, "mwbSettings", mwbSettings);
    putIfSet(m, "queueCall", queueCall);
    putIfSet(m, "voicemailDrop", voicemailDrop);
    putIfSet(m, "shareContactsWithOrg", shareContactsWithOrg);
    putObject(m, "aiAutoCallSummary", aiAutoCallSummary);
    putObject(m, "aiSyncSummaryToCRM", aiSyncSummaryToCRM);
    m["syncThresholdDuration"] = syncThresholdDuration;
    putIfSet(m, "allowNewEntityForUnknownNumber", allowNewEntityForUnknownNumber);
    putIfSet(m, "callFeedbackPrompt", callFeedbackPrompt);
    putIfSet(m, "aiAutoNote", aiAutoNote);
    putIfSet(m, "autoDetectLangForTranscription", autoDetectLangForTranscription);
    putObject(m, "kestraCall", kestraCall);
    putObject(m, "kestraInsight", kestraInsight);
    putObject(m, "callRecordingConsent", callRecordingConsent);
    return m;
}

Json Company::toJson() const {
    Json m = Json::object();
    putIfSet(m, "locale", locale);
    m["name"] = name;
    putIfSet(m, "phone", phone);
    putIfSet(m, "website", website);
    putIfSet(m, "profilePicture", profilePicture);
    m["timezone"] = timezone;
    m["settings"] = settings ? settings->toJson() : Json(nullptr);
    putIfSet(m, "id", id);
    return m;
}

}  // namespace vennari
