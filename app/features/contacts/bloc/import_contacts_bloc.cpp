/*
 * Reads the platform's address book into a list, searches it and keeps the ticked contacts; a
 * second part turns contacts into service inputs and sends them in batches. A load awaits the book
 * through BookRead and hands the answer to loaded, which fills _allContacts and the letter index;
 * search and ticking work from that list, so they need a finished load. The import shares none of
 * this state: its event carries the contacts, getSelectedContacts maps them one to one, and
 * onImport adds up the batches' answers before it emits one or two outcomes.
 */
#include "app/features/contacts/bloc/import_contacts_bloc.h"

#include <algorithm>
#include <array>
#include <coroutine>
#include <exception>
#include <utility>
#include <variant>

#include "app/core/state/setting_field.h"
#include "app/features/contacts/bloc/add_contact_bloc.h"
#include "app/features/contacts/bloc/awaited_answer.h"
#include "app/features/contacts/data/non_crm_contact_data_sources.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace {

using addressbook::BookContact;
using addressbook::ImportContactsState;
using addressbook::Kind;

// The address book's read as something to await. The book answers on the UI thread, at once or
// later; a book destroyed first never answers, and the waiting handler ends with its holder.
struct BookRead {
    platform::AddressBook& book;
    // Where the two sides meet: the callback leaves the result here and the suspended coroutine
    // its handle, and each side holds its own reference.
    struct Shared {
        std::optional<platform::AddressBookRead> result;
        std::coroutine_handle<> waiting;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    // False, so that await_suspend runs, which is where the read is started.
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        auto s = shared;
        book.readAll([s](platform::AddressBookRead read) {
            s->result = std::move(read);
            // The handle is taken out before the resume, so a further answer would not resume the
            // coroutine again. When the book answers inside readAll, no handle is stored yet and
            // only the result is kept.
            if (auto waiting = std::exchange(s->waiting, {}))
                waiting.resume();
        });
        // The answer came during readAll: returning false lets the coroutine go on at once.
        // Storing the handle before readAll instead would resume the coroutine while await_suspend
        // is still running.
        if (s->result)
            return false;
        s->waiting = handle;
        return true;
    }
    // Reached only with a result set, either by the check in await_suspend or by the callback just
    // before it resumes. The result is moved out, so one BookRead serves one co_await.
    platform::AddressBookRead await_resume() { return std::move(*shared->result); }
};

// Leaves the message empty; onLoad adds the text for a read that failed.
ImportContactsState shown(Kind kind, std::vector<BookContact> contacts = {}) {
    ImportContactsState state;
    state.kind = kind;
    state.contacts = std::move(contacts);
    return state;
}

}  // namespace

ImportContactsBloc::ImportContactsBloc(std::shared_ptr<platform::AddressBook> book)
    : Bloc("ImportContactsBloc", ImportContactsState{}), _book(std::move(book)) {
    on(&ImportContactsBloc::onLoad);
    on<addressbook::SearchContactsEvent>(&ImportContactsBloc::onSearchContacts);
    on<addressbook::SelectSingleContactEvent>(&ImportContactsBloc::onSelectSingleContact);
    on<addressbook::RemoveSingleContactEvent>(&ImportContactsBloc::onRemoveSingleContact);
}

void ImportContactsBloc::onSearchContacts(addressbook::SearchContactsEvent e, Emit emit) {
    emit(shown(Kind::loading));
    // Query and display name are both lowered, so "ANN" finds "Joanna". Phone numbers are compared
    // as stored: "555 01" does not find "55501". An empty query is found in every name and so
    // lists everything.
    const std::string query = ascii::lower(e.query);
    std::vector<BookContact> found;
    // Goes through the whole list, not the last result, so a shortened query brings contacts back.
    for (const auto& c : _allContacts) {
        bool match = ascii::lower(c.displayName).find(query) != std::string::npos;
        for (const auto& phone : c.phones)
            match = match || phone.number.find(query) != std::string::npos;
        if (match)
            found.push_back(c);
    }
    emit(shown(Kind::loaded, std::move(found)));
}

// Ticks one contact and puts the list that came with the event back on show, so a search result
// stays as it was. The selection itself is not part of the state; it is read through selectedIds
// and selectedContacts.
void ImportContactsBloc::onSelectSingleContact(addressbook::SelectSingleContactEvent e, Emit emit) {
    emit(shown(Kind::loading));
    // The set decides whether the tick is new: a second tick of the same id adds no second copy to
    // _selectedContacts, which would otherwise be imported twice.
    if (_selectedIds.insert(e.contactId).second)
        for (const auto& c : _allContacts)
            if (c.id == e.contactId) {
                _selectedContacts.push_back(c);
                break;
            }
    emit(shown(Kind::loaded, std::move(e.contacts)));
}

