/*
 * Converts phone numbers to and from masked text and runs a contact form from opening to save.
 * Opening fills the field texts and picks a country and mask for each phone; later country events
 * change only the state, not the text already typed. The texts live in the bloc beside the emitted
 * state, so handlers set them before they emit. A submit builds its request from those texts,
 * waits for the saver and maps the answer to a status. The return to the initial status afterwards
 * is what lets the next submit through.
 */
#include "app/features/contacts/bloc/add_contact_bloc.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "app/core/state/setting_field.h"
#include "app/features/contacts/data/non_crm_contact_data_sources.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace {

// The service sends every list, most of them empty: an empty list decides nothing.
template <class T>
bool formHas(const std::optional<std::vector<T>>& list) {
    return list && !list->empty();
}

// Takes what follows the first dash: "en-US" gives "US", and a tag without a dash gives an empty
// region.
std::string formRegionOf(const std::string& tag) {
    const auto dash = tag.find('-');
    return dash == std::string::npos ? std::string() : tag.substr(dash + 1);
}

// Returns an empty name for a code the map does not hold, so callers need no separate failure
// path.
std::string formCountryName(const std::string& code) {
    for (const auto& [iso, name] : PhoneNumberFormatter::countryNameMap())
        if (iso == code)
            return name;
    return {};
}

std::string formDigitsOf(const std::string& text) {
    std::string out;
    for (char c : text)
        if (ascii::isDigit(c))
            out.push_back(c);
    return out;
}

// The search is case-sensitive and an absent text matches nothing, which is why callers test
// several spellings.
bool formContains(const std::optional<std::string>& text, const char* part) {
    return text && text->find(part) != std::string::npos;
}

}  // namespace

