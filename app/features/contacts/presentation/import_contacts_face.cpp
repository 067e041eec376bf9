/*
 * Takes address-book contacts through an import in three steps. The ticked ones are packed as JSON
 * into a route's extra map, the type sheet unpacks them and gives them to its bloc, and contacts
 * from that bloc's state travel the same way to the last list. The first two faces send events to
 * their bloc with add() and get its states back in show(), which renews what QML reads; the last
 * only reads its route. Toasts and navigation go through the scope.
 */
#include "app/features/contacts/presentation/import_contacts_face.h"

#include <exception>
#include <string>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/bloc/import_contacts_bloc.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {

using platform::AddressBookContact;

// An address-book contact as the route's extra map carries it to the sheet.
Json bookJson(const AddressBookContact& c) {
    // Created as arrays so that a contact without phones or emails still carries an empty list
    // rather than null.
    Json phones = Json::array(), emails = Json::array(), addresses = Json::array(),
         organizations = Json::array();
    for (const auto& p : c.phones)
        phones.push_back({{"number", p.number}, {"label", p.label}});
    for (const auto& e : c.emails)
        emails.push_back(e);
    for (const auto& a : c.addresses)
        addresses.push_back({{"label", a.label},
                             {"fullAddress", a.fullAddress},
                             {"street", a.street},
                             {"city", a.city},
                             {"postalCode", a.postalCode}});
    for (const auto& o : c.organizations)
        organizations.push_back({{"company", o.company}, {"department", o.department}});
    return {{"id", c.id},
            {"displayName", c.displayName},
            {"firstName", c.firstName},
            {"lastName", c.lastName},
            {"phones", phones},
            {"emails", emails},
            {"addresses", addresses},
            {"organizations", organizations}};
}

// A missing key and a value of another type both read as empty text: {"label": 5} gives the same
// as no label.
std::string textAt(const Json& map, const char* key) {
    const auto found = map.find(key);
    return found != map.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<Json> listAt(const Json& map, const char* key) {
    const auto found = map.find(key);
    if (found == map.end() || !found->is_array())
        return {};
    return std::vector<Json>(found->begin(), found->end());
}

// The inverse of bookJson(), and the keys of the two must match: a key renamed on one side raises
// no error, the field just arrives empty.
AddressBookContact bookContactOf(const Json& map) {
    AddressBookContact c;
    if (!map.is_object())
        return c;
    c.id = textAt(map, "id");
    c.displayName = textAt(map, "displayName");
    c.firstName = textAt(map, "firstName");
    c.lastName = textAt(map, "lastName");
    for (const auto& p : listAt(map, "phones"))
        c.phones.push_back({textAt(p, "number"), textAt(p, "label")});
    // An email that is not a string is skipped, whereas a phone or address with missing fields is
    // kept with empty texts.
    for (const auto& e : listAt(map, "emails"))
        if (e.is_string())
            c.emails.push_back(e.get<std::string>());
    for (const auto& a : listAt(map, "addresses"))
        c.addresses.push_back({textAt(a, "label"), textAt(a, "fullAddress"), textAt(a, "street"),
                               textAt(a, "city"), textAt(a, "postalCode")});
    for (const auto& o : listAt(map, "organizations"))
        c.organizations.push_back({textAt(o, "company"), textAt(o, "department")});
    return c;
}

}  // namespace

ImportContactsFace::ImportContactsFace(QObject* parent)
    : ScopedFace(parent), _model({"name", "ticked"}) {}

ImportContactsFace::~ImportContactsFace() = default;

void ImportContactsFace::build(ContactsScope& scope) {
    _bloc.own(std::make_unique<ImportContactsBloc>(scope.addressBook()),
              [this](const addressbook::ImportContactsState& s) { show(s); });
    _bloc->add(addressbook::LoadContactsEvent{});
}