void ImportContactsBloc::onRemoveSingleContact(addressbook::RemoveSingleContactEvent e, Emit emit) {
    emit(shown(Kind::loading));
    // Id and contact leave together; if the id stayed, a later tick would be taken for a repeat
    // and add nothing. A contact ticked again goes to the end of the order.
    _selectedIds.erase(e.contactId);
    std::erase_if(_selectedContacts, [&](const BookContact& c) { return c.id == e.contactId; });
    emit(shown(Kind::loaded, std::move(e.contacts)));
}

QCoro::Task<> ImportContactsBloc::onLoad(addressbook::LoadContactsEvent, Emit emit) {
    if (!_book) {
        emit(shown(Kind::error));
        co_return;
    }
    // A shared pointer of the coroutine's own keeps the book alive during the read, since BookRead
    // holds only a reference.
    auto book = _book;
    // A named awaiter, not a temporary in the co_await: g++ 12 released the temporary's
    // shared state twice at the end of that full-expression, so the book's answer wrote into
    // freed memory (the heap corruption of a failed read).
    BookRead reading{*book};
    const auto read = co_await reading;
    // The wait may outlast the emitter; the list and the index then stay untouched.
    if (emit.isDone())
        co_return;
    if (!read.error.empty()) {
        // The reason (a D-Bus name, a file) is for the log; the user learns what it means.
        Log::d("ImportContactsBloc: " + read.error);
        auto state = shown(Kind::error);
        state.message = ImportContactsBloc::kUnreadable;
        emit(state);
        co_return;
    }
    loaded(emit, read.contacts);
}

// Adds the contacts that have a first or last name to _allContacts and then indexes the whole
// list, so the positions fit the list emitted at the end. A contact with only a display name is
// left out.
void ImportContactsBloc::loaded(Emit& emit, std::vector<BookContact> contacts) {
    // Only contacts with a name can be told apart in the list.
    for (auto& c : contacts)
        if (!c.firstName.empty() || !c.lastName.empty())
            _allContacts.push_back(std::move(c));
    _letterIndex.clear();
    for (size_t i = 0; i < _allContacts.size(); ++i) {
        const auto& name = _allContacts[i].displayName;
        // A first or last name does not guarantee a display name; without this check an empty one
        // would enter the index under the NUL character.
        if (name.empty())
            continue;
        const char first = name[0];
        // Small a to z are indexed as capitals ('a' is 97, less 32 gives 65, 'A'), and emplace
        // keeps the first position of a letter. The display names "Bob", "anna", "Adam" give B at
        // 0 and A at 1.
        _letterIndex.emplace(
            std::string(1, first >= 'a' && first <= 'z' ? char(first - 32) : first), int(i));
    }
    emit(shown(Kind::loaded, _allContacts));
}

std::optional<int> ImportContactsBloc::letterPosition(const std::string& letter) const {
    // The match is exact and a to z are stored as capitals, so the caller asks for "A", not "a".
    const auto found = _letterIndex.find(letter);
    if (found == _letterIndex.end())
        return std::nullopt;
    return found->second;
}

ChooseContactBloc::ChooseContactBloc(Import import)
    : Bloc("ChooseContactBloc", ChooseContactState{}), _import(std::move(import)) {
    if (!_import)
        _import = [](std::vector<graphql::InputNonCrmCreateContactInput> contacts) {
            return ImportContactRemoteDataSourceImpl().importContacts(std::move(contacts));
        };
    on<ChooseContactTypeChangedEvent>(settingField(*this, &ChooseContactState::contactType,
                                                   &ChooseContactTypeChangedEvent::contactType));
    on(&ChooseContactBloc::onImport);
}

