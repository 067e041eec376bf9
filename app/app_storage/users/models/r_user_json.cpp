// The user file's records in their JSON form.
#include "app/app_storage/users/models/r_user.h"

#include <nlohmann/json.hpp>

#include "app/utils/date_time_text.h"

namespace vennari::users {
namespace {

// JSON helpers: a key only when the value is set.
template <class T>
void putIfSet(Json& m, const char* key, const std::optional<T>& value) {
    // The test is on the optional, not on the value inside it, so false, 0 and an empty text are
    // still written.
    if (value)
        m[key] = *value;
}
Json texts(const std::vector<OptText>& values) {
    // Starting from array() makes an empty list come out as [] and not as null. Absent items
    // become null instead of being dropped, so positions and length are kept: "a" followed by an
    // absent text gives ["a", null].
    Json out = Json::array();
    for (const auto& v : values)
        out.push_back(v ? Json(*v) : Json(nullptr));
    return out;
}
template <class R>
void putLink(Json& m, const char* key, const std::optional<R>& link) {
    // An absent link leaves its key out. A link that is present but has nothing set inside still
    // gives its key, with {} as the value, so a reader can tell the two apart.
    if (link)
        m[key] = link->toJson();
}
template <class R>
Json jsonList(const std::vector<R>& records) {
    Json out = Json::array();
    // Each record converts itself, and the order of the list is kept.
    for (const R& r : records)
        out.push_back(r.toJson());
    return out;
}

}  // namespace

Json RImage::toJson() const {
    // Json is nlohmann's ordered_json, so keys come out in the order of the assignments here and
    // in the other toJson methods; moving a line changes the output. Starting from object() gives
    // {} and not null when no key gets written.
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
    // putIfSet would pass on the raw time point, so the check is written out to convert it to text
    // first. An absent time leaves the key out here, whereas RUser writes null for its own
    // updatedAt.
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
    // Written without a check, so a record with no urls still has the key, with [].
    m["urls"] = texts(urls);
    return m;
}

Json RTeam::toJson() const {
    Json m = Json::object();
    // The member ends in an underscore because typename is a C++ keyword; the JSON key keeps the
    // plain spelling.
    m["__typename"] = typename_;
    m["id"] = id;
    m["name"] = name;
    return m;
}

Json RUserPermissionSetting::toJson() const {
    // The inner braces hold a pair that starts with a string, which nlohmann reads as a key and
    // its value, so the result is an object such as {"enabled": true} and not an array.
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

// Has the keys of RUserPermissionForward in the same order, but without waitingTime.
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
    // Here enabled is itself optional, unlike in the forward and call preference records, so a
    // missing key means "not set" and differs from false. With nothing set the result is {}.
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
    // Each of these values has an unset state besides its own values, and only the missing key
    // shows it.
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

// Plain optional values go through putIfSet and nested records through putLink, so an unset
// setting has no key at all. Only the three lists, exceptionList, smsNumbers and trustedList, are
// in every map.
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
    // This key and the V2 key after it are written independently, the first with a plain value and
    // the second with a nested object, so a map can hold both, one or neither.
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
    // The items are optional texts, so they need texts(), which keeps an absent number as null;
    // exceptionList and trustedList are assigned directly.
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

// Differs from RNationalAllowance only in its list, which holds callingCountryCodes in place of
// phoneNumberPrefixes.
Json RInternationalAllowance::toJson() const {
    Json m = Json::object();
    m["callingCountryCodes"] = callingCountryCodes;
    putIfSet(m, "isAllowanceUnlimited", isAllowanceUnlimited);
    putIfSet(m, "allowanceValue", allowanceValue);
    return m;
}

Json RAllowance::toJson() const {
    Json m = Json::object();
    // Either side may be missing on its own; with neither set the product shows this allowance as
    // {}.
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

// The root of the tree: the nested records are converted through putLink and jsonList, down to the
// allowances inside the product. The result holds copies, so changing it leaves the record alone.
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
    // Unlike the other optional values here, a missing time keeps its key, with null. Both
    // branches are wrapped in Json because the conditional operator needs one common type.
    m["updatedAt"] = updatedAt ? Json(toIso8601String(*updatedAt)) : Json(nullptr);
    putLink(m, "sipCredentials", sipCredentials);
    m["credentials"] = jsonList(credentials);
    putLink(m, "userSettings", userSettings);
    putIfSet(m, "locationId", locationId);
    m["teams"] = jsonList(teams);
    // teams holds whole objects, while the two id lists hold bare texts. None is derived from
    // another here, so they agree only as far as the record's own fields do.
    m["teamIds"] = texts(teamIds);
    m["supervisedTeamIds"] = texts(supervisedTeamIds);
    putLink(m, "voicemail", voicemail);
    // productId and productName are written from their own fields, so they can be present when the
    // nested product is missing.
    putIfSet(m, "productId", productId);
    putIfSet(m, "productName", productName);
    putLink(m, "product", product);
    return m;
}

}  // namespace vennari::users
