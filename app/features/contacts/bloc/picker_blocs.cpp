/*
 * Runs the state logic behind three contact pickers: each handler emits a loading state or marks
 * the shown one as refreshing, awaits a service and then emits the outcome. After an await a
 * handler checks that its emitter is still open, or a life token where it has no emitter, before
 * it touches members again. The contact picker also numbers its first-page requests, so that a
 * late reply cannot overwrite a newer list, while the team picker uses one busy flag for loading
 * and refreshing. Choosing a default contact is a chain: the backend first, then the local store,
 * a fresh list, the look-up cache and, when a call id came along, the call mapping and the live
 * call.
 */
#include "app/features/contacts/bloc/picker_blocs.h"

#include "app/app_storage/app_storage.h"
#include "app/core/state/first_of_each.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/service_errors.h"
#include "app/services/domain/small_services.h"
#include "app/utils/phone_number_formatter.h"
#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari {

// --- NonCrmContactBloc ---

NonCrmContactBloc::NonCrmContactBloc(
    AppStorage& storage, const UserStateReader& user,
    std::function<std::shared_ptr<ContactService>()> serviceFactory)
    : Bloc("NonCrmContactBloc", NonCrmContactState{}),
      _storage(storage),
      _user(user),
      _fetch(makeContactRepository(storage, std::move(serviceFactory))) {
    on(&NonCrmContactBloc::onLoading);
    on(&NonCrmContactBloc::onSearch);
    on(&NonCrmContactBloc::onLoadMore);
}

// Repeats are removed in the returned copy only; the member keeps every fetched row. This matters
// on reopening, which fetches from offset 0 again without clearing the member: with 1, 2, 3 held
// and 1, 2, 4 fetched, the result is 1, 2, 3, 4.
std::vector<Contact> NonCrmContactBloc::nonCrmContacts() const {
    return firstOfEach(_nonCrmContacts, &Contact::id);
}

// No stored user and a user without supervised teams both give an empty list.
std::vector<std::string> NonCrmContactBloc::teamIdList() const {
    const auto user = _user.storedUser();
    if (!user || !user->supervisedTeamIds)
        return {};
    return *user->supervisedTeamIds;
}

// Restricts the fetch by creator. An admin gets an empty list, any other user a list holding just
// their own id. Without a stored user the list still has one entry, an empty id, so it differs
// from the admin's.
std::vector<std::string> NonCrmContactBloc::createdByUserIds() const {
    const auto user = _user.storedUser();
    if (user && user->role == "ADMIN")
        return {};
    return {user ? user->id : std::string()};
}

// Shared by opening and searching; both set the offset to 0 before calling it, and it always
// fetches from offset 0.
QCoro::Task<> NonCrmContactBloc::firstPage(std::string text, Emit emit) {
    // Taking a new number makes every request begun earlier stale, including a running load-more.
    // If "an" runs as 5 and "ann" starts as 6, the reply for 5 finds 6 in the member and is
    // dropped, whichever reply comes first.
    const uint64_t generation = ++_generation;
    emit(NonCrmContactState{NonCrmContactStateKind::loading, {}, {}, {}});
    std::vector<Contact> page;
    try {
        auto pending =
            _fetch.fetchPrivateOrSharedContacts(createdByUserIds(), teamIdList(), 0, text);
        page = co_await std::move(pending);
    } catch (...) {
        // A stale failure is dropped like a stale page, so it cannot put an error over the newer
        // request's result. The emitter is asked first: once it is done, the member is not read at
        // all.
        if (emit.isDone() || generation != _generation)
            co_return;
        Log::printWrapped("NonCrmContactBloc: fetching contacts failed: " +
                          errorText(std::current_exception()));
        // The picker ends its spinner with a message instead of waiting for ever.
        emit(NonCrmContactState{NonCrmContactStateKind::error, {}, {}, kLoadFailed});
        co_return;
    }
    // A newer opening or search owns the list now.
    if (emit.isDone() || generation != _generation)
        co_return;
    // An empty first page is a valid result, not an error: the picker shows an empty list and the
    // offset stays at 0.
    if (page.empty()) {
        emit(NonCrmContactState{
            NonCrmContactStateKind::loaded, {}, std::chrono::system_clock::now(), {}});
        co_return;
    }
    _nonCrmContacts.insert(_nonCrmContacts.end(), page.begin(), page.end());
    emit(NonCrmContactState{
        NonCrmContactStateKind::loaded, nonCrmContacts(), std::chrono::system_clock::now(), {}});
    // The offset counts the rows the service returned, not the rows shown. If a page of 20 holds 2
    // repeats, 18 are shown but the next request starts at 20; counting the shown rows would fetch
    // some again.
    _pageOffset += static_cast<int64_t>(page.size());
}

