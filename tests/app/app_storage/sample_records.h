// Entities and records with every field set (where the stored form keeps it), for the tests that
// save them and read them back, also from another process.
#pragma once

#include <chrono>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/call_plans.h"
#include "app/app_storage/generated/records/campaigns.h"
#include "app/app_storage/generated/records/notes.h"
#include "app/app_storage/generated/records/voicemails.h"
#include "app/app_storage/messages/models/r_thread.h"
#include "app/entities/models/call.h"
#include "app/entities/models/queue_call.h"
#include "app/entities/models/sms_message.h"
#include "app/entities/models/thread.h"
#include "app/features/auth/company/domain/entities/company.h"
#include "app/features/auth/user/domain/entities/user.h"

namespace vennari::test {

// Takes whole microseconds: at(1'700'000'000'123'456) is 1,700,000,000 seconds plus 123,456
// microseconds. The last three digits, 456, are lost by any step that works in milliseconds, so
// samples ending in such digits show that kind of rounding.
inline storage::Timestamp at(int64_t micros) {
    return storage::Timestamp(std::chrono::microseconds(micros));
}

// Texts that must never appear in the clear outside the encrypted user file.
inline constexpr const char* kUserName = "Philippa Quenneville";
// Appears in fullUser() as the default number, the outbound caller ID and the first listed number,
// and in fullCall() as the callee, so a change here moves all four together.
inline constexpr const char* kUserNumber = "+14155550188";
inline constexpr const char* kSipPassword = "sip-Secret-8d1f4c";
// Only the first of the two device accounts in fullUser() carries this password. The second has
// its own literal, so a search for this constant says nothing about that one.
inline constexpr const char* kDevicePassword = "device-Secret-77aa31";

// The id also goes into the name, so userNumber("n1", ...) is called "Main line n1". Apart from
// id, name and number, two results are equal, and a mix-up between them shows in those three
// fields alone.
inline user::PhoneNumber userNumber(const std::string& id, const std::string& number) {
    user::PhoneNumber n;
    n.id = id;
    n.active = true;
    n.name = "Main line " + id;
    n.number = number;
    n.routingType = "EXTENSION";
    n.routingData = "101";
    n.routingLocationName = "Front desk";
    n.createdAt = at(1'700'000'000'123'456);
    n.updatedAt = at(1'700'000'100'000'000);
    n.ownershipType = "PRIVATE";
    n.carrier = "Carrier";
    n.isSms = true;
    n.status = "ACTIVE";
    n.accountName = "Account";
    n.city = "Austin";
    n.state = "TX";
    n.country = "US";
    return n;
}

// Builds the user from the outside in: plain fields first, then settings and product as locals
// that are assigned once filled. Optional parts are left empty in a few nested values on purpose
// of coverage, so both the set and the unset form of such a part occur in one record.
inline user::User fullUser() {
    using namespace user;
    User u;
    u.typename_ = "User";
    u.id = "user-1";
    u.createdAt = at(1'690'000'000'000'001);
    u.updatedAt = at(1'695'000'000'000'000);
    u.firstName = "Philippa";
    u.lastName = "Quenneville";
    u.email = "pq@example.test";
    u.role = "SUPERVISOR";
    u.extension = "204";
    u.companyName = "Acme";
    u.jobTitle = "Lead";
    u.department = "Sales";
    u.timezone = "America/Chicago";
    u.emergencyAddress = "1 Main St";
    u.emergencyPhoneNumber = "+15125550100";
    u.image = Image{"https://img.example.test/pq.png", "Portrait"};
    // Number n1 is built twice from the same arguments, here and as the first of phoneNumbers, so
    // one id is reached by two paths. Both must stay equal in every field, or the user would hold
    // two versions of n1.
    u.defaultPhoneNumber = userNumber("n1", kUserNumber);
    u.defaultOutboundCallerId = kUserNumber;
    u.phoneNumbers = {userNumber("n1", kUserNumber), userNumber("n2", "+14155550199")};
    u.sipCredentials = SipCredentials{"pq-sip", kSipPassword};
    // Two device accounts under one user name: two accounts, not one.
    u.credentials = {Credentials{"pq-dev", kDevicePassword, "windows",
                                 std::vector<std::string>{"wss://a.example.test"}},
                     Credentials{"pq-dev", "other-pass", "mac",
                                 std::vector<std::string>{"wss://b.example.test", ""}}};
    UserSettings s;
    s.id = "settings-1";
    s.accessToOthersActivityHistory = "TEAM";
    s.accessToReport = UserPermissionSetting{true};
    // Switched off, yet with its target values filled in: a disabled rule has to keep them.
    s.alwaysForward = UserPermissionAlwaysForward{false, "TEAM", "+1", "t1", "m1"};
    s.autoRecordInboundCall = UserPermissionSetting{false};
    s.autoRecordOutboundCall = UserPermissionSetting{true};
    s.callPreferences = UserPermissionCallPreferences{true, 30};
    s.callRecording = UserPermissionSetting{true};
    s.callSummary = UserPermissionSetting{false};
    s.callTranscription = UserPermissionSetting{true};
    s.clickToCallFromCrm = false;
    s.clickToSmsFromCrm = true;
    s.crmOpenDeeplinkWhenCallingInSoftphone = true;
    // The first value is unset and the second is true. Unset must come back as unset, not as
    // false.
    s.crmOpenDeeplinkWhenCallingInSoftphoneV2 = CrmOpenDeeplinkWhenCalling{std::nullopt, true};
    s.crmNotesAndCategoriesInSoftphone = true;
    s.crmLocationForNotesInSoftphone = "CONTACT";
    s.enableAutoOpenContactInCrm = false;
    s.exceptionList = {"+15550001", "+15550002"};
    s.highlightNumbersInCrm = true;
    // Two rules of one type in one save: each must keep its own values.
    s.ifBusyForward = UserPermissionForward{true, "EXTERNAL_NUMBER", "20", "+15550003", {}, {}};
    // The third value is text here ("45"), while the company's forward rules in fullCompany() take
    // a number (20 and 5).
    s.ifNoAnswerForward = UserPermissionForward{false, "TEAMMATE", "45", {}, {}, "m7"};
    s.locale = "en-US";
    s.missedCallEmailNotifications = UserPermissionSetting{true};
    s.notesAndCategories = UserPermissionSetting{false};
    s.pauseResumeControls = UserPermissionSetting{true};
    s.role = "SUPERVISOR";
    s.sharingActivityHistory = "ALL";
    s.sms = true;
    s.sharedContact = false;
    s.smsNumbers = {"+15550004"};
    s.timezone = "America/Chicago";
    s.trustedList = {"+15550005"};
    s.userRingTime = "25";
    s.voicemail =
        UserPermissionVoicemail{true, "AUDIO", "Settings greeting", "https://a", "f.mp3", false};
    s.voicemailDrop = UserPermissionVoicemailDrop{true};
    s.voicemailTranscription = UserPermissionSetting{true};
    s.webRtcEndpointMode = "SOFTPHONE";
    s.c2cOutboundCallDevice = "softphone";
    s.autoAnswer = false;
    s.aiSyncSummaryToCRM = UserPermissionSetting{true};
    s.aiAutoCallSummary = UserPermissionSetting{false};
    s.callFeedbackPrompt = CallFeedbackPrompt{true, false, "LATER"};
    s.aiAutoNote = UserPermissionSetting{true};
    s.kestraCall = UserPermissionSetting{false};
    s.kestraInsight = UserPermissionSetting{true};
    s.autoCallRecording = UserPermissionSetting{false};
    s.accessToCRMContacts = true;
    // This copies the settings into the user, so a field set on s below this line would not reach
    // the record.
    u.userSettings = s;
    u.locationId = "loc-1";
    // The teams t1 and t2 match teamIds, and the supervised list holds only t2. The lists
    // therefore differ in length, and a swap of the two id lists shows.
    u.teams = std::vector<Team>{Team{"Team", "t1", "Sales"}, Team{"Team", "t2", "Support"}};
    u.teamIds = std::vector<std::string>{"t1", "t2"};
    u.supervisedTeamIds = std::vector<std::string>{"t2"};
    // The user's own greeting differs from the one in the settings.
    u.voicemail = UserPermissionVoicemail{false, "TEXT_TO_SPEECH", "User greeting", {}, {}, true};
    u.customerId = "cust-1";
    u.status = "AVAILABLE";
    u.presenceStatus = "BUSY";
    u.productName = "Pro";
    u.productId = "prod-1";
    // The id and name repeat productId and productName above; change them together to keep the
    // user consistent.
    Product p;
    p.id = "prod-1";
    p.isoCountryCode = "US";
    p.countryName = "United States";
    p.description = "Pro plan";
    p.type = "PAID";
    p.name = "Pro";
    p.externalProductId = "ext-1";
    p.restrictionSet = {"campaign", "mwb"};
    // The two allowances cover different shapes. This one has a national and an international
    // half, each with a figure (500 and 50); the one for calls has two national codes, no figure
    // and no international half.
    p.smsAllowance = Allowance{NationalAllowance{{"+1"}, false, 500},
                               InternationalAllowance{{"44", "49"}, false, 50}};
    p.callsAllowance = Allowance{NationalAllowance{{"+1", "+2"}, true, {}}, std::nullopt};
    u.product = p;
    return u;
}

// Covers the company's own setting types, which are separate from the user's even where the names
// are alike. As in fullUser(), the settings are filled in a local and copied into the company near
// the end.
inline Company fullCompany() {
    Company c;
    c.id = "co-1";
    c.name = "Acme";
    c.timezone = "Europe/Berlin";
    Settings s;
    s.autoAnswer = true;
    s.callTranscription = CompanySetting{true};
    s.callSummary = CompanySetting{false};
    s.alwaysForward = CompanySettingAlwaysForward{true, "TEAM", {}, "t1", {}};
    s.ifNoAnswerForward = CompanySettingForward{true, "EXTERNAL_NUMBER", 20, "+4930", {}, {}};
    s.ifBusyForward = CompanySettingForward{false, "TEAMMATE", 5, {}, {}, "m1"};
    // Neighbouring flags differ, here and in the email flags below, so exchanging two adjacent
    // ones changes the record.
    s.soundNotifications = SoundNotifications{true, false, true};
    s.emailNotifications = EmailNotifications{false, true};
    s.consentMessage = "This call is recorded";
    s.smsStop = CompanySetting{true};
    s.smsStopText = "STOP";
    // The setting itself is present while its one value is unset, a case apart from both true and
    // false.
    s.mwbSettings = CompanySetting{std::nullopt};
    s.queueCall = true;
    s.syncThresholdDuration = 90;
    s.kestraInsight = CompanySetting{true};
    s.callRecordingConsent = CompanyCallRecordingConsent{true, "Consent?"};
    c.settings = s;
    c.locale = "de-DE";
    c.phone = "+49301234";
    c.website = "https://acme.example.test";
    c.profilePicture = "pic";
    return c;
}

// Only the ids and createdAt depend on the arguments: callId "7" gives id "u-7" and interactionId
// "int-7". Calls made with different ids are otherwise alike, so a test that needs them to differ
// elsewhere must change the result.
inline Call fullCall(const std::string& callId, int64_t createdMicros) {
    Call c;
    c.callId = callId;
    c.id = "u-" + callId;
    c.typeName = "external";
    c.status = "COMPLETED";
    c.direction = "INBOUND";
    c.isRecorded = true;
    c.duration = 61;
    c.createdAt = at(createdMicros);
    c.callerPhoneNumber = "+15550101";
    c.calleePhoneNumber = kUserNumber;
    // A fraction that binary floating point holds exactly, so comparing with == after a round trip
    // is sound. The same goes for 12.25 and 40.5 in fullQueueCall().
    c.recordingDuration = 58.5;
    // The mapping repeats contactId and contactName set just below; the two pairs have to agree.
    c.contactMapping = ContactMapping{"contact-9", "Dana Scully"};
    c.contactId = "contact-9";
    c.contactName = "Dana Scully";
    c.transcribedText = "Hello there";
    c.userId = "user-1";
    // Text, unlike createdAt, and fixed: it does not follow createdMicros, so it may lie before
    // the creation time a caller passes.
    c.answeredAt = "2024-03-01T10:00:05.000Z";
    c.callerName = "Dana";
    c.calleeName = "Philippa";
    c.queueName = "Sales";
    c.interactionId = "int-" + callId;
    c.deviceType = "softphone";
    c.phoneType = "yealink";
    c.categoryId = "cat-1";
    c.category = "Support";
    c.consentGranted = true;
    return c;
}

// The key is stored unchanged as createdAtId and interactionId and with a prefix elsewhere: key
// "k1" gives id "q-k1" and callId "call-k1".
inline QueueCall fullQueueCall(const std::string& key, int64_t createdMicros) {
    QueueCall q;
    q.id = "q-" + key;
    q.createdAtId = key;
    q.queueId = "queue-1";
    q.interactionId = key;
    q.queueName = "Sales";
    q.queueNumber = "+15550900";
    q.status = "MISSED";
    q.waitTime = 12.25;
    q.agentName = "Agent";
    q.agentNumber = "+15550901";
    // A stored queue call gives its contact only through the mapping.
    q.contactName = "Fox";
    // Has a name but no contact id, where fullCall() has both. The name must equal contactName
    // above, or the record read back would differ from this one.
    q.contactMapping = ContactMapping{std::nullopt, "Fox"};
    q.contactNumber = "+15550902";
    q.length = 59;
    q.callId = "call-" + key;
    q.userId = "user-1";
    q.createdAt = at(createdMicros);
    q.isRecorded = true;
    q.recordingDuration = 40.5;
    q.consentGranted = false;
    return q;
}

// Filled by position, not by field name. Several neighbours are texts, so reordering those members
// in Thread would still compile and put the values in the wrong fields.
inline Thread fullThread() {
    return Thread{"th-1",    "+15550303", 2,        at(1'700'000'000'000'000),
                  "See you", "contact-3", "Walter", "m-2",
                  "page-7",  "+15550303"};
}

// The thread id is the one fullThread() has, so messages made here belong to that thread. The id
// also shapes paginationId: "m-1" gives "page-m-1".
inline SmsMessage fullMessage(const std::string& id, const std::string& text, int64_t dateMicros) {
    SmsMessage m;
    m.messageId = id;
    m.threadId = "th-1";
    m.userId = "user-1";
    m.message = text;
    m.messageDate = at(dateMicros);
    // One microsecond after messageDate, so a mix-up of the two fields, or a cut to milliseconds,
    // changes the record.
    m.messageTime = at(dateMicros + 1);
    m.name = "Walter";
    m.paginationId = "page-" + id;
    m.isRead = true;
    m.authorType = "CONTACT";
    m.contactId = "contact-3";
    m.contactName = "Walter";
    // The emoji take four and three bytes in UTF-8, and the second reaction has no name, so the
    // list covers multi-byte text and an unset value inside an item.
    m.reactions = {MessageReaction{"👍", "user-1", "Philippa", at(1'700'000'000'000'000)},
                   MessageReaction{"❤", "user-2", std::nullopt, at(1'700'000'500'000'000)}};
    return m;
}

}  // namespace vennari::test
