// The user file's record types: RUser (the signed-in user) with the records it links: picture,
// phone numbers, SIP accounts, settings and permissions, teams, voicemail greeting and product
// with its allowances. Every name here belongs to the user file; the teammates and phone-list
// files have record types of the same names of their own.
//
// Records without a primary key are owned by the record that links them (stored anew with each
// save of their owner, the previous generation deleted), so two links of one save never share a
// record. That is why the permission records, whose conversions give no id, have no key, and
// why device accounts are kept apart even when two carry the same user name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_storage/object_db/schema.h"

namespace vennari::user {
struct Image;
struct PhoneNumber;
struct SipCredentials;
struct Credentials;
struct Team;
struct UserPermissionSetting;
struct UserPermissionForward;
struct UserPermissionAlwaysForward;
struct UserPermissionCallPreferences;
struct UserPermissionVoicemail;
struct UserPermissionVoicemailDrop;
struct CallFeedbackPrompt;
struct CrmOpenDeeplinkWhenCalling;
struct UserSettings;
struct NationalAllowance;
struct InternationalAllowance;
struct Allowance;
struct Product;
struct User;
}  // namespace vennari::user

namespace vennari::users {

using Json = nlohmann::ordered_json;
using OptText = std::optional<std::string>;
using storage::Timestamp;

struct RImage {
    std::optional<int64_t> id;
    std::string url;
    OptText caption;

    static const storage::Schema<RImage>& schema();
    user::Image toEntity() const;
    Json toJson() const;
    friend bool operator==(const RImage&, const RImage&) = default;
};

struct RPhoneNumber {
    std::string id;
    bool active = false;
    OptText name;
    std::string number;
    std::string routingType;
    OptText routingData;
    OptText routingLocationName;
    Timestamp createdAt{};
    std::optional<Timestamp> updatedAt;
    OptText ownershipType;
    OptText carrier;
    std::optional<bool> isSms;
    OptText status;
    OptText accountName;
    OptText city;
    OptText state;
    OptText country;

    static const storage::Schema<RPhoneNumber>& schema();
    user::PhoneNumber toEntity() const;
    Json toJson() const;
    friend bool operator==(const RPhoneNumber&, const RPhoneNumber&) = default;
};

struct RSipCredentials {
    std::string username;
    std::string password;

    static const storage::Schema<RSipCredentials>& schema();
    user::SipCredentials toEntity() const;
    // The user name only: the password never leaves the encrypted file.
    Json toJson() const;
    friend bool operator==(const RSipCredentials&, const RSipCredentials&) = default;
};

struct RCredentials {
    OptText username;
    OptText password;
    OptText deviceType;
    std::vector<OptText> urls;

    static const storage::Schema<RCredentials>& schema();
    user::Credentials toEntity() const;
    // Without the password, as for the softphone's account.
    Json toJson() const;
    friend bool operator==(const RCredentials&, const RCredentials&) = default;
};

struct RTeam {
    std::string id;
    std::string typename_;  // "typename"
    std::string name;

    static const storage::Schema<RTeam>& schema();
    user::Team toEntity() const;
    Json toJson() const;
    friend bool operator==(const RTeam&, const RTeam&) = default;
};

struct RUserPermissionSetting {
    bool enabled = false;

    static const storage::Schema<RUserPermissionSetting>& schema();
    user::UserPermissionSetting toEntity() const;
    Json toJson() const;
    friend bool operator==(const RUserPermissionSetting&, const RUserPermissionSetting&) = default;
};

struct RUserPermissionForward {
    std::optional<int64_t> id;
    bool enabled = false;
    OptText type;
    OptText waitingTime;
    OptText externalPhoneNumber;
    OptText teamId;
    OptText teammateId;

    static const storage::Schema<RUserPermissionForward>& schema();
    user::UserPermissionForward toEntity() const;
    Json toJson() const;
    friend bool operator==(const RUserPermissionForward&, const RUserPermissionForward&) = default;
};

struct RUserPermissionAlwaysForward {
    std::optional<int64_t> id;
    bool enabled = false;
    OptText type;
    OptText externalPhoneNumber;
    OptText teamId;
    OptText teammateId;

