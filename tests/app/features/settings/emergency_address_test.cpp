// The emergency addresses: the entities read from the service and built from a found place, the
// service's search, the state holder's rules (which numbers may call back, the active address
// shown only once the service has taken it and kept as the stored user's, the search that
// answers last but was asked first, the form's save and its refusal), and the three pages in
// their states (tests/screenshots/emergency_*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QQmlEngine>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/features/account_settings/bloc/emergency_address_bloc.h"
#include "app/features/account_settings/presentation/account_settings_scope.h"
#include "app/features/account_settings/presentation/emergency_faces.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "tests/app/features/settings/settings_world.h"
#include "tests/support/gate.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// These come from Qt's generated code for the two QML modules and live at global scope, hence the
// declarations ahead of the namespace.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_AccountSettings();

namespace vennari::emergency {
namespace {

using namespace std::chrono_literals;

// Only the parts that the conversion has to clean are arguments. The town and the region are
// fixed, so the tests can expect the same two values in every row.
Place place(std::optional<std::string> number, std::optional<std::string> street,
            std::optional<std::string> zip, std::optional<std::string> country) {
    Place p;
    p.addressNumber = std::move(number);
    p.street = std::move(street);
    p.postalCode = std::move(zip);
    p.country = std::move(country);
    p.municipality = "Springfield";
    p.region = "Illinois";
    return p;
}

TEST(EmergencyEntities, AFoundPlaceBecomesAPostalAddress) {
    // The number and the street are joined by a space, and a missing one leaves no stray space.
    // Outer blanks go, and the word NULL counts as nothing, so "12" with " NULL " gives "12". The
    // blank inside "62701 1234" becomes a hyphen, USA becomes US, and the unknown code XYZ becomes
    // empty.
    const struct {
        Place from;
        const char *address1, *postalCode, *country;
    } cases[] = {
        {place("1", "Main St", "62701", "USA"), "1 Main St", "62701", "US"},
        {place(std::nullopt, " Main St ", "62701 1234", "USA"), "Main St", "62701-1234", "US"},
        {place("12", " NULL ", std::nullopt, "XYZ"), "12", "", ""},
        {place(std::nullopt, std::nullopt, std::nullopt, std::nullopt), "", "", ""},
    };
    for (const auto& c : cases) {
        const auto address = LocationAddress::fromPlace(c.from);
        EXPECT_EQ(address.address1, c.address1);
        EXPECT_EQ(address.postalCode, c.postalCode);
        EXPECT_EQ(address.country, c.country);
        EXPECT_EQ(address.city, "Springfield");
        EXPECT_EQ(address.state, "Illinois");
        // A found place has no second address line, and the field stays unset instead of becoming
        // an empty text.
        EXPECT_FALSE(address.address2);
    }
}

// Takes the type as JSON text, so a test can pass an object or a bare string. The optional fields
// e911Number, createdOn and address2 are left out on purpose of the reading test below.
Json locationJson(const char* type) {
    auto json = Json::parse(R"({"id":"l1","name":"Office","addressData":{"address1":"1 Main St",
        "city":"Springfield","state":"IL","country":"US","postalCode":"62701"}})");
    json["type"] = Json::parse(type);
    return json;
}

TEST(EmergencyEntities, ALocationReadsItsTypeAndOptionalFields) {
    EXPECT_EQ(Location::fromJson(locationJson(R"({"value":"USER"})")).type, LocationType::user);
    EXPECT_EQ(Location::fromJson(locationJson(R"({"value":"ACCOUNT"})")).type,
              LocationType::account);
    // A null value is read as an account's location, which the list page then treats as read-only.
    EXPECT_EQ(Location::fromJson(locationJson(R"({"value":null})")).type, LocationType::account);
    const auto read = Location::fromJson(locationJson(R"({"value":"USER"})"));
    EXPECT_FALSE(read.e911Number);
    EXPECT_FALSE(read.createdOn);
    EXPECT_FALSE(read.addressData.address2);
    // An unknown value and a type that is not an object are both refused with an exception. Null
    // above is the one odd value that has a meaning.
    for (const char* bad : {R"({"value":"ACCOUNT_AND_USER"})", R"("USER")"})
        EXPECT_THROW(Location::fromJson(locationJson(bad)), std::invalid_argument) << bad;
    // The city is required: without it the whole location is refused, whereas an absent address2
    // is read as unset.
    auto noCity = locationJson(R"({"value":"USER"})");
    noCity["addressData"].erase("city");
    EXPECT_THROW(Location::fromJson(noCity), std::invalid_argument);
}

TEST(EmergencyEntities, TheFormOffersTheUnitedStatesAndTheirStatesByName) {
    ASSERT_EQ(emergencyCountries().size(), 1u);
    EXPECT_EQ(emergencyCountries()[0].code, "US");
    const auto states = statesOf("US");
    EXPECT_GE(states.size(), 51u);
    // The order goes by name and not by code: Alabama (AL) comes before Alaska (AK), which sorting
    // by code would turn round.
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    // An unknown country gives an empty list and no error.
    EXPECT_TRUE(statesOf("GB").empty());
}

