#include "app/features/auth/user/domain/entities/user.h"

#include "app/entities/models/forward_setting_table.h"

namespace vennari::user {

// The table equality of the records without an operator== of their own.
static bool sameFields(const NationalAllowance& a, const NationalAllowance& b);
static bool sameFields(const InternationalAllowance& a, const InternationalAllowance& b);
static bool sameFields(const Allowance& a, const Allowance& b);
static bool sameFields(const Product& a, const Product& b);

namespace {

using namespace field;

const JsonTable<Image>& imageTable() {
    using T = Image;
    static const JsonTable<T> t =
        JsonTable<T>().add("url", &T::url, required).add("caption", &T::caption, omitAbsent);
    return t;
}

const JsonTable<PhoneNumber>& phoneNumberTable() {
    using T = PhoneNumber;
    static const JsonTable<T> t =
        JsonTable<T>()
            .add("id", &T::id, required)
            .add("active", &T::active)
            .add("name", &T::name, omitAbsent)
            .add("number", &T::number, required)
            .add("routingType", &T::routingType, required)
            .add("routingData", &T::routingData, omitAbsent)
            .add("routingLocationName", &T::routingLocationName, omitAbsent)
            .add("createdAt", &T::createdAt, required)
            .add("updatedAt", &T::updatedAt, omitAbsent)
            .add("ownershipType", &T::ownershipType, omitAbsent)
            .add("carrier", &T::carrier, omitAbsent)
            .add("isSms", &T::isSms, omitAbsent)
            .add("status", &T::status, omitAbsent)
            .add("accountName", &T::accountName, omitAbsent)
            .add("city", &T::city, omitAbsent)
            .add("state", &T::state, omitAbsent)
            .add("country", &T::country, omitAbsent);
    return t;
}

const JsonTable<SipCredentials>& sipCredentialsTable() {
    using T = SipCredentials;
    static const JsonTable<T> t = JsonTable<T>()
                                      .add("username", &T::username, required)
                                      .add("password", &T::password, required);
    return t;
}

const JsonTable<Credentials>& credentialsTable() {
    using T = Credentials;
    static const JsonTable<T> t = JsonTable<T>()
                                      .add("username", &T::username, omitAbsent)
                                      .add("password", &T::password, omitAbsent)
                                      .add("deviceType", &T::deviceType, omitAbsent)
                                      .add("urls", &T::urls, omitAbsent);
    return t;
}

const JsonTable<Team>& teamTable() {
    using T = Team;
    static const JsonTable<T> t = JsonTable<T>()
                                      .add("__typename", &T::typename_, required)
                                      .add("id", &T::id, required)
                                      .add("name", &T::name, required);
    return t;
}

const JsonTable<UserPermissionVoicemail>& userPermissionVoicemailTable() {
    using T = UserPermissionVoicemail;
    static const JsonTable<T> t =
        JsonTable<T>()
            .add("enabled", &T::enabled, omitAbsent)
            .add("type", &T::type, omitAbsent)
            .add("text", &T::text, omitAbsent)
            .add("audioLink", &T::audioLink, omitAbsent)
            .add("audioFile", &T::audioFile, omitAbsent)
            .add("voicemailToEmailAble", &T::voicemailToEmailAble, omitAbsent);
    return t;
}

const JsonTable<UserPermissionSetting>& userPermissionSettingTable() {
    using T = UserPermissionSetting;
    static const JsonTable<T> t = JsonTable<T>().add("enabled", &T::enabled);
    return t;
}

const JsonTable<UserPermissionCallPreferences>& userPermissionCallPreferencesTable() {
    using T = UserPermissionCallPreferences;
    static const JsonTable<T> t =
        JsonTable<T>().add("enabled", &T::enabled).add("wrapUpTime", &T::wrapUpTime, omitAbsent);
    return t;
}

const JsonTable<UserPermissionVoicemailDrop>& userPermissionVoicemailDropTable() {
    using T = UserPermissionVoicemailDrop;
    static const JsonTable<T> t = JsonTable<T>().add("enabled", &T::enabled, omitAbsent);
    return t;
}

const JsonTable<CrmOpenDeeplinkWhenCalling>& crmOpenDeeplinkWhenCallingTable() {
    using T = CrmOpenDeeplinkWhenCalling;
    static const JsonTable<T> t = JsonTable<T>()
                                      .add("inbound", &T::inbound, omitAbsent)
                                      .add("outbound", &T::outbound, omitAbsent);
    return t;
}

const JsonTable<CallFeedbackPrompt>& callFeedbackPromptTable() {
    using T = CallFeedbackPrompt;
    static const JsonTable<T> t =
        JsonTable<T>()
            .add("enabled", &T::enabled, omitAbsent)
            .add("enabledForCallsOverNDuration", &T::enabledForCallsOverNDuration, omitAbsent)
            .add("showFeedbackLater", &T::showFeedbackLater, omitAbsent);
    return t;
}

const JsonTable<UserSettings>& userSettingsTable() {
    using T = UserSettings;
    static const JsonTable<T> t =
        JsonTable<T>()
            .add("id", &T::id, omitAbsent)
            .add("accessToOthersActivityHistory", &T::accessToOthersActivityHistory, omitAbsent)
            .add("accessToReport", &T::accessToReport, omitAbsent)
            .add("alwaysForward", &T::alwaysForward, omitAbsent)
            .add("autoRecordInboundCall", &T::autoRecordInboundCall, omitAbsent)
            .add("autoRecordOutboundCall", &T::autoRecordOutboundCall, omitAbsent)
            .add("callPreferences", &T::callPreferences, omitAbsent)
            .add("callRecording", &T::callRecording, omitAbsent)
            .add("callSummary", &T::callSummary, omitAbsent)
            .add("callTranscription", &T::callTranscription, omitAbsent)
            .add("clickToCallFromCrm", &T::clickToCallFromCrm, omitAbsent)
            .add("clickToSmsFromCrm", &T::clickToSmsFromCrm, omitAbsent)
            .add("crmOpenDeeplinkWhenCallingInSoftphone", &T::crmOpenDeeplinkWhenCallingInSoftphone,
                 omitAbsent)
            .add("crmOpenDeeplinkWhenCallingInSoftphoneV2",
                 &T::crmOpenDeeplinkWhenCallingInSoftphoneV2, omitAbsent)
            .add("crmNotesAndCategoriesInSoftphone", &T::crmNotesAndCategoriesInSoftphone,
                 omitAbsent)
            .add("crmLocationForNotesInSoftphone", &T::crmLocationForNotesInSoftphone, omitAbsent)
            .add("enableAutoOpenContactInCrm", &T::enableAutoOpenContactInCrm, omitAbsent)
            .add("exceptionList", &T::exceptionList)
            .add("highlightNumbersInCrm", &T::highlightNumbersInCrm, omitAbsent)
            .add("ifBusyForward", &T::ifBusyForward, omitAbsent)
            .add("ifNoAnswerForward", &T::ifNoAnswerForward, omitAbsent)
            .add("locale", &T::locale, omitAbsent)
            .add("missedCallEmailNotifications", &T::missedCallEmailNotifications, omitAbsent)
            .add("notesAndCategories", &T::notesAndCategories, omitAbsent)
            .add("pauseResumeControls", &T::pauseResumeControls, omitAbsent)
            .add("role", &T::role, omitAbsent)
            .add("sharingActivityHistory", &T::sharingActivityHistory, omitAbsent)
            .add("sms", &T::sms, omitAbsent)
            .add("sharedContact", &T::sharedContact, omitAbsent)
            .add("smsNumbers", &T::smsNumbers)
            .add("timezone", &T::timezone, omitAbsent)
            .add("trustedList", &T::trustedList)
            .add("userRingTime", &T::userRingTime, omitAbsent)
            .add("voicemail", &T::voicemail, omitAbsent)
            .add("voicemailDrop", &T::voicemailDrop, omitAbsent)
            .add("voicemailTranscription", &T::voicemailTranscription, omitAbsent)
            .add("webRtcEndpointMode", &T::webRtcEndpointMode, omitAbsent)
            .add("c2cOutboundCallDevice", &T::c2cOutboundCallDevice, omitAbsent)
            .add("autoAnswer", &T::autoAnswer, omitAbsent)
            .add("aiAutoCallSummary", &T::aiAutoCallSummary, omitAbsent)
            .add("aiSyncSummaryToCRM", &T::aiSyncSummaryToCRM, omitAbsent)
            .add("callFeedbackPrompt", &T::callFeedbackPrompt, omitAbsent)
            .add("aiAutoNote", &T::aiAutoNote, omitAbsent)
            .add("kestraCall", &T::kestraCall, omitAbsent)
            .add("kestraInsight", &T::kestraInsight, omitAbsent)
            .add("autoCallRecording", &T::autoCallRecording, omitAbsent);
    return t;
}

const JsonTable<NationalAllowance>& nationalAllowanceTable() {
    using T = NationalAllowance;
    static const JsonTable<T> t =
        JsonTable<T>()
            .add("phoneNumberPrefixes", &T::phoneNumberPrefixes)
            .add("isAllowanceUnlimited", &T::isAllowanceUnlimited, omitAbsent)
            .add("allowanceValue", &T::allowanceValue, omitAbsent);
    return t;
}

const JsonTable<InternationalAllowance>& internationalAllowanceTable() {
    using T = InternationalAllowance;
    static const JsonTable<T> t =
        JsonTable<T>()
            .add("callingCountryCodes", &T::callingCountryCodes)
            .add("isAllowanceUnlimited", &T::isAllowanceUnlimited, omitAbsent)
            .add("allowanceValue", &T::allowanceValue, omitAbsent);
    return t;
}

const JsonTable<Allowance>& allowanceTable() {
    using T = Allowance;
    static const JsonTable<T> t = JsonTable<T>()
                                      .add("national", &T::national, omitAbsent)
                                      .add("international", &T::international, omitAbsent);
    return t;
}

const JsonTable<Product>& productTable() {
    using T = Product;
    static const JsonTable<T> t = JsonTable<T>()
                                      .add("id", &T::id, required)
                                      .add("isoCountryCode", &T::isoCountryCode, omitAbsent)
                                      .add("countryName", &T::countryName, omitAbsent)
                                      .add("description", &T::description, omitAbsent)
                                      .add("type", &T::type, omitAbsent)
                                      .add("name", &T::name, omitAbsent)
                                      .add("externalProductId", &T::externalProductId, omitAbsent)
                                      .add("restrictionSet", &T::restrictionSet)
                                      .add("smsAllowance", &T::smsAllowance, omitAbsent)
                                      .add("callsAllowance", &T::callsAllowance, omitAbsent);
    return t;
}

const JsonTable<User>& userTable() {
    using T = User;
    static const JsonTable<T> t =
        JsonTable<T>()
            .add("__typename", &T::typename_, required)
            .add("id", &T::id, required)
            .add("firstName", &T::firstName, required)
            .add("lastName", &T::lastName, required)
            .add("email", &T::email, required)
            .add("role", &T::role, required)
            .add("extension", &T::extension, required)
            .add("companyName", &T::companyName, omitAbsent)
            .add("jobTitle", &T::jobTitle, omitAbsent)
            .add("department", &T::department, omitAbsent)
            .add("timezone", &T::timezone, omitAbsent)
            .add("emergencyAddress", &T::emergencyAddress, omitAbsent)
            .add("emergencyPhoneNumber", &T::emergencyPhoneNumber, omitAbsent)
            .add("image", &T::image, omitAbsent)
            .add("defaultPhoneNumber", &T::defaultPhoneNumber, omitAbsent)
            .add("defaultOutboundCallerId", &T::defaultOutboundCallerId, omitAbsent)
            .add("phoneNumbers", &T::phoneNumbers)
            .add("createdAt", &T::createdAt, required)
            .add("updatedAt", &T::updatedAt)
            .add("sipCredentials", &T::sipCredentials, omitAbsent)
            .add("credentials", &T::credentials)
            .add("userSettings", &T::userSettings, omitAbsent)
            .add("locationId", &T::locationId, omitAbsent)
            .add("teams", &T::teams, omitAbsent)
            .add("teamIds", &T::teamIds, omitAbsent)
            .add("supervisedTeamIds", &T::supervisedTeamIds, omitAbsent)
            .add("voicemail", &T::voicemail, omitAbsent)
            .add("productName", &T::productName, omitAbsent)
            .add("productId", &T::productId, omitAbsent)
            .add("product", &T::product, omitAbsent)
            .add("customerId", &T::customerId, compareOnly)
            .add("status", &T::status, compareOnly)
            .add("presenceStatus", &T::presenceStatus, compareOnly);
    return t;
}

}  // namespace

Image Image::fromJson(const Json& m) {
    return imageTable().read(m);
}
Json Image::toJson() const {
    return imageTable().write(*this);
}

PhoneNumber PhoneNumber::fromJson(const Json& m) {
    return phoneNumberTable().read(m);
}
Json PhoneNumber::toJson() const {
    return phoneNumberTable().write(*this);
}

SipCredentials SipCredentials::fromJson(const Json& m) {
    return sipCredentialsTable().read(m);
}
Json SipCredentials::toJson() const {
    return sipCredentialsTable().write(*this);
}

Credentials Credentials::fromJson(const Json& m) {
    return credentialsTable().read(m);
}
Json Credentials::toJson() const {
    return credentialsTable().write(*this);
}

Team Team::fromJson(const Json& m) {
    return teamTable().read(m);
}
Json Team::toJson() const {
    return teamTable().write(*this);
}

UserPermissionVoicemail UserPermissionVoicemail::fromJson(const Json& m) {
    return userPermissionVoicemailTable().read(m);
}
Json UserPermissionVoicemail::toJson() const {
    return userPermissionVoicemailTable().write(*this);
}

UserPermissionSetting UserPermissionSetting::fromJson(const Json& m) {
    return userPermissionSettingTable().read(m);
}
Json UserPermissionSetting::toJson() const {
    return userPermissionSettingTable().write(*this);
}

UserPermissionAlwaysForward UserPermissionAlwaysForward::fromJson(const Json& m) {
    return forwardSettingTable<UserPermissionAlwaysForward>().read(m);
}
Json UserPermissionAlwaysForward::toJson() const {
    return forwardSettingTable<UserPermissionAlwaysForward>().write(*this);
}

UserPermissionForward UserPermissionForward::fromJson(const Json& m) {
    return forwardSettingTable<UserPermissionForward>().read(m);
}
Json UserPermissionForward::toJson() const {
    return forwardSettingTable<UserPermissionForward>().write(*this);
}

UserPermissionCallPreferences UserPermissionCallPreferences::fromJson(const Json& m) {
    return userPermissionCallPreferencesTable().read(m);
}
Json UserPermissionCallPreferences::toJson() const {
    return userPermissionCallPreferencesTable().write(*this);
}

UserPermissionVoicemailDrop UserPermissionVoicemailDrop::fromJson(const Json& m) {
    return userPermissionVoicemailDropTable().read(m);
}
Json UserPermissionVoicemailDrop::toJson() const {
    return userPermissionVoicemailDropTable().write(*this);
}

CrmOpenDeeplinkWhenCalling CrmOpenDeeplinkWhenCalling::fromJson(const Json& m) {
    return crmOpenDeeplinkWhenCallingTable().read(m);
}
Json CrmOpenDeeplinkWhenCalling::toJson() const {
    return crmOpenDeeplinkWhenCallingTable().write(*this);
}

CallFeedbackPrompt CallFeedbackPrompt::fromJson(const Json& m) {
    return callFeedbackPromptTable().read(m);
}
Json CallFeedbackPrompt::toJson() const {
    return callFeedbackPromptTable().write(*this);
}

UserSettings UserSettings::fromJson(const Json& m) {
    return userSettingsTable().read(m);
}
Json UserSettings::toJson() const {
    return userSettingsTable().write(*this);
}

NationalAllowance NationalAllowance::fromJson(const Json& m) {
    return nationalAllowanceTable().read(m);
}
Json NationalAllowance::toJson() const {
    return nationalAllowanceTable().write(*this);
}

InternationalAllowance InternationalAllowance::fromJson(const Json& m) {
    return internationalAllowanceTable().read(m);
}
Json InternationalAllowance::toJson() const {
    return internationalAllowanceTable().write(*this);
}

Allowance Allowance::fromJson(const Json& m) {
    return allowanceTable().read(m);
}
Json Allowance::toJson() const {
    return allowanceTable().write(*this);
}

Product Product::fromJson(const Json& m) {
    return productTable().read(m);
}
Json Product::toJson() const {
    return productTable().write(*this);
}

User User::fromJson(const Json& m) {
    return userTable().read(m);
}
Json User::toJson() const {
    return userTable().write(*this);
}

bool UserSettings::operator==(const UserSettings& o) const {
    // accessToCRMContacts is held for the store only: not in the table, so not compared.
    return userSettingsTable().equal(*this, o);
}

bool sameProduct(const Product& a, const Product& b) {
    return productTable().equal(a, b);
}

static bool sameFields(const NationalAllowance& a, const NationalAllowance& b) {
    return nationalAllowanceTable().equal(a, b);
}
static bool sameFields(const InternationalAllowance& a, const InternationalAllowance& b) {
    return internationalAllowanceTable().equal(a, b);
}
static bool sameFields(const Allowance& a, const Allowance& b) {
    return allowanceTable().equal(a, b);
}
static bool sameFields(const Product& a, const Product& b) {
    return sameProduct(a, b);
}

bool User::operator==(const User& o) const {
    return userTable().equal(*this, o);
}

std::string User::fullName() const {
    const std::string s = firstName + " " + lastName;
    const auto b = s.find_first_not_of(" \t\n\r\f\v");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\n\r\f\v") - b + 1);
}

}  // namespace vennari::user