    static const storage::Schema<RUserPermissionAlwaysForward>& schema();
    user::UserPermissionAlwaysForward toEntity() const;
    Json toJson() const;
    friend bool operator==(const RUserPermissionAlwaysForward&,
                           const RUserPermissionAlwaysForward&) = default;
};

struct RUserPermissionCallPreferences {
    std::optional<int64_t> id;
    bool enabled = false;
    std::optional<int64_t> wrapUpTime;

    static const storage::Schema<RUserPermissionCallPreferences>& schema();
    user::UserPermissionCallPreferences toEntity() const;
    Json toJson() const;
    friend bool operator==(const RUserPermissionCallPreferences&,
                           const RUserPermissionCallPreferences&) = default;
};

struct RUserPermissionVoicemail {
    std::optional<int64_t> id;
    std::optional<bool> enabled;
    OptText type;
    OptText text;
    OptText audioLink;
    OptText audioFile;
    std::optional<bool> voicemailToEmailAble;

    static const storage::Schema<RUserPermissionVoicemail>& schema();
    user::UserPermissionVoicemail toEntity() const;
    Json toJson() const;
    friend bool operator==(const RUserPermissionVoicemail&,
                           const RUserPermissionVoicemail&) = default;
};

struct RUserPermissionVoicemailDrop {
    std::optional<int64_t> id;
    std::optional<bool> enabled;

    static const storage::Schema<RUserPermissionVoicemailDrop>& schema();
    user::UserPermissionVoicemailDrop toEntity() const;
    Json toJson() const;
    friend bool operator==(const RUserPermissionVoicemailDrop&,
                           const RUserPermissionVoicemailDrop&) = default;
};

struct RCallFeedbackPrompt {
    std::optional<bool> enabled;
    std::optional<bool> enabledForCallsOverNDuration;
    OptText showFeedbackLater;

    static const storage::Schema<RCallFeedbackPrompt>& schema();
    user::CallFeedbackPrompt toEntity() const;
    Json toJson() const;
    friend bool operator==(const RCallFeedbackPrompt&, const RCallFeedbackPrompt&) = default;
};

struct RCrmOpenDeeplinkWhenCalling {
    std::optional<bool> inbound;
    std::optional<bool> outbound;

    static const storage::Schema<RCrmOpenDeeplinkWhenCalling>& schema();
    user::CrmOpenDeeplinkWhenCalling toEntity() const;
    Json toJson() const;
    friend bool operator==(const RCrmOpenDeeplinkWhenCalling&,
                           const RCrmOpenDeeplinkWhenCalling&) = default;
};

struct RUserSettings {
    OptText id;
    OptText accessToOthersActivityHistory;
    std::optional<RUserPermissionSetting> accessToReport;
    std::optional<RUserPermissionAlwaysForward> alwaysForward;
    std::optional<RUserPermissionSetting> autoRecordInboundCall;
    std::optional<RUserPermissionSetting> autoRecordOutboundCall;
    std::optional<RUserPermissionCallPreferences> callPreferences;
    std::optional<RUserPermissionSetting> callRecording;
    std::optional<RUserPermissionSetting> callSummary;
    std::optional<RUserPermissionSetting> callTranscription;
    std::optional<bool> clickToCallFromCrm;
    std::optional<bool> clickToSmsFromCrm;
    std::optional<bool> crmOpenDeeplinkWhenCallingInSoftphone;
    std::optional<RCrmOpenDeeplinkWhenCalling> crmOpenDeeplinkWhenCallingInSoftphoneV2;
    std::optional<bool> crmNotesAndCategoriesInSoftphone;
    OptText crmLocationForNotesInSoftphone;
    std::optional<bool> enableAutoOpenContactInCrm;
    std::vector<std::string> exceptionList;
    std::optional<bool> highlightNumbersInCrm;
    std::optional<RUserPermissionForward> ifBusyForward;
    std::optional<RUserPermissionForward> ifNoAnswerForward;
    OptText locale;
    std::optional<RUserPermissionSetting> missedCallEmailNotifications;
    std::optional<RUserPermissionSetting> notesAndCategories;
    std::optional<RUserPermissionSetting> pauseResumeControls;
    OptText role;
    OptText sharingActivityHistory;
    std::optional<bool> sms;
    std::optional<bool> sharedContact;
    std::optional<bool> accessToCRMContacts;
    std::vector<OptText> smsNumbers;
    OptText timezone;
    std::vector<std::string> trustedList;
    OptText userRingTime;
    std::optional<RUserPermissionVoicemail> voicemail;
    std::optional<RUserPermissionVoicemailDrop> voicemailDrop;
    std::optional<RUserPermissionSetting> voicemailTranscription;
    OptText webRtcEndpointMode;
    OptText c2cOutboundCallDevice;
    std::optional<bool> autoAnswer;
    std::optional<RUserPermissionSetting> aiAutoCallSummary;
    std::optional<RUserPermissionSetting> aiSyncSummaryToCRM;
    std::optional<RCallFeedbackPrompt> callFeedbackPrompt;
    std::optional<RUserPermissionSetting> aiAutoNote;
    std::optional<RUserPermissionSetting> kestraCall;
    std::optional<RUserPermissionSetting> kestraInsight;
    std::optional<RUserPermissionSetting> autoCallRecording;