TEST(EmergencyTexts, AddressLinesLeaveOutEmptyAndNullParts) {
    // The lines are the first part, the second part, the city with the postal code, and the state
    // with the country; a comma stands between parts and before each line break. In the second
    // case the text "null" drops its whole line, and the empty postal code leaves "Oakland" alone.
    // In the third, the blank street and the empty city and state leave "62701," over "US".
    const struct {
        LocationAddress address;
        const char* lines;
    } cases[] = {
        {{"500 Market St", "Floor 4", "San Francisco", "CA", "US", "94105"},
         "500 Market St,\nFloor 4,\nSan Francisco, 94105,\nCA, US"},
        {{"1 Harbor Way", "null", "Oakland", "CA", "US", ""}, "1 Harbor Way,\nOakland,\nCA, US"},
        {{"  ", std::nullopt, "", "", "US", "62701"}, "62701,\nUS"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressLines(c.address).toStdString(), c.lines);
}

TEST(EmergencyTexts, ASuggestionSplitsAtItsCommas) {
    // The text is cut at its commas and the pieces keep their leading blank, hence the double
    // spaces. The first two pieces make the first line: "1 Main St" and " Springfield" join as "1
    // Main St  Springfield", or with the comma kept on a card. The rest make the second line,
    // which loses its leading blank on a card. Two pieces or fewer leave the second line empty.
    const struct {
        const char* text;
        bool card;
        const char *first, *second;
    } cases[] = {
        {"1 Main St, Springfield, IL 62701, USA", false, "1 Main St  Springfield",
         " IL 62701,  USA"},
        {"1 Main St, Springfield, IL 62701, USA", true, "1 Main St,  Springfield",
         "IL 62701,  USA"},
        {"Springfield, IL", false, "Springfield  IL", ""},
        {"Somewhere", false, "Somewhere", ""},
        {"Somewhere", true, "Somewhere", ""},
    };
    for (const auto& c : cases) {
        const auto [first, second] = suggestionLines(c.text, c.card);
        EXPECT_EQ(first.toStdString(), c.first) << c.text;
        EXPECT_EQ(second.toStdString(), c.second) << c.text;
    }
}

// The fake answers at once until a test closes the gate.
using test::Gate;

// All locations share one address, so tests tell them apart by id, name, type and number. The
// state CA and the country US are codes that the edit form has to find in its lists.
graphql::Location serviceLocation(const char* id, const char* name, graphql::LocationType type,
                                  std::optional<std::string> e911) {
    graphql::Location l{};
    l.id = id;
    l.accountId = "account-1";
    l.type = type;
    l.name = name;
    l.e911Number = std::move(e911);
    l.addressData = {"500 Market St", std::string("Floor 4"), "San Francisco", "CA", "US", "94105"};
    return l;
}

// The service as the tests tell it to answer, recording what it was asked.
struct FakeService {
    // The tests rely on this order and on the difference between the two: row 0 is the user's own
    // and holds one of the user's numbers, while row 1 belongs to the account and has none.
    std::vector<graphql::Location> locations = {
        serviceLocation("hq", "Head office", graphql::LocationType::USER, "+15550100101"),
        serviceLocation("front", "Reception", graphql::LocationType::ACCOUNT, std::nullopt),
    };
    // All four texts contain "Main", one more than the search page shows, and just the second
    // contains "Dayton".
    std::vector<SearchedPlace> places = {
        {"1 Main St, Springfield, IL 62701, USA", "p1"},
        {"1 Main Ave, Dayton, OH 45402, USA", "p2"},
        {"1 Main Rd, Boulder, CO 80302, USA", "p3"},
        {"1 Main Sq, Austin, TX 78701, USA", "p4"},
    };
    // A list, a choice or a place that fails throws. Creating, updating and deleting return false
    // for refuse and fail alike, and a search pays no attention to this value. It is read after
    // the gate, so a request that is already waiting follows a later change.
    enum class Answer { accept, refuse, fail } answer = Answer::accept;
    Gate gate{true};
    // Each request is noted before it waits at the gate, so the list shows the order of asking,
    // whether or not an answer has come.
    std::vector<std::string> asked;
    std::vector<LocationFields> saved;
    std::string userLocationId;  // what the stored user gets from a taken choice

    // The lambdas capture this, so the fake has to outlive the service built from them and must
    // not be moved.
    LocationService::Operations operations() {
        LocationService::Operations ops;
        ops.userLocations = [this]() -> QCoro::Task<std::vector<graphql::Location>> {
            asked.push_back("userLocations");
            co_await gate.wait();
            if (answer == Answer::fail)
                throw std::runtime_error("userLocations: internal error");
            // A copy: QCoro moves from an lvalue that is co_returned.
            co_return std::vector<graphql::Location>(locations);
        };
        ops.createLocation = [this](LocationFields f) -> QCoro::Task<bool> {
            asked.push_back("createLocation");
            // Kept before the answer is known, so saved also holds the fields of refused saves.
            saved.push_back(f);
            co_await gate.wait();
            co_return answer == Answer::accept;
        };
        ops.updateLocation = [this](std::string id, LocationFields f) -> QCoro::Task<bool> {
            asked.push_back("updateLocation " + id);
            saved.push_back(f);
            co_await gate.wait();
            co_return answer == Answer::accept;
        };
        ops.deleteLocation = [this](std::string id) -> QCoro::Task<bool> {
            asked.push_back("deleteLocation " + id);
            co_await gate.wait();
            co_return answer == Answer::accept;
        };
        ops.selectLocation = [this](std::string id) -> QCoro::Task<std::optional<graphql::User>> {
            asked.push_back("select " + id);
            co_await gate.wait();
            if (answer == Answer::fail)
                throw std::runtime_error("updateUserAdditionalSettings: internal error");
            if (answer == Answer::refuse)
                co_return std::nullopt;
            graphql::User user{};
            user.typeName = "User";
            user.id = "me";
            // The returned user carries the chosen id. Through updateUser it reaches the stored
            // user, which the next load reads to find the active address.
            user.locationId = id;
            co_return user;
        };
        ops.suggest = [this](std::string text) -> QCoro::Task<graphql::SearchSuggestionResponse> {
            asked.push_back("suggest " + text);
            co_await gate.wait();
            graphql::SearchSuggestionResponse response{};
            // The match is a plain, case-sensitive search for the text inside each place, and the
            // results keep the order of the list.
            for (const auto& p : places)
                if (p.text.find(text) != std::string::npos)
                    response.Results.push_back(graphql::SearchSuggestionResult{p.text, p.placeId});
            co_return response;
        };
        ops.place = [this](std::string id) -> QCoro::Task<graphql::PlaceResponse> {
            asked.push_back("place " + id);
            co_await gate.wait();
            if (answer == Answer::fail)
                throw std::runtime_error("place: internal error");
            // The same place comes back for any id, so a test checks the asked list to see which
            // place was requested. The postal code has a blank in it so that the form must show
            // the converted one.
            graphql::PlaceResponse response{};
            response.Place.AddressNumber = "1";
            response.Place.Street = "Main St";
            response.Place.Municipality = "Springfield";
            response.Place.Region = "Illinois";
            response.Place.Country = "USA";
            response.Place.PostalCode = "62701 1234";
            co_return response;
        };
        return ops;
    }
};

TEST(EmergencyService, SearchesOnlyForAText) {
    FakeService fake;
    LocationService service(fake.operations());
    // An empty text is answered without a request.
    EXPECT_TRUE(test::runTask(service.searchPlaces("")).empty());
    EXPECT_TRUE(fake.asked.empty());
    const auto found = test::runTask(service.searchPlaces("Main"));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[1], (SearchedPlace{"1 Main Ave, Dayton, OH 45402, USA", "p2"}));
    // A single blank counts as a text and is passed on untrimmed. The recorded entry therefore
    // ends in two blanks: one from the fake's own "suggest " and one from the search.
    test::runTask(service.searchPlaces(" "));
    EXPECT_EQ(fake.asked.back(), "suggest  ");
    const auto locations = test::runTask(service.fetchLocations());
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0].type, LocationType::user);
    EXPECT_EQ(locations[0].e911Number, "+15550100101");
    EXPECT_EQ(locations[1].type, LocationType::account);
    // The service hands the place on as it found it; the hyphen is put in when the place becomes a
    // postal address.
    EXPECT_EQ(test::runTask(service.fetchPlace("p1")).postalCode, "62701 1234");
}

