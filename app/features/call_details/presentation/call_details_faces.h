// The QML faces of the call details page and of its three slide-up panels. The page's face
// owns the page's CallDetailsBloc for the page's life and registers it with the scope as the
// host the panels work on; a panel's face follows whichever page is open. UI thread; owned by
// the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "app/components/row_list_model.h"
#include "app/core/state/scoped_face.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/call.h"
#include "app/entities/models/historical_summary.h"
#include "app/entities/models/transcribed_paragraph.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "app/features/call_details/presentation/followed_host.h"
#include "app/utils/date_time_text.h"
#include "platform/clock/clock.h"

namespace vennari::call_details {

class AssistantRowCubit;
class CallDetailsBloc;
class CallDetailsRemoteDatasource;
struct CallDetailsState;
struct PanelSavedNote;

struct EarlierSummary;
// An earlier call's summary as the historical-summary entry its panel lines are made of.
HistoricalSummary historicalSummaryOf(const EarlierSummary& earlier);
// The earlier calls' summaries as they are copied: for each, its date, a line feed, its time
// and agent ("3:05 pm | Alex Morgan"), a line feed and its text; an empty line between two.
std::string earlierCallsText(const std::vector<EarlierSummary>& summaries);

// The "call_summary_feedback" event's properties for a feedback on `call` by `userId`: feedback,
// call_id, user_data_call_id, user_id, contact_id, interaction_id, call_duration_sec,
// from_call_details, platform and app_version, in that order, each only when it has a value.
nlohmann::ordered_json summaryFeedbackProperties(const Call& call, bool positive,
                                                 const std::string& userId,
                                                 const std::string& appVersion);

// A transcription as it is copied: for each paragraph "Speaker N,  HH:mm:ss" (local time of the
// call's start plus the paragraph's start), a line break and its sentences joined by blanks;
// paragraphs apart by one empty line, nothing after the last.
std::string transcriptionText(const std::vector<TranscribedParagraph>& paragraphs,
                              DateTime callStart);

// The page: its status (Status), the header, the participants card, the recording, the insights
// rows and the note.
class CallDetailsFace : public vennari::ScopedFace, public vennari::ScopeOf<CallDetailsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallDetails)
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY stateChanged)
    // The participants card.
    Q_PROPERTY(QString participantName READ participantName NOTIFY stateChanged)
    Q_PROPERTY(QString participantInitials READ participantInitials NOTIFY stateChanged)
    // Above the name: the CRM entity type of the participant's contact, words spaced ("Client
    // Contact"), or "Call Participant" while none is known.
    Q_PROPERTY(QString participantType READ participantType NOTIFY stateChanged)
    Q_PROPERTY(QString participantNumber READ participantNumber NOTIFY stateChanged)
    Q_PROPERTY(QString callType READ callType NOTIFY stateChanged)
    // The arrow before the number: the kit's "missed", "inbound" or "outbound" icon, and the
    // word a screen reader says for it ("Missed", "Inbound", "Outbound").
    Q_PROPERTY(Direction direction READ direction NOTIFY stateChanged)
    Q_PROPERTY(QString directionIcon READ directionIcon NOTIFY stateChanged)
    Q_PROPERTY(QString directionText READ directionText NOTIFY stateChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY stateChanged)
    Q_PROPERTY(bool agentShown READ agentShown NOTIFY stateChanged)
    Q_PROPERTY(QString agentName READ agentName NOTIFY stateChanged)
    Q_PROPERTY(QString agentInitials READ agentInitials NOTIFY stateChanged)
    Q_PROPERTY(QString agentNumber READ agentNumber NOTIFY stateChanged)
    Q_PROPERTY(QString identifier READ identifier NOTIFY stateChanged)
    // "Interaction ID" for a queue call, else "Call ID".
    Q_PROPERTY(QString identifierLabel READ identifierLabel NOTIFY stateChanged)
    // The copy button's name for screen readers: "Copy interaction ID" or "Copy call ID".
    Q_PROPERTY(QString copyIdentifierName READ copyIdentifierName NOTIFY stateChanged)
    // A queue call's queue name in upper case, or empty.
    Q_PROPERTY(QString queueChip READ queueChip NOTIFY stateChanged)
    // A desk-phone call with a length: the agent's "Deskphone" pill, and its phone type.
    Q_PROPERTY(bool deskphoneShown READ deskphoneShown NOTIFY stateChanged)
    Q_PROPERTY(QString phoneTypeText READ phoneTypeText NOTIFY stateChanged)
    Q_PROPERTY(bool canCall READ canCall NOTIFY stateChanged)
    Q_PROPERTY(bool canCopyNumber READ canCopyNumber NOTIFY stateChanged)
    Q_PROPERTY(bool canMessage READ canMessage NOTIFY stateChanged)
    Q_PROPERTY(bool canOpenContact READ canOpenContact NOTIFY stateChanged)
    Q_PROPERTY(bool canAssign READ canAssign NOTIFY stateChanged)
    // The recording: shown, or the consent-declined row; its status ("loading", "producing"
    // (announced, still being stored), "ready", "unavailable") and the address the player
    // plays.
    // The header's "Submit Feedback" button.
    Q_PROPERTY(bool feedbackShown READ feedbackShown NOTIFY stateChanged)
    Q_PROPERTY(bool recordingShown READ recordingShown NOTIFY stateChanged)
    Q_PROPERTY(bool consentDeclined READ consentDeclined NOTIFY stateChanged)
    Q_PROPERTY(Section recordingStatus READ recordingStatus NOTIFY stateChanged)
    // Why the recording is unavailable ("No recording available for this call"), or empty.
    Q_PROPERTY(QString recordingError READ recordingError NOTIFY stateChanged)
    Q_PROPERTY(QString audioUrl READ audioUrl NOTIFY stateChanged)
    // The recording's length ("03:05"), once known, else empty; the caller's consent answer
    // ("received", "declined") when the call has one, else empty.
    Q_PROPERTY(QString recordingLength READ recordingLength NOTIFY stateChanged)
    // The note's category, and when it was written ("Dec 17, 10:05 AM"); empty when none.
    Q_PROPERTY(QString noteCategory READ noteCategory NOTIFY stateChanged)
    Q_PROPERTY(QString noteTime READ noteTime NOTIFY stateChanged)
    // The caller's answer to the recording consent question; NoConsent when it was never asked.
    Q_PROPERTY(Consent consentAnswer READ consentAnswer NOTIFY stateChanged)
    // The recording's download: offered, and where it is (Completed: its dialog shows).
    Q_PROPERTY(bool downloadOffered READ downloadOffered NOTIFY stateChanged)
    Q_PROPERTY(Download downloadStatus READ downloadStatus NOTIFY stateChanged)
    // "Your call recording has been downloaded successfully." (or voicemail).
    Q_PROPERTY(QString downloadMessage READ downloadMessage NOTIFY stateChanged)
    // The summary and transcription rows: "loading" while asked for or produced, "ready"
    // (View) or "request" (Request: not asked yet, or the service had none). A row can be
    // tapped once the recording plays (its length is known) and the user may ask for it.
    Q_PROPERTY(bool insightsShown READ insightsShown NOTIFY stateChanged)
    Q_PROPERTY(RowStatus summaryStatus READ summaryStatus NOTIFY stateChanged)
    Q_PROPERTY(RowStatus transcriptionStatus READ transcriptionStatus NOTIFY stateChanged)
    Q_PROPERTY(bool summaryEnabled READ summaryEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool transcriptionEnabled READ transcriptionEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString transcriptionButton READ transcriptionButton NOTIFY stateChanged)
    Q_PROPERTY(bool earlierOffered READ earlierOffered NOTIFY stateChanged)
    // The plan lacks the call summary: its rows are greyed and answer taps with the plan notice.
    Q_PROPERTY(bool summaryPlanRestricted READ summaryPlanRestricted NOTIFY stateChanged)
    // The user and the company have the call summary: earlier calls' summaries can be asked for.
    Q_PROPERTY(bool earlierAllowed READ earlierAllowed NOTIFY stateChanged)
    // The rows' buttons: "View" once the summary is there (the earlier summaries were read),
    // else "Request".
    Q_PROPERTY(QString summaryButton READ summaryButton NOTIFY stateChanged)
    Q_PROPERTY(QString earlierButton READ earlierButton NOTIFY stateChanged)
    Q_PROPERTY(bool panelsOffered READ panelsOffered NOTIFY stateChanged)
    // The assistant's row: "" (not offered), "inert" (a missed or unrecorded call),
    // "analyzing", "ready" (View opens the assistant on the call) or "failed" with its pill.
    Q_PROPERTY(AssistantPhase assistantPhase READ assistantPhase NOTIFY stateChanged)
    Q_PROPERTY(QString assistantFailure READ assistantFailure NOTIFY stateChanged)
    // The note: "loading", "ready" (with text), "empty" or "unavailable"; "" for a missed call.
    Q_PROPERTY(Section noteStatus READ noteStatus NOTIFY stateChanged)
    Q_PROPERTY(QString noteText READ noteText NOTIFY stateChanged)
    // An abandoned queue call: the voicemail body (its recording titled "VOICEMAIL RECORDING",
    // the missed call's voicemail transcription row) replaces the insights and the note. The
    // row is "ready" (View), "loading" while the text is read, or "unavailable".
    Q_PROPERTY(bool abandoned READ abandoned NOTIFY stateChanged)
    Q_PROPERTY(QString recordingTitle READ recordingTitle NOTIFY stateChanged)
    Q_PROPERTY(RowStatus voicemailStatus READ voicemailStatus NOTIFY stateChanged)