// Keeps the contacts already fetched and only rewinds the offset, unlike a search.
QCoro::Task<> NonCrmContactBloc::onLoading(NonCRMContactLoading, Emit emit) {
    _pageOffset = 0;
    auto awaited1 = firstPage("", emit);
    co_await std::move(awaited1);
}

QCoro::Task<> NonCrmContactBloc::onSearch(NonCRMContactSearchEvent e, Emit emit) {
    // Results of the previous query must go before the new page is appended, or the two would mix
    // in one list.
    _nonCrmContacts.clear();
    _pageOffset = 0;
    auto awaited2 = firstPage(e.query, emit);
    co_await std::move(awaited2);
}

QCoro::Task<> NonCrmContactBloc::onLoadMore(NonCRMContactLoadMore e, Emit emit) {
    // Only reads the number, so loading more does not cancel anything; a first page started
    // meanwhile changes it and makes this reply stale. The event's query should be the one the
    // list was fetched with, since the offset counts rows of that result.
    const uint64_t generation = _generation;
    std::vector<Contact> page;
    try {
        auto pending = _fetch.fetchPrivateOrSharedContacts(createdByUserIds(), teamIdList(),
                                                           _pageOffset, e.query);
        page = co_await std::move(pending);
    } catch (...) {
        // The list shown stays.
        co_return;
    }
    // An empty page means there is nothing more to add: no state is emitted and the offset stays.
    if (emit.isDone() || generation != _generation || page.empty())
        co_return;
    _nonCrmContacts.insert(_nonCrmContacts.end(), page.begin(), page.end());
    emit(NonCrmContactState{
        NonCrmContactStateKind::loaded, _nonCrmContacts, std::chrono::system_clock::now(), {}});
    _pageOffset += static_cast<int64_t>(page.size());
}

// --- TeamBloc ---

TeamBloc::TeamBloc(AppStorage& storage, std::shared_ptr<TeammateService> service)
    : Bloc("TeamBloc", TeamState{}),
      _get(std::make_shared<TeamRepositoryImpl>(storage, service)),
      _sync(std::make_shared<TeamRepositoryImpl>(storage, service)) {
    on(&TeamBloc::onLoad);
    on(&TeamBloc::onRefresh);
}

// The emitter is taken by reference, so the caller must await this task to its end, as both
// handlers do; their frames then keep the emitter alive. The teams are read only after the sync
// has finished, so that the state shows what it stored.
QCoro::Task<> TeamBloc::syncThenShow(std::shared_ptr<TeamRepositoryImpl> get,
                                     std::shared_ptr<TeamRepositoryImpl> sync, Emit& emit) {
    Log::printWrapped("[TeamBloc] Starting team sync");
    auto pending = sync->syncTeams();
    co_await std::move(pending);
    Log::printWrapped("[TeamBloc] Team sync completed");
    if (!emit.isDone()) {
        Log::printWrapped("[TeamBloc] Emitting updated teams after sync");
        emit(TeamState{TeamStateKind::loaded, get->getTeams(), false, {}});
    }
}