// The holder over the fake service and a stored user with three numbers.
class EmergencyHolder : public ::testing::Test {
protected:
    // The service uses the fake and the holder gets a bare pointer to the service. Declared in
    // this order, the holder is destroyed first, then the service, then the fake.
    FakeService fake;
    std::unique_ptr<LocationService> service;
    std::unique_ptr<EmergencyAddressBloc> bloc;
    // Optional so that a test can take the user away and load with nobody stored.
    std::optional<User> user;
    std::vector<graphql::User> updated;
    std::vector<std::string> pushed, toasts;
    int pops = 0;

    void SetUp() override {
        User me;
        me.id = "me";
        // The first number belongs to the head office, the second is free, and the third is free
        // but not North American. The checks on who may call back need all three kinds.
        for (const char* number : {"+15550100101", "+15550100102", "+442079460018"}) {
            user::PhoneNumber n;
            n.number = number;
            me.phoneNumbers.push_back(n);
        }
        me.locationId = "hq";
        user = me;
        service = std::make_unique<LocationService>(fake.operations());
        EmergencyAddressBloc::Dependencies d;
        d.service = service.get();
        d.storedUser = [this] { return user; };
        // Copies the new location id into the stored user, as a real store would, so that a later
        // load sees the choice.
        d.updateUser = [this](const graphql::User& u) {
            updated.push_back(u);
            user->locationId = u.locationId;
        };
        d.push = [this](const std::string& path) { pushed.push_back(path); };
        d.pop = [this] { ++pops; };
        d.toast = [this](const std::string& text) { toasts.push_back(text); };
        bloc = std::make_unique<EmergencyAddressBloc>(std::move(d));
    }
    const EmergencyAddressState& s() const { return bloc->state(); }
    // The ASSERT ends this helper and not the calling test, which continues with the failure
    // recorded.
    void load() {
        bloc->add(LoadEmergencyAddressesEvent{});
        ASSERT_TRUE(
            test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::loaded; }));
    }
    std::optional<std::string> activeId() const {
        return s().selectedLocation ? std::optional(s().selectedLocation->id) : std::nullopt;
    }
};

TEST_F(EmergencyHolder, LoadsTheLocationsTheActiveOneAndTheFreeNumbers) {
    load();
    ASSERT_EQ(s().locations.size(), 2u);
    EXPECT_EQ(activeId(), "hq");
    // The head office already uses +15550100101, so that number is left out. The British number
    // stays in the list although it cannot be chosen; that is refused when it is selected.
    EXPECT_EQ(s().availablePhoneNumbers,
              (std::vector<std::string>{"+15550100102", "+442079460018"}));

    // A stored id that names no loaded location leaves none active; no user, no numbers.
    user->locationId = "gone";
    load();
    EXPECT_EQ(activeId(), std::nullopt);
    user.reset();
    load();
    EXPECT_TRUE(s().availablePhoneNumbers.empty());
    EXPECT_TRUE(s().phoneNumbers.empty());
}

