/*
 * Holds the loaded contacts in one working vector, _allContacts, and publishes filtered copies of
 * it without repeated ids on a contact stream, with a second stream for the loading flag. Handlers
 * fill the vector from the local store, the first synchronisation, a remote search or a filtered
 * fetch, then hand the result to addContactsToController, which applies the CRM rules. Work that
 * outlives its handler takes a life token before awaiting and checks it before touching members
 * again. The session and search generation counters make answers overtaken by a sign-out, a reload
 * or a newer search fall away.
 */
#include "app/features/contacts/bloc/contact_bloc.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>
#include <string_view>
#include <unordered_set>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"
#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari {

namespace {

// Missing text gives an empty key, so contacts without a first name come first. Trimming and
// lower-casing make " Anna" and "anna" equal for ordering.
std::string sortKey(const OptText& text) {
    return text ? ascii::lower(ascii::trim(*text)) : std::string();
}

// Whether the text, in lower case, holds `lowerNeedle` (already lower case); no copies.
bool containsFolded(const OptText& text, const std::string& lowerNeedle) {
    // Absent text can match only an empty needle; onSearch has already returned for an empty
    // query, so there it means no match.
    if (!text)
        return lowerNeedle.empty();
    // Only the text's side is folded, so an upper-case letter in the needle would match nothing.
    // The unsigned char casts are needed because std::tolower is undefined for negative values,
    // which bytes of non-ASCII text can be.
    const auto fold = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    };
    return std::search(text->begin(), text->end(), lowerNeedle.begin(), lowerNeedle.end(), fold) !=
           text->end();
}

// Uses the same keys as allContacts(), so search hits appear in the order of the full list. The
// last name counts only when the folded first names are equal.
bool inNameOrder(const Contact& a, const Contact& b) {
    const auto fa = sortKey(a.firstName), fb = sortKey(b.firstName);
    if (fa != fb)
        return fa < fb;
    return sortKey(a.lastName) < sortKey(b.lastName);
}

// Keeps the first contact of each id and the order of the rest: a, b, a, c gives a, b, c.
std::vector<Contact> withoutRepeatedIds(const std::vector<Contact>& contacts) {
    std::vector<Contact> out;
    out.reserve(contacts.size());
    // The views point into the ids of `contacts`, which stays untouched during the loop; views
    // into `out` would be at risk, since its elements are still being added.
    std::unordered_set<std::string_view> seen;
    seen.reserve(contacts.size());
    for (const auto& c : contacts)
        if (seen.insert(c.id).second)
            out.push_back(c);
    return out;
}

// One match on either the type or the entity is enough. `kinds` must be given in lower case,
// because only the contact's side is folded.
bool kindIs(const Contact& c, std::initializer_list<const char*> kinds) {
    const auto type = ascii::lower(c.type.value_or(""));
    const auto entity = ascii::lower(c.entity.value_or(""));
    for (const char* k : kinds)
        if (type == k || entity == k)
            return true;
    return false;
}

// "yyyy-MM-ddTHH:mm:ss.SSSZ" of a UTC instant, cut to whole milliseconds.
std::string utcMillisText(WallTime t) {
    // floor rounds down for instants before 1970 too, so the difference taken below stays within 0
    // to 999. For example 1.2345 s becomes 1234 ms, its whole second is 1, and the fraction is
    // printed as .234.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
    const auto secs = std::chrono::floor<std::chrono::seconds>(ms);
    const std::time_t tt = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(secs));
    std::tm tm{};
    // Breaks the time down in UTC, which the literal Z at the end of the text promises; local time
    // would shift the fetch window.
    gmtime_r(&tt, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>((ms - secs).count()));
    return buf;
}

