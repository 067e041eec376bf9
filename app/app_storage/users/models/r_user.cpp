#include "app/app_storage/users/models/r_user.h"

#include "app/app_storage/object_db/database.h"
#include "app/app_storage/object_db/record_fields.h"
#include "app/cache/product_cache.h"
#include "app/features/auth/user/domain/entities/user.h"

namespace vennari::users {

using storage::Key;
using storage::RecordFields;
using storage::Schema;

// --- Schemas, in the user file's property order ---

const Schema<RImage>& RImage::schema() {
    using R = RImage;
    static const Schema<R> s = Schema<R>("RImage")
                                   .add("id", &R::id, Key::primary)
                                   .add("url", &R::url)
                                   .add("caption", &R::caption);
    return s;
}

const Schema<RPhoneNumber>& RPhoneNumber::schema() {
    using R = RPhoneNumber;
    static const Schema<R> s = Schema<R>("RPhoneNumber")
                                   .add("id", &R::id, Key::primary)
                                   .add("active", &R::active)
                                   .add("name", &R::name)
                                   .add("number", &R::number)
                                   .add("routingType", &R::routingType)
                                   .add("routingData", &R::routingData)
                                   .add("routingLocationName", &R::routingLocationName)
                                   .add("createdAt", &R::createdAt)
                                   .add("updatedAt", &R::updatedAt)
                                   .add("ownershipType", &R::ownershipType)
                                   .add("carrier", &R::carrier)
                                   .add("isSms", &R::isSms)
                                   .add("status", &R::status)
                                   .add("accountName", &R::accountName)
                                   .add("city", &R::city)
                                   .add("state", &R::state)
                                   .add("country", &R::country);
    return s;
}

const Schema<RSipCredentials>& RSipCredentials::schema() {
    using R = RSipCredentials;
    static const Schema<R> s = Schema<R>("RSipCredentials")
                                   .add("username", &R::username, Key::primary)
                                   .add("password", &R::password);
    return s;
}

const Schema<RCredentials>& RCredentials::schema() {
    using R = RCredentials;
    // No key: each device account is its own record, also when two share a user name.
    static const Schema<R> s = Schema<R>("RCredentials")
                                   .add("username", &R::username)
                                   .add("password", &R::password)
                                   .add("deviceType", &R::deviceType)
                                   .add("urls", &R::urls);
    return s;
}

const Schema<RTeam>& RTeam::schema() {
    using R = RTeam;
    static const Schema<R> s = Schema<R>("RTeam")
                                   .add("id", &R::id, Key::primary)
                                   .add("typename", &R::typename_)
                                   .add("name", &R::name);
    return s;
}

const Schema<RUserPermissionSetting>& RUserPermissionSetting::schema() {
    using R = RUserPermissionSetting;
    static const Schema<R> s = Schema<R>("RUserPermissionSetting").add("enabled", &R::enabled);
    return s;
}

const Schema<RUserPermissionForward>& RUserPermissionForward::schema() {
    using R = RUserPermissionForward;
    // `id` is never given by the conversions: as a key, the busy and no-answer rules of one
    // save would overwrite each other.
    static const Schema<R> s = Schema<R>("RUserPermissionForward")
                                   .add("id", &R::id)
                                   .add("enabled", &R::enabled)
                                   .add("type", &R::type)
                                   .add("waitingTime", &R::waitingTime)
                                   .add("externalPhoneNumber", &R::externalPhoneNumber)
                                   .add("teamId", &R::teamId)
                                   .add("teammateId", &R::teammateId);
    return s;
}

const Schema<RUserPermissionAlwaysForward>& RUserPermissionAlwaysForward::schema() {
    using R = RUserPermissionAlwaysForward;
    static const Schema<R> s = Schema<R>("RUserPermissionAlwaysForward")
                                   .add("id", &R::id)
                                   .add("enabled", &R::enabled)
                                   .add("type", &R::type)
                                   .add("externalPhoneNumber", &R::externalPhoneNumber)
                                   .add("teamId", &R::teamId)
                                   .add("teammateId", &R::teammateId);
    return s;
}

const Schema<RUserPermissionCallPreferences>& RUserPermissionCallPreferences::schema() {
    using R = RUserPermissionCallPreferences;
    static const Schema<R> s = Schema<R>("RUserPermissionCallPreferences")
                                   .add("id", &R::id)
                                   .add("enabled", &R::enabled)
                                   .add("wrapUpTime", &R::wrapUpTime);
    return s;
}

const Schema<RUserPermissionVoicemail>& RUserPermissionVoicemail::schema() {
    using R = RUserPermissionVoicemail;
    // Linked from the user and from the settings: each link owns its own record.
    static const Schema<R> s = Schema<R>("RUserPermissionVoicemail")
                                   .add("id", &R::id)
                                   .add("enabled", &R::enabled)
                                   .add("type", &R::type)
                                   .add("text", &R::text)
                                   .add("audioLink", &R::audioLink)
                                   .add("audioFile", &R::audioFile)
                                   .add("voicemailToEmailAble", &R::voicemailToEmailAble);
    return s;
}

const Schema<RUserPermissionVoicemailDrop>& RUserPermissionVoicemailDrop::schema() {
    using R = RUserPermissionVoicemailDrop;
    static const Schema<R> s =
        Schema<R>("RUserPermissionVoicemailDrop").add("id", &R::id).add("enabled", &R::enabled);
    return s;
}

const Schema<RCallFeedbackPrompt>& RCallFeedbackPrompt::schema() {
    using R = RCallFeedbackPrompt;
    static const Schema<R> s =
        Schema<R>("RCallFeedbackPrompt")
            .add("enabled", &R::enabled)
            .add("enabledForCallsOverNDuration", &R::enabledForCallsOverNDuration)
            .add("showFeedbackLater", &R::showFeedbackLater);
    return s;
}

const Schema<RCrmOpenDeeplinkWhenCalling>& RCrmOpenDeeplinkWhenCalling::schema() {
    using R = RCrmOpenDeeplinkWhenCalling;
    static const Schema<R> s = Schema<R>("RCrmOpenDeeplinkWhenCalling")
                                   .add("inbound", &R::inbound)
                                   .add("outbound", &R::outbound);
    return s;
}

const Schema<RUserSettings>& RUserSettings::schema() {
    using R = RUserSettings;
    static const Schema<R> s =
        Schema<R>("RUserSettings")
            .add("id", &R::id, Key::primary)
            .add("accessToOthersActivityHistory", &R::accessToOthersActivityHistory)
            .add("accessToReport", &R::accessToReport)
            .add("alwaysForward", &R::alwaysForward)
            .add("autoRecordInboundCall", &R::autoRecordInboundCall)
            .add("autoRecordOutboundCall", &R::autoRecordOutboundCall)
            .add("callPreferences", &R::callPreferences)
            .add("callRecording", &R::callRecording)
            .add("callSummary", &R::callSummary)
            .add("callTranscription", &R::callTranscription)
            .add("clickToCallFromCrm", &R::clickToCallFromCrm)
            .add("clickToSmsFromCrm", &R::clickToSmsFromCrm)
            .add("crmOpenDeeplinkWhenCallingInSoftphone", &R::crmOpenDeeplinkWhenCallingInSoftphone)
            .add("crmOpenDeeplinkWhenCallingInSoftphoneV2",
                 &R::crmOpenDeeplinkWhenCallingInSoftphoneV2)
            .add("crmNotesAndCategoriesInSoftphone", &R::crmNotesAndCategoriesInSoftphone)
            .add("crmLocationForNotesInSoftphone", &R::crmLocationForNotesInSoftphone)
            .add("enableAutoOpenContactInCrm", &R::enableAutoOpenContactInCrm)
            .add("exceptionList", &R::exceptionList)
            .add("highlightNumbersInCrm", &R::highlightNumbersInCrm)
            .add("ifBusyForward", &R::ifBusyForward)
            .add("ifNoAnswerForward", &R::ifNoAnswerForward)
            .add("locale", &R::locale)
            .add("missedCallEmailNotifications", &R::missedCallEmailNotifications)
            .add("notesAndCategories", &R::notesAndCategories)
            .add("pauseResumeControls", &R::pauseResumeControls)
            .add("role", &R::role)
            .add("sharingActivityHistory", &R::sharingActivityHistory)
            .add("sms", &R::sms)
            .add("sharedContact", &R::sharedContact)
            .add("accessToCRMContacts", &R::accessToCRMContacts)
            .add("smsNumbers", &R::smsNumbers)
            .add("timezone", &R::timezone)
            .add("trustedList", &R::trustedList)
            .add("userRingTime", &R::userRingTime)
            .add("voicemail", &R::voicemail)
            .add("voicemailDrop", &R::voicemailDrop)
            .add("voicemailTranscription", &R::voicemailTranscription)
            .add("webRtcEndpointMode", &R::webRtcEndpointMode)
            .add("c2cOutboundCallDevice", &R::c2cOutboundCallDevice)
            .add("autoAnswer", &R::autoAnswer)
            .add("aiAutoCallSummary", &R::aiAutoCallSummary)
            .add("aiSyncSummaryToCRM", &R::aiSyncSummaryToCRM)
            .add("callFeedbackPrompt", &R::callFeedbackPrompt)
            .add("aiAutoNote", &R::aiAutoNote)
            .add("kestraCall", &R::kestraCall)
            .add("kestraInsight", &R::kestraInsight)
            .add("autoCallRecording", &R::autoCallRecording);
    return s;
}

const Schema<RNationalAllowance>& RNationalAllowance::schema() {
    using R = RNationalAllowance;
    static const Schema<R> s = Schema<R>("RNationalAllowance")
                                   .add("phoneNumberPrefixes", &R::phoneNumberPrefixes)
                                   .add("isAllowanceUnlimited", &R::isAllowanceUnlimited)
                                   .add("allowanceValue", &R::allowanceValue);
    return s;
}

const Schema<RInternationalAllowance>& RInternationalAllowance::schema() {
    using R = RInternationalAllowance;
    static const Schema<R> s = Schema<R>("RInternationalAllowance")
                                   .add("callingCountryCodes", &R::callingCountryCodes)
                                   .add("isAllowanceUnlimited", &R::isAllowanceUnlimited)
                                   .add("allowanceValue", &R::allowanceValue);
    return s;
}

const Schema<RAllowance>& RAllowance::schema() {
    using R = RAllowance;
    static const Schema<R> s = Schema<R>("RAllowance")
                                   .add("national", &R::national)
                                   .add("international", &R::international);
    return s;
}

const Schema<RProduct>& RProduct::schema() {
    using R = RProduct;
    static const Schema<R> s = Schema<R>("RProduct")
                                   .add("id", &R::id, Key::primary)
                                   .add("isoCountryCode", &R::isoCountryCode)
                                   .add("countryName", &R::countryName)
                                   .add("description", &R::description)
                                   .add("type", &R::type)
                                   .add("name", &R::name)
                                   .add("externalProductId", &R::externalProductId)
                                   .add("restrictionSet", &R::restrictionSet)
                                   .add("smsAllowance", &R::smsAllowance)
                                   .add("callsAllowance", &R::callsAllowance);
    return s;
}

const Schema<RUser>& RUser::schema() {
    using R = RUser;
    static const Schema<R> s = Schema<R>("RUser")
                                   .add("id", &R::id, Key::primary)
                                   .add("typename", &R::typename_)
                                   .add("createdAt", &R::createdAt)
                                   .add("updatedAt", &R::updatedAt)
                                   .add("firstName", &R::firstName)
                                   .add("lastName", &R::lastName)
                                   .add("email", &R::email)
                                   .add("role", &R::role)
                                   .add("extension", &R::extension)
                                   .add("companyName", &R::companyName)
                                   .add("jobTitle", &R::jobTitle)
                                   .add("department", &R::department)
                                   .add("timezone", &R::timezone)
                                   .add("emergencyAddress", &R::emergencyAddress)
                                   .add("emergencyPhoneNumber", &R::emergencyPhoneNumber)
                                   .add("image", &R::image)
                                   .add("defaultPhoneNumber", &R::defaultPhoneNumber)
                                   .add("defaultOutboundCallerId", &R::defaultOutboundCallerId)
                                   .add("phoneNumbers", &R::phoneNumbers)
                                   .add("sipCredentials", &R::sipCredentials)
                                   .add("credentials", &R::credentials)
                                   .add("userSettings", &R::userSettings)
                                   .add("locationId", &R::locationId)
                                   .add("teams", &R::teams)
                                   .add("teamIds", &R::teamIds)
                                   .add("supervisedTeamIds", &R::supervisedTeamIds)
                                   .add("voicemail", &R::voicemail)
                                   .add("customerId", &R::customerId)
                                   .add("status", &R::status)
                                   .add("presenceStatus", &R::presenceStatus)
                                   .add("productId", &R::productId)
                                   .add("productName", &R::productName)
                                   .add("product", &R::product);
    return s;
}

std::vector<const storage::TypeInfo*> userFileSchema() {
    return {&RUser::schema().info(),
            &RImage::schema().info(),
            &RPhoneNumber::schema().info(),
            &RSipCredentials::schema().info(),
            &RCredentials::schema().info(),
            &RUserSettings::schema().info(),
            &RUserPermissionCallPreferences::schema().info(),
            &RTeam::schema().info(),
            &RUserPermissionVoicemail::schema().info(),
            &RUserPermissionSetting::schema().info(),
            &RUserPermissionAlwaysForward::schema().info(),
            &RUserPermissionForward::schema().info(),
            &RUserPermissionVoicemailDrop::schema().info(),
            &RProduct::schema().info(),
            &RAllowance::schema().info(),
            &RNationalAllowance::schema().info(),
            &RInternationalAllowance::schema().info(),
            &RCallFeedbackPrompt::schema().info(),
            &RCrmOpenDeeplinkWhenCalling::schema().info()};
}

// --- Conversions both ways ---

namespace {

// Each pair of entity and record has one field list; stored() and entity() are its two
// directions, overloaded by type, so links and lists of links convert through them.
template <class R, class E>
std::optional<R> storedLink(const std::optional<E>& value);
template <class E, class R>
std::optional<E> entityLink(const std::optional<R>& value);
template <class R, class E>
std::vector<R> storedList(const std::vector<E>& values);
template <class E, class R>
std::vector<E> entityList(const std::vector<R>& values);

bool storedFlag(const std::optional<bool>& enabled) {
    return enabled.value_or(false);
}
std::optional<bool> entityFlag(const bool& enabled) {
    return enabled;
}

std::vector<OptText> storedTexts(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}
std::vector<std::string> entityTexts(const std::vector<OptText>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts)
        out.push_back(text.value_or(std::string()));
    return out;
}
std::vector<OptText> storedOptTexts(const std::optional<std::vector<std::string>>& texts) {
    return texts ? storedTexts(*texts) : std::vector<OptText>{};
}
std::optional<std::vector<std::string>> entityOptTexts(const std::vector<OptText>& texts) {
    return entityTexts(texts);
}

using namespace vennari::user;

const RecordFields<Image, RImage>& imageFields() {
    static const auto f = RecordFields<Image, RImage>()
                              .add(&Image::url, &RImage::url)
                              .add(&Image::caption, &RImage::caption);
    return f;
}

const RecordFields<PhoneNumber, RPhoneNumber>& phoneNumberFields() {
    using P = PhoneNumber;
    using R = RPhoneNumber;
    static const auto f = RecordFields<P, R>()
                              .add(&P::id, &R::id)
                              .add(&P::active, &R::active)
                              .add(&P::name, &R::name)
                              .add(&P::number, &R::number)
                              .add(&P::routingType, &R::routingType)
                              .add(&P::routingData, &R::routingData)
                              .add(&P::routingLocationName, &R::routingLocationName)
                              .add(&P::createdAt, &R::createdAt)
                              .add(&P::updatedAt, &R::updatedAt)
                              .add(&P::ownershipType, &R::ownershipType)
                              .add(&P::carrier, &R::carrier)
                              .add(&P::isSms, &R::isSms)
                              .add(&P::status, &R::status)
                              .add(&P::accountName, &R::accountName)
                              .add(&P::city, &R::city)
                              .add(&P::state, &R::state)
                              .add(&P::country, &R::country);
    return f;
}

const RecordFields<SipCredentials, RSipCredentials>& sipCredentialsFields() {
    using E = SipCredentials;
    using R = RSipCredentials;
    static const auto f =
        RecordFields<E, R>().add(&E::username, &R::username).add(&E::password, &R::password);
    return f;
}

std::vector<OptText> storedUrls(const std::optional<std::vector<std::string>>& urls) {
    return storedOptTexts(urls);
}
std::optional<std::vector<std::string>> entityUrls(const std::vector<OptText>& urls) {
    return entityTexts(urls);
}

const RecordFields<Credentials, RCredentials>& credentialsFields() {
    using E = Credentials;
    using R = RCredentials;
    static const auto f = RecordFields<E, R>()
                              .add(&E::username, &R::username)
                              .add(&E::password, &R::password)
                              .add(&E::deviceType, &R::deviceType)
                              .add(&E::urls, &R::urls, storedUrls, entityUrls);
    return f;
}

const RecordFields<Team, RTeam>& teamFields() {
    static const auto f = RecordFields<Team, RTeam>()
                              .add(&Team::typename_, &RTeam::typename_)
                              .add(&Team::id, &RTeam::id)
                              .add(&Team::name, &RTeam::name);
    return f;
}

const RecordFields<UserPermissionSetting, RUserPermissionSetting>& settingFields() {
    using E = UserPermissionSetting;
    using R = RUserPermissionSetting;
    static const auto f =
        RecordFields<E, R>().add(&E::enabled, &R::enabled, storedFlag, entityFlag);
    return f;
}

const RecordFields<UserPermissionForward, RUserPermissionForward>& forwardFields() {
    using E = UserPermissionForward;
    using R = RUserPermissionForward;
    static const auto f = RecordFields<E, R>()
                              .add(&E::enabled, &R::enabled, storedFlag, entityFlag)
                              .add(&E::type, &R::type)
                              .add(&E::waitingTime, &R::waitingTime)
                              .add(&E::externalPhoneNumber, &R::externalPhoneNumber)
                              .add(&E::teamId, &R::teamId)
                              .add(&E::teammateId, &R::teammateId);
    return f;
}

const RecordFields<UserPermissionAlwaysForward, RUserPermissionAlwaysForward>&
alwaysForwardFields() {
    using E = UserPermissionAlwaysForward;
    using R = RUserPermissionAlwaysForward;
    static const auto f = RecordFields<E, R>()
                              .add(&E::enabled, &R::enabled, storedFlag, entityFlag)
                              .add(&E::type, &R::type)
                              .add(&E::externalPhoneNumber, &R::externalPhoneNumber)
                              .add(&E::teamId, &R::teamId)
                              .add(&E::teammateId, &R::teammateId);
    return f;
}

const RecordFields<UserPermissionCallPreferences, RUserPermissionCallPreferences>&
callPreferencesFields() {
    using E = UserPermissionCallPreferences;
    using R = RUserPermissionCallPreferences;
    static const auto f = RecordFields<E, R>()
                              .add(&E::enabled, &R::enabled, storedFlag, entityFlag)
                              .add(&E::wrapUpTime, &R::wrapUpTime);
    return f;
}

const RecordFields<UserPermissionVoicemail, RUserPermissionVoicemail>& voicemailFields() {
    using E = UserPermissionVoicemail;
    using R = RUserPermissionVoicemail;
    static const auto f = RecordFields<E, R>()
                              .add(&E::enabled, &R::enabled)
                              .add(&E::type, &R::type)
                              .add(&E::text, &R::text)
                              .add(&E::audioLink, &R::audioLink)
                              .add(&E::audioFile, &R::audioFile)
                              .add(&E::voicemailToEmailAble, &R::voicemailToEmailAble);
    return f;
}

const RecordFields<UserPermissionVoicemailDrop, RUserPermissionVoicemailDrop>&
voicemailDropFields() {
    using E = UserPermissionVoicemailDrop;
    using R = RUserPermissionVoicemailDrop;
    static const auto f = RecordFields<E, R>().add(&E::enabled, &R::enabled);
    return f;
}

const RecordFields<CallFeedbackPrompt, RCallFeedbackPrompt>& feedbackPromptFields() {
    using E = CallFeedbackPrompt;
    using R = RCallFeedbackPrompt;
    static const auto f =
        RecordFields<E, R>()
            .add(&E::enabled, &R::enabled)
            .add(&E::enabledForCallsOverNDuration, &R::enabledForCallsOverNDuration)
            .add(&E::showFeedbackLater, &R::showFeedbackLater);
    return f;
}

const RecordFields<CrmOpenDeeplinkWhenCalling, RCrmOpenDeeplinkWhenCalling>& deeplinkFields() {
    using E = CrmOpenDeeplinkWhenCalling;
    using R = RCrmOpenDeeplinkWhenCalling;
    static const auto f =
        RecordFields<E, R>().add(&E::inbound, &R::inbound).add(&E::outbound, &R::outbound);
    return f;
}

const RecordFields<NationalAllowance, RNationalAllowance>& nationalFields() {
    using E = NationalAllowance;
    using R = RNationalAllowance;
    static const auto f = RecordFields<E, R>()
                              .add(&E::phoneNumberPrefixes, &R::phoneNumberPrefixes)
                              .add(&E::isAllowanceUnlimited, &R::isAllowanceUnlimited)
                              .add(&E::allowanceValue, &R::allowanceValue);
    return f;
}

const RecordFields<InternationalAllowance, RInternationalAllowance>& internationalFields() {
    using E = InternationalAllowance;
    using R = RInternationalAllowance;
    static const auto f = RecordFields<E, R>()
                              .add(&E::callingCountryCodes, &R::callingCountryCodes)
                              .add(&E::isAllowanceUnlimited, &R::isAllowanceUnlimited)
                              .add(&E::allowanceValue, &R::allowanceValue);
    return f;
}

// The field list of each pair, found by the pair's types.
template <class E, class R>
const RecordFields<E, R>& fieldsOf();
template <>
const RecordFields<Image, RImage>& fieldsOf() {
    return imageFields();
}
template <>
const RecordFields<PhoneNumber, RPhoneNumber>& fieldsOf() {
    return phoneNumberFields();
}
template <>
const RecordFields<SipCredentials, RSipCredentials>& fieldsOf() {
    return sipCredentialsFields();
}
template <>
const RecordFields<Credentials, RCredentials>& fieldsOf() {
    return credentialsFields();
}
template <>
const RecordFields<Team, RTeam>& fieldsOf() {
    return teamFields();
}
template <>
const RecordFields<UserPermissionSetting, RUserPermissionSetting>& fieldsOf() {
    return settingFields();
}
template <>
const RecordFields<UserPermissionForward, RUserPermissionForward>& fieldsOf() {
    return forwardFields();
}
template <>
const RecordFields<UserPermissionAlwaysForward, RUserPermissionAlwaysForward>& fieldsOf() {
    return alwaysForwardFields();
}
template <>
const RecordFields<UserPermissionCallPreferences, RUserPermissionCallPreferences>& fieldsOf() {
    return callPreferencesFields();
}
template <>
const RecordFields<UserPermissionVoicemail, RUserPermissionVoicemail>& fieldsOf() {
    return voicemailFields();
}
template <>
const RecordFields<UserPermissionVoicemailDrop, RUserPermissionVoicemailDrop>& fieldsOf() {
    return voicemailDropFields();
}
template <>
const RecordFields<CallFeedbackPrompt, RCallFeedbackPrompt>& fieldsOf() {
    return feedbackPromptFields();
}
template <>
const RecordFields<CrmOpenDeeplinkWhenCalling, RCrmOpenDeeplinkWhenCalling>& fieldsOf() {
    return deeplinkFields();
}
template <>
const RecordFields<NationalAllowance, RNationalAllowance>& fieldsOf() {
    return nationalFields();
}
template <>
const RecordFields<InternationalAllowance, RInternationalAllowance>& fieldsOf() {
    return internationalFields();
}

template <class R, class E>
std::optional<R> storedLink(const std::optional<E>& value) {
    if (!value)
        return std::nullopt;
    return fieldsOf<E, R>().toRecord(*value);
}
template <class E, class R>
std::optional<E> entityLink(const std::optional<R>& value) {
    if (!value)
        return std::nullopt;
    return value->toEntity();
}
template <class R, class E>
std::vector<R> storedList(const std::vector<E>& values) {
    std::vector<R> out;
    out.reserve(values.size());
    for (const E& value : values)
        out.push_back(fieldsOf<E, R>().toRecord(value));
    return out;
}
template <class E, class R>
std::vector<E> entityList(const std::vector<R>& values) {
    std::vector<E> out;
    out.reserve(values.size());
    for (const R& value : values)
        out.push_back(value.toEntity());
    return out;
}

std::optional<RAllowance> storedAllowance(const std::optional<Allowance>& a) {
    if (!a)
        return std::nullopt;
    return RAllowance{storedLink<RNationalAllowance>(a->national),
                      storedLink<RInternationalAllowance>(a->international)};
}

const RecordFields<Product, RProduct>& productFields() {
    using E = Product;
    using R = RProduct;
    static const auto f = RecordFields<E, R>()
                              .add(&E::id, &R::id)
                              .add(&E::isoCountryCode, &R::isoCountryCode)
                              .add(&E::countryName, &R::countryName)
                              .add(&E::description, &R::description)
                              .add(&E::type, &R::type)
                              .add(&E::name, &R::name)
                              .add(&E::externalProductId, &R::externalProductId)
                              .add(&E::restrictionSet, &R::restrictionSet)
                              .add(&E::smsAllowance, &R::smsAllowance, storedAllowance,
                                   entityLink<Allowance, RAllowance>)
                              .add(&E::callsAllowance, &R::callsAllowance, storedAllowance,
                                   entityLink<Allowance, RAllowance>);
    return f;
}

const RecordFields<UserSettings, RUserSettings>& userSettingsFields() {
    using E = UserSettings;
    using R = RUserSettings;
    using PS = UserPermissionSetting;
    using RPS = RUserPermissionSetting;
    constexpr auto toS = storedLink<RPS, PS>;
    constexpr auto toE = entityLink<PS, RPS>;
    static const auto f =
        RecordFields<E, R>()
            .add(&E::id, &R::id)
            .add(&E::accessToOthersActivityHistory, &R::accessToOthersActivityHistory)
            .add(&E::accessToReport, &R::accessToReport, toS, toE)
            .add(&E::alwaysForward, &R::alwaysForward,
                 storedLink<RUserPermissionAlwaysForward, UserPermissionAlwaysForward>,
                 entityLink<UserPermissionAlwaysForward, RUserPermissionAlwaysForward>)
            .add(&E::autoRecordInboundCall, &R::autoRecordInboundCall, toS, toE)
            .add(&E::autoRecordOutboundCall, &R::autoRecordOutboundCall, toS, toE)
            .add(&E::callPreferences, &R::callPreferences,
                 storedLink<RUserPermissionCallPreferences, UserPermissionCallPreferences>,
                 entityLink<UserPermissionCallPreferences, RUserPermissionCallPreferences>)
            .add(&E::callRecording, &R::callRecording, toS, toE)
            .add(&E::callSummary, &R::callSummary, toS, toE)
            .add(&E::callTranscription, &R::callTranscription, toS, toE)
            .add(&E::clickToCallFromCrm, &R::clickToCallFromCrm)
            .add(&E::clickToSmsFromCrm, &R::clickToSmsFromCrm)
            .add(&E::crmOpenDeeplinkWhenCallingInSoftphone,
                 &R::crmOpenDeeplinkWhenCallingInSoftphone)
            .add(&E::crmOpenDeeplinkWhenCallingInSoftphoneV2,
                 &R::crmOpenDeeplinkWhenCallingInSoftphoneV2,
                 storedLink<RCrmOpenDeeplinkWhenCalling, CrmOpenDeeplinkWhenCalling>,
                 entityLink<CrmOpenDeeplinkWhenCalling, RCrmOpenDeeplinkWhenCalling>)
            .add(&E::crmNotesAndCategoriesInSoftphone, &R::crmNotesAndCategoriesInSoftphone)
            .add(&E::crmLocationForNotesInSoftphone, &R::crmLocationForNotesInSoftphone)
            .add(&E::enableAutoOpenContactInCrm, &R::enableAutoOpenContactInCrm)
            .add(&E::exceptionList, &R::exceptionList)
            .add(&E::highlightNumbersInCrm, &R::highlightNumbersInCrm)
            .add(&E::ifBusyForward, &R::ifBusyForward,
                 storedLink<RUserPermissionForward, UserPermissionForward>,
                 entityLink<UserPermissionForward, RUserPermissionForward>)
            .add(&E::ifNoAnswerForward, &R::ifNoAnswerForward,
                 storedLink<RUserPermissionForward, UserPermissionForward>,
                 entityLink<UserPermissionForward, RUserPermissionForward>)
            .add(&E::locale, &R::locale)
            .add(&E::missedCallEmailNotifications, &R::missedCallEmailNotifications, toS, toE)
            .add(&E::notesAndCategories, &R::notesAndCategories, toS, toE)
            .add(&E::pauseResumeControls, &R::pauseResumeControls, toS, toE)
            .add(&E::role, &R::role)
            .add(&E::sharingActivityHistory, &R::sharingActivityHistory)
            .add(&E::sms, &R::sms)
            .add(&E::sharedContact, &R::sharedContact)
            .add(&E::accessToCRMContacts, &R::accessToCRMContacts)
            .add(&E::smsNumbers, &R::smsNumbers, storedTexts, entityTexts)
            .add(&E::timezone, &R::timezone)
            .add(&E::trustedList, &R::trustedList)
            .add(&E::userRingTime, &R::userRingTime)
            .add(&E::voicemail, &R::voicemail,
                 storedLink<RUserPermissionVoicemail, UserPermissionVoicemail>,
                 entityLink<UserPermissionVoicemail, RUserPermissionVoicemail>)
            .add(&E::voicemailDrop, &R::voicemailDrop,
                 storedLink<RUserPermissionVoicemailDrop, UserPermissionVoicemailDrop>,
                 entityLink<UserPermissionVoicemailDrop, RUserPermissionVoicemailDrop>)
            .add(&E::voicemailTranscription, &R::voicemailTranscription, toS, toE)
            .add(&E::webRtcEndpointMode, &R::webRtcEndpointMode)
            .add(&E::c2cOutboundCallDevice, &R::c2cOutboundCallDevice)
            .add(&E::autoAnswer, &R::autoAnswer)
            .add(&E::aiAutoCallSummary, &R::aiAutoCallSummary, toS, toE)
            .add(&E::aiSyncSummaryToCRM, &R::aiSyncSummaryToCRM, toS, toE)
            .add(&E::callFeedbackPrompt, &R::callFeedbackPrompt,
                 storedLink<RCallFeedbackPrompt, CallFeedbackPrompt>,
                 entityLink<CallFeedbackPrompt, RCallFeedbackPrompt>)
            .add(&E::aiAutoNote, &R::aiAutoNote, toS, toE)
            .add(&E::kestraCall, &R::kestraCall, toS, toE)
            .add(&E::kestraInsight, &R::kestraInsight, toS, toE)
            .add(&E::autoCallRecording, &R::autoCallRecording, toS, toE);
    return f;
}

std::optional<RUserSettings> storedSettings(const std::optional<UserSettings>& s) {
    return s ? std::optional(userSettingsFields().toRecord(*s)) : std::nullopt;
}
std::optional<RProduct> storedProduct(const std::optional<Product>& p) {
    return p ? std::optional(productFields().toRecord(*p)) : std::nullopt;
}
std::vector<RTeam> storedTeams(const std::optional<std::vector<Team>>& teams) {
    return teams ? storedList<RTeam>(*teams) : std::vector<RTeam>{};
}
std::optional<std::vector<Team>> entityTeams(const std::vector<RTeam>& teams) {
    return entityList<Team>(teams);
}

const RecordFields<User, RUser>& userFields() {
    using E = User;
    using R = RUser;
    static const auto f =
        RecordFields<E, R>()
            .add(&E::id, &R::id)
            .add(&E::typename_, &R::typename_)
            .add(&E::createdAt, &R::createdAt)
            .add(&E::updatedAt, &R::updatedAt)
            .add(&E::firstName, &R::firstName)
            .add(&E::lastName, &R::lastName)
            .add(&E::email, &R::email)
            .add(&E::role, &R::role)
            .add(&E::extension, &R::extension)
            .add(&E::companyName, &R::companyName)
            .add(&E::jobTitle, &R::jobTitle)
            .add(&E::department, &R::department)
            .add(&E::timezone, &R::timezone)
            .add(&E::emergencyAddress, &R::emergencyAddress)
            .add(&E::emergencyPhoneNumber, &R::emergencyPhoneNumber)
            .add(&E::image, &R::image, storedLink<RImage, Image>, entityLink<Image, RImage>)
            .add(&E::defaultPhoneNumber, &R::defaultPhoneNumber,
                 storedLink<RPhoneNumber, PhoneNumber>, entityLink<PhoneNumber, RPhoneNumber>)
            .add(&E::defaultOutboundCallerId, &R::defaultOutboundCallerId)
            .add(&E::phoneNumbers, &R::phoneNumbers, storedList<RPhoneNumber, PhoneNumber>,
                 entityList<PhoneNumber, RPhoneNumber>)
            .add(&E::sipCredentials, &R::sipCredentials,
                 storedLink<RSipCredentials, SipCredentials>,
                 entityLink<SipCredentials, RSipCredentials>)
            .add(&E::credentials, &R::credentials, storedList<RCredentials, Credentials>,
                 entityList<Credentials, RCredentials>)
            .add(&E::userSettings, &R::userSettings, storedSettings,
                 entityLink<UserSettings, RUserSettings>)
            .add(&E::locationId, &R::locationId)
            .add(&E::teams, &R::teams, storedTeams, entityTeams)
            .add(&E::teamIds, &R::teamIds, storedOptTexts, entityOptTexts)
            .add(&E::supervisedTeamIds, &R::supervisedTeamIds, storedOptTexts, entityOptTexts)
            .add(&E::voicemail, &R::voicemail,
                 storedLink<RUserPermissionVoicemail, UserPermissionVoicemail>,
                 entityLink<UserPermissionVoicemail, RUserPermissionVoicemail>)
            .add(&E::customerId, &R::customerId)
            .add(&E::status, &R::status)
            .add(&E::presenceStatus, &R::presenceStatus)
            .add(&E::productId, &R::productId)
            .add(&E::productName, &R::productName)
            .add(&E::product, &R::product, storedProduct, entityLink<Product, RProduct>);
    return f;
}

// JSON helpers: a key only when the value is set.
template <class T>
void putIfSet(Json& m, const char* key, const std::optional<T>& value) {
    if (value)
        m[key] = *value;
}
Json texts(const std::vector<OptText>& values) {
    Json out = Json::array();
    for (const auto& v : values)
        out.push_back(v ? Json(*v) : Json(nullptr));
    return out;
}
template <class R>
void putLink(Json& m, const char* key, const std::optional<R>& link) {
    if (link)
        m[key] = link->toJson();
}
template <class R>
Json jsonList(const std::vector<R>& records) {
    Json out = Json::array();
    for (const R& r : records)
        out.push_back(r.toJson());
    return out;
}

}  // namespace

