// QML faces of the keypad page: CallScope is what the page is built from (the application-wide
// call state holder, the clock, the user's role and the call button's view of the call layer),
// handed to the engine by the start-up or a view test; CallFace is the call state holder's face
// (which body the page shows, the shown party, the call time, the number field) and sends the
// page's events; CallButtonFace colours the call button.
//
// UI thread. The faces are owned by the QML object tree; the scope by the engine it is attached
// to, and what it refers to outlives the engine's objects. No face owns or keeps a call: calls
// are named by id, the call layer owns them.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/core/state/debouncer.h"
#include "app/core/state/engine_scope.h"
#include "app/core/state/scoped_face.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/domain/entities/teammate.h"
#include "app/features/dial/bloc/call/call_state.h"
#include "app/features/dial/presentation/call_screen_rules.h"

class QQmlEngine;

namespace vennari {
class DtmfTones;
}
namespace vennari::callbloc {
class CallBloc;
class RecordingSignalSender;
}  // namespace vennari::callbloc

namespace vennari::dial {

class CallButtonPort;
class MWBBloc;
class CallerIdSource;
class CallRecordingBloc;
class PartyDirectory;
class CallButtonBloc;

// What the call header shows, as the application state holder records it: the call, its first
// participant (JSON), the call's state and the header that shows it.
struct HeaderBadge {
    std::string callId;
    std::string participant;
    std::string callState;
    uint64_t body = 0;
    bool operator==(const HeaderBadge&) const = default;
};

class CallScope : public QObject, public EngineScope<CallScope> {
    Q_OBJECT
public:
    struct Parts {
        callbloc::CallBloc* calls = nullptr;
        Clock* clock = nullptr;
        // The call button's view of the call layer; none: the button stays grey.
        CallButtonPort* button = nullptr;
        // The dial pad's key tones; none: the keys are silent.
        DtmfTones* keyTones = nullptr;
        // The stored user's role; none: "AGENT".
        std::function<std::optional<std::string>()> userRole;
        // The recording control; none: the RECORD tile stays disabled and no banner shows.
        CallRecordingBloc* recording = nullptr;
        // Analytics, with the event's own properties; none: nothing is sent.
        std::function<void(const std::string& event, const Json& properties,
                           const std::string& pageSource)>
            track;
        // The contacts and colleagues of the add-to-call and transfer lists, once the session
        // has them; none: the lists stay empty (the keypad tab still works).
        std::function<PartyDirectory*()> directory;
        // The service's call-participant records (a blind transfer's target); none: not sent.
        callbloc::RecordingSignalSender* participantEvents = nullptr;
        // The user's numbers for the caller-ID selector; none: the selector is not shown.
        CallerIdSource* callerId = nullptr;
        // A supervisor's session controls; none: a supervisor's call has no mode buttons and
        // hangs up as any call.
        MWBBloc* supervisor = nullptr;
        // Opens the audio settings panel; none: nothing offers it.
        std::function<void()> openAudioSettings;
        // Whether the application has a microphone to call with (none while unknown), and the
        // changes of that answer; none: the dial pad never warns.
        std::function<std::optional<bool>()> microphoneAvailable;
        std::function<Subscription(std::function<void()>)> microphoneChanges;
        // Opens the audio settings page; none: the warning offers no way there.
        std::function<void()> openAudioSetup;
        // Brings the keypad tab with the live call's screen forward; none: the call header
        // takes no tap on its name.
        std::function<void()> showCall;
        // Whether the bottom bar's selected tab is the keypad's, and its changes; none: it always
        // is (the keypad page on its own).
        std::function<bool()> keypadTabSelected;
        std::function<Subscription(std::function<void()>)> tabChanges;
        // The first-run audio-setup banner: the stored audio record (none when nothing is
        // stored), whether the banner was used already, and marking it used; none: the banner
        // never shows.
        std::function<std::optional<std::string>()> audioRecord;
        std::function<bool()> audioSetupSeen;
        std::function<void()> markAudioSetupSeen;
        // The stored contact a call's participant stands for; none: no VIEW CONTACT sheet.
        std::function<std::optional<Contact>(const Json& participant)> storedContact;
        // The stored colleague with this extension; none: a typed extension on the add-to-call
        // and transfer keypad goes out as an anonymous party.
        std::function<std::optional<teammates::Teammate>(const std::string& extension)>
            colleagueByExtension;
        // The colleague a call's participant is; none: no COLLEAGUE DETAILS sheet.
        std::function<std::optional<teammates::Teammate>(const Json& participant)> storedTeammate;
        // Whether the application is online, and its changes; none: always online.
        std::function<bool()> online;
        std::function<Subscription(std::function<void()>)> onlineChanges;
        // Puts a text on the clipboard; none: no copy buttons.
        std::function<void(const std::string& text)> copyText;
        // A notice without an action, shown for `duration`.
        std::function<void(const std::string& text, std::chrono::microseconds duration)> toast;
        // The application state holder's record of the badge the call header shows, and its
        // network assessment lowered before the header answers (`declining`: only while no
        // badge or note panel is current there); none: neither.
        std::function<void(const HeaderBadge& badge)> storeCallBadge;
        std::function<void(bool declining)> dismissNetworkAssessment;
    };
    explicit CallScope(Parts parts);