QCoro::Task<> TeamBloc::onLoad(LoadTeams, Emit emit) {
    // Loading and refreshing share this flag. A request that arrives while either runs is dropped,
    // not queued.
    if (_isLoading) {
        Log::printWrapped("[TeamBloc] Load teams already in progress, skipping");
        co_return;
    }
    _isLoading = true;
    // The local copies share ownership of both repositories, so they outlive the suspension even
    // if the holder goes away meanwhile.
    const auto get = _get, sync = _sync;
    try {
        Log::printWrapped("[TeamBloc] Loading teams");
        emit(TeamState{TeamStateKind::loading, {}, false, {}});
        Log::printWrapped("[TeamBloc] Emitting teams from local storage");
        // The stored teams are shown before the sync starts, so the filter has choices without
        // waiting for the network; syncThenShow replaces them later.
        emit(TeamState{TeamStateKind::loaded, get->getTeams(), false, {}});
        auto syncing = syncThenShow(get, sync, emit);
        co_await std::move(syncing);
    } catch (...) {
        const std::string error = errorText(std::current_exception());
        Log::printWrapped("[TeamBloc] Error loading teams: " + error);
        emit(TeamState{TeamStateKind::error, {}, false, error});
    }
    // Once the emitter is done the holder may be gone, so the member is written only while it is
    // open. The flag is cleared after a failure too, or later loads would all be skipped.
    if (!emit.isDone())
        _isLoading = false;
    Log::printWrapped("[TeamBloc] Load completed, isLoading set to false");
}

QCoro::Task<> TeamBloc::onRefresh(RefreshTeams, Emit emit) {
    if (_isLoading) {
        Log::printWrapped("[TeamBloc] Refresh skipped - load in progress");
        co_return;
    }
    _isLoading = true;
    const auto get = _get, sync = _sync;
    // Keeps the teams visible during the sync by copying the shown state and only raising its
    // refreshing mark. In any other state nothing is emitted until the sync ends.
    if (state().kind == TeamStateKind::loaded) {
        TeamState next = state();
        next.refreshing = true;
        emit(std::move(next));
    }
    try {
        auto syncing = syncThenShow(get, sync, emit);
        co_await std::move(syncing);
    } catch (...) {
        const std::string error = errorText(std::current_exception());
        Log::printWrapped("[TeamBloc] Refresh error: " + error);
        if (!emit.isDone() && state().kind != TeamStateKind::loaded)
            emit(TeamState{TeamStateKind::error, {}, false, error});
    }
    if (!emit.isDone())
        _isLoading = false;
    Log::printWrapped("[TeamBloc] Refresh completed, isLoading set to false");
}

// --- DefaultContactBloc ---

DefaultContactBloc::DefaultContactBloc(DefaultContactDeps deps)
    : Bloc("DefaultContactBloc", DefaultContactState{}), _d(std::move(deps)) {
    // Fills only the dependencies the caller left empty. The contact repository, the live calls
    // and the stored-record reader get no default; they are optional and are tested before each
    // use. The live calls are a plain pointer, not owned here, so they must outlive this holder.
    if (!_d.service)
        _d.service = std::make_shared<DefaultContactService>();
    if (!_d.mapping)
        _d.mapping = std::make_shared<ContactMappingService>();
    if (!_d.fetchContactById)
        _d.fetchContactById = [](std::string id) {
            return ContactLookupService().fetchContactById(std::move(id));
        };
    if (!_d.refreshLookup)
        _d.refreshLookup = [](const std::string& number, std::vector<graphql::Contact> list) {
            ContactLookupService().refreshContactOnDefaultChangedList(number, std::move(list));
        };
    on(&DefaultContactBloc::onLoad);
    on(&DefaultContactBloc::onSelect);
    on(&DefaultContactBloc::onSaveMapping);
}

