/*
 * Holds the desk-phone card and turns it into the values its view reads. The overlay owns the card
 * and signals each real change; the face passes those signals on and looks the card up again
 * through its scope at each read, so it has no copy that could go stale.
 */
#include "app/features/history/presentation/desk_phone_card.h"

#include "app/features/history/presentation/history_faces.h"
#include "app/features/history/presentation/history_scope.h"

namespace vennari {

void DeskPhoneCallOverlay::show(LiveFeed entry, OptText entity, bool lowered) {
    // The card is replaced before either signal goes out, so a listener that reads it back sees
    // the new one.
    _card = Card{std::move(entry), std::move(entity), lowered};
    Q_EMIT changed();
    Q_EMIT shown();
}

bool DeskPhoneCallOverlay::hide() {
    // With no card up nothing is emitted, and the false result tells the caller that nothing was
    // removed.
    if (!_card)
        return false;
    _card.reset();
    Q_EMIT changed();
    return true;
}

void DeskPhoneCallOverlay::openNotes() const {
    if (_card && _notes)
        _notes(*_card);
}

DeskPhoneCardFace::DeskPhoneCardFace(QObject* parent) : ScopedFace(parent) {}

void DeskPhoneCardFace::build(HistoryScope& scope) {
    auto* overlay = &scope.holders().deskPhoneCard;
    connect(overlay, &DeskPhoneCallOverlay::changed, this, &DeskPhoneCardFace::stateChanged);
    connect(overlay, &DeskPhoneCallOverlay::shown, this, &DeskPhoneCardFace::cardShown);
}

const DeskPhoneCallOverlay::Card* DeskPhoneCardFace::card() const {
    if (!_scope)
        return nullptr;
    // The pointer leads into the overlay's own optional, so it holds only until the next show or
    // hide.
    const auto& held = _scope->holders().deskPhoneCard.card();
    return held ? &*held : nullptr;
}

bool DeskPhoneCardFace::shown() const {
    return card() != nullptr;
}

bool DeskPhoneCardFace::lowered() const {
    const auto* c = card();
    return c && c->lowered;
}

QString DeskPhoneCardFace::party() const {
    const auto* c = card();
    if (!c)
        return {};
    const auto& e = c->entry;
    // The far end is the callee of an outbound call and the caller of an inbound one.
    const OptText& name = e.isInbound() ? e.callerName : e.calleeName;
    const OptText& number = e.isInbound() ? e.callerPhoneNumber : e.calleePhoneNumber;
    // An empty name counts as missing: an inbound call with callerName "" and callerPhoneNumber
    // "200" shows "200".
    if (name && !name->empty())
        return QString::fromStdString(*name);
    return QString::fromStdString(number.value_or(""));
}

bool DeskPhoneCardFace::notesShown() const {
    const auto* c = card();
    if (!c || !_scope->holders().deskPhoneCard.hasNotesAction())
        return false;
    const auto& hooks = _scope->hooks();
    // An unknown own id comes back empty and is refused, so it cannot match an entry whose user id
    // is empty too.
    const std::string own = hooks.ownUserId ? hooks.ownUserId() : std::string();
    return !own.empty() && c->entry.userId == own && hooks.deskPhoneNotesInSoftphone &&
           hooks.deskPhoneNotesInSoftphone();
}

void DeskPhoneCardFace::openNotes() {
    if (notesShown())
        _scope->holders().deskPhoneCard.openNotes();
}

}  // namespace vennari