    callbloc::CallBloc& calls() { return *_parts.calls; }
    Clock& clock() { return *_parts.clock; }
    CallButtonPort* button() { return _parts.button; }
    DtmfTones* keyTones() { return _parts.keyTones; }
    CallRecordingBloc* recording() { return _parts.recording; }
    CallerIdSource* callerId() { return _parts.callerId; }
    MWBBloc* supervisor() { return _parts.supervisor; }
    PartyDirectory* directory() { return _parts.directory ? _parts.directory() : nullptr; }
    callbloc::RecordingSignalSender* participantEvents() { return _parts.participantEvents; }
    // Which of the home screen's panels have a view, by the view's name ("NotesPanel",
    // "AiAssistPanel", "KeypadPanel", "ParticipantsPanel", "AudioSettingsPanel"): a control
    // that opens a panel shows only when the panel does. Set by the home screen (a view test
    // sets its own); unset, no panel has a view.
    static void setPanelLookup(std::function<bool(const QString& view)> lookup);
    static bool hasPanel(const QString& view);
    bool canOpenAudioSettings() const {
        return _parts.openAudioSettings && hasPanel(QStringLiteral("AudioSettingsPanel"));
    }
    void openAudioSettings() {
        if (canOpenAudioSettings())
            _parts.openAudioSettings();
    }
    bool noMicrophone() const {
        return _parts.microphoneAvailable && _parts.microphoneAvailable() == false;
    }
    bool canOpenAudioSetup() const { return bool(_parts.openAudioSetup); }
    void openAudioSetup() {
        if (_parts.openAudioSetup)
            _parts.openAudioSetup();
    }
    // The banner offers PROCEED into the audio settings panel, so it needs that panel too.
    bool audioSetupBannerDue() const;
    void markAudioSetupSeen() {
        if (_parts.markAudioSetupSeen)
            _parts.markAudioSetupSeen();
    }
    Subscription microphoneChanges(std::function<void()> onChange) {
        return _parts.microphoneChanges ? _parts.microphoneChanges(std::move(onChange))
                                        : Subscription();
    }
    std::optional<std::string> userRole() const {
        return _parts.userRole ? _parts.userRole() : std::nullopt;
    }
    bool keypadTabSelected() const {
        return !_parts.keypadTabSelected || _parts.keypadTabSelected();
    }
    Subscription tabChanges(std::function<void()> onChange) {
        return _parts.tabChanges ? _parts.tabChanges(std::move(onChange)) : Subscription();
    }
    bool canShowCall() const { return bool(_parts.showCall); }
    void showCall() {
        if (_parts.showCall)
            _parts.showCall();
    }
    bool canCopy() const { return bool(_parts.copyText); }
    bool online() const { return !_parts.online || _parts.online(); }
    Subscription onlineChanges(std::function<void()> onChange) {
        return _parts.onlineChanges ? _parts.onlineChanges(std::move(onChange)) : Subscription();
    }
    // Copies the trimmed number, tells the user so briefly, and reports it for `pageSource`
    // (none when empty).
    void copyPhoneNumber(const std::string& number, const std::string& pageSource);
    std::optional<Contact> storedContact(const Json& participant) const {
        return _parts.storedContact ? _parts.storedContact(participant) : std::nullopt;
    }
    const std::function<std::optional<teammates::Teammate>(const std::string&)>&
    colleagueByExtension() const {
        return _parts.colleagueByExtension;
    }
    std::optional<teammates::Teammate> storedTeammate(const Json& participant) const {
        return _parts.storedTeammate ? _parts.storedTeammate(participant) : std::nullopt;
    }
    void track(const std::string& event, const std::string& pageSource,
               const Json& properties = Json::object()) {
        if (_parts.track)
            _parts.track(event, properties, pageSource);
    }
    void storeCallBadge(const HeaderBadge& badge) {
        if (_parts.storeCallBadge)
            _parts.storeCallBadge(badge);
    }
    void dismissNetworkAssessment(bool declining) {
        if (_parts.dismissNetworkAssessment)
            _parts.dismissNetworkAssessment(declining);
    }

private:
    Parts _parts;
};

// The shown call's first supervisor participant when the call is a supervisor's session with
// its participant on it.
std::optional<sip::MwbParticipant> supervisorParticipantOf(const callbloc::CallState& state);

class CallFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallFace)
    // What the call screen shows (Body).
    Q_PROPERTY(Body body READ body NOTIFY stateChanged)
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY stateChanged)
    Q_PROPERTY(bool incoming READ incoming NOTIFY stateChanged)
    // An inbound call of a queue or of a supervisor session is ignored, not sent to voicemail.
    Q_PROPERTY(bool ignoreOnly READ ignoreOnly NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY stateChanged)
    Q_PROPERTY(QString displayNumber READ displayNumber NOTIFY stateChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY stateChanged)
    // A supervisor's call: the monitored call's queue or campaign under the number, with the
    // icon of its kind ("calls" for a queue, "campaigns", or none) and its number on a line of
    // its own; the name may take four lines there, two elsewhere.
    Q_PROPERTY(QString contextLine READ contextLine NOTIFY stateChanged)
    Q_PROPERTY(QString contextIcon READ contextIcon NOTIFY stateChanged)
    Q_PROPERTY(QString contextNumber READ contextNumber NOTIFY stateChanged)
    Q_PROPERTY(int nameMaxLines READ nameMaxLines NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY stateChanged)
    Q_PROPERTY(bool held READ held NOTIFY stateChanged)
    // The shown call's media is on hold (held by the user, or by the call layer).
    Q_PROPERTY(bool onHold READ onHold NOTIFY stateChanged)
    // Who waits on hold behind the shown call; empty when no other call is held. A tap on its
    // bar swaps to it (swapToHeldCall).
    Q_PROPERTY(QString heldCallName READ heldCallName NOTIFY stateChanged)
    // The party of the call in progress while another call waits.
    Q_PROPERTY(QString otherName READ otherName NOTIFY stateChanged)
    Q_PROPERTY(QString otherNumber READ otherNumber NOTIFY stateChanged)
    // The waiting view's top card: the waiting dialler call's campaign in capitals for an
    // agent, else "CALL IN PROGRESS"; whether the waiting call's party has a name (else the
    // default avatar shows).
    Q_PROPERTY(QString waitingHeader READ waitingHeader NOTIFY stateChanged)
    Q_PROPERTY(bool waitingHasName READ waitingHasName NOTIFY stateChanged)
    // The number the caller section's copy button copies (the party's raw number, else the
    // formatted one); empty: no copy button.
    Q_PROPERTY(QString copyNumber READ copyNumber NOTIFY stateChanged)
    // A merged call's parties (0 when not merged): two show each name over its number; three
    // or more show the first party and "& {n} others". conferenceLines holds the texts in
    // reading order, conferenceInitials the two avatars'.
    Q_PROPERTY(int conferenceCount READ conferenceCount NOTIFY stateChanged)
    Q_PROPERTY(QStringList conferenceLines READ conferenceLines NOTIFY stateChanged)
    Q_PROPERTY(QStringList conferenceInitials READ conferenceInitials NOTIFY stateChanged)
    // The shown call's consent answer; NoConsent while not asked.
    Q_PROPERTY(Consent consentBadge READ consentBadge NOTIFY stateChanged)
    Q_PROPERTY(QString timerText READ timerText NOTIFY timerChanged)
    Q_PROPERTY(QString timerBadgeText READ timerBadgeText NOTIFY timerChanged)
    // The dial pad's number field and the name of the contact it matches.
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY numberChanged)
    // The touch tones sent on the shown call so far, for its keypad to show.
    Q_PROPERTY(QString tonesSent READ tonesSent NOTIFY tonesSentChanged)
    Q_PROPERTY(QString contactName READ contactName NOTIFY stateChanged)
    // ADD TO CALL and TRANSFER act on an answered call that is not a supervisor's session.
    Q_PROPERTY(bool canAddOrTransfer READ canAddOrTransfer NOTIFY stateChanged)
    // The shown call is the party added to a call (MERGE joins them) or the consultation leg
    // of an attended transfer (the green button completes it).
    Q_PROPERTY(bool canMerge READ canMerge NOTIFY stateChanged)
    Q_PROPERTY(bool canCompleteTransfer READ canCompleteTransfer NOTIFY stateChanged)
    // The tiles and the info button of panels the home screen has; each opens its panel.
    Q_PROPERTY(bool hasNotesPanel READ hasNotesPanel NOTIFY stateChanged)
    Q_PROPERTY(bool hasAiAssistPanel READ hasAiAssistPanel NOTIFY stateChanged)
    Q_PROPERTY(bool hasAudioPanel READ hasAudioPanel NOTIFY stateChanged)
    // No usable microphone: the dial pad says so before a call is placed or answered.
    Q_PROPERTY(bool noMicrophone READ noMicrophone NOTIFY stateChanged)
    Q_PROPERTY(bool canOpenAudioSetup READ canOpenAudioSetup NOTIFY stateChanged)
    Q_PROPERTY(bool hasParticipantsPanel READ hasParticipantsPanel NOTIFY stateChanged)
    // DROP VOICEMAIL: the call was confirmed with the voicemail-drop button offered and a live
    // call has a platform call id to drop into (dropCallId: the shown call's, else the first
    // other live call's).
    Q_PROPERTY(bool showVMDropButton READ showVMDropButton NOTIFY stateChanged)
    Q_PROPERTY(QString dropCallId READ dropCallId NOTIFY stateChanged)
    // The shown party is a stored contact or a colleague: the caller's info button opens its
    // VIEW CONTACT or COLLEAGUE DETAILS sheet (contactSheetShown; contactSheetKind which of the
    // two) instead of the participants panel.
    Q_PROPERTY(bool hasContactSheet READ hasContactSheet NOTIFY stateChanged)
    Q_PROPERTY(ContactSheet contactSheetKind READ contactSheetKind NOTIFY stateChanged)
    Q_PROPERTY(bool contactSheetShown READ contactSheetShown NOTIFY stateChanged)
    // The keypad tab is the selected one: the in-call controls fade in when it is chosen and out
    // when another tab is.
    Q_PROPERTY(bool keypadTabSelected READ keypadTabSelected NOTIFY stateChanged)

