/*
 * Backs two screens that lead from a phone number to the contact form: a searchable, paged picker
 * of stored contacts, and the choice between a new contact and that picker. The number arrives in
 * the route's extra and is handed on unchanged, by the choice to the picker or by either screen to
 * the form. In the picker, user input becomes events on the bloc, and each state it reports passes
 * through show(), which rebuilds status, selection and rows together. Leaving either screen goes
 * back first and then opens the next one.
 */
#include "app/features/contacts/presentation/add_to_existing_face.h"

#include <QQmlEngine>
#include <chrono>

#include "app/app_storage/app_storage.h"
#include "app/components/row_list_model.h"
#include "app/core/state/find_by.h"
#include "app/features/contacts/bloc/picker_blocs.h"
#include "app/features/contacts/data/contact_form_request.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {
constexpr auto kSheetDelay = std::chrono::milliseconds(400);

// Gives an empty string when the extra is no object, lacks the key or holds something other than a
// string.
std::string pickedNumber(const nlohmann::ordered_json& extra) {
    if (extra.is_object())
        if (const auto it = extra.find("phoneNumber"); it != extra.end() && it->is_string())
            return it->get<std::string>();
    return {};
}
}  // namespace

AddToExistingFace::AddToExistingFace(QObject* parent)
    : ScopedFace(parent), _model({"name", "selected"}) {}

AddToExistingFace::~AddToExistingFace() {
    // The search and paging waits end before the holder closes.
    _waits.reset();
}

// Without storage or a user no bloc is made, which is why search() and scrolled() test for it
// first.
void AddToExistingFace::build(ContactsScope& scope) {
    _phoneNumber = pickedNumber(scope.routeExtra());
    auto& holders = scope.holders();
    if (!holders.storage || !holders.user)
        return;
    _bloc.own(std::make_unique<NonCrmContactBloc>(*holders.storage, *holders.user,
                                                  holders.serviceFactory),
              [this](const NonCrmContactState& state) { show(state); });
    _bloc->add(NonCRMContactLoading{});
}

// An error shows as an empty list. Also called by select() with an unchanged state, to redraw the
// selected flags.
void AddToExistingFace::show(const NonCrmContactState& state) {
    switch (state.kind) {
        case NonCrmContactStateKind::initial:
        case NonCrmContactStateKind::loading:
            _status = ListStatus::Loading;
            break;
        case NonCrmContactStateKind::loaded:
            _status = state.contacts.empty() ? ListStatus::Empty : ListStatus::List;
            break;
        case NonCrmContactStateKind::error:
            _status = ListStatus::Empty;
            break;
    }
    _contacts = state.contacts;
    // The selection is a copy matched by id, so it outlives a reload that still lists the contact.
    // It is dropped before the rows are built, so choose() can't act on a contact that is no
    // longer listed.
    if (_selected) {
        bool still = false;
        for (const auto& contact : _contacts)
            still = still || contact.id == _selected->id;
        if (!still)
            _selected.reset();
    }
    std::vector<RowListModel::Row> rows;
    for (const auto& contact : _contacts) {
        RowListModel::Row row;
        row["key"] = QString::fromStdString(contact.id);
        row["name"] = QString::fromStdString(contact.firstName.value_or("") + " " +
                                             contact.lastName.value_or(""));
        row["selected"] = _selected && _selected->id == contact.id;
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

// The trimmed text is kept at once, not after the delay, because later page requests send it too.
void AddToExistingFace::search(const QString& text) {
    if (!_bloc)
        return;
    _text = ascii::trim(text.toStdString());
    _searchPending = true;
    _waits->run(kWait, kSheetDelay, [this] {
        _searchPending = false;
        _bloc->add(NonCRMContactSearchEvent{_text});
    });
}

// Asks for more from 70% of the extent on: with an extent of 1000, position 699 does nothing and
// 700 starts the wait.
void AddToExistingFace::scrolled(double position, double extent) {
    if (!_bloc || extent <= 0 || position < 0.7 * extent)
        return;
    // A search about to run reloads the list from its first page: a page asked for now would
    // belong to the list being replaced, so the search stays the one that runs.
    if (_searchPending)
        return;
    _waits->run(kWait, kSheetDelay, [this] { _bloc->add(NonCRMContactLoadMore{_text}); });
}

// An unknown key leaves the current selection as it is.
void AddToExistingFace::select(const QString& key) {
    if (const auto* contact = findBy(_contacts, &Contact::id, key.toStdString())) {
        _selected = *contact;
        show(_bloc->state());
    }
}

void AddToExistingFace::choose() {
    if (!_scope || !_selected)
        return;
    auto* scope = _scope.data();
    // Built before back(), so that no member of this face is read once its screen has been left.
    const ContactFormRequest request{"history", *_selected, _phoneNumber};
    scope->back();
    scope->openContactForm(request);
}

void AddToExistingFace::cancel() {
    if (_scope)
        _scope->back();
}

void SaveContactChoiceFace::build(ContactsScope& scope) {
    _phoneNumber = pickedNumber(scope.routeExtra());
}

void SaveContactChoiceFace::createNew() {
    if (!_scope)
        return;
    auto* scope = _scope.data();
    const ContactFormRequest request{"callItem", std::nullopt, _phoneNumber};
    scope->back();
    scope->openContactForm(request);
}

void SaveContactChoiceFace::addToExisting() {
    if (!_scope)
        return;
    auto* scope = _scope.data();
    nlohmann::ordered_json extra{{"phoneNumber", _phoneNumber}};
    scope->back();
    scope->push(kAddToExistingLocation, std::move(extra));
}

void SaveContactChoiceFace::cancel() {
    if (_scope)
        _scope->back();
}

}  // namespace vennari
