/*
 * Stands between the contacts pages in QML and the shared holders of contacts and teammates. Each
 * of the three faces subscribes in `build`, once it is given its scope; before that its actions
 * send nothing on. States coming from the holders become rows, a list status and change signals,
 * while taps, typing and scrolling go back as holder events or scope calls. The page face and the
 * lists meet only through the holders: a search or reset on the page reaches a list as the
 * holder's next delivery. Searches and load-more requests pass through delayed waits, which the
 * destructors drop first.
 */
#include "app/features/contacts/presentation/contacts_faces.h"

#include <QColor>
#include <QPointer>
#include <QQmlEngine>
#include <algorithm>
#include <chrono>
#include <utility>

#include "app/app_storage/app_storage.h"
#include "app/components/row_list_model.h"
#include "app/core/state/convert_each.h"
#include "app/core/state/find_by.h"
#include "app/core/state/run_detached.h"
#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/contacts_faces_support.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/loggers/app_logger.h"
#include "app/services/lifecycle_events.h"
#include "app/utils/ascii_text.h"
#include "app/utils/contact_color.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

using namespace std::chrono_literals;

namespace {

// Typing waits longer than scrolling, so that a search is not sent for every letter.
constexpr auto kSearchDelay = 1200ms;
constexpr auto kLoadMoreDelay = 200ms;

using contacts_faces_support::q;
// The object's address as a decimal number, which lets the log pair a list's CREATED line with its
// DISPOSED one. An address can be used again after its object is gone.
std::string identity(const void* object) {
    return std::to_string(reinterpret_cast<quintptr>(object));
}
// These names must equal the keys that `contactRow` puts in a row, or the delegates find no value.
// The row's "key" is not listed here.
QList<QByteArray> contactRoles() {
    return {"accessibleName",  "initials",      "tint",           "name",
            "detail",          "callEnabled",   "messageEnabled", "insightsShown",
            "insightsEnabled", "insightsMuted", "insightsLabel"};
}
QList<QByteArray> colleagueRoles() {
    return {"initials", "presence", "presenceText", "name", "detail", "hasDetail", "showActions"};
}

}  // namespace

// --- The page --------------------------------------------------------------------------

ContactsTabsFace::~ContactsTabsFace() {
    // Pending waits capture this face, so they are dropped while the members they use still exist.
    _waits.reset();
}

// Subscribes before it asks for the lists, so no change caused by the two loads is missed. The
// listeners only signal; the getters read the holders afresh.
void ContactsTabsFace::build(ContactsScope& scope) {
    auto& holders = scope.holders();
    _contacts = holders.contacts.listen([this](const ContactState&) { Q_EMIT stateChanged(); });
    _teammates = holders.teammates.listen([this](const TeammateState&) { Q_EMIT stateChanged(); });
    holders.contacts.add(LoadEvent{});
    holders.teammates.add(LoadTeammates{});
}

// Answers for the tab shown, so filters on the other tab do not count.
bool ContactsTabsFace::filtersActive() const {
    if (!_scope)
        return false;
    return _current == 0 ? _scope->holders().contacts.hasActiveFilters()
                         : _scope->holders().teammates.hasActiveFilters();
}

QString ContactsTabsFace::searchHint() const {
    if (filtersActive())
        return QStringLiteral("Please reset filters");
    return _current == 0 ? QStringLiteral("Search by number or contact")
                         : QStringLiteral("Search by name or number");
}

// Only 0 (contacts) and 1 (colleagues) are accepted. Each choice of the colleagues tab loads them
// again, even when it is already shown.
void ContactsTabsFace::select(int index) {
    if (index < 0 || index > 1)
        return;
    _current = index;
    if (_scope && index == 1)
        _scope->holders().teammates.add(LoadTeammates{});
    Q_EMIT stateChanged();
}

// The text is kept at once so that the field shows it, and the query goes out 1.2 s later. Typing
// "ann" and changing to the colleagues tab within that time searches the colleagues.
void ContactsTabsFace::search(const QString& text) {
    _searchText = text;
    Q_EMIT stateChanged();
    if (!_scope)
        return;
    // The tab is read when the wait ends: the text searches the tab shown then.
    _waits->run(kSearchWait, kSearchDelay, [this] {
        // Only the query is trimmed; the field keeps the spaces as typed. A text of blanks alone
        // gives an empty query.
        const std::string query = ascii::trim(_searchText.toStdString());
        auto& holders = _scope->holders();
        if (_current != 0) {
            _scope->track("Search Contact", "colleaguesTabSearch");
            holders.teammates.add(OnSearchTeammates{query});
        } else {
            _scope->track("Search Contact", "contactListTab");
            holders.contacts.add(SearchEvent{query});
        }
    });
}