// The "details" of the JSON object that a refused delete's message carries.
std::string deleteFailureDetails(const std::string& message) {
    // Text may stand before the object: for 'Refused: {"details":"In use"}' parsing starts at the
    // brace and gives "In use". No brace, broken JSON or a "details" that is not a string falls
    // through to the whole message.
    const auto brace = message.find('{');
    if (brace != std::string::npos) {
        try {
            const auto parsed = Json::parse(ascii::trim(message.substr(brace)));
            if (parsed.is_object() && parsed.contains("details") && parsed["details"].is_string())
                return parsed["details"].get<std::string>();
        } catch (const std::exception&) {
        }
    }
    return message.empty() ? "Failed to delete contact" : message;
}

}  // namespace

// The repositories are built from _d and _sync from _syncRepo. Members are initialised in the
// order of their declaration in the class, not of this list, so those two must stay declared ahead
// of what uses them.
ContactBloc::ContactBloc(ContactBlocDeps deps)
    : Bloc("ContactBloc", ContactState{}),
      _d(std::move(deps)),
      _syncRepo(makeContactRepository(*_d.storage, _d.serviceFactory, _d.online)),
      _sync(_syncRepo, *_d.storage),
      _get(makeContactRepository(*_d.storage, _d.serviceFactory, _d.online)),
      _delete(makeContactRepository(*_d.storage, _d.serviceFactory, _d.online)),
      _fetch(makeContactRepository(*_d.storage, _d.serviceFactory, _d.online)),
      _debouncer(*_d.clock) {
    // The callbacks only queue events, so the work itself runs in the handlers registered below.
    // They capture `this`, which is why close() drops the subscription.
    if (_d.listenAppEvents)
        _appEvents = _d.listenAppEvents([this](const AppEvent& event) {
            if (std::holds_alternative<AppProductTypeChangedEvent>(event))
                add(ClearCacheAndLoadEvent{});
            else if (std::holds_alternative<AppStartContactSyncEvent>(event))
                add(StartSyncEvent{});
            else if (std::holds_alternative<AppLoggedOutCompleteEvent>(event))
                add(SignedOutEvent{});
        });
    on(&ContactBloc::onLoad);
    on(&ContactBloc::onStartSync);
    on(&ContactBloc::onResetLoader);
    on(&ContactBloc::onSearch);
    on(&ContactBloc::onSearchCancel);
    on(&ContactBloc::onLoadMore);
    on(&ContactBloc::onUpdateFilters);
    on(&ContactBloc::onDelete);
    on(&ContactBloc::onPeriodicFetch);
    on(&ContactBloc::onClearCacheAndLoad);
    on(&ContactBloc::onSignedOut);
    startPeriodicTimer();
    if (_d.connectivity)
        _connectivity = _d.connectivity->listenChanges([this](const bool& online) {
            Log::d(std::string("ContactBloc: Connection status changed - has internet: ") +
                   (online ? "true" : "false") +
                   ", isAppActive: " + (appActive() ? "true" : "false"));
            // Coming back online fetches at once instead of waiting for the next timer tick,
            // provided a synchronisation was started and the app is active.
            if (online && _isSyncStarted && appActive())
                add(PeriodicFetchEvent{});
        });
}

// The qualified call names this class's own close() without virtual dispatch. After an earlier
// explicit close() it returns at once.
ContactBloc::~ContactBloc() {
    ContactBloc::close();
}

// Stops the sources of callbacks first (timer, subscriptions, waiting search) and closes the
// streams after them, so that none of these starts new work on a closed bloc.
void ContactBloc::close() {
    if (isClosed())
        return;
    if (_timer)
        _d.clock->cancelTimer(_timer);
    _timer = 0;
    _connectivity = Subscription();
    _appEvents = Subscription();
    _debouncer.cancel(kSearchDebounceKey);
    _contactStream.close();
    _loadingStream.close();
    Bloc::close();
}

// Without an injected check the global login flag decides. The two checks below count as true when
// no function was supplied.
bool ContactBloc::signedIn() const {
    return _d.signedIn ? _d.signedIn() : ServiceClient::isLoggedIn;
}
bool ContactBloc::online() const {
    return !_d.online || _d.online();
}
bool ContactBloc::appActive() const {
    return !_d.isAppActive || _d.isAppActive();
}

