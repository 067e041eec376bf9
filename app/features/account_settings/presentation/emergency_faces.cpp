/*
 * Presents the shared emergency address state to three pages: the list, the search and the form.
 * Each face subscribes to the holder in build(), and every state it publishes runs refresh(),
 * which updates the face's row model and emits stateChanged so that the views read the getters
 * again. User actions go the other way, as events added to the holder. The faces keep little of
 * their own, such as the typed search text and the form's error messages. Because the pages share
 * one state, a face checks its kind before it trusts the parts that belong to one page.
 */
#include "app/features/account_settings/presentation/emergency_faces.h"

#include <QQmlEngine>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/features/account_settings/bloc/emergency_address_bloc.h"
#include "app/features/account_settings/presentation/account_settings_scope.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

using emergency::EmergencyAddressState;
using Kind = EmergencyAddressState::Kind;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Absent, blank and "null" parts count as empty.
QString clean(const std::optional<std::string>& part) {
    // Trimming comes before the comparison, so " NULL " counts as empty too.
    const auto value = text(part.value_or("")).trimmed();
    return value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 ? QString() : value;
}

// The emergency holder's state, or an initial one without a scope.
const EmergencyAddressState& emergencyState(AccountSettingsScope* scope) {
    // The fallback is static because a reference to it is returned. It lets the getters be read
    // while a face has no scope.
    static const EmergencyAddressState none;
    return scope ? scope->emergency().state() : none;
}

emergency::EmergencyAddressBloc* emergencyBloc(AccountSettingsScope* scope) {
    return scope ? &scope->emergency() : nullptr;
}

// The names of a choice list (states or countries), in its order.
template <class Entry>
QStringList namesOf(const std::vector<Entry>& entries) {
    QStringList names;
    for (const auto& entry : entries)
        names.push_back(text(entry.name));
    return names;
}

// Where the chosen entry stands in its list; -1 when none is chosen or it is not listed.
template <class Entry>
int indexIn(const std::vector<Entry>& entries, const std::optional<Entry>& chosen) {
    if (!chosen)
        return -1;
    // Entries are compared as a whole, so a state with the same name but another code or country
    // is not found.
    const auto it = std::find(entries.begin(), entries.end(), *chosen);
    return it == entries.end() ? -1 : int(it - entries.begin());
}

// Empty parts are left out before joining, so no separator is left dangling: "Springfield" with an
// empty postal code gives "Springfield", not "Springfield, ".
QString joined(const QStringList& parts, const QString& separator) {
    QStringList kept;
    for (const auto& part : parts)
        if (!part.isEmpty())
            kept.push_back(part);
    return kept.join(separator);
}

}  // namespace

// Joins twice: first the pairs that share a line, then the lines, and each time without the empty
// ones. "12 Main St", no second line, Springfield, 62701, IL and US give "12 Main St," then
// "Springfield, 62701," then "IL, US".
QString emergency::addressLines(const LocationAddress& address) {
    const QStringList lines = {
        clean(address.address1),
        clean(address.address2),
        joined({clean(address.city), clean(address.postalCode)}, QStringLiteral(", ")),
        joined({clean(address.state), clean(address.country)}, QStringLiteral(", ")),
    };
    return joined(lines, QStringLiteral(",\n"));
}

// Splits a suggestion into a main line of its first two comma parts and a detail line of the rest.
// "a,b,c,d" gives "a b" and "c, d" in the list, and "a, b" and "c, d" on the card.
std::pair<QString, QString> emergency::suggestionLines(const std::string& value, bool card) {
    const auto parts = text(value).split(QLatin1Char(','));
    // A text without a comma has nothing to split and becomes the main line whole.
    if (parts.size() < 2)
        return {text(value), QString()};
    const auto first = parts[0] + (card ? QStringLiteral(", ") : QStringLiteral(" ")) + parts[1];
    auto rest = parts.mid(2).join(QStringLiteral(", "));
    // Splitting at the comma leaves the blank after it on the next part, so the rest would begin
    // with " IL 62701"; the card drops that blank.
    if (card) {
        qsizetype blanks = 0;
        while (blanks < rest.size() && rest[blanks].isSpace())
            ++blanks;
        rest = rest.mid(blanks);
    }
    return {first, rest};
}

// --- the list ---------------------------------------------------------------------------------

LocationRowsModel::LocationRowsModel(QObject* parent)
    : RowListModel({"name", "lines", "phone", "editable", "active"}, parent) {}

