// What the call details page and its slide-up panels (call summary, transcription, earlier
// calls, and the historical summary of a live call's party) are built from: the clock, the
// local store of summary feedback, how the data source is made, and the window's outside calls
// (navigation, make-call, clipboard, toast, analytics, opening a panel). The open page
// registers its state holder here as the host that the panels work on. The scope also keeps
// the application shell's last historical-summary answer, which outlives the panel that shows
// it. Attached to the window's QML engine; UI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/state/engine_scope.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/historical_summary.h"
#include "app/features/call_details/bloc/assistant_row_cubit.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/notes/data/auto_note_use_case.h"
#include "platform/clock/clock.h"

class QQmlEngine;

namespace vennari {
class AppStorage;
class UserStateReader;
}  // namespace vennari

namespace vennari::call_details {

class CallDetailsBloc;
class CallDetailsRemoteDatasource;

// The AI AutoNote panel reads the call's accepted note (or, from a link, the call's note).
enum class CallDetailsPanel { summary, transcription, earlierCalls, autoNote };

// A member left empty reads as false, empty or does nothing; a control whose hook is empty is
// not offered.
struct CallDetailsHooks {
    std::function<std::unique_ptr<CallDetailsRemoteDatasource>()> makeData;
    // The signed-in user's id, as stored.
    std::function<std::string()> ownUserId;
    // The live-call feed: its events about the shown call tell when the recording is stored.
    BroadcastStream<graphql::LiveCallResult>* liveCalls = nullptr;
    // What the user's settings and plan allow here, read afresh (callDetailsRights); empty:
    // nothing is asked for or offered that needs a right.
    std::function<CallDetailsRights()> rights;
    // The user ids whose earlier summaries are asked for: the application's one rule (the
    // user's own id unless the user is an agent).
    std::function<std::vector<std::string>()> summaryUserIds;
    // Places a call to the participant map (the call state holder's make-call, as the dial pad
    // does: a live call is never reset) and shows the keypad.
    std::function<void(const nlohmann::ordered_json& participant)> call;
    // The participant's other actions: a conversation with the number (the user's SMS right
    // decides), the contact's page, and the number's default-contact picker (offered while
    // the plan has CRM contacts).
    std::function<bool()> hasSmsPermission;
    std::function<void(const std::string& number, const std::string& contactId,
                       const std::string& contactName)>
        openConversation;
    std::function<void(const std::string& location, const nlohmann::ordered_json& extra)> push;
    std::function<bool()> crmContactsRestricted;
    std::function<void(const std::string& number, const std::string& contactId)> openDefaultContact;
    std::function<void(const std::string& text)> copyText;
    std::function<void(const std::string& text)> toast;
    std::function<void(const std::string& event, const nlohmann::ordered_json& properties)> track;
    std::function<void(const std::string& name)> screen;
    std::function<void()> back;
    // The extra map of the location shown now.
    std::function<nlohmann::ordered_json()> routeExtra;
    // Tells `onAgain` each later map the page opened with `page` is asked for with, also one
    // equal to the map shown (the same link again); another call's map makes another page.
    std::function<Subscription(const nlohmann::ordered_json& page,
                               std::function<void(const nlohmann::ordered_json&)> onAgain)>
        listenAskedAgain;
    // Opens one of the slide-up panels on the shown call.
    std::function<void(CallDetailsPanel panel, const Call& call)> openPanel;
    // The application shell's historical-summary requests and answers, as it publishes them:
    // the listener hears none for a request, then the list (newest first) for its answer.
    using SummariesListener =
        std::function<void(std::optional<std::vector<HistoricalSummary>> answer)>;
    std::function<Subscription(SummariesListener onSummaries)> listenSummaries;
    // The assistant's results of a finished call, for its row (its clock and the page's
    // recording are filled in by the page); the row is offered only with both hooks.
    std::function<AssistantRowPorts()> assistantPorts;
    // Opens the assistant's side panel on the call: its contact and number, and the call.
    std::function<void(const AssistantRowRecord& record, const AssistantRowCall& call)>
        openAssistant;
    // Whether the assistant is on for the user and the company; off, the row's View shows the
    // notice that says so instead of the panel.
    std::function<bool()> assistantEnabled;
    // The AI AutoNote's operations; the row is offered only with them. Its rights: the user
    // and the company have AI AutoNote, and both have call recording.
    std::optional<notes::AutoNoteUseCase> autoNotes;
    std::function<bool()> autoNoteFeature;
    std::function<bool()> recordingFeature;
    // Closes the slide-up panel.
    std::function<void()> dismissPanel;
    // The header's feedback button: whether the settings ask for a rating of this call, and the
    // rating sheet opened on it.
    std::function<bool(const Call&)> feedbackOffered;
    std::function<void(const Call&)> submitFeedback;
    // Saves the recording at `url` in the user's Downloads folder as `name` + ".wav"; the
    // folder it went to, or none when it failed. And the folder opened in the file manager.
    std::function<QCoro::Task<std::optional<std::string>>(std::string url, std::string name)>
        downloadRecording;
    std::function<void(const std::string& folder)> showFolder;
    // The CRM entity type of a contact ("ClientContact"), from the store first, then the
    // service; none when it has none or cannot be read.
    std::function<QCoro::Task<std::optional<std::string>>(std::string contactId)> contactEntity;
    // A notice that waits for its "Ok" (4 s at most): the copies' confirmations.
    std::function<void(const std::string& text)> notice;
    // The notes panel saved a note; listened to while a page is open.
    std::function<Subscription(std::function<void(const PanelSavedNote&)>)> listenNoteSaved;
    // Offers the rating of the call a note was saved for, unless a call is connected now.
    std::function<void(const std::string& platformCallId, const std::string& cdrCallId)>
        offerRatingAfterNote;
};

// The rights of the signed-in user as the user state holder has them stored.
CallDetailsRights callDetailsRights(const UserStateReader& user);

// The notice of a summary link on a plan without the call summary.
inline constexpr const char* kSummaryPlanNotice =
    "The Call Summary feature is not a part of your subscription plan. Please contact your "
    "administrator to upgrade your subscription.";

class CallDetailsScope : public QObject, public EngineScope<CallDetailsScope> {
    Q_OBJECT
public:
    // `clock` and `storage` must outlive the scope.
    CallDetailsScope(Clock& clock, AppStorage& storage, CallDetailsHooks hooks);
    ~CallDetailsScope() override;

