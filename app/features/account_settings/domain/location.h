// The emergency addresses a user may place emergency calls from: a location with its postal
// address and optional callback number, a place that the address search resolved, and one
// suggestion of that search. Immutable values; their JSON forms are the service's keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/utils/date_time_text.h"

namespace vennari::emergency {

using Json = nlohmann::ordered_json;

// The user's own location (editable) or one of the account's (read-only).
enum class LocationType { user, account };

// A place the address search resolved; every part may be missing. Keys: "Label", "SubRegion",
// "Region", "Country" (three letters), "PostalCode", "AddressNumber", "Municipality", "Street",
// "Categories", "SubMunicipality".
struct Place {
    std::optional<std::string> label;
    std::optional<std::string> subRegion;
    std::optional<std::string> region;
    std::optional<std::string> country;
    std::optional<std::string> postalCode;
    std::optional<std::string> addressNumber;
    std::optional<std::string> municipality;
    std::optional<std::string> street;
    std::optional<std::vector<std::string>> categories;
    std::optional<std::string> subMunicipality;
    bool operator==(const Place&) const = default;
    static Place fromJson(const Json& json);
};

struct LocationAddress {
    std::string address1;
    std::optional<std::string> address2;
    std::string city;
    std::string state;
    std::string country;  // two letters
    std::string postalCode;
    bool operator==(const LocationAddress&) const = default;
    // Throws std::invalid_argument when a required key is missing or not a text.
    static LocationAddress fromJson(const Json& json);
    // House number and street on line 1, the two-letter country, blanks of the ZIP as "-".
    static LocationAddress fromPlace(const Place& place);
};

struct Location {
    std::string id;  // empty until saved
    std::string name;
    LocationAddress addressData;
    std::optional<DateTime> createdOn;
    std::optional<DateTime> updatedOn;
    std::optional<std::string> e911Number;
    LocationType type = LocationType::user;
    bool operator==(const Location&) const = default;
    // "type" is the service's enum object ({"value": "USER"}); a null value is an account
    // location. Throws std::invalid_argument for a missing field or an unknown type name.
    static Location fromJson(const Json& json);
};

struct SearchedPlace {
    std::string text;  // "1 Main St, Springfield, IL 62701, USA"
    std::string placeId;
    bool operator==(const SearchedPlace&) const = default;
};

// The form's country and state choices.
struct CountryEntry {
    std::string name;
    std::string code;
    bool operator==(const CountryEntry&) const = default;
};
struct StateEntry {
    std::string name;
    std::string countryCode;
    std::string code;
    bool operator==(const StateEntry&) const = default;
};

// The countries emergency addresses may lie in, and the states of one country by name.
const std::vector<CountryEntry>& emergencyCountries();
std::vector<StateEntry> statesOf(const std::string& countryCode);

}  // namespace vennari::emergency
