// A masked phone field's number is a whole one of its country: every place of a known mask
// filled, at least six digits where the country's mask is unknown, 7 to 15 digits in a field of
// free text; an empty field is the form's own rule.
#include <gtest/gtest.h>

#include "app/utils/phone_mask_check.h"

namespace vennari {
namespace {

TEST(PhoneMaskCheck, AWholeNumberOfTheCountryPassesAndAnyOtherSaysWhatIsMissing) {
    const struct {
        const char* mask;
        const char* text;
        const char* problem;
    } cases[] = {
        {"+1 (###) ###-####", "", ""},
        {"+1 (###) ###-####", "+1 (415) 555-0199", ""},
        {"+1 (###) ###-####", "+1 (2", "Enter all 10 digits after +1"},
        {"+1 (###) ###-####", "+1 (123) ", "Enter all 10 digits after +1"},
        {"+1 (###) ###-####", "+1 (415) 555-019", "Enter all 10 digits after +1"},
        {"+1 (###) ###-####", "+1 ", "Enter the number after +1"},
        // A text that is not the mask's own (a stored number) is counted by its digits.
        {"+1 (###) ###-####", "4155550199", ""},
        {"+1 (###) ###-####", "(155) 555-0199", ""},
        {"+1 (###) ###-####", "155550199", "Enter all 10 digits after +1"},
        {"+1 (###) ###-####", "+1 (415) 555-0199 22", "Enter only 10 digits after +1"},
        {"+44 ### ### ####", "+44 207 183 8750", ""},
        {"+44 ### ### ####", "+44 207", "Enter all 10 digits after +44"},
        {"+999 ##########", "+999 12345", "Enter at least 6 digits after +999"},
        {"+999 ##########", "+999 123456", ""},
        {"", "12", "Enter the whole number, with at least 7 digits"},
        {"", "+44 20 7946 0018", ""},
        {"", "+1234567890123456", "A phone number has at most 15 digits"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phoneMaskProblem(c.mask, c.text), c.problem) << c.mask << " | " << c.text;
}

}  // namespace
}  // namespace vennari