// Builds the rows in the order of the locations, so that a row number from the view also indexes
// _locations. A null activeId means that no location is active, and then no row is marked.
void LocationRowsModel::setRows(const std::vector<emergency::Location>& locations,
                                const QString& activeId) {
    std::vector<Row> rows;
    for (const auto& location : locations)
        rows.push_back(
            {{"key", text(location.id)},
             {"name", text(location.name)},
             {"lines", emergency::addressLines(location.addressData)},
             {"phone", location.e911Number && !location.e911Number->empty()
                           ? QStringLiteral("Phone: ") +
                                 text(PhoneNumberFormatter::formatPhoneNumber(*location.e911Number))
                           : QString()},
             {"editable", location.type == emergency::LocationType::user},
             {"active", !activeId.isNull() && text(location.id) == activeId}});
    // Other locations are another list; the same ones only move the active mark.
    if (locations == _locations) {
        RowListModel::setRows(std::move(rows));
        return;
    }
    // The records are replaced before the reset, so a view that reacts to the reset and calls back
    // with a row finds the matching location.
    _locations = locations;
    resetRows(std::move(rows));
}

// Callers must expect null for a row without a record, since row numbers come from the view and
// may be outdated.
const emergency::Location* LocationRowsModel::at(int row) const {
    return recordAt(_locations, row);
}

EmergencyAddressesFace::EmergencyAddressesFace(QObject* parent) : ScopedFace(parent), _rows(this) {}

void EmergencyAddressesFace::build(AccountSettingsScope& scope) {
    // Subscribing comes before the load event below, so no state which that event brings about is
    // missed.
    _state = scope.emergency().listen([this](const EmergencyAddressState&) { refresh(); });
    // The page is built when it opens (a page it covers is kept, so coming back builds nothing).
    // A search or form still open then must keep its place, place and fields (a reload resets
    // them).
    using Kind = EmergencyAddressState::Kind;
    const Kind kind = scope.emergency().state().kind;
    if (kind != Kind::searching && kind != Kind::searched && kind != Kind::selectedPlace &&
        kind != Kind::addEdit)
        scope.emergency().add(emergency::LoadEmergencyAddressesEvent{});
    // Shows what the holder has now; without it the page would stay unfilled until the next state
    // arrives.
    refresh();
}

// The rows change only with a loaded state, so the list keeps its last content while the search or
// the form moves the shared state on. The signal goes out for every state, since loaded() and
// busy() depend on the kind.
void EmergencyAddressesFace::refresh() {
    const auto& s = emergencyState(_scope);
    if (s.kind == Kind::loaded)
        _rows.setRows(s.locations, s.selectedLocation ? text(s.selectedLocation->id) : QString());
    Q_EMIT stateChanged();
}

bool EmergencyAddressesFace::loaded() const {
    return emergencyState(_scope).kind == Kind::loaded;
}

// Loading counts as busy only over a list that is already there; before the first list loaded() is
// false and so is this.
bool EmergencyAddressesFace::busy() const {
    return loaded() && emergencyState(_scope).isLoading;
}

// A new address needs a phone number that is still available; with none left, adding is off.
bool EmergencyAddressesFace::canAdd() const {
    return loaded() && !emergencyState(_scope).availablePhoneNumbers.empty();
}

QString EmergencyAddressesFace::activeName() const {
    const auto& s = emergencyState(_scope);
    return s.selectedLocation ? text(s.selectedLocation->name) : QString();
}

// Ignored while the list is busy, so a second choice cannot overtake the one under way.
void EmergencyAddressesFace::select(int row) {
    const auto* location = _rows.at(row);
    if (location && !busy())
        emergencyBloc(_scope)->add(emergency::SelectEmergencyAddressEvent{*location});
}

namespace {

// The user's own address at `row`: only those may be edited or deleted (the account's are the
// administrators').
const emergency::Location* ownLocationAt(const LocationRowsModel& rows, int row) {
    const auto* location = rows.at(row);
    return location && location->type == emergency::LocationType::user ? location : nullptr;
}

}  // namespace

void EmergencyAddressesFace::edit(int row) {
    const auto* location = ownLocationAt(_rows, row);
    if (!location)
        return;
    _scope->track("Click OnEditAddress");
    emergencyBloc(_scope)->add(emergency::EditEmergencyAddressEvent{*location});
}

void EmergencyAddressesFace::remove(int row) {
    const auto* location = ownLocationAt(_rows, row);
    if (!location)
        return;
    _scope->track("Click OnDeleteAddress");
    // No row is removed here. The list changes when the holder publishes a loaded state and
    // refresh() passes it on.
    emergencyBloc(_scope)->add(emergency::DeleteEmergencyAddressEvent{location->id});
}

