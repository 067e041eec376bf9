// AddContactBloc: the state holder of the add/edit form of the product's own contacts. It owns
// the form's fourteen texts (the fields read and write them directly), keeps a country and an
// input mask per phone field, fills the form for an edited contact or a number to add, builds the
// input that is sent and turns the service's answer into one outcome: success, exact duplicate,
// similar contacts or failure, each followed by the initial status so a view sees it once.
// Owned by the form's face; UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/bloc/contact_field.h"
#include "app/features/contacts/data/contact_model.h"
#include "app/features/contacts/data/non_crm_values.h"
#include "app/graphql/generated/schema_inputs.h"

namespace vennari {

enum class EAddContactStatus {
    eInitial,
    eInProgress,
    eSuccess,
    eFailure,
    eExactMatch,
    ePartialMatch
};
std::string toString(EAddContactStatus status);

// Where the form was opened from.
enum class AddEditContactRouteSource { callItem, contactItem, history, smsMessage };

// A phone field's country: its name, calling code ("+44") and ISO code ("GB").
struct CountryCodeModel {
    std::string name = "USA";
    std::string dialCode = "+1";
    std::string code = "US";
    bool operator==(const CountryCodeModel&) const = default;
};

struct AddContactState {
    EAddContactStatus callState = EAddContactStatus::eInitial;
    std::string responseText;
    std::optional<Contact> contact;
    std::string text;
    int selectedValue = 1;  // 1 Private, 2 Shared
    CountryCodeModel primaryCode, mobileCode, otherMobileCode;
    // Each phone field's input mask ("+1 (###) ###-####"); empty before the form is set up.
    std::string primaryMask, mobileMask, otherMobileMask;
    bool showAllPhoneFieldsFilledError = false;
    std::optional<std::vector<Contact>> partialContacts;  // not compared
    std::optional<std::string> contactId;
    std::optional<std::string> contactName;

    bool operator==(const AddContactState& other) const;
};

struct InitAddContactEvent {};
struct RadioButtonChangedEvent {
    int value = 1;
};
struct PrimaryPhoneNumberChangedEvent {
    CountryCodeModel country;
};
struct MobileNumberChangedEvent {
    CountryCodeModel country;
};
struct OtherMobileNumberChangedEvent {
    CountryCodeModel country;
};
struct TextFieldChangedEvent {
    std::string value;
    std::string fieldName;  // "FirstName", "LastName" or "PrimaryNumber"
};
struct SubmitContactEvent {
    bool localOnly = false;
};
struct OverrideOtherPhoneNumberEvent {};

// What the form saves through; the add/update chain by default.
struct AddContactSaver {
    std::function<QCoro::Task<Result<NonCrmValues>>(graphql::InputNonCrmCreateContactInput, bool)>
        add;
    std::function<QCoro::Task<Result<NonCrmValues>>(graphql::InputNonCrmUpdateContactInput, bool)>
        update;
};

namespace contactform {
// The mask of a calling code ("+1" or "1"): the locale's mask with the code's own group replaced
// by "+" and the code, else "+", the code and ten places.
std::string maskFor(const std::string& dialCode);
// `typed` through `mask`: its digits (without the mask's calling code when the text starts with
// "+" and that code) fill the places; literals are added while digits remain and, when the text
// grew (`completing`), also right after the last digit.
std::string applyMask(const std::string& mask, const std::string& typed, bool completing = true);
// The country of a number's calling code.
std::optional<CountryCodeModel> countryOf(const std::string& number);
// The country of the user's own locale.
CountryCodeModel ownCountry();
std::string removeNumberSpace(const std::string& text);
std::string removeCountryCode(const std::string& text);
// The national number of a stored or typed number: read from its formatted form, where the
// calling code stands apart; a number the formatter cannot split keeps all its digits rather
// than losing them with the code.
std::string nationalNumberOf(const std::string& number);
}  // namespace contactform

class AddContactBloc final : public Bloc<AddContactState> {
public:
    static constexpr const char* kEmailPattern =
        "^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$";
    static constexpr const char* kSaveFailed = "The contact could not be saved";

    // `saver` defaults to the service's add and update.
    AddContactBloc(std::optional<Contact> contact, std::optional<std::string> phoneNumber,
                   AddContactSaver saver = {});

    const std::string& field(ContactField f) const { return _fields[size_t(f)]; }
    void setField(ContactField f, std::string text) { _fields[size_t(f)] = std::move(text); }
    const std::optional<Contact>& editedContact() const { return _contact; }
    const std::optional<std::string>& phoneNumber() const { return _phoneNumber; }
    bool isSharedContact() const { return _isSharedContact; }

    static bool isValidEmail(const std::string& text);

    graphql::InputNonCrmCreateContactInput prepareAddContact() const;
    graphql::InputNonCrmUpdateContactInput prepareUpdateContact() const;
    Contact prepareContactForPartialMatch() const;

private:
    using Emit = Emitter<AddContactState>;
    void onInit(Emit& emit);
    void prepareEditContactForm(const std::string& mask);
    QCoro::Task<> onSubmit(SubmitContactEvent e, Emit emit);
    std::string typeText() const;
    std::string trimmedName() const;

    std::optional<Contact> _contact;
    std::optional<std::string> _phoneNumber;
    AddContactSaver _saver;
    std::array<std::string, kContactFieldCount> _fields;
    bool _isSharedContact = false;
    void onPrimaryPhoneNumberChanged(PrimaryPhoneNumberChangedEvent e, Emit emit);
    void onMobileNumberChanged(MobileNumberChangedEvent e, Emit emit);
    void onOtherMobileNumberChanged(OtherMobileNumberChangedEvent e, Emit emit);
    void onOverrideOtherPhoneNumber(OverrideOtherPhoneNumberEvent, Emit emit);
};

}  // namespace vennari