QCoro::Task<> DefaultContactBloc::onLoad(LoadContactsByPhoneNumber e, Emit emit) {
    Log::printWrapped("DefaultContactBloc: Loading contacts for phone: " + e.phoneNumber);
    emit(DefaultContactState{DefaultContactStateKind::loading, {}, {}});
    // A shared copy keeps the service alive while its request is pending.
    const auto service = _d.service;
    try {
        auto awaited5 =
            service->getContactsByPhoneNumber(e.phoneNumber, graphql::FetchPolicy::networkOnly);
        auto contacts = co_await std::move(awaited5);
        if (emit.isDone())
            co_return;
        Log::printWrapped("DefaultContactBloc: Loaded " + std::to_string(contacts.size()) +
                          " contacts for phone: " + e.phoneNumber);
        emit(DefaultContactState{DefaultContactStateKind::loaded, std::move(contacts), {}});
    } catch (...) {
        const std::string error = errorText(std::current_exception());
        Log::printWrapped("DefaultContactBloc: Error loading contacts: " + error);
        emit(DefaultContactState{
            DefaultContactStateKind::error, {}, "Failed to load contacts: " + error});
    }
}

QCoro::Task<> DefaultContactBloc::onSelect(OnSelectDefaultContactEvent e, Emit emit) {
    Log::printWrapped("DefaultContactBloc: Setting default contact " + e.contactId +
                      " for phone: " + e.phoneNumber);
    std::vector<graphql::Contact> listed;
    // The rows must be copied before the loading state is emitted, because that state carries no
    // contacts. They spare updateStore a read of its own.
    if (state().kind == DefaultContactStateKind::loaded)
        listed = state().contacts;
    emit(DefaultContactState{DefaultContactStateKind::loading, {}, {}});
    const auto service = _d.service;
    try {
        auto awaited6 = service->setDefaultContact(e.contactId, e.phoneNumber);
        const bool ok = co_await std::move(awaited6);
        if (emit.isDone())
            co_return;
        // A refusal by the backend ends the chain here, before the local store or the look-up
        // cache has changed.
        if (!ok) {
            Log::printWrapped("DefaultContactBloc: Backend failed to set default contact");
            emit(DefaultContactState{
                DefaultContactStateKind::error, {}, "Failed to set default contact"});
            co_return;
        }
        Log::printWrapped("DefaultContactBloc: Backend successfully set default contact " +
                          e.contactId);
        // updateStore catches its own failures, so a local write that fails does not turn a choice
        // the backend accepted into an error.
        auto awaited7 = updateStore(e.contactId, e.phoneNumber, listed);
        co_await std::move(awaited7);
        if (emit.isDone())
            co_return;
        auto awaited8 =
            service->getContactsByPhoneNumber(e.phoneNumber, graphql::FetchPolicy::networkOnly);
        auto fresh = co_await std::move(awaited8);
        if (emit.isDone())
            co_return;
        _d.refreshLookup(e.phoneNumber, fresh);
        Log::printWrapped("DefaultContactBloc: After selection, loaded " +
                          std::to_string(fresh.size()) + " contacts");
        emit(DefaultContactState{DefaultContactStateKind::loaded, std::move(fresh), {}});
        // Without a call id the choice is complete. With one, success is left to onSaveMapping,
        // which runs from the queued event and emits it once the mapping is saved. The loaded
        // state just before carries the fresh list; the success state has none.
        if (!e.cdrCallId) {
            Log::printWrapped("DefaultContactBloc: No CDR call ID, emitting success");
            emit(DefaultContactState{DefaultContactStateKind::success, {}, {}});
        } else {
            Log::printWrapped("DefaultContactBloc: Has CDR call ID, saving contact mapping");
            add(SaveContactMappingEvent{*e.cdrCallId, e.contactId, e.firstName, e.lastName});
        }
    } catch (...) {
        const std::string error = errorText(std::current_exception());
        Log::printWrapped("DefaultContactBloc: Exception setting default contact: " + error);
        if (!emit.isDone())
            emit(DefaultContactState{
                DefaultContactStateKind::error, {}, "Failed to set default contact: " + error});
    }
}