Image RImage::toEntity() const {
    return imageFields().toEntity(*this);
}
PhoneNumber RPhoneNumber::toEntity() const {
    return phoneNumberFields().toEntity(*this);
}
SipCredentials RSipCredentials::toEntity() const {
    return sipCredentialsFields().toEntity(*this);
}
Credentials RCredentials::toEntity() const {
    return credentialsFields().toEntity(*this);
}
Team RTeam::toEntity() const {
    return teamFields().toEntity(*this);
}
UserPermissionSetting RUserPermissionSetting::toEntity() const {
    return settingFields().toEntity(*this);
}
UserPermissionForward RUserPermissionForward::toEntity() const {
    return forwardFields().toEntity(*this);
}
UserPermissionAlwaysForward RUserPermissionAlwaysForward::toEntity() const {
    return alwaysForwardFields().toEntity(*this);
}
UserPermissionCallPreferences RUserPermissionCallPreferences::toEntity() const {
    return callPreferencesFields().toEntity(*this);
}
UserPermissionVoicemail RUserPermissionVoicemail::toEntity() const {
    return voicemailFields().toEntity(*this);
}
UserPermissionVoicemailDrop RUserPermissionVoicemailDrop::toEntity() const {
    return voicemailDropFields().toEntity(*this);
}
CallFeedbackPrompt RCallFeedbackPrompt::toEntity() const {
    return feedbackPromptFields().toEntity(*this);
}
CrmOpenDeeplinkWhenCalling RCrmOpenDeeplinkWhenCalling::toEntity() const {
    return deeplinkFields().toEntity(*this);
}
UserSettings RUserSettings::toEntity() const {
    return userSettingsFields().toEntity(*this);
}
NationalAllowance RNationalAllowance::toEntity() const {
    return nationalFields().toEntity(*this);
}
InternationalAllowance RInternationalAllowance::toEntity() const {
    return internationalFields().toEntity(*this);
}
Allowance RAllowance::toEntity() const {
    return Allowance{entityLink<NationalAllowance>(national),
                     entityLink<InternationalAllowance>(international)};
}
Product RProduct::toEntity() const {
    auto product = ProductCache::instance().getProduct(
        id, id, [this] { return productFields().toEntity(*this); });
    return *product;
}
User RUser::toEntity() const {
    return userFields().toEntity(*this);
}

