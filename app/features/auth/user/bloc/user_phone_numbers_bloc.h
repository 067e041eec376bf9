// UserPhoneNumbersBloc: the signed-in user's phone numbers and the default outbound caller id.
// The user state holder creates the one instance and sends it events; the caller-ID picker
// draws its states. The list is also stored per user, so that it shows before (and without)
// the network. UI thread; lives as long as its owner.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/features/auth/user/domain/entities/user.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class AppStorage;
class UserService;
class UserUpdateDefaultPhoneNumberUseCase;
class LocalDataSource;
class UserRepository;

struct UserPhoneNumbersState {
    enum class Kind { Initial, Loading, Loaded, DefaultUpdated, Error };
    Kind kind = Kind::Initial;
    std::vector<user::PhoneNumber> phoneNumbers;
    std::optional<user::PhoneNumber> defaultPhoneNumber;
    std::string message;

    static UserPhoneNumbersState of(Kind kind, std::vector<user::PhoneNumber> numbers,
                                    std::optional<user::PhoneNumber> defaultNumber) {
        return {kind, std::move(numbers), std::move(defaultNumber), {}};
    }
    static UserPhoneNumbersState error(std::string message) {
        return {Kind::Error, {}, std::nullopt, std::move(message)};
    }
    // A loading state compares on its default number alone.
    bool operator==(const UserPhoneNumbersState& o) const;
};

inline constexpr const char* kNoPhoneNumbersFound = "No phone numbers found";
inline constexpr const char* kFailedToUpdateDefault = "Failed to update default phone number";

struct FetchPhoneNumbersEvent {
    std::optional<std::string> defaultNumber;
    std::optional<std::string> userId;
};
struct ReadUsersPhoneNumbersFromStoreEvent {
    std::optional<std::string> defaultNumber;
    std::optional<std::string> userId;
};
struct UpdateDefaultPhoneNumberEvent {
    user::PhoneNumber phoneNumber;
};

class UserPhoneNumbersBloc : public Bloc<UserPhoneNumbersState> {
public:
    UserPhoneNumbersBloc(AppStorage& storage, std::shared_ptr<UserService> service);
    ~UserPhoneNumbersBloc() override;

    // The entity of a service number: routing data is not carried, a missing name is "".
    static user::PhoneNumber toEntity(const graphql::PhoneNumber& number);

private:
    QCoro::Task<> onFetch(FetchPhoneNumbersEvent event, Emitter<UserPhoneNumbersState> emit);
    void onReadFromStore(ReadUsersPhoneNumbersFromStoreEvent event,
                         Emitter<UserPhoneNumbersState> emit);
    QCoro::Task<> onUpdateDefault(UpdateDefaultPhoneNumberEvent event,
                                  Emitter<UserPhoneNumbersState> emit);

    // The stored active numbers of the user; empty for no user id or no record.
    std::vector<graphql::PhoneNumber> storedActive(const std::optional<std::string>& userId);
    void store(const std::string& userId, const std::vector<graphql::PhoneNumber>& numbers);
    FetchPhoneNumbersEvent refetchForStoredUser();

    AppStorage& _storage;
    std::shared_ptr<UserService> _service;
    std::unique_ptr<LocalDataSource> _local;
    std::shared_ptr<UserRepository> _repository;
    std::unique_ptr<UserUpdateDefaultPhoneNumberUseCase> _updateDefault;
};

}  // namespace vennari
