// The address-book import's state holders. ImportContactsBloc reads the computer's address book
// once, lists the contacts that have a name (searchable, with a first-letter index) and keeps
// the user's ticks. ChooseContactBloc turns the ticked contacts into the service's contact inputs
// of the chosen kind (private or shared) and imports them 50 at a time, then tells what went in
// and what did not. Each is owned by its page's face; UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/data/contact_model.h"
#include "app/features/contacts/data/non_crm_values.h"
#include "app/graphql/generated/schema_inputs.h"
#include "platform/address_book/address_book.h"

namespace vennari {

namespace addressbook {
using BookContact = platform::AddressBookContact;

enum class Kind { loading, loaded, error };
struct ImportContactsState {
    Kind kind = Kind::loading;
    std::vector<BookContact> contacts;  // the list to show
    std::string message;                // the error's text
    bool operator==(const ImportContactsState&) const = default;
};

struct LoadContactsEvent {};
struct SearchContactsEvent {
    std::string query;
};
struct SelectSingleContactEvent {
    std::vector<BookContact> contacts;  // the list shown when the row was tapped
    std::string contactId;
};
struct RemoveSingleContactEvent {
    std::vector<BookContact> contacts;
    std::string contactId;
};
}  // namespace addressbook

class ImportContactsBloc final : public Bloc<addressbook::ImportContactsState> {
public:
    static constexpr const char* kUnreadable = "The address book cannot be read";
    explicit ImportContactsBloc(std::shared_ptr<platform::AddressBook> book);

    const std::set<std::string>& selectedIds() const { return _selectedIds; }
    // The ticked contacts in the order they were ticked.
    const std::vector<addressbook::BookContact>& selectedContacts() const {
        return _selectedContacts;
    }
    // The position in the whole list of the first contact whose display name starts with the
    // letter; none when no name does.
    std::optional<int> letterPosition(const std::string& letter) const;

private:
    using Emit = Emitter<addressbook::ImportContactsState>;
    QCoro::Task<> onLoad(addressbook::LoadContactsEvent e, Emit emit);
    void loaded(Emit& emit, std::vector<addressbook::BookContact> contacts);

    std::shared_ptr<platform::AddressBook> _book;
    std::vector<addressbook::BookContact> _allContacts;
    std::set<std::string> _selectedIds;
    std::vector<addressbook::BookContact> _selectedContacts;
    std::map<std::string, int> _letterIndex;
    void onSearchContacts(addressbook::SearchContactsEvent e, Emit emit);
    void onSelectSingleContact(addressbook::SelectSingleContactEvent e, Emit emit);
    void onRemoveSingleContact(addressbook::RemoveSingleContactEvent e, Emit emit);
};

enum class EImportContactStatus { eInitial, eInProgress, eSuccess, eFailure, eExactMatch };
enum class EContactImportType { ePrivate, eShareWithOrg };

struct ChooseContactState {
    std::optional<EImportContactStatus> status;
    std::vector<Contact> contacts;  // the contacts that were not imported
    EContactImportType contactType = EContactImportType::ePrivate;
    std::optional<std::string> responseText;
    // Every outcome is news to the sheet, also a second equal one.
    uint64_t serial = 0;
    bool operator==(const ChooseContactState&) const = default;
};

struct ChooseContactTypeChangedEvent {
    EContactImportType contactType = EContactImportType::ePrivate;
};
struct ImportSelectedContactsEvent {
    std::vector<addressbook::BookContact> contacts;
    EContactImportType contactType = EContactImportType::ePrivate;
};

class ChooseContactBloc final : public Bloc<ChooseContactState> {
public:
    using Import = std::function<QCoro::Task<Result<NonCrmValues>>(
        std::vector<graphql::InputNonCrmCreateContactInput>)>;
    static constexpr size_t kBatch = 50;
    static constexpr const char* kImported = "Contact imported successfully";
    static constexpr const char* kImportFailed = "The contacts could not be imported";
    static constexpr const char* kNothingImported = "No contacts were imported";

    // Without `import`, the service's bulk import.
    explicit ChooseContactBloc(Import import = {});

    // The service's input of each contact, in the order given.
    static std::vector<graphql::InputNonCrmCreateContactInput> getSelectedContacts(
        const std::vector<addressbook::BookContact>& contacts, EContactImportType type);

private:
    using Emit = Emitter<ChooseContactState>;
    QCoro::Task<> onImport(ImportSelectedContactsEvent e, Emit emit);
    void emitStatus(Emit& emit, EImportContactStatus status, std::vector<Contact> contacts,
                    std::string text);

    Import _import;
};

}  // namespace vennari