TEST_F(EmergencyHolder, AChoiceShowsAsActiveOnlyOnceTheServiceHasTakenIt) {
    load();
    // Copied, because the loads and choices that follow replace the state that a reference would
    // point into.
    const auto reception = s().locations[1];
    fake.gate.close();
    bloc->add(SelectEmergencyAddressEvent{reception});
    EXPECT_TRUE(s().isLoading);
    EXPECT_EQ(activeId(), "hq");  // not while the service has not answered
    fake.gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return !s().isLoading; }));
    EXPECT_EQ(activeId(), "front");
    ASSERT_EQ(updated.size(), 1u);
    // The stored user carries the new choice, so the next load shows it.
    load();
    EXPECT_EQ(activeId(), "front");

    const auto office = s().locations[0];
    // A refusal and an exception must look the same from outside: the active address stays, one
    // toast appears and the stored user is untouched. The toasts are cleared in each round so that
    // one round cannot cover for the other.
    for (auto told : {FakeService::Answer::refuse, FakeService::Answer::fail}) {
        fake.answer = told;
        toasts.clear();
        bloc->add(SelectEmergencyAddressEvent{office});
        ASSERT_TRUE(test::waitUntil([&] { return !s().isLoading; }));
        EXPECT_EQ(activeId(), "front");
        EXPECT_EQ(toasts, (std::vector<std::string>{kEmergencyNotChanged}));
        EXPECT_EQ(updated.size(), 1u);
        EXPECT_EQ(user->locationId, "front");
    }
}

TEST_F(EmergencyHolder, OnlyTheLatestSearchShowsItsSuggestions) {
    // With the gate closed both searches are under way at once, so the older one still has an
    // answer to give after the newer one was asked.
    fake.gate.close();
    bloc->add(SearchEmergencyAddressEvent{"Main"});
    bloc->add(SearchEmergencyAddressEvent{"Dayton"});
    EXPECT_EQ(s().kind, EmergencyAddressState::Kind::searching);
    fake.gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::searched; }));
    // "Dayton" finds one place and "Main" would find four, so the count shows whose answer was
    // kept.
    ASSERT_EQ(s().places.size(), 1u);
    EXPECT_EQ(s().places[0].placeId, "p2");
    // An empty search clears the suggestions and still ends as searched, not as the state before
    // any search.
    bloc->add(SearchEmergencyAddressEvent{""});
    ASSERT_TRUE(test::waitUntil([&] { return s().places.empty(); }));
    EXPECT_EQ(s().kind, EmergencyAddressState::Kind::searched);
}

TEST_F(EmergencyHolder, APickedPlaceOpensAnEmptyFormThatSavesOnceAndClosesBothPages) {
    load();
    bloc->add(SelectSearchedPlaceEvent{fake.places[0]});
    EXPECT_EQ(s().kind, EmergencyAddressState::Kind::selectedPlace);

    fake.answer = FakeService::Answer::fail;  // the place does not resolve: nothing opens
    bloc->add(AddSelectedPlaceEvent{"p1"});
    // This toast is the first of two that the test counts; the refused save further down waits for
    // the second.
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty(); }));
    EXPECT_TRUE(pushed.empty());
    EXPECT_EQ(s().kind, EmergencyAddressState::Kind::selectedPlace);

    // Resolved only after the search page was left: no form opens over the list.
    fake.answer = FakeService::Answer::accept;
    fake.gate.close();
    // The place is asked for first and the list after it, with both held, so the place resolves
    // when the holder has already moved on to the list.
    bloc->add(AddSelectedPlaceEvent{"p1"});
    bloc->add(LoadEmergencyAddressesEvent{});  // the list is back in sight
    fake.gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::loaded; }));
    EXPECT_TRUE(pushed.empty());

    // Leaves a title and a number behind on purpose. The new form opened below must show neither,
    // and the ASSERT makes sure that there was a number to clear.
    bloc->add(FormTextChangedEvent{FormField::title, "left over"});
    bloc->add(EditEmergencyAddressEvent{s().locations[0]});  // leaves its number chosen
    ASSERT_TRUE(s().form.phoneNumber);
    load();
    bloc->add(SelectSearchedPlaceEvent{fake.places[0]});
    pushed.clear();
    fake.gate.close();
    bloc->add(AddSelectedPlaceEvent{"p1"});
    bloc->add(AddSelectedPlaceEvent{"p1"});  // a second tap while the first resolves
    fake.gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::addEdit; }));
    // Gives the second tap time to open another form before the routes are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(pushed, (std::vector<std::string>{EmergencyAddressBloc::kFormRoute}));
    EXPECT_EQ(s().form.title, "");
    EXPECT_FALSE(s().form.phoneNumber);
    EXPECT_EQ(s().form.address1, "1 Main St");
    EXPECT_EQ(s().form.zipCode, "62701-1234");
    // The country and the region of the found place are not turned into choices, although its
    // street and postal code are filled in. The user has to pick both before saving.
    EXPECT_FALSE(s().selectedCountry);
    EXPECT_FALSE(s().selectedState);
    EXPECT_FALSE(s().editing);

    // Only North American numbers the form offers can call back.
    bloc->add(SelectPhoneNumberEvent{"+442079460018"});
    // The number is among those offered, yet it is not North American, so the selection is ignored
    // and the field stays empty.
    EXPECT_FALSE(s().form.phoneNumber);
    bloc->add(SelectPhoneNumberEvent{"+15550100101"});  // the head office's already
    EXPECT_FALSE(s().form.phoneNumber);
    bloc->add(SelectPhoneNumberEvent{"+15550100102"});
    EXPECT_EQ(s().form.phoneNumber, "+15550100102");

    // The order is title, first and second address line, city, state, country, postal code and
    // number. The state and the country go out as codes.
    const LocationFields fields{"Home", "1 Main St", "",           "Springfield",
                                "IL",   "US",        "62701-1234", "+15550100102"};
    fake.answer = FakeService::Answer::refuse;
    bloc->add(SaveEmergencyAddressEvent{fields});
    ASSERT_TRUE(test::waitUntil([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts.back(), kEmergencySomethingWrong);
    EXPECT_EQ(pops, 0);

    fake.answer = FakeService::Answer::accept;
    // Counted beforehand, since the refused save has already asked for one creation and the loads
    // above have fetched the list. The checks below look at the increase alone.
    const auto loads = std::count(fake.asked.begin(), fake.asked.end(), "userLocations");
    const auto creates = std::count(fake.asked.begin(), fake.asked.end(), "createLocation");
    fake.gate.close();
    bloc->add(SaveEmergencyAddressEvent{fields});
    bloc->add(SaveEmergencyAddressEvent{fields});  // a second tap while the first waits
    fake.gate.open();
    // A new address closes two pages, the form and the search under it. An edited one closes just
    // the form, as the next test shows.
    ASSERT_TRUE(test::waitUntil([&] { return pops == 2; }));
    // Lets a second save or a further close show up, so that the counts after it would catch one.
    QCoreApplication::processEvents();
    EXPECT_EQ(pops, 2);
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "createLocation"), creates + 1);
    EXPECT_EQ(fake.saved.back(), fields);
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "userLocations"), loads + 1);
}