    Clock& clock() { return _clock; }
    AppStorage& storage() { return _storage; }
    const CallDetailsHooks& hooks() const { return _hooks; }
    std::unique_ptr<CallDetailsRemoteDatasource> makeData() const;

    // The open page's state holder; a page unregisters only its own.
    CallDetailsBloc* host() const { return _host; }
    void setHost(CallDetailsBloc* bloc);
    void clearHost(CallDetailsBloc* bloc);

    // How the AI AutoNote panel was last asked for: "view" or "fromDeeplink".
    const std::string& autoNotePanelMode() const { return _autoNotePanelMode; }
    void setAutoNotePanelMode(std::string mode) { _autoNotePanelMode = std::move(mode); }

    void track(const std::string& event,
               nlohmann::ordered_json properties = nlohmann::ordered_json::object()) const;

    // The shell's historical summaries: none asked yet, asked and not answered, or answered.
    enum class SummariesStatus { none, loading, loaded };
    SummariesStatus summariesStatus() const { return _summariesStatus; }
    const std::vector<HistoricalSummary>& summaries() const { return _summaries; }

signals:
    void hostChanged();
    void summariesChanged();

private:
    Clock& _clock;
    AppStorage& _storage;
    CallDetailsHooks _hooks;
    CallDetailsBloc* _host = nullptr;
    SummariesStatus _summariesStatus = SummariesStatus::none;
    std::vector<HistoricalSummary> _summaries;
    Subscription _summariesFeed;
    std::string _autoNotePanelMode = "view";
};

}  // namespace vennari::call_details
