/*
 * Merges two contacts field by field: the state holds an optional choice of side for each field,
 * and prepareContact turns the choices into one update of the contact that remains. Phones first
 * pass through phoneSlotsOf, so that both contacts line up in the same three slots. onSubmit sends
 * the update and, if the new contact has an id too, deletes the other contact only after the
 * update has succeeded. canSubmit and submitRefusal answer from the same state and are for the
 * caller to ask before submitting; onSubmit does not consult them.
 */
#include "app/features/contacts/bloc/merge_contact_bloc.h"

#include <exception>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/state/setting_field.h"
#include "app/features/contacts/bloc/add_contact_bloc.h"
#include "app/features/contacts/bloc/awaited_answer.h"
#include "app/features/contacts/bloc/form_outcome.h"
#include "app/features/contacts/bloc/review_contact_bloc.h"
#include "app/features/contacts/data/non_crm_contact_data_sources.h"
#include "app/loggers/app_logger.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace merge {

// Reads the label by the field's numeric value, so the table must keep the enum's order; a field
// added or moved there needs the same change here.
const char* labelOf(Field field) {
    static constexpr std::array<const char*, kFieldCount> labels{
        "Title",       "First Name",    "Last Name",    "Primary phone", "Mobile phone",
        "Other phone", "Email address", "Company name", "Department",    "Address 1",
        "Address 2",   "City",          "Zip Code",     "Country"};
    return labels[static_cast<size_t>(field)];
}

}  // namespace merge

namespace {

using MergeStatus = merge::EContactStatus;
using merge::Field;
using PhoneSlots = std::array<std::optional<NonCrmPhonesTypes>, 3>;

// Treats an absent list and an empty one alike, so a true answer also means that front() may be
// called.
template <class T>
bool mergeHas(const std::optional<std::vector<T>>& list) {
    return list && !list->empty();
}

// A contact's phones slot by slot. An entry goes to the slot of its name, so a contact with a
// primary and an other phone keeps its other phone as "Other phone"; an entry of another name
// (or none) takes the first slot still free.
PhoneSlots phoneSlotsOf(const Contact& contact) {
    PhoneSlots filled;
    if (!contact.phones)
        return filled;
    std::vector<NonCrmPhonesTypes> unnamed;
    for (const auto& entry : *contact.phones) {
        // An entry without an e164 number takes no slot and so leaves it free for one that has a
        // number.
        if (!entry || entry->e164number.value_or("").empty())
            continue;
        bool placed = false;
        // Named entries are placed over the whole list before the rest is spread. With a nameless
        // entry ahead of the primary one, the primary phone still gets slot 0 and the nameless one
        // slot 1.
        for (size_t i = 0; i < filled.size() && !placed; ++i)
            if (entry->name == merge::kPhoneNames[i] && !filled[i]) {
                filled[i] = *entry;
                placed = true;
            }
        // Also catches a second entry of the same name, whose slot is already taken.
        if (!placed)
            unnamed.push_back(*entry);
    }
    for (const auto& entry : unnamed)
        for (auto& slot : filled)
            if (!slot) {
                slot = entry;
                break;
            }
    return filled;
}

// Gives the index into PhoneSlots and merge::kPhoneNames, or -1 for a field that is not a phone;
// callers test the sign before they index.
int phoneSlotOf(Field field) {
    switch (field) {
        case Field::primaryPhone:
            return 0;
        case Field::mobilePhone:
            return 1;
        case Field::otherPhone:
            return 2;
        default:
            return -1;
    }
}

// The value of a non-phone row on one contact.
std::optional<std::string> fieldOf(const Contact& c, Field field) {
    // Takes a pointer to the wanted member, so the check for a contact without an address stands
    // in one place; such a contact gives no value for any part.
    const auto address = [&](std::optional<std::string> NonCrmAddressType::*part) {
        return c.address ? (*c.address).*part : std::nullopt;
    };
    switch (field) {
        case Field::title:
            return c.title;
        case Field::firstName:
            return c.firstName;
        case Field::lastName:
            return c.lastName;
        case Field::email:
            return c.emailAddress;
        case Field::company:
            return c.company;
        case Field::department:
            return c.department;
        case Field::address1:
            return address(&NonCrmAddressType::address1);
        case Field::address2:
            return address(&NonCrmAddressType::address2);
        case Field::city:
            return address(&NonCrmAddressType::city);
        case Field::zipCode:
            return address(&NonCrmAddressType::zipCode);
        case Field::countryCode:
            return c.countryCode;
        // The phone fields land here and give no value; they have to be read through phoneSlotsOf.
        default:
            return std::nullopt;
    }
}

}  // namespace