RUser toRUser(const User& user) {
    return userFields().toRecord(user);
}
RPhoneNumber toRPhoneNumber(const PhoneNumber& number) {
    return phoneNumberFields().toRecord(number);
}

// --- JSON forms ---

Json RImage::toJson() const {
    Json m = Json::object();
    m["url"] = url;
    putIfSet(m, "caption", caption);
    return m;
}

Json RPhoneNumber::toJson() const {
    Json m = Json::object();
    m["id"] = id;
    m["active"] = active;
    putIfSet(m, "name", name);
    m["number"] = number;
    m["routingType"] = routingType;
    putIfSet(m, "routingData", routingData);
    putIfSet(m, "routingLocationName", routingLocationName);
    m["createdAt"] = toIso8601String(createdAt);
    if (updatedAt)
        m["updatedAt"] = toIso8601String(*updatedAt);
    putIfSet(m, "ownershipType", ownershipType);
    putIfSet(m, "carrier", carrier);
    putIfSet(m, "isSms", isSms);
    putIfSet(m, "status", status);
    putIfSet(m, "accountName", accountName);
    putIfSet(m, "city", city);
    putIfSet(m, "state", state);
    putIfSet(m, "country", country);
    return m;
}

Json RSipCredentials::toJson() const {
    Json m = Json::object();
    m["username"] = username;
    return m;
}