TEST_F(EmergencyHolder, EditingPrefillsTheLocationAndOffersEveryNumber) {
    load();
    auto office = s().locations[0];
    office.addressData.state = "California";  // a state's name also finds it
    bloc->add(EditEmergencyAddressEvent{office});
    EXPECT_EQ(s().kind, EmergencyAddressState::Kind::addEdit);
    EXPECT_TRUE(s().editing);
    EXPECT_EQ(s().form.title, "Head office");
    EXPECT_EQ(s().form.address2, "Floor 4");
    EXPECT_EQ(s().form.phoneNumber, "+15550100101");
    // After a plain load two numbers were free. While editing, the location's own number is
    // offered too, or the form could not keep it.
    EXPECT_EQ(s().availablePhoneNumbers.size(), 3u);
    ASSERT_TRUE(s().selectedState);
    EXPECT_EQ(s().selectedState->code, "CA");
    ASSERT_TRUE(s().selectedCountry);
    EXPECT_EQ(s().selectedCountry->code, "US");

    bloc->add(SaveEmergencyAddressEvent{
        {"HQ", "500 Market St", "", "San Francisco", "CA", "US", "94105", "+15550100101"}});
    // One page is closed, since an edit starts from the list with no search page between.
    ASSERT_TRUE(test::waitUntil([&] { return pops == 1; }));
    EXPECT_TRUE(std::find(fake.asked.begin(), fake.asked.end(), "updateLocation hq") !=
                fake.asked.end());

    // Taken only after the user left the form by its back arrow: the list under it stays, and
    // shows the change.
    bloc->add(EditEmergencyAddressEvent{office});
    // The order matters: the save is asked for and held, then the form is closed, and then the
    // answer arrives. The update is recorded before the list of requests is cleared, so what
    // remains is what follows from the answer.
    fake.gate.close();
    bloc->add(SaveEmergencyAddressEvent{
        {"HQ", "500 Market St", "", "San Francisco", "CA", "US", "94105", "+15550100101"}});
    bloc->add(EmergencyFormClosedEvent{});
    fake.asked.clear();
    fake.gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::loaded; }));
    // Still the one close from the first save. Another would take away the list that the user has
    // gone back to.
    EXPECT_EQ(pops, 1);
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"userLocations"}));

    // A country other than the United States stays unchosen.
    office.addressData.country = "CA";
    bloc->add(EditEmergencyAddressEvent{office});
    EXPECT_FALSE(s().selectedCountry);
}

TEST_F(EmergencyHolder, ADeleteReloadsOnlyWhenTheServiceTookIt) {
    load();
    fake.answer = FakeService::Answer::refuse;
    bloc->add(DeleteEmergencyAddressEvent{"hq"});
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty(); }));
    fake.answer = FakeService::Answer::accept;
    // The fake does not remove anything on a delete, so the test takes the location out itself for
    // the reload to find it gone.
    fake.locations.erase(fake.locations.begin());
    fake.asked.clear();
    fake.gate.close();
    bloc->add(DeleteEmergencyAddressEvent{"hq"});
    bloc->add(DeleteEmergencyAddressEvent{"hq"});  // a second tap while the first waits
    fake.gate.open();
    // The holder can get the shorter list just from a reload, so this wait also shows that one
    // took place.
    ASSERT_TRUE(test::waitUntil([&] { return s().locations.size() == 1; }));
    // The stored user still names hq. No loaded location has that id any more, so none is active.
    EXPECT_EQ(activeId(), std::nullopt);  // the deleted one was active
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "deleteLocation hq"), 1);
    EXPECT_EQ(toasts.size(), 1u);
}

