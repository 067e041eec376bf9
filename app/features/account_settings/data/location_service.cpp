#include "app/features/account_settings/data/location_service.h"

#include <utility>

#include "app/features/settings/data/saved_user.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/operation_options.h"

namespace vennari::emergency {
namespace {

QCoro::Task<std::vector<graphql::Location>> realUserLocations() {
    // Always from the service: another device may have changed the list.
    graphql::CustomQueryOptions options({.fetchPolicy = graphql::FetchPolicy::networkOnly});
    graphql::InputUserLocationsFilterInput filter;
    co_return co_await graphql::Query::userLocations(std::move(filter), std::move(options));
}

// The inputs are built before each await: GCC destroys a temporary of the awaited expression
// twice when the coroutine resumes.
QCoro::Task<bool> realCreate(LocationFields f) {
    graphql::InputCreateLocationInput input({.name = f.name,
                                             .address1 = f.address1,
                                             .address2 = f.address2,
                                             .city = f.city,
                                             .state = f.state,
                                             .country = f.country,
                                             .postalCode = f.postalCode,
                                             .e911Number = f.e911Number});
    auto result = co_await graphql::Mutation::createLocation(std::move(input));
    co_return result.success;
}

QCoro::Task<bool> realUpdate(std::string id, LocationFields f) {
    graphql::InputUpdateLocationInput input({.id = std::move(id),
                                             .name = f.name,
                                             .e911Number = f.e911Number,
                                             .address1 = f.address1,
                                             .address2 = f.address2,
                                             .city = f.city,
                                             .state = f.state,
                                             .country = f.country,
                                             .postalCode = f.postalCode});
    auto result = co_await graphql::Mutation::updateLocation(std::move(input));
    co_return result.success;
}

QCoro::Task<bool> realDelete(std::string id) {
    auto result = co_await graphql::Mutation::deleteLocation(std::move(id));
    co_return result.success;
}

QCoro::Task<std::optional<graphql::User>> realSelect(std::string id) {
    graphql::InputUpdateUserSettingsInput input({.locationId = std::move(id)});
    auto pending = savedUser(graphql::Mutation::updateUserAdditionalSettings(std::move(input)));
    co_return co_await std::move(pending);
}

QCoro::Task<graphql::SearchSuggestionResponse> realSuggest(std::string text) {
    // Emergency calls are routed for addresses in the United States only.
    std::vector<std::string> countries;
    countries.emplace_back("USA");
    co_return co_await graphql::Query::searchSuggestions(std::move(text), std::move(countries));
}

QCoro::Task<graphql::PlaceResponse> realPlace(std::string placeId) {
    co_return co_await graphql::Query::place(std::move(placeId));
}

}  // namespace

LocationService::LocationService(Operations operations) : _ops(std::move(operations)) {
    if (!_ops.userLocations)
        _ops.userLocations = &realUserLocations;
    if (!_ops.createLocation)
        _ops.createLocation = &realCreate;
    if (!_ops.updateLocation)
        _ops.updateLocation = &realUpdate;
    if (!_ops.deleteLocation)
        _ops.deleteLocation = &realDelete;
    if (!_ops.selectLocation)
        _ops.selectLocation = &realSelect;
    if (!_ops.suggest)
        _ops.suggest = &realSuggest;
    if (!_ops.place)
        _ops.place = &realPlace;
}

QCoro::Task<std::vector<Location>> LocationService::fetchLocations() {
    auto answer = co_await _ops.userLocations();
    std::vector<Location> locations;
    locations.reserve(answer.size());
    for (const auto& entry : answer)
        locations.push_back(Location::fromJson(entry.toJson()));
    co_return locations;
}

QCoro::Task<bool> LocationService::createLocation(LocationFields fields) {
    co_return co_await _ops.createLocation(std::move(fields));
}

QCoro::Task<bool> LocationService::updateLocation(std::string id, LocationFields fields) {
    co_return co_await _ops.updateLocation(std::move(id), std::move(fields));
}

QCoro::Task<bool> LocationService::deleteLocation(std::string id) {
    co_return co_await _ops.deleteLocation(std::move(id));
}

QCoro::Task<std::optional<graphql::User>> LocationService::saveUserSelectedLocation(
    std::string id) {
    co_return co_await _ops.selectLocation(std::move(id));
}

QCoro::Task<std::vector<SearchedPlace>> LocationService::searchPlaces(std::string text) {
    if (text.empty())
        co_return std::vector<SearchedPlace>{};
    auto answer = co_await _ops.suggest(std::move(text));
    std::vector<SearchedPlace> places;
    for (const auto& entry : answer.Results)
        if (entry)
            places.push_back({entry->Text, entry->PlaceId});
    co_return places;
}

QCoro::Task<Place> LocationService::fetchPlace(std::string placeId) {
    auto answer = co_await _ops.place(std::move(placeId));
    co_return Place::fromJson(answer.Place.toJson());
}

}  // namespace vennari::emergency
