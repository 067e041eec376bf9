/*
 * Lets the user search, pick and share contacts in a panel. The scope's hooks supply both the
 * contacts and the share call to a bloc; the user's actions are sent to it as events, and show()
 * copies each resulting state into the row model. The selection lives in the bloc's state alone,
 * so the button texts and permissions here are worked out from it on each read.
 */
#include "app/features/contacts/presentation/share_contacts_face.h"

#include <QQmlEngine>
#include <algorithm>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/bloc/share_contacts_bloc.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/utils/ascii_text.h"

namespace vennari {

ShareContactsFace::ShareContactsFace(QObject* parent)
    : ScopedFace(parent), _model({"name", "detail", "selected"}) {}

ShareContactsFace::~ShareContactsFace() = default;

void ShareContactsFace::build(ContactsScope& scope) {
    const auto& hooks = scope.hooks();
    // Without this hook no bloc is made and the panel stays empty: the actions test _bloc and do
    // nothing, while cancel() still closes the panel.
    if (!hooks.shareRequest)
        return;
    _bloc.own(std::make_unique<ShareContactsBloc>(hooks.shareRequest(), hooks.share),
              [this](const ShareContactState& state) { show(state); });
    _bloc->add(share::LoadContactsEvent{});
}

void ShareContactsFace::show(const ShareContactState& state) {
    using Kind = ShareContactStateKind;
    // Lets hasRows() answer false in the other kinds even when the model has rows.
    _listed =
        state.kind == Kind::loaded || state.kind == Kind::loading || state.kind == Kind::error;
    std::vector<RowListModel::Row> rows;
    for (const auto& contact : state.shown) {
        RowListModel::Row row;
        row["key"] = QString::fromStdString(contact.id);
        row["name"] = QString::fromStdString(
            ascii::trim(contact.firstName.value_or("") + " " + contact.lastName.value_or("")));
        row["detail"] = QString::fromStdString(contact.companyName.value_or(""));
        row["selected"] = std::find(state.selected.begin(), state.selected.end(), contact.id) !=
                          state.selected.end();
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
    if (_scope && (state.kind == Kind::success || state.kind == Kind::error))
        _scope->toast(state.message);
    Q_EMIT stateChanged();
    // Comes after the notice and the signal. The shared ids are passed on before closePanel(), and
    // nothing of this face is used after it.
    if (_scope && state.kind == Kind::success) {
        _scope->contactsShared(state.sharedIds);
        _scope->closePanel();
    }
}

// Compares counts, not ids: 3 shown and 3 selected give "Clear All", 3 shown and 1 selected give
// "Select all".
QString ShareContactsFace::selectionText() const {
    if (!_bloc)
        return QStringLiteral("Select all");
    const auto& state = _bloc->state();
    return state.shown.size() == state.selected.size() ? QStringLiteral("Clear All")
                                                       : QStringLiteral("Select all");
}

// Sharing needs at least one selected contact and no load or share under way, which also stops a
// second click from sending twice.
bool ShareContactsFace::canShare() const {
    return _bloc && !_bloc->state().selected.empty() && !busy();
}

bool ShareContactsFace::busy() const {
    return _bloc && _bloc->state().kind == ShareContactStateKind::loading;
}

void ShareContactsFace::search(const QString& text) {
    if (_bloc)
        _bloc->add(share::SearchContactsEvent{text.toStdString()});
}

// The bloc has separate events for adding and removing, so the present selection decides which one
// is sent.
void ShareContactsFace::toggle(const QString& key) {
    if (!_bloc)
        return;
    const auto& selected = _bloc->state().selected;
    const std::string id = key.toStdString();
    if (std::find(selected.begin(), selected.end(), id) != selected.end())
        _bloc->add(share::RemoveSingleContactEvent{id});
    else
        _bloc->add(share::SelectSingleContactEvent{id});
}

void ShareContactsFace::selectAllOrClear() {
    if (!_bloc)
        return;
    // Decides by the button's own text, so the action matches what the user reads; a changed
    // wording in selectionText() must be changed here too.
    if (selectionText() == QStringLiteral("Clear All"))
        _bloc->add(share::ClearAllContactEvent{});
    else
        _bloc->add(share::SelectAllContactEvent{});
}

void ShareContactsFace::share() {
    if (canShare())
        _bloc->add(share::ShareContactsEvent{});
}

void ShareContactsFace::cancel() {
    if (_scope)
        _scope->closePanel();
}

}  // namespace vennari