// Either kind of restriction on CRM contacts is enough. The result goes along with the count,
// synchronisation and search calls and narrows the local search to private and shared contacts.
bool ContactBloc::isStarterProduct() const {
    return FeatureRestrictions::isFeatureRestricted(*_d.user, RestrictedFeature::crmContacts) ||
           FeatureRestrictions::isPlanLevelRestriction(*_d.user, RestrictedFeature::crmContacts);
}

bool ContactBloc::hasActiveFilters() const {
    const auto& s = state();
    return s.kind == ContactStateKind::initial &&
           (!s.types.empty() || !s.entities.empty() || !s.users.empty());
}

// Not a plain getter: it also reorders _allContacts itself. Repeated ids stay in the member and
// are missing only from the returned copy, so 120 entries with 20 repeats return 100. Of contacts
// sharing an id the first in name order is returned, not necessarily the first loaded.
std::vector<Contact> ContactBloc::allContacts() {
    // Keys computed once per contact, not once per comparison.
    std::vector<std::pair<std::pair<std::string, std::string>, size_t>> keys;
    keys.reserve(_allContacts.size());
    for (size_t i = 0; i < _allContacts.size(); ++i)
        keys.push_back(
            {{sortKey(_allContacts[i].firstName), sortKey(_allContacts[i].lastName)}, i});
    // Stable, so contacts with equal names keep their loading order and do not swap places between
    // refreshes.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Contact> ordered;
    ordered.reserve(_allContacts.size());
    // Moving empties the old elements, which is fine because the whole vector is replaced right
    // after; the indices in `keys` mean nothing from then on.
    for (const auto& k : keys)
        ordered.push_back(std::move(_allContacts[k.second]));
    _allContacts = std::move(ordered);
    return withoutRepeatedIds(_allContacts);
}

// Replaces what the view shows rather than adding to it: each call sends a complete list, and an
// empty vector clears the view. _allContacts is left alone, so contacts hidden here remain loaded.
void ContactBloc::addContactsToController(const std::vector<Contact>& contacts) {
    if (isClosed())
        return;
    std::vector<Contact> out;
    const bool crmRestricted =
        FeatureRestrictions::isFeatureRestricted(*_d.user, RestrictedFeature::crmContacts);
    const bool crmAccess = _d.user->isAccessToCRMContacts();
    // The loop runs over a fresh copy, so moving contacts out of it does not disturb the caller's
    // vector.
    for (auto& c : withoutRepeatedIds(contacts)) {
        // A restricted plan hides whatever is marked "crm" by type or entity; without the
        // restriction, a user lacking CRM access sees only private and shared contacts. A contact
        // of type "Private" with entity "CRM" is therefore hidden in the first case and shown in
        // the second.
        if (crmRestricted ? kindIs(c, {"crm"}) : (!crmAccess && !kindIs(c, {"private", "shared"})))
            continue;
        out.push_back(std::move(c));
    }
    _shown = out;
    _contactStream.add(out);
}

// Removes all entries with the id and appends the new one, so an unknown id is simply added. Its
// place in name order returns with the next allContacts(), and nothing is sent to the view here.
void ContactBloc::updateContactInAllContact(const Contact& contact) {
    std::erase_if(_allContacts, [&](const Contact& c) { return c.id == contact.id; });
    _allContacts.push_back(contact);
}

void ContactBloc::removeContactFromAllContact(const std::string& id) {
    std::erase_if(_allContacts, [&](const Contact& c) { return c.id == id; });
}

// Sends only changes, so repeated calls with the same value are silent. runStartSync writes to the
// stream directly because it has to repeat an unchanged value.
void ContactBloc::setLoading(bool loading) {
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    _loadingStream.add(loading);
}

std::vector<std::string> ContactBloc::userIds(const std::vector<Team>& users) const {
    std::vector<std::string> ids;
    for (const auto& u : users)
        ids.push_back(u.id);
    return ids;
}

