/*
 * Adapts the application's own state holders to the interfaces the call layer works with.
 * Questions about the user are answered from UserBloc at the moment they are asked, and nothing is
 * cached here. Requests for panels and notices go the other way, as AppBloc events or through
 * callbacks that may be empty. followUserRecords() links the two sides by passing fetched users on
 * to the call bloc.
 */
#include "app/features/dial/bloc/call/app_bindings.h"

#include "app/bloc/app_bloc.h"
#include "app/bloc/kestra_panel_visibility.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/dial/bloc/call/call_bloc.h"

namespace vennari::callbloc {

// The stored user is fetched anew on each call, so a changed record shows at the next question.
// With no stored user the answer is an empty string, as in the text getters below, so callers
// cannot tell "no user" from "no value".
std::string UserBlocCallFacts::userId() const {
    auto user = _user.storedUser();
    return user ? user->id : "";
}
std::string UserBlocCallFacts::fullName() const {
    auto user = _user.storedUser();
    return user ? user->fullName() : "";
}
std::string UserBlocCallFacts::extension() const {
    auto user = _user.storedUser();
    return user ? user->extension : "";
}
std::string UserBlocCallFacts::defaultOutboundCallerId() const {
    auto user = _user.storedUser();
    return user ? user->defaultOutboundCallerId.value_or("") : "";
}
// The user, the settings and the value itself can each be absent; all three cases give an empty
// string.
std::string UserBlocCallFacts::crmLocationForNotesInSoftphone() const {
    auto user = _user.storedUser();
    return user && user->userSettings
               ? user->userSettings->crmLocationForNotesInSoftphone.value_or("")
               : "";
}
// True only when the setting is present and on; no user, no settings or an unset value count as
// off.
bool UserBlocCallFacts::crmNotesAndCategoriesInSoftphone() const {
    auto user = _user.storedUser();
    return user && user->userSettings &&
           user->userSettings->crmNotesAndCategoriesInSoftphone.value_or(false);
}
bool UserBlocCallFacts::hasAutoAnswerFeaturePermission() const {
    return _user.hasAutoAnswerFeaturePermission();
}
bool UserBlocCallFacts::isDeskPhoneC2CDefaultDevice() const {
    return _user.isDeskPhoneC2CDefaultDevice();
}
bool UserBlocCallFacts::isSoftPhoneC2CDefaultDevice() const {
    return _user.isSoftPhoneC2CDefaultDevice();
}
bool UserBlocCallFacts::isVoicemailDropEnabled() const {
    return _user.isVoicemailDropEnabled();
}
bool UserBlocCallFacts::isKestraCallEnabled() const {
    return _user.isKestraCallEnabled();
}
bool UserBlocCallFacts::shouldOpenCrmDeeplinkForDirection(bool isInbound) const {
    return _user.shouldOpenCrmDeeplinkForDirection(isInbound);
}
bool UserBlocCallFacts::notesInCrm() const {
    return _user.notesInCrm();
}
// Covers both kinds of restriction: when crmContactsPlanRestricted() is true this is true as well,
// but a restriction on the user alone shows only here.
bool UserBlocCallFacts::crmContactsRestricted() const {
    return FeatureRestrictions::isFeatureRestricted(_user, RestrictedFeature::crmContacts) ||
           FeatureRestrictions::isPlanLevelRestriction(_user, RestrictedFeature::crmContacts);
}
bool UserBlocCallFacts::isAccessToCRMContacts() const {
    return _user.isAccessToCRMContacts();
}
bool UserBlocCallFacts::crmContactsPlanRestricted() const {
    return FeatureRestrictions::isPlanLevelRestriction(_user, RestrictedFeature::crmContacts);
}

void AppBlocCallEvents::showCallFailed(const std::string& message, const std::string& callId,
                                       bool plainMessage) {
    _app.add(AppShowCallFailedEvent{message, callId, plainMessage});
}
// Calling an empty std::function throws, so the notice is dropped when no callback was given.
void AppBlocCallEvents::showToast(const std::string& text) {
    if (_toast)
        _toast(text);
}

void AppBlocCallEvents::openAdd2CallPanel(const std::string& callId) {
    _app.add(AppShowAdd2CallSlidingBoxEvent{callId});
}
void AppBlocCallEvents::openTransferPanel(const std::string& callId) {
    _app.add(AppShowTransferCallEvent{callId});
}
void AppBlocCallEvents::openNotePanel(const CallNotePanel& p) {
    // The values are matched by position, so their order here must follow the event's members.
    _app.add(AppShowNoteSlidingBoxEvent{p.lumoraCallId, p.cdrCallId, p.contactId, p.phoneNumber,
                                        p.entity, p.isRecording});
}
void AppBlocCallEvents::openAiAssistPanel(const std::string& contactId,
                                          const std::string& phoneNumber) {
    // The panel is opened first and the summaries are requested second, both for the same contact
    // and number.
    _app.add(AppShowAiAssistSlidingBoxEvent{contactId, phoneNumber});
    _app.add(AppRequestHistoricalSummaryEvent{contactId, phoneNumber});
}
void AppBlocCallEvents::openKeypadPanel(const std::string& callId) {
    _app.add(AppShowSlidingBoxKeyboardEvent{callId});
}
void AppBlocCallEvents::openParticipantsPanel(const std::string& callId) {
    _app.add(AppShowSlidingParticipantsEvent{callId});
}

bool AppPostCallScreens::assistantPanelVisible() const {
    return kestra_panel_visibility::visible();
}
// With no callback the arguments are simply dropped and no page opens.
void AppPostCallScreens::openCallDetails(Json arguments) {
    if (_openCallDetails)
        _openCallDetails(std::move(arguments));
}
void AppPostCallScreens::showNotes(NotePrompt p) {
    // Reuses the panel mapping above, so a note opened after a call carries the same values as one
    // opened during it. The null toast does no harm, as openNotePanel() uses only the AppBloc.
    AppBlocCallEvents(_app, nullptr).openNotePanel(p);
}
void AppPostCallScreens::offerRating(RatingPrompt p) {
    _app.add(AppMaybeShowCallRatingEvent{p.callId, p.rating, p.callDurationSec, false, false});
}

// The listener holds a reference to the call bloc, so that bloc must live as long as the
// subscription can still deliver states.
Subscription followUserRecords(UserBloc& user, CallBloc& calls) {
    return user.listen([&calls](const UserState& state) {
        // Both tests are needed: a fetched state may lack a user, and a state with a user may not
        // be a fetched one.
        if (state.isFetched() && state.user)
            calls.userFetched(state.credentials);
    });
}

}  // namespace vennari::callbloc
