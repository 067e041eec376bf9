#include "app/app_storage/company/models/r_company.h"

#include "app/app_storage/object_db/database.h"
#include "app/app_storage/object_db/record_fields.h"
#include "app/features/auth/company/domain/entities/company.h"

namespace vennari {

using storage::RecordFields;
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

const RecordFields<CompanySettingAlwaysForward, RCompanySettingAlwaysForward>& alwaysFields() {
    using E = CompanySettingAlwaysForward;
    using R = RCompanySettingAlwaysForward;
    static const auto f = RecordFields<E, R>()
                              .add(&E::enabled, &R::enabled)
                              .add(&E::type, &R::type)
                              .add(&E::externalPhoneNumber, &R::externalPhoneNumber)
                              .add(&E::teamId, &R::teamId)
                              .add(&E::teammateId, &R::teammateId);
    return f;
}

const RecordFields<CompanySettingForward, RCompanySettingForward>& forwardFields() {
    using E = CompanySettingForward;
    using R = RCompanySettingForward;
    static const auto f = RecordFields<E, R>()
                              .add(&E::enabled, &R::enabled)
                              .add(&E::type, &R::type)
                              .add(&E::waitingTime, &R::waitingTime)
                              .add(&E::externalPhoneNumber, &R::externalPhoneNumber)
                              .add(&E::teamId, &R::teamId)
                              .add(&E::teammateId, &R::teammateId);
    return f;
}

template <class E, class R>
const RecordFields<E, R>& fieldsOf();
template <>
const RecordFields<CompanySetting, RCompanySetting>& fieldsOf() {
    static const auto f = RecordFields<CompanySetting, RCompanySetting>().add(
        &CompanySetting::enabled, &RCompanySetting::enabled);
    return f;
}
template <>
const RecordFields<CompanySettingAlwaysForward, RCompanySettingAlwaysForward>& fieldsOf() {
    return alwaysFields();
}
template <>
const RecordFields<CompanySettingForward, RCompanySettingForward>& fieldsOf() {
    return forwardFields();
}
template <>
const RecordFields<SoundNotifications, RSoundNotifications>& fieldsOf() {
    using E = SoundNotifications;
    using R = RSoundNotifications;
    static const auto f = RecordFields<E, R>()
                              .add(&E::missedCalls, &R::missedCalls)
                              .add(&E::voicemails, &R::voicemails)
                              .add(&E::messages, &R::messages);
    return f;
}
template <>
const RecordFields<EmailNotifications, REmailNotifications>& fieldsOf() {
    using E = EmailNotifications;
    using R = REmailNotifications;
    static const auto f = RecordFields<E, R>()
                              .add(&E::missedCalls, &R::missedCalls)
                              .add(&E::voicemails, &R::voicemails);
    return f;
}
template <>
const RecordFields<CompanyCallRecordingConsent, RCompanyCallRecordingConsent>& fieldsOf() {
    using E = CompanyCallRecordingConsent;
    using R = RCompanyCallRecordingConsent;
    static const auto f =
        RecordFields<E, R>().add(&E::enabled, &R::enabled).add(&E::message, &R::message);
    return f;
}

template <class R, class E>
std::optional<R> stored(const std::optional<E>& value) {
    if (!value)
        return std::nullopt;
    return fieldsOf<E, R>().toRecord(*value);
}
template <class E, class R>
std::optional<E> entity(const std::optional<R>& value) {
    if (!value)
        return std::nullopt;
    return value->toEntity();
}

std::optional<int64_t> storedThreshold(const int64_t& value) {
    return value;
}
int64_t entityThreshold(const std::optional<int64_t>& value) {
    return value.value_or(0);
}

const RecordFields<Settings, RSettings>& settingsFields() {
    using E = Settings;
    using R = RSettings;
    constexpr auto toS = stored<RCompanySetting, CompanySetting>;
    constexpr auto toE = entity<CompanySetting, RCompanySetting>;
    static const auto f =
        RecordFields<E, R>()
            .add(&E::autoAnswer, &R::autoAnswer)
            .add(&E::callTranscription, &R::callTranscription, toS, toE)
            .add(&E::callSummary, &R::callSummary, toS, toE)
            .add(&E::voicemailTranscription, &R::voicemailTranscription, toS, toE)
            .add(&E::callRecording, &R::callRecording, toS, toE)
            .add(&E::autoRecordInboundCall, &R::autoRecordInboundCall, toS, toE)
            .add(&E::autoRecordOutboundCall, &R::autoRecordOutboundCall, toS, toE)
            .add(&E::pauseResumeControls, &R::pauseResumeControls, toS, toE)
            .add(&E::alwaysForward, &R::alwaysForward,
                 stored<RCompanySettingAlwaysForward, CompanySettingAlwaysForward>,
                 entity<CompanySettingAlwaysForward, RCompanySettingAlwaysForward>)
            .add(&E::ifNoAnswerForward, &R::ifNoAnswerForward,
                 stored<RCompanySettingForward, CompanySettingForward>,
                 entity<CompanySettingForward, RCompanySettingForward>)
            .add(&E::ifBusyForward, &R::ifBusyForward,
                 stored<RCompanySettingForward, CompanySettingForward>,
                 entity<CompanySettingForward, RCompanySettingForward>)
            .add(&E::smsMessaging, &R::smsMessaging, toS, toE)
            .add(&E::soundNotifications, &R::soundNotifications,
                 stored<RSoundNotifications, SoundNotifications>,
                 entity<SoundNotifications, RSoundNotifications>)
            .add(&E::emailNotifications, &R::emailNotifications,
                 stored<REmailNotifications, EmailNotifications>,
                 entity<EmailNotifications, REmailNotifications>)
            .add(&E::consentMessage, &R::consentMessage)
            .add(&E::smsStop, &R::smsStop, toS, toE)
            .add(&E::smsStopText, &R::smsStopText)
            .add(&E::smsQuit, &R::smsQuit, toS, toE)
            .add(&E::smsQuitText, &R::smsQuitText)
            .add(&E::smsCancel, &R::smsCancel, toS, toE)
            .add(&E::smsCancelText, &R::smsCancelText)
            .add(&E::smsUnsubscribe, &R::smsUnsubscribe, toS, toE)
            .add(&E::smsUnsubscribeText, &R::smsUnsubscribeText)
            .add(&E::smsStopAll, &R::smsStopAll, toS, toE)
            .add(&E::smsStopAllText, &R::smsStopAllText)
            .add(&E::mwbSettings, &R::mwbSettings, toS, toE)
            .add(&E::queueCall, &R::queueCall)
            .add(&E::voicemailDrop, &R::voicemailDrop)
            .add(&E::shareContactsWithOrg, &R::shareContactsWithOrg)
            .add(&E::aiAutoCallSummary, &R::aiAutoCallSummary, toS, toE)
            .add(&E::aiSyncSummaryToCRM, &R::aiSyncSummaryToCRM, toS, toE)
            .add(&E::syncThresholdDuration, &R::syncThresholdDuration, storedThreshold,
                 entityThreshold)
            .add(&E::allowNewEntityForUnknownNumber, &R::allowNewEntityForUnknownNumber)
            .add(&E::callFeedbackPrompt, &R::callFeedbackPrompt)
            .add(&E::aiAutoNote, &R::aiAutoNote)
            .add(&E::autoDetectLangForTranscription, &R::autoDetectLangForTranscription)
            .add(&E::kestraCall, &R::kestraCall, toS, toE)
            .add(&E::kestraInsight, &R::kestraInsight, toS, toE)
            .add(&E::callRecordingConsent, &R::callRecordingConsent,
                 stored<RCompanyCallRecordingConsent, CompanyCallRecordingConsent>,
                 entity<CompanyCallRecordingConsent, RCompanyCallRecordingConsent>);
    return f;
}

std::optional<RSettings> storedSettings(const std::optional<Settings>& s) {
    return s ? std::optional(settingsFields().toRecord(*s)) : std::nullopt;
}

const RecordFields<Company, RCompany>& companyFields() {
    using E = Company;
    using R = RCompany;
    static const auto f =
        RecordFields<E, R>()
            .add(&E::id, &R::id)
            .add(&E::name, &R::name)
            .add(&E::timezone, &R::timezone)
            .add(&E::settings, &R::settings, storedSettings, entity<Settings, RSettings>)
            .add(&E::locale, &R::locale)
            .add(&E::phone, &R::phone)
            .add(&E::website, &R::website)
            .add(&E::profilePicture, &R::profilePicture);
    return f;
}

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

CompanySetting RCompanySetting::toEntity() const {
    return fieldsOf<CompanySetting, RCompanySetting>().toEntity(*this);
}
CompanySettingAlwaysForward RCompanySettingAlwaysForward::toEntity() const {
    return alwaysFields().toEntity(*this);
}
CompanySettingForward RCompanySettingForward::toEntity() const {
    return forwardFields().toEntity(*this);
}
SoundNotifications RSoundNotifications::toEntity() const {
    return fieldsOf<SoundNotifications, RSoundNotifications>().toEntity(*this);
}
EmailNotifications REmailNotifications::toEntity() const {
    return fieldsOf<EmailNotifications, REmailNotifications>().toEntity(*this);
}
CompanyCallRecordingConsent RCompanyCallRecordingConsent::toEntity() const {
    return fieldsOf<CompanyCallRecordingConsent, RCompanyCallRecordingConsent>().toEntity(*this);
}
Settings RSettings::toEntity() const {
    return settingsFields().toEntity(*this);
}
Company RCompany::toCompany() const {
    return companyFields().toEntity(*this);
}
RCompany toRCompany(const Company& company) {
    return companyFields().toRecord(company);
}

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
