/*
 * Saves the reviewed contact or deletes a similar one, and turns each answer into states. A save
 * builds an update or a create input from the contact in the state, awaits the matching function
 * of _saver and reads the answer through unsaved(); a delete passes on just an id. Both handlers
 * emit eInProgress before they wait, and that status makes a further save or delete event return
 * without effect. The similar contacts enter the state with the init event, and a delete then
 * edits the state's list, not _similar.
 */
#include "app/features/contacts/bloc/review_contact_bloc.h"

#include <exception>
#include <memory>
#include <utility>

#include "app/features/contacts/bloc/add_contact_bloc.h"
#include "app/features/contacts/bloc/awaited_answer.h"
#include "app/features/contacts/bloc/form_outcome.h"
#include "app/features/contacts/data/non_crm_contact_data_sources.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {

using ReviewStatus = review::EContactStatus;

template <class T>
bool reviewHas(const std::optional<std::vector<T>>& list) {
    return list && !list->empty();
}

// Why a save answered as accepted saved nothing; empty when it did save.
std::string unsaved(const NonCrmValues& values) {
    // One saved id is enough, whatever the other lists hold. The empty result is what onIgnore
    // reads as "saved".
    if (reviewHas(values.successIds))
        return {};
    // The order of the checks picks the reason shown: validation messages, then an exact
    // duplicate, then the error of a failed id, then the general text.
    if (reviewHas(values.validationErrors)) {
        std::string joined;
        // The messages of all errors are joined one per line, so "A" and "B" become "A\nB". An
        // error without messages adds nothing.
        for (const auto& error : *values.validationErrors)
            for (const auto& message : error.messages.value_or(std::vector<std::string>{}))
                joined += (joined.empty() ? "" : "\n") + message;
        // Errors without any text fall through to the later checks. Returning the empty string
        // here would be taken for a successful save.
        if (!joined.empty())
            return joined;
    }
    if (reviewHas(values.exactDuplicateContacts))
        return "A contact with same First Name, Last Name and phone number already exists. "
               "Cannot create duplicate contact.";
    if (reviewHas(values.failedIds)) {
        const auto error = values.failedIds->front().error.value_or("");
        if (!error.empty())
            return error;
    }
    return ReviewContactBloc::kSaveFailed;
}

// The numbers of the reviewed contact as a save request lists them, national and E.164.
template <class Phone>
std::vector<Phone> reviewPhones(const Contact& c) {
    // Null entries are dropped, so the result can be shorter than c.phones. A phone without an
    // E.164 number is still listed, with both number fields made from an empty text.
    std::vector<Phone> phones;
    if (c.phones)
        for (const auto& phone : *c.phones)
            if (phone) {
                const auto e164 = phone->e164number.value_or("");
                phones.push_back(Phone({.name = phone->name.value_or(""),
                                        .number = contactform::removeCountryCode(e164),
                                        .e164number = contactform::removeNumberSpace(e164)}));
            }
    return phones;
}

graphql::InputNonCrmAddressInput reviewAddress(const Contact& c) {
    // A contact without an address still gets an address input, filled from a default
    // NonCrmAddressType.
    const auto address = c.address.value_or(NonCrmAddressType{});
    return graphql::InputNonCrmAddressInput({.address1 = address.address1,
                                             .address2 = address.address2,
                                             .city = address.city,
                                             .zipCode = address.zipCode});
}

// A contact without an entity is the product's own ("Local").
std::string reviewEntity(const Contact& c) {
    return c.entity.value_or("").empty() ? std::string("Local") : *c.entity;
}

}  // namespace