public:
    // Loading until the call is there; Denied: the user may not see this call's details.
    enum Status { Loading, Loaded, Error, Denied };
    Q_ENUM(Status)
    enum Download { DownloadIdle, Downloading, DownloadCompleted, DownloadFailed };
    Q_ENUM(Download)
    enum Consent { NoConsent, ConsentReceived, ConsentDeclined };
    Q_ENUM(Consent)
    // A section of the page (the recording, the note): Hidden where the call has none to show
    // (a missed call's note), Empty for a note that is there but blank.
    enum Section {
        SectionHidden,
        SectionLoading,
        SectionProducing,
        SectionReady,
        SectionEmpty,
        SectionUnavailable
    };
    Q_ENUM(Section)
    // An insights row (summary, transcription, earlier calls, voicemail): a spinner, a line saying
    // the service is still producing it or has none, or its button ("View" or "Request").
    enum RowStatus { RowLoading, RowProducing, RowReady, RowRequest, RowUnavailable };
    Q_ENUM(RowStatus)
    enum AssistantPhase {
        AssistantHidden,
        AssistantInert,
        AssistantAnalyzing,
        AssistantReady,
        AssistantFailed
    };
    Q_ENUM(AssistantPhase)
    // The shown call's direction (its arrow and the arrow's colour): missed first, then inbound,
    // else outbound; none without a call.
    enum Direction { NoDirection, Missed, Inbound, Outbound };
    Q_ENUM(Direction)
    explicit CallDetailsFace(QObject* parent = nullptr);
    ~CallDetailsFace() override;
    void build(CallDetailsScope& scope) override;

    Status status() const;
    QString errorText() const;
    QString title() const;
    QString dateLine() const;
    QString participantName() const;
    QString participantInitials() const;
    QString participantType() const;
    QString participantNumber() const;
    QString callType() const;
    Direction direction() const;
    QString directionIcon() const;
    QString directionText() const;
    QString durationText() const;
    bool agentShown() const;
    QString agentName() const;
    QString agentInitials() const;
    QString agentNumber() const;
    QString identifier() const;
    QString identifierLabel() const;
    QString copyIdentifierName() const;
    QString queueChip() const;
    bool deskphoneShown() const;
    QString phoneTypeText() const;
    bool canCall() const;
    bool canCopyNumber() const;
    bool canMessage() const;
    bool canOpenContact() const;
    bool canAssign() const;
    bool feedbackShown() const;
    bool recordingShown() const;
    bool consentDeclined() const;
    Section recordingStatus() const;
    QString recordingError() const;
    QString recordingLength() const;
    QString noteCategory() const;
    QString noteTime() const;
    Consent consentAnswer() const;
    bool downloadOffered() const;
    Download downloadStatus() const { return _downloadStatus; }
    QString downloadMessage() const;
    QString audioUrl() const;
    bool insightsShown() const;
    RowStatus summaryStatus() const;
    RowStatus transcriptionStatus() const;
    bool earlierOffered() const;
    bool summaryPlanRestricted() const;
    bool earlierAllowed() const;
    QString summaryButton() const;
    QString transcriptionButton() const;
    bool recordingReady() const;
    bool summaryEnabled() const;
    bool transcriptionEnabled() const;
    QString earlierButton() const;
    bool panelsOffered() const;
    AssistantPhase assistantPhase() const;
    QString assistantFailure() const;
    Section noteStatus() const;
    QString noteText() const;
    bool abandoned() const;
    QString recordingTitle() const;
    RowStatus voicemailStatus() const;

    Q_INVOKABLE void back();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void makeCall();
    Q_INVOKABLE void copyNumber();
    Q_INVOKABLE void sendMessage();
    Q_INVOKABLE void openContact();
    Q_INVOKABLE void assignContact();
    Q_INVOKABLE void copyIdentifier();
    Q_INVOKABLE void openSummary();
    Q_INVOKABLE void openTranscription();
    Q_INVOKABLE void openEarlierCalls();
    Q_INVOKABLE void openAssistant();
    Q_INVOKABLE void played();
    Q_INVOKABLE void submitFeedback();
    Q_INVOKABLE void download();
    // The download dialog: "Show File" opens the folder, "Cancel" closes it.
    Q_INVOKABLE void showDownloadedFile();
    Q_INVOKABLE void closeDownloadDialog();
    // The player learned the recording's length, in seconds.
    Q_INVOKABLE void lengthKnown(double seconds);
    // Reads the voicemail's transcription and opens it in the transcription panel.
    Q_INVOKABLE void openVoicemailTranscription();

    CallDetailsBloc* bloc() { return _bloc.get(); }