// The pages over a scope with the fake service and the real user state holder and store.
class EmergencyPages : public ::testing::Test {
protected:
    FakeService fake;
    test::SettingsUserWorld world;
    std::unique_ptr<test::QuickHarness> harness;
    // Borrowed: attach() takes ownership of the scope, and the pointer is of no use once the
    // harness has been reset.
    AccountSettingsScope* scope = nullptr;
    std::vector<std::string> tracked, pushed, toasts;
    int backs = 0;

    static void SetUpTestSuite() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_AccountSettings();
    }
    void SetUp() override {
        world.setUp();
        User me;
        me.id = "me";
        me.role = "AGENT";
        for (const char* number : {"+15550100101", "+15550100102", "+442079460018"}) {
            user::PhoneNumber n;
            n.id = number;  // the store keeps numbers by id
            n.number = number;
            me.phoneNumbers.push_back(n);
        }
        me.locationId = "hq";
        // The user has to be in the store before a page loads its list, because the active address
        // and the free numbers come from it.
        AppStorage::instance().saveUser(users::toRUser(me));
        harness = std::make_unique<test::QuickHarness>();
        AccountSettingsHooks hooks;
        hooks.track = [this](const std::string& event, const Json&) { tracked.push_back(event); };
        hooks.push = [this](const std::string& path) { pushed.push_back(path); };
        hooks.back = [this] { ++backs; };
        hooks.toast = [this](const std::string& text) { toasts.push_back(text); };
        auto* user = world.user.get();
        // The hooks hold a bare pointer to the world's user holder. That is why TearDown resets
        // the harness, and the scope on its engine with it, before the world.
        hooks.storedUser = [user] { return user->storedUser(); };
        // Goes through the real user holder, so a taken choice can be read back from storedUser()
        // and not merely from a recorded call.
        hooks.updateUser = [user](const graphql::User& u) { user->add(OnUpdateUserEvent{u}); };
        scope = &AccountSettingsScope::attach(
            harness->engine(),
            std::make_unique<AccountSettingsScope>(
                std::make_unique<LocationService>(fake.operations()), std::move(hooks)));
    }
    void TearDown() override {
        harness.reset();
        world.tearDown();
    }
    const EmergencyAddressState& s() const { return scope->emergency().state(); }
    // Loads a page into the same harness. The scope stays as it is, so a test can prepare the
    // state before opening a page, or open a second page on the state the first one left.
    void open(const char* page, QSize size = {400, 700}) {
        ASSERT_TRUE(
            harness->load(QUrl(QString("qrc:/qt/qml/Vennari/AccountSettings/") + page), size));
    }
    // Also false when no item has that name, so the negative checks do not tell hidden from
    // absent.
    bool shows(const QString& name) {
        auto* found = harness->find(name);
        return found && found->isVisible();
    }
    void shot(const char* name) {
        harness->framesDrawn(2, 1s);  // so the last change is drawn
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }
};

TEST_F(EmergencyPages, TheListMarksTheActiveAddressAndKeepsItWhenTheServiceRefuses) {
    open("EmergencyAddressesScreen.qml");
    auto* page = harness->root()->findChild<EmergencyAddressesFace*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->loaded(); }));
    // Stays attached to the model and checks its signals and indexes through the changes that
    // follow. In this mode it reports a problem as a warning and does not end the test.
    QAbstractItemModelTester tester(page->locations(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // The data being loaded does not mean that the rows have been created, so the tile is waited
    // for on its own.
    ASSERT_TRUE(test::waitUntil([&] { return shows("locationTile_1"); }));
    EXPECT_EQ(page->activeName(), "Head office");
    EXPECT_TRUE(shows("editLocation_0"));
    EXPECT_FALSE(shows("editLocation_1"));  // the account's address is read-only
    EXPECT_TRUE(shows("addNewAddress"));
    shot("emergency_list");

    fake.gate.close();
    ASSERT_TRUE(harness->click("locationTile_1"));
    ASSERT_TRUE(test::waitUntil([&] { return shows("emergencySaving"); }));
    EXPECT_EQ(page->activeName(), "Head office");
    shot("emergency_list_saving");

    // Set while the choice is waiting at the gate. The fake reads it after the gate, so it decides
    // the request that is already under way.
    fake.answer = FakeService::Answer::refuse;
    fake.gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return !shows("emergencySaving"); }));
    EXPECT_EQ(page->activeName(), "Head office");
    EXPECT_EQ(toasts, (std::vector<std::string>{kEmergencyNotChanged}));

    fake.answer = FakeService::Answer::accept;
    ASSERT_TRUE(harness->click("locationTile_1"));
    ASSERT_TRUE(test::waitUntil([&] { return page->activeName() == "Reception"; }));
    EXPECT_EQ(world.user->storedUser()->locationId, "front");
    shot("emergency_list_changed");

    ASSERT_TRUE(harness->click("addNewAddress"));
    EXPECT_EQ(pushed.back(), EmergencyAddressBloc::kSearchRoute);
    EXPECT_EQ(tracked.back(), "Click OnAddNewAddress");

    // Only the user's own address is edited or deleted: the account's, or a row that is not
    // there, is left alone whatever asks.
    const auto trackedBefore = tracked.size();
    // With two rows in the list, 1 is the account's, -1 lies before the first and 2 is past the
    // last.
    for (const int row : {1, -1, 2}) {
        page->edit(row);
        page->remove(row);
    }
    EXPECT_EQ(tracked.size(), trackedBefore);
    // The counterpart to the loop above: the same call on the user's own row is tracked, so the
    // silence there comes from the rows and not from the call.
    page->edit(0);
    EXPECT_EQ(tracked.back(), "Click OnEditAddress");
}

