// The user file's records: their schemas, and the file's list of them. Their conversions to and
// from the user entity are in r_user_conversions.cpp, their JSON form in r_user_json.cpp.
#include "app/app_storage/users/models/r_user.h"

#include "app/app_storage/object_db/database.h"

namespace vennari::users {

using storage::Key;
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

}  // namespace vennari::users