// Gives exactly one input per contact in the same order, also for a contact without phones or
// email. onImport relies on this when it uses an input's index to find the contact it came from.
std::vector<graphql::InputNonCrmCreateContactInput> ChooseContactBloc::getSelectedContacts(
    const std::vector<BookContact>& contacts, EContactImportType type) {
    // The first text is compared with the phone's label in the book, the second is the name sent
    // to the service. The order also decides which phone is asked first for the country code.
    static constexpr std::array<std::pair<const char*, const char*>, 3> kLabels{
        {{"main", "Primary phone"}, {"mobile", "Mobile phone"}, {"other", "Other phone"}}};
    std::vector<graphql::InputNonCrmCreateContactInput> inputs;
    for (const auto& c : contacts) {
        std::vector<graphql::InputNonCrmPhoneNumbersInput> phones;
        std::string countryCode;
        for (const auto& entry : kLabels) {
            // Named, not bound: clang 14 cannot capture a structured binding in a lambda.
            const char* label = entry.first;
            const char* name = entry.second;
            // One phone per label: of two numbers labelled "mobile", the first that is not empty
            // is sent.
            const auto taken = std::find_if(c.phones.begin(), c.phones.end(), [&](const auto& p) {
                return p.label == label && !p.number.empty();
            });
            if (taken == c.phones.end())
                continue;
            const auto formatted = PhoneNumberFormatter::formatPhoneNumber(taken->number);
            phones.emplace_back(graphql::InputNonCrmPhoneNumbersInput::Args{
                .name = std::string(name),
                .number = contactform::nationalNumberOf(taken->number),
                .e164number = contactform::removeNumberSpace(formatted)});
            // The first phone that yields a region decides: a locale "en-US" has its dash at 2,
            // and the text from 3 on is "US". A number without a leading plus, or a locale without
            // a dash, leaves the question to the next phone.
            if (countryCode.empty() && formatted.starts_with("+")) {
                const auto locale = PhoneNumberFormatter::getLocaleByCountryCode(formatted);
                const auto dash = locale ? locale->find('-') : std::string::npos;
                if (dash != std::string::npos)
                    countryCode = locale->substr(dash + 1);
            }
        }
        std::string email;
        for (const auto& e : c.emails)
            if (!e.empty()) {
                email = e;
                break;
            }
        std::string company, department;
        // Company and department are looked up separately and may come from different entries: one
        // with only the company "A" and one with only the department "Sales" give "A" and "Sales".
        for (const auto& o : c.organizations)
            if (company.empty() && !o.company.empty())
                company = o.company;
        for (const auto& o : c.organizations)
            if (department.empty() && !o.department.empty())
                department = o.department;
        // Stays default-constructed when no address is labelled "home"; other addresses are not
        // used in its place.
        platform::AddressBookPostal home;
        for (const auto& a : c.addresses)
            if (a.label == "home") {
                home = a;
                break;
            }
        inputs.emplace_back(graphql::InputNonCrmCreateContactInput({
            .countryCode = countryCode,
            .firstName = c.firstName,
            .lastName = c.lastName,
            .phones = std::move(phones),
            .type = std::string(type == EContactImportType::eShareWithOrg ? "Shared" : "Private"),
            .entity = std::string("Local"),
            .company = company,
            .department = department,
            .address = graphql::InputNonCrmAddressInput({.address1 = home.fullAddress,
                                                         .address2 = home.street,
                                                         .city = home.city,
                                                         .zipCode = home.postalCode}),
            .title = std::string(),
            .emailAddress = email,
        }));
    }
    return inputs;
}

void ChooseContactBloc::emitStatus(Emit& emit, EImportContactStatus status,
                                   std::vector<Contact> contacts, std::string text) {
    // Starts from the current state, so the chosen contactType survives. Contacts and text are
    // replaced each time, also by empty ones, so nothing of an earlier outcome lingers.
    auto next = state();
    next.status = status;
    next.contacts = std::move(contacts);
    next.responseText = std::move(text);
    ++next.serial;
    emit(next);
}

