/*
 * Serves two filter panels that QML draws as lists of strings and that report taps as indexes into
 * those lists. build() copies the filters in force into _choice and starts loading the options
 * through a bloc the face owns, whose states arrive as stateChanged. Choosing and removing edit
 * _choice alone; the holders shared through the scope learn of it when apply() or reset() adds an
 * event. Option lists are worked out again on each call, so an index counts in the list as it
 * stands at the tap.
 */
#include "app/features/contacts/presentation/filter_faces.h"

#include <QColor>
#include <memory>

#include "app/app_storage/app_storage.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/bloc/contact_filter_bloc.h"
#include "app/features/contacts/bloc/picker_blocs.h"
#include "app/features/contacts/presentation/contacts_scope.h"

namespace vennari {
namespace {

// Keeps order, number and duplicates, because QML sends back a position that changeAt() then looks
// up in the source vector.
QStringList texts(const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& text : list)
        out.push_back(QString::fromStdString(text));
    return out;
}
QStringList names(const std::vector<Team>& list) {
    QStringList out;
    for (const auto& team : list)
        out.push_back(QString::fromStdString(team.name));
    return out;
}
// A tap on the option or chip at `index` of `list`: `change` gets its own copy (a removal
// erases from the very list it would read), then the panel redraws. An index off the list does
// nothing.
template <class T, class Change>
void changeAt(ScopedFace& panel, const std::vector<T>& list, int index, Change change) {
    // With three entries 0 to 2 pass, while -1 and 3 return before `change` and before the signal.
    if (index < 0 || size_t(index) >= list.size())
        return;
    change(T(list[size_t(index)]));
    Q_EMIT panel.stateChanged();
}

// A panel's options show once its holder has loaded them and its failure after an error; it
// waits otherwise, also while it has no holder.
template <class Holder, class Kind>
ListStatus::Value optionsStatus(const OwnedHolder<Holder>& holder, Kind loaded, Kind error) {
    if (!holder)
        return ListStatus::Loading;
    const auto kind = holder->state().kind;
    if (kind == loaded)
        return ListStatus::List;
    return kind == error ? ListStatus::Error : ListStatus::Loading;
}

}  // namespace

// --- The contact filter ----------------------------------------------------------------

ContactFilterFace::ContactFilterFace(QObject* parent) : ScopedFace(parent) {}

// Defined here because destroying what _entities owns needs the complete ContactFilterBloc, which
// the header only forward-declares.
ContactFilterFace::~ContactFilterFace() = default;

void ContactFilterFace::build(ContactsScope& scope) {
    _crmRestricted = scope.crmRestricted();
    _choice.crmAccess = scope.crmAccess();
    // A copy taken once per build: userOptions() and chooseUser() both work from it, so colleagues
    // loaded later are not offered until build() runs again.
    _creators = contacts::creatorOptions(scope.holders().teammates.allTeammates());
    // The filters applied to the list now; none while the list shows a delete's outcome.
    const auto& applied = scope.holders().contacts.state();
    if (applied.kind == ContactStateKind::initial) {
        _choice.types = applied.types;
        _choice.entities = applied.entities;
        _choice.users = applied.users;
    }
    // The callback ignores the state it is given, since the getters read _entities->state()
    // themselves and only need the signal.
    _entities.own(std::make_unique<ContactFilterBloc>(scope.hooks().entitySource),
                  [this](const ContactFilterState&) { Q_EMIT stateChanged(); });
    // A restricted user's load is added too, with false, because status() leaves Loading only once
    // the bloc reaches loaded or error.
    _entities->add(LoadEntity{!_crmRestricted});
}

ListStatus::Value ContactFilterFace::status() const {
    return optionsStatus(_entities, ContactFilterStateKind::loaded, ContactFilterStateKind::error);
}

QString ContactFilterFace::errorText() const {
    // The service's own text is in the log; the panel says what failed.
    return QStringLiteral("Couldn’t load the entities.");
}

QStringList ContactFilterFace::typeOptions() const {
    return texts(contacts::contactTypeOptions(_crmRestricted));
}

QStringList ContactFilterFace::selectedTypes() const {
    return texts(_choice.types);
}

QStringList ContactFilterFace::entityOptions() const {
    return _entities ? texts(_choice.entityOptions(_entities->state().entities)) : QStringList();
}

QStringList ContactFilterFace::selectedEntities() const {
    return texts(_choice.entities);
}

// fromRgba keeps the alpha byte, which QColor's constructor from a QRgb ignores, and HexArgb
// writes it first: 0x80FF0000 becomes "#80ff0000".
QStringList ContactFilterFace::entityColours() const {
    QStringList out;
    for (const auto& entity : _choice.entities)
        out.push_back(QColor::fromRgba(contacts::entityChipColour(entity)).name(QColor::HexArgb));
    return out;
}

QString ContactFilterFace::userDisabledText() const {
    return QString::fromStdString(_choice.userDisabledText());
}

QStringList ContactFilterFace::userOptions() const {
    return names(_choice.userOptions(_creators));
}

QStringList ContactFilterFace::selectedUsers() const {
    return names(_choice.users);
}

// Type options depend on _crmRestricted alone, so a chosen type keeps its index and can be tapped
// again; _choice.chooseType() decides what a second tap means.
void ContactFilterFace::chooseType(int index) {
    changeAt(*this, contacts::contactTypeOptions(_crmRestricted), index,
             [this](const std::string& type) { _choice.chooseType(type); });
}

void ContactFilterFace::removeType(int index) {
    changeAt(*this, _choice.types, index,
             [this](const std::string& type) { _choice.removeType(type); });
}

