/*
 * Turns the route's two contacts into a field-by-field merge: build() parses them into a bloc, the
 * bloc's states come back through show(), and show() either refills the row model or ends the
 * screen. The user's actions become bloc events and leave the rows alone, so the display changes
 * only when the bloc answers. The _closed flag ties these together: once it is set, later states
 * and clicks return early, and the screens under this one cannot be popped a second time.
 */
#include "app/features/contacts/presentation/merge_contacts_face.h"

#include <exception>
#include <string>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/bloc/merge_contact_bloc.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {

using merge::Field;

}  // namespace

// The names match the strings show() writes into each row; "key" is written there too without
// being listed here.
MergeContactsFace::MergeContactsFace(QObject* parent)
    : ScopedFace(parent), _model({"label", "leftText", "rightText", "choice"}) {}

MergeContactsFace::~MergeContactsFace() = default;

void MergeContactsFace::build(ContactsScope& scope) {
    const auto extra = scope.routeExtra();
    Contact newContact;
    Contact existingContact;
    // A throw keeps what was read before it and leaves the rest at its default. If only
    // existingContact is unreadable, the bloc starts with a filled left side and an empty right
    // one.
    try {
        _form = ContactFormRequest::fromExtra(extra);
        if (extra.is_object() && extra.contains("newContact"))
            newContact = Contact::fromJson(extra["newContact"]);
        if (extra.is_object() && extra.contains("existingContact"))
            existingContact = Contact::fromJson(extra["existingContact"]);
    } catch (const std::exception& error) {
        Log::d(std::string("MergeContactsFace: the route's contacts are unreadable: ") +
               error.what());
    }
    _bloc.own(std::make_unique<MergeContactBloc>(std::move(newContact), std::move(existingContact)),
              [this](const MergeContactState& state) { show(state); });
    // The first state is already the initial one: the rows are drawn from it now.
    show(_bloc->state());
    // Added last, when the listener is in place and the first rows are drawn.
    _bloc->add(InitMergeContactEvent{});
}

void MergeContactsFace::show(const MergeContactState& state) {
    if (_closed)
        return;
    using S = merge::EContactStatus;
    const auto text = state.responseText.value_or("");
    // Both kinds of match are told like a failure: the text is shown, the screen stays open and
    // the rows are drawn again below.
    if (state.status == S::eFailure || state.status == S::eExactMatch ||
        state.status == S::ePartialMatch)
        _scope->toast(text);
    if (state.status == S::eSuccess) {
        // Set before the first back(), so a state or click that arrives while the screens close is
        // dropped.
        _closed = true;
        const bool principal = state.isPrincipalContact.value_or(false);
        // With no principal set the existing contact is kept. The kept side supplies the id, name
        // and phone of the result; the other side's id is reported as deleted, but only if the
        // form's contact had an id.
        const Contact& kept = principal ? state.newContact : state.existingContact;
        std::string phone;
        // The list may be absent or empty and its first entry may be null; in each case the phone
        // stays empty.
        if (kept.phones && !kept.phones->empty() && kept.phones->front())
            phone = kept.phones->front()->e164number.value_or("");
        // The trim removes the joining space when a name is missing: "Ann" with no last name gives
        // "Ann", and two missing names give an empty text.
        const ContactFormResult result{
            kept.id, ascii::trim(kept.firstName.value_or("") + " " + kept.lastName.value_or("")),
            phone, "Merged"};
        auto* scope = _scope.data();
        // The merge, the review and the form under them close; the form's opener hears "Merged".
        scope->back();
        scope->back();
        scope->back();
        // Both existed: the one that does not remain is gone at the service.
        if (!state.newContact.id.empty())
            scope->contactDeleted(principal ? state.existingContact.id : state.newContact.id);
        scope->contactSaved(_form, result);
        return;
    }
    std::vector<RowListModel::Row> rows;
    // The cast needs the Field values to run from 0 to kFieldCount - 1 without gaps.
    for (int i = 0; i < merge::kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        const auto left = _bloc->newValue(field);
        const auto right = _bloc->existingValue(field);
        // A row neither side has a value for offers nothing to choose.
        if (left.value_or("").empty() && right.value_or("").empty())
            continue;
        RowListModel::Row row;
        // The key is the field's number, not the row's position: if field 0 is skipped as empty,
        // the first row has key "1". choose() turns it back into the field.
        row["key"] = QString::number(i);
        row["label"] = QString::fromUtf8(merge::labelOf(field));
        // The form's side shows "-" for an empty value, the stored side for a missing one.
        row["leftText"] = !left           ? QString()
                          : left->empty() ? QStringLiteral("-")
                                          : QString::fromStdString(*left);
        row["rightText"] = !right ? QStringLiteral("-") : QString::fromStdString(*right);
        const auto choice = state.choice(field);
        // The outer test asks whether a choice exists, the inner one which side it is; testing
        // only the optional would show a chosen right side as 1.
        row["choice"] = choice ? (*choice ? 1 : 0) : -1;
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
    // Emitted after the rows are set, so bindings that read again find rows and properties of the
    // same state.
    Q_EMIT stateChanged();
}

bool MergeContactsFace::edited() const {
    return _bloc && !_bloc->state().newContact.id.empty();
}

int MergeContactsFace::principal() const {
    if (!_bloc || !_bloc->state().isPrincipalContact)
        return -1;
    return *_bloc->state().isPrincipalContact ? 1 : 0;
}

bool MergeContactsFace::sharePrivate() const {
    return _bloc && _bloc->state().isContactShare;
}

bool MergeContactsFace::canSubmit() const {
    return _bloc && _bloc->canSubmit();
}

bool MergeContactsFace::busy() const {
    return _bloc && _bloc->state().status == merge::EContactStatus::eInProgress;
}

// The key must parse as a number, lie in the field range and belong to a row on display, so a
// field that is empty on both sides cannot be chosen.
void MergeContactsFace::choose(const QString& key, bool left) {
    bool number = false;
    const int index = key.toInt(&number);
    if (!_bloc || _closed || !number || index < 0 || index >= merge::kFieldCount ||
        !_model.find(key))
        return;
    _bloc->add(MergeFieldChangedEvent{static_cast<Field>(index), left});
}

void MergeContactsFace::choosePrincipal(bool editedRemains) {
    if (!_bloc || _closed || !edited())
        return;
    const auto& s = _bloc->state();
    // The merged contact takes the sharing of the contact that remains.
    const Contact& kept = editedRemains ? s.newContact : s.existingContact;
    _bloc->add(PrincipalContactChangedEvent{editedRemains});
    // A missing type compares unequal to "Private" and so sends false.
    _bloc->add(ShareContactChangedEvent{kept.type == "Private"});
}

void MergeContactsFace::submit() {
    if (!_bloc || _closed || !canSubmit() || busy())
        return;
    // A refusal is shown as a notice and nothing is sent; the admin right is read at the moment of
    // the click.
    if (const auto refusal = _bloc->submitRefusal(_scope->changer().admin)) {
        _scope->toast(*refusal);
        return;
    }
    _bloc->add(MergeSubmitContactEvent{});
}

// Goes back one screen only, to the review, while a finished merge goes back three.
void MergeContactsFace::cancel() {
    if (_scope && !_closed) {
        _closed = true;
        _scope->back();
    }
}

}  // namespace vennari
