// What the notes panel is built from: the application-wide NotesCategoryBloc and the session's
// outside calls (the panel's request, the current call, the CRM integration name, closing the
// panel). The signed-in session attaches one to the window's engine; the faces find it there,
// and a view test attaches one over fakes. UI thread; owned by the engine.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <vector>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/core/state/engine_scope.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/auto_note.h"
#include "app/features/notes/domain/call_rating_record.h"

class QQmlEngine;

namespace vennari {
class Clock;
}

namespace vennari::notes {

class NotesCategoryBloc;
class CallRatingBloc;
class NativeProgram;

// The call the panel was opened for (the application state's panel payload).
struct NotesPanelRequest {
    std::string sessionId;  // the platform call id
    std::string cdrCallId;
    std::string contactId;
    std::string phoneNumber;
    std::optional<std::string> contactEntity;
    bool isRecorded = false;
    // A call the user took on the desk phone: the softphone knows it only from the live feed,
    // and its notes are kept apart from the softphone call's.
    bool deskPhone = false;
    std::string interactionId;  // the desk-phone call's queue interaction; empty: a direct call
};

// The call layer's current call, as the panel reads it.
struct NotesCallFacts {
    bool connected = false;
    std::string lumoraCallId;
    std::string contactId;  // the matched contact, else the first party unless anonymous
    std::string phoneNumber;
    std::optional<std::string> entity;  // of the matched contact, else of the first party
    std::string queueInteractionId;
};

// What the rating sheet was offered for (the application state's panel payload).
struct CallRatingRequest {
    std::string callId;  // the platform call id, else the call record's id
    std::optional<CallRatingRecord> record;
    bool fromCallDetails = false;
};

// A small dialog over the window: its text and two answers (the second may be absent). A tap
// outside it closes it without an answer.
struct NotesDialog {
    std::string title;
    std::string text;
    std::string primary;
    std::function<void()> onPrimary;
    std::string secondary;
    std::function<void()> onSecondary;
};

// What the network assessment overlay is run with. A member left empty reads as none or does
// nothing.
struct AssessmentHooks {
    std::string americasServer;
    std::string europeServer;
    std::string supportEmail;
    std::string vendorDomain;
    std::function<std::string()> pageTemplate;
    std::function<std::string()> userLocale;
    // The submitted rating's analytics properties; null without a record.
    std::function<nlohmann::ordered_json()> ratingProperties;
    NativeProgram* native = nullptr;  // outlives the scope
    Clock* clock = nullptr;           // the run's timers; outlives the scope
    std::function<void()> closed;     // removes the overlay
    std::function<void(const std::string& text)> toast;
    std::function<void(const std::string& text)> copy;
    std::function<void(const std::string& address)> openMail;
    // Runs `connected` each time a call connects, until the subscription ends.
    std::function<Subscription(std::function<void()> connected)> callConnected;
};

// What the notes read of the session's live calls and of the desk phone's live-feed entry: the
// session is handed them and passes them on to the faces as they are. A member left empty reads
// as none or does nothing.
struct NotesLiveCalls {
    // The live feed's entry of the user's own softphone call, the one of the platform call id
    // given: its contact id and callee number (empty for any other call).
    std::function<std::pair<std::string, std::string>(const std::string& callId)> ownLiveCall;
    // The user's desk-phone call is still going on (the live feed's latest entry of it), and
    // `changed` after each change of the live feed, until the subscription ends.
    std::function<bool()> deskPhoneCallInProgress;
    std::function<Subscription(std::function<void()> changed)> deskPhoneChanges;
    // A desk-phone call's note was saved: the live feed forgets that call.
    std::function<void()> deskPhoneNoteSaved;
    // The user and the company have AI AutoNote and call recording.
    std::function<bool()> autoNoteAllowed;
    std::function<bool()> hasActiveCalls;
};

// A member left empty reads as none or does nothing.
struct NotesHooks : NotesLiveCalls {
    std::function<std::optional<CallRatingRequest>()> ratingRequest;
    // Opens the network assessment over the window for the submitted rating (its JSON form);
    // absent while this build has no assessment, and the sheet then offers none.
    std::function<void(const nlohmann::ordered_json& record)> runAssessment;
    std::function<void(const NotesDialog& dialog)> showDialog;
    std::function<CallRatingRecord::Time()> now;
    std::function<std::optional<NotesPanelRequest>()> request;
    std::function<std::optional<NotesCallFacts>()> currentCall;
    // Runs `changed` after each change of the call layer's state, until the subscription ends.
    std::function<Subscription(std::function<void()> changed)> callChanges;
    std::function<QCoro::Task<std::optional<std::string>>()> crmIntegrationName;
    std::function<void()> dismiss;  // closes the slide-up panel
    // The waits of AutoNotePolls: the recording's address or "not_found"; the final note.
    std::function<QCoro::Task<std::string>(std::string cdrCallId)> pollRecording;
    std::function<QCoro::Task<std::optional<AutoNote>>(std::string cdrCallId)> pollAutonote;
    std::function<void(const std::string& event, const nlohmann::ordered_json& properties)> track;
    AssessmentHooks assessment;
};

class NotesScope : public QObject, public EngineScope<NotesScope> {
    Q_OBJECT
public:
    // `bloc`, `rating` and `deskPhone` must outlive the scope's faces. Without `deskPhone` the
    // desk-phone notes share `bloc`.
    NotesScope(NotesCategoryBloc& bloc, NotesHooks hooks, CallRatingBloc* rating = nullptr,
               NotesCategoryBloc* deskPhone = nullptr);

    NotesCategoryBloc& bloc() { return _bloc; }
    NotesCategoryBloc& deskPhoneBloc() { return _deskPhone ? *_deskPhone : _bloc; }
    CallRatingBloc* rating() { return _rating; }
    const NotesHooks& hooks() const { return _hooks; }

private:
    NotesCategoryBloc& _bloc;
    NotesHooks _hooks;
    CallRatingBloc* _rating;
    NotesCategoryBloc* _deskPhone;
};

}  // namespace vennari::notes