// The shell keeps a covered page alive and out of sight, and shows it again on the way back.
// Whichever way the search or the form above it was left (Discard, a back arrow that reloads
// nothing), the list loads again once it is back in sight instead of waiting on their state.
TEST_F(EmergencyPages, TheListLoadsAgainEachTimeItComesBackIntoSight) {
    open("EmergencyAddressesScreen.qml");
    auto* page = harness->root()->findChild<EmergencyAddressesFace*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->loaded(); }));
    const auto fetches = [&] {
        return std::count(fake.asked.begin(), fake.asked.end(), std::string("userLocations"));
    };
    ASSERT_EQ(fetches(), 1);

    // The lambdas return nothing so that they can use ASSERT, which leaves just the lambda; the
    // checks in the loop then still run for that way.
    struct Away {
        const char* name;
        std::function<void()> leave;  // what the user does on the pages above the list
    };
    // The three ways leave the shared state in addEdit, searched and addEdit again. None of them
    // brings it back to loaded by itself, so the list has to ask when it is seen again.
    const std::vector<Away> ways = {
        {"an edit discarded",
         [&] {
             page->edit(0);
             ASSERT_TRUE(
                 test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::addEdit; }));
         }},
        {"a search left by its back arrow",
         [&] {
             page->addNew();
             scope->emergency().add(SearchEmergencyAddressEvent{"Main"});
             ASSERT_TRUE(test::waitUntil(
                 [&] { return s().kind == EmergencyAddressState::Kind::searched; }));
         }},
        {"a picked address discarded on the form",
         [&] {
             scope->emergency().add(SearchEmergencyAddressEvent{"Main"});
             ASSERT_TRUE(test::waitUntil(
                 [&] { return s().kind == EmergencyAddressState::Kind::searched; }));
             scope->emergency().add(AddSelectedPlaceEvent{"p1"});
             ASSERT_TRUE(
                 test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::addEdit; }));
         }},
    };
    for (const auto& way : ways) {
        const auto before = fetches();
        harness->root()->setVisible(false);  // covered by the page pushed over it
        way.leave();
        // Shows that the state really moved away while the list was hidden. Otherwise the wait
        // below could pass on the old load.
        EXPECT_FALSE(page->loaded()) << way.name;
        harness->root()->setVisible(true);  // uncovered
        EXPECT_TRUE(test::waitUntil([&] { return page->loaded(); })) << way.name;
        // Compared with the count at the start of the round, as the rounds share one fake. Exactly
        // one more is expected: a second would mean that the page loads twice on its return.
        EXPECT_EQ(fetches(), before + 1) << way.name;
        EXPECT_TRUE(shows("locationTile_1")) << way.name;
        EXPECT_FALSE(shows("emergencyLoading")) << way.name;
    }
}

TEST_F(EmergencyPages, TheSearchShowsThreeSuggestionsThenThePickedOne) {
    open("SearchEmergencyAddress.qml");
    auto* page = harness->root()->findChild<AddressSearchFace*>();
    ASSERT_NE(page, nullptr);
    QAbstractItemModelTester tester(page->suggestions(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(page->mode(), AddressSearchFace::Idle);
    // Puts the text in the box itself; the search is driven by the two textEdited calls that
    // follow.
    harness->find("addressSearchBox")->setProperty("text", "Main");
    // Two edits in quick succession: the first must be dropped before it reaches the service, so
    // "suggest Ma" is expected no times and "suggest Main" once.
    page->textEdited("Ma");
    page->textEdited("Main");
    ASSERT_TRUE(test::waitUntil([&] { return page->mode() == AddressSearchFace::Results; }));
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "suggest Main"), 1);
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "suggest Ma"), 0);
    // The service found four places and the page's list is cut to three, so the row with index 3
    // does not exist.
    EXPECT_EQ(page->suggestions()->rowCount(), 3);
    EXPECT_FALSE(shows("addressSuggestion_3"));
    shot("emergency_search_results");

    ASSERT_TRUE(harness->click("addressSuggestion_1"));
    ASSERT_TRUE(test::waitUntil([&] { return page->mode() == AddressSearchFace::Picked; }));
    // The picked place uses the card form of the text, which keeps the comma; the blank after it
    // in the source text makes the second space.
    EXPECT_EQ(page->pickedTitle(), "1 Main Ave,  Dayton");
    shot("emergency_search_picked");

    ASSERT_TRUE(harness->click("addAddressDetails"));
    ASSERT_TRUE(test::waitUntil([&] { return !pushed.empty(); }));
    EXPECT_EQ(pushed.back(), EmergencyAddressBloc::kFormRoute);
    // Row 1 was tapped, so the request must carry the id p2. The place in the answer would not
    // show a mix-up, since the fake gives the same one for any id.
    EXPECT_EQ(fake.asked.back(), "place p2");
}

