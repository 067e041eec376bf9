// LocationService: the service's side of the emergency addresses: the user's and the account's
// locations, creating, changing and deleting the user's own, making one the user's active one,
// and the address search (suggestions for a text, then the place of one suggestion). It keeps
// no state. Failures of the service reach the caller as exceptions; a refusal is a false answer
// (or, for the active location, no user). UI thread only; owned by the emergency address holder.
#pragma once

#include <qcoro/qcorotask.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/features/account_settings/domain/location.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari::emergency {

// The eight texts a saved address carries.
struct LocationFields {
    std::string name, address1, address2, city, state, country, postalCode, e911Number;
    bool operator==(const LocationFields&) const = default;
};

class LocationService {
public:
    // The service's operations; a member left empty runs the real one. Tests replace them.
    struct Operations {
        std::function<QCoro::Task<std::vector<graphql::Location>>()> userLocations;
        std::function<QCoro::Task<bool>(LocationFields)> createLocation;
        std::function<QCoro::Task<bool>(std::string id, LocationFields)> updateLocation;
        std::function<QCoro::Task<bool>(std::string id)> deleteLocation;
        // The user the service answers with once it has made the location active; none when it
        // refused.
        std::function<QCoro::Task<std::optional<graphql::User>>(std::string id)> selectLocation;
        std::function<QCoro::Task<graphql::SearchSuggestionResponse>(std::string text)> suggest;
        std::function<QCoro::Task<graphql::PlaceResponse>(std::string placeId)> place;
    };
    explicit LocationService(Operations operations = {});

    QCoro::Task<std::vector<Location>> fetchLocations();
    QCoro::Task<bool> createLocation(LocationFields fields);
    QCoro::Task<bool> updateLocation(std::string id, LocationFields fields);
    QCoro::Task<bool> deleteLocation(std::string id);
    QCoro::Task<std::optional<graphql::User>> saveUserSelectedLocation(std::string id);
    // An empty text answers an empty list without asking the service.
    QCoro::Task<std::vector<SearchedPlace>> searchPlaces(std::string text);
    QCoro::Task<Place> fetchPlace(std::string placeId);

private:
    Operations _ops;
};

}  // namespace vennari::emergency