// Appends, so callers clear _allContacts first. Publishing after each batch lets the list grow on
// screen while the store is still being read.
void ContactBloc::readStore(const char* what) {
    for (auto& batch : _get.execute()) {
        _allContacts.insert(_allContacts.end(), batch.begin(), batch.end());
        addContactsToController(allContacts());
        Log::d(std::string("ContactBloc: ") + what +
               ": AllContacts: " + std::to_string(_allContacts.size()));
    }
}

void ContactBloc::onLoad(LoadEvent, Emit emit) {
    _allContacts.clear();
    _searchQuery.reset();
    _searchQueryPageOffset = 0;
    // Makes a remote search that is still awaiting its answer drop it, so it cannot overwrite the
    // reloaded list.
    ++_searchGeneration;
    add(ResetLoaderEvent{});
    addContactsToController({});
    emit(ContactState{});
    readStore("LoadEvent");
    runDetached(runCount());
}

// Runs detached, so a failure is caught and logged here. The count itself is not used.
QCoro::Task<> ContactBloc::runCount() {
    try {
        auto awaited1 = _sync.fetchContactCount(isStarterProduct());
        co_await std::move(awaited1);
    } catch (...) {
        Log::d("ContactBloc: contact count failed: " + errorText(std::current_exception()));
    }
}

void ContactBloc::onStartSync(StartSyncEvent, Emit) {
    // Lets one synchronisation start per session; onSignedOut and onClearCacheAndLoad lower the
    // flag to allow the next.
    if (_isSyncStarted)
        return;
    _isSyncStarted = true;
    runDetached(runStartSync());
}

QCoro::Task<> ContactBloc::runStartSync() {
    const LifeToken token = lifeToken();
    // Copied before the await: onSignedOut raises _session, so a difference afterwards tells that
    // the pages belong to an earlier session.
    const uint64_t session = _session;
    _firstSyncRunning = true;
    // Repeats the current loading value to notify listeners at the moment _firstSyncRunning
    // changes; setLoading would swallow it as no change.
    _loadingStream.add(_isLoading);
    // Shared with the page callback, which holds its own reference, so the flag stays valid for as
    // long as either side exists.
    auto fetched = std::make_shared<bool>(false);
    auto awaited2 = _sync.initialFetchContacts(
        isStarterProduct(), [this, token, session, fetched](std::vector<Contact> page) {
            // A page of a session that has signed out since belongs to nobody here.
            if (!token.alive() || session != _session || page.empty())
                return;
            *fetched = true;
            _allContacts.insert(_allContacts.end(), page.begin(), page.end());
            addContactsToController(allContacts());
            Log::d("ContactBloc: contactFetchStream: AllContacts: " +
                   std::to_string(_allContacts.size()));
        });
    try {
        co_await std::move(awaited2);
    } catch (...) {
        Log::d("ContactBloc: the first synchronisation failed: " +
               errorText(std::current_exception()));
    }
    // After a sign-out the flags below may already belong to a newer session, so they are left
    // alone; onSignedOut has reset them itself.
    if (!token.alive() || session != _session)
        co_return;
    // Only a synchronisation that brought contacts counts: a failed one runs again at the next
    // start instead of leaving the store as it is.
    if (*fetched)
        setContactsSyncedOnce(*_d.storage, true);
    _firstSyncRunning = false;
    _loadingStream.add(_isLoading);
}

void ContactBloc::onSignedOut(SignedOutEvent, Emit emit) {
    // The sign-out has emptied the store: the next session starts as the first one did, with
    // its own first synchronisation (without it, the list stayed empty after signing in again).
    ++_session;
    ++_searchGeneration;
    // Stops a search still waiting out its delay; the raised generation handles one that is
    // already running.
    _debouncer.cancel(kSearchDebounceKey);
    _allContacts.clear();
    _searchQuery.reset();
    _filterPageOffset = 0;
    _searchQueryPageOffset = 0;
    // Without this the guard in onStartSync would ignore the next session's start.
    _isSyncStarted = false;
    _firstSyncRunning = false;
    setLoading(false);
    addContactsToController({});
    emit(ContactState{});
}

void ContactBloc::onResetLoader(ResetLoaderEvent, Emit) {
    setLoading(false);
}

