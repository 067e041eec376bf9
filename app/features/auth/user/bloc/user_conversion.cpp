// The conversions of the service's records into the domain user and the stored company.
#include <random>

#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/graphql/enum_support.h"
#include "app/loggers/app_logger.h"
#include "app/utils/date_time_text.h"

namespace vennari {

namespace {

// Makes an owned string from the enum's name. An optional argument would fit this template too,
// but the overload below is more specialised and wins, so an optional is unwrapped before its name
// is looked up.
template <class E>
std::string nameOf(E value) {
    return std::string(graphql::enumName(value));
}

template <class E>
std::optional<std::string> nameOf(const std::optional<E>& value) {
    // An absent value stays absent, so callers can tell "not sent" from a real name. The call
    // after the check holds a plain enum and so lands in the overload above, not in this one
    // again.
    if (!value)
        return std::nullopt;
    return nameOf(*value);
}

// The pointer to member lets one function read any of the on/off permissions, so settingsOf can
// name the field and leave the handling of missing data to this place.
user::UserPermissionSetting setting(
    const std::optional<graphql::UserSettings>& settings,
    std::optional<graphql::UserPermissionSetting> graphql::UserSettings::*field) {
    user::UserPermissionSetting out;
    // Both levels may be missing: the whole settings record, or the one permission in it. The &&
    // is evaluated first and stops at missing settings, so the field is read only when there is a
    // record to read it from. Either gap gives false.
    out.enabled = settings && (*settings).*field ? ((*settings).*field)->enabled : false;
    return out;
}

// Callers get text in every case: the enum's name behind a fixed prefix, or the four letters
// "null" when no kind was sent. Code that tests for a missing kind must compare with that word,
// not look for an empty string.
std::string forwardType(const std::optional<graphql::UserPermissionForwardType>& type) {
    return type ? "UserPermissionForwardType." + nameOf(*type) : std::string("null");
}

// The user's forwards keep only their switch, kind and number; an absent one is off.
template <class Out, class F>
Out forwardOf(const std::optional<F>& forward) {
    // For an absent forward only the switch is set here; kind and number keep the defaults of Out.
    // A forward that is present but has no kind differs, since it gets the text "null" from
    // forwardType.
    if (!forward)
        return Out{.enabled = false};
    Out out;
    out.enabled = forward->enabled;
    out.type = forwardType(forward->type);
    out.externalPhoneNumber = forward->externalPhoneNumber;
    return out;
}

// Used for the user and again for the user's settings, both times with the user's own greeting, so
// the two copies agree. Without a greeting the result is a default-constructed voicemail, not an
// absent one.
user::UserPermissionVoicemail voicemailOf(
    const std::optional<graphql::UserPermissionVoicemail>& v) {
    user::UserPermissionVoicemail out;
    if (!v)
        return out;
    out.enabled = v->enabled;
    out.type = nameOf(v->type);
    out.text = v->text;
    out.audioLink = v->audioLink;
    out.audioFile = v->audioFile;
    out.voicemailToEmailAble = v->voicemailToEmailAble;
    return out;
}

// Flattens an optional list of optional texts. Null entries are dropped and the order of the rest
// is kept, so {"1", null, "44"} becomes {"1", "44"}. A missing list and an empty one both come
// back empty; idList exists for callers that need to tell them apart.
std::vector<std::string> texts(const std::optional<std::vector<std::optional<std::string>>>& in) {
    std::vector<std::string> out;
    if (in)
        for (const auto& t : *in)
            if (t)
                out.push_back(*t);
    return out;
}

// Reads the allowance, which arrives as text, as a whole number. Missing text counts as "0" and
// gives 0, while text that is not a number gives no value, so zero and unreadable stay distinct.
std::optional<std::int64_t> allowanceValue(const std::optional<std::string>& text) {
    const std::string value = text.value_or("0");
    try {
        size_t used = 0;
        const auto n = std::stoll(value, &used);
        // stoll stops at the first character it can't use and reports how far it came. For "250"
        // it uses 3 of 3 characters and the number stands; for "12.5" it uses 2 of 4, and the
        // value is refused rather than cut to 12.
        if (used != value.size())
            return std::nullopt;
        return n;
    } catch (...) {
        // stoll throws on text without leading digits, the empty string included, and on numbers
        // too large for its type. Both end as "no value", so one bad allowance can't stop the
        // conversion of the whole user.
        return std::nullopt;
    }
}

// The national and the international part read alike but for the list that says where the
// part applies (number prefixes, or calling codes); a part the service left out stays absent.
template <class Out, class In, class List>
std::optional<Out> allowancePartOf(const std::optional<In>& part, List In::*from,
                                   std::vector<std::string> Out::*to) {
    if (!part)
        return std::nullopt;
    Out out;
    // The two member pointers are chosen as a pair by the caller: from names the list in the
    // service's part, to names its counterpart in ours. Null entries are dropped on the way.
    out.*to = texts((*part).*from);
    // A missing flag means the allowance is limited, so the number read in the next step then
    // counts.
    out.isAllowanceUnlimited = part->isAllowanceUnlimited.value_or(false);
    out.allowanceValue = allowanceValue(part->allowanceValue);
    return out;
}

// A template because the SMS and the calls allowance both pass through here; the source needs only
// a national and an international part. Either part may be absent in the result without affecting
// the other.
template <class A>
user::Allowance allowanceOf(const A& source) {
    user::Allowance out;
    out.national = allowancePartOf(source.national, &graphql::National::phoneNumberPrefixes,
                                   &user::NationalAllowance::phoneNumberPrefixes);
    out.international =
        allowancePartOf(source.international, &graphql::International::callingCountryCodes,
                        &user::InternationalAllowance::callingCountryCodes);
    return out;
}

// Keeps "no list sent" apart from "an empty list", which texts alone would merge. A list holding
// only nulls comes back present and empty.
std::optional<std::vector<std::string>> idList(
    const std::optional<std::vector<std::optional<std::string>>>& in) {
    if (!in)
        return std::nullopt;
    return texts(in);
}

// Takes the whole user rather than just the settings, because the id and the greeting are read
// from the user itself. The result is complete even when the service sent no settings: the
// branches below cover the mixed fields, and the on/off permissions after them handle missing
// settings themselves.
user::UserSettings settingsOf(const graphql::User& user) {
    using S = graphql::UserSettings;
    const auto& src = user.userSettings;
    user::UserSettings out;
    out.id = user.id;
    if (src) {
        out.accessToOthersActivityHistory = nameOf(src->accessToOthersActivityHistory);
        out.alwaysForward = forwardOf<user::UserPermissionAlwaysForward>(src->alwaysForward);
        out.clickToCallFromCrm = src->clickToCallFromCrm;
        out.clickToSmsFromCrm = src->clickToSmsFromCrm;
        out.crmOpenDeeplinkWhenCallingInSoftphone = src->crmOpenDeeplinkWhenCallingInSoftphone;
        if (src->crmOpenDeeplinkWhenCallingInSoftphoneV2)
            out.crmOpenDeeplinkWhenCallingInSoftphoneV2 = user::CrmOpenDeeplinkWhenCalling{
                src->crmOpenDeeplinkWhenCallingInSoftphoneV2->inbound,
                src->crmOpenDeeplinkWhenCallingInSoftphoneV2->outbound};
        out.crmNotesAndCategoriesInSoftphone = src->crmNotesAndCategoriesInSoftphone;
        out.crmLocationForNotesInSoftphone = nameOf(src->crmLocationForNotesInSoftphone);
        out.enableAutoOpenContactInCrm = src->enableAutoOpenContactInCrm;
        out.ifBusyForward = forwardOf<user::UserPermissionForward>(src->ifBusyForward);
        out.locale = src->locale;
        out.role = nameOf(src->role);
        out.sharingActivityHistory = nameOf(src->sharingActivityHistory);
        out.sms = src->sms.value_or(false);
        out.sharedContact = src->sharedContact;
        out.accessToCRMContacts = src->accessToCRMContacts;
        out.timezone = src->timezone;
        out.userRingTime = src->userRingTime;
        // Two steps can be missing, the record and its switch, and both mean off.
        out.voicemailDrop = user::UserPermissionVoicemailDrop{
            src->voicemailDrop ? src->voicemailDrop->enabled.value_or(false) : false};
        out.webRtcEndpointMode = src->webRtcEndpointMode;
        // The same fallback device is used in the branch without settings below; change both
        // together, or users with and without a settings record will start from different devices.
        out.c2cOutboundCallDevice = src->c2cOutboundCallDevice.value_or("SOFTPHONE");
        out.autoAnswer = src->autoAnswer;
        if (src->callFeedbackPrompt)
            out.callFeedbackPrompt =
                user::CallFeedbackPrompt{src->callFeedbackPrompt->enabled,
                                         src->callFeedbackPrompt->enabledForCallsOverNDuration,
                                         src->callFeedbackPrompt->showFeedbackLater};
        else
            out.callFeedbackPrompt = user::CallFeedbackPrompt{};
    } else {
        // States the values that must be definite without a settings record. The other members
        // copied in the branch above, such as locale, role and timezone, keep the defaults of the
        // settings type.
        out.alwaysForward = user::UserPermissionAlwaysForward{.enabled = false};
        out.ifBusyForward = user::UserPermissionForward{.enabled = false};
        out.sms = false;
        out.voicemailDrop = user::UserPermissionVoicemailDrop{false};
        out.c2cOutboundCallDevice = "SOFTPHONE";
        out.callFeedbackPrompt = user::CallFeedbackPrompt{};
    }
    // From here on the code runs with or without settings, since setting checks src before it
    // follows the member pointer. A new on/off permission belongs in this list, not in the branch
    // above.
    out.accessToReport = setting(src, &S::accessToReport);
    out.autoRecordInboundCall = setting(src, &S::autoRecordInboundCall);
    out.autoRecordOutboundCall = setting(src, &S::autoRecordOutboundCall);
    out.callRecording = setting(src, &S::callRecording);
    out.callSummary = setting(src, &S::callSummary);
    out.callTranscription = setting(src, &S::callTranscription);
    out.missedCallEmailNotifications = setting(src, &S::missedCallEmailNotifications);
    out.notesAndCategories = setting(src, &S::notesAndCategories);
    out.pauseResumeControls = setting(src, &S::pauseResumeControls);
    out.voicemailTranscription = setting(src, &S::voicemailTranscription);
    out.aiAutoCallSummary = setting(src, &S::aiAutoCallSummary);
    out.aiSyncSummaryToCRM = setting(src, &S::aiSyncSummaryToCRM);
    out.aiAutoNote = setting(src, &S::aiAutoNote);
    out.kestraCall = setting(src, &S::kestraCall);
    out.kestraInsight = setting(src, &S::kestraInsight);
    out.autoCallRecording = setting(src, &S::autoCallRecording);
    // From the user's own greeting, not the settings' copy.
    out.voicemail = voicemailOf(user.voicemail);
    return out;
}

}  // namespace

// Builds the domain user field by field and leaves the service's record untouched. The result is
// not a pure function of that record: the picture address gets a random mark, and a missing
// default number is dated with the current time, so two conversions of the same record can differ.
User UserBloc::convertSchemaUserToDomain(const graphql::User& s) {
    Log::d("UserBloc: Converting Schema.User to domain User product ID: " +
           s.productId.value_or("null") + " Product Name: " + s.productName.value_or("null") +
           " count: " + std::to_string(s.credentials.size()));
    User u;
    u.typename_ = s.typeName;
    u.id = s.id;
    u.createdAt = s.createdAt.instant;
    if (s.updatedAt)
        u.updatedAt = s.updatedAt->instant;
    u.firstName = s.firstName;
    u.lastName = s.lastName;
    u.email = s.email;
    u.role = nameOf(s.role);
    u.extension = s.extension;
    u.companyName = s.companyName;
    u.jobTitle = s.jobTitle;
    u.department = s.department;
    u.timezone = s.timezone;
    u.emergencyAddress = s.emergencyAddress;
    u.emergencyPhoneNumber = s.emergencyPhoneNumber;

    // A new address on every conversion, so that image caches fetch the picture again. A data
    // address holds the picture itself (a mark would become part of it) and is left as it is.
    static thread_local std::mt19937 random{std::random_device{}()};
    // An image is set on the user even when the service sent none; its address is then left at the
    // default. A plain address such as "pic.png" becomes, for example, "pic.png?v=4821", with a
    // mark from 100 to 99999, both ends included.
    user::Image image;
    if (s.image && !s.image->url.empty())
        image.url =
            s.image->url.starts_with("data:")
                ? s.image->url
                : s.image->url + "?v=" +
                      std::to_string(std::uniform_int_distribution<int>(100, 99999)(random));
    image.caption = s.image ? s.image->caption : std::nullopt;
    u.image = image;

    // The user gets a default number in every case. When the service names none, a placeholder
    // stands in: inactive, with empty id, number and routing type. Callers should therefore look
    // at the id or number, not at whether the object is there.
    user::PhoneNumber def;
    const auto& d = s.defaultPhoneNumber;
    def.id = d ? d->id : "";
    def.active = d ? d->active : false;
    def.name = d ? d->name : std::nullopt;
    def.number = d ? d->number : "";
    def.routingType = d ? nameOf(d->routingType) : "";
    def.routingData = d ? d->routingData : std::nullopt;
    def.createdAt = d ? d->createdAt.instant : nowDateTime();
    u.defaultPhoneNumber = def;
    u.defaultOutboundCallerId = s.defaultOutboundCallerId;
    // Active and inactive numbers are both taken over, in the service's order. Unlike the default
    // number above, these carry their ownership type too.
    for (const auto& n : s.phoneNumbers) {
        user::PhoneNumber p;
        p.id = n.id;
        p.active = n.active;
        p.name = n.name;
        p.number = n.number;
        p.routingData = n.routingData;
        p.createdAt = n.createdAt.instant;
        p.routingType = nameOf(n.routingType);
        p.ownershipType = nameOf(n.ownershipType);
        u.phoneNumbers.push_back(std::move(p));
    }
    u.sipCredentials = user::SipCredentials{s.sipCredentials ? s.sipCredentials->username : "",
                                            s.sipCredentials ? s.sipCredentials->password : ""};
    for (const auto& c : s.credentials) {
        // The device type's enum name is turned into lower case, and the lambda runs only when
        // there is a type to convert. Code that compares device types on the domain side must use
        // the lower-case form.
        const auto deviceType = c.deviceType ? std::optional<std::string>([&] {
            std::string t = nameOf(*c.deviceType);
            // The cast to unsigned char is required: tolower is undefined for negative values,
            // which a plain char can hold.
            for (auto& ch : t)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return t;
        }())
                                             : std::nullopt;
        // A credential is kept only when device type, username and password are all present; an
        // empty text still counts as present. The rest are logged and left out, so the user may
        // hold fewer credentials than the count logged at the start.
        if (deviceType && c.username && c.password) {
            user::Credentials out;
            out.username = c.username;
            out.password = c.password;
            out.deviceType = deviceType;
            if (c.urls)
                out.urls = texts(c.urls);
            u.credentials.push_back(std::move(out));
        } else {
            // Only whether a password is present, never the password.
            Log::d("UserBloc: WARNING: Invalid credential - deviceType: " +
                   deviceType.value_or("null") + ", username: " + c.username.value_or("null") +
                   ", password: " + (c.password ? "true" : "false"));
        }
    }
    u.userSettings = settingsOf(s);
    u.locationId = s.locationId;
    // Both team lists stay absent if the service left them out, so "unknown" is not turned into
    // "in no team".
    u.teamIds = idList(s.teamIds);
    u.supervisedTeamIds = idList(s.supervisedTeamIds);
    u.voicemail = voicemailOf(s.voicemail);
    u.productId = s.productId;
    u.productName = s.productName;
    if (s.product) {
        user::Product p;
        // The product's id falls back to empty text.
        p.id = s.product->id.value_or("");
        p.isoCountryCode = s.product->isoCountryCode;
        p.countryName = s.product->countryName;
        p.description = s.product->description;
        p.type = s.product->type;
        p.name = s.product->name;
        p.externalProductId = s.product->externalProductId;
        p.restrictionSet = texts(s.product->restrictionSet);
        // Each allowance is converted only when sent, so a product without one keeps it unset
        // instead of showing an allowance of zero.
        if (s.product->smsAllowance)
            p.smsAllowance = allowanceOf(*s.product->smsAllowance);
        if (s.product->callsAllowance)
            p.callsAllowance = allowanceOf(*s.product->callsAllowance);
        u.product = std::move(p);
    }
    Log::d("UserBloc: Domain user conversion complete");
    return u;
}

namespace {

// The result holds a definite true or false, never an empty optional: a missing setting and a
// setting without a switch both become false. The explicit optional<bool> gives the two branches
// of the condition a common type.
CompanySetting stored(const std::optional<graphql::CompanySetting>& s) {
    return CompanySetting{s ? std::optional<bool>(s->enabled.value_or(false)) : false};
}

// A company forward as stored: off and without a kind when the service sends none.
template <class Out, class F>
Out companyForwardOf(const std::optional<F>& forward) {
    Out out;
    if (!forward)
        return out;
    out.enabled = forward->enabled;
    // A forward that is sent without a kind gets the text "null", as with the user's forwards, but
    // the prefix here is the company's. The two kinds of text are thus not interchangeable in
    // comparisons.
    out.type =
        forward->type ? "CompanySettingForwardType." + nameOf(*forward->type) : std::string("null");
    out.externalPhoneNumber = forward->externalPhoneNumber;
    out.teamId = forward->teamId;
    out.teammateId = forward->teammateId;
    return out;
}

}  // namespace

// Fills the settings first and then wraps them in the company. Most switches go through stored or
// a false fallback, so missing ones read as off, while texts and a few others, such as autoAnswer
// and callFeedbackPrompt, are passed on as they came.
Company UserBloc::companyFromService(const graphql::Company& c) {
    const auto& s = c.settings;
    Settings out;
    out.autoAnswer = s.autoAnswer;
    out.callTranscription = stored(s.callTranscription);
    out.callSummary = stored(s.callSummary);
    out.voicemailTranscription = stored(s.voicemailTranscription);
    out.callRecording = stored(s.callRecording);
    out.autoRecordInboundCall = stored(s.autoRecordInboundCall);
    out.autoRecordOutboundCall = stored(s.autoRecordOutboundCall);
    out.pauseResumeControls = stored(s.pauseResumeControls);
    out.alwaysForward = companyForwardOf<CompanySettingAlwaysForward>(s.alwaysForward);
    out.ifNoAnswerForward = companyForwardOf<CompanySettingForward>(s.ifNoAnswerForward);
    // Only the busy forward states a waiting time, zero when the service gives none.
    out.ifBusyForward = companyForwardOf<CompanySettingForward>(s.ifBusyForward);
    // Must follow the assignment above, which gives ifBusyForward a value even when the service
    // sent no forward; the arrow relies on that. A sent forward without a time and a missing
    // forward both end with 0.
    out.ifBusyForward->waitingTime = s.ifBusyForward ? s.ifBusyForward->waitingTime.value_or(0) : 0;
    out.smsMessaging = stored(s.smsMessaging);
    // Without a notifications record each of its switches is off; the same holds for the e-mail
    // ones below.
    out.soundNotifications =
        SoundNotifications{s.soundNotifications ? s.soundNotifications->missedCalls : false,
                           s.soundNotifications ? s.soundNotifications->voicemails : false,
                           s.soundNotifications ? s.soundNotifications->messages : false};
    out.emailNotifications =
        EmailNotifications{s.emailNotifications ? s.emailNotifications->missedCalls : false,
                           s.emailNotifications ? s.emailNotifications->voicemails : false};
    out.consentMessage = s.consentMessage;
    out.smsStop = stored(s.smsStop);
    out.smsQuit = stored(s.smsQuit);
    out.smsCancel = stored(s.smsCancel);
    out.smsUnsubscribe = stored(s.smsUnsubscribe);
    out.smsStopAll = stored(s.smsStopAll);
    out.smsStopText = s.smsStopText;
    out.smsQuitText = s.smsQuitText;
    out.smsCancelText = s.smsCancelText;
    out.smsUnsubscribeText = s.smsUnsubscribeText;
    out.smsStopAllText = s.smsStopAllText;
    out.mwbSettings = stored(s.mwbSettings);
    out.queueCall = s.queueCall.value_or(false);
    out.voicemailDrop = s.voicemailDrop.value_or(false);
    out.shareContactsWithOrg = s.shareContactsWithOrg.value_or(false);
    out.aiAutoCallSummary = stored(s.aiAutoCallSummary);
    out.aiSyncSummaryToCRM = stored(s.aiSyncSummaryToCRM);
    // A missing threshold is stored as 0, so a reader can't tell it from a threshold of zero that
    // was really sent.
    out.syncThresholdDuration = s.syncThresholdDuration.value_or(0);
    out.allowNewEntityForUnknownNumber = s.allowNewEntityForUnknownNumber.value_or(false);
    out.callFeedbackPrompt = s.callFeedbackPrompt;
    out.aiAutoNote = s.aiAutoNote.value_or(false);
    out.autoDetectLangForTranscription = s.autoDetectLangForTranscription.value_or(false);
    out.kestraCall = stored(s.kestraCall);
    out.kestraInsight = stored(s.kestraInsight);
    // The switch is made definite as in stored, but the message stays absent when there is none.
    out.callRecordingConsent = CompanyCallRecordingConsent{
        s.callRecordingConsent
            ? std::optional<bool>(s.callRecordingConsent->enabled.value_or(false))
            : false,
        s.callRecordingConsent ? s.callRecordingConsent->message : std::nullopt};

    Company company;
    company.id = c.id;
    company.name = c.name;
    company.timezone = c.timezone;
    company.locale = c.locale;
    company.phone = c.phone;
    company.website = c.website;
    company.profilePicture = c.profilePicture;
    // The settings are moved, so out must not be read after this point.
    company.settings = std::move(out);
    return company;
}

}  // namespace vennari
