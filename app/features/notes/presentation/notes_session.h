// The notes panels and the rating sheet of a signed-in window: the application-wide
// NotesCategoryBloc (and a second one for the desk phone's calls) and CallRatingBloc over the
// product's services, and the scope its views find on the engine, reading the application state's
// panel request and the call layer's current call. Made by the session once the call state holder
// exists. UI thread; the session owns it and destroys it before the call state holder and the
// application state holder it was given.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/core/state/subscription.h"
#include "app/features/notes/presentation/notes_scope.h"

class QQmlEngine;

namespace vennari {
class Clock;
}

namespace vennari {
class AppBloc;
namespace callbloc {
class CallBloc;
}
}  // namespace vennari

namespace vennari::notes {

class NotesCategoryBloc;
class AutoNotePolls;
class CallRatingBloc;
class NotesScope;
class NativeProgramService;

class NotesSession {
public:
    struct Parts : NotesLiveCalls {
        AppBloc* app = nullptr;
        callbloc::CallBloc* calls = nullptr;
        std::function<bool()> crmRestricted;
        std::function<void(const std::string& text)> toast;
        Clock* clock =
            nullptr;  // the AI AutoNote's and the assessment's waits; outlives the session
        // The locale that picks the network assessment's test server (logged where it came from).
        std::function<std::string()> userLocale;
    };
    NotesSession(QQmlEngine& engine, Parts parts);
    ~NotesSession();

    NotesCategoryBloc& bloc() { return *_bloc; }
    // Whether the calls' or the desk phone's notes hold a note the user typed: closing their
    // panel unasked would lose it.
    bool holdsTypedNote() const;
    // The assistant's /note: `body` becomes the note of the call the panel shows and the notes
    // panel opens on it. That call is the live call when the panel shows it (or names no call of
    // its own: `call.cdrCallId` empty); else the panel's ended call, by its record id (and its
    // queue interaction). Neither: a note for the contact alone.
    struct NoteCall {
        std::string cdrCallId;
        std::string interactionId;
    };
    void addNote(const std::string& contactId, const std::string& number, const std::string& body,
                 const std::optional<std::string>& contactEntity, const NoteCall& call = {});

private:
    AppBloc* _app = nullptr;
    callbloc::CallBloc* _calls = nullptr;
    std::unique_ptr<NotesCategoryBloc> _bloc;
    std::unique_ptr<NotesCategoryBloc> _deskPhone;  // the notes of desk-phone calls
    std::unique_ptr<CallRatingBloc> _rating;
    std::unique_ptr<AutoNotePolls> _polls;
    std::unique_ptr<NativeProgramService> _native;
    std::shared_ptr<nlohmann::ordered_json> _assessedRating;  // the rating the overlay runs for
    QPointer<NotesScope> _scope;                              // owned by the engine
};

}  // namespace vennari::notes
