/*
 * Declares the plain value types that hold a signed-in user, with User at the root owning the rest
 * by value, so a copied User shares nothing with its source. Each JSON type pairs a static
 * fromJson with a const toJson, and nested records are reached through the record that holds them.
 * Optional members keep "not given" apart from a given value, while plain strings and lists cannot
 * express that difference. Most types take the compiler's memberwise equality; UserSettings and
 * User declare their own, and the product and allowance types have none.
 */
#pragma once
// User: the signed-in user's record (profile, numbers, SIP credentials, settings and
// permissions, teams, voicemail greeting, product and allowances) with its nested classes.
// Values; the classes with value equality compare over the fields listed for them. Other
// features have records named PhoneNumber, Image or Team of their own, so the user's classes
// live in vennari::user.
#include <vector>

#include "app/entities/models/json_fields.h"

namespace vennari::user {

// Equality is memberwise, so two images with the same address but different captions are unequal.
struct Image {
    std::string url;
    OptText caption;
    bool operator==(const Image&) const = default;
    static Image fromJson(const Json& m);
    Json toJson() const;
};

struct PhoneNumber {
    std::string id;
    // A number built without data counts as inactive until something sets this.
    bool active = false;
    OptText name;
    std::string number;
    std::string routingType;  // the routing type's name
    OptText routingData;
    OptText routingLocationName;
    // The braces give a default-built record a defined time, so comparing two fresh records is
    // meaningful. updatedAt is optional instead, and an absent one differs from any time that is
    // set.
    DateTime createdAt{};
    std::optional<DateTime> updatedAt;
    OptText ownershipType;
    OptText carrier;
    std::optional<bool> isSms;
    OptText status;
    OptText accountName;
    OptText city;
    OptText state;
    OptText country;
    bool operator==(const PhoneNumber&) const = default;
    static PhoneNumber fromJson(const Json& m);
    Json toJson() const;
};

// Both parts are plain strings, so an empty name or password is the sole way to say there is none.
// Whether the user has such credentials at all is told by the optional around this struct in User.
struct SipCredentials {
    std::string username;
    std::string password;
    bool operator==(const SipCredentials&) const = default;
    static SipCredentials fromJson(const Json& m);
    Json toJson() const;
};

// One further set of SIP credentials, with the lower-case device type and server addresses.
struct Credentials {
    OptText username;
    OptText password;
    OptText deviceType;
    // Absent and empty are different values here, and equality respects both that and the order:
    // the same two addresses listed the other way round make the credentials unequal.
    std::optional<std::vector<std::string>> urls;
    bool operator==(const Credentials&) const = default;
    static Credentials fromJson(const Json& m);
    Json toJson() const;
};

struct Team {
    // The trailing underscore is needed because typename is a C++ keyword; the JSON key has no
    // such limit.
    std::string typename_;  // "__typename"
    std::string id;
    std::string name;
    bool operator==(const Team&) const = default;
    static Team fromJson(const Json& m);
    Json toJson() const;
};

// The greeting's text and its two audio fields sit side by side whatever type says. Nothing in the
// struct clears one when another is set, so code that changes type must deal with the other fields
// itself.
struct UserPermissionVoicemail {
    std::optional<bool> enabled;
    OptText type;  // TEXT_TO_SPEECH or AUDIO
    OptText text;
    OptText audioLink;
    OptText audioFile;
    std::optional<bool> voicemailToEmailAble;
    bool operator==(const UserPermissionVoicemail&) const = default;
    static UserPermissionVoicemail fromJson(const Json& m);
    Json toJson() const;
};

// Wrapped in an optional, as UserSettings does, this gives four states: no setting, a setting
// whose enabled is null, on, and off. isOn folds the first three of those that are not "on" into
// off, but equality still tells them apart.
struct UserPermissionSetting {
    std::optional<bool> enabled;
    bool operator==(const UserPermissionSetting&) const = default;
    static UserPermissionSetting fromJson(const Json& m);
    Json toJson() const;  // {"enabled": value}, also when the value is null
};

// A setting is on when it is there and enabled; one the service left out is off.
inline bool isOn(const std::optional<UserPermissionSetting>& setting) {
    // The test on setting comes first because it guards the dereference. An absent setting gives
    // false, one with a null enabled gives false through value_or, and one with enabled true gives
    // true.
    return setting && setting->enabled.value_or(false);
}

// The target is spread over three optional fields next to type, and the struct does not enforce
// that the filled one matches type or that just one is filled.
struct UserPermissionAlwaysForward {
    std::optional<bool> enabled;
    OptText type;
    OptText externalPhoneNumber;
    OptText teamId;
    OptText teammateId;
    bool operator==(const UserPermissionAlwaysForward&) const = default;
    static UserPermissionAlwaysForward fromJson(const Json& m);
    Json toJson() const;
};

// Has the fields of UserPermissionAlwaysForward plus waitingTime, and serves both the busy and the
// no-answer rule in UserSettings. The two are unrelated types, so a field added to one has to be
// added to the other by hand.
struct UserPermissionForward {
    std::optional<bool> enabled;
    OptText type;
    OptText waitingTime;
    OptText externalPhoneNumber;
    OptText teamId;
    OptText teammateId;
    bool operator==(const UserPermissionForward&) const = default;
    static UserPermissionForward fromJson(const Json& m);
    Json toJson() const;
};

struct UserPermissionCallPreferences {
    std::optional<bool> enabled;
    std::optional<std::int64_t> wrapUpTime;
    bool operator==(const UserPermissionCallPreferences&) const = default;
    static UserPermissionCallPreferences fromJson(const Json& m);
    Json toJson() const;
};

struct UserPermissionVoicemailDrop {
    std::optional<bool> enabled;
    bool operator==(const UserPermissionVoicemailDrop&) const = default;
    static UserPermissionVoicemailDrop fromJson(const Json& m);
    Json toJson() const;
};

struct CrmOpenDeeplinkWhenCalling {
    std::optional<bool> inbound;
    std::optional<bool> outbound;
    bool operator==(const CrmOpenDeeplinkWhenCalling&) const = default;
    static CrmOpenDeeplinkWhenCalling fromJson(const Json& m);
    Json toJson() const;
};

struct CallFeedbackPrompt {
    std::optional<bool> enabled;
    // A yes-or-no flag despite its name: it holds no duration.
    std::optional<bool> enabledForCallsOverNDuration;
    OptText showFeedbackLater;
    bool operator==(const CallFeedbackPrompt&) const = default;
    static CallFeedbackPrompt fromJson(const Json& m);
    Json toJson() const;
};

// Most members are optional, so a reader has to handle absence; for the on/off records isOn does
// that. The three string lists are plain vectors, where a missing list and an empty one look the
// same.
struct UserSettings {
    OptText id;
    OptText accessToOthersActivityHistory;
    std::optional<UserPermissionSetting> accessToReport;
    std::optional<UserPermissionAlwaysForward> alwaysForward;
    std::optional<UserPermissionSetting> autoRecordInboundCall;
    std::optional<UserPermissionSetting> autoRecordOutboundCall;
    std::optional<UserPermissionCallPreferences> callPreferences;
    std::optional<UserPermissionSetting> callRecording;
    std::optional<UserPermissionSetting> callSummary;
    std::optional<UserPermissionSetting> callTranscription;
    std::optional<bool> clickToCallFromCrm;
    std::optional<bool> clickToSmsFromCrm;
    std::optional<bool> crmOpenDeeplinkWhenCallingInSoftphone;
    // Splits by call direction what the single flag above holds as one value. The two are stored
    // independently, so setting one leaves the other as it was.
    std::optional<CrmOpenDeeplinkWhenCalling> crmOpenDeeplinkWhenCallingInSoftphoneV2;
    std::optional<bool> crmNotesAndCategoriesInSoftphone;
    OptText crmLocationForNotesInSoftphone;
    std::optional<bool> enableAutoOpenContactInCrm;
    std::vector<std::string> exceptionList;
    std::optional<bool> highlightNumbersInCrm;
    std::optional<UserPermissionForward> ifBusyForward;
    std::optional<UserPermissionForward> ifNoAnswerForward;
    OptText locale;
    std::optional<UserPermissionSetting> missedCallEmailNotifications;
    std::optional<UserPermissionSetting> notesAndCategories;
    std::optional<UserPermissionSetting> pauseResumeControls;
    OptText role;
    OptText sharingActivityHistory;
    std::optional<bool> sms;
    std::optional<bool> sharedContact;
    std::vector<std::string> smsNumbers;
    OptText timezone;
    std::vector<std::string> trustedList;
    OptText userRingTime;
    std::optional<UserPermissionVoicemail> voicemail;
    std::optional<UserPermissionVoicemailDrop> voicemailDrop;
    std::optional<UserPermissionSetting> voicemailTranscription;
    OptText webRtcEndpointMode;
    OptText c2cOutboundCallDevice;
    std::optional<bool> autoAnswer;
    std::optional<UserPermissionSetting> aiSyncSummaryToCRM;
    std::optional<UserPermissionSetting> aiAutoCallSummary;
    std::optional<CallFeedbackPrompt> callFeedbackPrompt;
    std::optional<UserPermissionSetting> aiAutoNote;
    std::optional<UserPermissionSetting> kestraCall;
    std::optional<UserPermissionSetting> kestraInsight;
    std::optional<UserPermissionSetting> autoCallRecording;
    // Held and stored, but neither compared nor written to JSON.
    std::optional<bool> accessToCRMContacts;

