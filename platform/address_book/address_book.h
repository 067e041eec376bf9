// The computer's address book, read whole: every contact with its names, phone numbers with
// their labels, e-mail addresses, postal addresses and organisations, without photos, in
// display-name order. UI thread; asynchronous: a read answers once, on the UI thread. A read
// still open when its address book is destroyed never answers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vennari::platform {

struct AddressBookPhone {
    std::string number;
    // "main", "mobile", "other", "home", "work", or what else the book calls it.
    std::string label;
    bool operator==(const AddressBookPhone&) const = default;
};

struct AddressBookPostal {
    std::string label;  // "home", "work" or "other"
    std::string fullAddress;
    std::string street;
    std::string city;
    std::string postalCode;
    bool operator==(const AddressBookPostal&) const = default;
};

struct AddressBookOrganization {
    std::string company;
    std::string department;
    bool operator==(const AddressBookOrganization&) const = default;
};

struct AddressBookContact {
    std::string id;
    std::string displayName;
    std::string firstName;
    std::string lastName;
    std::vector<AddressBookPhone> phones;
    std::vector<std::string> emails;
    std::vector<AddressBookPostal> addresses;
    std::vector<AddressBookOrganization> organizations;
    bool operator==(const AddressBookContact&) const = default;
};

// The contacts read; none and an error when the book could not be read.
struct AddressBookRead {
    std::vector<AddressBookContact> contacts;
    std::string error;  // why, for the log and the user
};

class AddressBook {
public:
    using Answer = std::function<void(AddressBookRead)>;
    virtual ~AddressBook() = default;
    virtual void readAll(Answer answer) = 0;
};

// Sorts by display name, without regard to case, as every implementation delivers them.
void sortByDisplayName(std::vector<AddressBookContact>& contacts);

// The desktop's address book: the personal address book of Evolution Data Server on the session
// bus on Linux.
std::unique_ptr<AddressBook> createAddressBook();

}  // namespace vennari::platform