void ImportContactsFace::show(const addressbook::ImportContactsState& state) {
    if (state.kind == addressbook::Kind::error && !state.message.empty())
        _scope->toast(state.message);
    _error =
        state.kind == addressbook::Kind::error ? QString::fromStdString(state.message) : QString();
    // The short loading state of a search or a tick would blank the list for a frame.
    if (state.kind == addressbook::Kind::loading && !state.contacts.empty())
        return;
    // A loading state may also come without contacts; rows already on screen stay then too. Only
    // one that finds the model empty goes on and sets no rows.
    if (state.kind == addressbook::Kind::loading && _model.count() > 0)
        return;
    // Keeps the contacts behind the rows for toggle() to send back. It must change together with
    // the model, or a tick would hand the bloc a list other than the one on screen.
    _shown = state.contacts;
    std::vector<RowListModel::Row> rows;
    for (const auto& c : state.contacts) {
        RowListModel::Row row;
        row["key"] = QString::fromStdString(c.id);
        row["name"] = QString::fromStdString(ascii::trim(c.displayName));
        // Ticks are read from the bloc's id set, so a row hidden by a search comes back ticked as
        // long as its id is still in the set.
        row["ticked"] = _bloc->selectedIds().count(c.id) > 0;
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

// The message gets a full stop: "No access" reads "No access.". An error without a message falls
// back to the first sentence.
QString ImportContactsFace::emptyText() const {
    return _error.isEmpty() ? QStringLiteral("Sorry, no contacts were found.") : _error + ".";
}

bool ImportContactsFace::canNext() const {
    return _bloc && !_bloc->selectedContacts().empty();
}

void ImportContactsFace::search(const QString& text) {
    if (_bloc)
        _bloc->add(addressbook::SearchContactsEvent{text.toStdString()});
}

void ImportContactsFace::toggle(const QString& key) {
    if (!_bloc || !_model.find(key))
        return;
    const auto id = key.toStdString();
    // The list on screen, which a tick keeps (a search's filter stays).
    if (_bloc->selectedIds().count(id))
        _bloc->add(addressbook::RemoveSingleContactEvent{_shown, id});
    else
        _bloc->add(addressbook::SelectSingleContactEvent{_shown, id});
}

// Position 3 gives 3 * 60 = 180. Position 0 gives the valid offset 0, hence -1 for no match. The
// result fits only a list that draws its rows kRowHeight high.
int ImportContactsFace::letterOffset(const QString& letter) const {
    if (!_bloc)
        return -1;
    const auto position = _bloc->letterPosition(letter.toStdString());
    return position ? *position * kRowHeight : -1;
}

void ImportContactsFace::next() {
    if (!canNext() || !_scope)
        return;
    Json list = Json::array();
    for (const auto& c : _bloc->selectedContacts())
        list.push_back(bookJson(c));
    // Held in a local so that closePanel() needs no member of this face after push().
    auto* scope = _scope.data();
    // The sheet goes above the screen; the panel closes behind it.
    scope->push(kImportTypeLocation, Json{{"contacts", std::move(list)}});
    scope->closePanel();
}

void ImportContactsFace::cancel() {
    if (_scope)
        _scope->closePanel();
}

ChooseContactTypeFace::ChooseContactTypeFace(QObject* parent) : ScopedFace(parent) {}

ChooseContactTypeFace::~ChooseContactTypeFace() = default;

// An extra that is not an object leaves _contacts empty; the title then counts 0 and
// importContacts() does nothing.
void ChooseContactTypeFace::build(ContactsScope& scope) {
    const auto extra = scope.routeExtra();
    if (extra.is_object())
        for (const auto& item : listAt(extra, "contacts"))
            _contacts.push_back(bookContactOf(item));
    _bloc.own(std::make_unique<ChooseContactBloc>(),
              [this](const ChooseContactState& s) { show(s); });
    _bloc->add(ChooseContactTypeChangedEvent{EContactImportType::ePrivate});
}

void ChooseContactTypeFace::show(const ChooseContactState& state) {
    if (_closed)
        return;
    const auto text = QString::fromStdString(state.responseText.value_or(""));
    if (state.status == EImportContactStatus::eSuccess) {
        // Success leaves _result alone. A card set earlier keeps the sheet open, and one that
        // follows before the queued call runs does so as well.
        _scope->toast(text.toStdString());
        // A card of the same import may follow at once; the sheet closes only without one.
        QMetaObject::invokeMethod(this, &ChooseContactTypeFace::closeUnlessCarded,
                                  Qt::QueuedConnection);
    } else if (state.status == EImportContactStatus::eFailure ||
               state.status == EImportContactStatus::eExactMatch) {
        // Nothing sets _result back to NoResult, so a card stays until the sheet goes, and a later
        // failure or match replaces its kind and text.
        _result = state.status == EImportContactStatus::eFailure ? ImportFailed : AlreadyExists;
        _cardText = text;
    }
    Q_EMIT stateChanged();
}

// Runs later from the event loop, so it checks everything again: the user may have left meanwhile,
// and a second back() would leave the screen beneath as well.
void ChooseContactTypeFace::closeUnlessCarded() {
    if (_closed || card() || !_scope)
        return;
    _closed = true;
    _scope->back();
}

bool ChooseContactTypeFace::sharePrivate() const {
    return !_bloc || _bloc->state().contactType == EContactImportType::ePrivate;
}

bool ChooseContactTypeFace::shareAllowed() const {
    return _scope && _scope->sharingAllowed();
}

QString ChooseContactTypeFace::cardTitle() const {
    // There is no default, so a compiler that warns about unhandled enum values can point here
    // when Result grows.
    switch (_result) {
        case ImportFailed:
            return QStringLiteral("Error");
        case AlreadyExists:
            return QStringLiteral("Info");
        case NoResult:
            break;
    }
    return {};
}

bool ChooseContactTypeFace::busy() const {
    return _bloc && _bloc->state().status == EImportContactStatus::eInProgress;
}

// Private needs no permission, sharing does. The type is fixed while an import runs and once a
// card shows.
void ChooseContactTypeFace::choose(bool privateContacts) {
    if (!_bloc || busy() || card() || (!privateContacts && !shareAllowed()))
        return;
    _bloc->add(ChooseContactTypeChangedEvent{privateContacts ? EContactImportType::ePrivate
                                                             : EContactImportType::eShareWithOrg});
}

// busy() stops a second tap from importing the same contacts again while the first import runs.
// The type comes from the bloc's state, so the last accepted choose() counts.
void ChooseContactTypeFace::importContacts() {
    if (!_bloc || busy() || card() || _closed || _contacts.empty())
        return;
    _bloc->add(ImportSelectedContactsEvent{_contacts, _bloc->state().contactType});
}

// Refused while an import runs; closeCard() has no such check.
void ChooseContactTypeFace::cancel() {
    if (_closed || busy() || !_scope)
        return;
    _closed = true;
    _scope->back();
}

void ChooseContactTypeFace::closeCard() {
    if (_closed || !_scope)
        return;
    _closed = true;
    _scope->back();
}

void ChooseContactTypeFace::viewContacts() {
    if (_closed || !_scope || !_bloc)
        return;
    // Set before navigating, so that show() ignores further states and a queued
    // closeUnlessCarded() does not go back a second time.
    _closed = true;
    Json list = Json::array();
    for (const auto& c : _bloc->state().contacts)
        list.push_back(c.toJson());
    auto* scope = _scope.data();
    // Back comes first so the list takes the sheet's place; the other way round, back() would
    // leave the screen just pushed. The contacts are already copied into `list` by now.
    scope->back();
    scope->push(kImportFailedLocation, Json{{"contacts", std::move(list)}});
}

ImportFailedContactsFace::ImportFailedContactsFace(QObject* parent)
    : ScopedFace(parent), _model({"name"}) {}

void ImportFailedContactsFace::build(ContactsScope& scope) {
    const auto extra = scope.routeExtra();
    std::vector<RowListModel::Row> rows;
    // An entry that makes Contact::fromJson throw ends the loop, but the rows gathered before it
    // are still shown, because setRows() follows the catch.
    try {
        if (extra.is_object())
            for (const auto& item : listAt(extra, "contacts")) {
                const auto c = Contact::fromJson(item);
                RowListModel::Row row;
                // The size before the push gives "0", "1", "2" and so on, which keeps rows with
                // equal names apart.
                row["key"] = QString::number(rows.size());
                // A missing first name with the last name "Lee" gives " Lee", trimmed to "Lee";
                // with both missing the row's name is empty.
                row["name"] = QString::fromStdString(
                    ascii::trim(c.firstName.value_or("") + " " + c.lastName.value_or("")));
                rows.push_back(std::move(row));
            }
    } catch (const std::exception& error) {
        Log::d(std::string("ImportFailedContactsFace: the route's contacts are unreadable: ") +
               error.what());
    }
    _model.setRows(std::move(rows));
}

void ImportFailedContactsFace::back() {
    if (_scope)
        _scope->back();
}

}  // namespace vennari