Json RCredentials::toJson() const {
    Json m = Json::object();
    putIfSet(m, "username", username);
    putIfSet(m, "deviceType", deviceType);
    m["urls"] = texts(urls);
    return m;
}

Json RTeam::toJson() const {
    Json m = Json::object();
    m["__typename"] = typename_;
    m["id"] = id;
    m["name"] = name;
    return m;
}

Json RUserPermissionSetting::toJson() const {
    return Json{{"enabled", enabled}};
}

Json RUserPermissionForward::toJson() const {
    Json m = Json::object();
    m["enabled"] = enabled;
    putIfSet(m, "type", type);
    putIfSet(m, "waitingTime", waitingTime);
    putIfSet(m, "externalPhoneNumber", externalPhoneNumber);
    putIfSet(m, "teamId", teamId);
    putIfSet(m, "teammateId", teammateId);
    return m;
}

Json RUserPermissionAlwaysForward::toJson() const {
    Json m = Json::object();
    m["enabled"] = enabled;
    putIfSet(m, "type", type);
    putIfSet(m, "externalPhoneNumber", externalPhoneNumber);
    putIfSet(m, "teamId", teamId);
    putIfSet(m, "teammateId", teammateId);
    return m;
}

Json RUserPermissionCallPreferences::toJson() const {
    Json m = Json::object();
    m["enabled"] = enabled;
    putIfSet(m, "wrapUpTime", wrapUpTime);
    return m;
}

