#include "app/utils/phone_mask_check.h"

#include <cstddef>

namespace vennari {

namespace {

// Shortest national number a country of unknown mask is taken to have (the shortest in use).
constexpr std::size_t kShortestNational = 6;
// E.164: no number has more than 15 digits, calling code included.
constexpr std::size_t kLongestNumber = 15;
constexpr std::size_t kShortestFree = 7;
constexpr const char* kUnknownNational = "##########";

std::string digitsOf(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

}  // namespace

std::string phoneMaskProblem(const std::string& mask, const std::string& text) {
    const std::string digits = digitsOf(text);
    if (text.empty())
        return {};
    if (mask.empty()) {
        if (digits.size() < kShortestFree)
            return "Enter the whole number, with at least " + std::to_string(kShortestFree) +
                   " digits";
        if (digits.size() > kLongestNumber)
            return "A phone number has at most " + std::to_string(kLongestNumber) + " digits";
        return {};
    }
    // The mask's first group is its calling code; the "#" after it are the national digits.
    const std::size_t blank = mask.find(' ');
    const std::string code = digitsOf(mask.substr(0, blank));
    const std::string national = blank == std::string::npos ? mask : mask.substr(blank + 1);
    std::size_t places = 0;
    for (char c : national)
        places += c == '#' ? 1 : 0;
    // A text with its "+" carries the calling code; one without it (a stored national number)
    // is national digits only.
    const bool withCode = text.starts_with('+') && digits.starts_with(code);
    const std::size_t typed = withCode ? digits.size() - code.size() : digits.size();
    const std::string after = " after +" + code;
    if (typed == 0)
        return "Enter the number" + after;
    if (national == kUnknownNational) {
        if (typed < kShortestNational)
            return "Enter at least " + std::to_string(kShortestNational) + " digits" + after;
        return {};
    }
    if (typed < places)
        return "Enter all " + std::to_string(places) + " digits" + after;
    if (typed > places)
        return "Enter only " + std::to_string(places) + " digits" + after;
    return {};
}

}  // namespace vennari