// Left by its back arrow while its save waits: the list it went back to stays.
TEST_F(EmergencyPages, AFormLeftWhileItsSaveWaitsClosesNoOtherPage) {
    scope->emergency().add(LoadEmergencyAddressesEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::loaded; }));
    // The form page is opened directly, so the state that the list would have prepared is set up
    // through the holder first.
    scope->emergency().add(EditEmergencyAddressEvent{s().locations[0]});
    open("AddEditEmergencyAddress.qml", {400, 1040});
    fake.gate.close();
    ASSERT_TRUE(harness->click("emergencySave"));
    // Checked straight after the click: the request is recorded before it waits, and the test is
    // pointless unless the save is already under way.
    ASSERT_EQ(fake.asked.back(), "updateLocation hq");
    harness->root()->findChild<EmergencyFormFace*>()->back();
    open("EmergencyAddressesScreen.qml");  // the form's page is gone
    fake.gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::loaded; }));
    // Lets a late close arrive before the count, which would otherwise pass too early.
    test::drainLoop();
    EXPECT_EQ(backs, 1);  // the back arrow's own
}

TEST_F(EmergencyPages, TheFormNamesEveryMissingFieldAndSavesAFilledOne) {
    scope->emergency().add(LoadEmergencyAddressesEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::loaded; }));
    // Starts from a found place, so this form belongs to a new address and its save later closes
    // two pages.
    scope->emergency().add(AddSelectedPlaceEvent{"p1"});
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == EmergencyAddressState::Kind::addEdit; }));
    // The place filled these three fields, so they are emptied again for the form to have every
    // required field missing.
    scope->emergency().add(FormTextChangedEvent{FormField::address1, ""});
    scope->emergency().add(FormTextChangedEvent{FormField::city, ""});
    scope->emergency().add(FormTextChangedEvent{FormField::zipCode, ""});
    open("AddEditEmergencyAddress.qml", {400, 1040});
    auto* page = harness->root()->findChild<EmergencyFormFace*>();
    ASSERT_NE(page, nullptr);
    QAbstractItemModelTester tester(page->phones(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_TRUE(shows("stateChoice"));
    EXPECT_EQ(page->phones()->rowCount(), 2);  // the head office's number is taken
    ASSERT_TRUE(harness->click("emergencySave"));
    ASSERT_TRUE(test::waitUntil([&] { return shows("zipCodeError"); }));
    for (const char* error : {"addressTitleError", "phoneNumberError", "address1Error", "cityError",
                              "stateChoiceError", "countryChoiceError"})
        EXPECT_TRUE(shows(error)) << error;
    // A missing choice is drawn as a missing text is: its field in the error colour.
    const auto invalid = [&](const char* name) {
        // Reads the dropdown's own property. A dropdown that is not found gives false, so the
        // positive checks come first and prove the names right.
        const auto* dropdown = harness->root()->findChild<QObject*>(name);
        return dropdown && dropdown->property("invalid").toBool();
    };
    EXPECT_TRUE(invalid("stateChoiceDropdown"));
    EXPECT_TRUE(invalid("countryChoiceDropdown"));
    // The missing fields must stop the save before the service is asked at all.
    EXPECT_TRUE(fake.saved.empty());
    shot("emergency_form_missing");

    // The numbers are the positions of the form's text fields. Position 2, the second address
    // line, is left out because it may stay empty, and it is saved as "". The first entry spells
    // out std::pair, as the loop takes its element type from there.
    for (auto [field, text] :
         {std::pair{0, "Home"}, {1, "1 Main St"}, {3, "Springfield"}, {4, "62701-1234"}})
        page->setText(field, text);
    EXPECT_FALSE(shows("addressTitleError"));
    // Filling in a text removes that field's error alone; the choice that is still open keeps its
    // own.
    EXPECT_TRUE(shows("stateChoiceError"));
    ASSERT_TRUE(harness->click("phoneDropdownField"));
    ASSERT_TRUE(harness->click("phoneOption_1"));  // +44: greyed, not taken
    EXPECT_EQ(page->phoneNumber(), "");
    ASSERT_TRUE(harness->click("phoneOption_0"));
    EXPECT_EQ(page->phoneNumber(), "+15550100102");
    // An index of -1 means that nothing has been chosen yet, which 0 could not say, as it is the
    // first entry.
    EXPECT_EQ(page->stateIndex(), -1);
    EXPECT_EQ(page->countryIndex(), -1);
    const int illinois = page->stateNames().indexOf("Illinois");
    // Rules out -1 for a name that is not in the list.
    ASSERT_GT(illinois, 0);
    page->chooseState(illinois);
    page->chooseCountry(0);
    EXPECT_EQ(page->stateIndex(), illinois);
    EXPECT_FALSE(invalid("stateChoiceDropdown"));
    EXPECT_FALSE(invalid("countryChoiceDropdown"));
    EXPECT_EQ(page->countryIndex(), 0);
    EXPECT_EQ(page->countryNames().value(0), "United States");
    shot("emergency_form_filled");
    ASSERT_TRUE(harness->click("emergencySave"));
    // The form and the search page under it are both closed, so back is called twice.
    ASSERT_TRUE(test::waitUntil([&] { return backs == 2; }));
    ASSERT_EQ(fake.saved.size(), 1u);
    // The state and the country were chosen by their place in lists of names, and are saved as the
    // codes IL and US.
    EXPECT_EQ(fake.saved[0], (LocationFields{"Home", "1 Main St", "", "Springfield", "IL", "US",
                                             "62701-1234", "+15550100102"}));
    EXPECT_EQ(tracked.back(), "Save AddressDetails");
}

}  // namespace
}  // namespace vennari::emergency