std::string toString(EAddContactStatus status) {
    switch (status) {
        case EAddContactStatus::eInitial:
            return "EAddContactStatus.eInitial";
        case EAddContactStatus::eInProgress:
            return "EAddContactStatus.eInProgress";
        case EAddContactStatus::eSuccess:
            return "EAddContactStatus.eSuccess";
        case EAddContactStatus::eFailure:
            return "EAddContactStatus.eFailure";
        case EAddContactStatus::eExactMatch:
            return "EAddContactStatus.eExactMatch";
        case EAddContactStatus::ePartialMatch:
            return "EAddContactStatus.ePartialMatch";
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // still warn when a new status is not handled.
    return {};
}

bool AddContactState::operator==(const AddContactState& o) const {
    // An absent contact, id or name counts as equal to an empty one, so going from none to empty
    // is not a change of state.
    const Contact none;
    return callState == o.callState && responseText == o.responseText &&
           contact.value_or(none) == o.contact.value_or(none) && text == o.text &&
           selectedValue == o.selectedValue && primaryCode == o.primaryCode &&
           mobileCode == o.mobileCode && otherMobileCode == o.otherMobileCode &&
           primaryMask == o.primaryMask && mobileMask == o.mobileMask &&
           otherMobileMask == o.otherMobileMask &&
           showAllPhoneFieldsFilledError == o.showAllPhoneFieldsFilledError &&
           contactId.value_or("") == o.contactId.value_or("") &&
           contactName.value_or("") == o.contactName.value_or("");
}

namespace contactform {

std::string maskFor(const std::string& dialCode) {
    // Both "+1" and "1" are accepted; the plus is put back when the mask is built.
    const std::string d = dialCode.starts_with("+") ? dialCode.substr(1) : dialCode;
    for (const auto& [code, tag] : PhoneNumberFormatter::localeMap()) {
        if (code != d)
            continue;
        // The first locale with this calling code decides. If it has no mask, the loop ends and
        // the general form at the bottom is used, without trying other locales of the same code.
        const auto mask = PhoneNumberFormatter::getMaskFromLocale(tag);
        if (!mask || mask->empty())
            break;
        std::istringstream groups(*mask);
        std::string group;
        groups >> group;  // the calling code's own group
        // For code 1, a locale mask of "+# (###) ###-####" loses its first group and becomes "+1
        // (###) ###-####". The code thus stands as literal digits, which applyMask relies on to
        // recognise it.
        std::string out = "+" + d;
        while (groups >> group)
            out += " " + group;
        return out;
    }
    // A code without a usable mask still gets one: "999" gives "+999 ##########".
    return "+" + d + " ##########";
}

std::string applyMask(const std::string& mask, const std::string& typed, bool completing) {
    std::string digits = formDigitsOf(typed);
    // The mask's leading literal digits are its calling code.
    std::string code;
    // Stops at the first blank or place, so "+1 (###) ###-####" yields the code "1".
    for (size_t i = 0; i < mask.size() && mask[i] != ' ' && mask[i] != '#'; ++i)
        if (ascii::isDigit(mask[i]))
            code.push_back(mask[i]);
    // Only text that starts with a plus loses the code: "+15550100123" leaves 5550100123 and
    // becomes "+1 (555) 010-0123". Without the plus a leading 1 is taken as a digit of the
    // national number.
    if (ascii::trimmed(typed).starts_with("+") && !code.empty() && digits.starts_with(code))
        digits.erase(0, code.size());
    // Nothing left after the code, as with a typed "+1", gives an empty text, so the field counts
    // as empty instead of holding bare punctuation.
    if (digits.empty())
        return {};
    std::string out;
    size_t next = 0;
    for (char m : mask) {
        if (m == '#') {
            if (next == digits.size())
                break;
            out.push_back(digits[next++]);
            continue;
        }
        // Decides the literals after the last digit. For "555" in "+1 (###) ###-####", completing
        // gives "+1 (555) " with the bracket and blank, otherwise "+1 (555". Leaving them out lets
        // a deletion get past the punctuation instead of having it put back.
        if (next == digits.size() && !completing)
            break;
        out.push_back(m);
    }
    return out;
}

// Fails only when the number matches no locale. A locale without a calling code or a known name
// still gives a country, with those parts empty.
std::optional<CountryCodeModel> countryOf(const std::string& number) {
    const auto tag = PhoneNumberFormatter::getLocaleByCountryCode(number);
    if (!tag)
        return std::nullopt;
    CountryCodeModel country;
    country.code = formRegionOf(*tag);
    country.dialCode = PhoneNumberFormatter::getCountryCodeFromLocale(*tag).value_or("");
    country.name = formCountryName(country.code);
    return country;
}

// Built like countryOf but always returns a country, so it can serve as the fallback when a number
// has none.
CountryCodeModel ownCountry() {
    const auto tag = PhoneNumberFormatter::sourceLocale();
    CountryCodeModel country;
    country.code = formRegionOf(tag);
    country.dialCode = PhoneNumberFormatter::getCountryCodeFromLocale(tag).value_or("");
    country.name = formCountryName(country.code);
    return country;
}

std::string removeNumberSpace(const std::string& text) {
    // Removes dashes, brackets and blanks but keeps the plus: "+1 (555) 010-0123" becomes
    // "+15550100123".
    static const std::regex pattern("[-() ]");
    return std::regex_replace(text, pattern, "");
}

std::string removeCountryCode(const std::string& text) {
    // Takes the plus and all digits directly after it, so something must separate the code from
    // the rest. "+1 (555) 010-0123" gives "5550100123", but "+15550100123" would leave nothing.
    // Text without a plus keeps all its digits.
    static const std::regex code("^\\+\\d+");
    const std::string rest =
        std::regex_replace(text, code, "", std::regex_constants::format_first_only);
    return formDigitsOf(rest);
}

std::string nationalNumberOf(const std::string& number) {
    // Formatting comes first because removeCountryCode needs the code set apart; an empty result
    // means that it was not.
    const auto national = removeCountryCode(PhoneNumberFormatter::formatPhoneNumber(number));
    return national.empty() ? formDigitsOf(number) : national;
}

}  // namespace contactform

using namespace contactform;

namespace {

// A phone field's country, and the mask its dial code gives the field.
void setPhoneCountry(CountryCodeModel& code, std::string& mask, const CountryCodeModel& country) {
    code = country;
    mask = maskFor(country.dialCode);
}

// The three phone fields in one country.
void setPhoneCountries(AddContactState& s, const CountryCodeModel& country) {
    setPhoneCountry(s.primaryCode, s.primaryMask, country);
    setPhoneCountry(s.mobileCode, s.mobileMask, country);
    setPhoneCountry(s.otherMobileCode, s.otherMobileMask, country);
}

}  // namespace

AddContactBloc::AddContactBloc(std::optional<Contact> contact,
                               std::optional<std::string> phoneNumber, AddContactSaver saver)
    : Bloc("AddContactBloc",
           [&] {
               // The base class is initialised before the members, so this copy is taken before
               // _contact moves the parameter away.
               AddContactState initial;
               initial.contact = contact;
               return initial;
           }()),
      _contact(std::move(contact)),
      _phoneNumber(std::move(phoneNumber)),
      _saver(std::move(saver)) {
    // The pair is replaced as a whole: a saver that lacks either function gets both defaults.
    if (!_saver.add || !_saver.update) {
        auto useCase =
            std::make_shared<AddContactUseCase>(std::make_shared<NonCrmContactRepositoryImpl>(
                std::make_shared<ContactRemoteDataSourceImpl>()));
        // Both functions hold the same use case through a shared pointer, which keeps it alive as
        // long as either of them exists.
        _saver.add = [useCase](graphql::InputNonCrmCreateContactInput input, bool localOnly) {
            return useCase->addContact(std::move(input), localOnly);
        };
        _saver.update = [useCase](graphql::InputNonCrmUpdateContactInput input, bool localOnly) {
            return useCase->updateContact(std::move(input), localOnly);
        };
    }
    on<InitAddContactEvent>([this](InitAddContactEvent, Emit emit) { onInit(emit); });
    on<RadioButtonChangedEvent>(
        settingField(*this, &AddContactState::selectedValue, &RadioButtonChangedEvent::value));
    on<PrimaryPhoneNumberChangedEvent>(&AddContactBloc::onPrimaryPhoneNumberChanged);
    on<MobileNumberChangedEvent>(&AddContactBloc::onMobileNumberChanged);
    on<OtherMobileNumberChangedEvent>(&AddContactBloc::onOtherMobileNumberChanged);
    on<TextFieldChangedEvent>(
        settingField(*this, &AddContactState::text, &TextFieldChangedEvent::value));
    on<OverrideOtherPhoneNumberEvent>(&AddContactBloc::onOverrideOtherPhoneNumber);
    on(&AddContactBloc::onSubmit);
}

// Changes the country and mask only; the text already in the field is not run through the new mask
// here.
void AddContactBloc::onPrimaryPhoneNumberChanged(PrimaryPhoneNumberChangedEvent e, Emit emit) {
    auto next = state();
    setPhoneCountry(next.primaryCode, next.primaryMask, e.country);
    emit(next);
}

void AddContactBloc::onMobileNumberChanged(MobileNumberChangedEvent e, Emit emit) {
    auto next = state();
    setPhoneCountry(next.mobileCode, next.mobileMask, e.country);
    emit(next);
}

void AddContactBloc::onOtherMobileNumberChanged(OtherMobileNumberChangedEvent e, Emit emit) {
    auto next = state();
    setPhoneCountry(next.otherMobileCode, next.otherMobileMask, e.country);
    emit(next);
}

// Follows the error onInit raises when the three phone fields are all taken: the incoming number
// replaces the other phone and the error is cleared. With no incoming number, an empty other phone
// or an unknown country, nothing changes.
void AddContactBloc::onOverrideOtherPhoneNumber(OverrideOtherPhoneNumberEvent, Emit emit) {
    if (field(ContactField::otherPhone).empty() || !_phoneNumber)
        return;
    const auto country = countryOf(*_phoneNumber);
    if (!country)
        return;
    setField(ContactField::otherPhone, PhoneNumberFormatter::formatPhoneNumber(*_phoneNumber));
    auto next = state();
    next.otherMobileCode = *country;
    next.showAllPhoneFieldsFilledError = false;
    emit(next);
}

bool AddContactBloc::isValidEmail(const std::string& text) {
    static const std::regex pattern(kEmailPattern);
    // Empty text passes because the address is optional; otherwise the whole text must match, not
    // just a part of it.
    return text.empty() || std::regex_match(text, pattern);
}

void AddContactBloc::onInit(Emit& emit) {
    const bool incoming = _phoneNumber && !_phoneNumber->empty();
    if (!_contact || !_contact->phones) {
        auto next = state();
        // The user's own country is emitted before the incoming number is looked at, so all three
        // fields have a mask even when that number belongs to no known country.
        setPhoneCountries(next, ownCountry());
        emit(next);
        if (!incoming)
            return;
        const auto country = countryOf(*_phoneNumber);
        if (!country)
            return;
        next = state();
        // The mask must be set before the next line uses it. Only the primary phone takes the
        // number's country; the other two keep the user's own.
        setPhoneCountry(next.primaryCode, next.primaryMask, *country);
        setField(ContactField::primaryPhone, applyMask(next.primaryMask, *_phoneNumber));
        emit(next);
        return;
    }
    // Any type other than "Private" counts as shared, in line with the selected value of 2 set
    // below.
    _isSharedContact = _contact->type != "Private";
    // The first typed phone decides the form's country.
    std::optional<CountryCodeModel> country;
    for (const auto& phone : *_contact->phones)
        if (phone) {
            // Only the first phone present is asked; the loop ends there even if its country is
            // unknown.
            country = countryOf(phone->e164number.value_or(""));
            break;
        }
    // A number of no known country still opens the contact in the form, in the user's country.
    if (!country)
        country = ownCountry();
    // The texts are filled before the state is emitted, so a view that reads them on the new state
    // finds the contact. The checks for a free phone field below also depend on this having run.
    prepareEditContactForm(maskFor(country->dialCode));
    auto next = state();
    next.selectedValue = _contact->type == "Private" ? 1 : 2;
    setPhoneCountries(next, *country);
    emit(next);
    if (!incoming)
        return;
    const auto own = countryOf(*_phoneNumber);
    if (!own)
        return;
    next = state();
    // A number to add never replaces a stored one here: it goes to the mobile field if that is
    // empty, else to the other phone, else only the error flag is raised.
    if (field(ContactField::mobilePhone).empty()) {
        setPhoneCountry(next.mobileCode, next.mobileMask, *own);
        setField(ContactField::mobilePhone, applyMask(next.mobileMask, *_phoneNumber));
    } else if (field(ContactField::otherPhone).empty()) {
        setPhoneCountry(next.otherMobileCode, next.otherMobileMask, *own);
        setField(ContactField::otherPhone, applyMask(next.otherMobileMask, *_phoneNumber));
    } else {
        next.showAllPhoneFieldsFilledError = true;
    }
    emit(next);
}

void AddContactBloc::prepareEditContactForm(const std::string& mask) {
    // The contact and its phone list are read without a check; onInit calls this only after
    // finding both.
    const auto& c = *_contact;
    setField(ContactField::title, c.title.value_or(""));
    setField(ContactField::firstName, c.firstName.value_or(""));
    setField(ContactField::lastName, c.lastName.value_or(""));
    // Numbers under a name the form does not know ("Main", "Work", none): a field that stays
    // empty would be saved empty, and the number lost with it.
    std::vector<std::pair<std::string, std::string>> unplaced;  // name, number
    for (const auto& phone : *c.phones) {
        if (!phone)
            continue;
        // A phone without a number gives an empty text, which the last test in this loop keeps out
        // of the unplaced list.
        const std::string number = applyMask(mask, phone->e164number.value_or(""));
        bool placed = false;
        // Case matters here: "Mobile phone" does not contain "Phone" with a capital P, so it
        // reaches the mobile field and not this one.
        if (formContains(phone->name, "Primary phone") || formContains(phone->name, "primary") ||
            formContains(phone->name, "Phone")) {
            setField(ContactField::primaryPhone, number);
            placed = true;
        }
        if (formContains(phone->name, "Mobile phone") || formContains(phone->name, "mobile")) {
            setField(ContactField::mobilePhone, number);
            placed = true;
        }
        if (formContains(phone->name, "Other phone") || formContains(phone->name, "other")) {
            setField(ContactField::otherPhone, number);
            placed = true;
        }
        // The name is kept in lower case so that the second pass can match it whatever its
        // spelling.
        if (!placed && !number.empty())
            unplaced.emplace_back(ascii::lower(phone->name.value_or("")), number);
    }
    // A main number takes the primary field and a mobile one the mobile field when they are
    // free, before the others take the first empty field.
    const auto named = [](const std::string& name, std::initializer_list<const char*> parts) {
        for (const char* part : parts)
            if (name.find(part) != std::string::npos)
                return true;
        return false;
    };
    // Gives the field a name points to, if any. "Mobile" or "Cell" matches none of the
    // case-sensitive tests above, but in lower case both are found here.
    const auto own = [&](const std::string& name) -> std::optional<ContactField> {
        if (named(name, {"main"}))
            return ContactField::primaryPhone;
        if (named(name, {"mobile", "cell"}))
            return ContactField::mobilePhone;
        return std::nullopt;
    };
    // Entries with a field of their own move to the front and otherwise keep their order. With
    // "Work" then "Main", Main goes first and gets the primary field and Work the mobile one;
    // unsorted, Work would have taken the primary field.
    std::stable_partition(unplaced.begin(), unplaced.end(),
                          [&](const auto& entry) { return own(entry.first).has_value(); });
    for (const auto& [name, number] : unplaced) {
        std::vector<ContactField> order{ContactField::primaryPhone, ContactField::mobilePhone,
                                        ContactField::otherPhone};
        // The preferred field is tried first and then appears again in the usual order; the repeat
        // does no harm, since a number is placed once and a filled field is skipped.
        if (const auto first = own(name))
            order.insert(order.begin(), *first);
        for (const auto slot : order)
            if (field(slot).empty()) {
                setField(slot, number);
                break;
            }
    }
    setField(ContactField::email, c.emailAddress.value_or(""));
    setField(ContactField::company, c.companyName.value_or(""));
    setField(ContactField::department, c.department.value_or(""));
    setField(ContactField::countryCode, c.countryCode.value_or(""));
    // A missing address is read as an empty one, so the four lines below need no check of their
    // own.
    const auto address = c.address.value_or(NonCrmAddressType{});
    setField(ContactField::address1, address.address1.value_or(""));
    setField(ContactField::address2, address.address2.value_or(""));
    setField(ContactField::city, address.city.value_or(""));
    setField(ContactField::zipCode, address.zipCode.value_or(""));
}

std::string AddContactBloc::typeText() const {
    return state().selectedValue == 1 ? "Private" : "Shared";
}

std::string AddContactBloc::trimmedName() const {
    // The outer trim removes the joining blank when one half is empty: a first name alone gives
    // "Ann", not "Ann ".
    return ascii::trim(ascii::trim(field(ContactField::firstName)) + " " +
                       ascii::trim(field(ContactField::lastName)));
}

namespace {
struct PhoneSlot {
    ContactField field;
    const char* name;
};
// These names are among those prepareEditContactForm recognises, so a number saved from a field
// returns to that field when the contact is edited.
constexpr PhoneSlot kPhoneSlots[] = {{ContactField::primaryPhone, "Primary phone"},
                                     {ContactField::mobilePhone, "Mobile phone"},
                                     {ContactField::otherPhone, "Other phone"}};

// The form's filled-in numbers as a save request lists them, national and E.164.
template <class Phone>
std::vector<Phone> formPhones(const AddContactBloc& form) {
    std::vector<Phone> phones;
    // Empty fields are left out of the request. A field holding "+1 (555) 010-0123" is sent with
    // number "5550100123" and e164number "+15550100123"; the first relies on the blank the mask
    // puts after the calling code.
    for (const auto& slot : kPhoneSlots)
        if (const auto& text = form.field(slot.field); !text.empty())
            phones.push_back(Phone({.name = std::string(slot.name),
                                    .number = removeCountryCode(text),
                                    .e164number = removeNumberSpace(text)}));
    return phones;
}

graphql::InputNonCrmAddressInput formAddress(const AddContactBloc& form) {
    return graphql::InputNonCrmAddressInput({.address1 = form.field(ContactField::address1),
                                             .address2 = form.field(ContactField::address2),
                                             .city = form.field(ContactField::city),
                                             .zipCode = form.field(ContactField::zipCode)});
}
}  // namespace

graphql::InputNonCrmCreateContactInput AddContactBloc::prepareAddContact() const {
    graphql::InputNonCrmCreateContactInput::Args args{
        .countryCode = field(ContactField::countryCode),
        .firstName = field(ContactField::firstName),
        .lastName = field(ContactField::lastName),
        .phones = formPhones<graphql::InputNonCrmPhoneNumbersInput>(*this),
        .type = typeText(),
        .entity = std::string("Local"),
        .company = field(ContactField::company),
        .department = field(ContactField::department),
        .address = formAddress(*this),
        .title = field(ContactField::title),
        .emailAddress = field(ContactField::email),
    };
    // The id is set only when there is one: after a similar-contacts outcome the state holds the
    // form's own contact, whose id is empty for a new contact.
    if (state().contact && !state().contact->id.empty())
        args.id = state().contact->id;
    return graphql::InputNonCrmCreateContactInput(std::move(args));
}

graphql::InputNonCrmUpdateContactInput AddContactBloc::prepareUpdateContact() const {
    const auto listed = formPhones<graphql::InputNonCrmUpdatePhoneNumbersInput>(*this);
    graphql::InputNonCrmUpdateContactInput::Args args{
        .id = _contact ? _contact->id : std::string(),
        .firstName = field(ContactField::firstName),
        .lastName = field(ContactField::lastName),
        .phones = std::vector<std::optional<graphql::InputNonCrmUpdatePhoneNumbersInput>>(
            listed.begin(), listed.end()),
        .type = typeText(),
        .countryCode = field(ContactField::countryCode),
        .entity = std::string("Local"),
        .department = field(ContactField::department),
        .address = formAddress(*this),
        .company = field(ContactField::company),
        .title = field(ContactField::title),
        .emailAddress = field(ContactField::email),
    };
    // The form has no fields for who created or updated the contact, so these values are carried
    // over from the edited one.
    if (_contact) {
        args.createdByUserId = _contact->createdByUserId;
        args.updatedByUserId = _contact->updatedByUserId;
        args.createdByUserName = _contact->createdByUserName;
        args.updatedByUserName = _contact->updatedByUserName;
    }
    return graphql::InputNonCrmUpdateContactInput(std::move(args));
}

Contact AddContactBloc::prepareContactForPartialMatch() const {
    Contact c;
    // A new contact has no id yet, so it stays empty; code that reads this contact from the state
    // must not take its presence as a sign of an edit.
    c.id = _contact ? _contact->id : std::string();
    c.firstName = field(ContactField::firstName);
    c.lastName = field(ContactField::lastName);
    c.title = field(ContactField::title);
    c.emailAddress = field(ContactField::email);
    c.company = field(ContactField::company);
    c.department = field(ContactField::department);
    c.countryCode = field(ContactField::countryCode);
    c.type = typeText();
    c.address = NonCrmAddressType{field(ContactField::address1), field(ContactField::address2),
                                  field(ContactField::city), field(ContactField::zipCode)};
    std::vector<std::optional<NonCrmPhonesTypes>> phones;
    for (const auto& slot : kPhoneSlots)
        if (const auto& text = field(slot.field); !text.empty()) {
            NonCrmPhonesTypes phone;
            phone.name = std::string(slot.name);
            phone.e164number = text;
            phones.emplace_back(std::move(phone));
        }
    c.phones = std::move(phones);
    return c;
}

QCoro::Task<> AddContactBloc::onSubmit(SubmitContactEvent e, Emit emit) {
    // A second submit while one is running is dropped, so one press too many does not save twice.
    if (state().callState == EAddContactStatus::eInProgress)
        co_return;
    auto next = state();
    next.callState = EAddContactStatus::eInProgress;
    emit(next);
    // Stays empty if the saver throws, which is how the code after the wait tells a failed call
    // from an answer.
    std::optional<Result<NonCrmValues>> result;
    std::string failure;
    try {
        // The constructor's contact decides add or update: a similar-contacts outcome replaces
        // the state's contact with the form's own, which must not turn a new contact into an
        // update of an empty id.
        if (!_contact) {
            auto saving = _saver.add(prepareAddContact(), e.localOnly);
            result = co_await std::move(saving);
        } else {
            auto saving = _saver.update(prepareUpdateContact(), e.localOnly);
            result = co_await std::move(saving);
        }
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
    }
    // The emitter may have finished during the wait; the answer is then dropped before any outcome
    // is emitted.
    if (emit.isDone())
        co_return;
    auto finish = [&](EAddContactStatus outcome, std::string text) {
        // The state is read again here instead of reusing the copy from before the wait, so
        // changes made to the form meanwhile are kept. The text remains in the state when the
        // status goes back to initial.
        auto done = state();
        done.callState = outcome;
        done.responseText = std::move(text);
        emit(done);
        done = state();
        done.callState = EAddContactStatus::eInitial;
        emit(done);
    };
    if (!result) {
        // A request that never answered must not leave the form busy.
        Log::d("AddContactBloc: the save failed: " + failure);
        finish(EAddContactStatus::eFailure, kSaveFailed);
        co_return;
    }
    // A refusal carries its own message; the general text steps in only when that message is
    // empty.
    if (const auto* refused = std::get_if<Failure>(&*result)) {
        finish(EAddContactStatus::eFailure,
               refused->message.empty() ? kSaveFailed : refused->message);
        co_return;
    }
    const auto& success = std::get<Success<NonCrmValues>>(*result);
    const auto& values = success.data;
    // The order of these tests is the order of precedence: a saved id outranks duplicates, an
    // exact duplicate outranks similar contacts, and validation errors come after them.
    if (formHas(values.successIds)) {
        auto done = state();
        done.callState = EAddContactStatus::eSuccess;
        done.responseText = success.message;
        // Taking the first id needs no check, because formHas has ruled out an empty list.
        done.contactId = values.successIds->front();
        done.contactName = trimmedName();
        emit(done);
    } else if (formHas(values.exactDuplicateContacts)) {
        auto done = state();
        done.callState = EAddContactStatus::eExactMatch;
        emit(done);
    } else if (formHas(values.partialDuplicateContacts)) {
        std::vector<Contact> similar;
        for (const auto& group : *values.partialDuplicateContacts)
            for (const auto& contact : group.contacts.value_or(std::vector<Contact>{}))
                if (!e.localOnly || formContains(contact.entity, "Local"))
                    similar.push_back(contact);
        auto done = state();
        if (similar.empty()) {
            done.callState = EAddContactStatus::eSuccess;
            done.responseText = success.message;
        } else {
            done.callState = EAddContactStatus::ePartialMatch;
            // Only the state's contact is replaced; _contact stays as it was, so the next submit
            // still chooses between add and update correctly.
            done.contact = prepareContactForPartialMatch();
            done.partialContacts = std::move(similar);
        }
        emit(done);
    } else if (formHas(values.validationErrors)) {
        std::string joined;
        bool first = true;
        for (const auto& error : *values.validationErrors)
            for (const auto& message : error.messages.value_or(std::vector<std::string>{})) {
                // The flag runs across all errors and not per error, so messages "A" and "B" from
                // two errors still join as "A", a line break, "B", with no break at the start.
                joined += (first ? "" : "\n") + message;
                first = false;
            }
        finish(EAddContactStatus::eFailure, joined.empty() ? kSaveFailed : joined);
        co_return;
    } else {
        // Nothing was saved and nothing explains why (a failed id, or an empty answer): say so
        // rather than leave the user waiting for a result that will not come.
        std::string why;
        if (formHas(values.failedIds))
            why = values.failedIds->front().error.value_or("");
        finish(EAddContactStatus::eFailure, why.empty() ? kSaveFailed : why);
        co_return;
    }
    // Ends the outcomes emitted directly above. The failure branches have already returned, since
    // finish emits the initial status itself.
    auto done = state();
    done.callState = EAddContactStatus::eInitial;
    emit(done);
}

}  // namespace vennari
