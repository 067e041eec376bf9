// Whether a phone field's text is a whole number of its country: the fields put what is typed
// through their country's mask ("+1 (###) ###-####": the calling code, then one "#" per digit of
// the national number), and a number that leaves places open, or one of a country whose mask is
// unknown ("+<code> ##########") with too few digits, is not saved. Used by every form with a
// masked phone field. Any thread; no state.
#pragma once

#include <string>

namespace vennari {

// Why `text` is not a whole number of `mask`'s country, as the field says it ("Enter all 10
// digits after +1"); empty when it is, and for an empty text (whether a field must be filled is
// the form's rule). An empty mask (a field of free text) takes 7 to 15 digits.
std::string phoneMaskProblem(const std::string& mask, const std::string& text);

}  // namespace vennari