Json RUserPermissionVoicemail::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    putIfSet(m, "type", type);
    putIfSet(m, "text", text);
    putIfSet(m, "audioLink", audioLink);
    putIfSet(m, "audioFile", audioFile);
    putIfSet(m, "voicemailToEmailAble", voicemailToEmailAble);
    return m;
}

Json RUserPermissionVoicemailDrop::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    return m;
}

Json RCallFeedbackPrompt::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    putIfSet(m, "enabledForCallsOverNDuration", enabledForCallsOverNDuration);
    putIfSet(m, "showFeedbackLater", showFeedbackLater);
    return m;
}

Json RCrmOpenDeeplinkWhenCalling::toJson() const {
    Json m = Json::object();
    putIfSet(m, "inbound", inbound);
    putIfSet(m, "outbound", outbound);
    return m;
}

Json RUserSettings::toJson() const {
    Json m = Json::object();
    putIfSet(m, "id", id);
    putIfSet(m, "accessToOthersActivityHistory", accessToOthersActivityHistory);
    putLink(m, "accessToReport", accessToReport);
    putLink(m, "alwaysForward", alwaysForward);
    putLink(m, "autoRecordInboundCall", autoRecordInboundCall);
    putLink(m, "autoRecordOutboundCall", autoRecordOutboundCall);
    putLink(m, "callPreferences", callPreferences);
    putLink(m, "callRecording", callRecording);
    putLink(m, "callSummary", callSummary);
    putLink(m, "callTranscription", callTranscription);
    putIfSet(m, "clickToCallFromCrm", clickToCallFromCrm);
    putIfSet(m, "clickToSmsFromCrm", clickToSmsFromCrm);
    putIfSet(m, "crmOpenDeeplinkWhenCallingInSoftphone", crmOpenDeeplinkWhenCallingInSoftphone);
    putLink(m, "crmOpenDeeplinkWhenCallingInSoftphoneV2", crmOpenDeeplinkWhenCallingInSoftphoneV2);
    putIfSet(m, "crmNotesAndCategoriesInSoftphone", crmNotesAndCategoriesInSoftphone);
    putIfSet(m, "crmLocationForNotesInSoftphone", crmLocationForNotesInSoftphone);
    putIfSet(m, "enableAutoOpenContactInCrm", enableAutoOpenContactInCrm);
    m["exceptionList"] = exceptionList;
    putIfSet(m, "highlightNumbersInCrm", highlightNumbersInCrm);
    putLink(m, "ifBusyForward", ifBusyForward);
    putLink(m, "ifNoAnswerForward", ifNoAnswerForward);
    putIfSet(m, "locale", locale);
    putLink(m, "missedCallEmailNotifications", missedCallEmailNotifications);
    putLink(m, "notesAndCategories", notesAndCategories);
    putLink(m, "pauseResumeControls", pauseResumeControls);
    putIfSet(m, "role", role);
    putIfSet(m, "sharingActivityHistory", sharingActivityHistory);
    putIfSet(m, "sms", sms);
    putIfSet(m, "sharedContact", sharedContact);
    putIfSet(m, "accessToCRMContacts", accessToCRMContacts);
    m["smsNumbers"] = texts(smsNumbers);
    putIfSet(m, "timezone", timezone);
    m["trustedList"] = trustedList;
    putIfSet(m, "userRingTime", userRingTime);
    putLink(m, "voicemail", voicemail);
    putLink(m, "voicemailDrop", voicemailDrop);
    putLink(m, "voicemailTranscription", voicemailTranscription);
    putIfSet(m, "webRtcEndpointMode", webRtcEndpointMode);
    putIfSet(m, "c2cOutboundCallDevice", c2cOutboundCallDevice);
    putIfSet(m, "autoAnswer", autoAnswer);
    // The two summary switches are left out of this map; nothing reads them from it.
    putLink(m, "callFeedbackPrompt", callFeedbackPrompt);
    putLink(m, "aiAutoNote", aiAutoNote);
    putLink(m, "kestraCall", kestraCall);
    putLink(m, "kestraInsight", kestraInsight);
    putLink(m, "autoCallRecording", autoCallRecording);
    return m;
}