MergeContactState MergeContactState::initial(Contact newContact, Contact existingContact) {
    MergeContactState state;
    // A new contact with an id decides the type; without one the existing contact does.
    const Contact& typed = newContact.id.empty() ? existingContact : newContact;
    // True stands for "Private" in this class: prepareContact turns the flag back into "Private"
    // or "Shared" by the same rule. It is read before the moves below, since typed refers to one
    // of the two arguments.
    state.isContactShare = typed.type == "Private";
    state.newContact = std::move(newContact);
    state.existingContact = std::move(existingContact);
    return state;
}

MergeContactBloc::MergeContactBloc(Contact newContact, Contact existingContact,
                                   MergeContactSaver saver)
    : Bloc("MergeContactBloc",
           MergeContactState::initial(std::move(newContact), std::move(existingContact))),
      _saver(std::move(saver)) {
    // If either function is missing both are replaced, so update and remove work on the same use
    // case. The two lambdas share its ownership and keep it alive as long as the saver.
    if (!_saver.update || !_saver.remove) {
        auto useCase =
            std::make_shared<ReviewMergeContactUseCase>(std::make_shared<ReviewMergeRepositoryImpl>(
                std::make_shared<ReviewMergeRemoteDataSourceImpl>()));
        _saver.update = [useCase](graphql::InputNonCrmUpdateContactInput input) {
            return useCase->updateContact(std::move(input));
        };
        _saver.remove = [useCase](std::string id) { return useCase->deleteContact(std::move(id)); };
    }
    on<InitMergeContactEvent>(&MergeContactBloc::onInitMergeContact);
    on<PrincipalContactChangedEvent>(settingField(*this, &MergeContactState::isPrincipalContact,
                                                  &PrincipalContactChangedEvent::value));
    on<ShareContactChangedEvent>(
        settingField(*this, &MergeContactState::isContactShare, &ShareContactChangedEvent::value));
    on<MergeFieldChangedEvent>(&MergeContactBloc::onMergeFieldChanged);
    on(&MergeContactBloc::onSubmit);
}

void MergeContactBloc::onInitMergeContact(InitMergeContactEvent, Emit emit) {
    // Resets only the status; the choices made so far and the last text stay.
    auto next = state();
    next.status = MergeStatus::eInitial;
    emit(next);
}

void MergeContactBloc::onMergeFieldChanged(MergeFieldChangedEvent e, Emit emit) {
    auto next = state();
    // prepareContact reads true as the new contact's side, false as the existing one's, and no
    // choice as leaving the field alone.
    next.choices[static_cast<size_t>(e.field)] = e.value;
    emit(next);
}

// The new contact's text for one row. A phone row whose slot is empty gives an empty text rather
// than none, and a filled one gives the number as it is stored.
std::optional<std::string> MergeContactBloc::newValue(Field field) const {
    const int slot = phoneSlotOf(field);
    if (slot < 0)
        return fieldOf(state().newContact, field);
    const auto phones = phoneSlotsOf(state().newContact);
    return phones[size_t(slot)] ? phones[size_t(slot)]->e164number : std::string();
}

std::optional<std::string> MergeContactBloc::existingValue(Field field) const {
    const int slot = phoneSlotOf(field);
    if (slot < 0)
        return fieldOf(state().existingContact, field);
    const auto phones = phoneSlotsOf(state().existingContact);
    if (!phones[size_t(slot)])
        return std::string();
    // Formatted for the row only: prepareContact takes the entry from the slots, so this text does
    // not reach the update.
    return PhoneNumberFormatter::formatPhoneNumber(phones[size_t(slot)]->e164number.value_or(""));
}

