#include "app/app_storage/company/models/r_company.h"

#include <nlohmann/json.hpp>

#include "app/app_storage/object_db/database.h"

namespace vennari {

using Json = nlohmann::ordered_json;

std::vector<const storage::TypeInfo*> companyFileSchema() {
    return {&RCompany::schema().info(),
            &RSettings::schema().info(),
            &RCompanySetting::schema().info(),
            &RCompanySettingAlwaysForward::schema().info(),
            &RCompanySettingForward::schema().info(),
            &RSoundNotifications::schema().info(),
            &REmailNotifications::schema().info(),
            &RCompanyCallRecordingConsent::schema().info()};
}

namespace {

template <class T>
void putIfSet(Json& m, const char* key, const std::optional<T>& value) {
    if (value)
        m[key] = *value;
}
template <class R>
void putLink(Json& m, const char* key, const std::optional<R>& link) {
    if (link)
        m[key] = link->toJson();
}

}  // namespace

Json RCompanySetting::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    return m;
}

Json RCompanySettingAlwaysForward::toJson() const {
    Json m = Json::object();
    m["enabled"] = enabled;
    putIfSet(m, "type", type);
    putIfSet(m, "externalPhoneNumber", externalPhoneNumber);
    putIfSet(m, "teamId", teamId);
    putIfSet(m, "teammateId", teammateId);
    return m;
}

Json RCompanySettingForward::toJson() const {
    Json m = Json::object();
    m["enabled"] = enabled;
    putIfSet(m, "type", type);
    putIfSet(m, "waitingTime", waitingTime);
    putIfSet(m, "externalPhoneNumber", externalPhoneNumber);
    putIfSet(m, "teamId", teamId);
    putIfSet(m, "teammateId", teammateId);
    return m;
}

Json RSoundNotifications::toJson() const {
    return Json{{"missedCalls", missedCalls}, {"voicemails", voicemails}, {"messages", messages}};
}

Json REmailNotifications::toJson() const {
    return Json{{"missedCalls", missedCalls}, {"voicemails", voicemails}};
}

Json RCompanyCallRecordingConsent::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    putIfSet(m, "message", message);
    return m;
}

Json RSettings::toJson() const {
    Json m = Json::object();
    putIfSet(m, "autoAnswer", autoAnswer);
    putLink(m, "callTranscription", callTranscription);
    putLink(m, "callSummary", callSummary);
    putLink(m, "voicemailTranscription", voicemailTranscription);
    putLink(m, "callRecording", callRecording);
    putLink(m, "autoRecordInboundCall", autoRecordInboundCall);
    putLink(m, "autoRecordOutboundCall", autoRecordOutboundCall);
    putLink(m, "pauseResumeControls", pauseResumeControls);
    putLink(m, "alwaysForward", alwaysForward);
    putLink(m, "ifNoAnswerForward", ifNoAnswerForward);
    putLink(m, "ifBusyForward", ifBusyForward);
    putLink(m, "smsMessaging", smsMessaging);
    putLink(m, "soundNotifications", soundNotifications);
    putLink(m, "emailNotifications", emailNotifications);
    putIfSet(m, "consentMessage", consentMessage);
    putLink(m, "smsStop", smsStop);
    putIfSet(m, "smsStopText", smsStopText);
    putLink(m, "smsQuit", smsQuit);
    putIfSet(m, "smsQuitText", smsQuitText);
    putLink(m, "smsCancel", smsCancel);
    putIfSet(m, "smsCancelText", smsCancelText);
    putLink(m, "smsUnsubscribe", smsUnsubscribe);
    putIfSet(m, "smsUnsubscribeText", smsUnsubscribeText);
    putLink(m, "smsStopAll", smsStopAll);
    putIfSet(m, "smsStopAllText", smsStopAllText);
    putLink(m, "mwbSettings", mwbSettings);
    putIfSet(m, "queueCall", queueCall);
    putIfSet(m, "voicemailDrop", voicemailDrop);
    putIfSet(m, "shareContactsWithOrg", shareContactsWithOrg);
    putLink(m, "aiAutoCallSummary", aiAutoCallSummary);
    putLink(m, "aiSyncSummaryToCRM", aiSyncSummaryToCRM);
    putIfSet(m, "syncThresholdDuration", syncThresholdDuration);
    putIfSet(m, "allowNewEntityForUnknownNumber", allowNewEntityForUnknownNumber);
    putIfSet(m, "callFeedbackPrompt", callFeedbackPrompt);
    putIfSet(m, "aiAutoNote", aiAutoNote);
    putIfSet(m, "autoDetectLangForTranscription", autoDetectLangForTranscription);
    putLink(m, "kestraCall", kestraCall);
    putLink(m, "kestraInsight", kestraInsight);
    putLink(m, "callRecordingConsent", callRecordingConsent);
    return m;
}

Json RCompany::toJson() const {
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