Json RNationalAllowance::toJson() const {
    Json m = Json::object();
    m["phoneNumberPrefixes"] = phoneNumberPrefixes;
    putIfSet(m, "isAllowanceUnlimited", isAllowanceUnlimited);
    putIfSet(m, "allowanceValue", allowanceValue);
    return m;
}

Json RInternationalAllowance::toJson() const {
    Json m = Json::object();
    m["callingCountryCodes"] = callingCountryCodes;
    putIfSet(m, "isAllowanceUnlimited", isAllowanceUnlimited);
    putIfSet(m, "allowanceValue", allowanceValue);
    return m;
}

Json RAllowance::toJson() const {
    Json m = Json::object();
    putLink(m, "national", national);
    putLink(m, "international", international);
    return m;
}

Json RProduct::toJson() const {
    Json m = Json::object();
    m["id"] = id;
    putIfSet(m, "isoCountryCode", isoCountryCode);
    putIfSet(m, "countryName", countryName);
    putIfSet(m, "description", description);
    putIfSet(m, "type", type);
    putIfSet(m, "name", name);
    putIfSet(m, "externalProductId", externalProductId);
    m["restrictionSet"] = restrictionSet;
    putLink(m, "smsAllowance", smsAllowance);
    putLink(m, "callsAllowance", callsAllowance);
    return m;
}

