#include "app/features/account_settings/bloc/emergency_address_bloc.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"

namespace vennari::emergency {
namespace {

using Kind = EmergencyAddressState::Kind;
using Emit = Emitter<EmergencyAddressState>;

// A service step's answer, or none when it failed: the failure is logged as `what` and its
// reason, unless the holder closed while it ran.
template <class T>
QCoro::Task<std::optional<T>> answerOf(QCoro::Task<T> step, std::string what, const Emit& emit) {
    try {
        T answer = co_await std::move(step);
        co_return answer;
    } catch (...) {
        if (!emit.isDone())
            Log::w(what + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace

EmergencyAddressBloc::EmergencyAddressBloc(Dependencies dependencies)
    : Bloc("EmergencyAddressBloc", EmergencyAddressState{}), _deps(std::move(dependencies)) {
    on(&EmergencyAddressBloc::onLoad);
    on(&EmergencyAddressBloc::onSelect);
    on(&EmergencyAddressBloc::onSearch);
    on(&EmergencyAddressBloc::onSelectPlace);
    on(&EmergencyAddressBloc::onAddPlace);
    on(&EmergencyAddressBloc::onSave);
    on(&EmergencyAddressBloc::onEdit);
    on(&EmergencyAddressBloc::onDelete);
    on(&EmergencyAddressBloc::onState);
    on(&EmergencyAddressBloc::onCountry);
    on(&EmergencyAddressBloc::onPhone);
    on(&EmergencyAddressBloc::onText);
    on(&EmergencyAddressBloc::onFormClosed);
}

// Copies the members into a new state, so a new member that the pages need must be added here. The
// editing flag is derived from the location being edited and cannot disagree with it. The loading
// flag is not set here; emitLoaded does that.
EmergencyAddressState EmergencyAddressBloc::base(Kind kind) const {
    EmergencyAddressState next;
    next.kind = kind;
    next.locations = _locations;
    next.selectedLocation = _selected;
    next.places = _searched;
    next.place = _selectedPlace;
    next.selectedCountry = _country;
    next.selectedState = _state;
    next.form = _form;
    next.phoneNumbers = _phoneNumbers;
    next.availablePhoneNumbers = _available;
    next.editing = _editLocation.has_value();
    return next;
}

void EmergencyAddressBloc::emitLoaded(Emitter<EmergencyAddressState>& emit, bool isLoading) {
    auto next = base(Kind::loaded);
    next.isLoading = isLoading;
    emit(std::move(next));
}

void EmergencyAddressBloc::emitForm(Emitter<EmergencyAddressState>& emit) {
    emit(base(Kind::addEdit));
}

void EmergencyAddressBloc::openForm(Emitter<EmergencyAddressState>& emit) {
    // Navigation is optional: without a push callback the form state is still emitted.
    if (_deps.push)
        _deps.push(kFormRoute);
    emitForm(emit);
}

// Fills the address lines only. Title, callback number, country and state are set by the callers,
// since adding and editing treat them differently.
void EmergencyAddressBloc::fillFormAddress(const LocationAddress& address) {
    _form.address1 = address.address1;
    _form.address2 = address.address2.value_or("");
    _form.city = address.city;
    _form.zipCode = address.postalCode;
}

void EmergencyAddressBloc::toast(const std::string& text) const {
    if (_deps.toast)
        _deps.toast(text);
}

QCoro::Task<bool> EmergencyAddressBloc::written(QCoro::Task<bool> write, std::string what,
                                                Emitter<EmergencyAddressState> emit) {
    auto writing = answerOf(std::move(write), std::move(what), emit);
    const bool made = (co_await std::move(writing)).value_or(false);
    if (emit.isDone())
        co_return false;
    if (!made)
        toast(kEmergencySomethingWrong);
    co_return made;
}

void EmergencyAddressBloc::loadChoices() {
    // Emptied first because the form can be opened many times; otherwise the countries would pile
    // up.
    _countries.clear();
    for (const auto& country : emergencyCountries())
        if (country.code == "US")
            _countries.push_back(country);
    // front() on an empty vector is undefined, hence the test; without a country there are no
    // states to offer.
    _states = _countries.empty() ? std::vector<StateEntry>{} : statesOf(_countries.front().code);
}

QCoro::Task<> EmergencyAddressBloc::onLoad(LoadEmergencyAddressesEvent,
                                           Emitter<EmergencyAddressState> emit) {
    ++_loads;
    emit(base(Kind::loading));
    _newLocation.reset();
    _selectedPlace.reset();
    _editLocation.reset();
    _selected.reset();
    const auto user = _deps.storedUser ? _deps.storedUser() : std::nullopt;
    _phoneNumbers.clear();
    if (user)
        for (const auto& number : user->phoneNumbers)
            _phoneNumbers.push_back(number.number);
    auto loading =
        answerOf(_deps.service->fetchLocations(),
                 "EmergencyAddressBloc: the emergency addresses were not loaded: ", emit);
    auto locations = co_await std::move(loading);
    if (emit.isDone())
        co_return;
    if (!locations) {
        toast(kEmergencySomethingWrong);
    } else {
        _locations = std::move(*locations);
        // A number that already calls back for one location is not offered for another.
        _available = _phoneNumbers;
        for (const auto& location : _locations)
            if (location.e911Number)
                std::erase(_available, *location.e911Number);
        // The stored user is read again: it may have changed while the list was loading.
        const auto now = _deps.storedUser ? _deps.storedUser() : std::nullopt;
        if (now && now->locationId && !_locations.empty()) {
            const auto it =
                std::find_if(_locations.begin(), _locations.end(),
                             [&](const Location& l) { return l.id == *now->locationId; });
            if (it != _locations.end())
                _selected = *it;
        }
    }
    emitLoaded(emit, false);
}

QCoro::Task<> EmergencyAddressBloc::onSelect(SelectEmergencyAddressEvent event,
                                             Emitter<EmergencyAddressState> emit) {
    if (state().kind == Kind::loaded && state().isLoading)
        co_return;
    emitLoaded(emit, true);
    auto saving =
        answerOf(_deps.service->saveUserSelectedLocation(event.location.id),
                 "EmergencyAddressBloc: the active emergency address was not saved: ", emit);
    // A failed save and one the service refused read alike.
    const std::optional<graphql::User> answer = (co_await std::move(saving)).value_or(std::nullopt);
    if (emit.isDone())
        co_return;
    if (answer) {
        // Only now is it the address emergency calls are placed from.
        _selected = event.location;
        if (_deps.updateUser)
            _deps.updateUser(*answer);
    } else {
        toast(kEmergencyNotChanged);
    }
    emitLoaded(emit, false);
}

QCoro::Task<> EmergencyAddressBloc::onSearch(SearchEmergencyAddressEvent event,
                                             Emitter<EmergencyAddressState> emit) {
    const auto generation = ++_searchGeneration;
    emit(base(Kind::searching));
    _searched.clear();
    auto searching = answerOf(_deps.service->searchPlaces(event.searchString),
                              "EmergencyAddressBloc: the address search failed: ", emit);
    auto places = co_await std::move(searching);
    if (!places || emit.isDone() || generation != _searchGeneration)
        co_return;
    _searched = std::move(*places);
    emit(base(Kind::searched));
}

void EmergencyAddressBloc::onSelectPlace(SelectSearchedPlaceEvent event,
                                         Emitter<EmergencyAddressState> emit) {
    // Only remembers and shows the choice; its details are fetched when the place is added.
    _selectedPlace = std::move(event.place);
    emit(base(Kind::selectedPlace));
}

QCoro::Task<> EmergencyAddressBloc::onAddPlace(AddSelectedPlaceEvent event,
                                               Emitter<EmergencyAddressState> emit) {
    // A second tap while the place resolves would open the form twice.
    if (_resolving)
        co_return;
    _resolving = true;
    const unsigned loads = _loads;
    auto resolving = answerOf(_deps.service->fetchPlace(event.placeId),
                              "EmergencyAddressBloc: the picked address was not resolved: ", emit);
    const auto place = co_await std::move(resolving);
    if (emit.isDone())
        co_return;
    _resolving = false;
    // The list came back into sight meanwhile (the search page was left): the form would open
    // over it, and its save would close the list as well.
    if (loads != _loads)
        co_return;
    if (!place) {
        toast(kEmergencySomethingWrong);
        co_return;
    }
    Location fresh;
    fresh.addressData = LocationAddress::fromPlace(*place);
    fresh.type = LocationType::account;
    _form.title.clear();
    // A new address starts without a callback number: one left from an edit may be taken.
    _form.phoneNumber.reset();
    fillFormAddress(fresh.addressData);
    _newLocation = std::move(fresh);
    _editLocation.reset();
    _country.reset();
    _state.reset();
    loadChoices();
    openForm(emit);
}

void EmergencyAddressBloc::onEdit(EditEmergencyAddressEvent event,
                                  Emitter<EmergencyAddressState> emit) {
    // While editing, the location's own number and those of the others may be chosen.
    _available = _phoneNumbers;
    // A reference into the event, so event.location must not be moved from until the last use of
    // address.
    const auto& address = event.location.addressData;
    _form.title = event.location.name;
    fillFormAddress(address);
    if (event.location.e911Number) {
        const auto& numbers = _phoneNumbers;
        // A number the user no longer has is not preselected, as the form could not offer it.
        const auto it = std::find(numbers.begin(), numbers.end(), *event.location.e911Number);
        _form.phoneNumber = it != numbers.end() ? std::optional(*it) : std::nullopt;
    }
    // Must precede the two searches below, which look through the lists it fills.
    loadChoices();
    _country.reset();
    _state.reset();
    for (const auto& country : _countries)
        if (country.code == address.country) {
            _country = country;
            break;
        }
    // The stored state may be a code or a full name, so "CA" and "California" both find the same
    // entry.
    for (const auto& entry : _states)
        if (entry.code == address.state || entry.name == address.state) {
            _state = entry;
            break;
        }
    _newLocation.reset();
    // Moved last, because the lookups above still read the address through the reference.
    _editLocation = std::move(event.location);
    openForm(emit);
}

QCoro::Task<> EmergencyAddressBloc::onSave(SaveEmergencyAddressEvent event,
                                           Emitter<EmergencyAddressState> emit) {
    const bool adding = _newLocation.has_value();
    // A second tap while the first save waits would save the address twice and close the
    // pages under the form as well.
    if (_saving || (!adding && !_editLocation))
        co_return;
    _saving = true;
    const unsigned closings = _formClosings;
    // The request is started here and awaited below: an await inside a conditional expression
    // is miscompiled.
    auto request = adding ? _deps.service->createLocation(event.fields)
                          : _deps.service->updateLocation(_editLocation->id, event.fields);
    auto saving = written(std::move(request),
                          "EmergencyAddressBloc: the emergency address was not saved: ", emit);
    const bool saved = co_await std::move(saving);
    if (emit.isDone())
        co_return;
    _saving = false;
    if (!saved)
        co_return;
    add(LoadEmergencyAddressesEvent{});
    // Left by its back arrow or Discard while the service answered: the user is on the page
    // under the form already, and the pages under that one stay.
    if (closings != _formClosings)
        co_return;
    // The form, and for a new address the search page under it.
    if (_deps.pop) {
        _deps.pop();
        if (adding)
            _deps.pop();
    }
}

QCoro::Task<> EmergencyAddressBloc::onDelete(DeleteEmergencyAddressEvent event,
                                             Emitter<EmergencyAddressState> emit) {
    // A second tap on the same address while it is being deleted would be refused by the
    // service and read as a failure of the first.
    if (std::find(_deleting.begin(), _deleting.end(), event.id) != _deleting.end())
        co_return;
    _deleting.push_back(event.id);
    auto deleting = written(_deps.service->deleteLocation(event.id),
                            "EmergencyAddressBloc: the emergency address was not deleted: ", emit);
    const bool deleted = co_await std::move(deleting);
    if (emit.isDone())
        co_return;
    std::erase(_deleting, event.id);
    if (!deleted)
        co_return;
    add(LoadEmergencyAddressesEvent{});
}

// Takes the choice as given and shows the form again; nothing is sent to the service before the
// save.
void EmergencyAddressBloc::onState(SelectStateEvent event, Emitter<EmergencyAddressState> emit) {
    _state = std::move(event.selectedState);
    emitForm(emit);
}

void EmergencyAddressBloc::onCountry(SelectCountryEvent event,
                                     Emitter<EmergencyAddressState> emit) {
    // The list of states is left as it is, since loadChoices offers a single country.
    _country = std::move(event.selectedCountry);
    emitForm(emit);
}

// A number that fails the check is ignored without a new state, so the form keeps its previous
// choice.
void EmergencyAddressBloc::onPhone(SelectPhoneNumberEvent event,
                                   Emitter<EmergencyAddressState> emit) {
    // Emergency callback numbers are North American.
    if (event.number.rfind("+1", 0) != 0 ||
        std::find(_available.begin(), _available.end(), event.number) == _available.end())
        return;
    _form.phoneNumber = std::move(event.number);
    // Reuses the current kind, so a change of input does not switch the page to another stage.
    emit(base(state().kind));
}

void EmergencyAddressBloc::onFormClosed(EmergencyFormClosedEvent, Emitter<EmergencyAddressState>) {
    ++_formClosings;
}

void EmergencyAddressBloc::onText(FormTextChangedEvent event, Emitter<EmergencyAddressState> emit) {
    // Each field's text in the form, in the order of FormField.
    static constexpr std::string EmergencyForm::*kTexts[] = {
        &EmergencyForm::title, &EmergencyForm::address1, &EmergencyForm::address2,
        &EmergencyForm::city, &EmergencyForm::zipCode};
    // Breaks the build when the table and the enum differ in length: zipCode is index 4, which
    // requires five entries. It relies on zipCode being the last field and does not check the
    // order.
    static_assert(std::size(kTexts) == std::size_t(FormField::zipCode) + 1);
    // The field's enum value is the index into the table, so title, at 0, writes the title text.
    _form.*kTexts[std::size_t(event.field)] = std::move(event.text);
    emit(base(state().kind));
}

}  // namespace vennari::emergency