// The contact goes straight into the first state, while the similar ones wait in _similar until
// the init event.
ReviewContactBloc::ReviewContactBloc(Contact newContact, std::vector<Contact> similar,
                                     ReviewContactSaver saver)
    : Bloc("ReviewContactBloc",
           [&] {
               ReviewContactState initial;
               initial.newContact = newContact;
               return initial;
           }()),
      _similar(std::move(similar)),
      _saver(std::move(saver)) {
    // The three functions are replaced together: a saver with even one of them missing falls back
    // to the default chain for all.
    if (!_saver.add || !_saver.update || !_saver.remove) {
        // Each function holds its own share of useCase, so the chain lives as long as _saver needs
        // it.
        auto useCase =
            std::make_shared<ReviewMergeContactUseCase>(std::make_shared<ReviewMergeRepositoryImpl>(
                std::make_shared<ReviewMergeRemoteDataSourceImpl>()));
        _saver.add = [useCase](graphql::InputNonCrmCreateContactInput input) {
            return useCase->addContact(std::move(input));
        };
        _saver.update = [useCase](graphql::InputNonCrmUpdateContactInput input) {
            return useCase->updateContact(std::move(input));
        };
        _saver.remove = [useCase](std::string id) { return useCase->deleteContact(std::move(id)); };
    }
    on<InitReviewSimilarContactEvent>(&ReviewContactBloc::onInitReviewSimilarContact);
    on(&ReviewContactBloc::onIgnore);
    on(&ReviewContactBloc::onDelete);
}

// Copies the current state and changes only the status and the list, so the text and serial of an
// earlier outcome stay.
void ReviewContactBloc::onInitReviewSimilarContact(InitReviewSimilarContactEvent, Emit emit) {
    auto next = state();
    next.status = ReviewStatus::eInitial;
    next.contactsList = _similar;
    emit(next);
}

void ReviewContactBloc::emitStatus(Emit& emit, ReviewStatus status,
                                   std::optional<std::string> text) {
    emit(contacts::withOutcome(state(), status, std::move(text)));
}

graphql::InputNonCrmCreateContactInput ReviewContactBloc::prepareContact() const {
    const auto& c = state().newContact;
    return graphql::InputNonCrmCreateContactInput({
        .countryCode = c.countryCode,
        .firstName = c.firstName,
        .lastName = c.lastName,
        .phones = reviewPhones<graphql::InputNonCrmPhoneNumbersInput>(c),
        .type = c.type,
        .entity = reviewEntity(c),
        .company = c.company,
        .id = c.id,
        .department = c.department,
        .address = reviewAddress(c),
        .title = c.title,
        .emailAddress = c.emailAddress,
    });
}

graphql::InputNonCrmUpdateContactInput ReviewContactBloc::prepareUpdateContact() const {
    const auto& c = state().newContact;
    // The update input takes optional phone entries, so the plain list is copied into one of
    // optionals. None of them is empty, since reviewPhones has already dropped the nulls.
    const auto listed = reviewPhones<graphql::InputNonCrmUpdatePhoneNumbersInput>(c);
    return graphql::InputNonCrmUpdateContactInput({
        .id = c.id,
        .firstName = c.firstName,
        .lastName = c.lastName,
        .phones = std::vector<std::optional<graphql::InputNonCrmUpdatePhoneNumbersInput>>(
            listed.begin(), listed.end()),
        .type = c.type,
        .countryCode = c.countryCode,
        .entity = reviewEntity(c),
        .department = c.department,
        .address = reviewAddress(c),
        .company = c.company,
        .title = c.title,
        .emailAddress = c.emailAddress,
    });
}

// Parses from the first brace on, so a message such as Error: {"details":"In use"} gives "In use".
// Text that does not parse, or has no usable "details", goes on to the plain message rule at the
// end.
std::string ReviewContactBloc::deleteFailureText(const std::string& message) {
    const auto brace = message.find('{');
    if (brace != std::string::npos) {
        try {
            const auto json = Json::parse(ascii::trim(message.substr(brace)));
            // The order matters: the type is checked before the value is read as a string, because
            // get<std::string>() throws on another type.
            if (json.is_object() && json.contains("details") && json["details"].is_string() &&
                !json["details"].get<std::string>().empty())
                return json["details"].get<std::string>();
        } catch (const std::exception&) {
        }
    }
    // An empty message and the bare word "Failed" tell the user nothing and become kDeleteFailed.
    // Another message is shown whole.
    return message.empty() || message == "Failed" ? kDeleteFailed : message;
}