// Answers from the loaded contacts at once and asks the service only when fewer than
// kEnoughLocalHits match. Raising the generation on each call invalidates the answer of any search
// already sent.
void ContactBloc::onSearch(SearchEvent e, Emit) {
    _searchQuery = e.query;
    _searchQueryPageOffset = 0;
    ++_searchGeneration;
    if (e.query.empty()) {
        // An empty query ends the search: the waiting request is dropped, and SearchCancelEvent
        // leads to LoadEvent, which reads the store again.
        _debouncer.cancel(kSearchDebounceKey);
        add(SearchCancelEvent{});
        return;
    }
    const bool starter = isStarterProduct();
    const std::string q = ascii::lower(e.query);
    // Filtering first and ordering the few hits gives what filtering the ordered list gives,
    // without ordering twenty thousand contacts on every keystroke.
    std::vector<Contact> hits;
    std::unordered_set<std::string_view> seen;
    seen.reserve(_allContacts.size());
    for (const auto& c : _allContacts) {
        if (!seen.insert(c.id).second)
            continue;
        // Compares the exact spelling, unlike kindIs, and a contact without a type is skipped as
        // well.
        if (starter && c.type != "Private" && c.type != "Shared")
            continue;
        const bool nameHit = containsFolded(c.firstName, q) || containsFolded(c.lastName, q);
        // Only the first number is searched, as plain text: "555" finds "+15550100", while "(555)"
        // does not.
        const bool byNumber =
            !c.phoneNumbers.empty() && c.phoneNumbers.front().find(e.query) != std::string::npos;
        if (nameHit || byNumber)
            hits.push_back(c);
    }
    std::stable_sort(hits.begin(), hits.end(), inNameOrder);
    if (hits.size() >= kEnoughLocalHits) {
        _debouncer.cancel(kSearchDebounceKey);
        setLoading(true);
        addContactsToController({});
        addContactsToController(hits);
        setLoading(false);
        return;
    }
    // The spinner stays on past this handler; runRemoteSearch turns it off when its answer
    // arrives.
    setLoading(true);
    addContactsToController(hits);
    // Query and hits are captured by value, because the event and the local vector are gone by the
    // time the delay ends.
    _debouncer.run(kSearchDebounceKey, kSearchDebounce,
                   [this, query = e.query, hits] { runDetached(runRemoteSearch(query, hits)); });
}

QCoro::Task<> ContactBloc::runRemoteSearch(std::string query, std::vector<Contact> localHits) {
    const LifeToken token = lifeToken();
    // Read when the delay has ended, not when the key was pressed, so it stands for the search
    // that is now being sent.
    const uint64_t generation = _searchGeneration;
    addContactsToController({});
    // From here _allContacts holds only what the service returns, until a load reads the store
    // again. The local hits survive because they came in as copies.
    _allContacts.clear();
    auto pending = _fetch.fetchContacts(isStarterProduct(), query);
    std::vector<Contact> results;
    try {
        // A failed request leaves `results` empty and so ends like a search without remote
        // matches: the local hits are shown.
        results = co_await std::move(pending);
    } catch (...) {
        Log::d("ContactBloc: remote search failed: " + errorText(std::current_exception()));
    }
    if (!token.alive())
        co_return;
    Log::printWrapped("Fetch contacts from API: " + query +
                      ", result: " + std::to_string(results.size()));
    // A newer search (or a reload) has taken over: its own answer decides the list.
    if (generation != _searchGeneration)
        co_return;
    setLoading(false);
    if (!results.empty()) {
        // Local hits stand first, so for an id found in both places the local copy is shown: local
        // a, b and remote b, c give a, b, c.
        localHits.insert(localHits.end(), results.begin(), results.end());
        _allContacts.insert(_allContacts.end(), results.begin(), results.end());
        addContactsToController(localHits);
        // Counts what the service returned, not the rows shown, because onLoadMore passes it back
        // as the offset: after 30 results the next page starts at 30.
        _searchQueryPageOffset = static_cast<int64_t>(results.size());
    }
    // Also reached without remote results, where it brings back the local hits cleared at the
    // start.
    addContactsToController(localHits);
}

