#include "app/features/auth/user/domain/entities/user.h"

#include <tuple>

namespace vennari::user {
namespace {

using namespace json_fields;

template <class T>
void putObject(Json& m, const char* key, const std::optional<T>& v) {
    if (v)
        m[key] = v->toJson();
}

template <class T>
std::optional<T> readObject(const Json& m, const char* key) {
    if (const Json* v = optMap(m, key))
        return T::fromJson(*v);
    return std::nullopt;
}

template <class T>
Json listOf(const std::vector<T>& v) {
    Json a = Json::array();
    for (const auto& e : v)
        a.push_back(e.toJson());
    return a;
}

template <class T>
std::optional<std::vector<T>> readList(const Json& m, const char* key) {
    const Json* v = find(m, key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        throw JsonConversionError(std::string("\"") + key + "\": expected a list");
    std::vector<T> out;
    for (const auto& e : *v) {
        if (!e.is_object())
            throw JsonConversionError(std::string("\"") + key + "\": expected a list of maps");
        out.push_back(T::fromJson(e));
    }
    return out;
}

bool sameAllowance(const std::optional<Allowance>& a, const std::optional<Allowance>& b) {
    if (!a || !b)
        return !a && !b;
    auto national = [](const std::optional<NationalAllowance>& n) {
        return n ? std::optional(
                       std::tie(n->phoneNumberPrefixes, n->isAllowanceUnlimited, n->allowanceValue))
                 : std::nullopt;
    };
    auto international = [](const std::optional<InternationalAllowance>& i) {
        return i ? std::optional(
                       std::tie(i->callingCountryCodes, i->isAllowanceUnlimited, i->allowanceValue))
                 : std::nullopt;
    };
    return national(a->national) == national(b->national) &&
           international(a->international) == international(b->international);
}

}  // namespace

Image Image::fromJson(const Json& m) {
    return {reqText(m, "url"), optText(m, "caption")};
}
Json Image::toJson() const {
    Json m = Json::object();
    m["url"] = url;
    putIfSet(m, "caption", caption);
    return m;
}

PhoneNumber PhoneNumber::fromJson(const Json& m) {
    PhoneNumber p;
    p.id = reqText(m, "id");
    p.active = optFlag(m, "active").value_or(false);
    p.name = optText(m, "name");
    p.number = reqText(m, "number");
    p.routingType = reqText(m, "routingType");
    p.routingData = optText(m, "routingData");
    p.routingLocationName = optText(m, "routingLocationName");
    p.createdAt = reqDateTime(m, "createdAt");
    p.updatedAt = optDateTime(m, "updatedAt");
    p.ownershipType = optText(m, "ownershipType");
    p.carrier = optText(m, "carrier");
    p.isSms = optFlag(m, "isSms");
    p.status = optText(m, "status");
    p.accountName = optText(m, "accountName");
    p.city = optText(m, "city");
    p.state = optText(m, "state");
    p.country = optText(m, "country");
    return p;
}

Json PhoneNumber::toJson() const {
    Json m = Json::object();
    m["id"] = id;
    m["active"] = active;
    putIfSet(m, "name", name);
    m["number"] = number;
    m["routingType"] = routingType;
    putIfSet(m, "routingData", routingData);
    putIfSet(m, "routingLocationName", routingLocationName);
    m["createdAt"] = toIso8601String(createdAt);
    putIfSet(m, "updatedAt", updatedAt);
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

SipCredentials SipCredentials::fromJson(const Json& m) {
    return {reqText(m, "username"), reqText(m, "password")};
}
Json SipCredentials::toJson() const {
    Json m = Json::object();
    m["username"] = username;
    m["password"] = password;
    return m;
}

Credentials Credentials::fromJson(const Json& m) {
    return {optText(m, "username"), optText(m, "password"), optText(m, "deviceType"),
            optTextList(m, "urls")};
}
Json Credentials::toJson() const {
    Json m = Json::object();
    putIfSet(m, "username", username);
    putIfSet(m, "password", password);
    putIfSet(m, "deviceType", deviceType);
    if (urls)
        m["urls"] = textArray(*urls);
    return m;
}

Team Team::fromJson(const Json& m) {
    return {reqText(m, "__typename"), reqText(m, "id"), reqText(m, "name")};
}
Json Team::toJson() const {
    Json m = Json::object();
    m["__typename"] = typename_;
    m["id"] = id;
    m["name"] = name;
    return m;
}

UserPermissionVoicemail UserPermissionVoicemail::fromJson(const Json& m) {
    return {optFlag(m, "enabled"),   optText(m, "type"),      optText(m, "text"),
            optText(m, "audioLink"), optText(m, "audioFile"), optFlag(m, "voicemailToEmailAble")};
}
Json UserPermissionVoicemail::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    putIfSet(m, "type", type);
    putIfSet(m, "text", text);
    putIfSet(m, "audioLink", audioLink);
    putIfSet(m, "audioFile", audioFile);
    putIfSet(m, "voicemailToEmailAble", voicemailToEmailAble);
    return m;
}

UserPermissionSetting UserPermissionSetting::fromJson(const Json& m) {
    return {optFlag(m, "enabled")};
}
Json UserPermissionSetting::toJson() const {
    Json m = Json::object();
    m["enabled"] = orNull(enabled);
    return m;
}

UserPermissionAlwaysForward UserPermissionAlwaysForward::fromJson(const Json& m) {
    return {optFlag(m, "enabled"), optText(m, "type"), optText(m, "externalPhoneNumber"),
            optText(m, "teamId"), optText(m, "teammateId")};
}
Json UserPermissionAlwaysForward::toJson() const {
    Json m = Json::object();
    m["enabled"] = orNull(enabled);
    putIfSet(m, "type", type);
    putIfSet(m, "externalPhoneNumber", externalPhoneNumber);
    putIfSet(m, "teamId", teamId);
    putIfSet(m, "teammateId", teammateId);
    return m;
}

UserPermissionForward UserPermissionForward::fromJson(const Json& m) {
    return {optFlag(m, "enabled"),     optText(m, "type"),
            optText(m, "waitingTime"), optText(m, "externalPhoneNumber"),
            optText(m, "teamId"),      optText(m, "teammateId")};
}
Json UserPermissionForward::toJson() const {
    Json m = Json::object();
    m["enabled"] = orNull(enabled);
    putIfSet(m, "type", type);
    putIfSet(m, "waitingTime", waitingTime);
    putIfSet(m, "externalPhoneNumber", externalPhoneNumber);
    putIfSet(m, "teamId", teamId);
    putIfSet(m, "teammateId", teammateId);
    return m;
}

UserPermissionCallPreferences UserPermissionCallPreferences::fromJson(const Json& m) {
    return {optFlag(m, "enabled"), optInt(m, "wrapUpTime")};
}
Json UserPermissionCallPreferences::toJson() const {
    Json m = Json::object();
    m["enabled"] = orNull(enabled);
    putIfSet(m, "wrapUpTime", wrapUpTime);
    return m;
}

UserPermissionVoicemailDrop UserPermissionVoicemailDrop::fromJson(const Json& m) {
    return {optFlag(m, "enabled")};
}
Json UserPermissionVoicemailDrop::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    return m;
}

CrmOpenDeeplinkWhenCalling CrmOpenDeeplinkWhenCalling::fromJson(const Json& m) {
    return {optFlag(m, "inbound"), optFlag(m, "outbound")};
}
Json CrmOpenDeeplinkWhenCalling::toJson() const {
    Json m = Json::object();
    putIfSet(m, "inbound", inbound);
    putIfSet(m, "outbound", outbound);
    return m;
}

CallFeedbackPrompt CallFeedbackPrompt::fromJson(const Json& m) {
    return {optFlag(m, "enabled"), optFlag(m, "enabledForCallsOverNDuration"),
            optText(m, "showFeedbackLater")};
}
Json CallFeedbackPrompt::toJson() const {
    Json m = Json::object();
    putIfSet(m, "enabled", enabled);
    putIfSet(m, "enabledForCallsOverNDuration", enabledForCallsOverNDuration);
    putIfSet(m, "showFeedbackLater", showFeedbackLater);
    return m;
}

bool UserSettings::operator==(const UserSettings& o) const {
    // Everything but accessToCRMContacts, which is held for the store only.
    UserSettings a = *this, b = o;
    a.accessToCRMContacts = b.accessToCRMContacts = std::nullopt;
    return a.toJson() == b.toJson();
}

UserSettings UserSettings::fromJson(const Json& m) {
    UserSettings s;
    s.id = optText(m, "id");
    s.accessToOthersActivityHistory = optText(m, "accessToOthersActivityHistory");
    s.accessToReport = readObject<UserPermissionSetting>(m, "accessToReport");
    s.alwaysForward = readObject<UserPermissionAlwaysForward>(m, "alwaysForward");
    s.autoRecordInboundCall = readObject<UserPermissionSetting>(m, "autoRecordInboundCall");
    s.autoRecordOutboundCall = readObject<UserPermissionSetting>(m, "autoRecordOutboundCall");
    s.callPreferences = readObject<UserPermissionCallPreferences>(m, "callPreferences");
    s.callRecording = readObject<UserPermissionSetting>(m, "callRecording");
    s.callSummary = readObject<UserPermissionSetting>(m, "callSummary");
    s.callTranscription = readObject<UserPermissionSetting>(m, "callTranscription");
    s.clickToCallFromCrm = optFlag(m, "clickToCallFromCrm");
    s.clickToSmsFromCrm = optFlag(m, "clickToSmsFromCrm");
    s.crmOpenDeeplinkWhenCallingInSoftphone = optFlag(m, "crmOpenDeeplinkWhenCallingInSoftphone");
    s.crmOpenDeeplinkWhenCallingInSoftphoneV2 =
        readObject<CrmOpenDeeplinkWhenCalling>(m, "crmOpenDeeplinkWhenCallingInSoftphoneV2");
    s.crmNotesAndCategoriesInSoftphone = optFlag(m, "crmNotesAndCategoriesInSoftphone");
    s.crmLocationForNotesInSoftphone = optText(m, "crmLocationForNotesInSoftphone");
    s.enableAutoOpenContactInCrm = optFlag(m, "enableAutoOpenContactInCrm");
    s.exceptionList = textList(m, "exceptionList");
    s.highlightNumbersInCrm = optFlag(m, "highlightNumbersInCrm");
    s.ifBusyForward = readObject<UserPermissionForward>(m, "ifBusyForward");
    s.ifNoAnswerForward = readObject<UserPermissionForward>(m, "ifNoAnswerForward");
    s.locale = optText(m, "locale");
    s.missedCallEmailNotifications =
        readObject<UserPermissionSetting>(m, "missedCallEmailNotifications");
    s.notesAndCategories = readObject<UserPermissionSetting>(m, "notesAndCategories");
    s.pauseResumeControls = readObject<UserPermissionSetting>(m, "pauseResumeControls");
    s.role = optText(m, "role");
    s.sharingActivityHistory = optText(m, "sharingActivityHistory");
    s.sms = optFlag(m, "sms");
    s.sharedContact = optFlag(m, "sharedContact");
    s.smsNumbers = textList(m, "smsNumbers");
    s.timezone = optText(m, "timezone");
    s.trustedList = textList(m, "trustedList");
    s.userRingTime = optText(m, "userRingTime");
    s.voicemail = readObject<UserPermissionVoicemail>(m, "voicemail");
    s.voicemailDrop = readObject<UserPermissionVoicemailDrop>(m, "voicemailDrop");
    s.voicemailTranscription = readObject<UserPermissionSetting>(m, "voicemailTranscription");
    s.webRtcEndpointMode = optText(m, "webRtcEndpointMode");
    s.c2cOutboundCallDevice = optText(m, "c2cOutboundCallDevice");
    s.autoAnswer = optFlag(m, "autoAnswer");
    s.aiSyncSummaryToCRM = readObject<UserPermissionSetting>(m, "aiSyncSummaryToCRM");
    s.aiAutoCallSummary = readObject<UserPermissionSetting>(m, "aiAutoCallSummary");
    s.callFeedbackPrompt = readObject<CallFeedbackPrompt>(m, "callFeedbackPrompt");
    s.aiAutoNote = readObject<UserPermissionSetting>(m, "aiAutoNote");
    s.kestraCall = readObject<UserPermissionSetting>(m, "kestraCall");
    s.kestraInsight = readObject<UserPermissionSetting>(m, "kestraInsight");
    s.autoCallRecording = readObject<UserPermissionSetting>(m, "autoCallRecording");
    return s;
}

Json UserSettings::toJson() const {
    Json m = Json::object();
    putIfSet(m, "id", id);
    putIfSet(m, "accessToOthersActivityHistory", accessToOthersActivityHistory);
    putObject(m, "accessToReport", accessToReport);
    putObject(m, "alwaysForward", alwaysForward);
    putObject(m, "autoRecordInboundCall", autoRecordInboundCall);
    putObject(m, "autoRecordOutboundCall", autoRecordOutboundCall);
    putObject(m, "callPreferences", callPreferences);
    putObject(m, "callRecording", callRecording);
    putObject(m, "callSummary", callSummary);
    putObject(m, "callTranscription", callTranscription);
    putIfSet(m, "clickToCallFromCrm", clickToCallFromCrm);
    putIfSet(m, "clickToSmsFromCrm", clickToSmsFromCrm);
    putIfSet(m, "crmOpenDeeplinkWhenCallingInSoftphone", crmOpenDeeplinkWhenCallingInSoftphone);
    putObject(m, "crmOpenDeeplinkWhenCallingInSoftphoneV2",
              crmOpenDeeplinkWhenCallingInSoftphoneV2);
    putIfSet(m, "crmNotesAndCategoriesInSoftphone", crmNotesAndCategoriesInSoftphone);
    putIfSet(m, "crmLocationForNotesInSoftphone", crmLocationForNotesInSoftphone);
    putIfSet(m, "enableAutoOpenContactInCrm", enableAutoOpenContactInCrm);
    m["exceptionList"] = textArray(exceptionList);
    putIfSet(m, "highlightNumbersInCrm", highlightNumbersInCrm);
    putObject(m, "ifBusyForward", ifBusyForward);
    putObject(m, "ifNoAnswerForward", ifNoAnswerForward);
    putIfSet(m, "locale", locale);
    putObject(m, "missedCallEmailNotifications", missedCallEmailNotifications);
    putObject(m, "notesAndCategories", notesAndCategories);
    putObject(m, "pauseResumeControls", pauseResumeControls);
    putIfSet(m, "role", role);
    putIfSet(m, "sharingActivityHistory", sharingActivityHistory);
    putIfSet(m, "sms", sms);
    putIfSet(m, "sharedContact", sharedContact);
    m["smsNumbers"] = textArray(smsNumbers);
    putIfSet(m, "timezone", timezone);
    m["trustedList"] = textArray(trustedList);
    putIfSet(m, "userRingTime", userRingTime);
    putObject(m, "voicemail", voicemail);
    putObject(m, "voicemailDrop", voicemailDrop);
    putObject(m, "voicemailTranscription", voicemailTranscription);
    putIfSet(m, "webRtcEndpointMode", webRtcEndpointMode);
    putIfSet(m, "c2cOutboundCallDevice", c2cOutboundCallDevice);
    putIfSet(m, "autoAnswer", autoAnswer);
    putObject(m, "aiAutoCallSummary", aiAutoCallSummary);
    putObject(m, "aiSyncSummaryToCRM", aiSyncSummaryToCRM);
    putObject(m, "callFeedbackPrompt", callFeedbackPrompt);
    putObject(m, "aiAutoNote", aiAutoNote);
    putObject(m, "kestraCall", kestraCall);
    putObject(m, "kestraInsight", kestraInsight);
    putObject(m, "autoCallRecording", autoCallRecording);
    return m;
}

NationalAllowance NationalAllowance::fromJson(const Json& m) {
    return {textList(m, "phoneNumberPrefixes"), optFlag(m, "isAllowanceUnlimited"),
            optInt(m, "allowanceValue")};
}
Json NationalAllowance::toJson() const {
    Json m = Json::object();
    m["phoneNumberPrefixes"] = textArray(phoneNumberPrefixes);
    putIfSet(m, "isAllowanceUnlimited", isAllowanceUnlimited);
    putIfSet(m, "allowanceValue", allowanceValue);
    return m;
}

InternationalAllowance InternationalAllowance::fromJson(const Json& m) {
    return {textList(m, "callingCountryCodes"), optFlag(m, "isAllowanceUnlimited"),
            optInt(m, "allowanceValue")};
}
Json InternationalAllowance::toJson() const {
    Json m = Json::object();
    m["callingCountryCodes"] = textArray(callingCountryCodes);
    putIfSet(m, "isAllowanceUnlimited", isAllowanceUnlimited);
    putIfSet(m, "allowanceValue", allowanceValue);
    return m;
}

Allowance Allowance::fromJson(const Json& m) {
    return {readObject<NationalAllowance>(m, "national"),
            readObject<InternationalAllowance>(m, "international")};
}
Json Allowance::toJson() const {
    Json m = Json::object();
    putObject(m, "national", national);
    putObject(m, "international", international);
    return m;
}

Product Product::fromJson(const Json& m) {
    Product p;
    p.id = reqText(m, "id");
    p.isoCountryCode = optText(m, "isoCountryCode");
    p.countryName = optText(m, "countryName");
    p.description = optText(m, "description");
    p.type = optText(m, "type");
    p.name = optText(m, "name");
    p.externalProductId = optText(m, "externalProductId");
    p.restrictionSet = textList(m, "restrictionSet");
    p.smsAllowance = readObject<Allowance>(m, "smsAllowance");
    p.callsAllowance = readObject<Allowance>(m, "callsAllowance");
    return p;
}

Json Product::toJson() const {
    Json m = Json::object();
    m["id"] = id;
    putIfSet(m, "isoCountryCode", isoCountryCode);
    putIfSet(m, "countryName", countryName);
    putIfSet(m, "description", description);
    putIfSet(m, "type", type);
    putIfSet(m, "name", name);
    putIfSet(m, "externalProductId", externalProductId);
    m["restrictionSet"] = textArray(restrictionSet);
    putObject(m, "smsAllowance", smsAllowance);
    putObject(m, "callsAllowance", callsAllowance);
    return m;
}

bool sameProduct(const Product& a, const Product& b) {
    return std::tie(a.id, a.isoCountryCode, a.countryName, a.description, a.type, a.name,
                    a.externalProductId, a.restrictionSet) ==
               std::tie(b.id, b.isoCountryCode, b.countryName, b.description, b.type, b.name,
                        b.externalProductId, b.restrictionSet) &&
           sameAllowance(a.smsAllowance, b.smsAllowance) &&
           sameAllowance(a.callsAllowance, b.callsAllowance);
}

bool User::operator==(const User& o) const {
    auto fields = [](const User& u) {
        return std::tie(u.typename_, u.id, u.createdAt, u.updatedAt, u.firstName, u.lastName,
                        u.email, u.role, u.extension, u.companyName, u.jobTitle, u.department,
                        u.timezone, u.emergencyAddress, u.emergencyPhoneNumber, u.image,
                        u.defaultPhoneNumber, u.defaultOutboundCallerId, u.phoneNumbers,
                        u.sipCredentials, u.credentials, u.userSettings, u.locationId, u.teams,
                        u.teamIds, u.supervisedTeamIds, u.voicemail, u.customerId, u.status,
                        u.presenceStatus, u.productName, u.productId);
    };
    if (fields(*this) != fields(o))
        return false;
    if (!product || !o.product)
        return !product && !o.product;
    return sameProduct(*product, *o.product);
}

std::string User::fullName() const {
    const std::string s = firstName + " " + lastName;
    const auto b = s.find_first_not_of(" \t\n\r\f\v");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\n\r\f\v") - b + 1);
}

User User::fromJson(const Json& m) {
    User u;
    u.typename_ = reqText(m, "__typename");
    u.id = reqText(m, "id");
    u.firstName = reqText(m, "firstName");
    u.lastName = reqText(m, "lastName");
    u.email = reqText(m, "email");
    u.role = reqText(m, "role");
    u.extension = reqText(m, "extension");
    u.companyName = optText(m, "companyName");
    u.jobTitle = optText(m, "jobTitle");
    u.department = optText(m, "department");
    u.timezone = optText(m, "timezone");
    u.emergencyAddress = optText(m, "emergencyAddress");
    u.emergencyPhoneNumber = optText(m, "emergencyPhoneNumber");
    u.image = readObject<Image>(m, "image");
    u.defaultPhoneNumber = readObject<PhoneNumber>(m, "defaultPhoneNumber");
    u.defaultOutboundCallerId = optText(m, "defaultOutboundCallerId");
    u.phoneNumbers = readList<PhoneNumber>(m, "phoneNumbers").value_or(std::vector<PhoneNumber>{});
    u.createdAt = reqDateTime(m, "createdAt");
    u.updatedAt = optDateTime(m, "updatedAt");
    u.sipCredentials = readObject<SipCredentials>(m, "sipCredentials");
    u.credentials = readList<Credentials>(m, "credentials").value_or(std::vector<Credentials>{});
    u.userSettings = readObject<UserSettings>(m, "userSettings");
    u.locationId = optText(m, "locationId");
    u.teams = readList<Team>(m, "teams");
    u.teamIds = optTextList(m, "teamIds");
    u.supervisedTeamIds = optTextList(m, "supervisedTeamIds");
    u.voicemail = readObject<UserPermissionVoicemail>(m, "voicemail");
    u.productName = optText(m, "productName");
    u.productId = optText(m, "productId");
    u.product = readObject<Product>(m, "product");
    return u;
}

Json User::toJson() const {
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
    putObject(m, "image", image);
    putObject(m, "defaultPhoneNumber", defaultPhoneNumber);
    putIfSet(m, "defaultOutboundCallerId", defaultOutboundCallerId);
    m["phoneNumbers"] = listOf(phoneNumbers);
    m["createdAt"] = toIso8601String(createdAt);
    m["updatedAt"] = orNull(updatedAt);
    putObject(m, "sipCredentials", sipCredentials);
    m["credentials"] = listOf(credentials);
    putObject(m, "userSettings", userSettings);
    putIfSet(m, "locationId", locationId);
    if (teams)
        m["teams"] = listOf(*teams);
    if (teamIds)
        m["teamIds"] = textArray(*teamIds);
    if (supervisedTeamIds)
        m["supervisedTeamIds"] = textArray(*supervisedTeamIds);
    putObject(m, "voicemail", voicemail);
    putIfSet(m, "productName", productName);
    putIfSet(m, "productId", productId);
    putObject(m, "product", product);
    return m;
}

}  // namespace vennari::user