public:
    // The call screen's bodies, as CallBody names them.
    enum Body {
        DialPad = int(CallBody::DialPad),
        DeskPhoneConnecting = int(CallBody::DeskPhoneConnecting),
        Connecting = int(CallBody::Connecting),
        InCall = int(CallBody::InCall),
        Voicemail = int(CallBody::Voicemail),
        InboundWhileInCall = int(CallBody::InboundWhileInCall),
    };
    Q_ENUM(Body)
    // A caller's answer to the recording consent question, as the call screens' badges show it.
    enum Consent { NoConsent, ConsentReceived, ConsentDeclined };
    Q_ENUM(Consent)
    // The sheet the caller's info button opens for the shown party, if any.
    enum ContactSheet { NoContactSheet, ContactSheetContact, ContactSheetColleague };
    Q_ENUM(ContactSheet)
    explicit CallFace(QObject* parent = nullptr);
    ~CallFace() override;

    Body body() const;
    QString stateName() const;
    bool dark() const;
    bool incoming() const;
    bool ignoreOnly() const;
    QString statusText() const;
    QString displayName() const;
    QString displayNumber() const;
    QString initials() const;
    QString contextLine() const;
    QString contextIcon() const;
    QString contextNumber() const;
    int nameMaxLines() const;
    bool muted() const;
    bool held() const;
    bool onHold() const;
    QString heldCallName() const;
    Q_INVOKABLE void swapToHeldCall();
    QString otherName() const;
    QString otherNumber() const;
    QString waitingHeader() const;
    bool waitingHasName() const;
    Consent consentBadge() const;
    QString copyNumber() const;
    int conferenceCount() const;
    QStringList conferenceLines() const;
    QStringList conferenceInitials() const;
    // The copy button: the number on the clipboard, reported as the keypad's copy.
    Q_INVOKABLE void copyPartyNumber();
    QString timerText() const;
    QString timerBadgeText() const;
    QString number() const { return QString::fromStdString(_number); }
    void setNumber(const QString& text);
    QString contactName() const;
    bool canAddOrTransfer() const;
    bool canMerge() const;
    bool canCompleteTransfer() const;
    bool hasNotesPanel() const;
    bool hasAiAssistPanel() const;
    bool hasAudioPanel() const;
    bool noMicrophone() const { return _scope && _scope->noMicrophone(); }
    bool canOpenAudioSetup() const { return _scope && _scope->canOpenAudioSetup(); }
    bool keypadTabSelected() const { return !_scope || _scope->keypadTabSelected(); }
    Q_INVOKABLE void openAudioSetup() {
        if (_scope)
            _scope->openAudioSetup();
    }
    bool hasParticipantsPanel() const;
    bool showVMDropButton() const;
    QString dropCallId() const;
    bool hasContactSheet() const { return contactSheetKind() != NoContactSheet; }
    ContactSheet contactSheetKind() const;
    bool contactSheetShown() const { return _contactSheetShown && hasContactSheet(); }
    QString tonesSent() const;
    Q_INVOKABLE void closeContactSheet();

    // The dial pad: a key sounds its tone ("+" that of the held 0) and changes the number.
    Q_INVOKABLE void pressKey(const QString& key);
    Q_INVOKABLE void erase();
    // The erase key with the field's caret at `caret`; gives where the caret goes.
    Q_INVOKABLE int eraseBefore(int caret);
    // Text typed in the field with its caret at `caret`; gives where the caret goes.
    Q_INVOKABLE int typeNumber(const QString& text, int caret);
    Q_INVOKABLE void clearNumber();
    // The call button (with its analytics event) or Enter in the field (without).
    Q_INVOKABLE void makeCall(bool fromButton);
    // The call views; each runs after the current frame, on the call current then.
    Q_INVOKABLE void answer();
    Q_INVOKABLE void decline();
    Q_INVOKABLE void endConnecting();
    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleHold();
    // The waiting call's END & ACCEPT (at once) and HOLD & ACCEPT (after the frame).
    Q_INVOKABLE void endAndAccept();
    Q_INVOKABLE void holdAndAccept();
    // A key of the in-call keypad, sent to the far end as a touch tone.
    Q_INVOKABLE void sendTone(const QString& key);
    // The tiles ask the home screen for the panel of the shown call.
    Q_INVOKABLE void openAdd2Call();
    Q_INVOKABLE void openTransfer();
    Q_INVOKABLE void openNotes();
    Q_INVOKABLE void openAiAssist();
    Q_INVOKABLE void openAudioSettings();
    Q_INVOKABLE void openParticipants();
    // The keypad panel of the shown call when the home screen has one (true); false: the
    // screen shows its own keypad.
    Q_INVOKABLE bool openKeypad();
    Q_INVOKABLE void merge();
    Q_INVOKABLE void completeTransfer();
    // The action grid's tile padding, icon-to-label gap and row gap for the height it is
    // offered.
    Q_INVOKABLE QList<qreal> gridLengths(qreal maxHeight) const;

