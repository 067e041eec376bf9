// The address book's test double: answers every read with the contacts (or the error) it holds,
// at once or, with `later`, from the event loop; counts the reads.
#pragma once

#include <QTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/address_book/address_book.h"

namespace vennari::test {

class FakeAddressBook final : public platform::AddressBook {
public:
    explicit FakeAddressBook(std::vector<platform::AddressBookContact> contacts = {},
                             std::string error = {})
        : contacts(std::move(contacts)), error(std::move(error)) {}
    void readAll(Answer answer) override {
        ++reads;
        platform::AddressBookRead read;
        read.error = error;
        if (error.empty())
            read.contacts = contacts;
        if (!later) {
            answer(std::move(read));
            return;
        }
        QTimer::singleShot(0, [answer = std::move(answer), read = std::move(read)]() mutable {
            answer(std::move(read));
        });
    }

    std::vector<platform::AddressBookContact> contacts;
    std::string error;
    bool later = false;
    int reads = 0;
};

}  // namespace vennari::test
