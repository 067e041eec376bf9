// EmergencyAddressBloc: the emergency address pages' state: the user's and the account's
// locations with the active one, the address search, and the add-or-edit form with its texts
// and choices. A location shows as active only once the service has taken the choice, and the
// user the service answers with is handed to the user state holder, so the stored location id
// (which every load reads) stays current; a refused choice keeps the old one and says so.
// Application-wide: the settings family's scope creates it and keeps it for the window's life,
// so the form's texts survive between visits. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/features/account_settings/data/location_service.h"
#include "app/features/auth/user/domain/entities/user.h"

namespace vennari::emergency {

struct LoadEmergencyAddressesEvent {};
struct SelectEmergencyAddressEvent {
    Location location;
};
struct EditEmergencyAddressEvent {
    Location location;
};
struct DeleteEmergencyAddressEvent {
    std::string id;
};
struct SearchEmergencyAddressEvent {
    std::string searchString;
};
struct SelectSearchedPlaceEvent {
    SearchedPlace place;
};
struct AddSelectedPlaceEvent {
    std::string placeId;
};
struct SelectCountryEvent {
    CountryEntry selectedCountry;
};
struct SelectStateEvent {
    StateEntry selectedState;
};
// The form's phone choice: one of the offered numbers.
struct SelectPhoneNumberEvent {
    std::string number;
};
enum class FormField { title, address1, address2, city, zipCode };
struct FormTextChangedEvent {
    FormField field;
    std::string text;
};
struct SaveEmergencyAddressEvent {
    LocationFields fields;
};
// The form's page went away.
struct EmergencyFormClosedEvent {};

// The form's texts and phone choice.
struct EmergencyForm {
    std::string title, address1, address2, city, zipCode;
    std::optional<std::string> phoneNumber;
    bool operator==(const EmergencyForm&) const = default;
};

struct EmergencyAddressState {
    enum class Kind { initial, loading, loaded, addEdit, searching, searched, selectedPlace };
    Kind kind = Kind::initial;
    // loaded
    std::vector<Location> locations;
    std::optional<Location> selectedLocation;
    bool isLoading = false;  // a new active location is being saved
    // searched / selectedPlace
    std::vector<SearchedPlace> places;
    std::optional<SearchedPlace> place;
    // addEdit
    std::optional<CountryEntry> selectedCountry;
    std::optional<StateEntry> selectedState;
    // The form's texts and the numbers it offers, in every kind.
    EmergencyForm form;
    std::vector<std::string> phoneNumbers;           // the user's
    std::vector<std::string> availablePhoneNumbers;  // what the form and "Add" offer
    bool editing = false;                            // the form changes a saved location
    bool operator==(const EmergencyAddressState&) const = default;
};

inline constexpr const char* kEmergencySomethingWrong = "Something went wrong";
inline constexpr const char* kEmergencyNotChanged =
    "Your emergency address was not changed. Please try again.";

class EmergencyAddressBloc : public Bloc<EmergencyAddressState> {
public:
    inline static const std::string kSearchRoute = "/settings/emergency-information/search-address";
    inline static const std::string kFormRoute =
        "/settings/emergency-information/add-edit-emergency-address";

    struct Dependencies {
        LocationService* service = nullptr;  // must outlive the holder
        std::function<std::optional<User>()> storedUser;
        // OnUpdateUserEvent of the user state holder: stores the user the service answered with.
        std::function<void(const graphql::User&)> updateUser;
        std::function<void(const std::string&)> push;
        std::function<void()> pop;
        std::function<void(const std::string&)> toast;
    };
    explicit EmergencyAddressBloc(Dependencies dependencies);

    const std::vector<CountryEntry>& countries() const { return _countries; }
    const std::vector<StateEntry>& states() const { return _states; }

private:
    QCoro::Task<> onLoad(LoadEmergencyAddressesEvent, Emitter<EmergencyAddressState> emit);
    QCoro::Task<> onSelect(SelectEmergencyAddressEvent event, Emitter<EmergencyAddressState> emit);
    QCoro::Task<> onSearch(SearchEmergencyAddressEvent event, Emitter<EmergencyAddressState> emit);
    void onSelectPlace(SelectSearchedPlaceEvent event, Emitter<EmergencyAddressState> emit);
    QCoro::Task<> onAddPlace(AddSelectedPlaceEvent event, Emitter<EmergencyAddressState> emit);
    QCoro::Task<> onSave(SaveEmergencyAddressEvent event, Emitter<EmergencyAddressState> emit);
    void onEdit(EditEmergencyAddressEvent event, Emitter<EmergencyAddressState> emit);
    QCoro::Task<> onDelete(DeleteEmergencyAddressEvent event, Emitter<EmergencyAddressState> emit);
    void onState(SelectStateEvent event, Emitter<EmergencyAddressState> emit);
    void onCountry(SelectCountryEvent event, Emitter<EmergencyAddressState> emit);
    void onPhone(SelectPhoneNumberEvent event, Emitter<EmergencyAddressState> emit);
    void onText(FormTextChangedEvent event, Emitter<EmergencyAddressState> emit);
    void onFormClosed(EmergencyFormClosedEvent event, Emitter<EmergencyAddressState> emit);

    // The current state with the holder's lists and form.
    EmergencyAddressState base(EmergencyAddressState::Kind kind) const;
    void emitLoaded(Emitter<EmergencyAddressState>& emit, bool isLoading);
    void emitForm(Emitter<EmergencyAddressState>& emit);
    // Pushes the add-or-edit page and shows the form on it.
    void openForm(Emitter<EmergencyAddressState>& emit);
    // The form's address lines (first and second line, city, ZIP code) from `address`.
    void fillFormAddress(const LocationAddress& address);
    void loadChoices();
    void toast(const std::string& text) const;
    // Whether the service made the write `write`. One it did not make is told with the toast,
    // a failure also logged after `what`; neither once the holder has closed.
    QCoro::Task<bool> written(QCoro::Task<bool> write, std::string what,
                              Emitter<EmergencyAddressState> emit);

    Dependencies _deps;
    std::vector<Location> _locations;
    std::vector<std::string> _phoneNumbers;
    std::vector<std::string> _available;
    std::vector<SearchedPlace> _searched;
    std::vector<CountryEntry> _countries;
    std::vector<StateEntry> _states;
    std::optional<Location> _selected;
    std::optional<SearchedPlace> _selectedPlace;
    std::optional<Location> _newLocation;
    std::optional<Location> _editLocation;
    std::optional<CountryEntry> _country;
    std::optional<StateEntry> _state;
    EmergencyForm _form;
    bool _saving = false;
    // Closings of the form's page: a save answered after its form was left closes no page.
    unsigned _formClosings = 0;
    bool _resolving = false;             // a picked place is being resolved
    unsigned _loads = 0;                 // loads started, to tell an answer that outlived its page
    std::vector<std::string> _deleting;  // ids of the addresses being deleted
    // Only the answer to the latest search is shown: an older one that comes back late would
    // show suggestions for a text the user has already changed.
    unsigned _searchGeneration = 0;
};

}  // namespace vennari::emergency
