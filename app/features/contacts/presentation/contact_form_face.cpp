/*
 * Runs the form that adds or edits a contact: the route's request seeds an AddContactBloc, edits
 * and picks from QML are passed on to it, and its fields, masks and country codes are read back as
 * lists. Every bloc state returns through show, which toasts a failure, opens a match dialog or,
 * on success, leaves the page and hands the result to the scope. Until build has made the bloc,
 * getters give neutral values and edits do nothing. Once success or cancel sets _closed, later
 * states are ignored and saving is off. The phone lists share one order: primary, mobile, other.
 */
#include "app/features/contacts/presentation/contact_form_face.h"

#include <QQmlEngine>
#include <exception>
#include <set>

#include "app/components/kit_typeface.h"
#include "app/core/state/owned_holder.h"
#include "app/features/contacts/bloc/add_contact_bloc.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_mask_check.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace {

QString formText(const std::string& text) {
    return QString::fromStdString(text);
}

// These are the fields that have a mask; edit formats their text before storing it.
bool isPhone(ContactField field) {
    return field == ContactField::primaryPhone || field == ContactField::mobilePhone ||
           field == ContactField::otherPhone;
}

// Brings two spellings of a number to one form, so that they can be compared; both sides of a
// comparison must go through it.
std::string cleaned(const std::string& number) {
    return PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(ascii::trim(number));
}

}  // namespace

// "System Default" is not a country and is left out. The position in _countries is the index QML
// sees in countries(), countryIndex() and phoneCountries() and sends back to the pickers, so the
// order must not change afterwards.
ContactFormFace::ContactFormFace(QObject* parent) : ScopedFace(parent) {
    for (auto& entry : PhoneNumberFormatter::countryNameMap())
        if (entry.second != "System Default")
            _countries.push_back(std::move(entry));
}

ContactFormFace::~ContactFormFace() = default;

void ContactFormFace::build(ContactsScope& scope) {
    try {
        _request = ContactFormRequest::fromExtra(scope.routeExtra());
    } catch (const std::exception& error) {
        // An unreadable route does not stop the form: _request simply keeps the value it had, and
        // without a contact in it the form is one for a new contact.
        Log::d(std::string("ContactFormFace: the route carries no readable contact: ") +
               error.what());
    }
    _bloc.own(
        std::make_unique<AddContactBloc>(_request.contact, _request.phoneNumber, AddContactSaver{}),
        [this](const AddContactState& state) { show(state); });
    // The contact's own country: the user's for a new contact (written into the form), the
    // contact's for an edited one.
    const std::string starting = _request.contact ? _request.contact->countryCode.value_or("")
                                                  : contactform::ownCountry().code;
    // Stays -1, no country picked, when the starting code is empty or not in the list.
    _countryIndex = -1;
    for (size_t i = 0; i < _countries.size(); ++i)
        if (!starting.empty() && _countries[i].first == starting)
            _countryIndex = int(i);
    // An edited contact gets no country written here; only a new one has the user's country stored
    // as if it had been picked.
    _bloc->add(InitAddContactEvent{});
    if (!_request.contact)
        _bloc->setField(ContactField::countryCode, starting);
}

void ContactFormFace::show(const AddContactState& state) {
    // Keeps a state that arrives after cancel or success from toasting, opening a dialog or going
    // back a second time.
    if (_closed)
        return;
    switch (state.callState) {
        case EAddContactStatus::eFailure:
            _scope->toast(state.responseText);
            break;
        case EAddContactStatus::eExactMatch:
            _dialog = ExactMatch;
            break;
        case EAddContactStatus::ePartialMatch: {
            _similar.clear();
            // Each id is kept once, at its first place: ids 7, 9, 7 give 7, 9. A missing or empty
            // list opens no dialog.
            std::set<std::string> seen;
            for (const auto& contact : state.partialContacts.value_or(std::vector<Contact>{}))
                if (seen.insert(contact.id).second)
                    _similar.push_back(contact);
            if (!_similar.empty())
                _dialog = PartialMatch;
            break;
        }
        case EAddContactStatus::eSuccess: {
            // The result is read from the bloc before the page is left. _closed is set before the
            // signal, so bindings reread on it already find saving off.
            const auto result = resultOf(_request, *_bloc.get());
            _closed = true;
            Q_EMIT stateChanged();
            auto* scope = _scope.data();
            scope->back();
            scope->contactSaved(_request, result);
            // Returns instead of breaking because stateChanged has already been sent above.
            return;
        }
        // Nothing to do but signal, so that busy() and the fields are read again.
        case EAddContactStatus::eInitial:
        case EAddContactStatus::eInProgress:
            break;
    }
    Q_EMIT stateChanged();
}

