// The call state holder's ports bound to the application's own state holders: what it asks of
// the signed-in user (UserBloc), the failures it shows (AppBloc), and the user records that
// start the call layer. UI thread; the bound holders outlive these objects.
#pragma once

#include <functional>
#include <string>

#include "app/core/state/subscription.h"
#include "app/features/dial/bloc/call/call_bloc_ports.h"
#include "app/features/dial/bloc/call/user_bloc_recording_rights.h"

namespace vennari {
class AppBloc;
}  // namespace vennari

namespace vennari::callbloc {

class CallBloc;

class UserBlocCallFacts final : public UserBlocRecordingRights<CallUserFacts> {
public:
    using UserBlocRecordingRights::UserBlocRecordingRights;
    std::string userId() const override;
    std::string fullName() const override;
    std::string extension() const override;
    std::string defaultOutboundCallerId() const override;
    std::string crmLocationForNotesInSoftphone() const override;
    bool crmNotesAndCategoriesInSoftphone() const override;
    bool hasAutoAnswerFeaturePermission() const override;
    bool isDeskPhoneC2CDefaultDevice() const override;
    bool isSoftPhoneC2CDefaultDevice() const override;
    bool isVoicemailDropEnabled() const override;
    bool isKestraCallEnabled() const override;
    bool shouldOpenCrmDeeplinkForDirection(bool isInbound) const override;
    bool notesInCrm() const override;
    // Restricted for the user or for the plan.
    bool crmContactsRestricted() const override;
    bool isAccessToCRMContacts() const override;
    bool crmContactsPlanRestricted() const override;
};

class AppBlocCallEvents final : public CallAppEvents {
public:
    // `toast` shows the holder's notices (null: none are shown).
    AppBlocCallEvents(AppBloc& app, std::function<void(const std::string& text)> toast)
        : _app(app), _toast(std::move(toast)) {}
    void showCallFailed(const std::string& message, const std::string& callId,
                        bool plainMessage) override;
    // A notice only: unlike a failed call it is no state of the application state holder, so
    // the panel that is open stays up.
    void showToast(const std::string& text) override;
    void openAdd2CallPanel(const std::string& callId) override;
    void openTransferPanel(const std::string& callId) override;
    void openNotePanel(const CallNotePanel& panel) override;
    // The assistant's panel asks for the earlier calls' summaries with it.
    void openAiAssistPanel(const std::string& contactId, const std::string& phoneNumber) override;
    void openKeypadPanel(const std::string& callId) override;
    void openParticipantsPanel(const std::string& callId) override;

private:
    AppBloc& _app;
    std::function<void(const std::string& text)> _toast;
};

// The screens after a call: the assistant panel's visibility flag, the call-details page through
// the shell's navigation (`openCallDetails`, null: not opened) and the application state
// holder's notes panel and rating offer.
class AppPostCallScreens final : public PostCallScreens {
public:
    AppPostCallScreens(AppBloc& app, std::function<void(Json)> openCallDetails)
        : _app(app), _openCallDetails(std::move(openCallDetails)) {}
    bool assistantPanelVisible() const override;
    void openCallDetails(Json arguments) override;
    void showNotes(NotePrompt prompt) override;
    void offerRating(RatingPrompt prompt) override;

private:
    AppBloc& _app;
    std::function<void(Json)> _openCallDetails;
};

// Hands every fetched user record with its SIP account to the call state holder, which starts
// the call layer once.
Subscription followUserRecords(UserBloc& user, CallBloc& calls);

}  // namespace vennari::callbloc