// Clears the text but reloads only the shown tab.
void ContactsTabsFace::resetFilters() {
    _searchText.clear();
    Q_EMIT stateChanged();
    if (!_scope)
        return;
    // The whole list comes back at once; a pending search of the old text is dropped.
    _waits->cancel(kSearchWait);
    if (_current == 0)
        _scope->holders().contacts.add(LoadEvent{});
    else
        _scope->holders().teammates.add(LoadTeammates{});
}

bool ContactsTabsFace::canShare() const {
    if (!_scope || _current != 0)
        return false;
    const auto& hooks = _scope->hooks();
    // The two hooks may be unset, so they are tested before the right itself is asked.
    return hooks.openShare && hooks.sharingAllowed && hooks.sharingAllowed();
}

bool ContactsTabsFace::canAdd() const {
    return _scope && _current == 0 && _scope->canPush();
}

void ContactsTabsFace::addContact() {
    // The condition is tested again here, so a click that comes after it has changed does nothing.
    // The form gets neither a contact nor a number.
    if (canAdd())
        _scope->openContactForm({"contactsPage", std::nullopt, std::nullopt});
}

bool ContactsTabsFace::canImport() const {
    return _scope && _current == 0 && _scope->canImport();
}

void ContactsTabsFace::importContacts() {
    if (canImport())
        _scope->openImport();
}

// Offers the private contacts out of all that the holder has, not just the rows shown. The list
// may be empty.
void ContactsTabsFace::share() {
    if (!canShare())
        return;
    std::vector<Contact> own;
    for (const auto& contact : _scope->holders().contacts.allContacts())
        if (contact.isPrivate())
            own.push_back(contact);
    _scope->hooks().openShare(own);
}

bool ContactsTabsFace::canFilter() const {
    return _scope && _scope->canFilter();
}

void ContactsTabsFace::openFilter() {
    if (_scope)
        _scope->openFilter(_current);
}

// --- The contact list ------------------------------------------------------------------

ContactListFace::ContactListFace(QObject* parent) : ScopedFace(parent), _model(contactRoles()) {}

// The log line needs a scope because CREATED is written only in `build`; a face that never got one
// logs neither.
ContactListFace::~ContactListFace() {
    _waits.reset();
    if (_scope)
        Log::d("ContactsTab DISPOSED -> " + identity(this));
}

void ContactListFace::build(ContactsScope& scope) {
    Log::d("ContactsTab CREATED -> " + identity(this));
    auto& bloc = scope.holders().contacts;
    // The stream does not replay: the list shows once the holder delivers after this point.
    _list = bloc.contactStream().listen([this](const std::vector<Contact>& list) { show(list); });
    _loading = bloc.loadingStream().listen([this](bool) { Q_EMIT stateChanged(); });
    _state = bloc.listen([this](const ContactState&) { Q_EMIT stateChanged(); });
    // Comes after the subscriptions, so that what the first sync delivers reaches this list.
    if (!scope.contactsSynced())
        bloc.add(StartSyncEvent{});
}

// Keeps the contacts beside their rows so that `find` can turn a row's key back into its contact.
// The rights are read once per delivery, so a changed right shows in the rows only with the next
// one.
void ContactListFace::show(const std::vector<Contact>& contacts) {
    _delivered = true;
    _contacts = contacts;
    contacts::ContactRights rights;
    rights.smsAllowed = _scope->smsAllowed();
    rights.assistantEnabled = _scope->assistantEnabled();
    rights.canCall = _scope->canCall();
    rights.canMessage = _scope->canMessage();
    rights.canInsights = _scope->canOpenAssistant();
    _model.setRows(convertEach(contacts, [&rights](const Contact& contact) {
        return contacts::contactRow(contact, rights);
    }));
    Q_EMIT stateChanged();
}