    // Not defaulted, because a defaulted comparison would take in accessToCRMContacts. The price
    // is that a new member is ignored by equality until it is added to the definition too.
    bool operator==(const UserSettings& o) const;
    static UserSettings fromJson(const Json& m);
    Json toJson() const;
};

// Without an equality operator here, comparing two optionals of this type does not compile; the
// same holds for the other allowance types and Product.
struct NationalAllowance {
    std::vector<std::string> phoneNumberPrefixes;
    // Independent of allowanceValue: the struct permits a number next to an unlimited flag, or
    // neither of them.
    std::optional<bool> isAllowanceUnlimited;
    std::optional<std::int64_t> allowanceValue;
    static NationalAllowance fromJson(const Json& m);
    Json toJson() const;
};

struct InternationalAllowance {
    std::vector<std::string> callingCountryCodes;
    std::optional<bool> isAllowanceUnlimited;
    std::optional<std::int64_t> allowanceValue;
    static InternationalAllowance fromJson(const Json& m);
    Json toJson() const;
};

// One shape for two uses: Product holds one for messages and one for calls. Either half may be
// absent on its own.
struct Allowance {
    std::optional<NationalAllowance> national;
    std::optional<InternationalAllowance> international;
    static Allowance fromJson(const Json& m);
    Json toJson() const;
};

// The user's plan. A plain record: no value equality.
struct Product {
    std::string id;
    OptText isoCountryCode;
    OptText countryName;
    OptText description;
    OptText type;
    OptText name;
    OptText externalProductId;
    std::vector<std::string> restrictionSet;
    std::optional<Allowance> smsAllowance;
    std::optional<Allowance> callsAllowance;
    static Product fromJson(const Json& m);
    Json toJson() const;
};

// Compares a product's fields, for tests and caches; Product itself has no value equality.
bool sameProduct(const Product& a, const Product& b);

// Equality has to be written by hand since Product has none of its own, which would leave a
// defaulted operator deleted. A field added here therefore needs adding to the comparison and to
// both JSON methods as well.
struct User {
    std::string typename_;  // "__typename"
    std::string id;
    DateTime createdAt{};
    std::optional<DateTime> updatedAt;
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string role;  // the role's name
    std::string extension;
    OptText companyName;
    OptText jobTitle;
    OptText department;
    OptText timezone;
    OptText emergencyAddress;
    OptText emergencyPhoneNumber;
    std::optional<Image> image;
    std::optional<PhoneNumber> defaultPhoneNumber;
    OptText defaultOutboundCallerId;
    std::vector<PhoneNumber> phoneNumbers;
    std::optional<SipCredentials> sipCredentials;
    std::vector<Credentials> credentials;
    std::optional<UserSettings> userSettings;
    OptText locationId;
    // Here an absent list and an empty one are distinct, unlike phoneNumbers and credentials,
    // which are plain vectors.
    std::optional<std::vector<Team>> teams;
    std::optional<std::vector<std::string>> teamIds;
    std::optional<std::vector<std::string>> supervisedTeamIds;
    // A separate value from the voicemail inside userSettings, though of the same type; changing
    // one does not touch the other.
    std::optional<UserPermissionVoicemail> voicemail;
    OptText customerId;      // never written to JSON
    OptText status;          // never written to JSON
    OptText presenceStatus;  // never written to JSON
    OptText productName;
    OptText productId;
    std::optional<Product> product;

    // Over all 33 fields; the product compares by its fields.
    bool operator==(const User& o) const;
    std::string fullName() const;
    // Reads what toJson writes (customerId, status and presenceStatus stay absent).
    static User fromJson(const Json& m);
    // Because three compared fields are left out, a round trip need not give an equal user: one
    // with status set comes back with it absent and compares unequal to the original.
    Json toJson() const;
};

}  // namespace vennari::user

namespace vennari {
using user::User;
}  // namespace vennari