signals:
    // The assistant's row of an account without the assistant: the view shows the notice.
    void assistantDisabled();

private:
    const CallDetailsState* shown() const;
    // The call on the page; null until it is there.
    const Call* shownCall() const;
    void noteSaved(const PanelSavedNote& saved);
    // Loads the page's call from a route map, and opens the panel a link's map asks for.
    void load(const Json& arguments);
    void openLinkPanel(CallDetailsPanel panel, const CallDetailsState& state);
    void startAssistantRow();
    // The number the participant's actions use; empty when none.
    std::string participantDial() const;
    // The mapped contact's id; empty when none.
    std::string mappedContactId() const;

    std::unique_ptr<CallDetailsRemoteDatasource> _data;
    std::unique_ptr<CallDetailsBloc> _bloc;
    // The assistant's row, fed the page's call once it shows.
    std::unique_ptr<AssistantRowCubit> _assistant;
    Subscription _assistantStates;
    Subscription _assistantCall;
    // The participant's contact whose entity type was asked for, and the type it has.
    Subscription _entityLookup;
    std::string _entityContactId;
    std::string _entityType;
    QCoro::Task<> lookUpEntity(std::string contactId);
    QString _arguments;  // the route map the page loaded, as JSON text
    // A link's asked panel, opened once its call shows.
    Subscription _linkPanel;
    // The page asked for again with another map.
    Subscription _askedAgain;
    Subscription _notesSaved;
    Download _downloadStatus = DownloadIdle;
    std::string _downloadedFolder;
    QCoro::Task<> runDownload(std::string url, std::string name);
    bool _linkPanelOpened = false;
    // The voicemail transcription asked for: its panel opens, or a toast says there is none,
    // when the read ends.
    Subscription _voicemailRead;
};