void EmergencyAddressesFace::addNew() {
    // Checked again here, so a call from the view while adding is off neither tracks nor
    // navigates.
    if (!canAdd())
        return;
    _scope->track("Click OnAddNewAddress");
    _scope->push(emergency::EmergencyAddressBloc::kSearchRoute);
}

void EmergencyAddressesFace::back() {
    if (_scope)
        _scope->back();
}

void EmergencyAddressesFace::shownAgain() {
    // Discard and the search's back arrow reload nothing: without this the list would wait on
    // the state of the pages that were over it.
    if (auto* bloc = emergencyBloc(_scope))
        bloc->add(emergency::LoadEmergencyAddressesEvent{});
}

// --- the search -------------------------------------------------------------------------------

SuggestionRowsModel::SuggestionRowsModel(QObject* parent)
    : RowListModel({"main", "detail"}, parent) {}

void SuggestionRowsModel::setRows(std::vector<emergency::SearchedPlace> places) {
    // The list is cut before the comparison because _places holds the cut list; comparing the full
    // answer would report a change each time it is longer than what is shown.
    if (places.size() > std::size_t(AddressSearchFace::kShown))
        places.resize(std::size_t(AddressSearchFace::kShown));
    // The same suggestions leave the rows alone and spare the view a reset.
    if (places == _places)
        return;
    std::vector<Row> rows;
    for (const auto& place : places) {
        const auto lines = emergency::suggestionLines(place.text, false);
        rows.push_back({{"main", lines.first}, {"detail", lines.second}});
    }
    // The places are moved only now, after the loop above has read their texts.
    _places = std::move(places);
    resetRows(std::move(rows));
}

// The timer delays the search until typing rests for half a second. Edits at 0, 300 and 600 ms
// restart it each time and lead to one search at 1100 ms.
AddressSearchFace::AddressSearchFace(QObject* parent) : ScopedFace(parent), _rows(this) {
    _pause.setSingleShot(true);
    _pause.setInterval(500);
    connect(&_pause, &QTimer::timeout, this, [this] { search(); });
}

// Adds no event: opening the page leaves the shared state as it is, and mode() hides what an
// earlier visit left there.
void AddressSearchFace::build(AccountSettingsScope& scope) {
    _state = scope.emergency().listen([this](const EmergencyAddressState&) { refresh(); });
    refresh();
}

void AddressSearchFace::refresh() {
    const auto& s = emergencyState(_scope);
    // During a new search the earlier rows stay in the model; it is mode() that tells the view
    // whether to show them.
    if (s.kind == Kind::searched)
        _rows.setRows(s.places);
    Q_EMIT stateChanged();
}

AddressSearchFace::Mode AddressSearchFace::mode() const {
    // A page that has just opened shows nothing under its empty box, whatever an earlier visit
    // left in the holder.
    if (!_scope || !_searchedOnce)
        return Idle;
    // The kinds of the other pages, such as loaded and addEdit, fall to the default and read as
    // idle here.
    switch (emergencyState(_scope).kind) {
        case Kind::searching:
            return Searching;
        case Kind::searched:
            return Results;
        case Kind::selectedPlace:
            return Picked;
        default:
            return Idle;
    }
}

// The picked place uses the card form of the split, so its title keeps the comma that the list
// rows drop.
QString AddressSearchFace::pickedTitle() const {
    const auto& place = emergencyState(_scope).place;
    return place ? emergency::suggestionLines(place->text, true).first : QString();
}

QString AddressSearchFace::pickedDetail() const {
    const auto& place = emergencyState(_scope).place;
    return place ? emergency::suggestionLines(place->text, true).second : QString();
}

void AddressSearchFace::textEdited(const QString& value) {
    _text = value;
    // Starting a running timer begins its interval anew, which is what holds the search back
    // during typing.
    _pause.start();
}

void AddressSearchFace::search() {
    if (!_scope)
        return;
    // Set before the event is added, so that a state published in response already finds mode()
    // past its first-visit rule.
    _searchedOnce = true;
    _scope->track("Search Address");
    _scope->emergency().add(emergency::SearchEmergencyAddressEvent{_text.toStdString()});
}

// The row is checked against both lists: the model may be cut shorter than the state's places. The
// cut is at the end, so the same number names the same place in both. Outside the searched state
// the rows are leftovers and a pick is ignored.
void AddressSearchFace::pick(int row) {
    const auto& s = emergencyState(_scope);
    if (s.kind != Kind::searched || row < 0 || row >= _rows.rowCount() ||
        std::size_t(row) >= s.places.size())
        return;
    emergencyBloc(_scope)->add(emergency::SelectSearchedPlaceEvent{s.places[std::size_t(row)]});
}