Json RUser::toJson() const {
    Json m = Json::object();
    m["__typename"] = typename_;
    m["id"] = id;
    m["firstName"] = firstName;
    m["lastName"] = lastName;
    m["email"] = email;
    m["role"] = role;
    m["extension"] = extension;
    putIfSet(m, "companyName", companyName);
    putIfSet(m, "jobTitle", jobTitle);
    putIfSet(m, "department", department);
    putIfSet(m, "timezone", timezone);
    putIfSet(m, "emergencyAddress", emergencyAddress);
    putIfSet(m, "emergencyPhoneNumber", emergencyPhoneNumber);
    putLink(m, "image", image);
    putLink(m, "defaultPhoneNumber", defaultPhoneNumber);
    putIfSet(m, "defaultOutboundCallerId", defaultOutboundCallerId);
    m["phoneNumbers"] = jsonList(phoneNumbers);
    m["createdAt"] = toIso8601String(createdAt);
    m["updatedAt"] = updatedAt ? Json(toIso8601String(*updatedAt)) : Json(nullptr);
    putLink(m, "sipCredentials", sipCredentials);
    m["credentials"] = jsonList(credentials);
    putLink(m, "userSettings", userSettings);
    putIfSet(m, "locationId", locationId);
    m["teams"] = jsonList(teams);
    m["teamIds"] = texts(teamIds);
    m["supervisedTeamIds"] = texts(supervisedTeamIds);
    putLink(m, "voicemail", voicemail);
    putIfSet(m, "productId", productId);
    putIfSet(m, "productName", productName);
    putLink(m, "product", product);
    return m;
}

}  // namespace vennari::users