void ContactBloc::onSearchCancel(SearchCancelEvent, Emit) {
    add(LoadEvent{});
}

void ContactBloc::onUpdateFilters(UpdateContactFilters e, Emit emit) {
    // Filters live in the initial state, so the event is ignored while a delete state is current.
    if (state().kind != ContactStateKind::initial)
        return;
    setLoading(true);
    _allContacts.clear();
    addContactsToController({});
    _filterPageOffset = 0;
    const ContactState next = state().copyWith(e.types, e.entities, e.users);
    emit(next);
    // Without filters the store can answer. _filterPageOffset stays 0, so onLoadMore then
    // continues with the search or the plain list.
    if (e.types.empty() && e.entities.empty() && e.users.empty()) {
        setLoading(false);
        readStore("UpdateContactFilters (no filters)");
        return;
    }
    runDetached(runFilterFetch(0, next, true));
}

// Fetches one page of up to 50 for the filters it was given, a copy that later state changes do
// not affect. The first page ends the spinner (`touchesLoader`); further pages from onLoadMore
// leave it alone.
QCoro::Task<> ContactBloc::runFilterFetch(int64_t offset, ContactState filters,
                                          bool touchesLoader) {
    const LifeToken token = lifeToken();
    // The callback writes to this through a reference into the coroutine's frame, so it may be
    // called only while the await below is pending.
    bool answered = false;
    const auto ids = userIds(filters.users);
    auto awaited3 = _sync.fetchContactWithMoreFilters(
        isStarterProduct(), offset, ids, filters.entities, ids, filters.types, 50, _searchQuery,
        [this, token, touchesLoader, &answered](std::vector<Contact> page) {
            if (!token.alive())
                return;
            answered = true;
            if (touchesLoader)
                setLoading(false);
            if (!page.empty()) {
                _allContacts.insert(_allContacts.end(), page.begin(), page.end());
                addContactsToController(allContacts());
                // A value above 0 is also what tells onLoadMore that a filtered list is being
                // paged. Two pages of 50 make the next offset 100.
                _filterPageOffset += static_cast<int64_t>(page.size());
            } else if (allContacts().empty()) {
                // An empty page after earlier ones just means the end and leaves the list as it
                // is; the empty list is sent only when nothing has been loaded.
                addContactsToController({});
            }
        });
    co_await std::move(awaited3);
    // A failed fetch delivers nothing: end the spinner and show what there is (the empty view).
    if (token.alive() && !answered && touchesLoader) {
        setLoading(false);
        addContactsToController(allContacts());
    }
}