void AddressSearchFace::addDetails() {
    const auto& s = emergencyState(_scope);
    // Only a picked place has details to add; a call in another state would send an id left from
    // before.
    if (s.kind != Kind::selectedPlace || !s.place)
        return;
    _scope->track("Click OnAddAddressDetails");
    emergencyBloc(_scope)->add(emergency::AddSelectedPlaceEvent{s.place->placeId});
}

void AddressSearchFace::back() {
    // A search still waiting must not fire after the page is left, since it would move the state
    // that the list page reads as well.
    _pause.stop();
    if (_scope)
        _scope->back();
}

// --- the form ---------------------------------------------------------------------------------

PhoneChoicesModel::PhoneChoicesModel(QObject* parent)
    : RowListModel({"number", "choosable"}, parent) {}

void PhoneChoicesModel::setRows(std::vector<std::string> numbers) {
    if (numbers == _numbers)
        return;
    std::vector<Row> rows;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: a
    // number beginning with "+1" can be chosen and one beginning with "+44" cannot. Numbers that
    // cannot be chosen still get a row.
    for (const auto& number : numbers)
        rows.push_back({{"number", text(number)}, {"choosable", number.rfind("+1", 0) == 0}});
    _numbers = std::move(numbers);
    resetRows(std::move(rows));
}

const std::string* PhoneChoicesModel::at(int row) const {
    return recordAt(_numbers, row);
}

bool EmergencyFormFace::Errors::any() const {
    // An error field added to Errors must be listed here too, or save() would go on in spite of
    // its message.
    for (const auto* e : {&title, &phone, &address1, &city, &state, &country, &zip})
        if (!e->isEmpty())
            return true;
    return false;
}

EmergencyFormFace::EmergencyFormFace(QObject* parent) : ScopedFace(parent), _phones(this) {}

// Tells the holder that the form is gone, however the page was left. The event goes out before the
// members are destroyed, so a refresh it causes still finds the model alive.
EmergencyFormFace::~EmergencyFormFace() {
    if (auto* bloc = emergencyBloc(_scope))
        bloc->add(emergency::EmergencyFormClosedEvent{});
}

void EmergencyFormFace::build(AccountSettingsScope& scope) {
    _state = scope.emergency().listen([this](const EmergencyAddressState&) { refresh(); });
    refresh();
}

void EmergencyFormFace::refresh() {
    // The model compares the numbers itself, so passing them on with every state, as each typed
    // letter may bring one, does not reset the choices.
    _phones.setRows(emergencyState(_scope).availablePhoneNumbers);
    Q_EMIT stateChanged();
}

// The form's texts are read straight from the holder, which has the only copy; setText() sends
// edits there instead of keeping them in the face.
QString EmergencyFormFace::title() const {
    return text(emergencyState(_scope).form.title);
}
QString EmergencyFormFace::address1() const {
    return text(emergencyState(_scope).form.address1);
}
QString EmergencyFormFace::address2() const {
    return text(emergencyState(_scope).form.address2);
}
QString EmergencyFormFace::city() const {
    return text(emergencyState(_scope).form.city);
}
QString EmergencyFormFace::zipCode() const {
    return text(emergencyState(_scope).form.zipCode);
}

// Depends on all phone numbers, while the choices hold only the available ones. The field can
// therefore be shown, and be mandatory, with nothing in its list.
bool EmergencyFormFace::hasPhoneField() const {
    return !emergencyState(_scope).phoneNumbers.empty();
}

QString EmergencyFormFace::phoneNumber() const {
    return text(emergencyState(_scope).form.phoneNumber.value_or(""));
}

bool EmergencyFormFace::choicesShown() const {
    return emergencyState(_scope).kind == Kind::addEdit;
}

QStringList EmergencyFormFace::stateNames() const {
    auto* bloc = emergencyBloc(_scope);
    return bloc ? namesOf(bloc->states()) : QStringList();
}

// Searches the same list that stateNames() is built from, so the index fits the names on show.
int EmergencyFormFace::stateIndex() const {
    auto* bloc = emergencyBloc(_scope);
    return bloc ? indexIn(bloc->states(), emergencyState(_scope).selectedState) : -1;
}

QStringList EmergencyFormFace::countryNames() const {
    auto* bloc = emergencyBloc(_scope);
    return bloc ? namesOf(bloc->countries()) : QStringList();
}

int EmergencyFormFace::countryIndex() const {
    auto* bloc = emergencyBloc(_scope);
    return bloc ? indexIn(bloc->countries(), emergencyState(_scope).selectedCountry) : -1;
}