    static const storage::Schema<RUserSettings>& schema();
    user::UserSettings toEntity() const;
    Json toJson() const;
    friend bool operator==(const RUserSettings&, const RUserSettings&) = default;
};

struct RNationalAllowance {
    std::vector<std::string> phoneNumberPrefixes;
    std::optional<bool> isAllowanceUnlimited;
    std::optional<int64_t> allowanceValue;

    static const storage::Schema<RNationalAllowance>& schema();
    user::NationalAllowance toEntity() const;
    Json toJson() const;
    friend bool operator==(const RNationalAllowance&, const RNationalAllowance&) = default;
};

struct RInternationalAllowance {
    std::vector<std::string> callingCountryCodes;
    std::optional<bool> isAllowanceUnlimited;
    std::optional<int64_t> allowanceValue;

    static const storage::Schema<RInternationalAllowance>& schema();
    user::InternationalAllowance toEntity() const;
    Json toJson() const;
    friend bool operator==(const RInternationalAllowance&,
                           const RInternationalAllowance&) = default;
};

struct RAllowance {
    std::optional<RNationalAllowance> national;
    std::optional<RInternationalAllowance> international;

    static const storage::Schema<RAllowance>& schema();
    user::Allowance toEntity() const;
    Json toJson() const;
    friend bool operator==(const RAllowance&, const RAllowance&) = default;
};

struct RProduct {
    std::string id;
    OptText isoCountryCode;
    OptText countryName;
    OptText description;
    OptText type;
    OptText name;
    OptText externalProductId;
    std::vector<std::string> restrictionSet;
    std::optional<RAllowance> smsAllowance;
    std::optional<RAllowance> callsAllowance;

    static const storage::Schema<RProduct>& schema();
    // Through the product cache: the entity built first for this id, until the cache is
    // cleared.
    user::Product toEntity() const;
    Json toJson() const;
    friend bool operator==(const RProduct&, const RProduct&) = default;
};

struct RUser {
    std::string id;
    std::string typename_;  // "typename"
    Timestamp createdAt{};
    std::optional<Timestamp> updatedAt;
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string role;
    std::string extension;
    OptText companyName;
    OptText jobTitle;
    OptText department;
    OptText timezone;
    OptText emergencyAddress;
    OptText emergencyPhoneNumber;
    std::optional<RImage> image;
    std::optional<RPhoneNumber> defaultPhoneNumber;
    OptText defaultOutboundCallerId;
    std::vector<RPhoneNumber> phoneNumbers;
    std::optional<RSipCredentials> sipCredentials;
    std::vector<RCredentials> credentials;
    std::optional<RUserSettings> userSettings;
    OptText locationId;
    std::vector<RTeam> teams;
    std::vector<OptText> teamIds;
    std::vector<OptText> supervisedTeamIds;
    std::optional<RUserPermissionVoicemail> voicemail;
    OptText customerId;
    OptText status;
    OptText presenceStatus;
    OptText productId;
    OptText productName;
    std::optional<RProduct> product;

    static const storage::Schema<RUser>& schema();
    user::User toEntity() const;
    // The service's user object, for logs: no password of any SIP account, and never the
    // customer id or the presence.
    Json toJson() const;
    friend bool operator==(const RUser&, const RUser&) = default;
};

// The user file's record types in schema order.
std::vector<const storage::TypeInfo*> userFileSchema();

// The entities' conversions into unsaved records.
RUser toRUser(const user::User& user);
RPhoneNumber toRPhoneNumber(const user::PhoneNumber& number);

}  // namespace vennari::users