// Works out what the opener is told. For any source but "contactItem", the contact counts only if
// its primary number equals the number asked for: opened for number A and saved with B as primary,
// the result loses id, name and number and keeps just the response text. A saved as the mobile
// number does not count either.
ContactFormResult ContactFormFace::resultOf(const ContactFormRequest& request,
                                            const AddContactBloc& bloc) {
    const std::string first = ascii::trim(bloc.field(ContactField::firstName));
    const std::string last = ascii::trim(bloc.field(ContactField::lastName));
    // The second trim matters when one part is only blanks: the full name is then the other part,
    // without a stray space.
    const std::string fullName = ascii::trim(first + " " + last);
    const std::string primary = ascii::trim(bloc.field(ContactField::primaryPhone));
    const auto& state = bloc.state();
    ContactFormResult result{state.contactId.value_or(""), fullName, primary, state.responseText};
    // Written before the match check, so the log keeps the contact id even when the result is
    // emptied below.
    std::string line = "AddEditContactScreen: firstName=" + first + ", lastName=" + last +
                       ", fullName=" + fullName + ", primary=" + primary +
                       ", contactId=" + result.contactId;
    if (request.routeSource != "contactItem") {
        const auto& asked = request.phoneNumber.value_or("");
        const bool match = !asked.empty() && !primary.empty() && cleaned(asked) == cleaned(primary);
        if (!match)
            result = {{}, {}, {}, state.responseText};
        line += std::string(", isMatch=") + (match ? "true" : "false");
    }
    Log::d(line);
    return result;
}

QString ContactFormFace::title() const {
    if (!_request.contact)
        return QStringLiteral("ADD NEW CONTACT");
    // With a contact, the source decides: "history" means a number is being added to it, anything
    // else a plain edit.
    return _request.routeSource == "history" ? QStringLiteral("ADD EXISTING CONTACT")
                                             : QStringLiteral("EDIT CONTACT");
}

// The position in the list is the ContactField value, the same number edit() takes. Without a bloc
// the list has its full length of empty texts, so indexes stay valid.
QStringList ContactFormFace::texts() const {
    QStringList out;
    for (size_t i = 0; i < kContactFieldCount; ++i)
        out << (_bloc ? formText(_bloc->field(ContactField(i))) : QString());
    return out;
}

// The phone field that holds the number the form was opened for is locked. If that is the mobile
// field, the list is true, false, true; with no number asked for, all three are open.
QVariantList ContactFormFace::phoneEnabled() const {
    QVariantList out;
    const auto asked = _request.phoneNumber.value_or("");
    for (auto field :
         {ContactField::primaryPhone, ContactField::mobilePhone, ContactField::otherPhone}) {
        const bool holdsAsked =
            _bloc && !asked.empty() && cleaned(_bloc->field(field)) == cleaned(asked);
        out << !holdsAsked;
    }
    return out;
}

QStringList ContactFormFace::countries() const {
    QStringList out;
    // Each country led by its flag, where the desktop's emoji font can draw it.
    for (const auto& [code, name] : _countries) {
        const std::string flag = kitFlagOfRegion(code);
        out << formText(flag.empty() ? name : flag + "  " + name);
    }
    return out;
}

QVariantList ContactFormFace::phoneCountries() const {
    QVariantList out;
    if (!_bloc)
        return {-1, -1, -1};
    const auto& s = _bloc->state();
    for (const auto* country : {&s.primaryCode, &s.mobileCode, &s.otherMobileCode}) {
        // -1 tells QML that the phone's country is not in the list.
        int found = -1;
        for (size_t i = 0; i < _countries.size(); ++i)
            if (_countries[i].first == country->code)
                found = int(i);
        out << found;
    }
    return out;
}