// The field number comes from the view and is the position in FormField. The error table below
// follows that order, title, address1, address2, city and zipCode, so the enum and the table must
// change together. Address 2 has no message because it is optional.
void EmergencyFormFace::setText(int field, const QString& value) {
    if (!_scope || field < 0 || field > int(emergency::FormField::zipCode))
        return;
    // A field's message stays until the field is changed or the next Save checks it again.
    QString* errors[] = {&_errors.title, &_errors.address1, nullptr, &_errors.city, &_errors.zip};
    // Cleared before the event, so a refresh that the event causes already shows the field without
    // its message.
    if (errors[field])
        errors[field]->clear();
    emergencyBloc(_scope)->add(
        emergency::FormTextChangedEvent{emergency::FormField(field), value.toStdString()});
}

void EmergencyFormFace::choosePhone(int row) {
    const auto* number = _phones.at(row);
    if (!number)
        return;
    emergencyBloc(_scope)->add(emergency::SelectPhoneNumberEvent{*number});
    // The state is read again after the event: if the form still has no number, the choice was not
    // taken and the message stays.
    if (!emergencyState(_scope).form.phoneNumber)
        return;
    _errors.phone.clear();
    // The message was cleared after the event, so the views need a signal of their own to read it
    // again.
    Q_EMIT stateChanged();
}

// An index outside the list, such as the -1 of a box with no choice, is ignored and leaves both
// the message and the chosen state alone.
void EmergencyFormFace::chooseState(int index) {
    auto* bloc = emergencyBloc(_scope);
    if (!bloc || index < 0 || std::size_t(index) >= bloc->states().size())
        return;
    _errors.state.clear();
    bloc->add(emergency::SelectStateEvent{bloc->states()[std::size_t(index)]});
}

void EmergencyFormFace::chooseCountry(int index) {
    auto* bloc = emergencyBloc(_scope);
    if (!bloc || index < 0 || std::size_t(index) >= bloc->countries().size())
        return;
    _errors.country.clear();
    bloc->add(emergency::SelectCountryEvent{bloc->countries()[std::size_t(index)]});
}

// Runs every check before it stops, so all missing fields show their messages at once. Only a form
// without messages is tracked and handed to the holder.
void EmergencyFormFace::save() {
    if (!_scope)
        return;
    const auto& s = emergencyState(_scope);
    const auto& f = s.form;
    const auto mandatory = [](const std::string& value, const char* message) {
        return value.empty() ? QString::fromLatin1(message) : QString();
    };
    Errors errors;
    errors.title = mandatory(f.title, "Address title is mandatory");
    // The phone number is asked for only when its field is shown; otherwise the address is saved
    // with an empty e911Number.
    if (hasPhoneField() && !f.phoneNumber)
        errors.phone = QStringLiteral("Phone number is mandatory");
    errors.address1 = mandatory(f.address1, "Address 1 is mandatory");
    errors.city = mandatory(f.city, "City is mandatory");
    if (!s.selectedState)
        errors.state = QStringLiteral("State is mandatory");
    if (!s.selectedCountry)
        errors.country = QStringLiteral("Country is mandatory");
    errors.zip = mandatory(f.zipCode, "Zip-Code is mandatory");
    // Replaces the earlier messages even when nothing is wrong, so those of the last attempt
    // disappear.
    _errors = errors;
    Q_EMIT stateChanged();
    if (errors.any())
        return;
    _scope->track("Save AddressDetails");
    // The values are matched by position with LocationFields, and all are texts, so a swapped pair
    // would still compile. The title becomes the name, and the choices send their codes: Illinois
    // goes out as "IL".
    emergency::LocationFields fields{f.title,
                                     f.address1,
                                     f.address2,
                                     f.city,
                                     s.selectedState ? s.selectedState->code : std::string(),
                                     s.selectedCountry ? s.selectedCountry->code : std::string(),
                                     f.zipCode,
                                     f.phoneNumber.value_or("")};
    emergencyBloc(_scope)->add(emergency::SaveEmergencyAddressEvent{std::move(fields)});
}

// Leaves without a load event; the list asks for its own in shownAgain().
void EmergencyFormFace::discard() {
    if (!_scope)
        return;
    _scope->track("Discard AddressDetails");
    _scope->back();
}

void EmergencyFormFace::back() {
    if (!_scope)
        return;
    // Unlike discard(), this asks for the list before leaving, so the load is requested while the
    // form is still open.
    emergencyBloc(_scope)->add(emergency::LoadEmergencyAddressesEvent{});
    _scope->back();
}

}  // namespace vennari
