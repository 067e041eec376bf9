// The small state holders of the contacts feature, each owned by the panel that shows it:
// NonCrmContactBloc (the add-to-existing-contact picker: the product's own contacts, searched and
// paged at the service), TeamBloc (the team filter's choices: stored teams, then synchronised)
// and DefaultContactBloc (the CRM contacts of one number and the choice of its default). UI
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/data/contact_repository_impl.h"
#include "app/features/contacts/data/team_repository_impl.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class AppStorage;
class ContactMappingService;
class ContactService;
class DefaultContactService;
class TeammateService;
class UserStateReader;

// --- The add-to-existing-contact picker ---

enum class NonCrmContactStateKind { initial, loading, loaded, error };

struct NonCrmContactState {
    NonCrmContactStateKind kind = NonCrmContactStateKind::initial;
    std::vector<Contact> contacts;
    std::chrono::system_clock::time_point loadedAt{};
    std::string message;  // error
    bool operator==(const NonCrmContactState&) const = default;
};

struct NonCRMContactLoading {};
struct NonCRMContactSearchEvent {
    std::string query;
};
struct NonCRMContactLoadMore {
    std::string query;
};

class NonCrmContactBloc final : public Bloc<NonCrmContactState> {
public:
    static constexpr const char* kLoadFailed = "Couldn't load contacts";

    NonCrmContactBloc(AppStorage& storage, const UserStateReader& user,
                      std::function<std::shared_ptr<ContactService>()> serviceFactory = {});
    // The fetched contacts without repeated ids, the first kept.
    std::vector<Contact> nonCrmContacts() const;
    int64_t pageOffset() const { return _pageOffset; }

private:
    using Emit = Emitter<NonCrmContactState>;
    QCoro::Task<> onLoading(NonCRMContactLoading e, Emit emit);
    QCoro::Task<> onSearch(NonCRMContactSearchEvent e, Emit emit);
    QCoro::Task<> onLoadMore(NonCRMContactLoadMore e, Emit emit);
    QCoro::Task<> firstPage(std::string text, Emit emit);
    std::vector<std::string> teamIdList() const;
    std::vector<std::string> createdByUserIds() const;

    AppStorage& _storage;
    const UserStateReader& _user;
    NonCrmContactFetchUseCase _fetch;
    std::vector<Contact> _nonCrmContacts;
    int64_t _pageOffset = 0;
    uint64_t _generation = 0;
};

// --- The team filter's teams ---

enum class TeamStateKind { initial, loading, loaded, error };

struct TeamState {
    TeamStateKind kind = TeamStateKind::initial;
    std::vector<Team> teams;
    bool refreshing = false;
    std::string message;  // error
    bool operator==(const TeamState&) const = default;
};

struct LoadTeams {};
struct RefreshTeams {};

class TeamBloc final : public Bloc<TeamState> {
public:
    explicit TeamBloc(AppStorage& storage, std::shared_ptr<TeammateService> service = {});

private:
    using Emit = Emitter<TeamState>;
    QCoro::Task<> onLoad(LoadTeams e, Emit emit);
    QCoro::Task<> onRefresh(RefreshTeams e, Emit emit);
    // Syncs the teams, then shows the stored ones unless the holder closed meanwhile; a failed
    // sync throws to the caller, which reports it its own way.
    QCoro::Task<> syncThenShow(std::shared_ptr<TeamRepositoryImpl> get,
                               std::shared_ptr<TeamRepositoryImpl> sync, Emit& emit);

    std::shared_ptr<TeamRepositoryImpl> _get;
    std::shared_ptr<TeamRepositoryImpl> _sync;
    bool _isLoading = false;
};

// --- The default (CRM sync) contact of a number ---

// The live calls, as the default-contact panel needs them: the call named by its record id
// gets the chosen contact.
class LiveCallContacts {
public:
    virtual ~LiveCallContacts() = default;
    virtual bool hasActiveCalls() const = 0;
    // False when no live call has that record id.
    virtual bool putContactOnCall(const std::string& cdrCallId, const Contact& contact) = 0;
};

enum class DefaultContactStateKind { initial, loading, loaded, error, success };

struct DefaultContactState {
    DefaultContactStateKind kind = DefaultContactStateKind::initial;
    std::vector<graphql::Contact> contacts;
    std::string message;
    bool operator==(const DefaultContactState&) const = default;
};

struct LoadContactsByPhoneNumber {
    std::string phoneNumber;
};
struct OnSelectDefaultContactEvent {
    std::string contactId;
    std::string phoneNumber;
    std::optional<std::string> cdrCallId;
    std::string firstName;
    std::string lastName;
};
struct SaveContactMappingEvent {
    std::string callId;
    std::string contactId;
    std::string firstName;
    std::string lastName;
};

struct DefaultContactDeps {
    std::shared_ptr<ContactRepositoryImpl> contacts;  // only saveContacts is used
    std::shared_ptr<DefaultContactService> service;   // default: the real one
    std::shared_ptr<ContactMappingService> mapping;   // default: the real one
    // Reads one contact by id; default: the contact look-up service.
    std::function<QCoro::Task<std::optional<Contact>>(std::string)> fetchContactById;
    // Tells the look-up cache the number's new list.
    std::function<void(const std::string&, std::vector<graphql::Contact>)> refreshLookup;
    LiveCallContacts* calls = nullptr;
    // The stored record of a contact id, to keep what the number's list does not carry.
    std::function<std::optional<Contact>(const std::string&)> storedContact;
};

class DefaultContactBloc final : public Bloc<DefaultContactState> {
public:
    explicit DefaultContactBloc(DefaultContactDeps deps);

private:
    using Emit = Emitter<DefaultContactState>;
    QCoro::Task<> onLoad(LoadContactsByPhoneNumber e, Emit emit);
    QCoro::Task<> onSelect(OnSelectDefaultContactEvent e, Emit emit);
    QCoro::Task<> onSaveMapping(SaveContactMappingEvent e, Emit emit);
    QCoro::Task<> updateStore(std::string contactId, std::string phoneNumber,
                              std::vector<graphql::Contact> listed);
    QCoro::Task<> updateCall(std::string cdrCallId, std::string contactId);

    DefaultContactDeps _d;
};

}  // namespace vennari
