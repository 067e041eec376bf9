// What the signed-in user may do and how the user's settings read: the role, the permissions
// of the user and of the company, the click-to-call device, the notes' place and the locale,
// all read from the stored user and company.
#include "app/features/auth/user/bloc/user_bloc.h"

#include <QLocale>
#include <algorithm>
#include <type_traits>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/company/models/r_company.h"
#include "app/features/auth/user/data/use_cases/user_use_cases.h"
#include "app/utils/ascii_text.h"

namespace vennari {

// Each call runs the use case again and nothing is kept here, so a method that asks twice may work
// from two different records if the user is written in between.
std::optional<User> UserBloc::storedUser() const {
    return _get->execute();
}

std::optional<Company> UserBloc::company() const {
    auto stored = _storage.getCompany();
    if (!stored)
        return std::nullopt;
    return stored->toEntity();
}

// No stored user and a user without settings both come back empty, so callers cannot tell the two
// apart and treat both as nothing granted or nothing chosen.
std::optional<user::UserSettings> UserBloc::userSettings() const {
    auto user = storedUser();
    return user ? user->userSettings : std::nullopt;
}

namespace {
// A missing user reads as the empty role, which matches none of the role names below, so all three
// role checks are false when nobody is stored.
std::string roleOf(const std::optional<User>& user) {
    return user ? user->role : std::string();
}
std::optional<Settings> companySettings(const std::optional<Company>& company) {
    return company ? company->settings : std::nullopt;
}
// Whether the stored settings, the user's or the company's, have `field` on: a flag that is
// there and true, or a setting that is there and enabled. No settings read as off.
template <class Stored, class Field>
bool settingOn(const std::optional<Stored>& settings, Field Stored::*field) {
    // The member pointer fixes both the settings type and the field's type, so one template serves
    // the user's and the company's settings. Keep this check first: the next step dereferences the
    // optional.
    if (!settings)
        return false;
    const auto& value = (*settings).*field;
    // The field's type picks the branch at compile time and the other one is not instantiated, so
    // a plain flag needs no isOn and a setting needs no value_or.
    if constexpr (std::is_same_v<Field, std::optional<bool>>)
        return value.value_or(false);
    else
        return isOn(value);
}
}  // namespace

// The comparison is exact, capitals included: the conversion stores the role as the enum's name,
// and a role spelled "admin" would not match.
bool UserBloc::isAdmin() const {
    return roleOf(storedUser()) == "ADMIN";
}
bool UserBloc::isSupervisor() const {
    return roleOf(storedUser()) == "SUPERVISOR";
}
bool UserBloc::isAgent() const {
    return roleOf(storedUser()) == "AGENT";
}
bool UserBloc::isShowLiveFeedTab() const {
    return isAdmin() || isSupervisor();
}
bool UserBloc::isAccessToCRMContacts() const {
    return settingOn(userSettings(), &user::UserSettings::accessToCRMContacts);
}
bool UserBloc::hasSmsPermission() const {
    return settingOn(userSettings(), &user::UserSettings::sms);
}
// The company's and the user's switches are reported side by side, not combined. A missing company
// or prompt leaves the struct's defaults in place. Within a prompt, a missing enabled reads as off
// but a missing duration flag reads as on: enabled true with no duration flag gives userPrompt
// true and longCallsOnly true.
appbloc::CallFeedbackSettings UserBloc::callFeedback() const {
    appbloc::CallFeedbackSettings settings;
    if (auto stored = company(); stored && stored->settings)
        settings.companyPrompt = stored->settings->callFeedbackPrompt.value_or(false);
    if (auto user = userSettings(); user && user->callFeedbackPrompt) {
        settings.userPrompt = user->callFeedbackPrompt->enabled.value_or(false);
        settings.longCallsOnly =
            user->callFeedbackPrompt->enabledForCallsOverNDuration.value_or(true);
    }
    return settings;
}
// An agent gets an empty list, which is also the answer for a missing user or an empty id. Any
// other role gets a list holding just the user's own id.
std::vector<std::string> UserBloc::summaryUserIds() const {
    if (isAgent())
        return {};
    auto stored = storedUser();
    if (!stored || stored->id.empty())
        return {};
    return {stored->id};
}
// Both sides must be on. The user is asked first, and the company is not read at all when the
// user's setting is off.
bool UserBloc::isKestraCallEnabled() const {
    return settingOn(userSettings(), &user::UserSettings::kestraCall) &&
           settingOn(companySettings(company()), &Settings::kestraCall);
}
bool UserBloc::hasUserAiAutoNotePermission() const {
    return settingOn(userSettings(), &user::UserSettings::aiAutoNote);
}
bool UserBloc::hasCompanyAiAutoNotePermission() const {
    return settingOn(companySettings(company()), &Settings::aiAutoNote);
}
bool UserBloc::hasAIAutonoteFeaturePermission() const {
    return hasUserAiAutoNotePermission() && hasCompanyAiAutoNotePermission();
}
bool UserBloc::hasCallRecordingPermission() const {
    return settingOn(userSettings(), &user::UserSettings::callRecording);
}
bool UserBloc::hasCompanyCallRecordingPermission() const {
    return settingOn(companySettings(company()), &Settings::callRecording);
}
bool UserBloc::hasCallRecordingFeature() const {
    return hasCallRecordingPermission() && hasCompanyCallRecordingPermission();
}
// Three layers may be missing, the settings, the consent and its switch, and each of them reads as
// no consent required.
bool UserBloc::hasCompanyCallRecordingConsent() const {
    const auto c = companySettings(company());
    return c && c->callRecordingConsent && c->callRecordingConsent->enabled.value_or(false);
}
bool UserBloc::isMWBSettings() const {
    return settingOn(companySettings(company()), &Settings::mwbSettings);
}
bool UserBloc::crmNotesAndCategoriesInSoftPhone() const {
    return settingOn(userSettings(), &user::UserSettings::crmNotesAndCategoriesInSoftphone);
}
// An absent location compares unequal to the text, so it needs no presence check of its own before
// the comparison.
bool UserBloc::isNoteLocationSoftPhone() const {
    const auto s = userSettings();
    return s && s->crmLocationForNotesInSoftphone == "SOFTPHONE" && s->notesAndCategories &&
           s->crmNotesAndCategoriesInSoftphone.value_or(false);
}
bool UserBloc::hasUserAutoAnswerPermission() const {
    return settingOn(userSettings(), &user::UserSettings::autoAnswer);
}
bool UserBloc::hasCompanyAutoAnswerPermission() const {
    return settingOn(companySettings(company()), &Settings::autoAnswer);
}
bool UserBloc::hasAutoAnswerFeaturePermission() const {
    return hasCompanyAutoAnswerPermission() && hasUserAutoAnswerPermission();
}
// The user's side and the company's side must both be on; a missing user setting ends the check
// before the company is read.
bool UserBloc::isVoicemailDropEnabled() const {
    const auto s = userSettings();
    if (!s || !s->voicemailDrop || !s->voicemailDrop->enabled.value_or(false))
        return false;
    return settingOn(companySettings(company()), &Settings::voicemailDrop);
}
// The text is returned whether or not the consent is switched on; ask
// hasCompanyCallRecordingConsent() for that.
std::optional<std::string> UserBloc::companyCallRecordingConsentMessage() const {
    const auto c = companySettings(company());
    return c && c->callRecordingConsent ? c->callRecordingConsent->message : std::nullopt;
}
bool UserBloc::hasAutoDetectLangForTranscription() const {
    return settingOn(companySettings(company()), &Settings::autoDetectLangForTranscription);
}
bool UserBloc::canPauseResume() const {
    return settingOn(userSettings(), &user::UserSettings::pauseResumeControls);
}
bool UserBloc::userAutoCallRecording() const {
    return settingOn(userSettings(), &user::UserSettings::autoCallRecording);
}
// Letter case is ignored, so "DESKPHONE" and "DeskPhone" both match. With no device stored, this
// and the softphone check are both false, though the conversion writes "SOFTPHONE" when the
// service names none.
bool UserBloc::isDeskPhoneC2CDefaultDevice() const {
    const auto s = userSettings();
    return s && s->c2cOutboundCallDevice && ascii::lower(*s->c2cOutboundCallDevice) == "deskphone";
}
bool UserBloc::isSoftPhoneC2CDefaultDevice() const {
    const auto s = userSettings();
    return s && s->c2cOutboundCallDevice && ascii::lower(*s->c2cOutboundCallDevice) == "softphone";
}
bool UserBloc::notesInCrm() const {
    const auto s = userSettings();
    return s && s->crmLocationForNotesInSoftphone &&
           ascii::lower(*s->crmLocationForNotesInSoftphone) == "crm" &&
           s->crmNotesAndCategoriesInSoftphone.value_or(false);
}
bool UserBloc::crmOpenDeeplinkEnabled() const {
    return settingOn(userSettings(), &user::UserSettings::crmOpenDeeplinkWhenCallingInSoftphone);
}
// Only a stored false turns a direction off: missing settings, a missing V2 record or a missing
// flag all read as true. The general switch is tested separately, in
// shouldOpenCrmDeeplinkForDirection().
bool UserBloc::crmOpenDeeplinkInbound() const {
    const auto s = userSettings();
    if (!s || !s->crmOpenDeeplinkWhenCallingInSoftphoneV2)
        return true;
    return s->crmOpenDeeplinkWhenCallingInSoftphoneV2->inbound.value_or(true);
}
bool UserBloc::crmOpenDeeplinkOutbound() const {
    const auto s = userSettings();
    if (!s || !s->crmOpenDeeplinkWhenCallingInSoftphoneV2)
        return true;
    return s->crmOpenDeeplinkWhenCallingInSoftphoneV2->outbound.value_or(true);
}
// The general switch comes first and the direction can only narrow it. With the switch on and V2
// holding inbound false and no outbound, an incoming call gives false and an outgoing one true.
bool UserBloc::shouldOpenCrmDeeplinkForDirection(bool isInbound) const {
    if (!crmOpenDeeplinkEnabled())
        return false;
    return isInbound ? crmOpenDeeplinkInbound() : crmOpenDeeplinkOutbound();
}
bool UserBloc::isAccessToCrmContactsFromSettingsOrPlanRestriction() const {
    return isAccessToCRMContacts() &&
           !FeatureRestrictions::isPlanLevelRestriction(*this, RestrictedFeature::crmContacts);
}
std::optional<user::Product> UserBloc::product() const {
    auto user = storedUser();
    return user ? user->product : std::nullopt;
}
// The fallback covers a missing product and a missing name; a name that is present but empty is
// returned as it is.
std::string UserBloc::productName() const {
    auto p = product();
    return p && p->name ? *p->name : std::string("Starter");
}

// An absent locale and "System Default" go straight to the platform's locale. An empty one asks
// the company first and falls back to the platform only if the company has none. Anything else is
// returned unchanged.
std::string UserBloc::sourceLocale() const {
    const auto platform = [] {
        // The platformLocale hook, when set, replaces Qt's answer. Qt writes "en_US" where this
        // method returns "en-US", hence the replacement; a locale taken from the user or company
        // is not rewritten.
        std::string name =
            platformLocale ? platformLocale() : QLocale::system().name().toStdString();
        std::replace(name.begin(), name.end(), '_', '-');
        return name;
    };
    const auto s = userSettings();
    if (!s || !s->locale)
        return platform();
    if (s->locale->empty()) {
        const auto c = company();
        if (c && c->locale)
            return *c->locale;
        return platform();
    }
    if (*s->locale == "System Default")
        return platform();
    return *s->locale;
}

}  // namespace vennari
