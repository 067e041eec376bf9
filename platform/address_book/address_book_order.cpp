#include <algorithm>
#include <cctype>

#include "platform/address_book/address_book.h"

namespace vennari::platform {

void sortByDisplayName(std::vector<AddressBookContact>& contacts) {
    const auto folded = [](const std::string& text) {
        std::string out = text;
        for (char& c : out)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    std::stable_sort(contacts.begin(), contacts.end(),
                     [&](const AddressBookContact& a, const AddressBookContact& b) {
                         return folded(a.displayName) < folded(b.displayName);
                     });
}

}  // namespace vennari::platform