graphql::InputNonCrmUpdateContactInput MergeContactBloc::prepareContact() const {
    const auto& s = state();
    // As long as no principal is chosen, the existing contact is the one that remains.
    const bool principal = s.isPrincipalContact.value_or(false);
    const Contact& remaining = principal ? s.newContact : s.existingContact;
    const auto chosen = [&](Field field) -> std::optional<bool> { return s.choice(field); };
    // A chosen field carries the chosen side's value (empty when that side has none, which is
    // what choosing it means); an unchosen one is not sent, so the remaining contact keeps it.
    const auto text = [&](Field field) -> std::optional<std::string> {
        const auto side = chosen(field);
        if (!side)
            return std::nullopt;
        // Used for fields other than phones. A side without a value gives an empty text, which
        // differs from no value: the empty text is sent, while no value leaves the field out.
        return (*side ? newValue(field) : fieldOf(s.existingContact, field)).value_or("");
    };

    // The phone list is one value: an unchosen slot keeps the remaining contact's entry.
    const auto newPhones = phoneSlotsOf(s.newContact);
    const auto existingPhones = phoneSlotsOf(s.existingContact);
    const auto remainingPhones = principal ? newPhones : existingPhones;
    std::vector<std::optional<graphql::InputNonCrmUpdatePhoneNumbersInput>> phones;
    constexpr std::array<Field, 3> phoneFields{Field::primaryPhone, Field::mobilePhone,
                                               Field::otherPhone};
    for (size_t i = 0; i < phoneFields.size(); ++i) {
        const auto side = chosen(phoneFields[i]);
        // Suppose the existing contact remains, the primary phone is chosen from the new one and
        // nothing else is chosen: the list then has the new primary number and the existing mobile
        // and other numbers.
        const auto& entry = side ? (*side ? newPhones[i] : existingPhones[i]) : remainingPhones[i];
        // A chosen side without a number adds no entry, so the slot is missing from the list that
        // is sent.
        if (!entry)
            continue;
        const auto e164 = entry->e164number.value_or("");
        // From the formatted text: a stored "+12025550199" would lose every digit with its code.
        phones.emplace_back(graphql::InputNonCrmUpdatePhoneNumbersInput(
            {.name = std::string(merge::kPhoneNames[i]),
             .number = contactform::nationalNumberOf(e164),
             .e164number = contactform::removeNumberSpace(e164)}));
    }

    // The address is one value too: an unchosen part keeps the remaining contact's.
    const auto part = [&](Field field) {
        // If only the city is chosen, from the new contact, and the existing one remains, the
        // existing address lines and zip code are sent with the new city. A chosen empty value
        // counts as chosen and is sent empty.
        const auto value = text(field);
        return value ? value : fieldOf(remaining, field);
    };
    // The entity comes from the new contact, whichever contact remains, with "Local" in place of
    // an absent or empty one.
    const auto entity = s.newContact.entity.value_or("");
    return graphql::InputNonCrmUpdateContactInput({
        .id = principal ? s.newContact.id : s.existingContact.id,
        .firstName = text(Field::firstName),
        .lastName = text(Field::lastName),
        .phones = std::move(phones),
        .type = std::string(s.isContactShare ? "Private" : "Shared"),
        .countryCode = text(Field::countryCode),
        .entity = entity.empty() ? std::string("Local") : entity,
        .department = text(Field::department),
        .address = graphql::InputNonCrmAddressInput({.address1 = part(Field::address1),
                                                     .address2 = part(Field::address2),
                                                     .city = part(Field::city),
                                                     .zipCode = part(Field::zipCode)}),
        .company = text(Field::company),
        .title = text(Field::title),
        .emailAddress = text(Field::email),
    });
}

bool MergeContactBloc::canSubmit() const {
    const auto& s = state();
    // Asks whether a choice was made, not which: picking the existing side stores false and counts
    // as well.
    return s.choice(Field::firstName) && s.choice(Field::lastName) && s.choice(Field::primaryPhone);
}

// Gives the reason why the merge may not be submitted, or none. The first case needs the new
// contact as principal and the second needs no principal at all, so at most one applies.
std::optional<std::string> MergeContactBloc::submitRefusal(bool admin) const {
    const auto& s = state();
    // With the new contact as principal the existing one is the one to go, and for a shared
    // contact that is reserved to an admin.
    if (!admin && s.isPrincipalContact == true && s.existingContact.type == "Shared")
        return std::string(kNoSharedRights);
    // Only when both contacts have been saved must the user say which remains; a new contact
    // without an id has nothing to delete.
    if (!s.isPrincipalContact && !s.newContact.id.empty())
        return std::string(kNoPrincipal);
    return std::nullopt;
}

