// The card "Call in progress on desk phone" that stands over the window while the user's own
// desk-phone call runs (the softphone knows that call only from the live feed). At most one card
// exists: a new one replaces the one shown. Its notes action (set by the session) opens the
// desk-phone notes panel for the card's call. DeskPhoneCard (history_faces.h) is its QML face.
// UI thread; DeskPhoneCallOverlay lives with the history holders.
#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "app/entities/models/live_feed.h"

namespace vennari {

class DeskPhoneCallOverlay : public QObject {
    Q_OBJECT
public:
    struct Card {
        LiveFeed entry;
        OptText entity;        // of the call's contact, for the notes' categories
        bool lowered = false;  // leaves room above for the recording-consent banner
    };
    using NotesAction = std::function<void(const Card&)>;

    void show(LiveFeed entry, OptText entity, bool lowered);
    // Removes the card; true when one was shown.
    bool hide();
    const std::optional<Card>& card() const { return _card; }
    void setNotesAction(NotesAction action) { _notes = std::move(action); }
    bool hasNotesAction() const { return bool(_notes); }
    void openNotes() const;

signals:
    void changed();
    void shown();  // a card was put up, in place of any one before

private:
    std::optional<Card> _card;
    NotesAction _notes;
};

}  // namespace vennari