signals:
    void timerChanged();
    void numberChanged();
    void tonesSentChanged();

protected:
    void build(CallScope& scope) override;

private:
    const callbloc::CallState* state() const;
    const callbloc::CallInfo* heldCall() const;
    void onState(const callbloc::CallState& state);
    void numberEdited();
    // Runs `action` once the current event (and the frame it draws) is done, if the face is
    // still there.
    void later(std::function<void()> action);

    std::string _number;
    std::string _lastSearchedNumber;
    // The status line last reported to the test driver.
    std::string _reportedStatus;
    // The calls the call state holder confirmed with the voicemail-drop button offered; a later
    // state of the same call (a mute, a hold) does not carry the offer again.
    std::set<std::string> _vmDropCalls;
    bool _contactSheetShown = false;
    // The tones sent and the call they went on: another call shows none.
    std::string _tones;
    std::string _tonesCall;
    // The sheet kind of the last party looked up (the look-up reads the stores), by its JSON.
    mutable std::string _sheetParty;
    mutable ContactSheet _sheetKind = NoContactSheet;
    int _seconds = 0;
    std::unique_ptr<Debouncer> _debounce;
    Subscription _states;
    Subscription _timer;
    Subscription _microphone;
    Subscription _tabs;
};

// The call header over every page but the keypad's: who the live call is with and what can be
// done from there (accept and decline while it rings, merge and hang up otherwise); a tap on it
// brings the call's own screen forward. Follows the call state holder's shown call.
class CallHeaderFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallHeaderFace)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(QString callerName READ callerName NOTIFY stateChanged)
    // Under the name: the ringing call's kind, else the call time (each second).
    Q_PROPERTY(QString detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(bool ringing READ ringing NOTIFY stateChanged)
    Q_PROPERTY(bool mergeable READ mergeable NOTIFY stateChanged)
    Q_PROPERTY(bool canShowCall READ canShowCall NOTIFY stateChanged)
    // The header is on the page (off on the keypad tab): only a shown badge is recorded with
    // the application state holder.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    explicit CallHeaderFace(QObject* parent = nullptr);
    ~CallHeaderFace() override;

    bool active() const;
    QString callerName() const;
    QString detail() const;
    bool ringing() const;
    bool mergeable() const;
    bool canShowCall() const { return _scope && _scope->canShowCall(); }
    bool shown() const { return _shown; }
    void setShown(bool shown);
    // Each acts on the call shown when it was pressed, after the current frame.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void decline();
    Q_INVOKABLE void merge();
    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void showCall();

signals:
    void detailChanged();
    void shownChanged();

protected:
    void build(CallScope& scope) override;

private:
    const callbloc::CallState* state() const;
    void later(std::function<void()> action);
    // Records the shown badge once per call, participant and call state.
    void storeBadge();

    const uint64_t _body;
    bool _shown = true;
    std::optional<HeaderBadge> _stored;
    int _seconds = 0;
    Subscription _states;
    Subscription _timer;
};

// The dial pad's first-run audio-setup banner, checked once when its view is made: PROCEED
// opens the audio settings panel, the close icon only hides it; either keeps it away for good.
class AudioSetupBannerFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(AudioSetupBannerFace)
    Q_PROPERTY(bool shown READ shown NOTIFY stateChanged)

public:
    using ScopedFace::ScopedFace;
    bool shown() const { return _shown; }
    Q_INVOKABLE void proceed();
    Q_INVOKABLE void dismiss();

protected:
    void build(CallScope& scope) override { _shown = scope.audioSetupBannerDue(); }

private:
    bool _shown = false;
};

class CallButtonFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallButtonFace)
    Q_PROPERTY(bool enabled READ enabled NOTIFY stateChanged)

public:
    explicit CallButtonFace(QObject* parent = nullptr);
    ~CallButtonFace() override;
    bool enabled() const;

protected:
    void build(CallScope& scope) override;

private:
    std::unique_ptr<CallButtonBloc> _bloc;
    Subscription _states;
};

}  // namespace vennari::dial
