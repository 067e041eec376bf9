/*
 * Makes changed copies of a conversation and picks the name to show for it, treating a name that
 * is really a phone number apart.
 */
#include "app/entities/models/thread.h"

#include "app/utils/ascii_text.h"
#include "app/utils/optional_change.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

// A plus counts only in first place. "+1 (555) 010" has 7 digits and passes; "555-010" has 6 and
// stays a name.
bool looksLikeNumber(std::string_view s) {
    std::size_t i = s.substr(0, 1) == "+" ? 1 : 0;
    if (i == s.size())
        return false;
    int digits = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (!(ascii::isSpace(c) || c == '(' || c == ')' || c == '.' || c == '-'))
            return false;
    }
    return digits >= 7;
}

}  // namespace

Thread Thread::copyWith(const ThreadChanges& c) const {
    Thread t = *this;
    assignIfGiven(t.contactId, c.contactId);
    assignIfGiven(t.contactName, c.contactName);
    assignIfGiven(t.lastMessage, c.lastMessage);
    assignIfGiven(t.phoneNumber, c.phoneNumber);
    assignIfGiven(t.unreadCount, c.unreadCount);
    assignIfGiven(t.updatedAt, c.updatedAt);
    return t;
}

std::string Thread::nameFormatted() const {
    const std::string t = ascii::trim(name);
    return looksLikeNumber(t) ? PhoneNumberFormatter::formatPhoneNumber(t) : t;
}

std::string Thread::displayName() const {
    // Trimmed before the test, so a contact name of blanks falls back to the thread's name.
    const std::string c = ascii::trim(contactName.value_or(""));
    return c.empty() ? nameFormatted() : c;
}

NameParts Thread::getContactNameParts() const {
    // Stays empty when the name is a phone number and no contact name exists, so its digits are
    // not taken for name parts.
    std::string source;
    if (contactName && !contactName->empty())
        source = *contactName;
    else if (!PhoneNumberFormatter::isNumericWithOptionalPlus(name))
        source = name;
    return firstTwoWords(ascii::trimmed(source));
}

}  // namespace vennari