QCoro::Task<> ReviewContactBloc::onIgnore(IgnoreSubmitContactEvent, Emit emit) {
    if (state().status == ReviewStatus::eInProgress)
        co_return;
    emitStatus(emit, ReviewStatus::eInProgress, std::nullopt);
    // This reference into the state is used only before the wait. What the success state needs
    // later is copied into name, phone and id.
    const auto& c = state().newContact;
    // Trimming the parts and then the joined text leaves no stray space when one is missing: " Ann
    // " without a last name gives "Ann".
    const std::string name = ascii::trim(ascii::trim(c.firstName.value_or("")) + " " +
                                         ascii::trim(c.lastName.value_or("")));
    std::string phone;
    if (c.phones && !c.phones->empty() && c.phones->front())
        phone = c.phones->front()->e164number.value_or("");
    const std::string id = c.id;
    // A contact with an id is updated, one without is added. The lambda refers to id, a local in
    // this coroutine's frame, so it stays valid during the wait.
    const auto result = co_await contacts::awaitedAnswer(
        [this, &id] {
            return !id.empty() ? _saver.update(prepareUpdateContact())
                               : _saver.add(prepareContact());
        },
        "ReviewContactBloc: the save failed: ");
    // The emitter can be done by the time the answer arrives; then nothing more may be emitted.
    if (emit.isDone())
        co_return;
    // This text stands when there is no result at all, or when a Failure carries no message.
    std::string failure = kSaveFailed;
    if (result) {
        if (const auto* refused = std::get_if<Failure>(&*result)) {
            if (!refused->message.empty())
                failure = refused->message;
        } else {
            // An accepted answer that saved nothing says why; that is not "saved".
            failure = unsaved(std::get<Success<NonCrmValues>>(*result).data);
            if (failure.empty()) {
                auto next = state();
                next.status = ReviewStatus::eSuccess;
                next.responseText = kSaved;
                // This is the id the contact had before the save, so after a create it is an empty
                // string, not an absent value.
                next.contactId = id;
                next.contactName = name;
                next.phoneNumber = phone;
                ++next.serial;
                emit(next);
                co_return;
            }
        }
    }
    // A failure makes two states: eFailure for the screen to react to, then eInitial with the same
    // text, so the review is ready for another try.
    emitStatus(emit, ReviewStatus::eFailure, failure);
    emitStatus(emit, ReviewStatus::eInitial, failure);
}

QCoro::Task<> ReviewContactBloc::onDelete(DeleteReviewSimilarContactEvent e, Emit emit) {
    if (state().status == ReviewStatus::eInProgress)
        co_return;
    emitStatus(emit, ReviewStatus::eInProgress, std::nullopt);
    const auto result =
        co_await contacts::awaitedAnswer([this, &e] { return _saver.remove(e.contactId); },
                                         "ReviewContactBloc: the delete failed: ");
    if (emit.isDone())
        co_return;
    if (result && std::holds_alternative<Success<bool>>(*result)) {
        auto next = state();
        // The list is taken from the state after the wait and filtered by id, so it needs no new
        // request to lose the deleted contact.
        std::erase_if(next.contactsList, [&](const Contact& c) { return c.id == e.contactId; });
        next.status = ReviewStatus::eSuccess;
        next.responseText = kDeleted;
        ++next.serial;
        emit(next);
        co_return;
    }
    // Past the success check a present result holds a Failure, so std::get does not throw here.
    // Without a result there is no message to read, and the general text is used.
    const std::string text =
        result ? deleteFailureText(std::get<Failure>(*result).message) : kDeleteFailed;
    emitStatus(emit, ReviewStatus::eFailure, text);
    emitStatus(emit, ReviewStatus::eInitial, text);
}

}  // namespace vennari
