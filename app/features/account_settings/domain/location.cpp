#include "app/features/account_settings/domain/location.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::emergency {
namespace {

std::string required(const Json& json, const char* key, const char* owner) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw std::invalid_argument(std::string(owner) + ": \"" + key + "\" is missing");
    return it->get<std::string>();
}

std::optional<std::string> optionalText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<DateTime> optionalDate(const Json& json, const char* key) {
    const auto text = optionalText(json, key);
    return text ? parseDateTime(*text) : std::nullopt;
}

bool readsNull(const std::string& text) {
    if (text.size() != 4)
        return false;
    std::string lower;
    for (unsigned char c : text)
        lower.push_back(char(std::tolower(c)));
    return lower == "null";
}

LocationType typeOf(const Json& json) {
    const auto it = json.find("type");
    if (it == json.end() || !it->is_object())
        throw std::invalid_argument("Location: \"type\" is missing");
    const auto value = it->find("value");
    if (value == it->end() || value->is_null())
        return LocationType::account;
    const auto name = value->is_string() ? value->get<std::string>() : value->dump();
    if (name == "USER")
        return LocationType::user;
    if (name == "ACCOUNT")
        return LocationType::account;
    throw std::invalid_argument("Location: type " + name + " is none of USER, ACCOUNT");
}

}  // namespace

Place Place::fromJson(const Json& json) {
    Place place;
    place.label = optionalText(json, "Label");
    place.subRegion = optionalText(json, "SubRegion");
    place.region = optionalText(json, "Region");
    place.country = optionalText(json, "Country");
    place.postalCode = optionalText(json, "PostalCode");
    place.addressNumber = optionalText(json, "AddressNumber");
    place.municipality = optionalText(json, "Municipality");
    place.street = optionalText(json, "Street");
    const auto categories = json.find("Categories");
    if (categories != json.end() && categories->is_array()) {
        place.categories.emplace();
        for (const auto& entry : *categories)
            if (entry.is_string())
                place.categories->push_back(entry.get<std::string>());
    }
    place.subMunicipality = optionalText(json, "SubMunicipality");
    return place;
}

LocationAddress LocationAddress::fromJson(const Json& json) {
    LocationAddress address;
    address.address1 = required(json, "address1", "LocationAddress");
    address.address2 = optionalText(json, "address2");
    address.city = required(json, "city", "LocationAddress");
    address.state = required(json, "state", "LocationAddress");
    address.country = required(json, "country", "LocationAddress");
    address.postalCode = required(json, "postalCode", "LocationAddress");
    return address;
}

LocationAddress LocationAddress::fromPlace(const Place& place) {
    LocationAddress address;
    for (const auto& part : {place.addressNumber, place.street}) {
        if (!part)
            continue;
        auto text = ascii::trim(*part);
        if (text.empty() || readsNull(text))
            continue;
        if (!address.address1.empty())
            address.address1 += ' ';
        address.address1 += text;
    }
    address.city = place.municipality.value_or("");
    address.state = place.region.value_or("");
    address.country = place.country ? PhoneNumberFormatter::isoAlpha2(*place.country) : "";
    address.postalCode = place.postalCode.value_or("");
    std::replace(address.postalCode.begin(), address.postalCode.end(), ' ', '-');
    return address;
}

Location Location::fromJson(const Json& json) {
    Location location;
    location.id = required(json, "id", "Location");
    location.name = required(json, "name", "Location");
    const auto address = json.find("addressData");
    if (address == json.end() || !address->is_object())
        throw std::invalid_argument("Location: \"addressData\" is missing");
    location.addressData = LocationAddress::fromJson(*address);
    location.type = typeOf(json);
    location.e911Number = optionalText(json, "e911Number");
    location.createdOn = optionalDate(json, "createdOn");
    location.updatedOn = optionalDate(json, "updatedOn");
    return location;
}

const std::vector<CountryEntry>& emergencyCountries() {
    static const std::vector<CountryEntry> countries = {{"United States", "US"}};
    return countries;
}

std::vector<StateEntry> statesOf(const std::string& countryCode) {
    // The states, the federal district and the inhabited territories, by name.
    static const std::pair<const char*, const char*> kUnitedStates[] = {
        {"Alabama", "AL"},
        {"Alaska", "AK"},
        {"American Samoa", "AS"},
        {"Arizona", "AZ"},
        {"Arkansas", "AR"},
        {"California", "CA"},
        {"Colorado", "CO"},
        {"Connecticut", "CT"},
        {"Delaware", "DE"},
        {"District of Columbia", "DC"},
        {"Florida", "FL"},
        {"Georgia", "GA"},
        {"Guam", "GU"},
        {"Hawaii", "HI"},
        {"Idaho", "ID"},
        {"Illinois", "IL"},
        {"Indiana", "IN"},
        {"Iowa", "IA"},
        {"Kansas", "KS"},
        {"Kentucky", "KY"},
        {"Louisiana", "LA"},
        {"Maine", "ME"},
        {"Maryland", "MD"},
        {"Massachusetts", "MA"},
        {"Michigan", "MI"},
        {"Minnesota", "MN"},
        {"Mississippi", "MS"},
        {"Missouri", "MO"},
        {"Montana", "MT"},
        {"Nebraska", "NE"},
        {"Nevada", "NV"},
        {"New Hampshire", "NH"},
        {"New Jersey", "NJ"},
        {"New Mexico", "NM"},
        {"New York", "NY"},
        {"North Carolina", "NC"},
        {"North Dakota", "ND"},
        {"Northern Mariana Islands", "MP"},
        {"Ohio", "OH"},
        {"Oklahoma", "OK"},
        {"Oregon", "OR"},
        {"Pennsylvania", "PA"},
        {"Puerto Rico", "PR"},
        {"Rhode Island", "RI"},
        {"South Carolina", "SC"},
        {"South Dakota", "SD"},
        {"Tennessee", "TN"},
        {"Texas", "TX"},
        {"U.S. Virgin Islands", "VI"},
        {"Utah", "UT"},
        {"Vermont", "VT"},
        {"Virginia", "VA"},
        {"Washington", "WA"},
        {"West Virginia", "WV"},
        {"Wisconsin", "WI"},
        {"Wyoming", "WY"},
    };
    std::vector<StateEntry> states;
    if (countryCode == "US")
        for (const auto& [name, code] : kUnitedStates)
            states.push_back({name, "US", code});
    std::sort(states.begin(), states.end(),
              [](const StateEntry& a, const StateEntry& b) { return a.name < b.name; });
    return states;
}

}  // namespace vennari::emergency
