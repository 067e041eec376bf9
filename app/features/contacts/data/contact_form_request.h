// What opens the add/edit contact page and what it closes with. Any screen may open the form: it
// pushes kContactFormLocation with ContactFormRequest::toExtra() as the route's extra map (for
// example a conversation's number: source smsMessage and the number). Plain values; UI thread.
#pragma once

#include <optional>
#include <string>

#include "app/entities/models/contact.h"

namespace vennari {

inline constexpr const char* kContactFormLocation = "/add-edit-contact";
// The similar-contact review the form opens; its extra map adds "newContact" and "contactsList".
inline constexpr const char* kContactReviewLocation = "/review-contact";
inline constexpr const char* kContactMergeLocation = "/merge-contact";
// The "SELECT CONTACT" sheet, and the call row's choice of a new or an existing contact; both
// carry the number in "phoneNumber".
inline constexpr const char* kAddToExistingLocation = "/add-to-existing-contact";
inline constexpr const char* kSaveContactLocation = "/save-contact";

struct ContactFormRequest {
    // "callItem" (a call-history row), "contactsPage" (the contacts page's Add contact),
    // "contactItem" (the details screen's Edit), "history" (the add-to-existing sheet) or
    // "smsMessage" (a conversation).
    std::string routeSource = "callItem";
    std::optional<Contact> contact;
    std::optional<std::string> phoneNumber;

    // Keys "routeSource", "contact" (the contact's JSON) and "phoneNumber", each when set.
    Json toExtra() const;
    // Throws JsonConversionError for a contact of the wrong shape.
    static ContactFormRequest fromExtra(const Json& extra);
};

// The page's result after a save: the saved contact's id and name and the primary number when
// they belong to the number asked about (always from the details screen), else empty texts.
struct ContactFormResult {
    std::string contactId;
    std::string contactName;
    std::string phoneNumber;
    std::string responseText;
    bool operator==(const ContactFormResult&) const = default;
};

}  // namespace vennari
