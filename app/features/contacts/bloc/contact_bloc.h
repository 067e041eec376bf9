// ContactBloc: the contact list. The list itself travels on contactStream (every change pushes
// a fresh copy); the state carries the active filters and the outcome of a delete. It reads the
// store first, runs the first synchronisation once a session (a sign-out empties the store, and
// the next session runs it again), searches locally and then (1,200 ms after the
// last keystroke, dropping the answer of a search that is no longer current) at the service,
// applies filters, pages further contacts in, deletes, and fetches the last 15 minutes' changes
// every 900 s while signed in, online, awake and after the first synchronisation.
//
// UI thread. Created once for the signed-in shell, which owns it; owns its use cases, timer,
// debouncer and subscriptions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/bloc/app_event.h"
#include "app/core/state/bloc.h"
#include "app/core/state/debouncer.h"
#include "app/features/contacts/data/contact_repository_impl.h"
#include "app/features/contacts/data/team_repository_impl.h"
#include "platform/clock/clock.h"

namespace vennari {

class AppStorage;
class ContactService;
class UserStateReader;

enum class ContactStateKind { initial, deleteInProgress, deleteSuccess, deleteFailed };

struct ContactState {
    ContactStateKind kind = ContactStateKind::initial;
    std::vector<std::string> types;
    std::vector<std::string> entities;
    std::vector<Team> users;
    std::string message;  // deleteSuccess
    std::string details;  // deleteFailed
    bool operator==(const ContactState&) const = default;

    ContactState copyWith(std::vector<std::string> newTypes, std::vector<std::string> newEntities,
                          std::vector<Team> newUsers) const {
        return ContactState{ContactStateKind::initial,
                            std::move(newTypes),
                            std::move(newEntities),
                            std::move(newUsers),
                            {},
                            {}};
    }
};

struct LoadEvent {};
struct StartSyncEvent {};
struct ResetLoaderEvent {};
struct SearchEvent {
    std::string query;
};
struct SearchCancelEvent {};
struct LoadMoreEvent {};
struct UpdateContactFilters {
    std::vector<std::string> types;
    std::vector<std::string> entities;
    std::vector<Team> users;
};
struct DeleteContactEvent {
    Contact contact;
};
struct PeriodicFetchEvent {};
struct ClearCacheAndLoadEvent {};
// The user has signed out (the store of contacts is emptied then).
struct SignedOutEvent {};

struct ContactBlocDeps {
    AppStorage* storage = nullptr;
    Clock* clock = nullptr;
    const UserStateReader* user = nullptr;
    // A new service per chain; the default makes the real one.
    std::function<std::shared_ptr<ContactService>()> serviceFactory;
    std::function<bool()> signedIn;     // default: the service client's signed-in flag
    std::function<bool()> online;       // default: always
    std::function<bool()> isAppActive;  // default: always (the screen is awake)
    // Connectivity changes (repeated equal values are dropped here).
    BroadcastStream<bool>* connectivity = nullptr;
    // The application events (product change, start of the contact sync).
    std::function<Subscription(std::function<void(const AppEvent&)>)> listenAppEvents;
};

class ContactBloc final : public Bloc<ContactState> {
public:
    static constexpr Microseconds kPeriod = std::chrono::seconds(900);
    static constexpr Microseconds kSearchDebounce = std::chrono::milliseconds(1200);
    static constexpr size_t kEnoughLocalHits = 15;
    static constexpr const char* kSearchDebounceKey = "contacts_search_debounce";

    explicit ContactBloc(ContactBlocDeps deps);
    ~ContactBloc() override;
    void close() override;

    BroadcastStream<std::vector<Contact>>& contactStream() { return _contactStream; }
    // The last pushed list (what the list view shows).
    const std::vector<Contact>& shownContacts() const { return _shown; }
    bool isLoading() const { return _isLoading; }
    BroadcastStream<bool>& loadingStream() { return _loadingStream; }
    bool isSyncStarted() const { return _isSyncStarted; }
    // The first synchronisation is fetching its pages; loadingStream tells its start and end,
    // so a list left empty by it is not shown as "no contacts" while it runs.
    bool isFirstSyncRunning() const { return _firstSyncRunning; }
    const std::optional<std::string>& searchQuery() const { return _searchQuery; }
    int64_t filterPageOffset() const { return _filterPageOffset; }
    int64_t searchQueryPageOffset() const { return _searchQueryPageOffset; }
    bool hasActiveFilters() const;
    bool isStarterProduct() const;

    // In name order, without repeated ids (re-orders the working list).
    std::vector<Contact> allContacts();
    void addContactsToController(const std::vector<Contact>& contacts);
    void updateContactInAllContact(const Contact& contact);
    // Removes every entry of that id from the working list; pushes nothing.
    void removeContactFromAllContact(const std::string& id);

private:
    using Emit = Emitter<ContactState>;

    void onLoad(LoadEvent e, Emit emit);
    void onStartSync(StartSyncEvent e, Emit emit);
    void onResetLoader(ResetLoaderEvent e, Emit emit);
    void onSearch(SearchEvent e, Emit emit);
    void onSearchCancel(SearchCancelEvent e, Emit emit);
    QCoro::Task<> onLoadMore(LoadMoreEvent e, Emit emit);
    void onUpdateFilters(UpdateContactFilters e, Emit emit);
    QCoro::Task<> onDelete(DeleteContactEvent e, Emit emit);
    QCoro::Task<> onPeriodicFetch(PeriodicFetchEvent e, Emit emit);
    QCoro::Task<> onClearCacheAndLoad(ClearCacheAndLoadEvent e, Emit emit);
    void onSignedOut(SignedOutEvent e, Emit emit);

    QCoro::Task<> runStartSync();
    QCoro::Task<> runRemoteSearch(std::string query, std::vector<Contact> localHits);
    QCoro::Task<> runFilterFetch(int64_t offset, ContactState filters, bool touchesLoader);
    QCoro::Task<> runCount();
    void readStore(const char* what);
    void setLoading(bool loading);
    void startPeriodicTimer();
    void tick();
    bool signedIn() const;
    bool online() const;
    bool appActive() const;
    std::vector<std::string> userIds(const std::vector<Team>& users) const;

    ContactBlocDeps _d;
    std::shared_ptr<ContactRepositoryImpl> _syncRepo;
    ContactSyncUseCase _sync;
    ContactGetUseCase _get;
    ContactDeleteUseCase _delete;
    ContactFetchUseCase _fetch;

    std::vector<Contact> _allContacts;
    std::vector<Contact> _shown;
    std::optional<std::string> _searchQuery;
    int64_t _filterPageOffset = 0;
    int64_t _searchQueryPageOffset = 0;
    bool _isLoading = false;
    bool _isSyncStarted = false;
    bool _firstSyncRunning = false;
    uint64_t _searchGeneration = 0;
    uint64_t _session = 0;  // one more at each sign-out

    BroadcastStream<std::vector<Contact>> _contactStream;
    BroadcastStream<bool> _loadingStream;
    Debouncer _debouncer;
    Clock::TimerId _timer = 0;
    Subscription _connectivity;
    Subscription _appEvents;
};

}  // namespace vennari