void ContactFilterFace::chooseEntity(int index) {
    // Without a holder there is no option list to index. Only adding is gated by entityAllowed();
    // removeEntity() works whatever it says.
    if (!_entities || !_choice.entityAllowed())
        return;
    changeAt(*this, _choice.entityOptions(_entities->state().entities), index,
             [this](const std::string& entity) { _choice.addEntity(entity); });
}

void ContactFilterFace::removeEntity(int index) {
    changeAt(*this, _choice.entities, index,
             [this](const std::string& entity) { _choice.removeEntity(entity); });
}

void ContactFilterFace::chooseUser(int index) {
    if (!_choice.userAllowed())
        return;
    changeAt(*this, _choice.userOptions(_creators), index,
             [this](const Team& user) { _choice.addUser(user); });
}

// The index finds the entry, but removal goes by id, since two creators may share the name shown
// on their chips.
void ContactFilterFace::removeUser(int index) {
    changeAt(*this, _choice.users, index,
             [this](const Team& user) { _choice.removeUser(user.id); });
}

// With nothing chosen this does nothing and leaves the panel open; clearing filters is the work of
// reset(). closePanel() comes last, so nothing here relies on the face after its panel is gone.
void ContactFilterFace::apply() {
    if (!_scope || !_choice.hasSelection())
        return;
    _scope->holders().contacts.add(
        UpdateContactFilters{_choice.types, _choice.entities, _choice.users});
    _scope->closePanel();
}

void ContactFilterFace::reset() {
    // The lists are cleared one by one because _choice also holds crmAccess, which build() took
    // from the scope and which must survive a reset.
    _choice.types.clear();
    _choice.entities.clear();
    _choice.users.clear();
    Q_EMIT stateChanged();
    if (!_scope)
        return;
    // The empty filters are added before the load, so the reload is asked for after the old ones
    // are dropped. The panel stays open.
    _scope->holders().contacts.add(UpdateContactFilters{});
    _scope->holders().contacts.add(LoadEvent{});
}

void ContactFilterFace::cancel() {
    if (_scope)
        _scope->closePanel();
}

// Acts only after an error, so a tap during a running load does not add a second one.
void ContactFilterFace::retry() {
    if (_entities && _entities->state().kind == ContactFilterStateKind::error)
        _entities->add(LoadEntity{!_crmRestricted});
}

// --- The colleague filter --------------------------------------------------------------

TeamFilterFace::TeamFilterFace(QObject* parent) : ScopedFace(parent) {}

TeamFilterFace::~TeamFilterFace() = default;

void TeamFilterFace::build(ContactsScope& scope) {
    const auto& applied = scope.holders().teammates.state();
    if (applied.kind == TeammateStateKind::loaded) {
        _choice.teams = applied.selectedTeams;
        _choice.roles = applied.selectedRoles;
    }
    _teams.own(std::make_unique<TeamBloc>(AppStorage::instance()),
               [this](const TeamState&) { Q_EMIT stateChanged(); });
    _teams->add(LoadTeams{});
}

// Any kind but loaded counts as no teams. The result is a copy, so a caller's list does not change
// with the bloc's state.
std::vector<Team> TeamFilterFace::loadedTeams() const {
    if (!_teams || _teams->state().kind != TeamStateKind::loaded)
        return {};
    return _teams->state().teams;
}

ListStatus::Value TeamFilterFace::status() const {
    return optionsStatus(_teams, TeamStateKind::loaded, TeamStateKind::error);
}

// The prefix is added in every state of the bloc; status() tells whether there is a failure to
// show.
QString TeamFilterFace::errorText() const {
    return _teams ? QString::fromStdString("Error: " + _teams->state().message) : QString();
}

QStringList TeamFilterFace::teamOptions() const {
    return names(_choice.teamOptions(loadedTeams()));
}

QStringList TeamFilterFace::selectedTeams() const {
    return names(_choice.teams);
}

QStringList TeamFilterFace::roleOptions() const {
    return texts(_choice.roleOptions());
}

QStringList TeamFilterFace::selectedRoles() const {
    return texts(_choice.roles);
}

void TeamFilterFace::chooseTeam(int index) {
    changeAt(*this, _choice.teamOptions(loadedTeams()), index,
             [this](const Team& team) { _choice.addTeam(team); });
}

void TeamFilterFace::removeTeam(int index) {
    changeAt(*this, _choice.teams, index,
             [this](const Team& team) { _choice.removeTeam(team.id); });
}

// Roles come from _choice and not from the bloc, so they can be chosen while the teams are loading
// or have failed.
void TeamFilterFace::chooseRole(int index) {
    changeAt(*this, _choice.roleOptions(), index,
             [this](const std::string& role) { _choice.addRole(role); });
}

void TeamFilterFace::removeRole(int index) {
    changeAt(*this, _choice.roles, index,
             [this](const std::string& role) { _choice.removeRole(role); });
}

void TeamFilterFace::apply() {
    if (!_scope || !_choice.hasSelection())
        return;
    _scope->holders().teammates.add(UpdateTeamFilters{_choice.teams, _choice.roles});
    _scope->closePanel();
}

void TeamFilterFace::reset() {
    // Replaced as a whole, unlike the contact filter's choice: build() puts nothing but the
    // applied teams and roles into it.
    _choice = {};
    Q_EMIT stateChanged();
    if (_scope)
        _scope->holders().teammates.add(LoadTeammates{});
}

void TeamFilterFace::cancel() {
    if (_scope)
        _scope->closePanel();
}

}  // namespace vennari