// Continues whichever list is in force, tested in this order: a filtered one, a search, then the
// plain list up to the service's total.
QCoro::Task<> ContactBloc::onLoadMore(LoadMoreEvent, Emit emit) {
    const LifeToken token = lifeToken();
    if (_filterPageOffset > 0) {
        Log::d("ContactBloc: filterPageOffset: " + std::to_string(_filterPageOffset));
        ContactState filters = state().kind == ContactStateKind::initial ? state() : ContactState{};
        auto awaited4 = runFilterFetch(_filterPageOffset, std::move(filters), false);
        co_await std::move(awaited4);
        co_return;
    }
    if (_searchQuery && !_searchQuery->empty()) {
        // A copy, because _searchQuery can change during the await; the page is dropped afterwards
        // if the two differ.
        const std::string query = *_searchQuery;
        Log::d("ContactBloc: searchQuery: " + query + ", searchQueryPageOffset: " +
               std::to_string(_searchQueryPageOffset) + ", lazy loading");
        auto pending = _fetch.fetchContacts(isStarterProduct(), query, _searchQueryPageOffset);
        std::vector<Contact> results;
        try {
            results = co_await std::move(pending);
        } catch (...) {
        }
        if (!token.alive() || _searchQuery != query)
            co_return;
        if (!results.empty()) {
            _allContacts.insert(_allContacts.end(), results.begin(), results.end());
            addContactsToController(_allContacts);
            _searchQueryPageOffset += static_cast<int64_t>(results.size());
        }
        co_return;
    }
    const bool running = _sync.isContactsLoadingMore();
    // Stays empty when the stored row cannot be read; the page is then still loaded and only
    // saving the new offset is skipped.
    std::optional<RSyncOffset> offsetRow;
    try {
        offsetRow = _d.storage->getSyncOffset();
    } catch (const std::exception&) {
    }
    int64_t total = 0;
    try {
        auto awaited5 = _sync.fetchContactCount(isStarterProduct());
        total = co_await std::move(awaited5);
    } catch (...) {
        co_return;
    }
    if (!token.alive())
        co_return;
    // Counts distinct ids, so repeated entries in _allContacts do not push the offset past
    // contacts that were not loaded yet.
    const auto loaded = static_cast<int64_t>(allContacts().size());
    Log::d("ContactBloc: Total contacts available: " + std::to_string(total) +
           ", currently loaded: " + std::to_string(loaded));
    if (loaded >= total || running) {
        Log::d("ContactBloc: Paused loading - loaded: " + std::to_string(loaded) +
               ", total available: " + std::to_string(total) +
               ", isLoadingMore: " + (running ? "true" : "false"));
        co_return;
    }
    // The last page is cut to what remains: with 120 in total and 100 loaded it asks for 20, with
    // 500 in total for 50.
    const int64_t size = std::min<int64_t>(total - loaded, 50);
    Log::d("ContactBloc: Loading more contacts - offset: " + std::to_string(loaded) +
           ", limit: " + std::to_string(size) + ", total loaded: " + std::to_string(loaded) +
           ", total available: " + std::to_string(total));
    auto awaited6 = _sync.fetchContactWithMoreFilters(
        isStarterProduct(), loaded, {}, {}, {}, {}, size, std::nullopt,
        [this, token, offsetRow, total](std::vector<Contact> page) {
            if (!token.alive() || page.empty())
                return;
            _allContacts.insert(_allContacts.end(), page.begin(), page.end());
            // Sent before allContacts() below sorts the member, so the new page appears after the
            // contacts already in view; the next ordered refresh merges it in.
            addContactsToController(_allContacts);
            const auto now = static_cast<int64_t>(allContacts().size());
            if (offsetRow) {
                // Copies the row read earlier and changes only the offset, which keeps its other
                // fields.
                RSyncOffset row = *offsetRow;
                row.contactOffset = now;
                try {
                    _d.storage->saveSyncOffset(row);
                } catch (const std::exception&) {
                }
            }
            Log::d("ContactBloc: Loaded " + std::to_string(page.size()) +
                   " contacts, total now: " + std::to_string(now) + " of " + std::to_string(total));
        });
    co_await std::move(awaited6);
    (void)emit;
}

QCoro::Task<> ContactBloc::onDelete(DeleteContactEvent e, Emit emit) {
    const LifeToken token = lifeToken();
    // Remembered now because the delete states emitted below carry no filters.
    const ContactState filtered =
        state().kind == ContactStateKind::initial ? state() : ContactState{};
    emit(ContactState{ContactStateKind::deleteInProgress, {}, {}, {}, {}, {}});
    // Failure arrives in two ways: an exception leaves this empty and fills `failure`, while a
    // refusal is a result that is not Success. Both end in the failed state below.
    std::optional<Result<bool>> result;
    std::string failure;
    try {
        auto awaited7 = _delete.deleteContact(e.contact.id);
        result = co_await std::move(awaited7);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!token.alive())
        co_return;
    // Once the outcome is told the list goes on with the filters in force (a reload while the
    // delete ran has set its own): a delete state left standing made the filter panel's Apply
    // do nothing until the page was opened again.
    const ContactState resumed = state().kind == ContactStateKind::initial ? state() : filtered;
    if (result && std::holds_alternative<Success<bool>>(*result)) {
        try {
            // Runs after the service has confirmed. An error here is only logged, and the contact
            // still leaves the list, since the service's answer decides the outcome.
            _d.storage->deleteContactById(toRContact(e.contact));
        } catch (const std::exception& error) {
            Log::printWrapped(std::string("ContactBloc: deleting the stored contact failed: ") +
                              error.what());
        }
        std::erase_if(_allContacts, [&](const Contact& c) { return c.id == e.contact.id; });
        addContactsToController(allContacts());
        // The outcome is emitted on its own and followed at once by the resumed state, so it must
        // be picked up as a passing state.
        emit(ContactState{
            ContactStateKind::deleteSuccess, {}, {}, {}, "Contact deleted successfully", {}});
        emit(resumed);
        co_return;
    }
    const std::string message = result ? resultMessage(*result) : failure;
    emit(ContactState{
        ContactStateKind::deleteFailed, {}, {}, {}, {}, deleteFailureDetails(message)});
    addContactsToController(_allContacts);
    emit(resumed);
}