void MergeContactBloc::emitStatus(Emit& emit, MergeStatus status, std::optional<std::string> text) {
    emit(contacts::withOutcome(state(), status, std::move(text)));
}

QCoro::Task<> MergeContactBloc::onSubmit(MergeSubmitContactEvent, Emit emit) {
    // A second submit during the update or the delete is ignored; the status stays in progress
    // until one of the outcomes below.
    if (state().status == MergeStatus::eInProgress)
        co_return;
    emitStatus(emit, MergeStatus::eInProgress, std::nullopt);
    const auto result =
        co_await contacts::awaitedAnswer([this] { return _saver.update(prepareContact()); },
                                         "MergeContactBloc: the update failed: ");
    if (emit.isDone())
        co_return;
    // These two stand for every path that finds no better reason, among them an update that
    // brought no answer and a refusal without a message.
    std::string failure = kMergeFailed;
    MergeStatus reported = MergeStatus::eFailure;
    if (result) {
        if (const auto* refused = std::get_if<Failure>(&*result)) {
            if (!refused->message.empty())
                failure = refused->message;
        } else {
            const auto& values = std::get<Success<NonCrmValues>>(*result).data;
            // Saved ids are looked at first, so an answer that has them counts as a merge even if
            // it carries other lists too.
            if (mergeHas(values.successIds)) {
                const auto& s = state();
                // A new contact without an id exists nowhere but in this form, so the update alone
                // completes the merge.
                if (s.newContact.id.empty()) {
                    emitStatus(emit, MergeStatus::eSuccess, std::nullopt);
                    co_return;
                }
                // Both existed: the one that does not remain goes.
                const bool principal = s.isPrincipalContact.value_or(false);
                // A copy in the coroutine's frame, because the lambda below refers to it.
                const std::string gone = principal ? s.existingContact.id : s.newContact.id;
                const auto deleted =
                    co_await contacts::awaitedAnswer([this, &gone] { return _saver.remove(gone); },
                                                     "MergeContactBloc: the delete failed: ");
                if (emit.isDone())
                    co_return;
                if (deleted && std::holds_alternative<Success<bool>>(*deleted)) {
                    emitStatus(emit, MergeStatus::eSuccess, std::nullopt);
                    co_return;
                }
                // The merged values are saved but the other contact is still there: say so,
                // and let the user try again (the update repeats harmlessly).
                const std::string why =
                    deleted
                        ? ReviewContactBloc::deleteFailureText(std::get<Failure>(*deleted).message)
                        : std::string(ReviewContactBloc::kDeleteFailed);
                // The reported status is still eFailure here, so this text goes out through the
                // common end below.
                failure =
                    "The contacts were merged, but the other contact could not be deleted: " + why;
            } else if (mergeHas(values.exactDuplicateContacts)) {
                // The status tells the kind of match; the text is a fixed word, not a message from
                // the service. An exact match is tested before a partial one, so it wins when both
                // lists are filled.
                reported = MergeStatus::eExactMatch;
                failure = "exactDuplicateContacts";
            } else if (mergeHas(values.partialDuplicateContacts)) {
                reported = MergeStatus::ePartialMatch;
                failure = "partialDuplicateContacts";
            } else if (mergeHas(values.validationErrors)) {
                // Joins the messages of all errors, one per line: "x" and "y" become two lines
                // without a break before the first. If no error brings a message, the general text
                // stays.
                std::string joined;
                for (const auto& error : *values.validationErrors)
                    for (const auto& message : error.messages.value_or(std::vector<std::string>{}))
                        joined += (joined.empty() ? "" : "\n") + message;
                if (!joined.empty())
                    failure = joined;
            } else if (mergeHas(values.failedIds)) {
                // An answer that saved nothing is not a merge, whatever list says why.
                const auto error = values.failedIds->front().error.value_or("");
                if (!error.empty())
                    failure = error;
            }
        }
    }
    // The failure is emitted first so that the view sees it, then the status goes back to eInitial
    // with the same text kept. Success returns earlier and therefore stays at eSuccess.
    emitStatus(emit, reported, failure);
    emitStatus(emit, MergeStatus::eInitial, failure);
}

}  // namespace vennari
