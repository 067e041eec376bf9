// The user file's records: conversions from the user entity and back, one field list a pair.
#include "app/app_storage/users/models/r_user.h"

#include "app/app_storage/object_db/record_fields.h"
#include "app/cache/product_cache.h"
#include "app/features/auth/user/domain/entities/user.h"

namespace vennari::users {

using storage::RecordFields;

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

}  // namespace vennari::users