QCoro::Task<> DefaultContactBloc::updateStore(std::string contactId, std::string phoneNumber,
                                              std::vector<graphql::Contact> listed) {
    // This method has no emitter to ask, so the token tells after an await whether the holder
    // still exists and its members may be used.
    const LifeToken token = lifeToken();
    try {
        // No rows were passed, for instance because the panel was not in its loaded state; the
        // cached list of the number is used instead.
        if (listed.empty()) {
            const auto service = _d.service;
            auto awaited9 =
                service->getContactsByPhoneNumber(phoneNumber, graphql::FetchPolicy::cacheOnly);
            listed = co_await std::move(awaited9);
            if (!token.alive())
                co_return;
        }
        std::vector<Contact> rewritten;
        for (const auto& row : listed) {
            // Start from the stored record so that what the number's list does not carry
            // stays, then take every value the list gives (the external id and the last sync
            // date included).
            Json merged = Json::object();
            if (_d.storedContact)
                if (auto stored = _d.storedContact(row.id))
                    merged = stored->toJson();
            const Json listedValues = toContact(row).toJson();
            // A null in the list never erases a stored value. If the stored record has last name
            // "Lee" and the row gives first name "Ann" and a null last name, the result is "Ann
            // Lee".
            for (const auto& [key, value] : listedValues.items())
                if (!value.is_null())
                    merged[key] = value;
            // Set after the merge because the rows may have been read before the choice and still
            // carry the old default. If A was the default and B is chosen, A is written as false
            // and B as true, so one save moves the mark.
            merged["defaultContact"] = row.id == contactId;
            rewritten.push_back(Contact::fromJson(merged));
        }
        if (_d.contacts && !rewritten.empty())
            _d.contacts->saveContacts(rewritten);
    } catch (...) {
        Log::printWrapped("DefaultContactBloc: updating the stored contacts failed: " +
                          errorText(std::current_exception()));
    }
}

QCoro::Task<> DefaultContactBloc::onSaveMapping(SaveContactMappingEvent e, Emit emit) {
    emit(DefaultContactState{DefaultContactStateKind::loading, {}, {}});
    const auto mapping = _d.mapping;
    try {
        auto awaited10 =
            mapping->saveContactMappingWithCallId(e.callId, e.contactId, e.firstName, e.lastName);
        const bool ok = co_await std::move(awaited10);
        if (emit.isDone())
            co_return;
        if (!ok) {
            emit(DefaultContactState{
                DefaultContactStateKind::error, {}, "Failed to save contact mapping"});
            co_return;
        }
        // Runs only after the mapping is saved. updateCall handles its own failures and a missing
        // live call, so success is still emitted when no call could be updated.
        auto awaited11 = updateCall(e.callId, e.contactId);
        co_await std::move(awaited11);
        if (!emit.isDone())
            emit(DefaultContactState{DefaultContactStateKind::success, {}, {}});
    } catch (...) {
        if (!emit.isDone())
            emit(DefaultContactState{
                DefaultContactStateKind::error,
                {},
                "Failed to save contact mapping: " + errorText(std::current_exception())});
    }
}

QCoro::Task<> DefaultContactBloc::updateCall(std::string cdrCallId, std::string contactId) {
    const LifeToken token = lifeToken();
    try {
        // Checked before the fetch, so no contact is requested when there is no live call to give
        // it to.
        if (!_d.calls || !_d.calls->hasActiveCalls()) {
            Log::printWrapped("No active calls to update");
            co_return;
        }
        // The copied function object stays alive in this frame while its task is suspended,
        // independent of the member.
        const auto fetch = _d.fetchContactById;
        auto awaited12 = fetch(contactId);
        const auto contact = co_await std::move(awaited12);
        // The live calls are reached through a member below, so the holder must still exist at
        // this point.
        if (!token.alive())
            co_return;
        if (!contact) {
            Log::printWrapped("Contact not found for ID: " + contactId);
            co_return;
        }
        Log::printWrapped("Updating call with new contact: " + contact->firstName.value_or("") +
                          " " + contact->lastName.value_or(""));
        // Only the call the panel was opened for: another live call keeps its own contact.
        if (!_d.calls->putContactOnCall(cdrCallId, *contact)) {
            Log::printWrapped("No active call available");
            co_return;
        }
        Log::printWrapped("Successfully triggered CallUpdateContactUpdateEvent");
    } catch (...) {
        Log::printWrapped("Error updating call with new contact: " +
                          errorText(std::current_exception()));
    }
}

}  // namespace vennari