QCoro::Task<> ChooseContactBloc::onImport(ImportSelectedContactsEvent e, Emit emit) {
    // An import event that comes while one is running is dropped, so the same contacts are not
    // sent twice.
    if (state().status == EImportContactStatus::eInProgress)
        co_return;
    {
        // The serial stays as it is, because the start of an import is not an outcome.
        auto next = state();
        next.status = EImportContactStatus::eInProgress;
        emit(next);
    }
    const auto inputs = getSelectedContacts(e.contacts, e.contactType);
    // The service takes at most 50 contacts in one import: the batches go one after the other
    // and their answers add up.
    std::vector<std::string> successIds;
    std::vector<Contact> failed, duplicates, invalid;
    size_t duplicateGroups = 0;
    std::optional<std::string> stopped;  // why a batch brought no answer
    std::vector<Contact> unsent;         // the contacts of that batch and of those after it
    // With 120 contacts the ranges are 0 to 50, 50 to 100 and 100 to 120. With none the loop does
    // not run and the import ends with kNothingImported.
    for (size_t from = 0; from < inputs.size(); from += kBatch) {
        const size_t to = std::min(inputs.size(), from + kBatch);
        std::vector<graphql::InputNonCrmCreateContactInput> batch(inputs.begin() + long(from),
                                                                  inputs.begin() + long(to));
        // The batch is moved into the call and built afresh in each round, so it must not be read
        // after this point.
        const auto result =
            co_await contacts::awaitedAnswer([this, &batch] { return _import(std::move(batch)); },
                                             "ChooseContactBloc: the import failed: ");
        if (emit.isDone())
            co_return;
        if (!result || std::holds_alternative<Failure>(*result)) {
            const auto message = result ? std::get<Failure>(*result).message : std::string();
            stopped = message.empty() ? std::string(kImportFailed) : message;
            // Inputs and contacts share their indexes. If the second of three batches for 120
            // contacts fails, from is 50 and the 70 contacts from 50 to 119 are listed, by name
            // only.
            for (size_t i = from; i < e.contacts.size(); ++i) {
                Contact c;
                c.firstName = e.contacts[i].firstName;
                c.lastName = e.contacts[i].lastName;
                unsent.push_back(std::move(c));
            }
            // Leaves the loop rather than the handler, so that successes of earlier batches are
            // still told below.
            break;
        }
        const auto& values = std::get<Success<NonCrmValues>>(*result).data;
        for (const auto& id : values.successIds.value_or(std::vector<std::string>{}))
            successIds.push_back(id);
        for (const auto& f : values.failedIds.value_or(std::vector<FailedIds>{}))
            if (f.contact)
                failed.push_back(*f.contact);
            else
                failed.emplace_back();
        for (const auto& group :
             values.exactDuplicateContacts.value_or(std::vector<DuplicateContacts>{})) {
            // A group counts once however many contacts it holds: one group of three gives the
            // number 1 in the text and three rows in the list.
            ++duplicateGroups;
            for (const auto& c : group.contacts.value_or(std::vector<Contact>{}))
                duplicates.push_back(c);
        }
        // An error without its contact adds an empty one, so that it still counts; listed drops it
        // from the rows later.
        for (const auto& v : values.validationErrors.value_or(std::vector<ValidationErrors>{}))
            invalid.push_back(v.contact.value_or(Contact{}));
    }
    const auto mandatory = [](size_t n) {
        return "Could not import " + std::to_string(n) +
               " contact(s) as mandatory fields were missing.";
    };
    const auto duplicate = [](size_t n) {
        return "Could not import " + std::to_string(n) +
               " contact(s) as they were detected as duplicate contacts.";
    };
    // A failed row without its contact is counted but not listed.
    const auto listed = [](std::vector<Contact> contacts) {
        std::erase_if(contacts, [](const Contact& c) { return c == Contact{}; });
        return contacts;
    };
    // Success is emitted first and any trouble after it, so a partly successful import gives two
    // outcomes and its last state is the one that names what is missing.
    const bool some = !successIds.empty();
    if (some)
        emitStatus(emit, EImportContactStatus::eSuccess, {}, kImported);
    if (stopped) {
        // The import ended early: what did not go in is told, with the reason.
        auto notImported = listed(failed);
        notImported.insert(notImported.end(), unsent.begin(), unsent.end());
        emitStatus(emit, EImportContactStatus::eFailure, std::move(notImported), *stopped);
    } else if (!failed.empty() || !invalid.empty()) {
        // A contact the service refused as invalid did not go in either, also when others did:
        // it is told with the failed ones rather than lost behind "imported successfully".
        failed.insert(failed.end(), invalid.begin(), invalid.end());
        // Counted before the list is moved away and before the empty rows are dropped: two failed
        // rows, one without a contact, and one invalid contact give 3 in the text and 2 rows.
        const size_t n = failed.size();
        emitStatus(emit, EImportContactStatus::eFailure, listed(std::move(failed)), mandatory(n));
    } else if (duplicateGroups > 0) {
        // Reached only when no batch was stopped and nothing failed or was invalid; it may follow
        // a success.
        emitStatus(emit, EImportContactStatus::eExactMatch, std::move(duplicates),
                   duplicate(duplicateGroups));
    } else if (!some) {
        // An answer that imported nothing and says nothing of why still ends the import.
        emitStatus(emit, EImportContactStatus::eFailure, {}, kNothingImported);
    }
}

}  // namespace vennari
