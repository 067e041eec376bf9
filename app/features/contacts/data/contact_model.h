// The contacts queries' records: ContactModel (one contact as the service delivers it, with the
// same 34 values and JSON keys as the Contact entity), ContactsResponse (one page with the
// service's total) and the mutations' Result. Plain values; UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/entities/models/contact.h"

namespace vennari::graphql {
struct NonCrmContactList;
}

namespace vennari {

struct ContactModel {
    Contact values;  // the 34 fields; "updatedAt" is always set

    // Throws JsonConversionError for a value of the wrong kind. "phoneNumbers" falls back to the
    // numbers of "phones" when it is absent or empty.
    static ContactModel fromJson(const Json& map);
    // A service row, through its JSON form.
    static ContactModel fromRow(const graphql::NonCrmContactList& row);
    // Keys in table order; optional values only when set (typed phones too).
    Json toJson() const;
    Contact toEntity() const;
};

struct ContactsResponse {
    int64_t total = 0;
    std::vector<ContactModel> contacts;
    Json toJson() const;
};

// The answer of a contact mutation: the value and a message, or a failure's message.
template <class T>
struct Success {
    T data;
    std::string message;
};
struct Failure {
    std::string message;
};
template <class T>
using Result = std::variant<Success<T>, Failure>;

template <class T>
const std::string& resultMessage(const Result<T>& r) {
    return std::visit([](const auto& v) -> const std::string& { return v.message; }, r);
}

}  // namespace vennari
