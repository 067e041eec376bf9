/*
 * Keeps the user's phone numbers and the default among them, and publishes them as states. A fetch
 * first queues a read of the stored list, then waits for the service; whichever list arrives is
 * sorted by name, saved under the user's id, turned into entities and emitted with a chosen
 * default. If the service fails, the stored active numbers take its place. A change of default is
 * shown at once, sent through the use case, and followed by a refetch when it does not take.
 * Handlers share the current state, so after each wait they check that they may still emit.
 */
#include "app/features/auth/user/bloc/user_phone_numbers_bloc.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/user_phone_numbers.h"
#include "app/features/auth/user/bloc/user_number_service.h"
#include "app/features/auth/user/data/data_sources/local/local_datasource.h"
#include "app/features/auth/user/data/use_cases/user_use_cases.h"
#include "app/graphql/enum_support.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"
#include "app/services/domain/user_service.h"

namespace vennari {

using PKind = UserPhoneNumbersState::Kind;
using user_phone_numbers::RPhoneNumber;
using user_phone_numbers::RUserPhoneNumbers;

bool UserPhoneNumbersState::operator==(const UserPhoneNumbersState& o) const {
    if (kind != o.kind)
        return false;
    // While loading, only the default counts: two loading states with different lists or messages
    // compare equal. Code that relies on this comparison to notice changes won't see a list change
    // in that phase.
    if (kind == PKind::Loading)
        return defaultPhoneNumber == o.defaultPhoneNumber;
    return phoneNumbers == o.phoneNumbers && defaultPhoneNumber == o.defaultPhoneNumber &&
           message == o.message;
}

namespace {

// The service's number as a stored row or as an entity: they take every field alike but the
// name, which each caller sets.
template <class Out>
Out phoneNumberOf(const graphql::PhoneNumber& n) {
    // Fields the service left out, such as updatedAt and ownershipType, keep the defaults of Out.
    // The name is left to the callers because the stored row keeps a missing name as missing,
    // while the entity turns it into empty text.
    Out out;
    out.id = n.id;
    out.number = n.number;
    out.routingType = std::string(graphql::enumName(n.routingType));
    out.createdAt = n.createdAt.instant;
    out.active = n.active;
    out.routingLocationName = n.routingLocationName;
    if (n.updatedAt)
        out.updatedAt = n.updatedAt->instant;
    if (n.ownershipType)
        out.ownershipType = std::string(graphql::enumName(*n.ownershipType));
    return out;
}

RPhoneNumber toRecord(const graphql::PhoneNumber& n) {
    auto r = phoneNumberOf<RPhoneNumber>(n);
    r.name = n.name;
    return r;
}

// Gives no value only for an empty list. The wanted number must match character for character;
// with numbers "100" and "200" in that order, "200" picks the second and "300" falls back to the
// first.
std::optional<user::PhoneNumber> chooseDefault(const std::vector<user::PhoneNumber>& numbers,
                                               const std::optional<std::string>& defaultNumber) {
    if (numbers.empty())
        return std::nullopt;
    if (defaultNumber) {
        for (const auto& n : numbers)
            if (n.number == *defaultNumber)
                return n;
    }
    // The callers sort by name beforehand, so this fallback is the first number in name order.
    return numbers.front();
}

// Builds the record sent when the default changes. Only the fields set here travel; the others,
// such as the ownership type and the routing location, stay at their initial values. The routing
// type is turned back from its name into the enum.
graphql::PhoneNumber toSchema(const user::PhoneNumber& n) {
    graphql::PhoneNumber s{};
    s.id = n.id;
    s.active = n.active;
    s.name = n.name;
    s.number = n.number;
    s.routingType = graphql::enumFromName<graphql::PhoneNumberRoutingType>(n.routingType);
    s.createdAt = {n.createdAt, true};
    return s;
}

std::vector<user::PhoneNumber> entities(const std::vector<graphql::PhoneNumber>& numbers) {
    std::vector<user::PhoneNumber> out;
    out.reserve(numbers.size());
    for (const auto& n : numbers)
        out.push_back(UserPhoneNumbersBloc::toEntity(n));
    return out;
}

}  // namespace

user::PhoneNumber UserPhoneNumbersBloc::toEntity(const graphql::PhoneNumber& n) {
    auto e = phoneNumberOf<user::PhoneNumber>(n);
    e.name = n.name.value_or("");
    return e;
}

// The data source, repository and use case build on one another and on _service, so these members
// must be initialised in this order, which the class's declaration order decides. The service is
// read from the member, because the parameter has already been moved from.
UserPhoneNumbersBloc::UserPhoneNumbersBloc(AppStorage& storage,
                                           std::shared_ptr<UserService> service)
    : Bloc("UserPhoneNumbersBloc", UserPhoneNumbersState{}),
      _storage(storage),
      _service(std::move(service)),
      _local(std::make_unique<LocalDataSourceImpl>(AppStorage::instance())),
      _repository(std::make_shared<UserRepositoryImpl>(
          // The service is stateless: the holder's own one serves (and lets tests stand in).
          *_local, std::make_shared<UserServiceNumbers>(_service), AppStorage::instance())),
      _updateDefault(std::make_unique<UserUpdateDefaultPhoneNumberUseCase>(_repository)) {
    on(&UserPhoneNumbersBloc::onFetch);
    on(&UserPhoneNumbersBloc::onUpdateDefault);
    on(&UserPhoneNumbersBloc::onReadFromStore);
}

// Defined here, where the types behind the owning pointers are included, since a unique_ptr needs
// the complete type to delete its object.
UserPhoneNumbersBloc::~UserPhoneNumbersBloc() = default;

std::vector<graphql::PhoneNumber> UserPhoneNumbersBloc::storedActive(
    const std::optional<std::string>& userId) {
    std::vector<graphql::PhoneNumber> out;
    // Without a key there is no list to look up: the refetch after a failed update finds none.
    if (!userId)
        return out;
    const auto& db = _storage.userPhoneNumbersDatabase();
    // A closed store is an error, unlike a user without a record, who simply has no numbers. In
    // onFetch the outer catch turns it into an error state.
    if (!db)
        throw std::runtime_error("the user-phone-numbers store is not open");
    const auto record = db->find<RUserPhoneNumbers>(*userId);
    if (!record)
        return out;
    for (const auto& n : record->phoneNumbers)
        if (n.active)
            out.push_back(n.toSchemaPhoneNumber());
    return out;
}

// Builds the record afresh from the given list, so numbers that are no longer in the list are not
// carried over into it.
void UserPhoneNumbersBloc::store(const std::string& userId,
                                 const std::vector<graphql::PhoneNumber>& numbers) {
    RUserPhoneNumbers record;
    record.userId = userId;
    for (const auto& n : numbers)
        record.phoneNumbers.push_back(toRecord(n));
    _storage.saveUserPhoneNumbers(record);
}

QCoro::Task<> UserPhoneNumbersBloc::onFetch(FetchPhoneNumbersEvent event,
                                            Emitter<UserPhoneNumbersState> emit) {
    try {
        // The old list and default travel along, so the picker still has something to show while
        // loading.
        if (state().kind == PKind::Loaded)
            emit(UserPhoneNumbersState::of(PKind::Loading, state().phoneNumbers,
                                           state().defaultPhoneNumber));
        // Queued before the wait, so that stored numbers can be shown while the service is still
        // answering.
        add(ReadUsersPhoneNumbersFromStoreEvent{event.defaultNumber, event.userId});
        // The local copy lives in the coroutine's frame and keeps the service alive while the
        // handler is suspended.
        auto service = _service;
        std::vector<graphql::PhoneNumber> numbers;
        bool fetched = true;
        try {
            auto pending = service->fetchUserPhoneNumbers(event.defaultNumber);
            numbers = co_await std::move(pending);
        } catch (...) {
            fetched = false;
            Log::p("UserPhoneNumbersBloc: Error fetching phone numbers from server: " +
                   errorText(std::current_exception()));
        }
        // The emitter may have been closed during the wait; nothing may be emitted or stored after
        // that.
        if (emit.isDone())
            co_return;
        if (fetched) {
            Log::p("UserPhoneNumbersBloc: Fetched " + std::to_string(numbers.size()) +
                   " phone numbers from server");
        } else {
            Log::p("UserPhoneNumbersBloc: Falling back to Store data");
            numbers = storedActive(event.userId);
        }
        // Reached by an empty answer from the service as well as by a failed fetch with nothing
        // stored. An empty answer does not fall back to the store, and the stored list is not
        // overwritten with it.
        if (numbers.empty()) {
            emit(UserPhoneNumbersState::error(kNoPhoneNumbersFound));
            co_return;
        }
        sortPhoneNumbersByName(numbers);
        // Without a user id there is no key to save under; the numbers are still shown below.
        if (event.userId) {
            store(*event.userId, numbers);
            Log::p("UserPhoneNumbersBloc: Successfully saved phone numbers to Store");
        }
        auto list = entities(numbers);
        // The default is chosen, as a copy, before the list is moved into the state.
        auto chosen = chooseDefault(list, event.defaultNumber);
        emit(UserPhoneNumbersState::of(PKind::Loaded, std::move(list), std::move(chosen)));
    } catch (...) {
        if (!emit.isDone())
            emit(UserPhoneNumbersState::error("Failed to fetch phone numbers: " +
                                              errorText(std::current_exception())));
    }
}

void UserPhoneNumbersBloc::onReadFromStore(ReadUsersPhoneNumbersFromStoreEvent event,
                                           Emitter<UserPhoneNumbersState> emit) {
    auto numbers = storedActive(event.userId);
    // A missing user id ends here too, since storedActive then returns nothing.
    if (numbers.empty()) {
        emit(UserPhoneNumbersState::error(kNoPhoneNumbersFound));
        return;
    }
    sortPhoneNumbersByName(numbers);
    if (!event.userId)
        return;
    store(*event.userId, numbers);
    auto list = entities(numbers);
    auto chosen = chooseDefault(list, event.defaultNumber);
    emit(UserPhoneNumbersState::of(PKind::Loaded, std::move(list), std::move(chosen)));
}

// The refetch after a change that did not take names the stored user and the default the
// service still holds: without them the picker showed the first number in name order as the
// caller id (calls still went out with the old one), and the read of the store, keyed by no
// one, flashed "No phone numbers found" first.
FetchPhoneNumbersEvent UserPhoneNumbersBloc::refetchForStoredUser() {
    const auto stored = _local->getUser();
    // Without a stored user the refetch carries neither id nor default: its numbers are shown but
    // not saved, and the first by name becomes the default.
    if (!stored)
        return {};
    return {stored->defaultOutboundCallerId, stored->id};
}

QCoro::Task<> UserPhoneNumbersBloc::onUpdateDefault(UpdateDefaultPhoneNumberEvent event,
                                                    Emitter<UserPhoneNumbersState> emit) {
    // Shows the new default before the service has agreed. From other kinds of state nothing is
    // shown yet, but the request is still sent.
    if (state().kind == PKind::Loaded || state().kind == PKind::Loading)
        emit(UserPhoneNumbersState::of(PKind::Loading, state().phoneNumbers, event.phoneNumber));
    bool accepted = false;
    std::exception_ptr failure;
    try {
        auto pending = _updateDefault->execute(toSchema(event.phoneNumber));
        accepted = co_await std::move(pending);
    } catch (...) {
        // Kept rather than handled at once, so that the check for a closed emitter comes first for
        // success and failure alike.
        failure = std::current_exception();
    }
    if (emit.isDone())
        co_return;
    if (failure) {
        emit(UserPhoneNumbersState::error("Error updating default phone number: " +
                                          errorText(failure)));
        // The state emitted above no longer stands for a usable list; the refetch brings back the
        // numbers with the default the stored user has.
        add(refetchForStoredUser());
        co_return;
    }
    if (!accepted) {
        emit(UserPhoneNumbersState::error(kFailedToUpdateDefault));
        add(refetchForStoredUser());
        co_return;
    }
    // Read again because the state may have changed during the wait. If it is now an error, for
    // example, there is no list to put the new default into.
    const PKind now = state().kind;
    if (now != PKind::Loaded && now != PKind::Loading)
        co_return;
    auto list = state().phoneNumbers;
    // Two states in a row: first the new default within the current kind, then the notice that the
    // update took. The list is copied here because the next line moves it.
    emit(UserPhoneNumbersState::of(now, list, event.phoneNumber));
    emit(UserPhoneNumbersState::of(PKind::DefaultUpdated, std::move(list), event.phoneNumber));
}

}  // namespace vennari