ListStatus::Value ContactListFace::status() const {
    if (!_scope)
        return ListStatus::Empty;
    const auto& bloc = _scope->holders().contacts;
    // An empty model alone does not mean an empty list. No rows during the first sync still show
    // as loading, and as empty once it ends; five rows during that sync show as a list unless the
    // holder is loading.
    if (!_delivered || bloc.isLoading() || (_model.count() == 0 && bloc.isFirstSyncRunning()))
        return ListStatus::Loading;
    return _model.count() == 0 ? ListStatus::Empty : ListStatus::List;
}

bool ContactListFace::showReset() const {
    return _scope && _scope->holders().contacts.hasActiveFilters();
}

void ContactListFace::scrolled(double position, double extent) {
    // With an extent of 1000, position 650 does nothing and 710 asks for more. An extent of zero
    // or less means there is nothing to scroll.
    if (!_scope || extent <= 0 || position < 0.7 * extent)
        return;
    _waits->run(kLoadMoreWait, kLoadMoreDelay,
                [this] { _scope->holders().contacts.add(LoadMoreEvent{}); });
}

void ContactListFace::openInsights(const QString& key) {
    const auto* contact = _scope ? find(key) : nullptr;
    if (!contact)
        return;
    // With the assistant off, the tap is still tracked and the view is told, but no panel opens.
    if (!_scope->assistantEnabled()) {
        _scope->trackAssistant(contact->id, "RE Vuvoruzov Engaged - Not Enabled", "contactListTab");
        Q_EMIT assistantDisabled();
        return;
    }
    _scope->trackAssistant(contact->id, "RE Vuvoruzov Opened From Contact", "contactListTab");
    const auto& numbers = contact->phoneNumbers;
    // The first number goes along, or an empty text for a contact without numbers.
    _scope->openAssistant(contact->id, numbers.empty() ? std::string() : numbers.front());
}

void ContactListFace::open(const QString& key) {
    if (!_scope)
        return;
    const auto now = _scope->clock().monotonic();
    // Counted in whole seconds: a tap under 2 s after the last accepted one is ignored, and
    // does not move that time.
    if (_lastOpen && std::chrono::duration_cast<std::chrono::seconds>(now - *_lastOpen) < 2s)
        return;
    // Set before the lookup, so a key that is no longer listed also starts the two seconds.
    _lastOpen = now;
    if (const auto* contact = find(key))
        _scope->go("/contacts/contacts-details",
                   nlohmann::ordered_json{{"contact-details", contact->toJson()}});
}

// The result points into `_contacts`, so it holds only until the next delivery replaces that list.
// Callers must test it for null.
const Contact* ContactListFace::find(const QString& key) const {
    return findBy(_contacts, &Contact::id, key.toStdString());
}

void ContactListFace::call(const QString& key) {
    // The function passed on borrows the found contact, so it must run before `_contacts` is
    // replaced.
    if (const auto* contact = _scope ? find(key) : nullptr)
        _scope->initiateCall("contactListTab",
                             [contact] { return contacts::contactCallParty(*contact); });
}

void ContactListFace::message(const QString& key) {
    const auto* contact = _scope ? find(key) : nullptr;
    if (!contact)
        return;
    // Tracked before the right is checked, so a stale tap is counted too.
    _scope->track("Send Message", "contactListTab");
    // The segment is offered only while SMS is allowed; a stale tap does nothing.
    if (!_scope->smsAllowed())
        return;
    if (auto target = contacts::contactConversation(*contact))
        _scope->openConversation(*target);
}

// --- The colleagues list ---------------------------------------------------------------

ColleagueListFace::ColleagueListFace(QObject* parent)
    : ScopedFace(parent), _model(colleagueRoles()) {}

ColleagueListFace::~ColleagueListFace() {
    _waits.reset();
}

// Unlike the contact list, it draws the holder's current state at once, so colleagues already
// loaded appear without waiting for a change. It asks for a load only if none has begun.
void ColleagueListFace::build(ContactsScope& scope) {
    auto& bloc = scope.holders().teammates;
    _state = bloc.listen([this](const TeammateState& state) { show(state); });
    show(bloc.state());
    if (bloc.state().kind == TeammateStateKind::initial)
        bloc.add(LoadTeammates{});
    // Presence may have changed unseen while the application was in the background.
    if (auto* lifecycle = scope.hooks().lifecycle)
        _lifecycle = lifecycle->listen(
            [this] {
                // Reading the flag also clears it, so each stay in the background refreshes at
                // most once. With the tab hidden the flag is cleared as well, but nothing is
                // requested.
                if (!std::exchange(_wasInBackground, false))
                    return;
                if (_tabShown)
                    refreshPresence();
            },
            [this] { _wasInBackground = true; });
}