QCoro::Task<> ContactBloc::onPeriodicFetch(PeriodicFetchEvent, Emit) {
    Log::d("ContactBloc: PeriodicFetch");
    // Gives way to a load in progress; a later tick or reconnection tries again.
    if (_sync.isContactsLoadingMore())
        co_return;
    const WallTime end = _d.clock->now();
    // Cut to milliseconds like the texts made from it, so the two printed times lie exactly
    // kPeriod apart.
    const WallTime start = std::chrono::floor<std::chrono::milliseconds>(end) - kPeriod;
    const std::string from = utcMillisText(start), to = utcMillisText(end);
    Log::d("ContactBloc: PeriodicFetch: fromTime=" + from + ", toTime=" + to + ", diffMinutes=" +
           std::to_string(std::chrono::duration_cast<std::chrono::minutes>(end - start).count()));
    const LifeToken token = lifeToken();
    auto awaited8 = _sync.fetchContactPeriodically(
        from, to, from, to, [this, token](std::vector<Contact> page) {
            if (!token.alive())
                return;
            Log::d("ContactBloc: PeriodicFetch, result count: " + std::to_string(page.size()));
            try {
                // Reads and saves the whole row to move only the last synchronisation time and
                // keep the contact offset. The page's contacts are not added to the list here, and
                // an empty page moves the time too.
                RSyncOffset row = _d.storage->getSyncOffset();
                row.contactLastSync = _d.clock->now();
                _d.storage->saveSyncOffset(row);
            } catch (const std::exception&) {
            }
        });
    co_await std::move(awaited8);
}

QCoro::Task<> ContactBloc::onClearCacheAndLoad(ClearCacheAndLoadEvent, Emit) {
    const LifeToken token = lifeToken();
    setLoading(true);
    _allContacts.clear();
    _filterPageOffset = 0;
    _searchQueryPageOffset = 0;
    // The store has to be empty before LoadEvent is queued, or the load would show the contacts
    // just discarded.
    auto awaited9 = _d.storage->clearContactsFromCache();
    co_await std::move(awaited9);
    if (!token.alive())
        co_return;
    setContactsSyncedOnce(*_d.storage, false);
    // Must be lowered before StartSyncEvent is handled, because onStartSync does nothing while it
    // is set.
    _isSyncStarted = false;
    add(LoadEvent{});
    // The emptied store is filled for the new plan now: a list already shown would otherwise
    // stay empty until the next sign-in.
    add(StartSyncEvent{});
}

// Arms one run at a time and starts the next after tick(), so runs do not overlap.
void ContactBloc::startPeriodicTimer() {
    _timer = _d.clock->startTimer(kPeriod, [this] {
        // The handle has been used up once the callback runs; zero keeps close() from cancelling
        // it.
        _timer = 0;
        tick();
        if (!isClosed())
            startPeriodicTimer();
    });
}

// Only queues a fetch when all conditions hold; a skipped tick is not made up for, and the timer
// carries on regardless.
void ContactBloc::tick() {
    if (!isClosed() && signedIn() && online() && _isSyncStarted && appActive())
        add(PeriodicFetchEvent{});
}

}  // namespace vennari