QStringList ContactFormFace::phoneCodes() const {
    if (!_bloc)
        return {QString(), QString(), QString()};
    const auto& s = _bloc->state();
    auto plus = [](const std::string& code) {
        // Adds the plus only where it is missing: "1" becomes "+1", "+44" stays, and an empty code
        // stays empty.
        return formText(code.empty() || code.starts_with("+") ? code : "+" + code);
    };
    return {plus(s.primaryCode.dialCode), plus(s.mobileCode.dialCode),
            plus(s.otherMobileCode.dialCode)};
}

// An empty text means no problem with that number; canSave depends on this.
QStringList ContactFormFace::phoneErrors() const {
    if (!_bloc)
        return {QString(), QString(), QString()};
    const auto& s = _bloc->state();
    auto problem = [&](ContactField field, const std::string& mask) {
        return formText(phoneMaskProblem(mask, _bloc->field(field)));
    };
    return {problem(ContactField::primaryPhone, s.primaryMask),
            problem(ContactField::mobilePhone, s.mobileMask),
            problem(ContactField::otherPhone, s.otherMobileMask)};
}

int ContactFormFace::countryIndex() const {
    return _countryIndex;
}

bool ContactFormFace::sharingShown() const {
    return _scope && _scope->sharingAllowed();
}

// The value 2 is a shared contact and 1 a private one, which is also the value before the bloc
// exists.
QString ContactFormFace::kindText() const {
    return selectedValue() == 2 ? QStringLiteral("Shared Contact")
                                : QStringLiteral("Private Contact");
}

// A contact that is already shared cannot be turned private; choose() refuses 1 by the same rule.
bool ContactFormFace::privateEnabled() const {
    return !_bloc || !_bloc->isSharedContact();
}

int ContactFormFace::selectedValue() const {
    return _bloc ? _bloc->state().selectedValue : 1;
}

bool ContactFormFace::phonesFull() const {
    return _bloc && _bloc->state().showAllPhoneFieldsFilledError;
}

// The e-mail address is left out on purpose of this check: save() tests it and answers with a
// toast, so a bad address does not disable the button.
bool ContactFormFace::canSave() const {
    if (!_bloc || _closed || busy() || _bloc->field(ContactField::firstName).empty() ||
        _bloc->field(ContactField::lastName).empty() ||
        _bloc->field(ContactField::primaryPhone).empty())
        return false;
    // A number that is not a whole one of its country is never saved.
    for (const QString& problem : phoneErrors())
        if (!problem.isEmpty())
            return false;
    return true;
}

bool ContactFormFace::busy() const {
    return _bloc && _bloc->state().callState == EAddContactStatus::eInProgress;
}

bool ContactFormFace::canReview() const {
    return _scope && _scope->canPush() && !_similar.empty();
}

void ContactFormFace::edit(int field, const QString& text) {
    if (!_bloc || field < 0 || field >= int(kContactFieldCount))
        return;
    const auto which = ContactField(field);
    std::string value = text.toStdString();
    if (isPhone(which)) {
        const auto& s = _bloc->state();
        const auto& mask = which == ContactField::primaryPhone  ? s.primaryMask
                           : which == ContactField::mobilePhone ? s.mobileMask
                                                                : s.otherMobileMask;
        // Must be worked out before setField replaces the old text. Going from "555" to "5551" is
        // growing, from "5551" to "555" is not; a change of equal length counts as growing.
        const bool growing = value.size() >= _bloc->field(which).size();
        if (!mask.empty())
            value = contactform::applyMask(mask, value, growing);
    }
    _bloc->setField(which, value);
    // The bloc gets an event only for the three fields canSave requires; the others are just
    // stored.
    switch (which) {
        case ContactField::firstName:
            _bloc->add(TextFieldChangedEvent{value, "FirstName"});
            break;
        case ContactField::lastName:
            _bloc->add(TextFieldChangedEvent{value, "LastName"});
            break;
        case ContactField::primaryPhone:
            _bloc->add(TextFieldChangedEvent{value, "PrimaryNumber"});
            break;
        default:
            break;
    }
    Q_EMIT stateChanged();
}

