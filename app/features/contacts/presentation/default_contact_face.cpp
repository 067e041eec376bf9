/*
 * Shows the CRM contacts of one phone number as rows and sends the user's pick back to the state
 * holder. build takes the request and starts the load; after that the status and rows change only
 * in show, as states arrive. select looks the key up in the contacts kept from the last loaded
 * state and adds the request's number and call id to the choice.
 */
#include "app/features/contacts/presentation/default_contact_face.h"

#include <QColor>
#include <QQmlEngine>
#include <algorithm>

#include "app/core/state/owned_holder.h"
#include "app/features/contacts/bloc/picker_blocs.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/services/domain/contact_services.h"
#include "app/utils/ascii_text.h"
#include "app/utils/contact_color.h"

namespace vennari {

namespace {

QString choiceText(const std::string& s) {
    return QString::fromStdString(s);
}

contacts::Row choiceRow(const graphql::Contact& contact) {
    const std::string first = contact.firstName.value_or(""), last = contact.lastName.value_or("");
    std::string detail = contact.entity.value_or("");
    // Entity "Lead" with company "Acme" gives "Lead | Acme"; a missing or empty company leaves the
    // entity alone, so the dereference below always has a value.
    if (!contact.companyName.value_or("").empty())
        detail += " | " + *contact.companyName;
    contacts::Row row;
    row["key"] = choiceText(contact.id);
    row["initials"] = contacts::initialsOf(first, last);
    row["tint"] = QColor::fromRgba(ContactColor::getContactColor(contact.deeplinkUrl.value_or(""),
                                                                 contact.entity.value_or("")))
                      .name(QColor::HexArgb);
    row["name"] = choiceText(ascii::trim(first + " " + last));
    row["detail"] = choiceText(detail);
    row["used"] = contact.defaultContact.value_or(false);
    return row;
}

}  // namespace

DefaultContactFace::DefaultContactFace(QObject* parent)
    : ScopedFace(parent), _model({"initials", "tint", "name", "detail", "used"}) {}

DefaultContactFace::~DefaultContactFace() = default;

void DefaultContactFace::build(ContactsScope& scope) {
    const auto& hooks = scope.hooks();
    // Without both hooks, or without a request, no state holder is built: the status stays None
    // and select does nothing.
    if (!hooks.defaultContactRequest || !hooks.defaultContactDeps)
        return;
    _request = hooks.defaultContactRequest();
    if (!_request)
        return;
    _bloc.own(std::make_unique<DefaultContactBloc>(hooks.defaultContactDeps()),
              [this](const DefaultContactState& state) { show(state); });
    _bloc->add(LoadContactsByPhoneNumber{_request->phoneNumber});
}

void DefaultContactFace::show(const DefaultContactState& state) {
    switch (state.kind) {
        case DefaultContactStateKind::initial:
            _status = ListStatus::None;
            break;
        case DefaultContactStateKind::loading:
            _status = ListStatus::Loading;
            break;
        case DefaultContactStateKind::error:
            _status = ListStatus::Error;
            _message = choiceText(state.message);
            break;
        case DefaultContactStateKind::loaded: {
            // Kept in step with the model's rows, since select searches this list. Empty is judged
            // after the filter, so contacts that are all filtered out also give Empty.
            _shown = crmSyncSelectableContacts(state.contacts);
            std::vector<contacts::Row> rows;
            for (const auto& contact : _shown)
                rows.push_back(choiceRow(contact));
            _model.setRows(std::move(rows));
            _status = _shown.empty() ? ListStatus::Empty : ListStatus::List;
            break;
        }
        case DefaultContactStateKind::success:
            // The panel goes; so does this face with it.
            if (_scope)
                _scope->closePanel();
            // Returns instead of breaking, so no member is touched and no signal sent once the
            // panel was told to close.
            return;
    }
    Q_EMIT stateChanged();
}

void DefaultContactFace::select(const QString& key) {
    // While loading or after an error, _shown can still hold earlier contacts; the status check
    // keeps them from being chosen.
    if (!_bloc || !_request || _status != ListStatus::List)
        return;
    const auto chosen = std::find_if(_shown.begin(), _shown.end(), [&](const graphql::Contact& c) {
        return choiceText(c.id) == key;
    });
    if (chosen == _shown.end() || chosen->defaultContact.value_or(false))
        return;
    const MonotonicTime now = _scope->clock().monotonic();
    // After a choice accepted at 10 s, one at 14 s is dropped and one at 15 s passes. A dropped
    // one does not restart the wait.
    if (_lastSelect && now - *_lastSelect < kSelectGap)
        return;
    _lastSelect = now;
    _bloc->add(OnSelectDefaultContactEvent{chosen->id, _request->phoneNumber, _request->cdrCallId,
                                           chosen->firstName.value_or(""),
                                           chosen->lastName.value_or("")});
}

void DefaultContactFace::close() {
    if (_scope)
        _scope->closePanel();
}

}  // namespace vennari
