/*
 * Keeps the signed-in user in step between the service, the local store and the published state.
 * Start-up reads the stored user first and then fetches, or fetches at once when none is stored; a
 * fetched user passes through two queued events, the offline set-up and the store write, and the
 * write publishes the state and opens the subscriptions. Handlers suspend while they wait, so
 * after each wait they check that the holder is still open, and the fetches also check that the
 * sign-in session is the one they started in. Presence is kept apart from the user record and
 * changes after the service accepts it.
 */
#include "app/features/auth/user/bloc/user_bloc.h"

#include <algorithm>
#include <cctype>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/company/models/r_company.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/bloc/app_bloc.h"
#include "app/cache/product_cache.h"
#include "app/core/state/run_detached.h"
#include "app/features/auth/user/bloc/user_number_service.h"
#include "app/features/auth/user/data/data_sources/local/local_datasource.h"
#include "app/features/auth/user/data/use_cases/user_use_cases.h"
#include "app/graphql/enum_support.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_time.h"
#include "app/managers/connection_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/managers/subscription_manager.h"
#include "app/services/analytics_services.h"
#include "app/services/client.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/presence_service.h"
#include "app/services/domain/service_errors.h"
#include "app/services/domain/user_service.h"
#include "app/utils/ascii_text.h"

namespace vennari {

using UKind = UserState::Kind;

namespace presence {
namespace {

// The presences as the service, the application and the store name them.
struct PresenceNames {
    graphql::UserPresenceStatusEnum api;
    UserPresenceStatusEnum app;
    const char* stored;
};

// One row per presence, searched from the top. kOffline below refers to the row by its index, so a
// row added or moved before the third one must change that index too.
constexpr PresenceNames kPresences[] = {
    {graphql::UserPresenceStatusEnum::available, UserPresenceStatusEnum::AVAILABLE, "AVAILABLE"},
    {graphql::UserPresenceStatusEnum::busy, UserPresenceStatusEnum::BUSY, "BUSY"},
    {graphql::UserPresenceStatusEnum::offline, UserPresenceStatusEnum::OFFLINE, "OFFLINE"},
};
constexpr const PresenceNames& kOffline = kPresences[2];

// The names of the presence that `matches`; offline's when none does.
template <class Matches>
const PresenceNames& namesWhere(Matches matches) {
    // The result is a reference into the constant table, so it stays valid after the call. The
    // fallback makes every conversion built on this total: toApi(NONE) finds no row and gives
    // offline.
    for (const auto& names : kPresences)
        if (matches(names))
            return names;
    return kOffline;
}

}  // namespace

// Does not use the offline fallback: a value the table lacks becomes NONE, so the application can
// tell an unknown presence from a user who is offline. Sending that NONE back through toApi gives
// offline.
UserPresenceStatusEnum fromApi(graphql::UserPresenceStatusEnum value) {
    for (const auto& names : kPresences)
        if (names.api == value)
            return names.app;
    return UserPresenceStatusEnum::NONE;
}

graphql::UserPresenceStatusEnum toApi(UserPresenceStatusEnum value) {
    return namesWhere([&](const PresenceNames& names) { return names.app == value; }).api;
}

std::string storedText(graphql::UserPresenceStatusEnum value) {
    return namesWhere([&](const PresenceNames& names) { return names.api == value; }).stored;
}

std::string storedText(UserPresenceStatusEnum value) {
    return namesWhere([&](const PresenceNames& names) { return names.app == value; }).stored;
}

// The comparison is exact and an absent text equals no row, so both a missing value and one in
// another spelling, such as "busy" in lower case, read as offline.
graphql::UserPresenceStatusEnum fromStoredText(const std::optional<std::string>& text) {
    return namesWhere([&](const PresenceNames& names) { return text == names.stored; }).api;
}

}  // namespace presence

namespace {

// Keeps an unset value apart from a false one in the log, since the product check in onFetchUser
// treats the two as different.
std::string flag(const std::optional<bool>& value) {
    return value ? (*value ? "true" : "false") : "null";
}

// An absent list gives "null" and an empty one "[]"; two addresses a and b give "[a, b]", as the
// separator is left out only before index 0.
std::string urlList(const std::optional<std::vector<std::string>>& urls) {
    if (!urls)
        return "null";
    std::string out = "[";
    for (size_t i = 0; i < urls->size(); ++i)
        out += (i ? ", " : "") + (*urls)[i];
    return out + "]";
}

std::string nowText() {
    return logTimestamp(toLocalDateTime(
        std::chrono::time_point_cast<Microseconds>(std::chrono::system_clock::now())));
}

}  // namespace

// Fills every dependency the caller left unset with the process-wide one, so tests can replace
// them one at a time. The defaults must be in place before the data sources are built and the
// listeners attached further down, because those use the filled-in values.
UserBloc::UserBloc(Dependencies deps)
    : Bloc("UserBloc", UserState::initial()),
      _deps(std::move(deps)),
      _storage(_deps.storage ? *_deps.storage : AppStorage::instance()) {
    if (!_deps.userService)
        _deps.userService = std::make_shared<UserService>();
    if (!_deps.presenceService)
        _deps.presenceService = std::make_shared<PresenceService>();
    // The default asks the connection manager at each call; a value read once here would go stale
    // with the first change of connection.
    if (!_deps.isOnline)
        _deps.isOnline = [] { return ConnectionManager::instance().hasInternet(); };
    if (!_deps.connectivity)
        _deps.connectivity = &ConnectionManager::instance().connectionStream();
    if (!_deps.ddiUpdates)
        _deps.ddiUpdates = &SubscriptionManager::instance().ddiUpdateStream;
    if (!_deps.initializeSubscriptions)
        _deps.initializeSubscriptions = [] {
            return SubscriptionManager::instance().initializeSubscriptions();
        };
    if (!_deps.saveBackupCredentials)
        _deps.saveBackupCredentials = [](user::Credentials c) -> QCoro::Task<> {
            auto pending = CredentialsManager::instance().saveCredentials(
                c.username.value_or(""), c.password.value_or(""), c.deviceType.value_or(""),
                c.urls);
            co_await std::move(pending);
        };
    if (!_deps.identifyUser)
        _deps.identifyUser = [](const User& u) {
            auto& analytics = AnalyticsService::getInstance();
            analytics.initialize({u.id, u.email, u.role, u.companyName, u.firstName, u.lastName,
                                  u.defaultOutboundCallerId});
            // The lambda captures nothing and takes the service as a parameter. A coroutine keeps
            // its parameters in its own frame, but captures live in the lambda object, which is
            // gone at the end of this statement while the task may still be running.
            runDetached(
                [](AnalyticsService& a) -> QCoro::Task<> { co_await a.identify(); }(analytics));
            analytics.track("login");
        };
    if (!_deps.track)
        _deps.track = [](const std::string& name) { AnalyticsService::getInstance().track(name); };
    // The service knows no Linux device type: the desktop product's accounts are "windows".
    if (_deps.platformDeviceType.empty())
        _deps.platformDeviceType = "windows";

    // Built in order of dependence: the repository needs the local source, and both use cases
    // share that one repository. The user service goes to the repository's number source and to
    // the phone-numbers holder alike, so all three work with the same instance.
    _local = std::make_unique<LocalDataSourceImpl>(_storage);
    _repository = std::make_shared<UserRepositoryImpl>(
        *_local, std::make_shared<UserServiceNumbers>(_deps.userService), _storage);
    _save = std::make_unique<UserSaveUseCase>(_repository);
    _get = std::make_unique<UserGetUseCase>(_repository);
    _phoneNumbersBloc = std::make_unique<UserPhoneNumbersBloc>(_storage, _deps.userService);

    // The last reported connection state, empty until the first report, so that one always passes
    // and later repeats are dropped. For the reports true, true, false, true the first, third and
    // fourth are handled. It sits behind a shared pointer because the listener's call operator is
    // const and could not change a plain captured copy.
    auto last = std::make_shared<std::optional<bool>>();
    _listeners.push_back(_deps.connectivity->listen([this, last](const bool& hasInternet) {
        if (*last == hasInternet)
            return;
        *last = hasInternet;
        Log::d(std::string("UserBloc: Connection status changed - has internet: ") +
               (hasInternet ? "true" : "false"));
        // Only a fetch that failed earlier sets the flag, and a successful one clears it, so an
        // ordinary reconnect does not load the user again.
        if (hasInternet && _needsResync) {
            Log::d("UserBloc: Internet connection restored, user needs a resync");
            add(FetchUserEvent{true});
        }
    }));
    _listeners.push_back(_deps.ddiUpdates->listen(
        [this](const graphql::MutationUserResult&) { add(RefreshUserOnDdiUpdateEvent{}); }));

    on(&UserBloc::onStartUserInit);
    on(&UserBloc::onOnUpdatePresence);
    on(&UserBloc::onBroadcastPresence);
    on(&UserBloc::onUserPresence);
    on(&UserBloc::onReadUserFromStore);
    on(&UserBloc::onFetchPhoneNumbersRequest);
    on(&UserBloc::onFetchUser);
    on(&UserBloc::onRefreshOnDdi);
    on(&UserBloc::onWriteUserToStore);
    on(&UserBloc::onRefreshUserToStore);
    on(&UserBloc::onUpdateDefaultNumber);
    on(&UserBloc::onFetchPhoneNumbers);
    on(&UserBloc::onUpdateUser);
    on(&UserBloc::onSetupOfflineStorage);
    on(&UserBloc::onUpdatePresence);
    // This stream has no default: when it is unset, no timeout event comes from here, though the
    // handler is still registered.
    if (_deps.subscriptionTimeouts)
        _listeners.push_back(_deps.subscriptionTimeouts->listen(
            [this](const bool&) { add(SubscriptionTimeoutEvent{}); }));
    on(&UserBloc::onSubscriptionTimeout);
}

UserBloc::~UserBloc() {
    // The listeners capture `this`, so they must go before the members they use are destroyed.
    _listeners.clear();
}

// The sources of events stop first, so that none is added to a holder that is closing; then the
// owned phone-numbers holder closes, and the base last.
void UserBloc::close() {
    _listeners.clear();
    _phoneNumbersBloc->close();
    Bloc::close();
}

bool UserBloc::online() const {
    return _deps.isOnline();
}

void UserBloc::startUserInit() {
    // The new number makes work of an earlier sign-in recognisable. A fetch begun in session 1
    // that is answered after the user signed out and in again compares 1 with 2 in sessionEnded
    // and is dropped, although someone is signed in at that moment.
    ++_session;
    _signedOut = false;
    add(StartUserInit{});
}

bool UserBloc::sessionEnded(std::uint64_t session) const {
    return !ServiceClient::isLoggedIn || _signedOut || session != _session;
}

// Sets the field before the stream reports the value, so a listener that reads the field sees the
// new value already.
void UserBloc::setFetchedUserValue(UserFetchStatusEnum value) {
    _fetchState = value;
    _fetchStates.add(value);
}

// Until a presence is known the user counts as offline.
UserPresenceStatusEnum UserBloc::presenceStatus() const {
    return presence::fromApi(_presenceStatus.value_or(graphql::UserPresenceStatusEnum::offline));
}

void UserBloc::clearAllStores() {
    // A store that could not be emptied is only logged; the caller goes on as after a full
    // clearing, and the contact cache is emptied in either case.
    if (!_storage.clearAllDatabases())
        Log::d("UserBloc: Some Store databases could not be cleared");
    // The numbers' contacts live beside the stores, for the life of the process: the next user
    // would be shown the last one's (private ones among them) before any refresh.
    ContactLookupService::clearCache();
}

// Emits a state and passes its SIP credentials on, but only for a fetched state and only when they
// differ from the last ones sent. A repeated fetch with the same account therefore sends nothing
// on that stream. The credentials are copied out first because `next` is moved into the emit, and
// they follow the state so that their listeners find it already published.
void UserBloc::publish(Emitter<UserState>& emit, UserState next) {
    const auto credentials = next.kind == UKind::Fetched ? next.credentials : std::nullopt;
    emit(std::move(next));
    if (credentials && _sipCredentials.latest() != credentials)
        _sipCredentials.add(*credentials);
}

QCoro::Task<> UserBloc::onStartUserInit(StartUserInit, Emitter<UserState>) {
    if (!ServiceClient::isLoggedIn)
        co_return;
    try {
        // A stored user lets the start-up go on without waiting for the network; the read handler
        // then asks for the fetch itself. Without one, the initial fetch has to succeed before
        // anything can be shown.
        if (_get->execute()) {
            Log::d("UserBloc: Found user in Store, proceeding with initialization");
            add(ReadUserFromStoreEvent{});
        } else {
            Log::d("UserBloc: No user found in Store, fetching from server");
            add(FetchUserEvent{true});
        }
    } catch (const std::exception& e) {
        Log::d(std::string("UserBloc: Error during initialization: ") + e.what());
    }
}

// The platform's SIP account kept as the backup credentials; false when the holder closed
// meanwhile.
// A fetch the service refused for the access token asks for a new token (a refused refresh
// then signs the user out).
void UserBloc::refreshTokenIfRefused(const std::exception_ptr& failure) {
    if (!isUnauthorized(failure))
        return;
    Log::d(
        "UserBloc: ⚠️ Token Expired → Initiating forceRefreshToken() — App may log out if "
        "refresh fails; user must re-login.");
    ServiceClient::forceTokenRefreshInBackground();
}

// Saves the credentials and tells the caller whether it may go on emitting: false means the holder
// closed during the save. An exception from the save is not caught here and ends up in the calling
// handler's own catch.
QCoro::Task<bool> UserBloc::keepBackupCredentials(user::Credentials credentials,
                                                  Emitter<UserState> emit) {
    auto saving = _deps.saveBackupCredentials(std::move(credentials));
    co_await std::move(saving);
    if (emit.isDone())
        co_return false;
    Log::d("UserBloc: Backup credentials saved to Preferences");
    reportAppEvent("backup credentials saved");
    co_return true;
}

// Shows the stored user while a fresh one is being fetched, after checking that it belongs to the
// token's user. With no stored user, another user's record or an exception, it falls back to an
// initial fetch, which announces readiness only once it has an answer.
QCoro::Task<> UserBloc::onReadUserFromStore(ReadUserFromStoreEvent, Emitter<UserState> emit) {
    try {
        const auto stored = _get->execute();
        Log::d(std::string("UserBloc: Store read result - User found: ") +
               (stored ? "true" : "false"));
        if (!stored) {
            Log::d("UserBloc: No matching user found in Store, fetching from server");
            emit(UserState::loading());
            add(FetchUserEvent{true});
            co_return;
        }
        const bool isOnline = online();
        // The stored user must be the one the token names, online or not: offline the token
        // is the stored one, and another account's data and SIP account must not reach this
        // user. A token without a user id cannot decide, and the check is left to the fetch.
        const auto tokenUserId = co_await ServiceClient::userId();
        if (emit.isDone())
            co_return;
        if (tokenUserId && !tokenUserId->empty() && stored->id != *tokenUserId) {
            Log::d("UserBloc: User ID mismatch, clearing data and fetching fresh");
            emit(UserState::loading());
            clearAllStores();
            add(FetchUserEvent{true});
            co_return;
        }
        Log::d(std::string("UserBloc: Has internet=") + (isOnline ? "true" : "false") +
               " connection, fetching fresh data from server");
        // The event carries false because a usable user is already stored: the fetch then opens
        // the dial pad before it asks the service, not after.
        add(FetchUserEvent{false});
        if (emit.isDone())
            co_return;
        // Must be set before the state is published below, since presenceStatus() reads this field
        // and would otherwise give the previous value, or offline when there was none.
        _presenceStatus = presence::fromStoredText(stored->status);
        Log::d("UserBloc: Loaded presence status from Store: " +
               std::string(graphql::enumName(*_presenceStatus)));
        const auto credentials = getCredentialsByPlatform(stored->credentials);
        Log::d(std::string("UserBloc: store populated: true  user populated:  credentials "
                           "populated: ") +
               (credentials ? "true" : "false"));
        // Without usable credentials nothing is published here, and the fetched state waits for
        // the store write that follows the fetch.
        if (credentials) {
            auto keeping = keepBackupCredentials(*credentials, emit);
            const bool kept = co_await std::move(keeping);
            if (!kept)
                co_return;
            // The record is read again because the save above may have suspended, and another
            // handler can have replaced or cleared it meanwhile. If it is gone, no state is
            // published for it.
            if (auto again = _get->execute())
                publish(emit, UserState::fetched(*again, presenceStatus(), credentials));
        }
        if (stored->phoneNumbers.empty() && isOnline)
            add(FetchUsersPhoneNumbers{});
    } catch (const std::exception& e) {
        if (emit.isDone())
            co_return;
        Log::d(std::string("UserBloc: Error reading from Store: ") + e.what());
        Log::d("UserBloc: User: Stack trace: (none)");
        // A user already on show stays there while the fetch is tried; the loading state replaces
        // only a state that has no user to show.
        if (!state().isFetched())
            emit(UserState::loading());
        add(FetchUserEvent{true});
    }
}

// Empties the stores when the stored record names another customer than the token does. A missing
// claim, or a record without a customer id, decides nothing and leaves the data in place; the
// offline set-up fills in a missing id later.
QCoro::Task<> UserBloc::verifyCustomerIdentity() {
    try {
        const auto stored = _get->execute();
        if (!stored)
            co_return;
        // Taken before the wait, because afterwards it is the only thing that can tell whether
        // this object still exists. No member may be touched until it has been checked.
        auto token = lifeToken();
        const auto claim = co_await ServiceClient::customerId();
        if (!token.alive() || !claim)
            co_return;
        if (stored->customerId && !stored->customerId->empty() && *stored->customerId != *claim) {
            Log::d("UserBloc: Customer ID mismatch (cached=" + *stored->customerId +
                   ", jwt=" + *claim + ") — clearing all Store databases before navigation");
            clearAllStores();
        }
    } catch (const std::exception& e) {
        Log::d(std::string("UserBloc: Error during customer identity verification: ") + e.what());
    }
}

// Loads the user and the company and decides where the application goes. With isInitialFetch false
// a stored user is already usable, so the dial pad opens before the request; with true it opens
// after it. Offline with a stored user, an initial fetch fails, marks the resync and still opens
// the dial pad on the stored data; the next connection then adds another initial fetch. Sign-out
// follows only when there is neither an answer nor a stored user.
QCoro::Task<> UserBloc::onFetchUser(FetchUserEvent event, Emitter<UserState> emit) {
    // A resync that connectivity asks for after sign-out, or an answer that comes after it, acts
    // on no session: it stored the signed-out user again, announced readiness (the dial pad
    // over the sign-in page), or, failing with the stores emptied, ran the sign-out once more.
    const auto session = _session;
    if (sessionEnded(session))
        co_return;
    auto storedId = [this] {
        auto u = _get->execute();
        return u ? u->id : std::string("null");
    };
    if (!event.isInitialFetch) {
        co_await verifyCustomerIdentity();
        if (emit.isDone())
            co_return;
        Log::d("UserBloc: FetchUserEvent → userId=" + storedId() +
               "; navigating to Keypad before refetching user @ " + nowText());
        if (_deps.appBloc)
            _deps.appBloc->add(AppReadyToDialEvent{});
    }
    std::optional<graphql::User> fetched;
    std::exception_ptr failure;
    try {
        auto service = _deps.userService;
        auto userTask = service->fetchUser();
        // QCoro tasks start when they are called, so both requests are under way before the first
        // is awaited and the wait is about that of the slower one.
        auto companyTask = fetchCompany();
        std::exception_ptr userFailure;
        try {
            fetched = co_await std::move(userTask);
        } catch (...) {
            userFailure = std::current_exception();
        }
        // The company task is awaited even when the user request failed, which is why that failure
        // is kept aside and rethrown only below: leaving at once would abandon a task still at
        // work on this holder.
        co_await std::move(companyTask);
        if (emit.isDone())
            co_return;
        // Stands before the rethrow on purpose: a refusal that arrives after sign-out then neither
        // asks for a new token nor marks a resync.
        if (sessionEnded(session)) {
            Log::d("UserBloc: FetchUserEvent answered after sign-out; the answer is dropped");
            co_return;
        }
        if (userFailure)
            std::rethrow_exception(userFailure);
        if (fetched) {
            // The comparison needs the old record, so it must come before the write events below
            // replace it. An equal product and an equal contacts setting start the contact sync; a
            // difference in either reports a product change, for example a stored product "A"
            // against a fetched "B". On a first sign-in nothing is stored and neither event is
            // sent.
            if (const auto stored = _get->execute()) {
                const auto storedCrm =
                    stored->userSettings ? stored->userSettings->accessToCRMContacts : std::nullopt;
                const auto fetchedCrm = fetched->userSettings
                                            ? fetched->userSettings->accessToCRMContacts
                                            : std::nullopt;
                Log::d(
                    "UserBloc: FetchUserEvent (CRM Contacts Special Check):  " + flag(storedCrm) +
                    " " + flag(fetchedCrm) + " " + stored->productName.value_or("null") + " " +
                    fetched->productName.value_or("null") + " ");
                if (storedCrm == fetchedCrm && stored->productName == fetched->productName) {
                    if (_deps.appBloc)
                        _deps.appBloc->add(AppStartContactSyncEvent{});
                } else {
                    Log::d("UserBloc: Product type changed from " +
                           stored->productName.value_or("null") + " to " +
                           fetched->productName.value_or("null"));
                    if (_deps.appBloc)
                        _deps.appBloc->add(
                            AppProductTypeChangedEvent{fetched->productName.value_or("")});
                }
            }
            // The set-up is queued before the write so that data of another customer or user can
            // be cleared out first. The two may still overlap where the set-up waits for the
            // token's claim, and each copes with the other having stored the user already.
            add(SetupOfflineStorageEvent{*fetched});
            Log::d("UserBloc: Updating Store with fresh data");
            add(WriteUserToStoreEvent{*fetched});
            _needsResync = false;
        }
    } catch (...) {
        // Kept and handled after the block, so that an error and an answer without a user go
        // through the same decisions below.
        failure = std::current_exception();
    }
    if (emit.isDone())
        co_return;
    if (failure) {
        refreshTokenIfRefused(failure);
        Log::d("UserBloc: Error in FetchUserEvent: " + errorText(failure));
        _needsResync = true;
    }
    if (!fetched && !_get->execute()) {
        Log::d(
            "UserBloc: FetchUserEvent failed; Both schemaUser and storeUser are null. Clearing "
            "session and forcing fresh login.");
        if (_deps.appBloc)
            _deps.appBloc->add(AppLogoutEvent{});
        co_return;
    }
    if (event.isInitialFetch) {
        co_await verifyCustomerIdentity();
        if (emit.isDone())
            co_return;
        Log::d("UserBloc: FetchUserEvent → userId=" + storedId() +
               "; navigating to Keypad after fetching the user at " + nowText() + ".");
        if (_deps.appBloc)
            _deps.appBloc->add(AppReadyToDialEvent{});
    }
    // Reported only for a real answer; going on with the stored user after a failure leaves the
    // fetch state unchanged.
    if (fetched)
        setFetchedUserValue(UserFetchStatusEnum::fetched);
}

// Makes the stored record agree with the token's customer before it is relied on. It saves the
// user when none is stored or when the record has no customer id, and clears every store first
// when the customer or the user differs.
QCoro::Task<> UserBloc::onSetupOfflineStorage(SetupOfflineStorageEvent event,
                                              Emitter<UserState> emit) {
    try {
        const auto customerId = co_await ServiceClient::customerId();
        if (emit.isDone())
            co_return;
        // Goes to the catch below, where it is logged: without a customer id there is nothing to
        // compare, and the stores stay as they are.
        if (!customerId)
            throw std::runtime_error("Customer ID not found");
        Log::d("UserBloc: Setting up offline storage");
        // Read after the wait, so it includes a record that the store write may have saved in the
        // meantime. It is a snapshot: the checks below keep using it even after the stores have
        // been cleared.
        const auto current = _get->execute();
        Log::d(std::string("UserBloc: Current local user found: ") + (current ? "true" : "false"));
        if (!current) {
            Log::d("UserBloc: User: First time login - saving user to Store");
            saveUser(event.user, *customerId);
            co_return;
        }
        if (current->customerId && !current->customerId->empty() &&
            *current->customerId != *customerId) {
            Log::d("UserBloc: Customer ID mismatch - clearing all Store databases  Current: " +
                   *current->customerId + " New: " + *customerId);
            clearAllStores();
            Log::d("UserBloc: All Store databases cleared");
            // The login write may already have stored this user, and the clearing took it
            // away with the other customer's data: store it again under the token's customer,
            // or no user is left stored until the next fetch.
            saveUser(event.user, *customerId);
            co_return;
        }
        if (current->id != event.user.id) {
            Log::d("UserBloc: User ID changed - clearing user-specific data Current: " +
                   current->id + " New: " + event.user.id);
            clearAllStores();
            saveUser(event.user, *customerId);
            Log::d("UserBloc: User-specific data cleared and new user saved");
        }
        if (!current->customerId || current->customerId->empty()) {
            Log::d("UserBloc: Empty customer ID - saving user to Store");
            saveUser(event.user, *customerId);
        }
    } catch (...) {
        Log::printWrapped(errorText(std::current_exception()));
    }
}

// Stores the service's user together with what its answer lacks: the customer id from the token
// and the presence known here. With no presence known yet, both presence texts become "OFFLINE".
// The read-back serves the log only, and the phone numbers are requested last, for the user just
// saved.
void UserBloc::saveUser(const graphql::User& user, const std::string& customerId) {
    Log::d("UserBloc: Saving user to Store with extension: " + user.extension);
    User domain = convertSchemaUserToDomain(user);
    domain.customerId = customerId;
    const auto text =
        presence::storedText(_presenceStatus.value_or(graphql::UserPresenceStatusEnum::offline));
    domain.status = text;
    domain.presenceStatus = text;
    _save->execute(domain);
    ProductCache::instance().clearCache();
    Log::d("UserBloc: Verifying saved credentials...");
    if (const auto saved = _get->execute())
        Log::d("UserBloc: Saved credentials count: " + std::to_string(saved->credentials.size()));
    else
        Log::d("UserBloc: ERROR - Failed to verify saved user");
    _phoneNumbersBloc->add(FetchPhoneNumbersEvent{user.defaultOutboundCallerId, user.id});
}

// Stores the fetched user and brings the session up around it: backup credentials, published
// state, presence, subscriptions and then analytics. An exception skips the steps after it, and so
// does closing during a wait.
QCoro::Task<> UserBloc::onWriteUserToStore(WriteUserToStoreEvent event, Emitter<UserState> emit) {
    try {
        User domain = convertSchemaUserToDomain(event.user);
        domain.presenceStatus = "Available";
        // The offline set-up may have stored this user with its customer id already (the
        // token's claim is read without waiting); the whole-record save must not drop it.
        if (const auto stored = _get->execute(); stored && stored->id == domain.id)
            domain.customerId = stored->customerId;
        _save->execute(domain);
        ProductCache::instance().clearCache();
        const auto credentials = getCredentialsByPlatform(domain.credentials);
        if (credentials) {
            auto keeping = keepBackupCredentials(*credentials, emit);
            const bool kept = co_await std::move(keeping);
            if (!kept)
                co_return;
        }
        // Published before the subscriptions are awaited, so the screens need not wait for them.
        // The state shows the user as available at once, and the event on the next line asks the
        // service to agree.
        publish(emit, UserState::fetched(domain, UserPresenceStatusEnum::AVAILABLE, credentials));
        add(UpdatePresenceStatusEvent{UserPresenceStatusEnum::AVAILABLE});
        auto opening = _deps.initializeSubscriptions();
        co_await std::move(opening);
        if (emit.isDone())
            co_return;
        _deps.identifyUser(domain);
    } catch (const std::exception& e) {
        if (emit.isDone())
            co_return;
        Log::d(std::string("UserBloc: Error writing to Store: ") + e.what());
        Log::d("UserBloc: Stack trace: (none)");
    }
}

// Picks the SIP account for this platform in three passes: an equal device type, one that contains
// the platform's name, then the first valid entry. For "windows", the list "ios", "windows-arm",
// "Windows" gives the third, without it the second, and "ios" alone gives itself. The stored types
// are lowered and the platform name is not, so that name has to be in lower case.
std::optional<user::Credentials> UserBloc::getCredentialsByPlatform(
    const std::vector<user::Credentials>& credentials) const {
    try {
        if (credentials.empty()) {
            Log::d("UserBloc: No credentials available");
            return std::nullopt;
        }
        const std::string platform = _deps.platformDeviceType;
        Log::d("UserBloc User: Looking for credentials for device type: " + platform);
        // Pointers into the caller's list, good only during this call; the return hands out a
        // copy. An entry needs a user name and a password that are not empty, while its device
        // type only has to be present.
        std::vector<const user::Credentials*> valid;
        for (const auto& c : credentials)
            if (c.username && !c.username->empty() && c.password && !c.password->empty() &&
                c.deviceType)
                valid.push_back(&c);
        if (valid.empty()) {
            Log::d("UserBloc: No valid credentials found after filtering");
            return std::nullopt;
        }
        const user::Credentials* chosen = nullptr;
        // Runs through the whole list before any partial match is tried, so that an exact type
        // wins over a partial one placed earlier.
        for (const auto* c : valid)
            if (ascii::lower(*c->deviceType) == platform) {
                chosen = c;
                break;
            }
        if (!chosen)
            for (const auto* c : valid)
                if (ascii::lower(*c->deviceType).find(platform) != std::string::npos) {
                    chosen = c;
                    break;
                }
        if (!chosen) {
            Log::d(
                "UserBloc: No platform-specific credential found, using first valid "
                "credential");
            chosen = valid.front();
        }
        Log::d("UserBloc: Selected credential - Device type: " + *chosen->deviceType +
               ", Username: " + *chosen->username + ", URLs: " + urlList(chosen->urls));
        return *chosen;
    } catch (const std::exception& e) {
        Log::d(std::string("UserBloc: Error finding credentials: ") + e.what());
        return std::nullopt;
    }
}

// Reloads the user when a number changes. The store refresh is queued before the phone numbers,
// because their request takes the default caller id from the stored record.
QCoro::Task<> UserBloc::onRefreshOnDdi(RefreshUserOnDdiUpdateEvent, Emitter<UserState> emit) {
    const auto session = _session;
    try {
        auto service = _deps.userService;
        const auto user = co_await service->fetchUser();
        if (emit.isDone() || !user || sessionEnded(session))
            co_return;
        add(RefreshUserToStoreEvent{*user});
        Log::d("UserBloc: RefreshUserOnDdiUpdateEvent: Updating Store with fresh data");
        add(OnFetchUsersPhoneNumbersEvent{});
    } catch (...) {
        if (emit.isDone())
            co_return;
        const auto failure = std::current_exception();
        refreshTokenIfRefused(failure);
        Log::d("UserBloc: RefreshUserOnDdiUpdateEvent Error in FetchUserEvent: " +
               errorText(failure));
    }
}

// A returned user carries no customer id and no stored presence texts: the stored record's
// are kept, or a settings save would sign the user's identity and presence out of the store.
void UserBloc::keepStoredIdentity(User& domain) const {
    const auto stored = _get->execute();
    // Another user's record must not lend its customer id or presence, so without a record of the
    // same id `domain` stays as it was converted.
    if (!stored || stored->id != domain.id)
        return;
    domain.customerId = stored->customerId;
    domain.status = stored->status;
    domain.presenceStatus = stored->presenceStatus;
}

void UserBloc::onRefreshUserToStore(RefreshUserToStoreEvent event, Emitter<UserState> emit) {
    try {
        User domain = convertSchemaUserToDomain(event.user);
        keepStoredIdentity(domain);
        _save->execute(domain);
        const auto credentials = getCredentialsByPlatform(domain.credentials);
        // Passes on the presence now on show: a changed number says nothing about whether the user
        // is available.
        publish(emit, UserState::fetched(domain, state().presenceStatus, credentials));
    } catch (const std::exception& e) {
        Log::d(std::string("UserBloc: Error refresh user to Store: ") + e.what());
    }
}

void UserBloc::onUpdateUser(OnUpdateUserEvent event, Emitter<UserState> emit) {
    User domain = convertSchemaUserToDomain(event.user);
    keepStoredIdentity(domain);
    _storage.saveUser(users::toRUser(domain));
    ProductCache::instance().clearCache();
    // Before a user has been fetched the change goes out as an update state, and not through
    // publish(), so no SIP credentials are sent from it.
    if (state().isFetched())
        publish(emit, state().copyWith(domain, std::nullopt));
    else
        emit(UserState::update(domain, presenceStatus()));
}

void UserBloc::onOnUpdatePresence(OnUpdatePresenceStatusEvent event, Emitter<UserState>) {
    try {
        add(UpdatePresenceStatusEvent{event.presenceStatus});
    } catch (const std::exception& e) {
        Log::d(std::string("UserBloc: Error dispatching presence status update: ") + e.what());
    }
}

// Asks the service first and changes the field, the store and the state only once it has accepted.
// A refusal, an exception or a missing stored user reports the requested presence on the failure
// stream and leaves all three untouched. NONE has no counterpart at the service, so it is sent as
// offline and stored as "OFFLINE".
QCoro::Task<> UserBloc::onUpdatePresence(UpdatePresenceStatusEvent event, Emitter<UserState> emit) {
    try {
        const auto stored = _get->execute();
        if (!stored || stored->id.empty()) {
            Log::d("UserBloc: Cannot update presence status - user ID is null");
            _presenceFailures.add(event.presenceStatus);
            co_return;
        }
        const auto api = presence::toApi(event.presenceStatus);
        auto service = _deps.presenceService;
        auto pending = service->updateUserPresenceStatus(
            graphql::InputUpdateUserPresenceStatusInput({.id = stored->id, .status = api}));
        const bool accepted = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        if (!accepted) {
            _presenceFailures.add(event.presenceStatus);
            co_return;
        }
        _presenceStatus = api;
        // Reads the record anew rather than saving the one from before the request, so changes
        // made during the wait are not overwritten.
        if (auto user = _storage.getUser()) {
            const auto text = presence::storedText(event.presenceStatus);
            user->status = text;
            user->presenceStatus = text;
            _storage.saveUser(*user);
        }
        if (state().isFetched())
            emit(state().copyWith(std::nullopt, presenceStatus()));
    } catch (const std::exception& e) {
        if (!emit.isDone()) {
            Log::d(std::string("UserBloc: Error updating presence status: ") + e.what());
            _presenceFailures.add(event.presenceStatus);
        }
    }
}

// Only tells the service: the field, the stored record and the published state keep their values.
// After the wait it uses nothing but its own locals, the service pointer among them, so it can
// finish although the holder has gone. Exceptions reach whoever awaits it, and without a stored
// user the answer is false.
QCoro::Task<bool> UserBloc::setPresenceOffline() {
    const auto stored = _get->execute();
    if (!stored || stored->id.empty())
        co_return false;
    auto service = _deps.presenceService;
    auto pending = service->updateUserPresenceStatus(graphql::InputUpdateUserPresenceStatusInput(
        {.id = stored->id, .status = graphql::UserPresenceStatusEnum::offline}));
    co_return co_await std::move(pending);
}

void UserBloc::onUserPresence(UpdateUserPresenceEvent event, Emitter<UserState> emit) {
    if (!state().isFetched())
        return;
    // Set first, because presenceStatus() on the next line derives the emitted value from it.
    _presenceStatus = event.presenceStatus;
    emit(state().copyWith(std::nullopt, presenceStatus()));
}

// Changes the published state only; a sender that wants the presence remembered has to set the
// field itself, as the timeout handler below does.
void UserBloc::onBroadcastPresence(BroadcastUserPresenceStatusEvent event,
                                   Emitter<UserState> emit) {
    if (state().isFetched())
        emit(state().copyWith(std::nullopt, event.presenceStatus));
}

// Asks the service for the user's presence again after the subscriptions timed out, since a change
// may have been missed. Offline, or with no fetched user to correct, there is nothing to ask.
QCoro::Task<> UserBloc::onSubscriptionTimeout(SubscriptionTimeoutEvent, Emitter<UserState> emit) {
    Log::d("UserBloc: Handling subscription timeout event");
    if (!state().isFetched() || !online())
        co_return;
    try {
        Log::d("UserBloc: Refreshing user data after subscription timeout");
        const auto id = co_await ServiceClient::userId();
        if (emit.isDone() || !id || id->empty())
            co_return;
        auto service = _deps.presenceService;
        std::vector<std::string> ids{*id};
        auto pending = service->queryUserPresencesStatusPart(std::move(ids));
        const auto answer = co_await std::move(pending);
        // One id was asked for, so the first entry is the one used; an empty answer leaves the
        // presence as it is.
        if (emit.isDone() || answer.empty())
            co_return;
        _presenceStatus = answer.front().status;
        add(BroadcastUserPresenceStatusEvent{presence::fromApi(answer.front().status)});
    } catch (const std::exception& e) {
        if (!emit.isDone())
            Log::d(std::string("UserBloc: Error handling subscription timeout: ") + e.what());
    }
}

void UserBloc::onFetchPhoneNumbersRequest(OnFetchUsersPhoneNumbersEvent, Emitter<UserState>) {
    add(FetchUsersPhoneNumbers{});
}

void UserBloc::onFetchPhoneNumbers(FetchUsersPhoneNumbers, Emitter<UserState>) {
    const auto stored = _get->execute();
    // With no stored user both fields are empty and the request is still passed on.
    _phoneNumbersBloc->add(
        FetchPhoneNumbersEvent{stored ? stored->defaultOutboundCallerId : std::nullopt,
                               stored ? std::optional<std::string>(stored->id) : std::nullopt});
}

void UserBloc::onUpdateDefaultNumber(OnUpdateDefaultPhoneNumberEvent event, Emitter<UserState>) {
    _phoneNumbersBloc->add(UpdateDefaultPhoneNumberEvent{event.phoneNumber});
}

// ---- Company ----

QCoro::Task<> UserBloc::fetchCompany() {
    auto token = lifeToken();
    const auto session = _session;
    auto service = _deps.userService;
    try {
        const auto company = co_await service->fetchCompany();
        // After sign-out the company would outlive the emptied stores and be read as the next
        // user's.
        if (!token.alive() || !company || sessionEnded(session))
            co_return;
        _storage.saveCompany(toRCompany(companyFromService(*company)));
        reportKestraEntitlement();
    } catch (const std::exception& e) {
        if (token.alive())
            Log::d(std::string("UserBloc: Error fetching company: ") + e.what());
    }
}

void UserBloc::reportKestraEntitlement() {
    // The flag is set only when the event is really sent, so a company without the feature leaves
    // a later fetch free to report it, while repeated fetches do not report it twice.
    if (_kestraEntitlementReported || !isKestraCallEnabled())
        return;
    _kestraEntitlementReported = true;
    _deps.track("RE Vuvoruzov Enabled");
}

}  // namespace vennari