// phone is 0 for primary, 1 for mobile and 2 for other; any other value is ignored.
void ContactFormFace::pickPhoneCountry(int phone, int index) {
    if (!_bloc || index < 0 || index >= int(_countries.size()) || phone < 0 || phone > 2)
        return;
    const auto& [code, name] = _countries[size_t(index)];
    CountryCodeModel country{name, {}, code};
    // The dial code comes from the first locale tag that ends in a dash and the country code. For
    // "US" and "en-US" the last two characters match and the one before them is a dash, so a dial
    // entry "1" gives "+1". The length test comes first, so that substr does not start before the
    // tag's beginning for a two-letter code.
    for (const auto& [dial, tag] : PhoneNumberFormatter::localeMap())
        if (tag.size() > 3 && tag.substr(tag.size() - code.size()) == code &&
            tag[tag.size() - code.size() - 1] == '-') {
            country.dialCode = "+" + std::string(dial);
            break;
        }
    // Without a dial code nothing is changed, and the number already typed stays.
    if (country.dialCode.empty())
        return;
    // The phone field empties itself when its country changes.
    const ContactField fields[] = {ContactField::primaryPhone, ContactField::mobilePhone,
                                   ContactField::otherPhone};
    _bloc->setField(fields[phone], {});
    if (phone == 0) {
        _bloc->add(PrimaryPhoneNumberChangedEvent{country});
        // The primary number is a required field, so its emptying is reported the way a typed edit
        // would be.
        _bloc->add(TextFieldChangedEvent{{}, "PrimaryNumber"});
    } else if (phone == 1) {
        _bloc->add(MobileNumberChangedEvent{country});
    } else {
        _bloc->add(OtherMobileNumberChangedEvent{country});
    }
    Q_EMIT stateChanged();
}

// Sets the contact's own country, stored as its code; the phones' countries are not touched.
void ContactFormFace::pickCountry(int index) {
    if (!_bloc || index < 0 || index >= int(_countries.size()))
        return;
    _countryIndex = index;
    _bloc->setField(ContactField::countryCode, _countries[size_t(index)].first);
    Q_EMIT stateChanged();
}

void ContactFormFace::choose(int value) {
    if (!_bloc || (value == 1 && !privateEnabled()) || (value != 1 && value != 2))
        return;
    // No signal is sent here: the bloc's new state reaches QML through show().
    _bloc->add(RadioButtonChangedEvent{value});
}

void ContactFormFace::save() {
    if (!canSave())
        return;
    if (!AddContactBloc::isValidEmail(_bloc->field(ContactField::email))) {
        _scope->toast("Please enter a valid email address");
        return;
    }
    // The outcome arrives later as a state in show(); canSave is false while the save is in
    // progress, which blocks a second submit.
    _bloc->add(SubmitContactEvent{!_scope->crmFormAccess()});
}

void ContactFormFace::cancel() {
    // The flag stops a second tap from going back twice. If a save is still running, its outcome
    // is no longer reported.
    if (_scope && !_closed) {
        _closed = true;
        _scope->back();
    }
}

// Serves both match dialogs; NoMatch stands for none open. The similar contacts are kept.
void ContactFormFace::closeDialog() {
    if (_dialog == NoMatch)
        return;
    _dialog = NoMatch;
    Q_EMIT stateChanged();
}

void ContactFormFace::reviewSimilar() {
    if (!canReview() || _dialog != PartialMatch)
        return;
    _dialog = NoMatch;
    Q_EMIT stateChanged();
    Json list = Json::array();
    for (const auto& contact : _similar)
        list.push_back(contact.toJson());
    // The review page gets the form's own request plus the contact as entered and the similar
    // ones, each id once.
    Json extra = _request.toExtra();
    extra["newContact"] = _bloc->state().contact.value_or(Contact{}).toJson();
    extra["contactsList"] = std::move(list);
    _scope->push(kContactReviewLocation, std::move(extra));
}

}  // namespace vennari