// Joins all known colleagues with the ones shown, where the shown record wins: known [A, B] and
// shown [B', C] give [A, B', C]. An empty result sends no request.
void ColleagueListFace::refreshPresence() {
    auto& bloc = _scope->holders().teammates;
    std::vector<teammates::Teammate> known = bloc.allTeammates();
    if (bloc.state().kind == TeammateStateKind::loaded)
        for (const auto& shown : bloc.state().teammates) {
            const auto same = std::find_if(known.begin(), known.end(),
                                           [&](const auto& mate) { return mate.id == shown.id; });
            if (same != known.end())
                *same = shown;
            else
                known.push_back(shown);
        }
    if (!known.empty())
        bloc.add(TeammatePresenceBackgroundRequest{std::move(known)});
}

// Only a loaded state replaces the rows and `_teammates`, always together, so a row's key can be
// found again. Error and loading change just the status and leave the old rows in the model.
void ColleagueListFace::show(const TeammateState& state) {
    switch (state.kind) {
        case TeammateStateKind::error:
            _status = ListStatus::Error;
            break;
        case TeammateStateKind::loaded: {
            const std::string own = _scope->ownUserId();
            _model.setRows(convertEach(state.teammates, [&](const teammates::Teammate& teammate) {
                return contacts::colleagueRow(teammate, own, _scope->canCall());
            }));
            _teammates = state.teammates;
            _emptyText = contacts::noColleaguesText(state.searchQuery.value_or(""));
            _status = state.teammates.empty() ? ListStatus::Empty : ListStatus::List;
            break;
        }
        default:
            _status = ListStatus::Loading;
    }
    Q_EMIT stateChanged();
}

bool ColleagueListFace::showReset() const {
    return _scope && _scope->holders().teammates.hasActiveFilters();
}

// Starts a load from the beginning, while `refresh` sends the holder its own refresh event.
void ColleagueListFace::retry() {
    if (_scope)
        _scope->holders().teammates.add(LoadTeammates{});
}

void ColleagueListFace::refresh() {
    if (_scope)
        _scope->holders().teammates.add(RefreshTeammates{});
}

void ColleagueListFace::scrolled(double position, double extent) {
    // Asks later than the contact list does: with an extent of 1000, position 790 does nothing and
    // 810 loads more.
    if (!_scope || extent <= 0 || position < 0.8 * extent)
        return;
    _waits->run(kLoadMoreWait, kLoadMoreDelay,
                [this] { _scope->holders().teammates.add(LoadMoreTeammates{}); });
}

// Points into `_teammates`, so the result holds until the next loaded state.
const teammates::Teammate* ColleagueListFace::find(const QString& key) const {
    return findBy(_teammates, &teammates::Teammate::id, key.toStdString());
}

void ColleagueListFace::open(const QString& key) {
    // The details page receives the colleague as JSON, a snapshot that later changes in this list
    // do not touch.
    if (const auto* teammate = _scope ? find(key) : nullptr)
        _scope->go("/contacts/teammate-details",
                   nlohmann::ordered_json{{"teammate-details", teammate->toJson()}});
}

void ColleagueListFace::call(const QString& key) {
    if (const auto* teammate = _scope ? find(key) : nullptr)
        _scope->initiateCall("colleaguesTab",
                             [teammate] { return contacts::colleagueCallParty(*teammate); });
}

// Calls "*" and the extension, so 204 becomes "*204". The call type and an error text of its own
// tell it apart from a plain call.
void ColleagueListFace::callVoicemail(const QString& key) {
    if (const auto* teammate = _scope ? find(key) : nullptr)
        _scope->initiateCall("colleaguesTab",
                             [teammate] { return contacts::colleagueVoicemailParty(*teammate); },
                             "Error calling voicemail: ", {{"callType", "voicemail"}});
}

}  // namespace vennari
