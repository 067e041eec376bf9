#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vennari {

// A first and a last name, as the name splitters of calls, voicemails and threads give them.
struct NameParts {
    std::string firstName;
    std::string lastName;
    bool operator==(const NameParts&) const = default;
};

// Splits a caller's display name: words at runs of commas and white space, each capitalised;
// three words give "first second" and "third", otherwise the first two words.
NameParts parseFullName(std::optional<std::string_view> name);

// The first two words between spaces (the space character only; a run of them parts two words
// as one does); empty parts for the words a text lacks.
NameParts firstTwoWords(std::string_view text);

}  // namespace vennari