// One of the slide-up panels, by `kind`: "summary" (the summary with its thumbs, once per
// call), "transcription" (the speakers' paragraphs) or "earlier" (earlier calls' summaries).
class CallDetailsPanelFace : public vennari::ScopedFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallDetailsPanel)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY stateChanged)
    // What the panel's section shows; None while no page is open.
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    // The transcription is an abandoned queue call's voicemail: shown without speaker or time
    // lines.
    Q_PROPERTY(bool voicemail READ voicemail NOTIFY stateChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY stateChanged)
    // "", "positive" or "negative": the feedback stored for the call.
    Q_PROPERTY(QString feedback READ feedback NOTIFY stateChanged)
    // The feedback just given, while its confirmation runs (kConfirmation); "" otherwise. It is
    // stored already; `feedback` shows it once the confirmation has run. No thumb takes a tap
    // meanwhile.
    Q_PROPERTY(QString pendingFeedback READ pendingFeedback NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* paragraphs READ paragraphs CONSTANT)
    Q_PROPERTY(QAbstractListModel* earlierCalls READ earlierCalls CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
public:
    enum Status { None, Loading, Producing, Ready, Unavailable };
    Q_ENUM(Status)
    // How long a given feedback's confirmation runs: the view's animation of it lasts as long
    // (Theme.durationSummaryFeedback).
    static constexpr auto kConfirmation = std::chrono::milliseconds(1400);
    explicit CallDetailsPanelFace(QObject* parent = nullptr);
    bool available() const override { return _scope != nullptr; }
    ~CallDetailsPanelFace() override;
    void complete() override;

    QString kind() const { return _kind; }
    bool voicemail() const;
    void setKind(const QString& kind);
    Status status() const;
    QString summaryText() const;
    QString feedback() const { return _feedback; }
    QString pendingFeedback() const { return _pending; }
    QAbstractListModel* paragraphs() { return &_paragraphs; }
    QAbstractListModel* earlierCalls() { return &_earlier; }
    int count() const;

    Q_INVOKABLE void giveFeedback(bool positive);
    Q_INVOKABLE void copy();

private:
    void refresh();
    const CallDetailsState* shown() const;

    // Ends the confirmation that runs, if any.
    void endConfirmation();
    // The call's stored summary feedback, if any, as the one given (a failed read leaves it).
    void readStoredFeedback(const std::string& cdrCallId);

    CallDetailsScope* _scope = nullptr;
    FollowedHost _followed;
    QString _kind;
    QString _feedback;
    // The feedback being confirmed, the call it was given for, and the end of its confirmation
    // on the scope's clock.
    QString _pending;
    std::string _pendingCallId;
    std::optional<Clock::TimerId> _confirmation;
    RowListModel _paragraphs;
    RowListModel _earlier;
};

}  // namespace vennari::call_details
